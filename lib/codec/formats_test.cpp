/*
 * Round-trips data through the encoders and decoders of formats.h, then feeds the decoders cut,
 * damaged and hand-built input. Tests pack their input with `encoded` and unpack it with
 * `collect`, which keeps the outcome beside the bytes the sink received, so an error and the
 * output delivered before it can be checked together. The random generators have fixed seeds, so
 * each run meets the same data and the same damage.
 */
#include "codec/formats.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zoze::codec {
namespace {

// Reports a failed encode with EXPECT, since a function that returns a value cannot use ASSERT;
// the caller then goes on with whatever was written.
std::string encoded(Format format, std::string_view input, int level = 5) {
  ByteBuffer out;
  Error err = encode(format, input, level, "entry", out);
  EXPECT_FALSE(err) << err.message();
  return std::string(out.view());
}

struct Collected {
  Decoded decoded;
  std::string bytes;
};

// Works for plain functions and lambdas alike. The sink appends, because a decoder may deliver its
// output in several pieces.
template <class Decoder>
Collected collect(Decoder decoder, std::string_view input) {
  Collected c;
  c.decoded = decoder(input, [&](std::string_view piece) { c.bytes += piece; });
  return c;
}

std::string sample() {
  std::string text;
  // 7919 and 10007 are both prime, so the numbers (0, 7919, 5831, ...) repeat only after 10007
  // rows.
  for (int i = 0; i < 20000; ++i) text += "row " + std::to_string(i * 7919 % 10007) + "\n";
  return text;
}

TEST(decodeGzip, ConcatenatesMembersAndReadsOptionalHeaderFields) {
  std::string text = sample();
  std::string first = encoded(Format::Gzip, text.substr(0, 1000));
  // A member with every optional field: extra data, a name, a comment and a header CRC.
  std::string second = encoded(Format::Gzip, text.substr(1000), 9);
  // Extra data of length 4 (little-endian), then two zero-terminated texts. The literal is split
  // before "ab" because a and b are hex digits and would be read as part of the \x00 escape.
  std::string fields = std::string(
                           "\x04\x00"
                           "ab\x01\x02",
                           6) +
                       std::string("name\0", 5) + std::string("note\0", 5);
  std::string header = second.substr(0, 10);
  // 0x1e sets the bits for header CRC (2), extra data (4), name (8) and comment (16). The header
  // grows from 10 to 26 bytes, and to 28 with its CRC.
  header[3] = static_cast<char>(0x1e);
  header += fields;
  // The header CRC is the low 16 bits of the CRC-32 of all header bytes before it, stored low byte
  // first.
  uint32_t crc = crc32(0, header);
  header += static_cast<char>(crc & 0xff);
  header += static_cast<char>((crc >> 8) & 0xff);
  std::string withFields = header + second.substr(10);
  auto c = collect(decodeGzip, first + withFields);
  EXPECT_TRUE(c.decoded.output);
  EXPECT_FALSE(c.decoded.error) << c.decoded.error.message();
  EXPECT_EQ(c.bytes, text);

  // Flips a bit in the stored header CRC: the second member is refused before its data is decoded,
  // while the first member's 1000 bytes stay delivered.
  header[header.size() - 1] ^= 1;
  c = collect(decodeGzip, first + header + second.substr(10));
  EXPECT_EQ(c.bytes, text.substr(0, 1000));
  EXPECT_EQ(c.decoded.error.message(), "gzip: invalid header");
}

TEST(decodeGzip, ReservedFlagBitsAreADamagedHeader) {
  std::string packed = encoded(Format::Gzip, "abc");
  for (int bit : {5, 6, 7}) {
    std::string flagged = packed;
    flagged[3] = static_cast<char>(1 << bit);
    auto c = collect(decodeGzip, flagged);
    EXPECT_FALSE(c.decoded.output) << bit;
    EXPECT_EQ(c.decoded.error.message(), "gzip: invalid header") << bit;
    // In a later member: an error after the first member's data.
    c = collect(decodeGzip, packed + flagged);
    EXPECT_EQ(c.bytes, "abc");
    EXPECT_EQ(c.decoded.error.message(), "gzip: invalid header") << bit;
  }
}

// Decoders hand their output on through buffers of 256 KiB (DEFLATE, Brotli) and 1 MiB
// (Zstandard): a stream or frame whose output ends exactly on a buffer's end, or one byte
// either side, must end cleanly, also when another member or frame follows.
TEST(decode, OutputsOfWholeBufferSizesEndCleanly) {
  std::mt19937 random(11);
  // The shift binds before the |, giving 2097153 bytes: exactly the largest size used below, 8 *
  // 256 KiB + 1.
  std::string data(size_t{2} << 20 | 1, '\0');
  // Compressible but not trivially: runs of a few letters with random bytes between.
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i % 97 < 60 ? 'a' + i % 7 : random());
  }
  for (Format format :
       {Format::Gzip, Format::Zlib, Format::Zstd, Format::Brotli, Format::Snappy, Format::S2}) {
    for (size_t k : {1, 2, 4, 8}) {
      for (int delta : {-1, 0, 1}) {
        const size_t size = k * (size_t{256} << 10) + delta;
        std::string_view input(data.data(), size);
        std::string packed = encoded(format, input, 3);
        // Only the gzip and Zstandard decoders go on to a further member or frame after the first.
        bool repeatable = format == Format::Gzip || format == Format::Zstd;
        for (int copies = 1; copies <= (repeatable ? 2 : 1); ++copies) {
          std::string stream = copies == 1 ? packed : packed + packed;
          // `decode` is overloaded, so its name alone could not be deduced as the template's
          // argument; the lambda picks the sink version.
          auto c = collect(
              [format](std::string_view in, const Sink& sink) { return decode(format, in, sink); },
              stream);
          EXPECT_TRUE(c.decoded.output) << static_cast<int>(format) << " " << size;
          EXPECT_FALSE(c.decoded.error)
              << static_cast<int>(format) << " " << size << " " << c.decoded.error.message();
          EXPECT_EQ(c.bytes.size(), size * copies) << static_cast<int>(format);
          EXPECT_TRUE(c.bytes.compare(0, size, input) == 0) << static_cast<int>(format);
        }
      }
    }
  }
}

TEST(decodeGzip, EveryCutGivesAPrefixAndAnError) {
  std::string text = sample().substr(0, 30000);
  std::string packed = encoded(Format::Gzip, text);
  // Cut 0 gives "EOF", cut 7 ends inside the header, and from 14 on the cut falls in the data or
  // the trailer.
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
  std::string packed = encoded(Format::Gzip, text, 6);
  std::mt19937 random(5);
  for (int trial = 0; trial < 300; ++trial) {
    std::string damaged = packed;
    // Anywhere past the 10-byte header: the data, the CRC or the size.
    size_t at = 10 + random() % (damaged.size() - 10);
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
    auto c = collect(decodeGzip, damaged);
    ASSERT_TRUE(c.decoded.error) << at;
    // The reference is the exact decoder's output for the damaged data, not `text`: a flipped bit
    // can decode to wrong but valid symbols before any error shows.
    std::string exact;
    inflateRawStream(std::string_view(damaged).substr(10),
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
  // 0x789d is 30877, which leaves 1 when divided by 31, so the header check fails.
  EXPECT_EQ(collect(decodeZlib, "\x78\x9d").decoded.error.message(), "zlib: invalid header");
  // 0x78bb is 30907 = 31 * 997, so the check passes, and bit 5 of 0xbb asks for a preset
  // dictionary. With fewer than 6 bytes the error would be "unexpected EOF".
  EXPECT_EQ(collect(decodeZlib, std::string("\x78\xbb\x00\x00\x00\x01\x03\x00", 8))
                .decoded.error.message(),
            "zlib: invalid dictionary");
  auto c = collect(decodeZlib, encoded(Format::Zlib, "abc", 1));
  EXPECT_FALSE(c.decoded.error);
  EXPECT_EQ(c.bytes, "abc");
}

TEST(decodeZstd, EmptyFrameAndFramesAfterDamage) {
  std::string empty = encoded(Format::Zstd, "");
  EXPECT_GT(empty.size(), 4u);
  auto c = collect(decodeZstd, empty);
  EXPECT_TRUE(c.decoded.output);
  EXPECT_FALSE(c.decoded.error);
  EXPECT_EQ(c.bytes, "");

  // No frame ended and no byte was produced, so there is no output, yet empty input is no error
  // either.
  c = collect(decodeZstd, "");
  EXPECT_FALSE(c.decoded.output);
  EXPECT_FALSE(c.decoded.error);

  std::string text = sample();
  std::string two = encoded(Format::Zstd, text) + encoded(Format::Zstd, "tail", 1);
  c = collect(decodeZstd, two + "junk");
  EXPECT_EQ(c.bytes, text + "tail");
  EXPECT_TRUE(c.decoded.output);
  EXPECT_TRUE(c.decoded.error);
}

TEST(decodeSnappy, RefusesLyingLengths) {
  std::string text = sample();
  auto c = collect(decodeSnappy, encoded(Format::Snappy, text));
  EXPECT_EQ(c.bytes, text);
  // Four GiB announced by five bytes, then too little data to produce it.
  c = collect(decodeSnappy, std::string("\xff\xff\xff\xff\x0f\x00\x61", 7));
  // The block is decoded whole into a buffer before the sink sees anything, so a failure leaves no
  // partial output.
  EXPECT_FALSE(c.decoded.output);
  EXPECT_EQ(c.decoded.error.message(), "snappy: corrupt input");
  c = collect(decodeS2, encoded(Format::Snappy, text));
  EXPECT_EQ(c.bytes, text);
}

TEST(encode, FormatsWithoutEncoder) {
  for (Format format : {Format::None, Format::Xz}) {
    ByteBuffer out;
    EXPECT_EQ(encode(format, "abc", 5, "", out).message(), "no encoder");
    EXPECT_EQ(out.size(), 0u);
  }
}

}  // namespace
}  // namespace zoze::codec
