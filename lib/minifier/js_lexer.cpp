/*
 * Splits JavaScript source into tokens on demand by moving the cursor i_ over the bytes. Each read
 * first passes whitespace and comments, noting any line break for the token, and then picks a
 * scanner from the first byte. A regular expression and the rest of a template cannot be
 * recognised from bytes alone, so the caller hands back a "/" or "}" token and the cursor returns
 * to that token's position. Token text points into the source, which must outlive the tokens. A
 * failure keeps the first message and sends the cursor to the end, so reading on yields End.
 */
#include "minifier/js_lexer.h"

#include <cctype>

#include "format/utf8.h"
#include "minifier/chars.h"

namespace zoze::minify::js {

namespace {

// The length of the punctuator at s[i], the longest that matches.
size_t punctuatorLength(std::string_view s, size_t i) {
  // Past the end this gives NUL, which matches no operator character, so a punctuator cut short by
  // the end of input falls back to its shorter form.
  auto at = [&](size_t k) { return i + k < s.size() ? s[i + k] : '\0'; };
  char c = s[i], c1 = at(1), c2 = at(2);
  switch (c) {
    case '>':
      if (c1 == '>') {
        // ">>>=" is the one punctuator of four characters, so it needs a third look ahead.
        if (c2 == '>') return at(3) == '=' ? 4 : 3;
        return c2 == '=' ? 3 : 2;
      }
      return c1 == '=' ? 2 : 1;
    case '<':
      if (c1 == '<') return c2 == '=' ? 3 : 2;
      return c1 == '=' ? 2 : 1;
    case '=':
      if (c1 == '=') return c2 == '=' ? 3 : 2;
      return c1 == '>' ? 2 : 1;
    case '!':
      if (c1 == '=') return c2 == '=' ? 3 : 2;
      return 1;
    case '*':
    case '&':
    case '|':
      if (c1 == c) return c2 == '=' ? 3 : 2;
      return c1 == '=' ? 2 : 1;
    case '?':
      if (c1 == '?') return c2 == '=' ? 3 : 2;
      // "?." before a digit is a conditional operator and a number.
      return c1 == '.' && !isAsciiDigit(static_cast<unsigned char>(c2)) ? 2 : 1;
    case '.':
      // Two dots are not a punctuator: "a..b" gives two tokens of length 1.
      return c1 == '.' && c2 == '.' ? 3 : 1;
    case '+':
    case '-':
      // Longest match makes "+++" a "++" followed by a "+".
      return c1 == c || c1 == '=' ? 2 : 1;
    case '/':
    case '%':
    case '^':
      return c1 == '=' ? 2 : 1;
    default:
      return 1;
  }
}

// Unicode spaces that separate tokens; line terminators are told apart by the caller.
bool isUnicodeSpace(char32_t cp) {
  return cp == 0xA0 || cp == 0xFEFF || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Whether T is a whole numeric literal: digits with "_" only between two of them, an exponent
// with digits, "n" only after an integer, and a legacy octal ("017") with nothing after it.
bool wholeNumber(std::string_view t) {
  const size_t n = t.size();
  size_t i = 0;
  // Moves the shared index over digits and tells whether it took one. In "1__0" or "1_" it stops
  // at the first "_", which has no digit after it, so the closing comparison with n refuses the
  // text.
  auto run = [&](bool (*digit)(char), bool separators) {
    size_t from = i;
    while (i < n) {
      if (digit(t[i])) {
        ++i;
      } else if (separators && t[i] == '_' && i > from && i + 1 < n && digit(t[i + 1])) {
        ++i;
      } else {
        break;
      }
    }
    return i > from;
  };
  auto decimal = [](char c) { return c >= '0' && c <= '9'; };
  if (n > 1 && t[0] == '0' && std::string_view("xXoObB").find(t[1]) != std::string_view::npos) {
    // Setting bit 0x20 lowers an ASCII letter, so "0X" and "0x" share one case.
    char r = static_cast<char>(t[1] | 0x20);
    bool (*digit)(char) = [](char c) { return c == '0' || c == '1'; };
    if (r == 'x') digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (r == 'o') digit = [](char c) { return c >= '0' && c <= '7'; };
    i = 2;
    if (!run(digit, true)) return false;
    if (i < n && t[i] == 'n') ++i;
    return i == n;
  }
  bool integer = true;
  if (n > 1 && t[0] == '0' && (decimal(t[1]) || t[1] == '_')) {
    // A leading zero: legacy octal, or decimal when an 8 or 9 comes (no separators, no BigInt).
    i = 1;
    while (i < n && decimal(t[i])) ++i;
    // "017" must end here, so "017.5" is refused. "089.5" goes on to the fraction as a decimal,
    // and clearing integer makes "089n" fail.
    if (t.substr(1, i - 1).find_first_of("89") == std::string_view::npos) return i == n;
    integer = false;
  } else if (t[0] != '.') {
    run(decimal, true);
  }
  if (i < n && t[i] == '.') {
    ++i;
    integer = false;
    // Digits may be missing on one side of the point only: "5." leaves i at 2 and passes, while a
    // lone "." leaves it at 1 and fails.
    if (!run(decimal, true) && i == 1) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    integer = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!run(decimal, true)) return false;
  }
  // "10n" passes, but "1.5n" and "1e3n" do not, because a point or an exponent has cleared
  // integer.
  if (integer && i + 1 == n && t[i] == 'n') return true;
  return i == n;
}

}  // namespace

// Counts "\n" bytes from the start of the text on each call, so the cost grows with pos. A lone
// "\r" does not add a line.
size_t Lexer::lineOf(size_t pos) const {
  size_t line = 1;
  for (size_t k = 0; k < pos && k < s_.size(); ++k) line += s_[k] == '\n';
  return line;
}

// Later failures still return an Error token but leave the first message and position alone. That
// matters when a caller looks ahead, rewinds and meets the same error again.
Token Lexer::fail(const char* what, size_t at) {
  if (err_.empty()) {
    err_ = std::string(what) + " at line " + std::to_string(lineOf(at));
    errPos_ = at;
  }
  i_ = s_.size();
  Token t;
  t.type = T::Error;
  t.pos = at;
  return t;
}

// Stops in front of the line terminator, so that skipSpace() reads it next and records the line
// break that semicolon insertion depends on. The two three-byte sequences are U+2028 and U+2029 in
// UTF-8.
void Lexer::skipToLineEnd() {
  const size_t n = s_.size();
  while (i_ < n && s_[i_] != '\n' && s_[i_] != '\r' &&
         !(s_.substr(i_, 3) == "\xE2\x80\xA8" || s_.substr(i_, 3) == "\xE2\x80\xA9")) {
    ++i_;
  }
}

// Skips whitespace and comments; false when a comment is left open.
bool Lexer::skipSpace(bool& newline) {
  const size_t n = s_.size();
  while (i_ < n) {
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      ++i_;
    } else if (c == '\n' || c == '\r') {
      ++i_;
      // newline describes the coming token only, while lineStart_ stays set until next() finds a
      // token, which lets "-->" open a comment after leading blanks.
      newline = lineStart_ = true;
    } else if (c == '/' && i_ + 1 < n && s_[i_ + 1] == '/') {
      skipToLineEnd();
    } else if (c == '/' && i_ + 1 < n && s_[i_ + 1] == '*') {
      size_t end = s_.find("*/", i_ + 2);
      if (end == std::string_view::npos) {
        if (lenient_) i_ = n;
        return false;
      }
      // A block comment that spans lines counts as a line break, so a "return" before it ends
      // there and does not take the operand after it.
      std::string_view body = s_.substr(i_, end - i_);
      if (body.find_first_of("\n\r") != std::string_view::npos ||
          body.find("\xE2\x80\xA8") != std::string_view::npos ||
          body.find("\xE2\x80\xA9") != std::string_view::npos) {
        newline = lineStart_ = true;
      }
      i_ = end + 2;
    } else if ((c == '<' && s_.substr(i_, 4) == "<!--") ||
               (c == '-' && lineStart_ && s_.substr(i_, 3) == "-->")) {
      // HTML-like comments of classic scripts: "<!--" anywhere, "-->" at the start of a line,
      // each to the end of its line.
      skipToLineEnd();
    } else if (c >= 0x80) {
      char32_t cp = 0;
      size_t len = decodeUtf8(s_, i_, cp);
      // Bytes that do not decode are left for next() to judge; true here means only that no
      // comment was left open.
      if (len == 0) return true;
      if (cp == 0x2028 || cp == 0x2029) {
        newline = lineStart_ = true;
      } else if (!isUnicodeSpace(cp)) {
        return true;
      }
      i_ += len;
    } else {
      return true;
    }
  }
  return true;
}

// A "/" that opens no comment comes out as a punctuator, "/" or "/=", and never as a regular
// expression. Names are tried before numbers, and both before punctuators, so that ".5" is a
// number and "." is not.
Token Lexer::next() {
  Token t;
  bool newline = false;
  if (!skipSpace(newline)) return fail("unterminated comment", i_);
  t.newlineBefore = newline;
  t.pos = i_;
  const size_t n = s_.size();
  if (i_ >= n) {
    t.type = T::End;
    return t;
  }
  lineStart_ = false;
  size_t start = i_;
  unsigned char c = static_cast<unsigned char>(s_[i_]);
  if (c == '#' && i_ + 1 < n && isNameByte(static_cast<unsigned char>(s_[i_ + 1])) &&
      (lenient_ || !isAsciiDigit(static_cast<unsigned char>(s_[i_ + 1])))) {
    // start stays on the "#", so the text of a private name includes it.
    ++i_;
    c = static_cast<unsigned char>(s_[i_]);
    t.type = T::Private;
  } else {
    t.type = T::Name;
  }
  if (isNameByte(c) && (!isAsciiDigit(c) || t.type == T::Private)) {
    while (i_ < n) {
      unsigned char d = static_cast<unsigned char>(s_[i_]);
      if (d == '\\') {
        // \uXXXX or \u{X...}
        t.escaped = true;
        if (i_ + 1 >= n || s_[i_ + 1] != 'u') return fail("invalid escape in identifier", i_);
        i_ += 2;
        if (lenient_) {
          // "{" and up to nine more characters, to a "}".
          if (i_ < n && s_[i_] == '{') {
            for (int k = 0; k < 10; ++k) {
              if (i_ >= n) return fail("invalid escape in identifier", i_);
              if (s_[i_++] == '}') break;
            }
          }
        } else if (i_ < n && s_[i_] == '{') {
          size_t close = s_.find('}', i_);
          if (close == std::string_view::npos || close - i_ > 9) {
            return fail("invalid escape in identifier", i_);
          }
          i_ = close + 1;
        } else {
          for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ >= n || !isxdigit(static_cast<unsigned char>(s_[i_]))) {
              return fail("invalid escape in identifier", i_);
            }
          }
        }
        continue;
      }
      if (d >= 0x80) {
        char32_t cp = 0;
        size_t len = decodeUtf8(s_, i_, cp);
        if (len == 0 && lenient_) {
          len = 1;  // the rest of a character that a lenient escape cut
        } else if (len == 0 || isUnicodeSpace(cp) || cp == 0x2028 || cp == 0x2029) {
          break;
        }
        i_ += len;
        continue;
      }
      if (!isNameByte(d)) break;
      ++i_;
    }
    t.text = s_.substr(start, i_ - start);
    // Nothing was taken, or only the "#": the first character did not decode or is a Unicode
    // space. Without this check an empty token would be returned and the cursor would not advance.
    if (i_ == start || (t.type == T::Private && i_ == start + 1)) {
      return fail("unexpected character", start);
    }
    return t;
  }
  if (t.type == T::Private) return fail("unexpected character", start);
  if (isAsciiDigit(c) ||
      (c == '.' && i_ + 1 < n && isAsciiDigit(static_cast<unsigned char>(s_[i_ + 1])))) {
    // Everything that may continue a number is taken: the grammar forbids a name right after one.
    bool dot = false;
    while (i_ < n) {
      unsigned char d = static_cast<unsigned char>(s_[i_]);
      if (isNameByte(d) && d != '\\' && d < 0x80) {
        ++i_;
        // A sign belongs to an exponent only right after a decimal mantissa.
        if ((d == 'e' || d == 'E') && i_ < n && (s_[i_] == '+' || s_[i_] == '-') &&
            s_.substr(start, i_ - 1 - start).find_first_not_of("0123456789._") ==
                std::string_view::npos) {
          // In "1e+5" the text before the "e" is "1", so the sign is taken. In "0xe+1" it is "0x",
          // so the number ends at "0xe" and "+" is an operator.
          ++i_;
        }
      } else if (d == '.' && !dot &&
                 s_.substr(start, i_ - start).find_first_not_of("0123456789_") ==
                     std::string_view::npos) {
        // One point at most, and only after plain digits: "1..x" gives "1.", then "." and "x".
        dot = true;
        ++i_;
      } else {
        break;
      }
    }
    t.type = T::Num;
    t.text = s_.substr(start, i_ - start);
    if (!lenient_ && !wholeNumber(t.text)) return fail("invalid number", start);
    return t;
  }
  if (c == '"' || c == '\'') {
    ++i_;
    for (;;) {
      if (i_ >= n) return fail("unterminated string literal", start, n);
      char d = s_[i_++];
      if (d == static_cast<char>(c)) break;
      if (d == '\n' || d == '\r') return fail("unterminated string literal", start, i_);
      if (d == '\\') {
        if (i_ >= n) return fail("unterminated string literal", start, n);
        // A backslash before "\r\n" continues the line over both bytes; skipping just the "\r"
        // would leave the "\n" to end the string as unterminated.
        if (s_[i_] == '\r' && i_ + 1 < n && s_[i_ + 1] == '\n') ++i_;
        ++i_;
      }
    }
    t.type = T::Str;
    t.text = s_.substr(start, i_ - start);
    return t;
  }
  if (c == '`') return scanTemplate(start, i_ + 1);
  if (c < 0x80 && c > ' ' && c != 127 && c != '\\' && c != '#' && (c != '@' || lenient_)) {
    size_t len = punctuatorLength(s_, i_);
    i_ += len;
    t.type = T::Punct;
    t.text = s_.substr(start, len);
    return t;
  }
  return fail(c == 0 ? "NUL byte in input" : "unexpected character", start);
}

// start is the position given to the token and to errors, while from is where its text begins. The
// cursor ends up after the closing "`" or "${", so the next read gives the first token of the
// substitution.
Token Lexer::scanTemplate(size_t start, size_t from) {
  const size_t n = s_.size();
  i_ = from;
  for (;;) {
    if (i_ >= n) return fail("unterminated template literal", start, n);
    char d = s_[i_];
    if (d == '`') {
      Token t;
      t.type = T::Template;
      t.templateTail = true;
      t.pos = start;
      t.text = s_.substr(from, i_ - from);
      ++i_;
      return t;
    }
    if (d == '$' && i_ + 1 < n && s_[i_ + 1] == '{') {
      Token t;
      t.type = T::Template;
      t.pos = start;
      t.text = s_.substr(from, i_ - from);
      i_ += 2;
      return t;
    }
    // Skipping the escaped byte keeps "\`" and "\${" inside the text. A backslash as the last byte
    // puts i_ past n, which the check at the top of the loop catches.
    if (d == '\\') ++i_;
    ++i_;
  }
}

// Scanning restarts right after the brace, so whatever was read beyond it is read again as
// template text.
Token Lexer::templateRest(const Token& close) { return scanTemplate(close.pos, close.pos + 1); }

// Restarting one byte after the slash makes the "=" of a "/=" token the first character of the
// pattern, as in "/=x/g".
Token Lexer::regex(const Token& slash) {
  const size_t n = s_.size();
  size_t start = slash.pos;
  i_ = start + 1;
  // Inside a class a slash is ordinary, so "/[/]/" ends at its third slash.
  bool inClass = false;
  for (;;) {
    if (i_ >= n || s_[i_] == '\n' || s_[i_] == '\r') {
      return fail("unterminated regular expression", start, i_ >= n ? n : i_ + 1);
    }
    char d = s_[i_++];
    if (d == '\\') {
      // An escape cannot carry the literal over a line break, unlike in a string.
      if (i_ >= n || s_[i_] == '\n' || s_[i_] == '\r') {
        return fail("unterminated regular expression", start, i_ >= n ? n : i_ + 1);
      }
      ++i_;
    } else if (d == '[') {
      inClass = true;
    } else if (d == ']') {
      inClass = false;
    } else if (d == '/' && !inClass) {
      break;
    }
  }
  // Flags are gathered but not checked: letters, digits, "_" and "$" are all taken.
  while (i_ < n && isNameByte(static_cast<unsigned char>(s_[i_])) &&
         static_cast<unsigned char>(s_[i_]) < 0x80 && (s_[i_] != '\\' || lenient_)) {
    ++i_;
  }
  Token t;
  t.type = T::Regex;
  // The line break was seen when the slash was read, and scanning from the slash cannot find it
  // again.
  t.newlineBefore = slash.newlineBefore;
  t.pos = start;
  t.text = s_.substr(start, i_ - start);
  return t;
}

}  // namespace zoze::minify::js
