// The JavaScript minifier: the whole program is parsed, its locals renamed, its syntax
// compressed and the tree printed with the least text. A program the parser does not take is
// handed to the token-level minifier, which reports invalid input as before.

#include <sstream>
#include <string>
#include <string_view>

#include "format/utf8.h"
#include "minify/js.h"
#include "minify/js_ast.h"
#include "minify/js_tokens.h"
#include "minify/minifier.h"

namespace zoze::minify {

namespace {

// True when the text is UTF-8, as JavaScript source must be here. Any code point (NUL too) may
// stand in a string, template, regular expression or comment.
bool cleanText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      char32_t cp;
      size_t n = decodeUtf8(s, i, cp);
      if (n == 0) return false;
      i += n;
    } else {
      ++i;
    }
  }
  return true;
}

Error minifyParsed(std::string_view source, std::string& out) {
  js::Arena arena;
  Result<js::Node*> tree = js::parse(source, arena);
  if (!tree.ok()) return tree.error();
  js::renameLocals(*tree, arena);
  js::compress(*tree, arena);
  out = js::print(*tree, source.size() / 2);
  return Error();
}

}  // namespace

Error minifyJS(std::istream& in, std::ostream& out, const Settings&) {
  std::string source;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    source.append(buf, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return Error("read error");
  std::string minified;
  if (!cleanText(source) || minifyParsed(source, minified)) {
    std::istringstream again(std::move(source));
    return minifyJSTokens(again, out);
  }
  out.write(minified.data(), static_cast<std::streamsize>(minified.size()));
  if (!out) return Error("write error");
  return Error();
}

Result<std::string> minifyJSText(std::string_view source) {
  std::istringstream in{std::string(source)};
  std::ostringstream out;
  if (Error err = minifyJS(in, out, Settings{})) return err;
  return out.str();
}

}  // namespace zoze::minify
