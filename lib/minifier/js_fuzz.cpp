// Fuzz target for the JavaScript minifier: any input either parses or is refused; what the
// printer writes for a program parses again and prints back to the same text, and minifying the
// minifier's output of a program changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "minifier/js.h"
#include "minifier/js_ast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace js = zoze::minify::js;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The whole minifier, with its fall-back to tokens, must not crash either.
  zoze::Result<std::string> once = zoze::minify::minifyJSText(in);
  js::Arena arena;
  zoze::Result<js::Node*> tree = js::parse(in, arena);
  if (!tree.ok()) return 0;
  // For a program (not text the parser refuses, which the token-level minifier only shrinks), a
  // second pass over what the minifier wrote gives the same text. (Invalid UTF-8 in a comment
  // parses, but the minifier refuses it.)
  if (once.ok()) {
    zoze::Result<std::string> twice = zoze::minify::minifyJSText(*once);
    if (!twice.ok() || *twice != *once) std::abort();
  }
  js::minifyTree(*tree, arena);
  std::string printed = js::print(*tree, size);
  js::Arena again;
  zoze::Result<js::Node*> reparsed = js::parse(printed, again);
  if (!reparsed.ok()) std::abort();
  if (js::print(*reparsed, printed.size()) != printed) std::abort();
  return 0;
}
