// Fuzz target for the JavaScript parser and printer: any input either parses or is refused;
// what the printer writes for a program parses again and prints back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "minify/js.h"
#include "minify/js_ast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace js = zoze::minify::js;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The whole minifier, with its fall-back to tokens, must not crash either.
  (void)zoze::minify::minifyJSText(in);
  js::Arena arena;
  zoze::Result<js::Node*> tree = js::parse(in, arena);
  if (!tree.ok()) return 0;
  js::renameLocals(*tree, arena);
  js::compress(*tree, arena);
  std::string once = js::print(*tree, size);
  js::Arena again;
  zoze::Result<js::Node*> reparsed = js::parse(once, again);
  if (!reparsed.ok()) std::abort();
  if (js::print(*reparsed, once.size()) != once) std::abort();
  return 0;
}
