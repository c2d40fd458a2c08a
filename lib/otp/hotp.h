#pragma once
// HMAC-based one-time codes (RFC 4226) with HMAC-SHA-1 and six digits, and the time step of
// time-based codes (RFC 6238).

#include <cstdint>
#include <span>

namespace zoze {

/// The six-digit code (0 to 999999) for the key and the counter, the counter hashed as eight
/// bytes most significant first.
uint32_t hotpCode(std::span<const uint8_t> key, int64_t counter);

/// The time-based counter: Unix seconds divided by the 30-second step, truncated toward zero.
int64_t totpCounter(int64_t unixSeconds);

}  // namespace zoze
