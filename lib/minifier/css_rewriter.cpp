// The CSS minifier's rewriter: it collects one prelude or declaration at a time from the
// tokenizer and writes its shortest form, so memory stays bounded by the longest of them. Blocks
// are held back until they turn out to hold something.
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "minifier/chars.h"
#include "minifier/css.h"
#include "minifier/css_tables.h"
#include "minifier/css_tokenizer.h"
#include "minifier/minifier.h"
#include "minifier/number.h"
#include "minifier/stream.h"

namespace zoze::minify::css {

namespace {

enum class Mode { kValue, kPrelude, kAtPrelude, kRaw };

// True when `text` ends in a backslash that escapes nothing yet (an odd run of them).
bool endsInLoneBackslash(std::string_view text, size_t from = 0) {
  size_t n = 0;
  while (n < text.size() - from && text[text.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

// Builds the text of a value or prelude token by token, writing a blank only where the source
// had whitespace that matters or where two tokens would otherwise run together.
class Joiner {
 public:
  Joiner(std::string& out, Mode mode) : out_(out), mode_(mode) {}

  /// Whitespace (a comment when `text` is empty) stood between the tokens.
  void space(std::string_view text = " ") {
    if (text.empty()) {
      soft_ = true;
    } else {
      space_ = true;
    }
  }

  void put(Kind kind, std::string_view text, bool math = false) {
    if (text.empty()) return;
    // A dimension that lost its unit is a bare number now.
    if (kind == Kind::kDimension && isNumberText(text)) kind = Kind::kNumber;
    bool start = out_.size() == begin_;
    // Tokens that stood apart must not run together; rewriting a token (a number losing its
    // sign) can make even neighbours that touched in the source do so. Where only a comment
    // kept them apart and a blank could mean something there (a descendant combinator, a
    // blank around an operator in math, a token list), an empty comment stays in its place;
    // between the components of a property's value a blank does the same.
    // (A cut-short string's line end separates already.)
    bool apart = false;
    if (!start && prev_ != Kind::kBadString) {
      bool keep = keepSpace(kind, text, math);
      bool join = merges(kind, text);
      if ((space_ && keep) || join) {
        apart = true;
        // A hexadecimal escape at the end takes one blank as its end, which separates nothing.
        if (endsInOpenHexEscape()) out_.push_back(' ');
        if (prev_ == Kind::kDelim && prevLast_ == '\\') {
          // A lone backslash stays one only before a line end; before a blank it escapes it.
          out_.push_back('\n');
        } else if (!space_ && soft_ && keep && (mode_ != Mode::kValue || math)) {
          out_.append("/**/");
        } else {
          out_.push_back(' ');
        }
      }
    }
    out_.append(text);
    // A string cut short by a line end stays cut short only with its line end.
    // (After an escaped CR, a line feed would join it into one line end, which the escape takes.)
    if (kind == Kind::kBadString) out_.push_back(text.back() == '\r' ? '\r' : '\n');
    if (kind == Kind::kLBracket) ++brackets_;
    if (kind == Kind::kRBracket && brackets_ > 0) --brackets_;
    ltBefore_ = prev_ == Kind::kDelim && prevLast_ == '<' && !apart;
    prev_ = kind;
    // (A number's text, for its fraction and exponent: numbers are short.)
    prevText_.assign(kind == Kind::kNumber ? text : text.substr(0, 3));
    prevFirst_ = text.front();
    prevLast_ = text.back();
    space_ = false;
    soft_ = false;
  }

  void restart() {
    begin_ = out_.size();
    space_ = false;
  }

 private:
  bool isDelim(Kind k, char first, char c) const { return k == Kind::kDelim && first == c; }

  bool keepSpace(Kind next, std::string_view text, bool math) const {
    if (mode_ == Mode::kRaw) return true;
    char n = text.front();
    Kind p = prev_;
    if (p == Kind::kComma || next == Kind::kComma || p == Kind::kLParen || p == Kind::kFunction ||
        next == Kind::kRParen)
      return false;
    if (mode_ == Mode::kValue) {
      if (isDelim(p, prevFirst_, '/') || isDelim(next, n, '/') || isDelim(next, n, '!') ||
          isDelim(p, prevFirst_, '!'))
        return false;
      if (math && (isDelim(p, prevFirst_, '*') || isDelim(next, n, '*'))) return false;
      // After a closing parenthesis the next component starts a token of its own; math keeps
      // its blanks, which separate operators there.
      if (!math && (p == Kind::kRParen || p == Kind::kUrl) && next != Kind::kDelim && n != '-' &&
          n != '+')
        return false;
      return true;
    }
    // Selectors and at-rule preludes; inside an attribute selector blanks only separate.
    if (brackets_ > 0) return false;
    for (char c : {'>', '~', '+', '='}) {
      if (isDelim(p, prevFirst_, c) || isDelim(next, n, c)) return false;
    }
    if (p == Kind::kLBracket || next == Kind::kRBracket) return false;
    // In a selector a blank after a colon makes it invalid ("a: hover"), and a browser drops the
    // rule: the blank stays so that it still does.
    if (p == Kind::kColon && mode_ == Mode::kAtPrelude) return false;
    if (mode_ == Mode::kAtPrelude) {
      if (next == Kind::kColon) return false;
      if (p == Kind::kAtKeyword && (next == Kind::kLParen || next == Kind::kString)) return false;
    }
    return true;
  }

  static bool isName(char c) { return isNameChar(static_cast<unsigned char>(c)); }

  // True when `text` is a number alone: sign, digits, fraction and exponent, no unit.
  static bool isNumberText(std::string_view text) {
    size_t i = 0, n = text.size();
    auto digits = [&] {
      size_t from = i;
      while (i < n && isAsciiDigit(text[i])) ++i;
      return i > from;
    };
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    bool whole = digits();
    if (i < n && text[i] == '.') {
      ++i;
      if (!digits()) return false;
    } else if (!whole) {
      return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
      if (!digits()) return false;
    }
    return i == n;
  }

  // True when the text so far ends in a hexadecimal escape that nothing has ended yet.
  bool endsInOpenHexEscape() const {
    size_t end = out_.size(), i = end;
    while (i > begin_ && end - i < 6 && isHexDigit(out_[i - 1])) --i;
    if (i == end) return false;
    size_t slashes = 0;
    while (i - slashes > begin_ && out_[i - 1 - slashes] == '\\') ++slashes;
    return slashes % 2 == 1;
  }

  // True when `text` (the whole of a token of kind `next`) starts an identifier.
  static bool startsIdentText(Kind next, std::string_view text) {
    auto at = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : -1; };
    // (A lone backslash escapes nothing: its line end follows.)
    if (next == Kind::kDelim && text == "\\") return false;
    return startsIdent(at(0), at(1), at(2));
  }

  bool merges(Kind next, std::string_view text) const {
    char a = prevLast_, b = text.front();
    if (a == '\\' && loneBackslash()) return true;
    // A number ends before a minus sign that starts another number.
    if (prev_ == Kind::kNumber && b == '-' && text.size() > 1 &&
        (isAsciiDigit(text[1]) || text[1] == '.'))
      return false;
    // What continues a name: a name character, or an escape (a lone backslash before a line
    // end escapes nothing). A name may end in an escaped character of any kind.
    bool nameNext = isName(b) || (b == '\\' && next != Kind::kDelim);
    // A "-" delimiter starts nothing that a number takes (what follows the "-" is kept apart
    // from it where it would).
    if (prev_ == Kind::kNumber && b == '-' && next == Kind::kDelim) return false;
    // (A "<!--" is whole: nothing continues it.)
    bool nameBefore = (isName(a) && prev_ != Kind::kCDO) || prev_ == Kind::kIdent ||
                      prev_ == Kind::kAtKeyword || prev_ == Kind::kHash ||
                      prev_ == Kind::kDimension;
    if (nameBefore && nameNext) return true;
    if (prev_ == Kind::kIdent && b == '(') return true;
    // A number takes a "%", and a fraction where it has none and no exponent yet; a "."
    // delimiter is no fraction. A "-" delimiter starts nothing that a number takes (what
    // follows the "-" is kept apart from it where it would).
    if (prev_ == Kind::kNumber &&
        (b == '%' ||
         (b == '.' && next != Kind::kDelim && prevText_.find_first_of(".eE") == std::string::npos)))
      return true;
    if (prev_ == Kind::kDelim && a == '#' && nameNext) return true;
    if (prev_ == Kind::kDelim && a == '@' && startsIdentText(next, text)) return true;
    // "+", "-" or "." before a digit, or "+" or "-" before a "." that starts a number, would
    // read as a number; before a "." delimiter (a class selector) nothing can join.
    if (prev_ == Kind::kDelim && (a == '+' || a == '.' || a == '-') &&
        (isAsciiDigit(b) || (b == '.' && a != '.' && next != Kind::kDelim)))
      return true;
    // Attribute matchers and the column combinator are single tokens to some browsers: two
    // delimiters that stood apart stay apart.
    if ((space_ || soft_) && prev_ == Kind::kDelim && next == Kind::kDelim &&
        ((b == '=' && (a == '~' || a == '|' || a == '^' || a == '$' || a == '*')) ||
         (a == '|' && b == '|')))
      return true;
    if (prev_ == Kind::kDelim && a == '/' && b == '*') return true;
    // "<!" before a "--" would start an HTML comment.
    if (prev_ == Kind::kDelim && a == '!' && text.starts_with("--") && ltBefore_) return true;
    // A token "--" and a ">" would read as the end of an HTML comment, which goes. (Within a
    // name, as in "a--", the "--" starts no token.)
    if (prev_ == Kind::kIdent && prevText_ == "--" && b == '>') return true;
    return false;
  }

  bool loneBackslash() const { return endsInLoneBackslash(out_, begin_); }

  std::string& out_;
  Mode mode_;
  size_t begin_ = out_.size();
  bool space_ = false;
  bool soft_ = false;
  int brackets_ = 0;
  Kind prev_ = Kind::kWhitespace;
  std::string prevText_;   // the first bytes of the token before
  bool ltBefore_ = false;  // ... which came right after a "<" delimiter
  char prevFirst_ = 0;
  char prevLast_ = 0;
};

// Bounds on what one prelude or declaration, and the nesting of blocks, may hold in memory.
constexpr size_t kMaxTokens = 1 << 18;
constexpr size_t kMaxDepth = 4096;
// The most a style rule held back to merge with its neighbour may hold (selectors or body).
constexpr size_t kMaxCapture = 64 << 10;

struct Block {
  bool rules;      // holds rules rather than declarations
  bool keyframes;  // holds keyframe rules
  bool droppable;  // may go when it turns out empty
  bool pending;    // nothing written inside it yet
  size_t start;    // where its prelude begins in the held-back text
  bool semicolon;  // a deferred semicolon was held back with the prelude
  bool style;      // a style rule among rules, which may merge with its neighbour
};

class Minifier {
 public:
  Minifier(Reader& in, Writer& out, const Settings& settings, bool inline_)
      : out_(out), settings_(settings), tok_(in, arena_), inline_(inline_) {}

  Error run() {
    for (;;) {
      Kind end = Kind::kEOF;
      if (Error err = collect(end)) return err;
      if (Error err = handle(end)) return err;
      if (end == Kind::kEOF) break;
    }
    if (capturing_) uncapture();
    if (!held_.empty()) {
      // Blocks left open at the end close there implicitly; keep what they hold.
      write(held_);
      held_.clear();
    }
    flushLast();
    return Error();
  }

 private:
  std::string_view text(const Token& t) const {
    return std::string_view(arena_).substr(t.off, t.len);
  }

  bool inRules() const { return stack_.empty() ? !inline_ : stack_.back().rules; }

  Error collect(Kind& end) {
    unit_.clear();
    arena_.clear();
    int depth = 0;
    for (;;) {
      Token t;
      if (Error err = tok_.next(t)) return err;
      if (t.kind == Kind::kEOF) {
        end = t.kind;
        return Error();
      }
      if (depth == 0 &&
          (t.kind == Kind::kSemicolon || t.kind == Kind::kLBrace || t.kind == Kind::kRBrace)) {
        end = t.kind;
        return Error();
      }
      if (t.kind == Kind::kLParen || t.kind == Kind::kFunction || t.kind == Kind::kLBracket)
        ++depth;
      if ((t.kind == Kind::kRParen || t.kind == Kind::kRBracket) && depth > 0) --depth;
      if (unit_.size() >= kMaxTokens) return tooLong("rule");
      unit_.push_back(t);
    }
  }

  void emit(std::string_view s) {
    if (holding()) {
      held_.append(s);
    } else {
      write(s);
    }
  }

  // Everything bound for the output goes through here: into the style rule being captured, or
  // out after the rule that waits for a neighbour to merge with.
  void write(std::string_view s) {
    if (capturing_ && body_.size() + s.size() > kMaxCapture) uncapture();
    if (capturing_) {
      body_.append(s);
      return;
    }
    flushLast();
    out_.write(s);
  }

  void flushLast() {
    if (!hasLast_) return;
    hasLast_ = false;
    out_.write(lastSelector_);
    out_.put('{');
    out_.write(lastBody_);
    out_.put('}');
  }

  // The captured rule turns out not to be a plain one (it holds a block): it goes out as it is.
  void uncapture() {
    capturing_ = false;
    write(selector_);
    write("{");
    write(body_);
  }

  // A captured style rule is complete. Adjacent style rules with the same declarations become
  // one rule with both selector lists, where neither list could make a browser drop the rule.
  // The merged list is bounded: past kMaxCapture the next rule starts a list of its own. Whether
  // the waiting list may merge is kept, so that each selector is looked at once.
  void closeCaptured() {
    capturing_ = false;
    bool mergeable = isMergeableSelector(selector_);
    if (hasLast_ && lastMergeable_ && mergeable && lastBody_ == body_ &&
        lastSelector_.size() + selector_.size() < kMaxCapture) {
      lastSelector_.push_back(',');
      lastSelector_ += selector_;
      return;
    }
    flushLast();
    hasLast_ = true;
    lastMergeable_ = mergeable;
    lastSelector_.swap(selector_);
    lastBody_.swap(body_);
  }

  bool holding() const { return !stack_.empty() && stack_.back().pending; }

  // Something real is written inside the open blocks: their preludes can go out.
  void commit() {
    if (holding()) {
      const Block& top = stack_.back();
      if (top.style && !top.semicolon && !capturing_) {
        // The enclosing preludes go out; the style rule's own waits with its body.
        if (top.start > 0) write(std::string_view(held_).substr(0, top.start));
        selector_.assign(held_, top.start, held_.size() - top.start - 1);
        body_.clear();
        capturing_ = true;
        captureDepth_ = stack_.size();
      } else {
        write(held_);
      }
      held_.clear();
      for (Block& b : stack_) b.pending = false;
    }
  }

  void startItem() {
    commit();
    if (semicolon_) write(";");
    semicolon_ = false;
  }

  Error handle(Kind end) {
    // Trim blanks (and the old HTML comment markers before a rule of the sheet itself: inside
    // a block, or after a prelude has begun, they belong to the prelude).
    size_t a = 0, b = unit_.size();
    auto skippable = [&](const Token& t) {
      return t.kind == Kind::kWhitespace ||
             (stack_.empty() && !inline_ && (t.kind == Kind::kCDO || t.kind == Kind::kCDC));
    };
    while (a < b && skippable(unit_[a])) ++a;
    while (b > a && unit_[b - 1].kind == Kind::kWhitespace) --b;
    bool empty = a == b;

    if (end == Kind::kLBrace) {
      if (stack_.size() >= kMaxDepth) return Error("nesting too deep");
      openBlock(a, b);
      return Error();
    }
    if (!empty) {
      std::string item;
      if (unit_[a].kind == Kind::kAtKeyword) {
        atStatement(a, b, item);
      } else if (!inRules()) {
        declaration(a, b, item);
      } else {
        prelude(a, b, Mode::kPrelude, item);
      }
      startItem();
      // A lone backslash at the end must not escape the punctuation that follows it.
      if (endsInLoneBackslash(item)) item.push_back('\n');
      write(item);
      semicolon_ = true;
    }
    if (end == Kind::kRBrace) closeBlock();
    return Error();
  }

  void openBlock(size_t a, size_t b) {
    if (capturing_) uncapture();
    std::string p;
    Block block{false, false, false, false, 0, false, false};
    if (a < b && unit_[a].kind == Kind::kAtKeyword) {
      std::string name = asciiLower(text(unit_[a]).substr(1));
      // Vendor prefixes do not change what the block holds.
      std::string bare = name;
      if (bare.size() > 1 && bare[0] == '-') {
        size_t dash = bare.find('-', 1);
        if (dash != std::string::npos) bare = bare.substr(dash + 1);
      }
      block.rules = bare == "media" || bare == "supports" || bare == "document" ||
                    bare == "layer" || bare == "container" || bare == "scope" ||
                    bare == "starting-style" || bare == "keyframes";
      block.keyframes = bare == "keyframes";
      block.droppable =
          bare == "media" || bare == "supports" || bare == "document" || bare == "container";
      prelude(a, b, Mode::kAtPrelude, p);
    } else {
      block.droppable = true;
      block.style = inRules() && (stack_.empty() || !stack_.back().keyframes);
      if (!stack_.empty() && stack_.back().keyframes) {
        keyframeSelector(a, b, p);
      } else {
        prelude(a, b, Mode::kPrelude, p);
      }
    }
    // The prelude, after the deferred semicolon, waits until the block holds something; an
    // empty block takes both away and leaves the semicolon deferred.
    if (endsInLoneBackslash(p)) p.push_back('\n');
    block.pending = true;
    block.start = held_.size();
    if (!holding()) held_.clear(), block.start = 0;
    block.semicolon = semicolon_;
    if (semicolon_) held_.push_back(';');
    semicolon_ = false;
    stack_.push_back(block);
    held_ += p;
    held_.push_back('{');
    // Preludes held past the bound go out, although their blocks may turn out empty.
    if (held_.size() > kMaxCapture) commit();
  }

  void closeBlock() {
    semicolon_ = false;
    if (stack_.empty()) {
      // A stray closing brace at the top level: keep it, it is not ours to judge.
      write("}");
      return;
    }
    Block block = stack_.back();
    if (block.pending && block.droppable) {
      held_.resize(block.start);
      stack_.pop_back();
      semicolon_ = block.semicolon;
      return;
    }
    if (block.pending) commit();
    if (capturing_ && stack_.size() == captureDepth_) {
      stack_.pop_back();
      closeCaptured();
      return;
    }
    stack_.pop_back();
    emit("}");
  }

  // "from" and "100%" have shorter equivalents in keyframe selectors.
  void keyframeSelector(size_t a, size_t b, std::string& out) {
    Joiner j(out, Mode::kPrelude);
    for (size_t i = a; i < b; ++i) {
      const Token& t = unit_[i];
      std::string_view s = text(t);
      if (t.kind == Kind::kWhitespace) {
        j.space(text(t));
      } else if (t.kind == Kind::kIdent && equalsLower(s, "from")) {
        j.put(Kind::kPercentage, "0%");
      } else if (t.kind == Kind::kPercentage) {
        std::string n = shortenNumber(s.substr(0, t.num));
        if (n == "100") {
          j.put(Kind::kIdent, "to");
        } else {
          j.put(t.kind, n + "%");
        }
      } else {
        j.put(t.kind, s);
      }
    }
  }

  void prelude(size_t a, size_t b, Mode mode, std::string& out) {
    Joiner j(out, mode);
    int brackets = 0;
    // Comments are no tokens: the rules below look past them.
    auto after = [&](size_t i) {
      do ++i;
      while (i < b && isComment(unit_[i]));
      return i;
    };
    for (size_t i = a; i < b; ++i) {
      const Token& t = unit_[i];
      size_t n1 = after(i), n2 = n1 < b ? after(n1) : b;
      // The pseudo-elements of CSS2 take one colon as well as two (not after a third).
      if (mode == Mode::kPrelude && t.kind == Kind::kColon && n2 < b &&
          unit_[n1].kind == Kind::kColon && unit_[n2].kind == Kind::kIdent && !afterColon(a, i)) {
        std::string_view name = text(unit_[n2]);
        if (equalsLower(name, "before") || equalsLower(name, "after") ||
            equalsLower(name, "first-line") || equalsLower(name, "first-letter"))
          continue;
      }
      // A universal selector that starts a compound, before a class, id, attribute or
      // pseudo-class, adds nothing. (Inside an attribute selector's brackets there are no
      // compounds, and blanks only separate.)
      if (mode == Mode::kPrelude && brackets == 0 && t.kind == Kind::kDelim && text(t) == "*" &&
          n1 < b &&
          (unit_[n1].kind == Kind::kColon || unit_[n1].kind == Kind::kLBracket ||
           unit_[n1].kind == Kind::kHash ||
           (unit_[n1].kind == Kind::kDelim && text(unit_[n1]) == "." && n2 < b &&
            unit_[n2].kind == Kind::kIdent)) &&
          startsCompound(a, i))
        continue;
      if (t.kind == Kind::kLBracket) ++brackets;
      if (t.kind == Kind::kRBracket && brackets > 0) --brackets;
      if (t.kind == Kind::kWhitespace) {
        j.space(text(t));
      } else if (mode == Mode::kPrelude && brackets > 0 && t.kind == Kind::kString &&
                 afterEquals(a, i)) {
        // An attribute value that reads as one identifier needs no quotes.
        std::string_view s = text(t);
        std::string_view inner = s.substr(1, s.size() - 2);
        j.put(isPlainIdent(inner) ? Kind::kIdent : t.kind, isPlainIdent(inner) ? inner : s);
      } else {
        j.put(t.kind, text(t));
      }
    }
  }

  static bool isComment(const Token& t) { return t.kind == Kind::kWhitespace && t.len == 0; }

  // True when a colon comes right before unit_[i] (comments aside).
  bool afterColon(size_t a, size_t i) const {
    while (i > a && isComment(unit_[i - 1])) --i;
    return i > a && unit_[i - 1].kind == Kind::kColon;
  }

  // True when unit_[i] starts a compound selector: at the start, after a blank, a comma, a
  // combinator or an opening parenthesis.
  bool startsCompound(size_t a, size_t i) const {
    while (i > a && isComment(unit_[i - 1])) --i;
    if (i == a) return true;
    const Token& p = unit_[i - 1];
    if (p.kind == Kind::kWhitespace || p.kind == Kind::kComma || p.kind == Kind::kLParen ||
        p.kind == Kind::kFunction)
      return true;
    std::string_view s = text(p);
    return p.kind == Kind::kDelim && (s == ">" || s == "+" || s == "~");
  }

  // True when the token before unit_[i] (blanks aside, from `a` on) is the "=" of an attribute
  // selector.
  bool afterEquals(size_t a, size_t i) const {
    while (i > a && unit_[i - 1].kind == Kind::kWhitespace) --i;
    return i > a && unit_[i - 1].kind == Kind::kDelim && text(unit_[i - 1]) == "=";
  }

  void atStatement(size_t a, size_t b, std::string& out) {
    // The character set rule is matched byte for byte by browsers: it stays as written.
    if (equalsLower(text(unit_[a]), "@charset") && b - a == 3 &&
        unit_[a + 1].kind == Kind::kWhitespace && unit_[a + 2].kind == Kind::kString) {
      for (size_t i = a; i < b; ++i) out += text(unit_[i]);
      return;
    }
    prelude(a, b, Mode::kAtPrelude, out);
  }

  void declaration(size_t a, size_t b, std::string& out) {
    size_t i = a;
    bool ok = unit_[i].kind == Kind::kIdent;
    size_t nameAt = i++;
    while (ok && i < b && unit_[i].kind == Kind::kWhitespace) ++i;
    ok = ok && i < b && unit_[i].kind == Kind::kColon;
    if (!ok) {
      prelude(a, b, Mode::kRaw, out);
      return;
    }
    ++i;
    while (i < b && unit_[i].kind == Kind::kWhitespace) ++i;
    std::string_view name = text(unit_[nameAt]);
    out.append(name);
    out.push_back(':');
    std::string prop = asciiLower(name);
    if (name.substr(0, 2) == "--") {
      // Custom properties are token lists that other values take in whole: only blanks and
      // comments go.
      if (i == b) {
        out.push_back(' ');
        return;
      }
      prelude(i, b, Mode::kRaw, out);
      return;
    }
    if (i == b) return;
    bool verbatim = prop == "unicode-range";
    for (size_t k = i; k < b; ++k) {
      std::string_view s = text(unit_[k]);
      if ((unit_[k].kind == Kind::kIdent && equalsLower(s, "progid")) ||
          (unit_[k].kind == Kind::kFunction && equalsLower(s, "expression(")))
        verbatim = true;
    }
    if (verbatim) {
      prelude(i, b, Mode::kRaw, out);
      return;
    }
    value(i, b, prop, out);
  }

  // Shortens a number token's number (a dimension keeps its unit, a length of zero loses it).
  // Inside math functions (`spellingOnly`) only the number's spelling changes: a unit stays,
  // since a unitless zero is a number there.
  std::string number(const Token& t, std::string_view prop, bool verbatim, bool angleZero = false,
                     bool spellingOnly = false) {
    std::string_view s = text(t);
    if (verbatim && !spellingOnly) return std::string(s);
    std::string n = shortenNumber(s.substr(0, t.kind == Kind::kNumber ? s.size() : t.num),
                                  NumberStyle{settings_.decimals});
    if (spellingOnly) {
      std::string_view unit = s.substr(t.kind == Kind::kNumber ? s.size() : t.num);
      // A unit such as "e8" would read as an exponent after a rewritten number.
      if (unit.size() > 1 && (unit[0] == 'e' || unit[0] == 'E') &&
          (isAsciiDigit(unit[1]) || unit[1] == '-' || unit[1] == '+'))
        return std::string(s);
      return n + std::string(unit);
    }
    if (t.kind == Kind::kPercentage) return n + "%";
    if (t.kind == Kind::kDimension) {
      std::string_view unit = s.substr(t.num);
      // A unit such as "e8" would read as an exponent after a rewritten number.
      if (unit.size() > 1 && (unit[0] == 'e' || unit[0] == 'E') &&
          (isAsciiDigit(unit[1]) || unit[1] == '-' || unit[1] == '+'))
        return std::string(s);
      bool flex = prop.size() >= 4 && prop.substr(prop.size() - 4) == "flex";
      if (n == "0" && isLengthUnit(unit) && !flex) return n;
      // Transform functions take a bare zero for an angle too.
      if (n == "0" && angleZero &&
          (equalsLower(unit, "deg") || equalsLower(unit, "rad") || equalsLower(unit, "turn") ||
           equalsLower(unit, "grad")))
        return n;
      return n + std::string(unit);
    }
    return n;
  }

  // The alpha of a shortened number or percentage in steps of 1/255, when it is a whole number
  // of them.
  static bool exactAlpha(std::string_view a, int& alpha) {
    bool percent = !a.empty() && a.back() == '%';
    if (percent) a.remove_suffix(1);
    // a = digits / 10^scale; alpha = a * 255 (/ 100 for a percentage).
    long long digits = 0;
    int scale = percent ? 2 : 0;
    bool point = false;
    if (a.empty() || a.size() > 12) return false;
    for (char c : a) {
      if (c == '.' && !point) {
        point = true;
      } else if (isAsciiDigit(c)) {
        digits = digits * 10 + (c - '0');
        scale += point;
      } else {
        return false;
      }
    }
    long long scaled = digits * 255, unit = 1;
    for (int k = 0; k < scale; ++k) unit *= 10;
    if (scaled % unit != 0 || scaled / unit > 255) return false;
    alpha = static_cast<int>(scaled / unit);
    return true;
  }

  // rgb() and rgba() with whole channels become hex; `i` is at the function token. Returns the
  // index after the closing parenthesis, or 0 when the function stays.
  size_t rgbToHex(size_t i, size_t b, std::string& hex) {
    std::vector<std::string> args;
    bool commas = false, slash = false;
    size_t k = i + 1;
    for (; k < b; ++k) {
      const Token& t = unit_[k];
      if (t.kind == Kind::kRParen) break;
      if (t.kind == Kind::kWhitespace) continue;
      if (t.kind == Kind::kComma) {
        commas = true;
        continue;
      }
      if (t.kind == Kind::kDelim && text(t) == "/") {
        slash = true;
        continue;
      }
      if (t.kind != Kind::kNumber && t.kind != Kind::kPercentage) return 0;
      if (args.size() < 3 && t.kind != Kind::kNumber) return 0;
      args.push_back(number(t, "", false));
    }
    if (k == b || (args.size() != 3 && args.size() != 4) || (commas && slash)) return 0;
    // An alpha goes into hex only where it is a whole step of 1/255 (0, .2, .4 ... 1): any other
    // value would be rounded.
    int alpha = 255;
    if (args.size() == 4 && !exactAlpha(args[3], alpha)) return 0;
    if (alpha != 255 && settings_.css2) return 0;
    int v[3];
    for (int c = 0; c < 3; ++c) {
      const std::string& s = args[static_cast<size_t>(c)];
      if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos)
        return 0;
      v[c] = std::stoi(s);
      if (v[c] > 255) return 0;
    }
    std::string h = hexOf(v[0], v[1], v[2]);
    if (alpha != 255) h += hexOf(alpha, 0, 0).substr(1, 2);
    hex = shortenHash(h, settings_.css2);
    return k + 1;
  }

  void value(size_t a, size_t b, const std::string& prop, std::string& out) {
    std::string v;
    Joiner j(v, Mode::kValue);
    std::vector<std::string> funcs;
    size_t verbatimDepth = 0;  // open functions whose arguments stay as written
    bool colors = isColorProperty(prop);
    bool important = false;
    size_t end = b;
    // A trailing "!important" is written back after the value.
    {
      size_t e = b;
      while (e > a && unit_[e - 1].kind == Kind::kWhitespace) --e;
      if (e > a && unit_[e - 1].kind == Kind::kIdent &&
          equalsLower(text(unit_[e - 1]), "important")) {
        size_t x = e - 1;
        while (x > a && unit_[x - 1].kind == Kind::kWhitespace) --x;
        if (x > a && unit_[x - 1].kind == Kind::kDelim && text(unit_[x - 1]) == "!") {
          important = true;
          end = x - 1;
          while (end > a && unit_[end - 1].kind == Kind::kWhitespace) --end;
        }
      }
    }
    for (size_t i = a; i < end; ++i) {
      const Token& t = unit_[i];
      std::string_view s = text(t);
      bool math = verbatimDepth > 0;
      switch (t.kind) {
        case Kind::kWhitespace:
          j.space(s);
          break;
        case Kind::kNumber:
        case Kind::kPercentage:
        case Kind::kDimension:
          j.put(t.kind,
                number(t, prop, math, !funcs.empty() && isTransformFunction(funcs.back()),
                       math && onlyMath(funcs)),
                math);
          break;
        case Kind::kHash:
          j.put(t.kind, math ? std::string(s) : shortenHash(s, settings_.css2), math);
          break;
        case Kind::kIdent: {
          std::string word(s);
          if (!math && colors) {
            // The transparent keyword is transparent black, four hex digits in CSS3.
            std::string_view hex =
                !settings_.css2 && equalsLower(s, "transparent") ? "00000000" : hexOfName(s);
            if (!hex.empty()) {
              std::string h = shortenHash(std::string(1, '#').append(hex), settings_.css2);
              if (h.size() < word.size()) word = h;
            }
          }
          if (!math && prop == "font-weight") {
            if (equalsLower(s, "normal")) word = "400";
            if (equalsLower(s, "bold")) word = "700";
          }
          j.put(word[0] == '#'          ? Kind::kHash
                : isAsciiDigit(word[0]) ? Kind::kNumber
                                        : t.kind,
                word, math);
          break;
        }
        case Kind::kFunction: {
          std::string name(s.substr(0, s.size() - 1));
          if (!math && (equalsLower(name, "rgb") || equalsLower(name, "rgba"))) {
            std::string hex;
            size_t after = rgbToHex(i, end, hex);
            if (after) {
              j.put(Kind::kHash, hex);
              i = after - 1;
              break;
            }
          }
          if (!math && equalsLower(name, "url")) {
            // url("plain") needs no quotes.
            size_t k = i + 1;
            while (k < end && unit_[k].kind == Kind::kWhitespace) ++k;
            size_t close = k + 1;
            while (close < end && unit_[close].kind == Kind::kWhitespace) ++close;
            if (k < end && unit_[k].kind == Kind::kString && close < end &&
                unit_[close].kind == Kind::kRParen) {
              std::string_view str = text(unit_[k]);
              std::string_view inner = str.substr(1, str.size() - 2);
              bool plain = !inner.empty();
              for (char c : inner) {
                unsigned char u = static_cast<unsigned char>(c);
                if (u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '(' || c == ')' ||
                    c == '\\')
                  plain = false;
              }
              if (plain) {
                j.put(Kind::kUrl, "url(" + std::string(inner) + ")");
                i = close;
                break;
              }
            }
          }
          funcs.push_back(asciiLower(name));
          if (math || isVerbatimFunction(name)) ++verbatimDepth;
          j.put(t.kind, s, math);
          break;
        }
        case Kind::kLParen:
          funcs.push_back("(");
          if (math) ++verbatimDepth;
          j.put(t.kind, s, math);
          break;
        case Kind::kRParen:
          if (!funcs.empty()) {
            funcs.pop_back();
            if (verbatimDepth > 0) --verbatimDepth;
          }
          j.put(t.kind, s, math);
          break;
        case Kind::kString:
          // A family name alone between commas (a string next to a word is no family name).
          if (!math && prop == "font-family" && isPlainFamily(s.substr(1, s.size() - 2)) &&
              aloneInList(a, end, i)) {
            j.put(Kind::kIdent, s.substr(1, s.size() - 2));
          } else {
            j.put(t.kind, s, math);
          }
          break;
        default:
          j.put(t.kind, s, math);
      }
    }
    shorthand(prop, v);
    out += v;
    if (important) {
      // A lone backslash must not escape the "!".
      if (endsInLoneBackslash(v)) out.push_back('\n');
      out += "!important";
    }
  }

  // True when unit_[i] is a list item of its own: only blanks between it and the commas or
  // ends of [a, b) around it.
  bool aloneInList(size_t a, size_t b, size_t i) const {
    size_t k = i;
    while (k > a && unit_[k - 1].kind == Kind::kWhitespace) --k;
    if (k > a && unit_[k - 1].kind != Kind::kComma) return false;
    k = i + 1;
    while (k < b && unit_[k].kind == Kind::kWhitespace) ++k;
    return k == b || unit_[k].kind == Kind::kComma;
  }

  // Whole-value shortenings for a few shorthands.
  static void shorthand(const std::string& prop, std::string& v) {
    if (prop == "font") {
      // Style, variant, weight and stretch before the size are "normal" unless given.
      while (v.compare(0, 7, "normal ") == 0 && v.find(' ', 7) != std::string::npos) v.erase(0, 7);
      return;
    }
    if ((prop == "border" || prop == "border-top" || prop == "border-right" ||
         prop == "border-bottom" || prop == "border-left" || prop == "outline") &&
        v == "none") {
      v = "0";
      return;
    }
    if (prop != "margin" && prop != "padding" && prop != "border-width" && prop != "border-style" &&
        prop != "border-color" && prop != "inset" && prop != "scroll-margin" &&
        prop != "scroll-padding")
      return;
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= v.size(); ++i) {
      if (i == v.size() || v[i] == ' ') {
        parts.push_back(v.substr(start, i - start));
        start = i + 1;
      } else if (v[i] == '(' || v[i] == ',' || v[i] == '/' || v[i] == '\\' || v[i] == '"' ||
                 v[i] == '\'' || isHtmlSpace(static_cast<unsigned char>(v[i]))) {
        // Blanks inside escapes and strings, and other white space, are not separators.
        return;
      }
    }
    if (parts.size() < 2 || parts.size() > 4) return;
    if (parts.size() == 4 && parts[3] == parts[1]) parts.pop_back();
    if (parts.size() == 3 && parts[2] == parts[0]) parts.pop_back();
    if (parts.size() == 2 && parts[1] == parts[0]) parts.pop_back();
    std::string joined;
    for (const auto& p : parts) {
      if (!joined.empty()) joined.push_back(' ');
      joined += p;
    }
    v = joined;
  }

  Writer& out_;
  const Settings& settings_;
  std::string arena_;
  Tokenizer tok_;
  bool inline_;
  std::vector<Token> unit_;
  std::vector<Block> stack_;
  std::string held_;
  bool semicolon_ = false;
  // The style rule being written (its selector list and declarations), and the complete one
  // before it that waits to see whether the next can merge with it.
  bool capturing_ = false;
  size_t captureDepth_ = 0;
  std::string selector_;
  std::string body_;
  bool hasLast_ = false;
  bool lastMergeable_ = false;
  std::string lastSelector_;
  std::string lastBody_;
};

Error runCSS(std::istream& input, std::ostream& output, const Settings& settings, bool inlineStyle,
             size_t bufferSize = 256 << 10) {
  Reader in(input, bufferSize);
  Writer out(output);
  Minifier m(in, out, settings, inlineStyle);
  Error err = m.run();
  return finishWith(in, err, out);
}

}  // namespace

}  // namespace zoze::minify::css

namespace zoze::minify {

using css::runCSS;

std::string shortenColor(std::string_view color) {
  if (!color.empty() && color[0] == '#') return css::shortenHash(color, false);
  std::string_view hex = css::hexOfName(color);
  if (hex.empty()) return std::string(color);
  std::string h = css::shortenHash(std::string(1, '#').append(hex), false);
  return h.size() < color.size() ? h : std::string(color);
}

Error minifyCSS(std::istream& in, std::ostream& out, const Settings& settings) {
  return runCSS(in, out, settings, false);
}

Error minifyCSSInline(std::istream& in, std::ostream& out, const Settings& settings) {
  return runCSS(in, out, settings, true);
}

Error minifyCSSText(std::string_view css, std::string& out, const Settings& settings) {
  std::istringstream in{std::string(css)};
  std::ostringstream o;
  Error err = runCSS(in, o, settings, false, css.size() + 16);
  out = o.str();
  return err;
}

Error minifyCSSDeclarationsText(std::string_view css, std::string& out, const Settings& settings) {
  std::istringstream in{std::string(css)};
  std::ostringstream o;
  Error err = runCSS(in, o, settings, true, css.size() + 16);
  out = o.str();
  return err;
}

}  // namespace zoze::minify
