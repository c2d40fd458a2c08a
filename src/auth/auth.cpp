#include "auth/auth.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <iostream>
#include <optional>

#include "format/print.h"
#include "network/network.h"
#include "otp/base32.h"
#include "otp/hotp.h"

namespace zoze {
namespace {

// The current Unix time in seconds, from the local clock or the default NTP server. Empty when
// the NTP query failed (its error has been printed then): a code for a time that was never
// obtained would be wrong.
std::optional<int64_t> currentSeconds(TimeSource source) {
  if (source == TimeSource::LocalClock) {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
        .time_since_epoch()
        .count();
  }
  std::string text = ntpTime("", false, true);
  int64_t seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

// The seed as given, or for "-" the first line of standard input (without its line end), so that
// the secret need not stand in the process list. Empty after printing the reason when standard
// input gives no line.
std::optional<std::string> seedText(std::string_view seed) {
  if (seed != "-") return std::string(seed);
  std::string line;
  if (!std::getline(std::cin, line) && line.empty()) {
    println("no seed on standard input");
    return std::nullopt;
  }
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

}  // namespace

std::string getHOTPToken(std::string_view seed, int64_t counter) {
  std::string upper(seed);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Base32Decoded key = base32Decode(upper);
  if (key.error) println(key.error);
  return fmt::format("{:06d}", hotpCode(key.bytes, counter));
}

void printTOTP(std::string_view seed, TimeSource source) {
  auto text = seedText(seed);
  if (!text) return;
  auto seconds = currentSeconds(source);
  if (!seconds) return;
  print(getHOTPToken(*text, totpCounter(*seconds)));
}

void printHOTP(std::string_view seed, TimeSource source) {
  auto text = seedText(seed);
  if (!text) return;
  auto seconds = currentSeconds(source);
  if (!seconds) return;
  print(getHOTPToken(*text, *seconds));
}

}  // namespace zoze
