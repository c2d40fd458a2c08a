#include "format/duration.h"

#include <cstdint>

namespace zoze {
namespace {

// Whole part and up to `digits` fraction digits of value / 10^digits, trailing zeros dropped.
std::string fixed(uint64_t value, int digits) {
  uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string out = std::to_string(value / scale);
  uint64_t frac = value % scale;
  if (frac != 0) {
    std::string f = std::to_string(frac);
    f.insert(0, static_cast<size_t>(digits) - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out;
}

}  // namespace

std::string durationText(std::chrono::nanoseconds duration) {
  int64_t ns = duration.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // The magnitude as unsigned, so that the most negative value is safe.
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + fixed(u, 3) + "\u00b5s";
  if (u < 1000000000) return sign + fixed(u, 6) + "ms";
  const uint64_t second = 1000000000;
  uint64_t hours = u / (3600 * second);
  uint64_t minutes = (u / (60 * second)) % 60;
  uint64_t rest = u % (60 * second);
  std::string out = sign;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  out += fixed(rest, 9) + "s";
  return out;
}

}  // namespace zoze
