/*
 * Pins down the edge cases of the text helpers: empty input, bytes outside ASCII, values that are
 * not finite, and dots in odd places of a path.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zoze {
namespace {

TEST(textHelpers, SpellBytesCaseSpaceAndRatios) {
  // The length is given because the literal starts with a NUL byte, which would otherwise end it
  // at once.
  EXPECT_EQ(hexEncode(std::string_view("\x00\x7f\x80\xff", 4)), "007f80ff");
  EXPECT_EQ(hexEncode(""), "");

  EXPECT_EQ(trim(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("\vx ", " "), "\vx");

  EXPECT_EQ(asciiLower("MiXeD Ä 9"), "mixed Ä 9");
  EXPECT_TRUE(equalFold("Host.Example", "host.EXAMPLE"));
  EXPECT_FALSE(equalFold("host", "hosts"));
  // These two bytes differ by 0x20, just as ASCII cases do, yet must not be folded.
  EXPECT_FALSE(equalFold("\xc4", "\xe4"));
  EXPECT_EQ(lowerFirst("No such file"), "no such file");
  EXPECT_EQ(lowerFirst(""), "");

  EXPECT_EQ(percentText(12.5), "12.50");
  EXPECT_EQ(percentText(100.0 * 2 / 3), "66.67");
  EXPECT_EQ(percentText(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(percentText(-std::numeric_limits<double>::infinity()), "-Inf");
  EXPECT_EQ(percentText(std::nan("")), "NaN");
}

TEST(pathExtension, TakesTheLastDotOfTheLastElement) {
  EXPECT_EQ(pathExtension("a/b.tar.gz"), "gz");
  EXPECT_EQ(pathExtension("dir.d/file"), "");
  EXPECT_EQ(pathExtension("name."), "");
  EXPECT_EQ(pathExtension("noext"), "");
  // A leading dot counts like any other.
  EXPECT_EQ(pathExtension(".hidden"), "hidden");
  EXPECT_EQ(pathExtension(""), "");
}

}  // namespace
}  // namespace zoze
