#include "compression/compress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zip/zipwriter.h"

namespace zoze {
namespace {

std::string encode(const std::string& type, std::string_view input, int level = 5) {
  codec::ByteBuffer out;
  Error zipError;
  EXPECT_TRUE(encodeBytes(type, input, level, "entry", out, zipError)) << type;
  return std::string(out.view());
}

struct Collected {
  Decoded decoded;
  std::string bytes;
};

template <class Decoder>
Collected collect(Decoder decoder, std::string_view input) {
  Collected c;
  c.decoded = decoder(input, [&](std::string_view piece) { c.bytes += piece; });
  return c;
}

std::string sample() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "row " + std::to_string(i * 7919 % 10007) + "\n";
  return text;
}

TEST(compressionExt, AcceptsEveryListedNameExactly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"gz", "gz"},    {"tgz", "gz"},    {"gzip", "gz"},        {"zl", "zlib"}, {"zlib", "zlib"},
      {"zst", "zstd"}, {"zstd", "zstd"}, {"zstandard", "zstd"}, {"s2", "s2"},   {"snappy2", "s2"},
      {"sn", "sn"},    {"snp", "sn"},    {"snappy", "sn"},      {"br", "br"},   {"brotli", "br"},
      {"zip", "zip"},  {"pkzip", "zip"}, {"xz", "xz"},          {"", ""},       {"GZ", ""},
      {"7z", ""},      {"tar", ""},      {"gzip ", ""},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(compressionExt(name), type) << name;
}

TEST(compressedName, FollowsSourceNewAndStdin) {
  EXPECT_EQ(compressedName("a.txt", "", "gz", false), "a.txt.gz");
  EXPECT_EQ(compressedName("a.txt", "b", "gz", false), "b.gz");
  EXPECT_EQ(compressedName("a.txt", "b.gz", "gz", true), "b.gz.gz");
  EXPECT_EQ(compressedName("", "b", "zstd", true), "b.zstd");
  EXPECT_EQ(compressedName("", "b", "zstd", false), "compressed.zstd");
  EXPECT_EQ(compressedName("", "", "", true), "compressed.");
}

TEST(detectCompression, MagicNamesAndExtensions) {
  EXPECT_EQ(magicName("1f8b0800"), "gzip");
  EXPECT_EQ(magicName("1f00"), "");
  EXPECT_EQ(magicName("789c"), "zlib");
  EXPECT_EQ(magicName("7800"), "");
  EXPECT_EQ(magicName("ff060000734e61507059"), "snappy");
  EXPECT_EQ(magicName("ff060000734e615070"), "");
  EXPECT_EQ(magicName("7573746172003030"), "tar");
  EXPECT_EQ(magicName("7573746172202000"), "tar");
}

TEST(decodeGzip, ConcatenatesMembersAndReadsOptionalHeaderFields) {
  std::string text = sample();
  std::string first = encode("gz", text.substr(0, 1000));
  // A member with every optional field: extra data, a name, a comment and a header CRC.
  std::string second = encode("gz", text.substr(1000), 9);
  std::string fields = std::string(
                           "\x04\x00"
                           "ab\x01\x02",
                           6) +
                       std::string("name\0", 5) + std::string("note\0", 5);
  std::string header = second.substr(0, 10);
  header[3] = static_cast<char>(0x1e);
  header += fields;
  uint32_t crc = codec::crc32(0, header);
  header += static_cast<char>(crc & 0xff);
  header += static_cast<char>((crc >> 8) & 0xff);
  std::string withFields = header + second.substr(10);
  auto c = collect(decodeGzip, first + withFields);
  EXPECT_TRUE(c.decoded.output);
  EXPECT_FALSE(c.decoded.error) << c.decoded.error.message();
  EXPECT_EQ(c.bytes, text);

  header[header.size() - 1] ^= 1;
  c = collect(decodeGzip, first + header + second.substr(10));
  EXPECT_EQ(c.bytes, text.substr(0, 1000));
  EXPECT_EQ(c.decoded.error.message(), "gzip: invalid header");
}

TEST(decodeGzip, EveryCutGivesAPrefixAndAnError) {
  std::string text = sample().substr(0, 30000);
  std::string packed = encode("gz", text);
  for (size_t cut = 0; cut < packed.size(); cut += 7) {
    auto c = collect(decodeGzip, std::string_view(packed).substr(0, cut));
    ASSERT_TRUE(c.decoded.error) << cut;
    EXPECT_EQ(text.substr(0, c.bytes.size()), c.bytes) << cut;
    // Without a whole 10-byte header the reader cannot be created at all.
    EXPECT_EQ(c.decoded.output, cut >= 10) << cut;
    std::string message = c.decoded.error.message();
    EXPECT_TRUE(message == "EOF" || message == "unexpected EOF") << cut << " " << message;
  }
}

TEST(decodeGzip, DamageIsNeverSuccessAndKeepsTheExactPrefix) {
  std::string text = sample();
  std::string packed = encode("gz", text, 6);
  std::mt19937 random(5);
  for (int trial = 0; trial < 300; ++trial) {
    std::string damaged = packed;
    // Anywhere past the 10-byte header: the data, the CRC or the size.
    size_t at = 10 + random() % (damaged.size() - 10);
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
    auto c = collect(decodeGzip, damaged);
    ASSERT_TRUE(c.decoded.error) << at;
    std::string exact;
    codec::inflateRawStream(std::string_view(damaged).substr(10),
                            [&](std::string_view piece) { exact += piece; });
    // Everything the exact decoder produces before the damage is written.
    EXPECT_EQ(c.bytes.compare(0, exact.size(), exact), 0) << at;
    std::string message = c.decoded.error.message();
    EXPECT_TRUE(message == "gzip: invalid checksum" || message == "unexpected EOF" ||
                message.starts_with("flate: corrupt input before offset "))
        << at << " " << message;
  }
}

TEST(decodeZlib, HeaderErrors) {
  EXPECT_EQ(collect(decodeZlib, "").decoded.error.message(), "EOF");
  EXPECT_EQ(collect(decodeZlib, "x").decoded.error.message(), "unexpected EOF");
  EXPECT_EQ(collect(decodeZlib, "\x78\x9d").decoded.error.message(), "zlib: invalid header");
  EXPECT_EQ(collect(decodeZlib, std::string("\x78\xbb\x00\x00\x00\x01\x03\x00", 8))
                .decoded.error.message(),
            "zlib: invalid dictionary");
  auto c = collect(decodeZlib, encode("zlib", "abc", 1));
  EXPECT_FALSE(c.decoded.error);
  EXPECT_EQ(c.bytes, "abc");
}

TEST(decodeZstd, EmptyFrameAndFramesAfterDamage) {
  std::string empty = encode("zstd", "");
  EXPECT_GT(empty.size(), 4u);
  auto c = collect(decodeZstd, empty);
  EXPECT_TRUE(c.decoded.output);
  EXPECT_FALSE(c.decoded.error);
  EXPECT_EQ(c.bytes, "");

  c = collect(decodeZstd, "");
  EXPECT_FALSE(c.decoded.output);
  EXPECT_FALSE(c.decoded.error);

  std::string text = sample();
  std::string two = encode("zstd", text) + encode("zstd", "tail", 1);
  c = collect(decodeZstd, two + "junk");
  EXPECT_EQ(c.bytes, text + "tail");
  EXPECT_TRUE(c.decoded.output);
  EXPECT_TRUE(c.decoded.error);
}

TEST(decodeSnappy, RefusesLyingLengths) {
  std::string text = sample();
  auto c = collect(decodeSnappy, encode("sn", text));
  EXPECT_EQ(c.bytes, text);
  // Four GiB announced by five bytes, then too little data to produce it.
  c = collect(decodeSnappy, std::string("\xff\xff\xff\xff\x0f\x00\x61", 7));
  EXPECT_FALSE(c.decoded.output);
  EXPECT_EQ(c.decoded.error.message(), "snappy: corrupt input");
  c = collect(decodeS2, encode("sn", text));
  EXPECT_EQ(c.bytes, text);
}

TEST(encodeBytes, TypesWithoutEncoder) {
  codec::ByteBuffer out;
  Error zipError;
  for (const char* type : {"xz", "", "tar"}) {
    EXPECT_FALSE(encodeBytes(type, "abc", 5, "", out, zipError)) << type;
    EXPECT_FALSE(zipError);
  }
}

TEST(needsUtf8Flag, PrintableAsciiOnlyWhenValid) {
  EXPECT_FALSE(zip::needsUtf8Flag("docs/a.txt"));
  EXPECT_FALSE(zip::needsUtf8Flag("~\\ ok"));
  EXPECT_TRUE(zip::needsUtf8Flag("caf\xc3\xa9"));
  EXPECT_TRUE(zip::needsUtf8Flag("tab\there"));
  EXPECT_FALSE(zip::needsUtf8Flag("caf\xe9"));       // Latin-1, not UTF-8
  EXPECT_FALSE(zip::needsUtf8Flag("\xc0\xaf"));      // overlong
  EXPECT_FALSE(zip::needsUtf8Flag("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(zip::needsUtf8Flag("\xe2\x82"));      // cut short
}

}  // namespace
}  // namespace zoze
