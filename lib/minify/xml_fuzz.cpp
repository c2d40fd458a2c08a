// Fuzz target for the XML minifier: any input must end in output or an error, never a crash,
// and its output must come back unchanged from a second pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>


#include "minify/minifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out;
  zoze::Error err = zoze::minify::minify("text/xml", in, out);

  if (!err) {
    std::istringstream again(out.str());
    std::ostringstream out2;
    if (zoze::minify::minify("text/xml", again, out2) || out2.str() != out.str()) std::abort();
  }
  return 0;
}
