// Fuzz target for the JavaScript minifier: any input either minifies or stops with an error,
// and output that came out once comes out the same when minified again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "minify/js.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  zoze::Result<std::string> once = zoze::minify::minifyJSText(in);
  if (!once.ok()) return 0;
  zoze::Result<std::string> twice = zoze::minify::minifyJSText(*once);
  if (!twice.ok() || *twice != *once) std::abort();
  return 0;
}
