/*
 * Byte-wise text helpers whose case functions change only A-Z, so the bytes of multi-byte UTF-8
 * characters pass through them untouched.
 */
#include "base/text.h"

#include <fmt/format.h>

#include <cmath>

namespace zoze {

std::string hexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Where char is signed, a byte such as 0xE9 would be negative and so would the index;
    // unsigned, it splits into 14 and 9, "e9".
    auto byte = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[byte >> 4];
    out[2 * i + 1] = kDigits[byte & 15];
  }
  return out;
}

std::string_view trim(std::string_view text, std::string_view space) {
  size_t start = text.find_first_not_of(space);
  // Text made up only of `space` characters, or empty, ends here, so the search from the end must
  // find a character.
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(space);
  return text.substr(start, end - start + 1);
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string percentText(double percent) {
  if (std::isnan(percent)) return "NaN";
  if (std::isinf(percent)) return percent > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.2f}", percent);
}

std::string_view pathExtension(std::string_view path) {
  // Testing the index before lowering it lets the unsigned counter stop at 0. A slash met before a
  // dot means no extension: "a.b/c" gives empty text, while ".bashrc" gives "bashrc".
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/') return {};
    if (path[i] == '.') return path.substr(i + 1);
  }
  return {};
}

}  // namespace zoze
