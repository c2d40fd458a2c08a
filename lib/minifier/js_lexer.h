#pragma once
// ECMAScript's lexical grammar over a program held in memory. The parser drives it: a "/" is
// read as division until the parser, expecting an operand, asks for a regular expression, and a
// "}" that closes a template substitution is read on as template text when the parser asks.
// The token-level minifier, which takes the programs the parser does not, reads with the same
// grammar in its lenient form (see Lexer::Mode).

#include <cstddef>
#include <string>
#include <string_view>

namespace zoze::minify::js {

enum class T : unsigned char { End, Name, Num, Str, Template, Regex, Punct, Private, Error };

struct Token {
  T type = T::End;
  bool newlineBefore = false;
  bool escaped = false;       // a name written with \u escapes (never a keyword)
  bool templateTail = false;  // template text that ends with "`" rather than "${"
  std::string_view text;      // the token as written (template text without its delimiters)
  size_t pos = 0;
};

class Lexer {
 public:
  /// The lenient form takes what some engines and tools take beyond the standard: "@" as a
  /// punctuator (decorators), a private name that starts with a digit, "\u" escapes in names
  /// without their four hex digits (and "\u{" with up to nine characters after it, whatever
  /// they are), and "\" among a regular expression's flags. An error's line is that of the
  /// byte where reading stopped rather than where the token started.
  enum class Mode : unsigned char { Standard, Lenient };

  explicit Lexer(std::string_view src, Mode mode = Mode::Standard)
      : s_(src), lenient_(mode == Mode::Lenient) {}

  /// The next token; T::Error with error() set on a lexical error.
  Token next();
  /// Reads the token that starts at `slash` (a "/" or "/=") as a regular expression.
  Token regex(const Token& slash);
  /// Reads template text after the "}" token `close` that ends a substitution.
  Token templateRest(const Token& close);

  const std::string& error() const { return err_; }
  /// Where reading stopped at the error.
  size_t errorPos() const { return errPos_; }
  /// The line of byte offset `pos`, from 1.
  size_t lineOf(size_t pos) const;
  /// Where the lexer stands, to look ahead and come back.
  size_t position() const { return i_; }
  void rewind(size_t pos) { i_ = pos; }

 private:
  Token fail(const char* what, size_t at);
  // A failure found at `at` after reading up to `stopped`, which a lenient lexer reports.
  Token fail(const char* what, size_t at, size_t stopped) {
    return fail(what, lenient_ ? stopped : at);
  }
  bool skipSpace(bool& newline);
  void skipToLineEnd();
  Token scanTemplate(size_t start, size_t from);

  std::string_view s_;
  bool lenient_;
  size_t i_ = 0;
  bool lineStart_ = true;
  std::string err_;
  size_t errPos_ = 0;
};

/// True for bytes that may continue an identifier (ASCII word characters, $, \ and UTF-8).
inline bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '\\' || c >= 0x80;
}

}  // namespace zoze::minify::js
