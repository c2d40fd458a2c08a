#include "codec/deflatejoin.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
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
  return {text, "abcabcabc", random, "x", "", runs, text.substr(0, 70001)};
}

TEST(DeflateJoin, JoinedPiecesDecodeToTheConcatenationAtEveryLevel) {
  const auto pieces = samples();
  for (int level : {1, 5, 9, 12}) {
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
}

}  // namespace
}  // namespace zoze::codec
