// Fuzz target for the JSON minifier: any input must end in output or an error, never a crash,
// and its output must come back unchanged from a second pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "minifier/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fz = zoze::minify::fuzzing;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string out;
  zoze::Error err = fz::minifyTwice("application/json", input, fz::SecondPass::kUnchanged, out);
  // Where the reference parser accepts a document, the minifier must accept it and keep its value.
  nlohmann::json expected = nlohmann::json::parse(input, nullptr, false);
  if (!expected.is_discarded() && input.find('\0') == std::string::npos) {
    if (err) std::abort();
    if (nlohmann::json::parse(out) != expected) std::abort();
  }
  return 0;
}
