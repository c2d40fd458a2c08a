/*
 * Checks the time text for fixed instants in UTC and in two made-up local zones, with and without
 * the monotonic suffix. The local test changes the TZ variable of the whole process, so it puts
 * the former state back at its end.
 */
#include "format/timetext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace zoze {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Builds a time from whole seconds plus nanoseconds that count forward, also for negative seconds:
// at(-1, 500000000) is half a second before 1970.
WallTime at(int64_t unixSeconds, int64_t nanos = 0) {
  return WallTime(seconds(unixSeconds)) + nanoseconds(nanos);
}

TEST(standardTimeText, UtcWithFractionTrimmed) {
  struct Case {
    WallTime time;
    const char* text;
  } cases[] = {
      {at(0), "1970-01-01 00:00:00 +0000 UTC"},
      {at(1136214245), "2006-01-02 15:04:05 +0000 UTC"},
      {at(1136214245, 999999999), "2006-01-02 15:04:05.999999999 +0000 UTC"},
      {at(1136214245, 120000000), "2006-01-02 15:04:05.12 +0000 UTC"},
      {at(1136214245, 1), "2006-01-02 15:04:05.000000001 +0000 UTC"},
      // The NTP era's start, and a time just before 1970 whose fraction counts forward.
      {at(-2208988800), "1900-01-01 00:00:00 +0000 UTC"},
      {at(-1, 500000000), "1969-12-31 23:59:59.5 +0000 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(standardTimeText(c.time, TimeZone::Utc), c.text);
}

TEST(standardTimeText, LocalZoneAndMonotonicSuffix) {
  // Copied into a string because the setenv calls below may invalidate the pointer that getenv
  // returned.
  std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
  bool hadTZ = std::getenv("TZ") != nullptr;
  // POSIX zone strings need no zone database: XST is two hours east, YST three and a half west.
  setenv("TZ", "XST-2", 1);
  // localtime_r need not read TZ again by itself, so tzset follows each change of the variable.
  tzset();
  EXPECT_EQ(standardTimeText(at(1136214245, 5000), TimeZone::Local),
            "2006-01-02 17:04:05.000005 +0200 XST");
  EXPECT_EQ(standardTimeText(at(1136214245), TimeZone::Local, nanoseconds(1)),
            "2006-01-02 17:04:05 +0200 XST m=+0.000000001");
  setenv("TZ", "YST3:30", 1);
  tzset();
  // 15:04:05 UTC less three and a half hours is 11:34:05, and -12500000000 ns splits into 12
  // seconds and 500000000 ns behind one minus sign.
  EXPECT_EQ(standardTimeText(at(1136214245), TimeZone::Local, nanoseconds(-12500000000)),
            "2006-01-02 11:34:05 -0330 YST m=-12.500000000");
  EXPECT_EQ(standardTimeText(at(0), TimeZone::Utc, seconds(1000)),
            "1970-01-01 00:00:00 +0000 UTC m=+1000.000000000");
  // An unset TZ and an empty one are different settings, so the variable is removed if it was not
  // there before.
  if (hadTZ) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace zoze
