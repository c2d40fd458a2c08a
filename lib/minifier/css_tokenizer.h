#pragma once
// The CSS tokenizer: tokens after the CSS syntax module, read from a Reader into an arena, one
// token per call, with comments turned into blanks of no width.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "minifier/chars.h"
#include "minifier/stream.h"

namespace zoze::minify::css {

enum class Kind : uint8_t {
  kIdent,
  kFunction,
  kAtKeyword,
  kHash,
  kString,
  kBadString,
  kUrl,
  kBadUrl,
  kDelim,
  kNumber,
  kPercentage,
  kDimension,
  kWhitespace,
  kCDO,
  kCDC,
  kColon,
  kSemicolon,
  kComma,
  kLBracket,
  kRBracket,
  kLParen,
  kRParen,
  kLBrace,
  kRBrace,
  kEOF
};

// A token's text lives in the tokenizer's arena; for a dimension `num` is the length of its
// number, the unit following it.
struct Token {
  Kind kind;
  uint32_t off;
  uint32_t len;
  uint32_t num;
};

// Character classes of the CSS syntax module (for bytes; -1 is the end of input).
inline bool isNameStart(int c) { return isAsciiLetter(c) || c == '_' || c >= 0x80; }
inline bool isNameChar(int c) { return isNameStart(c) || isAsciiDigit(c) || c == '-'; }
inline bool isNewline(int c) { return c == '\n' || c == '\r' || c == '\f'; }
inline bool validEscape(int a, int b) { return a == '\\' && b >= 0 && !isNewline(b); }
inline bool startsIdent(int a, int b, int c) {
  if (a == '-') return isNameStart(b) || b == '-' || validEscape(b, c);
  if (isNameStart(a)) return true;
  return validEscape(a, b);
}
inline bool startsNumber(int a, int b, int c) {
  if (a == '+' || a == '-') return isAsciiDigit(b) || (b == '.' && isAsciiDigit(c));
  if (a == '.') return isAsciiDigit(b);
  return isAsciiDigit(a);
}

// True when `text` reads as one identifier on its own: ASCII name characters only, starting
// with a letter or "_", or with "-" and then one of those.
inline bool isPlainIdent(std::string_view text) {
  size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (start >= text.size()) return false;
  if (!isAsciiLetter(text[start]) && text[start] != '_') return false;
  for (char c : text) {
    if (!isAsciiAlnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

class Tokenizer {
 public:
  Tokenizer(Reader& in, std::string& arena) : in_(in), text_(arena) {}

  /// Reads the next token into `t` (its text appended to the arena); kEOF at the end. An error
  /// names an unterminated comment, string, url or escape, or a token past kMaxHeld.
  Error next(Token& t);

 private:
  Error skipComment();

  void take() { text_.push_back(static_cast<char>(in_.get())); }

  Error escape();

  Error name();

  Error string(Token& t);

  // At a backslash inside a string: when a hexadecimal escape follows that names a printable
  // character beyond ASCII and Latin-1's controls, consumes the escape (with the one blank that
  // ends it) and appends the character's UTF-8 bytes. The input is UTF-8, so the output is too.
  bool decodeNonAsciiEscape();

  Error url(Token& t);

  Error identLike(Token& t);

  Error numeric(Token& t);

  Error token(int c, Token& t);

  Reader& in_;
  std::string& text_;
};

}  // namespace zoze::minify::css
