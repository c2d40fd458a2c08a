/*
 * Scales a byte count by a power of 1000 found from its logarithm, then appends the matching unit.
 */
#include "format/size.h"

#include <fmt/format.h>

#include <cmath>

namespace zoze {

std::string formatSize(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 10) return fmt::format("{} B", bytes);
  auto n = static_cast<double>(bytes);
  int e = static_cast<int>(std::floor(std::log(n) / std::log(1000.0)));
  if (e > 6) e = 6;
  // Rounds to tenths: 1234567 gives 12.34567 + 0.5, floored to 12, hence "1.2 MB".
  double v = std::floor(n / std::pow(1000.0, e) * 10 + 0.5) / 10;
  if (v < 10) return fmt::format("{:.1f} {}", v, kUnits[e]);
  return fmt::format("{:.0f} {}", v, kUnits[e]);
}

}  // namespace zoze
