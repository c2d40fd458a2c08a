#include "sys/clock.h"

namespace zoze {
namespace {

// Taken while the program is loaded, before main runs, so that readings count from the start.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

}  // namespace

std::chrono::steady_clock::time_point monotonicNow() { return std::chrono::steady_clock::now(); }

std::chrono::nanoseconds monotonicSinceStart() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(monotonicNow() - kProgramStart);
}

}  // namespace zoze
