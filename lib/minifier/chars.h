#pragma once
// The character classes and ASCII case helpers that every minifier shares. Each takes a byte as
// an int, so a reader's end-of-input value (-1) belongs to no class.

#include <string_view>

namespace zoze::minify {

/// '0' to '9'.
constexpr bool isAsciiDigit(int c) { return c >= '0' && c <= '9'; }
/// A hexadecimal digit of either case.
constexpr bool isHexDigit(int c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
/// 'a' to 'z' and 'A' to 'Z'.
constexpr bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
/// An ASCII letter or digit.
constexpr bool isAsciiAlnum(int c) { return isAsciiLetter(c) || isAsciiDigit(c); }
/// White space of HTML, CSS and SVG: blank, tab, line feed, form feed, carriage return (no
/// vertical tab).
constexpr bool isHtmlSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
/// `text` without the HTML white space at either end.
constexpr std::string_view trimHtmlSpace(std::string_view text) {
  while (!text.empty() && isHtmlSpace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && isHtmlSpace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}
/// White space of XML, which JSON shares: blank, tab, line feed, carriage return.
constexpr bool isXmlSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
/// The byte in lower case when it is an ASCII capital, unchanged otherwise.
constexpr int lowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
/// True when `text` equals `lowerWord` (given in lower case) without regard to ASCII case.
constexpr bool equalsLower(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (lowerAscii(text[i]) != lowerWord[i]) return false;
  }
  return true;
}

}  // namespace zoze::minify
