#pragma once
// For fuzz targets: a property that must hold, checked in every build type.

#include <cstdlib>

namespace zoze::testsupport {

/// Ends the run with abort(), which the fuzzer reports with the input, when `condition` is false.
inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace zoze::testsupport
