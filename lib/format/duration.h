#pragma once
// Duration text: 0s, 12ns, 1.5µs, 350ms, 2m0s, 1h0m3.25s.

#include <chrono>
#include <string>

namespace zoze {

/// The duration as text: whole ns below 1µs, µs (U+00B5) with up to three fraction digits below
/// 1ms, ms with up to six below 1s, then h, m and s with up to nine; trailing fraction zeros and
/// a bare point dropped; a leading "-" when negative; "0s" for zero.
std::string durationText(std::chrono::nanoseconds duration);

}  // namespace zoze
