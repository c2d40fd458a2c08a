/*
 * Tests the S2 and Snappy block codec against its own decoders, hand-written blocks, libsnappy and
 * a Go reference program. The seeded generators at the top feed one shared sample list, which goes
 * through the round trips, the libsnappy comparison and the Go comparison. The tests of element
 * forms and of malformed input instead spell blocks out in hex, so they pin the format itself and
 * not just the agreement of encoder and decoder. Each test builds its own data, so they can run
 * alone or in any order, and fixed seeds make a failure repeatable.
 */
#include "s2/s2.h"

#include <gtest/gtest.h>
#include <snappy.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testing/scratch.h"

namespace zoze {
namespace {

// Keeps the low byte of each 32-bit draw. The standard fixes the output of mt19937 for a given
// seed, so a failing sample comes back identical on every run.
std::string randomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Text with words drawn from a small vocabulary: compressible, with matches at many offsets.
std::string wordText(std::size_t n, std::uint32_t seed) {
  static const char* const kWords[] = {"the ",   "quick ", "brown ", "fox ",  "jumps ",
                                       "over ",  "lazy ",  "dog\n",  "zoze ", "block ",
                                       "codec ", "=",      "; "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += kWords[rng() % std::size(kWords)];
  // The loop ends at or just past n, so the last word may be cut in the middle.
  s.resize(n);
  return s;
}

// Random chunks, some repeated from far back (beyond 64 KiB, so that 4-byte offsets appear),
// mixed with runs and text.
std::string mixed(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    const std::size_t len = 1 + rng() % 3000;
    switch (rng() % 4) {
      case 0:
        s += randomBytes(len, rng());
        break;
      case 1:
        s += std::string(len, static_cast<char>(rng()));
        break;
      case 2:
        s += wordText(len, rng());
        break;
      default:
        // The first round can land here with nothing to repeat, and the modulo below would then
        // divide by zero. Such a round adds nothing and the loop draws again.
        if (!s.empty()) {
          const std::size_t from = rng() % s.size();
          // substr stops at the end of s, so a start near the end adds fewer than len bytes, but
          // at least one because from is below s.size().
          s += s.substr(from, len);
        }
    }
  }
  s.resize(n);
  return s;
}

// Turns pairs of hex digits into bytes: "ac02" gives the two bytes ac and 02. The loop bound drops
// a lone last digit and skips empty text, and std::stoi throws on a pair that does not begin with
// a number.
std::string hex(std::string_view hexText) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hexText.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hexText.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Writes seven bits per byte, lowest first, with the top bit set on all but the last byte. For 300
// the low bits are 2c, stored as ac, and 300 >> 7 leaves 02. Zero takes one byte.
std::string uvarint(std::size_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7f) | 0x80);
  return out + static_cast<char>(v);
}

// Gives the expected output of blocks that begin with the literal abcd and then copy at offset 4.
// Each such copy continues the cycle whatever its length, so only the total matters.
std::string abcdPattern(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "abcd";
  s.resize(n);
  return s;
}

struct Sample {
  // Reported through SCOPED_TRACE when a check fails, since the data can run to megabytes.
  std::string name;
  std::string data;
};

std::vector<Sample> samples() {
  std::vector<Sample> v = {
      {"empty", ""},
      {"one byte", "x"},
      {"31 bytes", wordText(31, 1)},
      {"32 bytes", wordText(32, 2)},
      {"33 bytes", std::string(33, 'a')},
      {"run of zeros", std::string(1 << 20, '\0')},
      {"two-byte pattern",
       [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "ab";
         return s;
       }()},
      {"random 1000", randomBytes(1000, 3)},
      {"random 64KiB", randomBytes(65536, 4)},
      {"text 500", wordText(500, 5)},
      {"text 5000", wordText(5000, 6)},
      {"text 20000", wordText(20000, 7)},
      {"mixed 5MiB", mixed(5 << 20, 8)},
      // A 16 MiB run overflows one repeat of length code 7 and needs a second one.
      {"run of 17 MiB", std::string(17 << 20, 'z')},
  };
  // One byte below, at and above 64 KiB and 128 KiB. The length doubles as the seed, so the six
  // inputs differ in content as well.
  for (std::size_t n : {65535, 65536, 65537, 131071, 131072, 131073}) {
    v.push_back({"mixed " + std::to_string(n), mixed(n, static_cast<std::uint32_t>(n))});
  }
  return v;
}

// Takes every sample through both encoders and checks the size bound, the announced length and the
// decoded bytes. Contents are compared with EXPECT_TRUE rather than EXPECT_EQ so that a mismatch
// does not print whole samples. A failed ASSERT ends the test before the result is dereferenced,
// and the remaining samples are then not tried.
TEST(s2Encode, RoundTripsThroughBothDecoders) {
  for (const auto& [name, data] : samples()) {
    SCOPED_TRACE(name);
    const std::string s2 = s2Encode(data);
    const std::string sn = snappyEncode(data);
    EXPECT_LE(s2.size(), s2MaxEncodedLen(data.size()));
    EXPECT_LE(sn.size(), s2MaxEncodedLen(data.size()));

    auto decoded = s2Decode(s2);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_TRUE(*decoded == data);
    auto length = s2DecodedLength(s2);
    ASSERT_TRUE(length.ok());
    EXPECT_EQ(*length, data.size());

    // The Snappy-compatible form is read by our decoders and by libsnappy alike.
    decoded = s2Decode(sn);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(*decoded == data);
    decoded = snappyDecode(sn);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(*decoded == data);
    std::string bySnappy;
    ASSERT_TRUE(snappy::Uncompress(sn.data(), sn.size(), &bySnappy));
    EXPECT_TRUE(bySnappy == data);
  }
}

TEST(s2Encode, WritesTheDocumentedBlockShape) {
  EXPECT_EQ(s2Encode(""), std::string(1, '\0'));
  EXPECT_EQ(snappyEncode(""), std::string(1, '\0'));
  // Short input: preamble 3, then one literal of 3 bytes.
  EXPECT_EQ(s2Encode("abc"), hex("0308616263"));
  // The preamble is the uvarint of the input length (300 = ac 02).
  const std::string random300 = randomBytes(300, 9);
  EXPECT_EQ(s2Encode(random300).substr(0, 2), hex("ac02"));
  // The bound is one literal: a 3-byte preamble, a tag and 3 length bytes for 100000 bytes.
  EXPECT_EQ(s2MaxEncodedLen(100000), 100000u + 3 + 4);
  // Empty input needs only the preamble byte 00 and no literal element.
  EXPECT_EQ(s2MaxEncodedLen(0), 1u);
  // With a 32-bit size_t both sums below would wrap around. In 64 bits the largest input costs a
  // 5-byte preamble plus a tag and 4 length bytes, and one byte more is reported as 0.
  if constexpr (sizeof(std::size_t) > 4) {
    EXPECT_EQ(s2MaxEncodedLen(kS2MaxBlockInput), kS2MaxBlockInput + 5 + 5);
    EXPECT_EQ(s2MaxEncodedLen(kS2MaxBlockInput + 1), 0u);
  }
}

TEST(s2Encode, UsesRepeatsWhereSnappyNeedsCopyChains) {
  // A 1 MiB run: Snappy needs a 3-byte copy per 64 bytes, S2 one copy and one repeat.
  const std::string run(1 << 20, 'q');
  const std::string s2 = s2Encode(run);
  // The run length is 2^20, so Snappy's copies of at most 64 bytes number about 16384 and take
  // some 49000 bytes, while the S2 block does not grow with each 64 bytes.
  EXPECT_LT(s2.size(), 16u);
  EXPECT_GT(snappyEncode(run).size(), 40000u);
  // Plain Snappy decoders refuse the repeat.
  EXPECT_FALSE(snappyDecode(s2).ok());
  std::string bySnappy;
  EXPECT_FALSE(snappy::Uncompress(s2.data(), s2.size(), &bySnappy));

  // The gain must also show on varied data, not just on a single run.
  const std::string text = mixed(1 << 20, 11);
  EXPECT_LT(s2Encode(text).size(), snappyEncode(text).size());
}

// Feeds in blocks from a foreign encoder, whose choice of elements may differ from ours, and
// expects the same bytes from both of our decoders.
TEST(s2Decode, ReadsBlocksWrittenByLibsnappy) {
  for (const auto& [name, data] : samples()) {
    SCOPED_TRACE(name);
    std::string block;
    snappy::Compress(data.data(), data.size(), &block);
    auto decoded = s2Decode(block);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_TRUE(*decoded == data);
    decoded = snappyDecode(block);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_TRUE(*decoded == data);
  }
}

// Decodes hand-written elements one form at a time. In the first case 34 is a 14-byte literal,
// 0a0e00 copies 3 bytes from offset 14, 0032 is the literal "2", and 150002 repeats offset 14 for
// 8 + 2 bytes, which makes 28, the 1c of the preamble. In the case of codes 0 to 4, the repeats
// yield 4, 5, 6, 7 and 8 bytes after 8 bytes of literal and copy, 38 in all.
TEST(s2Decode, AcceptsEveryElementForm) {
  const struct {
    const char* name;
    const char* block;
    std::string want;
    bool snappyToo;
  } cases[] = {
      {"note example",
       "1c"
       "3469643d313b6e616d653d626f620a"
       "0a0e00"
       "0032"
       "150002",
       "id=1;name=bob\nid=2;name=bob\n", false},
      {"literal with 4 length bytes",
       "05"
       "fc04000000"
       "6162636465",
       "abcde", true},
      {"two literals",
       "02"
       "0061"
       "0062",
       "ab", true},
      {"overlapping copy, offset 1",
       "0a"
       "0061"
       "1501",
       std::string(10, 'a'), true},
      {"copy2 of 64 at offset 2",
       "42"
       "046162"
       "fe0200",
       [] {
         std::string s;
         for (int i = 0; i < 33; ++i) s += "ab";
         return s;
       }(),
       true},
      {"copy4",
       "08"
       "0c61626364"
       "0f04000000",
       "abcdabcd", true},
      {"repeat codes 0..4",
       "26"
       "0c61626364"
       "0104"
       "0100"
       "0500"
       "0900"
       "0d00"
       "1100",
       abcdPattern(38), false},
      {"non-minimal preamble", "8080808000", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = s2Decode(hex(c.block));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(*decoded, c.want);
    // The flag is false just for the cases that contain a repeat, which the plain Snappy decoder
    // must refuse.
    EXPECT_EQ(snappyDecode(hex(c.block)).ok(), c.snappyToo);
  }
  // Repeats with extra length bytes, after a copy at offset 4 of "abcd": codes 5, 6 and 7.
  const struct {
    const char* elements;
    // The base length of the code plus its extra bytes read lowest first: in 190001ff the bytes 01
    // ff mean ff01, added to 260.
    std::size_t repeatLength;
  } repeats[] = {{"1500ff", 8 + 255}, {"190001ff", 260 + 0xff01}, {"1d00020001", 65540 + 0x10002}};
  for (const auto& r : repeats) {
    // The 8 bytes ahead of the repeat are the 4-byte literal and the 4-byte copy that sets the
    // offset.
    const std::size_t total = 8 + r.repeatLength;
    auto decoded = s2Decode(uvarint(total) +
                            hex("0c61626364"
                                "0104") +
                            hex(r.elements));
    ASSERT_TRUE(decoded.ok()) << r.elements;
    EXPECT_TRUE(*decoded == abcdPattern(total)) << r.elements;
  }
}

// Each block must fail in both decoders with the exact message. Many declare just the length their
// elements would give if the tested fault were ignored: 050061 0e0000 would reach 1 + 4 = 5 bytes,
// so only the zero offset is wrong. Keep this when adding cases, or another check may hide the one
// meant. The literal of 2^32 bytes declares an output of 0, because its length would wrap to 0 in
// 32-bit arithmetic and seem to fit.
TEST(s2Decode, RefusesMalformedBlocks) {
  const char* const kCorrupt = "s2: corrupt input";
  const struct {
    const char* name;
    const char* block;
  } cases[] = {
      {"empty input", ""},
      {"preamble cut short", "80"},
      {"preamble of 11 bytes", "8080808080808080808000"},
      {"preamble above 2^32-1", "ffffffff10"},
      {"length that no input could reach", "ffffffff0f0061"},
      {"fewer bytes than declared", "050061"},
      {"literal past declared length", "01046162"},
      {"literal bytes cut short", "05106162"},
      {"literal length bytes cut short", "05f0"},
      {"literal of 2^32 bytes",
       "00"
       "fcffffffff"},
      {"copy first", "040101"},
      {"copy before the start",
       "05"
       "0061"
       "0102"},
      {"copy past declared length",
       "03"
       "0061"
       "0101"},
      {"copy2 with offset 0",
       "050061"
       "0e0000"},
      {"copy4 with offset 0",
       "050061"
       "0f00000000"},
      {"copy2 offset cut short",
       "050061"
       "0e01"},
      {"copy4 offset cut short",
       "050061"
       "0f010000"},
      {"copy1 offset cut short",
       "050061"
       "01"},
      {"repeat without a copy",
       "050061"
       "0100"},
      {"repeat code 5 cut short",
       "0c"
       "0c61626364"
       "0104"
       "1500"},
      {"repeat code 6 cut short",
       "0c"
       "0c61626364"
       "0104"
       "190001"},
      {"repeat code 7 cut short",
       "0c"
       "0c61626364"
       "0104"
       "1d000001"},
      {"repeat past declared length",
       "0c"
       "0c61626364"
       "0104"
       "1500ff"},
      {"trailing literal",
       "01"
       "0061"
       "0062"},
      {"trailing partial element",
       "01"
       "0061"
       "02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = s2Decode(hex(c.block));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(), kCorrupt);
    auto snappy = snappyDecode(hex(c.block));
    ASSERT_FALSE(snappy.ok());
    EXPECT_EQ(snappy.error().message(), "snappy: corrupt input");
  }
  // The preamble checks are shared with s2DecodedLength.
  EXPECT_EQ(s2DecodedLength(hex("ffffffff0f0061")).error().message(), kCorrupt);
  EXPECT_EQ(s2DecodedLength(hex("80")).error().message(), kCorrupt);
  EXPECT_FALSE(s2DecodedLength(hex("ac0200")).ok()) << "300 bytes cannot come from 1 byte";
  // The densest element, a repeat of code 7, yields 65540 + 2^24 - 1 bytes from 5 bytes; 12
  // bytes of elements can therefore announce at most two of those and a 1-byte-offset copy.
  const std::string dense =
      hex("0c61626364"
          "0104"
          "1d00ffffff");
  // Literal 4, copy 4 and one repeat of the greatest length: about 16 MiB from 12 bytes of
  // elements.
  const std::size_t denseLength = 8 + 65540 + 0xffffff;
  auto decoded = s2Decode(uvarint(denseLength) + dense);
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(*decoded == abcdPattern(denseLength));
  const std::size_t bound = 2 * (65540 + 0xffffff) + 11;
  // The preamble check weighs only the number of bytes that follow, so it accepts this length.
  // Decoding then fails because the elements really yield about half of it, and one byte more is
  // refused from the preamble alone.
  EXPECT_EQ(*s2DecodedLength(uvarint(bound) + dense), bound);
  EXPECT_EQ(s2Decode(uvarint(bound) + dense).error().message(), kCorrupt);
  EXPECT_EQ(s2DecodedLength(uvarint(bound + 1) + dense).error().message(), kCorrupt);
}

TEST(s2Decode, SurvivesDamagedBlocks) {
  // Every truncation and many single-byte changes of real blocks must either decode or fail
  // cleanly (the sanitizer builds catch out-of-bounds access).
  const std::string data = mixed(20000, 12);
  const std::string block = s2Encode(data);
  for (std::size_t n = 0; n < block.size(); ++n) {
    // Stricter than the damaged blocks below: a cut block must fail, since the preamble still
    // announces 20000 bytes and every lost element would have added at least one.
    EXPECT_FALSE(s2Decode(std::string_view(block).substr(0, n)).ok()) << n;
  }
  std::mt19937 rng(13);
  for (int i = 0; i < 2000; ++i) {
    std::string damaged = block;
    // The mask lies between 1 and 255, never 0, so the chosen byte really changes.
    damaged[rng() % damaged.size()] ^= static_cast<char>(1 + rng() % 255);
    auto decoded = s2Decode(damaged);
    if (decoded.ok()) {
      // A change inside a literal still gives a valid block with other contents, so only the
      // length can be checked.
      EXPECT_EQ(decoded->size(), *s2DecodedLength(damaged));
    }
  }
}

// Cross-checks with the Go S2 package through the reference program under bench/reference, built
// into a temporary directory: its blocks must decode with ours and ours with it. Without Go or
// the package the test is skipped, except in CI (CI=true), where a missing oracle is a failure.
TEST(s2Oracle, AgreesWithGoPackage) {
  namespace fs = std::filesystem;
  const fs::path source = fs::path(ZOZE_SOURCE_DIR) / "bench" / "reference" / "s2block";
  // The reference source belongs to the tree, so its absence fails the test, unlike a missing Go
  // installation.
  ASSERT_TRUE(fs::exists(source / "main.go")) << source;
  if (!fs::exists("/usr/bin/go") ||
      !fs::exists("/usr/share/gocode/src/github.com/klauspost/compress/s2")) {
    // getenv returns null when CI is unset, and std::string must not be built from null, hence the
    // test of ci first.
    const char* ci = std::getenv("CI");
    ASSERT_FALSE(ci && std::string(ci) == "true")
        << "Go or its S2 package is not installed (scripts/setup installs both)";
    GTEST_SKIP() << "Go or its S2 package is not installed";
  }
  // The binary, Go's build cache and the exchanged files all go under this directory, which keeps
  // the source tree unchanged.
  testsupport::ScratchDir scratch;
  const fs::path& dir = scratch.path();
  const std::string ref = (dir / "s2block").string();
  // With modules off, Go finds the S2 package under GOPATH and needs no download. The cd matters
  // because the final dot builds the current directory, and && makes a failed cd fail the whole
  // command.
  const std::string build = "cd '" + source.string() + "' && GO111MODULE=off " +
                            "GOPATH=/usr/share/gocode GOCACHE='" + (dir / "cache").string() +
                            "' go build -o '" + ref + "' . >/dev/null 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << "building the Go reference failed";

  const auto write = [&](const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // the reference program starts.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  const auto read = [&](const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    // Stream buffer iterators take every byte as it is, where formatted reading would skip
    // whitespace.
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Success means exit status 0. Callers must check it before reading the output file, which may
  // otherwise hold the result of an earlier run.
  const auto run = [&](const char* mode, const std::string& in, const std::string& out) {
    const std::string cmd = "'" + ref + "' " + mode + " '" + (dir / in).string() + "' '" +
                            (dir / out).string() + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  };
  for (const auto& [name, data] : samples()) {
    SCOPED_TRACE(name);
    write("in", data);
    for (const char* mode : {"c", "cs"}) {
      ASSERT_TRUE(run(mode, "in", "go.block"));
      auto decoded = s2Decode(read("go.block"));
      ASSERT_TRUE(decoded.ok()) << mode;
      EXPECT_TRUE(*decoded == data) << mode;
    }
    // Our S2 output stays within a few percent of the reference's.
    ASSERT_TRUE(run("c", "in", "go.block"));
    const std::string ours = s2Encode(data);
    // The 5 percent margin is rounded down, and the 16 extra bytes keep small blocks from failing
    // on a byte or two: 1000 reference bytes allow 1066. Mode c had to be run again above because
    // the loop left the cs block in the file.
    EXPECT_LE(ours.size(), read("go.block").size() * 105 / 100 + 16);
    for (const auto& block : {ours, snappyEncode(data)}) {
      write("ours.block", block);
      ASSERT_TRUE(run("d", "ours.block", "go.out"));
      EXPECT_TRUE(read("go.out") == data);
    }
  }
  // Go's decoder also refuses what ours refuses.
  write("bad.block", hex("050061"
                         "0100"));
  // A repeat with no earlier copy, the same block our own decoder is tested with above.
  EXPECT_FALSE(run("d", "bad.block", "go.out"));
}

}  // namespace
}  // namespace zoze
