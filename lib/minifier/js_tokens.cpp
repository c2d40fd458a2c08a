// The token-level JavaScript minifier, kept for programs the parser does not take (syntax it
// does not know, nesting past its limits, invalid input, whose error it reports). It reads the
// tokens of js::Lexer in its lenient form, drops comments and whitespace and writes each token
// with the least separator that keeps the program the same. It does not parse; where the
// meaning of a line end or a "/" depends on the grammar, a small record of the open brackets
// (what opened each paren and brace) decides, and when that is not enough the line end is kept,
// which costs the same byte as the semicolon it stands for.

#include "minifier/js_tokens.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/utf8.h"
#include "minifier/chars.h"
#include "minifier/js.h"
#include "minifier/js_lexer.h"
#include "minifier/minifier.h"
#include "minifier/number.h"
#include "minifier/stream.h"

namespace zoze::minify {

namespace {

enum class Kind { None, Ident, Number, String, Template, Regex, Punct, Private };

// What an opening bracket started, so that its closer can tell what may follow.
enum class Open : unsigned char {
  ControlParen,  // if (...), while (...), for (...), with (...), switch (...), catch (...)
  DeclParams,    // parameters of a function declaration
  ExprParams,    // parameters of a function expression
  OtherParen,    // calls, grouping, method parameters
  Block,         // a statement block or a declaration's body
  ExprBrace,     // an object literal, a class body, a function expression's body
  ArrowBody,     // an arrow function's block body, after which no operator may follow
  Bracket,       // [ ... ]
  TemplateSub,   // ${ ... } inside a template literal
};

// A token already written, as far as the next separator decision needs it.
struct Prev {
  Kind kind = Kind::None;
  std::string text;       // short tokens only (punctuators, keywords); empty for long ones
  char last = 0;          // last byte of the token as written
  bool endsExpr = false;  // a statement may end right after it
  bool regexAfter = true;
  bool restricted = false;    // return, break, continue, throw, yield: no line end may follow
  bool control = false;       // ")" of an if/for/while, else, do: a following ";" is a statement
  bool digitsOnly = false;    // a decimal integer, which a following "." would extend
  bool openExponent = false;  // a decimal number ending in "e", which a sign would extend
  bool arrowEnd = false;      // "}" of an arrow function's body: only a separator may follow
};

// Punctuators of more than one character, longest first.
constexpr std::string_view kPuncts[] = {">>>=",
                                        "...",
                                        "===",
                                        "!==",
                                        "**=",
                                        "<<=",
                                        ">>=",
                                        ">>>",
                                        "&&=",
                                        "||=",
                                        "?"
                                        "?=",
                                        "=>",
                                        "==",
                                        "!=",
                                        "<=",
                                        ">=",
                                        "&&",
                                        "||",
                                        "?"
                                        "?",
                                        "?.",
                                        "++",
                                        "--",
                                        "+=",
                                        "-=",
                                        "*=",
                                        "/=",
                                        "%=",
                                        "&=",
                                        "|=",
                                        "^=",
                                        "**",
                                        "<<",
                                        ">>"};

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

bool oneOf(std::string_view word, std::initializer_list<std::string_view> list) {
  for (auto w : list) {
    if (w == word) return true;
  }
  return false;
}

// Keywords after which an expression starts, so a "/" begins a regular expression.
bool keywordBeforeExpression(std::string_view w) {
  return oneOf(w, {"return", "typeof", "instanceof", "in", "new", "delete", "void", "throw", "case",
                   "do", "else", "yield", "await", "extends"});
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
  JSMinifier(std::string_view source, std::ostream& out) : s_(source), out_(out) {
    // Reading stops at the first byte that is not UTF-8, or a NUL: what comes before is
    // minified, and the error names the byte.
    for (size_t i = 0; i < s_.size();) {
      unsigned char c = static_cast<unsigned char>(s_[i]);
      size_t len = 1;
      if (c == 0 || c >= 0x80) {
        char32_t cp;
        len = c == 0 ? 0 : decodeUtf8(s_, i, cp);
        if (len == 0) {
          badText_ = c == 0 ? "NUL byte in input" : "invalid UTF-8";
          s_ = s_.substr(0, i);
          break;
        }
      }
      i += len;
    }
    lex_.emplace(s_, js::Lexer::Mode::Lenient);
  }

  Error run() {
    size_t from = 0;
    if (s_.substr(0, 2) == "#!") {
      // A hashbang line is kept as it stands.
      from = std::min(s_.find_first_of("\n\r"), s_.size());
      out_.write(s_.substr(0, from));
      out_.put('\n');
    }
    lex_->rewind(from);
    // A semicolon still pending at the end is dropped: the program ends there anyway.
    Error err = loop();
    if (!badText_.empty()) err = failAt(badText_, stopped_);
    if (Error written = out_.finish(); written && !err) err = written;
    return err;
  }

 private:
  enum class Pending { No, Yes };

  Error failAt(std::string_view what, size_t pos) const {
    return Error(std::string(what) + " at line " + std::to_string(lex_->lineOf(pos)));
  }
  // A fault found in the token just read.
  Error fail(std::string_view what) {
    stopped_ = lex_->position();
    return failAt(what, stopped_);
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
      // "6..x" as the parser's output writes it, rather than "6 .x": a second pass keeps it.
      bool point = prev_.kind == Kind::Number && prev_.digitsOnly && text[0] == '.' &&
                   !prev_.text.empty() && (prev_.text[0] != '0' || prev_.text == "0");
      out_.put(point ? '.' : ' ');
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
    // "9e" and "+7" are two tokens; "9e+7" would be one number.
    if (prev_.kind == Kind::Number && prev_.openExponent && (first == '+' || first == '-'))
      return true;
    if ((last == '+' || last == '-') && first == last) return true;
    if (last == '/' && (first == '/' || first == '*')) return true;
    if (last == '<' && first == '!') return true;
    if (last == '-' && first == '>') return true;
    if (last == '.' && (kind == Kind::Number || first == '.') && prev_.kind == Kind::Punct)
      return true;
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
    prev_.openExponent = false;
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
        prev_.openExponent = (text.back() == 'e' || text.back() == 'E') &&
                             text.find_first_of("xXbBoO") == std::string_view::npos;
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
    if (point != std::string::npos &&
        (point + 1 == t.size() || t[point + 1] == 'e' || t[point + 1] == 'E'))
      t.erase(point, 1);
    t = minify::shortenNumber(t, NumberStyle{-1, WholeExponent::kAllowed});
  }

  Error loop() {
    for (;;) {
      js::Token t = lex_->next();
      bool wasNewline = t.newlineBefore;
      if (t.type == js::T::Punct && t.text == "}" && !stack_.empty() &&
          stack_.back() == Open::TemplateSub) {
        pop();
        t = lex_->templateRest(t);
      } else if (t.type == js::T::Punct && t.text[0] == '/' && prev_.regexAfter) {
        t = lex_->regex(t);
      }
      if (t.type == js::T::Error) {
        stopped_ = lex_->errorPos();
        return Error(lex_->error());
      }
      if (t.type == js::T::End) {
        stopped_ = s_.size();
        return Error();
      }
      tok_.assign(s_.substr(t.pos, lex_->position() - t.pos));
      if (tok_.size() > kMaxToken) return fail("token too long");
      Kind kind;
      bool closedControl = false;
      Open closed = Open::OtherParen;
      if (t.type == js::T::Name || t.type == js::T::Private) {
        kind = t.type == js::T::Private ? Kind::Private : Kind::Ident;
      } else if (t.type == js::T::Num) {
        if (tok_.size() > 4096) return fail("number too long");
        shortenNumber(tok_);
        kind = Kind::Number;
      } else if (t.type == js::T::Str) {
        kind = Kind::String;
      } else if (t.type == js::T::Template) {
        // A template part ending in "${" opens a substitution.
        if (!t.templateTail) {
          if (Error err = push(Open::TemplateSub)) return err;
        }
        kind = Kind::Template;
      } else if (t.type == js::T::Regex) {
        kind = Kind::Regex;
      } else {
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
          } else if (prev_.kind == Kind::Ident &&
                     oneOf(ptext(), {"else", "do", "try", "finally"})) {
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
        } else if (tokv() == ";" &&
                   (stack_.empty() || stack_.back() == Open::Block ||
                    stack_.back() == Open::ExprBrace || stack_.back() == Open::ArrowBody)) {
          // A semicolon outside brackets waits to see whether the next token makes it needless
          // (a "}" or another semicolon); one that is an empty statement after a control head or
          // a label stays.
          if (!prev_.control && !(prev_.kind == Kind::Punct && ptext() == ":")) {
            pending_ = Pending::Yes;
            recordSemicolon();
            continue;
          }
        }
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
      } else if (!(paramsNext_ &&
                   (kind == Kind::Ident || (kind == Kind::Punct && tokv() == "*")))) {
        paramsNext_ = false;
      }
      emit(kind, tok_, wasNewline);
      record(kind, tok_, closedControl, closed);
    }
  }

  void recordSemicolon() {
    prev_.kind = Kind::Punct;
    prev_.text.assign(1, ';');
    prev_.last = ';';
    prev_.endsExpr = false;
    prev_.regexAfter = true;
    prev_.restricted = false;
    prev_.control = false;
    prev_.digitsOnly = false;
    prev_.openExponent = false;
    prev_.arrowEnd = false;
  }

  std::string_view ptext() const { return prev_.text; }
  std::string_view tokv() const { return tok_; }

  std::string_view s_;
  std::optional<js::Lexer> lex_;
  std::string badText_;  // why reading stopped early, if it did
  size_t stopped_ = 0;   // where reading stopped
  Writer out_;
  std::string tok_;
  Prev prev_;
  std::vector<Open> stack_;
  Open lastClosedParen_ = Open::OtherParen;
  Pending pending_ = Pending::No;
  // "function" seen and its parameter list not yet opened; whether it declares.
  bool paramsNext_ = false;
  bool functionDeclares_ = false;
  bool asyncAtStatementStart_ = false;
};

}  // namespace

Error minifyJSTokens(std::string_view source, std::ostream& out) {
  JSMinifier m(source, out);
  return m.run();
}

}  // namespace zoze::minify
