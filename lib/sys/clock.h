#pragma once
// The program's own monotonic clock: the time elapsed since the program started, unaffected by
// changes to the wall clock.

#include <chrono>

namespace zoze {

/// The monotonic clock's current reading.
std::chrono::steady_clock::time_point monotonicNow();

/// The time elapsed on the monotonic clock since the program started.
std::chrono::nanoseconds monotonicSinceStart();

}  // namespace zoze
