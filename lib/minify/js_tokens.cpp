// The token-level JavaScript minifier, kept for programs the parser does not take (syntax it
// does not know, nesting past its limits, invalid input, whose error it reports): a streaming
// tokenizer for ECMAScript's lexical grammar that drops comments and whitespace and writes each
// token with the least separator that keeps the program the same. It does not parse; where the meaning of a line end depends on the grammar, a small
// record of the open brackets (what opened each paren and brace) decides, and when that is not
// enough the line end is kept, which costs the same byte as the semicolon it stands for.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "minify/chars.h"
#include "minify/js.h"
#include "minify/js_tokens.h"
#include "minify/stream.h"
#include "minify/minifier.h"
#include "minify/number.h"

namespace zoze::minify {

namespace {

enum class Kind { None, Ident, Number, String, Template, Regex, Punct, Private };

// What an opening bracket started, so that its closer can tell what may follow.
enum class Open : unsigned char {
  ControlParen,   // if (...), while (...), for (...), with (...), switch (...), catch (...)
  DeclParams,     // parameters of a function declaration
  ExprParams,     // parameters of a function expression
  OtherParen,     // calls, grouping, method parameters
  Block,          // a statement block or a declaration's body
  ExprBrace,      // an object literal, a class body, a function expression's body
  ArrowBody,      // an arrow function's block body, after which no operator may follow
  Bracket,        // [ ... ]
  TemplateSub,    // ${ ... } inside a template literal
};

// A token already written, as far as the next separator decision needs it.
struct Prev {
  Kind kind = Kind::None;
  std::string text;       // short tokens only (punctuators, keywords); empty for long ones
  char last = 0;          // last byte of the token as written
  bool endsExpr = false;  // a statement may end right after it
  bool regexAfter = true;
  bool restricted = false;  // return, break, continue, throw, yield: no line end may follow
  bool control = false;     // ")" of an if/for/while, else, do: a following ";" is a statement
  bool digitsOnly = false;  // a decimal integer, which a following "." would extend
  bool arrowEnd = false;    // "}" of an arrow function's body: only a separator may follow
};

// Punctuators of more than one character, longest first.
constexpr std::string_view kPuncts[] = {
    ">>>=", "...", "===", "!==", "**=", "<<=", ">>=", ">>>", "&&=", "||=", "?" "?=",
    "=>",   "==",  "!=",  "<=",  ">=",  "&&",  "||",  "?" "?", "?.", "++",  "--",
    "+=",   "-=",  "*=",  "/=",  "%=",  "&=",  "|=",  "^=",  "**", "<<",  ">>"};

// True when punctuator a written right before b would be read as a longer punctuator.
bool joinsPunct(std::string_view a, std::string_view b) {
  char buf[8];
  size_t n = 0;
  for (char c : a) buf[n++] = c;
  for (size_t i = 0; i < b.size() && n < sizeof buf; ++i) buf[n++] = b[i];
  std::string_view joined(buf, n);
  for (std::string_view p : kPuncts) {
    if (p.size() > a.size() && joined.substr(0, p.size()) == p) return true;
  }
  return false;
}

bool isIdentStart(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '\\' ||
         c >= 0x80;
}

bool isIdentPart(int c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

bool oneOf(std::string_view word, std::initializer_list<std::string_view> list) {
  for (auto w : list) {
    if (w == word) return true;
  }
  return false;
}

// Keywords after which an expression starts, so a "/" begins a regular expression.
bool keywordBeforeExpression(std::string_view w) {
  return oneOf(w, {"return", "typeof", "instanceof", "in", "new", "delete", "void", "throw",
                   "case", "do", "else", "yield", "await", "extends"});
}

// Keywords that cannot end an expression statement.
bool keywordNotEnding(std::string_view w) {
  return keywordBeforeExpression(w) ||
         oneOf(w, {"var", "let", "const", "if", "for", "while", "with", "switch", "catch", "try",
                   "finally", "function", "class", "import", "export", "default", "break",
                   "continue"});
}

class JSMinifier {
 public:
  JSMinifier(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  Error run() {
    if (in_.peek() == '#' && in_.peek(1) == '!') {
      // A hashbang line is kept as it stands.
      int c;
      while ((c = in_.peek()) >= 0 && c != '\n' && c != '\r') out_.put(static_cast<char>(in_.get()));
      out_.put('\n');
    }
    // A semicolon still pending at the end is dropped: the program ends there anyway.
    Error err = loop();
    if (in_.error()) err = fail(in_.error().message());
    if (Error written = out_.finish(); written && !err) err = written;
    return err;
  }

 private:
  enum class Pending { No, Yes };

  Error fail(std::string_view what) const {
    return Error(std::string(what) + " at line " + std::to_string(in_.line()));
  }

  // Skips whitespace and comments; notes whether a line end was among them.
  Error skipSpace() {
    newline_ = false;
    for (;;) {
      int c = in_.peek();
      if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
        in_.get();
      } else if (c == '\n' || c == '\r') {
        in_.get();
        newline_ = true;
        lineStart_ = true;
      } else if (c == '/' && in_.peek(1) == '/') {
        skipLineComment();
      } else if (c == '/' && in_.peek(1) == '*') {
        in_.skip(2);
        for (;;) {
          int d = in_.get();
          if (d < 0) return fail("unterminated comment");
          if (d == '*' && in_.peek() == '/') {
            in_.get();
            break;
          }
          if (d == '\n' || d == '\r' || isUnicodeLineEnd(d)) {
            newline_ = true;
            lineStart_ = true;
          }
        }
      } else if (c == '<' && in_.peek(1) == '!' && in_.peek(2) == '-' && in_.peek(3) == '-') {
        // An HTML-like comment opener comments out the rest of the line in scripts.
        skipLineComment();
      } else if (c == '-' && lineStart_ && in_.peek(1) == '-' && in_.peek(2) == '>') {
        // So does "-->" at the start of a line.
        skipLineComment();
      } else if (c >= 0x80 && unicodeSpace()) {
        continue;
      } else {
        return Error();
      }
    }
  }

  // After a 0xE2 lead byte already consumed: true for U+2028 and U+2029, consuming them.
  bool isUnicodeLineEnd(int c) {
    if (c == 0xE2 && in_.peek() == 0x80 && (in_.peek(1) == 0xA8 || in_.peek(1) == 0xA9)) {
      in_.skip(2);
      return true;
    }
    return false;
  }

  // Consumes one Unicode space or line terminator at the current position; false when the
  // character there is none (it then starts an identifier or is an error).
  bool unicodeSpace() {
    int a = in_.peek(), b = in_.peek(1), c = in_.peek(2);
    size_t n = 0;
    bool line = false;
    if (a == 0xC2 && b == 0xA0) {
      n = 2;  // no-break space
    } else if (a == 0xEF && b == 0xBB && c == 0xBF) {
      n = 3;  // byte order mark
    } else if (a == 0xE1 && b == 0x9A && c == 0x80) {
      n = 3;  // ogham space mark
    } else if (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8A) || c == 0xAF)) {
      n = 3;  // en quad .. hair space, narrow no-break space
    } else if (a == 0xE2 && b == 0x80 && (c == 0xA8 || c == 0xA9)) {
      n = 3;
      line = true;
    } else if (a == 0xE2 && b == 0x81 && c == 0x9F) {
      n = 3;  // medium mathematical space
    } else if (a == 0xE3 && b == 0x80 && c == 0x80) {
      n = 3;  // ideographic space
    }
    if (n == 0) return false;
    in_.skip(n);
    if (line) {
      newline_ = true;
      lineStart_ = true;
    }
    return true;
  }

  void skipLineComment() {
    for (;;) {
      int c = in_.peek();
      if (c < 0 || c == '\n' || c == '\r') return;
      if (c == 0xE2 && in_.peek(1) == 0x80 && (in_.peek(2) == 0xA8 || in_.peek(2) == 0xA9)) return;
      std::string_view w = in_.window();
      size_t n = 0;
      while (n < w.size() && w[n] != '\n' && w[n] != '\r' && w[n] != '\xE2') ++n;
      if (n == 0) n = 1;
      in_.advance(n);
    }
  }

  Error append(int c) {
    if (tok_.size() >= kMaxToken) return fail("token too long");
    tok_.push_back(static_cast<char>(c));
    return Error();
  }

  // Moves the buffered characters for which `ordinary` holds, up to the first that does not,
  // into the token in one piece; `moved` tells whether there were any.
  template <class Ordinary>
  Error appendRun(Ordinary ordinary, bool& moved) {
    std::string_view w = in_.window();
    size_t n = 0;
    while (n < w.size() && ordinary(w[n])) ++n;
    moved = n > 0;
    if (!moved) return Error();
    if (tok_.size() + n > kMaxToken) return fail("token too long");
    tok_.append(w.substr(0, n));
    in_.advance(n);
    return Error();
  }

  Error lexIdent() {
    for (;;) {
      int c = in_.peek();
      if (c == '\\') {
        // A Unicode escape: \uXXXX or \u{...}.
        tok_.push_back(static_cast<char>(in_.get()));
        if (in_.peek() != 'u') return fail("invalid escape in identifier");
        tok_.push_back(static_cast<char>(in_.get()));
        if (in_.peek() == '{') {
          for (int n = 0; n < 10; ++n) {
            int d = in_.get();
            if (d < 0) return fail("invalid escape in identifier");
            tok_.push_back(static_cast<char>(d));
            if (d == '}') break;
          }
        }
        continue;
      }
      if (c >= 0x80) {
        int b = in_.peek(1), d = in_.peek(2);
        bool space = (c == 0xC2 && b == 0xA0) || (c == 0xEF && b == 0xBB && d == 0xBF) ||
                     (c == 0xE2 && b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 ||
                                                 d == 0xA9 || d == 0xAF)) ||
                     (c == 0xE2 && b == 0x81 && d == 0x9F) ||
                     (c == 0xE3 && b == 0x80 && d == 0x80) || (c == 0xE1 && b == 0x9A && d == 0x80);
        if (space) return Error();
      } else if (!isIdentPart(c)) {
        return Error();
      }
      if (Error err = append(in_.get())) return err;
    }
  }

  Error lexNumber() {
    // Decimal, hexadecimal, octal and binary literals, with separators, exponents and the
    // BigInt suffix: everything that can continue a number is taken, as the grammar forbids an
    // identifier character right after one.
    bool sawDot = false;
    for (;;) {
      int c = in_.peek();
      if (isIdentPart(c) && c != '\\' && c < 0x80) {
        tok_.push_back(static_cast<char>(in_.get()));
        // A sign belongs to an exponent only right after a decimal mantissa.
        if ((c == 'e' || c == 'E') && (in_.peek() == '+' || in_.peek() == '-') &&
            tok_.find_first_not_of("0123456789._") == tok_.size() - 1) {
          tok_.push_back(static_cast<char>(in_.get()));
        }

      } else if (c == '.' && !sawDot && tok_.find_first_not_of("0123456789_") == std::string::npos) {
        sawDot = true;
        tok_.push_back(static_cast<char>(in_.get()));
      } else {
        break;
      }
      if (tok_.size() > 4096) return fail("number too long");
    }
    return Error();
  }

  Error lexString(int quote) {
    tok_.push_back(static_cast<char>(in_.get()));
    auto ordinary = [quote](char ch) {
      return ch != quote && ch != '\\' && ch != '\n' && ch != '\r';
    };
    for (;;) {
      bool moved = false;
      if (Error err = appendRun(ordinary, moved)) return err;
      if (moved) continue;
      int c = in_.get();
      if (c < 0 || c == '\n' || c == '\r') return fail("unterminated string literal");
      tok_.push_back(static_cast<char>(c));
      if (c == quote) return Error();
      if (c == '\\') {
        int d = in_.get();
        if (d < 0) return fail("unterminated string literal");
        tok_.push_back(static_cast<char>(d));
        if (d == '\r' && in_.peek() == '\n') tok_.push_back(static_cast<char>(in_.get()));
      }
    }
  }

  // Reads template characters after "`" or "}" up to and including "`" or "${".
  Error lexTemplateRest() {
    auto ordinary = [](char ch) { return ch != '`' && ch != '\\' && ch != '$' && ch != '\n'; };
    for (;;) {
      bool moved = false;
      if (Error err = appendRun(ordinary, moved)) return err;
      if (moved) continue;
      int c = in_.get();
      if (c < 0) return fail("unterminated template literal");
      if (Error err = append(c)) return err;
      if (c == '`') {
        return Error();
      }
      if (c == '$' && in_.peek() == '{') {
        tok_.push_back(static_cast<char>(in_.get()));
        return push(Open::TemplateSub);
      }
      if (c == '\\') {
        int d = in_.get();
        if (d < 0) return fail("unterminated template literal");
        tok_.push_back(static_cast<char>(d));
      }
    }
  }

  Error lexRegex() {
    tok_.push_back(static_cast<char>(in_.get()));
    bool inClass = false;
    for (;;) {
      int c = in_.get();
      if (c < 0 || c == '\n' || c == '\r') return fail("unterminated regular expression");
      if (Error err = append(c)) return err;
      if (c == '\\') {
        int d = in_.get();
        if (d < 0 || d == '\n' || d == '\r') return fail("unterminated regular expression");
        tok_.push_back(static_cast<char>(d));
      } else if (c == '[') {
        inClass = true;
      } else if (c == ']') {
        inClass = false;
      } else if (c == '/' && !inClass) {
        break;
      }
    }
    while (isIdentPart(in_.peek()) && in_.peek() < 0x80) {
      if (Error err = append(in_.get())) return err;
    }
    return Error();
  }

  void lexPunct() {
    for (std::string_view p : kPuncts) {
      bool match = true;
      for (size_t i = 0; i < p.size(); ++i) {
        if (in_.peek(i) != static_cast<unsigned char>(p[i])) {
          match = false;
          break;
        }
      }
      // "?." followed by a digit is a conditional operator and a number.
      if (match && p == "?." && isAsciiDigit(in_.peek(2))) match = false;
      if (match) {
        tok_.assign(p);
        in_.skip(p.size());
        return;
      }
    }
    tok_.assign(1, static_cast<char>(in_.get()));
  }

  Error push(Open o) {
    if (stack_.size() >= 1000000) return fail("brackets nested too deeply");
    stack_.push_back(o);
    return Error();
  }

  Open pop() {
    if (stack_.empty()) return Open::OtherParen;
    Open o = stack_.back();
    stack_.pop_back();
    return o;
  }

  // True when the previous tokens leave us at the start of a statement, where "function" and
  // "{" begin a declaration and a block.
  bool atStatementStart() const {
    if (prev_.kind == Kind::None) return true;
    if (prev_.kind == Kind::Punct) {
      if (ptext() == ";" || ptext() == "{" || ptext() == "}") return !prev_.endsExpr;
      if (ptext() == ")") return prev_.control;
      return false;
    }
    if (prev_.kind == Kind::Ident) {
      return oneOf(ptext(), {"else", "do", "export", "default"});
    }
    return false;
  }

  // Decides the separator, writes the token and records it as the previous one.
  void emit(Kind kind, std::string_view text, bool wasNewline) {
    bool needNewline = false;
    bool wrote = false;
    if (wasNewline && prev_.kind != Kind::None) {
      bool closes = kind == Kind::Punct && (text == ";" || text == "}" || text == ")" ||
                                            text == "]" || text == "," || text == ":");
      if (!closes) {
        if (prev_.restricted || prev_.arrowEnd) {
          needNewline = true;
        } else if (prev_.kind == Kind::Punct && (ptext() == "++" || ptext() == "--")) {
          // After a postfix operator only a binary operator continues the expression.
          needNewline = kind != Kind::Punct || text == "(" || text == "[" || text == "." ||
                        text == "?." || text == "++" || text == "--" || text == "{" ||
                        text == "!" || text == "~" || text == "...";
          if (kind == Kind::Ident && (text == "in" || text == "instanceof")) needNewline = false;
        } else if (prev_.endsExpr) {
          if (kind == Kind::Punct) {
            needNewline = text == "++" || text == "--" || text == "{" || text == "!" ||
                          text == "~" || text == "..." || text == "@" || text == "#";
          } else {
            needNewline = kind != Kind::Template;
            // "in" and "instanceof" continue an expression.
            if (kind == Kind::Ident && (text == "in" || text == "instanceof")) needNewline = false;
          }
        }
      }
    }
    if (pending_ == Pending::Yes) {
      pending_ = Pending::No;
      // A semicolon right before "}" is needless; elsewhere it also stands for any line end.
      if (!(kind == Kind::Punct && text == "}")) {
        out_.put(';');
        needNewline = false;
        wrote = true;
      }
    }
    if (needNewline) {
      out_.put('\n');
    } else if (!wrote && prev_.kind != Kind::None && needsSpace(kind, text)) {
      out_.put(' ');
    }
    out_.write(text);
  }

  bool needsSpace(Kind kind, std::string_view text) const {
    char first = text[0];
    char last = prev_.last;
    bool prevWordy = prev_.kind == Kind::Ident || prev_.kind == Kind::Number ||
                     prev_.kind == Kind::Regex || prev_.kind == Kind::Private;
    bool nextWordy = kind == Kind::Ident || kind == Kind::Number || kind == Kind::Private ||
                     (kind == Kind::Punct && first == '#');
    if (prevWordy && nextWordy) {
      // A number starting with "." after a word is fine ("return.5"), but not after a number.
      if (kind == Kind::Number && first == '.' && prev_.kind == Kind::Ident) return false;
      return true;
    }
    if (prev_.kind == Kind::Number && prev_.digitsOnly && first == '.') return true;
    if ((last == '+' || last == '-') && first == last) return true;
    if (last == '/' && (first == '/' || first == '*')) return true;
    if (last == '<' && first == '!') return true;
    if (last == '-' && first == '>') return true;
    if (last == '.' && (kind == Kind::Number || first == '.') && prev_.kind == Kind::Punct) return true;
    if (prev_.kind == Kind::Punct && kind == Kind::Punct && !prev_.text.empty() &&
        joinsPunct(prev_.text, text)) {
      return true;
    }
    return false;
  }

  void record(Kind kind, std::string_view text, bool closedControl, Open closed) {
    bool property = prev_.kind == Kind::Punct && (ptext() == "." || ptext() == "?.");
    prev_.kind = kind;
    prev_.last = text.back();
    prev_.restricted = false;
    prev_.control = false;
    prev_.digitsOnly = false;
    prev_.arrowEnd = false;
    if (text.size() <= 16) {
      prev_.text.assign(text);
    } else {
      prev_.text.clear();
    }
    switch (kind) {
      case Kind::Ident: {
        if (property) {
          // A property name after "." is never a keyword: a.for(x), a.return.
          prev_.text.clear();
          prev_.endsExpr = true;
          prev_.regexAfter = false;
          break;
        }
        // Keywords are lower-case words of two to ten letters; most names are not.
        bool word = text.size() >= 2 && text.size() <= 10 && text[0] >= 'a' && text[0] <= 'z';
        prev_.endsExpr = !(word && keywordNotEnding(text));
        prev_.regexAfter = word && keywordBeforeExpression(text);
        prev_.restricted = word && oneOf(text, {"return", "throw", "break", "continue", "yield"});
        prev_.control = word && oneOf(text, {"else", "do"});
        break;
      }
      case Kind::Number:
        prev_.endsExpr = true;
        prev_.regexAfter = false;
        prev_.digitsOnly = text.find_first_not_of("0123456789") == std::string::npos;
        break;
      case Kind::String:
      case Kind::Regex:
      case Kind::Private:
        prev_.endsExpr = true;
        prev_.regexAfter = false;
        break;
      case Kind::Template:
        // A template part ending in "${" opens an expression.
        prev_.endsExpr = text.back() == '`';
        prev_.regexAfter = !prev_.endsExpr;
        break;
      case Kind::Punct:
        if (text == ")") {
          prev_.control = closedControl;
          prev_.endsExpr = !closedControl && closed != Open::DeclParams;
          prev_.regexAfter = closedControl;
        } else if (text == "}") {
          prev_.endsExpr = closed != Open::Block;
          prev_.arrowEnd = closed == Open::ArrowBody;
          prev_.regexAfter = closed == Open::Block || closed == Open::ArrowBody;
        } else if (text == "]" || text == "++" || text == "--") {
          prev_.endsExpr = true;
          prev_.regexAfter = false;
        } else {
          prev_.endsExpr = false;
          prev_.regexAfter = true;
        }
        break;
      case Kind::None:
        break;
    }
  }

  // Shortens a numeric literal where the shorter form is the same number.
  static void shortenNumber(std::string& t) {
    // Only plain decimal literals; separators, radixes, legacy octals, BigInts and malformed
    // tokens stay.
    if (t.empty() || t.find_first_not_of("0123456789.eE+-") != std::string::npos) return;
    if (t.size() > 1 && t[0] == '0' && !(t[1] == '.' || t[1] == 'e' || t[1] == 'E')) return;
    // "5." and "5.e3" are whole numbers written with their point.
    size_t point = t.find('.');
    if (point != std::string::npos && (point + 1 == t.size() || t[point + 1] == 'e' || t[point + 1] == 'E'))
      t.erase(point, 1);
    t = minify::shortenNumber(t, NumberStyle{-1, WholeExponent::kAllowed});
  }

  Error loop() {
    for (;;) {
      if (Error err = skipSpace()) return err;
      bool wasNewline = newline_;
      int c = in_.peek();
      if (c < 0) return Error();
      lineStart_ = false;
      tok_.clear();
      Kind kind;
      bool closedControl = false;
      Open closed = Open::OtherParen;
      if (isIdentStart(c) || c == '#') {
        if (c == '#') tok_.push_back(static_cast<char>(in_.get()));
        if (Error err = lexIdent()) return err;
        if (tok_.empty() || tokv() == "#") return fail("unexpected character");
        kind = tok_[0] == '#' ? Kind::Private : Kind::Ident;
      } else if (isAsciiDigit(c) || (c == '.' && isAsciiDigit(in_.peek(1)))) {
        if (Error err = lexNumber()) return err;
        shortenNumber(tok_);
        kind = Kind::Number;
      } else if (c == '"' || c == '\'') {
        if (Error err = lexString(c)) return err;
        kind = Kind::String;
      } else if (c == '`') {
        tok_.push_back(static_cast<char>(in_.get()));
        if (Error err = lexTemplateRest()) return err;
        kind = Kind::Template;
      } else if (c == '}' && !stack_.empty() && stack_.back() == Open::TemplateSub) {
        pop();
        tok_.push_back(static_cast<char>(in_.get()));
        if (Error err = lexTemplateRest()) return err;
        kind = Kind::Template;
      } else if (c == '/' && prev_.regexAfter) {
        if (Error err = lexRegex()) return err;
        kind = Kind::Regex;
      } else if (c < 0x80 && c > ' ' && c != 127 && c != '\\') {
        lexPunct();
        kind = Kind::Punct;
        if (tokv() == "(") {
          Open o = Open::OtherParen;
          if (prev_.kind == Kind::Ident &&
              oneOf(ptext(), {"if", "while", "for", "with", "switch", "catch"})) {
            o = Open::ControlParen;
          } else if (paramsNext_) {
            o = functionDeclares_ ? Open::DeclParams : Open::ExprParams;
          }
          if (Error err = push(o)) return err;
        } else if (tokv() == "[") {
          if (Error err = push(Open::Bracket)) return err;
        } else if (tokv() == "{") {
          Open o = Open::ExprBrace;
          if (prev_.kind == Kind::Punct && ptext() == ")") {
            o = lastClosedParen_ == Open::ExprParams ? Open::ExprBrace : Open::Block;
          } else if (prev_.kind == Kind::Ident && oneOf(ptext(), {"else", "do", "try", "finally"})) {
            o = Open::Block;
          } else if (prev_.kind == Kind::Punct && ptext() == "=>") {
            o = Open::ArrowBody;
          } else if (atStatementStart()) {
            o = Open::Block;
          }
          if (Error err = push(o)) return err;
        } else if (tokv() == ")" || tokv() == "]" || tokv() == "}") {
          closed = pop();
          closedControl = closed == Open::ControlParen;
          if (tokv() == ")") lastClosedParen_ = closed;
        } else if (tokv() == ";" && (stack_.empty() || stack_.back() == Open::Block ||
                                   stack_.back() == Open::ExprBrace ||
                                   stack_.back() == Open::ArrowBody)) {
          // A semicolon outside brackets waits to see whether the next token makes it needless
          // (a "}" or another semicolon); one that is an empty statement after a control head or
          // a label stays.
          if (!prev_.control && !(prev_.kind == Kind::Punct && ptext() == ":")) {
            pending_ = Pending::Yes;
            recordSemicolon();
            continue;
          }
        }
      } else {
        return fail("unexpected character");
      }
      // Track "function" keywords to tell declarations, whose body ends a statement, from
      // expressions, whose body may be followed by more of the expression.
      if (kind == Kind::Ident && tokv() == "function") {
        functionDeclares_ = atStatementStart() || (prev_.kind == Kind::Ident &&
                                                   ptext() == "async" && asyncAtStatementStart_);
        paramsNext_ = true;
      } else if (kind == Kind::Ident && tokv() == "async") {
        asyncAtStatementStart_ = atStatementStart();
        paramsNext_ = false;
      } else if (!(paramsNext_ && (kind == Kind::Ident || (kind == Kind::Punct && tokv() == "*")))) {
        paramsNext_ = false;
      }
      emit(kind, tok_, wasNewline);
      record(kind, tok_, closedControl, closed);
    }
  }

  void recordSemicolon() {
    prev_.kind = Kind::Punct;
    prev_.text = ";";
    prev_.last = ';';
    prev_.endsExpr = false;
    prev_.regexAfter = true;
    prev_.restricted = false;
    prev_.control = false;
    prev_.digitsOnly = false;
    prev_.arrowEnd = false;
  }

  std::string_view ptext() const { return prev_.text; }
  std::string_view tokv() const { return tok_; }

  Reader in_;
  Writer out_;
  std::string tok_;
  Prev prev_;
  std::vector<Open> stack_;
  Open lastClosedParen_ = Open::OtherParen;
  Pending pending_ = Pending::No;
  bool newline_ = false;
  bool lineStart_ = true;
  // "function" seen and its parameter list not yet opened; whether it declares.
  bool paramsNext_ = false;
  bool functionDeclares_ = false;
  bool asyncAtStatementStart_ = false;
};

}  // namespace

Error minifyJSTokens(std::istream& in, std::ostream& out) {
  JSMinifier m(in, out);
  return m.run();
}

}  // namespace zoze::minify
