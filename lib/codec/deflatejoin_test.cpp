#include "codec/deflatejoin.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace zoze::codec {
namespace {

std::string inflateAll(std::string_view raw) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
  std::string out;
  char piece[65536];
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  s.avail_in = static_cast<uInt>(raw.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(piece);
    s.avail_out = sizeof piece;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(piece, sizeof piece - s.avail_out);
    if (rc == Z_BUF_ERROR && s.avail_in == 0) break;
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(s.avail_in, 0u) << "bytes left after the stream";
  inflateEnd(&s);
  return out;
}

// Pieces that give each block kind libdeflate chooses: text (dynamic codes), a short piece
// (static codes), random bytes (stored blocks), one byte, nothing.
std::vector<std::string> samples() {
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < 700000) text += "line " + std::to_string(rng() % 5000) + " of the log\n";
  std::string random(300000, '\0');
  for (auto& c : random) c = static_cast<char>(rng());
  std::string runs(100000, 'a');
  // Mostly five letters, now and then any byte: the rare ones get codes longer than the walk's
  // tables cover, and so do rare far distances.
  std::string skewed;
  while (skewed.size() < 400000) {
    const uint32_t r = rng();
    if (r % 97 == 0) {
      skewed += static_cast<char>(r >> 8);
    } else if (r % 89 == 0 && skewed.size() > 40000) {
      skewed += skewed.substr(skewed.size() - 30000 - r % 2000, 5 + r % 40);
    } else {
      skewed += static_cast<char>('a' + r % 5);
    }
  }
  return {text, "abcabcabc", random, "x", "", runs, text.substr(0, 70001), skewed};
}

// zlib's view of a raw stream: the last block boundary before its end (where the final block
// starts) and its end, rounded up to the byte (zlib tells no unused bits at the end), or
// nothing when it does not decode.
std::optional<FinalBlock> zlibFinalBlock(std::string_view raw, size_t decodedSize) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
  std::string out(decodedSize + 1, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  s.avail_in = static_cast<uInt>(raw.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  std::optional<FinalBlock> found;
  uint64_t boundary = 0;
  for (;;) {
    const int rc = inflate(&s, Z_BLOCK);
    const uint64_t at = uint64_t{s.total_in} * 8 - static_cast<uint64_t>(s.data_type & 7);
    if (rc == Z_STREAM_END) {
      found = FinalBlock{boundary, at};
      break;
    }
    if (rc != Z_OK || (s.avail_in == 0 && !(s.data_type & 128))) break;
    // The end of a block that is not the final one.
    if ((s.data_type & 128) && !(s.data_type & 64)) boundary = at;
  }
  inflateEnd(&s);
  return found;
}

// zlib's raw DEFLATE at a level and strategy; with `flushAt`, a sync flush after that many
// bytes (an empty stored block in the middle).
std::string zlibDeflate(std::string_view data, int level, int strategy, size_t flushAt = 0) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::string out(deflateBound(&s, data.size()) + 64, '\0');
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  if (flushAt > 0 && flushAt < data.size()) {
    s.avail_in = static_cast<uInt>(flushAt);
    EXPECT_EQ(deflate(&s, Z_SYNC_FLUSH), Z_OK);
  }
  s.avail_in = static_cast<uInt>(data.size() - s.total_in);
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

bool sameBlock(const std::optional<FinalBlock>& found, const std::optional<FinalBlock>& zlib) {
  if (!found || !zlib) return !found && !zlib;
  return found->headerBit == zlib->headerBit && (found->endBit + 7) / 8 * 8 == zlib->endBit;
}

TEST(DeflateJoin, JoinedPiecesDecodeToTheConcatenationAtEveryLevel) {
  const auto pieces = samples();
  for (int level : {1, 5, 9, 12}) {
    // Each piece a buffer of its own, all but the last joined side by side.
    std::vector<ByteBuffer> outs(pieces.size());
    std::vector<ByteBuffer*> joinable;
    for (size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_FALSE(deflateRaw(pieces[i], level, outs[i]));
      if (i + 1 < pieces.size()) joinable.push_back(&outs[i]);
    }
    ASSERT_TRUE(makeJoinable(joinable));
    std::string side;
    for (const auto& out : outs) side += out.view();
    EXPECT_EQ(inflateAll(side),
              [&] {
                std::string all;
                for (const auto& p : pieces) all += p;
                return all;
              }())
        << "level " << level;

    ByteBuffer joined;
    std::string expected;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const size_t start = joined.size();
      ASSERT_FALSE(deflateRaw(pieces[i], level, joined));
      auto final = findFinalBlock(joined.view().substr(start));
      ASSERT_TRUE(final) << "piece " << i << " level " << level;
      EXPECT_EQ((final->endBit + 7) / 8, joined.size() - start);
      if (i + 1 < pieces.size()) {
        ASSERT_TRUE(makeJoinable(joined, start));
        EXPECT_EQ(joined.view().substr(joined.size() - 4), std::string_view("\0\0\xff\xff", 4));
      }
      expected += pieces[i];
    }
    EXPECT_EQ(inflateAll(joined.view()), expected) << "level " << level;
  }
}

// Streams of every block kind from two encoders, with cut ones among them, walked one by one
// and side by side in every grouping: the walker must find the final block where zlib does.
TEST(DeflateJoin, FindsTheFinalBlockWhereZlibDoes) {
  std::vector<std::string> streams;
  std::vector<std::optional<FinalBlock>> expected;
  for (const std::string& piece : samples()) {
    std::vector<std::string> encoded;
    for (int level : {1, 6, 12}) {
      ByteBuffer out;
      ASSERT_FALSE(deflateRaw(piece, level, out));
      encoded.emplace_back(out.view());
    }
    encoded.push_back(zlibDeflate(piece, 9, Z_DEFAULT_STRATEGY));
    encoded.push_back(zlibDeflate(piece, 6, Z_FIXED));
    encoded.push_back(zlibDeflate(piece, 1, Z_HUFFMAN_ONLY, piece.size() / 2));
    for (std::string& stream : encoded) {
      if (stream.size() > 40) {
        // Cut inside the stream: nothing to find, whatever the lanes beside it do.
        streams.push_back(stream.substr(0, stream.size() / 3));
        expected.push_back(std::nullopt);
      }
      expected.push_back(zlibFinalBlock(stream, piece.size()));
      ASSERT_TRUE(expected.back());
      streams.push_back(std::move(stream));
    }
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    EXPECT_TRUE(sameBlock(findFinalBlock(streams[i]), expected[i])) << "stream " << i;
  }
  const std::vector<std::string_view> views(streams.begin(), streams.end());
  for (size_t group = 1; group <= kWalkedTogether + 1; ++group) {
    for (size_t at = 0; at < views.size(); at += group) {
      const size_t n = std::min(group, views.size() - at);
      std::vector<std::optional<FinalBlock>> found(n);
      findFinalBlocks(std::span(views).subspan(at, n), found);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(sameBlock(found[i], expected[at + i])) << "stream " << at + i << " of " << n;
      }
    }
  }
}

TEST(DeflateJoin, RefusesDataThatIsNoCompleteStream) {
  ByteBuffer whole;
  ASSERT_FALSE(deflateRaw(samples()[0], 5, whole));
  const std::string_view stream = whole.view();
  EXPECT_FALSE(findFinalBlock(stream.substr(0, stream.size() / 2)));
  EXPECT_FALSE(findFinalBlock(""));
  EXPECT_FALSE(findFinalBlock("\x07"));  // block type 3
  // A stored block whose length check does not match.
  EXPECT_FALSE(findFinalBlock(std::string_view("\x01\x05\x00\x00\x00", 5)));
  ByteBuffer cut;
  cut.resize(stream.size() / 2);
  std::copy(stream.begin(), stream.begin() + cut.size(), cut.data());
  EXPECT_FALSE(makeJoinable(cut, 0));
  EXPECT_EQ(cut.size(), stream.size() / 2);
  // Side by side with a whole stream: neither changes.
  ByteBuffer good;
  ASSERT_FALSE(deflateRaw("abc", 1, good));
  const std::string before(good.view());
  ByteBuffer* both[2] = {&good, &cut};
  EXPECT_FALSE(makeJoinable(both));
  EXPECT_EQ(good.view(), before);
  EXPECT_EQ(cut.size(), stream.size() / 2);
}

}  // namespace
}  // namespace zoze::codec
