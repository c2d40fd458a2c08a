#include "codec/codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zoze::codec {
namespace {

struct Decoding {
  InflateOutcome outcome;
  std::string bytes;
};

using Decoder = InflateOutcome (*)(std::string_view, const Sink&);

Decoding decode(Decoder decoder, std::string_view input) {
  Decoding r;
  r.outcome = decoder(input, [&](std::string_view piece) { r.bytes += piece; });
  return r;
}

std::string deflated(std::string_view input, int level) {
  ByteBuffer out;
  EXPECT_FALSE(deflateRaw(input, level, out));
  return std::string(out.view());
}

// zlib's own raw encoder, for the block kinds libdeflate does not choose (stored blocks at level
// 0) and for streams flushed in the middle.
std::string zlibDeflated(std::string_view input, int level, bool flushHalfway) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&s, input.size()) + 64, '\0');
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  size_t half = flushHalfway ? input.size() / 2 : 0;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  s.avail_in = static_cast<uInt>(half);
  if (half > 0) {
    EXPECT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
  }
  s.avail_in = static_cast<uInt>(input.size() - half);
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::vector<std::string> samples() {
  std::mt19937 random(7);
  std::string noise(300000, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i * 31 % 977) + "\n";
  return {"", "a", std::string(1 << 20, 'z'), noise, text, text + noise.substr(0, 5000)};
}

TEST(inflateRawFast, EndsWhereTheExactDecoderEnds) {
  // Trailing bytes stand for a gzip or zlib trailer: the stream's end must be found exactly.
  for (const std::string& tail : {std::string(), std::string("\x01\x02\x03\x04\x05\x06\x07\x08")}) {
    for (const auto& data : samples()) {
      std::vector<std::string> streams = {deflated(data, 1), deflated(data, 6), deflated(data, 12),
                                          zlibDeflated(data, 0, false),
                                          zlibDeflated(data, 6, true)};
      for (const auto& stream : streams) {
        Decoding fast = decode(inflateRawFast, stream + tail);
        Decoding exact = decode(inflateRawStream, stream + tail);
        ASSERT_EQ(fast.outcome.status, InflateStatus::End) << data.size();
        EXPECT_EQ(exact.outcome.status, InflateStatus::End);
        EXPECT_EQ(fast.outcome.consumed, stream.size()) << data.size() << " " << tail.size();
        EXPECT_EQ(exact.outcome.consumed, stream.size());
        EXPECT_EQ(fast.outcome.produced, data.size());
        EXPECT_TRUE(fast.bytes == data) << data.size();
      }
    }
  }
}

TEST(inflateRawFast, CutsAreTruncatedWithAPrefix) {
  std::string data = samples()[4];
  for (const auto& stream : {deflated(data, 6), zlibDeflated(data, 0, false)}) {
    for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 8) {
      Decoding fast = decode(inflateRawFast, std::string_view(stream).substr(0, cut));
      EXPECT_EQ(fast.outcome.status, InflateStatus::Truncated) << cut;
      EXPECT_TRUE(data.compare(0, fast.bytes.size(), fast.bytes) == 0) << cut;
    }
  }
}

TEST(inflateRawFast, DamagedStreamsAgreeWithTheExactDecoderUpToTheFirstStop) {
  // ISA-L checks less than zlib in places (it may decode a symbol or a whole block that zlib
  // refuses), so either decoder may stop first; up to there their outputs are the same, which
  // lets the exact decoder take over from whatever the fast one delivered.
  std::mt19937 random(11);
  for (const auto& data : {samples()[4], samples()[5]}) {
    for (int level : {1, 6, 12}) {
      std::string stream = deflated(data, level);
      for (int trial = 0; trial < 300; ++trial) {
        std::string damaged = stream;
        size_t at = random() % damaged.size();
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
        Decoding fast = decode(inflateRawFast, damaged);
        Decoding exact = decode(inflateRawStream, damaged);
        size_t common = std::min(fast.bytes.size(), exact.bytes.size());
        ASSERT_EQ(fast.bytes.compare(0, common, exact.bytes, 0, common), 0) << level << " " << at;
        if (fast.outcome.status == InflateStatus::End &&
            exact.outcome.status == InflateStatus::End) {
          EXPECT_EQ(fast.bytes, exact.bytes);
          EXPECT_EQ(fast.outcome.consumed, exact.outcome.consumed);
        }
      }
    }
  }
}

// Pieces below and above the size from which ISA-L's CRC-32 takes over, continued from one another,
// agree with zlib's.
TEST(crc32, AgreesWithZlibAcrossPieceSizes) {
  const std::string noise = samples()[3];
  uint32_t ours = 0;
  uLong theirs = crc32_z(0, nullptr, 0);
  size_t at = 0;
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{100003}, size_t{7},
                      size_t{120000}}) {
    const std::string_view piece = std::string_view(noise).substr(at, size);
    ours = crc32(ours, piece);
    theirs = crc32_z(theirs, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    EXPECT_EQ(ours, theirs) << size;
    at += size;
  }
}

TEST(inflateRawFast, RefusesInvalidBlocks) {
  // Block type 3 is reserved; a stored block whose length check fails.
  EXPECT_EQ(decode(inflateRawFast, "\x07").outcome.status, InflateStatus::Corrupt);
  EXPECT_EQ(decode(inflateRawFast, std::string("\x01\x05\x00\x00\x00hello", 10)).outcome.status,
            InflateStatus::Corrupt);
}

TEST(ByteBuffer, LargeBuffersKeepTheirBytesAsTheyGrow) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.resize(10));
  std::memcpy(buffer.data(), "0123456789", 10);
  // Past the size from which buffers go on huge pages, then further, then smaller again.
  for (size_t size : {size_t{9} << 20, (size_t{9} << 20) + 3, size_t{40} << 20, size_t{12}}) {
    ASSERT_TRUE(buffer.resize(size));
    EXPECT_EQ(buffer.view().substr(0, 10), "0123456789") << size;
    buffer.data()[size - 1] = 'x';
  }
}

}  // namespace
}  // namespace zoze::codec
