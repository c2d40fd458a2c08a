// Fuzz target for the SVG minifier: any input must end in output or an error, never a crash,
// and its output must come back unchanged from a second pass.
#include <cstddef>
#include <cstdint>
#include <string>

#include "minifier/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fz = zoze::minify::fuzzing;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string out;
  (void)fz::minifyTwice("image/svg+xml", input, fz::SecondPass::kUnchanged, out);
  return 0;
}
