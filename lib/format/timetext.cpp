/*
 * Turns a nanosecond time point into calendar text. The time is split into whole seconds, which
 * the C library breaks down into date fields, and a remainder that becomes the trimmed fraction.
 * The overload with a monotonic reading reuses the first text and appends its suffix.
 */
#include "format/timetext.h"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>

namespace zoze {

std::string standardTimeText(WallTime time, TimeZone zone) {
  // Whole seconds rounded toward the past, so that times before 1970 keep a positive fraction.
  auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  // Flooring keeps this within 0 to 999999999: half a second before 1970 gives second -1 and
  // 500000000 nanoseconds.
  int64_t nanos = (time - seconds).count();
  std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm tm{};
  long offset = 0;
  std::string abbreviation = "UTC";
  if (zone == TimeZone::Local) {
    localtime_r(&t, &tm);
    offset = tm.tm_gmtoff;
    if (tm.tm_zone != nullptr) abbreviation = tm.tm_zone;
  } else {
    gmtime_r(&t, &tm);
  }

  std::string text = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // Padding to nine digits keeps the place value: 5000 becomes "000005000" and then "000005".
    // The trimming loop ends because a nonzero value has a nonzero digit.
    std::string fraction = fmt::format("{:09d}", nanos);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  char sign = offset < 0 ? '-' : '+';
  // Splitting the magnitude keeps the sign off the minutes: -12600 gives 3 hours and 210 % 60 = 30
  // minutes, so "-0330".
  long magnitude = offset < 0 ? -offset : offset;
  text +=
      fmt::format(" {}{:02d}{:02d} {}", sign, magnitude / 3600, magnitude / 60 % 60, abbreviation);
  return text;
}

std::string standardTimeText(WallTime time, TimeZone zone, std::chrono::nanoseconds monotonic) {
  int64_t ns = monotonic.count();
  char sign = ns < 0 ? '-' : '+';
  // The magnitude as unsigned, so that the most negative value is safe.
  uint64_t magnitude = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  return standardTimeText(time, zone) +
         fmt::format(" m={}{}.{:09d}", sign, magnitude / 1000000000, magnitude % 1000000000);
}

}  // namespace zoze
