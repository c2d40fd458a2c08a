// Fuzz target for the JSON minifier: any input must end in output or an error, never a crash,
// and its output must come back unchanged from a second pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "minify/minifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out;
  zoze::Error err = zoze::minify::minify("application/json", in, out);
  // Where the reference parser accepts a document, the minifier must accept it and keep its value.
  nlohmann::json expected = nlohmann::json::parse(input, nullptr, false);
  if (!expected.is_discarded() && input.find('\0') == std::string::npos) {
    if (err) std::abort();
    if (nlohmann::json::parse(out.str()) != expected) std::abort();
  }
  if (!err) {
    std::istringstream again(out.str());
    std::ostringstream out2;
    if (zoze::minify::minify("application/json", again, out2) || out2.str() != out.str()) std::abort();
  }
  return 0;
}
