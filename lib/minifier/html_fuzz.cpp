// Fuzz target for the HTML minifier: any input either minifies or stops with an error, and
// output that came out once comes back unchanged from a second pass.
#include <cstddef>
#include <cstdint>
#include <string>

#include "minifier/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fz = zoze::minify::fuzzing;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string out;
  (void)fz::minifyTwice("text/html", input, fz::SecondPass::kUnchanged, out);
  return 0;
}
