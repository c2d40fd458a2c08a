#pragma once
// One-time codes: HOTP and TOTP from a Base32 seed, with local or NTP time.

#include <cstdint>
#include <string>
#include <string_view>

namespace zoze {

/// The six-digit HOTP code (HMAC-SHA-1) for the seed and the counter. The seed is upper-cased
/// and Base32-decoded; when that fails the decoder's error is printed on its own line and the
/// key decoded before the faulty group of eight is used.
std::string getHOTPToken(std::string_view seed, int64_t counter);

/// Where the time of a code comes from.
enum class TimeSource { LocalClock, Ntp };

/// Prints the TOTP code (30-second steps) for the seed, without a line end. The seed "-" is read
/// from standard input instead: its first line, without the line end. With NTP time and a
/// failed query only the query's error is printed.
void printTOTP(std::string_view seed, TimeSource source);

/// Prints the HOTP code whose counter is the current Unix time in seconds, without a line end;
/// the seed "-" is read from standard input as for printTOTP.
/// With NTP time and a failed query only the query's error is printed.
void printHOTP(std::string_view seed, TimeSource source);

}  // namespace zoze
