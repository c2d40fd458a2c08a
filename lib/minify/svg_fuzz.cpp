// Fuzz target for the SVG minifier: any input must end in output or an error, never a crash,
// and output that the minifier accepted must go through it again without an error.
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
  zoze::Error err = zoze::minify::minify("image/svg+xml", in, out);

  if (!err) {
    std::istringstream again(out.str());
    std::ostringstream out2;
    if (zoze::minify::minify("image/svg+xml", again, out2)) std::abort();
  }
  return 0;
}
