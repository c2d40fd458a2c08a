// The CSS tokenizer (css_tokenizer.h).
#include "minifier/css_tokenizer.h"

#include <string>

namespace zoze::minify::css {

Error Tokenizer::next(Token& t) {
  for (;;) {
    int c = in_.peek();
    if (c == '/' && in_.peek(1) == '*') {
      in_.skip(2);
      if (Error err = skipComment()) return err;
      // A comment separates tokens like a blank of no width: kept only where needed.
      t.kind = Kind::kWhitespace;
      t.off = static_cast<uint32_t>(text_.size());
      t.len = 0;
      t.num = 0;
      return Error();
    }
    t.off = static_cast<uint32_t>(text_.size());
    t.num = 0;
    Error err = token(c, t);
    t.len = static_cast<uint32_t>(text_.size()) - t.off;
    if (!err && text_.size() > kMaxHeld) return tooLong("rule");
    return err;
  }
}

Error Tokenizer::skipComment() {
  for (;;) {
    std::string_view w = in_.window();
    if (w.empty()) return Error("unterminated comment");
    size_t star = w.find('*');
    if (star == std::string_view::npos) {
      in_.skip(w.size());
      continue;
    }
    in_.skip(star);
    if (in_.peek(1) == '/') {
      in_.skip(2);
      return Error();
    }
    in_.skip();
  }
}

Error Tokenizer::escape() {
  take();  // the backslash
  int c = in_.peek();
  if (c < 0) return Error("unterminated escape");
  if (isHexDigit(c)) {
    for (int i = 0; i < 6 && isHexDigit(in_.peek()); ++i) take();
    if (in_.peek() == '\r' && in_.peek(1) == '\n') take();
    if (isHtmlSpace(in_.peek())) take();
  } else {
    take();
  }
  return Error();
}

Error Tokenizer::name() {
  for (;;) {
    int c = in_.peek();
    if (isNameChar(c)) {
      // Runs of plain name bytes are copied in one go.
      std::string_view w = in_.window();
      size_t n = 0;
      while (n < w.size() && isNameChar(static_cast<unsigned char>(w[n]))) ++n;
      text_.append(w.substr(0, n));
      in_.skip(n);
      if (text_.size() > kMaxHeld) return tooLong("name");
    } else if (validEscape(c, in_.peek(1))) {
      if (Error err = escape()) return err;
    } else {
      return Error();
    }
  }
}

Error Tokenizer::string(Token& t) {
  int quote = in_.peek();
  take();
  t.kind = Kind::kString;
  for (;;) {
    std::string_view w = in_.window();
    if (w.empty()) return Error("unterminated string");
    size_t n = 0;
    while (n < w.size() && w[n] != quote && w[n] != '\\' && !isNewline(w[n])) ++n;
    text_.append(w.substr(0, n));
    in_.skip(n);
    if (text_.size() > kMaxHeld) return tooLong("string");
    if (n == w.size()) continue;
    int c = in_.peek();
    if (c == quote) {
      take();
      return Error();
    }
    if (isNewline(c)) {
      t.kind = Kind::kBadString;
      return Error();
    }
    // A backslash: an escaped newline continues the string, a hexadecimal escape of a
    // non-ASCII character becomes the character itself (the same text, written shorter), and
    // anything else is one escape kept as written. A hexadecimal escape takes the one blank
    // after it, a line end too: that line end does not cut the string short.
    if (decodeNonAsciiEscape()) continue;
    take();
    c = in_.peek();
    if (c < 0) return Error("unterminated string");
    if (isHexDigit(c)) {
      for (int i = 0; i < 6 && isHexDigit(in_.peek()); ++i) take();
      c = in_.peek();
      if (!isHtmlSpace(c)) continue;
    }
    if (c == '\r' && in_.peek(1) == '\n') take();
    take();
  }
}

// At a backslash inside a string: when a hexadecimal escape follows that names a printable
// character beyond ASCII and Latin-1's controls, consumes the escape (with the one blank that
// ends it) and appends the character's UTF-8 bytes. The input is UTF-8, so the output is too.
bool Tokenizer::decodeNonAsciiEscape() {
  size_t digits = 0;
  uint32_t cp = 0;
  while (digits < 6 && isHexDigit(in_.peek(1 + digits))) {
    int h = in_.peek(1 + digits);
    cp = cp * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    ++digits;
  }
  if (digits == 0 || cp < 0xA0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  size_t length = 1 + digits;
  int after = in_.peek(length);
  if (after == '\r' && in_.peek(length + 1) == '\n') {
    length += 2;
  } else if (isHtmlSpace(after)) {
    length += 1;
  }
  in_.skip(length);
  if (cp < 0x800) {
    text_.push_back(static_cast<char>(0xC0 | (cp >> 6)));
  } else if (cp < 0x10000) {
    text_.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    text_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  } else {
    text_.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    text_.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    text_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  }
  text_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  return true;
}

Error Tokenizer::url(Token& t) {
  // "url(" is in the arena; blanks before the address are dropped.
  while (isHtmlSpace(in_.peek())) in_.skip();
  t.kind = Kind::kUrl;
  bool lone = false;  // the last byte is a backslash that escapes nothing
  for (;;) {
    int c = in_.peek();
    if (c < 0) return Error("unterminated url");
    if (c == ')') {
      take();
      return Error();
    }
    if (isHtmlSpace(c)) {
      while (isHtmlSpace(in_.peek())) in_.skip();
      // After a lone backslash only a line end keeps it from escaping what follows.
      if (lone) {
        text_.push_back('\n');
        lone = false;
        continue;
      }
      if (in_.peek() == ')') continue;
      t.kind = Kind::kBadUrl;
      text_.push_back(' ');
      continue;
    }
    lone = false;
    if (c == '"' || c == '\'' || c == '(' || c < 0x20 || c == 0x7f) {
      t.kind = Kind::kBadUrl;
      take();
      continue;
    }
    if (c == '\\') {
      if (!validEscape(c, in_.peek(1))) {
        t.kind = Kind::kBadUrl;
        lone = true;
        take();
        continue;
      }
      if (Error err = escape()) return err;
      continue;
    }
    take();
    if (text_.size() > kMaxHeld) return tooLong("url");
  }
}

Error Tokenizer::identLike(Token& t) {
  size_t start = text_.size();
  if (Error err = name()) return err;
  if (in_.peek() != '(') {
    t.kind = Kind::kIdent;
    return Error();
  }
  bool isUrl = equalsLower(std::string_view(text_).substr(start), "url");
  take();
  t.kind = Kind::kFunction;
  if (isUrl) {
    size_t k = 0;
    while (isHtmlSpace(in_.peek(k))) ++k;
    int c = in_.peek(k);
    if (c != '"' && c != '\'') return url(t);
  }
  return Error();
}

Error Tokenizer::numeric(Token& t) {
  if (in_.peek() == '+' || in_.peek() == '-') take();
  while (isAsciiDigit(in_.peek())) take();
  if (in_.peek() == '.' && isAsciiDigit(in_.peek(1))) {
    take();
    while (isAsciiDigit(in_.peek())) take();
  }
  int e = in_.peek();
  if ((e == 'e' || e == 'E') &&
      (isAsciiDigit(in_.peek(1)) ||
       ((in_.peek(1) == '+' || in_.peek(1) == '-') && isAsciiDigit(in_.peek(2))))) {
    take();
    take();
    while (isAsciiDigit(in_.peek())) take();
  }
  t.num = static_cast<uint32_t>(text_.size()) - t.off;
  if (text_.size() - t.off > 4096) return tooLong("number");
  if (startsIdent(in_.peek(), in_.peek(1), in_.peek(2))) {
    t.kind = Kind::kDimension;
    return name();
  }
  if (in_.peek() == '%') {
    take();
    t.kind = Kind::kPercentage;
    return Error();
  }
  t.kind = Kind::kNumber;
  return Error();
}

Error Tokenizer::token(int c, Token& t) {
  switch (c) {
    case -1:
      t.kind = Kind::kEOF;
      return Error();
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\f':
      while (isHtmlSpace(in_.peek())) in_.skip();
      text_.push_back(' ');
      t.kind = Kind::kWhitespace;
      return Error();
    case '"':
    case '\'':
      return string(t);
    case '#':
      take();
      if (isNameChar(in_.peek()) || validEscape(in_.peek(), in_.peek(1))) {
        t.kind = Kind::kHash;
        return name();
      }
      t.kind = Kind::kDelim;
      return Error();
    case '(':
      take();
      t.kind = Kind::kLParen;
      return Error();
    case ')':
      take();
      t.kind = Kind::kRParen;
      return Error();
    case '[':
      take();
      t.kind = Kind::kLBracket;
      return Error();
    case ']':
      take();
      t.kind = Kind::kRBracket;
      return Error();
    case '{':
      take();
      t.kind = Kind::kLBrace;
      return Error();
    case '}':
      take();
      t.kind = Kind::kRBrace;
      return Error();
    case ',':
      take();
      t.kind = Kind::kComma;
      return Error();
    case ':':
      take();
      t.kind = Kind::kColon;
      return Error();
    case ';':
      take();
      t.kind = Kind::kSemicolon;
      return Error();
    case '+':
    case '.':
      if (startsNumber(c, in_.peek(1), in_.peek(2))) return numeric(t);
      take();
      t.kind = Kind::kDelim;
      return Error();
    case '-':
      if (startsNumber(c, in_.peek(1), in_.peek(2))) return numeric(t);
      if (in_.peek(1) == '-' && in_.peek(2) == '>') {
        take(), take(), take();
        t.kind = Kind::kCDC;
        return Error();
      }
      if (startsIdent(c, in_.peek(1), in_.peek(2))) return identLike(t);
      take();
      t.kind = Kind::kDelim;
      return Error();
    case '<':
      if (in_.startsWith("<!--")) {
        for (int i = 0; i < 4; ++i) take();
        t.kind = Kind::kCDO;
        return Error();
      }
      take();
      t.kind = Kind::kDelim;
      return Error();
    case '@':
      take();
      if (startsIdent(in_.peek(), in_.peek(1), in_.peek(2))) {
        t.kind = Kind::kAtKeyword;
        return name();
      }
      t.kind = Kind::kDelim;
      return Error();
    case '\\':
      if (validEscape(c, in_.peek(1))) return identLike(t);
      take();
      t.kind = Kind::kDelim;
      return Error();
    default:
      if (isAsciiDigit(c)) return numeric(t);
      if (isNameStart(c)) return identLike(t);
      take();
      t.kind = Kind::kDelim;
      return Error();
  }
}

}  // namespace zoze::minify::css
