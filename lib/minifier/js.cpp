// The JavaScript minifier: the whole program is parsed, its locals renamed, its syntax
// compressed and the tree printed with the least text. A program the parser does not take is
// handed to the token-level minifier, which reports invalid input as before.

#include "minifier/js.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>

#include "format/utf8.h"
#include "minifier/js_ast.h"
#include "minifier/js_tokens.h"
#include "minifier/minifier.h"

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

// Top-level statements are minified in pieces of about this much source, one piece in memory
// at a time: locals never cross a top-level statement, and top-level names stay, so a piece
// minifies as it would in the whole program. Pieces start at a function or class declaration,
// which nothing merges with, so the output is the same wherever they are cut (and minifying
// it again cuts elsewhere to the same effect); only a longer run without one is cut anywhere,
// at the cost of merging across that seam.
constexpr size_t kPiece = 1 << 18;
constexpr size_t kLongestPiece = 4 * kPiece;

Error minifyParsed(std::string_view source, std::string& out) {
  Result<js::Outline> outline = js::outline(source);
  if (!outline.ok()) return outline.error();
  const auto& st = outline->statements;
  out.reserve(source.size() / 3);
  js::Arena arena;
  bool open = false;  // the last piece ended in a statement that wants a semicolon after it
  for (size_t i = 0; i == 0 || i < st.size();) {
    // The first piece starts at the start (with any #! line and directives), the others at
    // their first statement.
    size_t from = i == 0 ? 0 : st[i].first;
    size_t j = i + 1;
    size_t cut = 0;
    while (j < st.size()) {
      if (outline->declarations[j]) cut = j;
      if (st[j].second - from > kPiece) {
        if (cut > i) {
          j = cut;
          break;
        }
        if (st[j].second - from > kLongestPiece) break;
      }
      ++j;
    }
    j = std::min(j, st.size());
    size_t to = j == st.size() ? source.size() : st[j - 1].second;
    js::Start start;
    start.module = outline->module;
    start.strict = outline->strict;
    start.prologue = i == 0;
    arena.nodes.clear();
    arena.symbols.clear();
    arena.texts.clear();
    Result<js::Node*> tree = js::parse(source.substr(from, to - from), arena, start);
    if (!tree.ok()) return tree.error();
    if (outline->globalsShadowed) (*tree)->op |= js::kGlobalsShadowed;
    js::minifyTree(*tree, arena);
    bool wasOpen = open;
    std::string text = js::print(*tree, (to - from) / 3, &open);
    if (wasOpen && !text.empty()) out.push_back(';');
    out += text;
    if (j == i) break;
    i = j;
  }
  return Error();
}

}  // namespace

Error minifyJS(std::istream& in, std::ostream& out, const Settings&) {
  std::string source;
  // Read in one piece where the size is known, so the text is held once.
  std::streampos here = in.tellg();
  if (here != std::streampos(-1) && in.seekg(0, std::ios::end)) {
    std::streampos end = in.tellg();
    in.seekg(here);
    if (end != std::streampos(-1) && end > here) source.reserve(static_cast<size_t>(end - here));
  }
  in.clear();
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    source.append(buf, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return Error("read error");
  std::string minified;
  if (!cleanText(source) || minifyParsed(source, minified)) {
    return minifyJSTokens(source, out);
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
