/*
 * Compares the float, quoted, joined and duration texts with literal strings, many of them chosen
 * next to a change of layout or unit.
 */
#include "format/print.h"

#include <gtest/gtest.h>

#include "format/duration.h"

namespace zoze {

TEST(formatFloat, MatchesGoShortestForm) {
  // 123456 and 1e6 sit on either side of the upper limit for plain notation, 0.0001 and 0.00001 on
  // either side of the lower one.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {123456, "123456"},
      {1e6, "1e+06"},
      {1.5e6, "1.5e+06"},
      {1234567.0, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.0 / 3, "0.3333333333333333"},
      {1e21, "1e+21"},
      {123.456, "123.456"},
      {-0.000012, "-1.2e-05"},
      {1e100, "1e+100"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFloat(c.value), c.text) << c.value;
}

TEST(quote, EscapesLikeGo) {
  EXPECT_EQ(quote("abc"), "\"abc\"");
  EXPECT_EQ(quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quote("\n\t\r\a\b\f\v"), "\"\\n\\t\\r\\a\\b\\f\\v\"");
  EXPECT_EQ(quote(std::string("\x01\x7f", 2)), "\"\\x01\\x7f\"");
  EXPECT_EQ(quote("h\xc3\xa9llo"), "\"h\xc3\xa9llo\"");
  EXPECT_EQ(quote("\xff"), "\"\\xff\"");
  // These two bytes are valid UTF-8 for a C1 control, so the code point is escaped; the lone \xff
  // above is invalid and escaped as a byte.
  EXPECT_EQ(quote("\xc2\x85"), "\"\\u0085\"");
}

TEST(sprintln, JoinsOperandsWithSingleBlanks) {
  // The first operand's own trailing blank is kept, hence two blanks.
  EXPECT_EQ(sprintln("Detected MIME Type: ", "text/css"), "Detected MIME Type:  text/css\n");
  EXPECT_EQ(sprintln("a", 1, 2.5, true), "a 1 2.5 true\n");
  EXPECT_EQ(sprintln(), "\n");
}

TEST(durationText, FollowsUnitRules) {
  using std::chrono::nanoseconds;
  // 3603250000000 ns is 3603.25 s: one hour, no minutes, 3.25 s. The zero minutes are printed
  // because hours precede them.
  const struct {
    long long ns;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1\u00b5s"},
      {350000, "350\u00b5s"},
      {1500, "1.5\u00b5s"},
      {1500000, "1.5ms"},
      {999999999, "999.999999ms"},
      {2000000000, "2s"},
      {120000000000, "2m0s"},
      {3603250000000, "1h0m3.25s"},
      {-1500000, "-1.5ms"},
      {1000000001, "1.000000001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(durationText(nanoseconds(c.ns)), c.text) << c.ns;
}

}  // namespace zoze
