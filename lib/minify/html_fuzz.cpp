// Fuzz target for the HTML minifier: any input either minifies or stops with an error, and
// output that came out once minifies again without an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "minify/html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  zoze::Result<std::string> once = zoze::minify::minifyHTMLText(in);
  if (!once.ok()) return 0;
  zoze::Result<std::string> twice = zoze::minify::minifyHTMLText(*once);
  if (!twice.ok()) std::abort();
  return 0;
}
