#pragma once
// The standard time text: "2006-01-02 15:04:05.999999999 -0700 MST", optionally followed by the
// monotonic clock reading " m=+0.000000001".

#include <chrono>
#include <string>

namespace zoze {

/// A wall-clock time with nanosecond resolution, counted from 1970-01-01 00:00:00 UTC.
using WallTime = std::chrono::sys_time<std::chrono::nanoseconds>;

enum class TimeZone { Local, Utc };

/// The time as "YYYY-MM-DD hh:mm:ss[.fraction] ±hhmm ZONE" in the given zone; the fraction has up
/// to nine digits without trailing zeros and is left out with its point when zero. UTC times end
/// in "+0000 UTC".
std::string standardTimeText(WallTime time, TimeZone zone);

/// The same, followed by " m=" and the monotonic reading in seconds with a sign and nine decimals.
std::string standardTimeText(WallTime time, TimeZone zone, std::chrono::nanoseconds monotonic);

}  // namespace zoze
