// The JavaScript minifier: the whole program is parsed, its locals renamed, its syntax
// compressed and the tree printed with the least text. A program the parser does not take is
// handed to the token-level minifier, which reports invalid input as before.

#include "minifier/js.h"

#include <algorithm>
#include <functional>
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
// minifies as it would in the whole program. Pieces are cut beside statements that never merge
// with their neighbours (see separateAtTop), so the output is the same wherever they are cut
// (and minifying it again cuts elsewhere to the same effect). A longer run without one is cut
// where it grows past the size, and the last statement the piece before it made is minified
// again at the start of the next piece, where it merges with what follows as it would have in
// the whole program; merged statements are bounded, so what is carried stays small.
constexpr size_t kPiece = 1 << 18;

using Release = std::function<void(size_t, size_t)>;

// Writes the minified text of pieces as they are made.
class PieceWriter {
 public:
  explicit PieceWriter(std::ostream& out) : out_(out) {}
  void write(const std::string& text, bool open) {
    if (text.empty()) return;
    if (open_) out_.put(';');
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    open_ = open;
    wrote_ = true;
  }
  bool wrote() const { return wrote_; }

 private:
  std::ostream& out_;
  bool open_ = false;  // the last statement written wants a semicolon before any that follows
  bool wrote_ = false;
};

Error minifyParsed(std::string_view source, std::ostream& sink, bool& wrote,
                   const Release& release) {
  // The outline gives back what it has read every so often.
  size_t released = 0;
  Result<js::Outline> outline = js::outline(source, [&](size_t at) {
    if (release && at - released >= kPiece / 4) {
      release(released, at);
      released = at;
    }
  });
  if (!outline.ok()) return outline.error();
  const auto& st = outline->statements;
  const auto& separate = outline->separate;
  PieceWriter out(sink);
  js::Arena arena;
  std::string carry, carried;  // the statement carried into the next piece, and the current one
  for (size_t i = 0; i == 0 || i < st.size();) {
    // The first piece starts at the start (with any #! line and directives), the others at
    // their first statement.
    size_t from = i == 0 ? 0 : st[i].first;
    size_t j = i + 1;
    size_t cut = 0;
    while (j < st.size()) {
      if (separate[j] || separate[j - 1]) cut = j;
      if (st[j].second - from > kPiece) {
        if (cut > i) j = cut;
        break;
      }
      ++j;
    }
    j = std::min(j, st.size());
    bool forced = j < st.size() && !separate[j] && !separate[j - 1];
    size_t to = j == st.size() ? source.size() : st[j - 1].second;
    js::Start start;
    start.module = outline->module;
    start.strict = outline->strict;
    start.prologue = i == 0;
    arena.clearNodes();
    arena.symbols.clear();
    arena.texts.clear();
    carried.swap(carry);
    carry.clear();
    js::Node* head = nullptr;
    if (!carried.empty()) {
      js::Start after = start;
      after.prologue = false;
      Result<js::Node*> before = js::parse(carried, arena, after);
      if (!before.ok()) return before.error();
      head = (*before)->stmts();
    }
    Result<js::Node*> tree = js::parse(source.substr(from, to - from), arena, start);
    if (!tree.ok()) return tree.error();
    js::Node* program = *tree;
    if (head) {
      js::Node* tail = head;
      while (tail->next) tail = tail->next;
      tail->next = program->stmts();
      program->stmts() = head;
    }
    if (outline->globalsShadowed) program->op |= js::kGlobalsShadowed;
    js::minifyTree(program, arena);
    // Where the cut was forced, the last statement goes on with the next piece.
    js::Node* last = nullptr;
    if (forced && program->stmts()) {
      js::Node** link = &program->stmts();
      while ((*link)->next) link = &(*link)->next;
      last = *link;
      *link = nullptr;
    }
    bool open = false;
    std::string text = js::print(program, (to - from) / 3, &open);
    out.write(text, open);
    if (last) {
      js::Node* alone = arena.make(js::K::Program);
      alone->op = program->op;
      alone->stmts() = last;
      text = js::print(alone, 64, &open);
      // A statement too long to carry is written here; past it, a second pass may merge more.
      if (text.size() > kPiece) {
        out.write(text, open);
      } else {
        carry = std::move(text);
      }
    }
    wrote = out.wrote();
    if (release) release(from, to);
    if (j == i) break;
    i = j;
  }
  // The last piece carries nothing on.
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
  return minifyJSSource(source, out);
}

Error minifyJSSource(std::string_view source, std::ostream& out, const Release& release) {
  // Checked a piece at a time, so that a mapped text is let go of as it is read.
  for (size_t at = 0; at < source.size();) {
    size_t n = std::min(source.size() - at, kPiece);
    // A multi-byte sequence is never split: the checked part ends before a lead byte.
    while (at + n < source.size() && (static_cast<unsigned char>(source[at + n]) & 0xC0) == 0x80) {
      ++n;
    }
    if (!cleanText(source.substr(at, n))) return minifyJSTokens(source, out);
    if (release) release(at, at + n);
    at += n;
  }
  bool wrote = false;
  if (Error err = minifyParsed(source, out, wrote, release)) {
    // A program the parser does not take goes to the token-level minifier; one that fails only
    // part-way, once pieces are written, is refused.
    if (wrote) return err;
    return minifyJSTokens(source, out);
  }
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
