#pragma once
// Byte counts for people.

#include <cstdint>
#include <string>

namespace zoze {

/// A byte count in decimal units (powers of 1000: B, kB, MB, GB, TB, PB, EB), one decimal below
/// ten units and none from ten on: "7 B", "1.0 kB", "12 kB", "1.2 MB".
std::string formatSize(uint64_t bytes);

}  // namespace zoze
