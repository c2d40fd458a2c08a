#include "otp/base32.h"

#include <string>

namespace zoze {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int symbolValue(char c) {
  size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

Error illegalAt(size_t position) {
  return Error("illegal base32 data at input byte " + std::to_string(position));
}

}  // namespace

Base32Decoded base32Decode(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') s += c;
  }

  Base32Decoded out;
  const size_t n = s.size();
  for (size_t group = 0; group < n; group += 8) {
    uint8_t value[8] = {};
    // The number of symbols before the padding; 8 when the group has none.
    size_t symbols = 8;
    for (size_t j = 0; j < 8; ++j) {
      size_t pos = group + j;
      if (pos >= n) {
        out.error = illegalAt(group);
        return out;
      }
      char c = s[pos];
      // Padding may only start after two symbols and only in the last group of the text.
      if (c == '=' && j >= 2 && group + 8 >= n) {
        if (n < group + 8) {
          out.error = illegalAt(n);
          return out;
        }
        for (size_t k = pos + 1; k < group + 8; ++k) {
          if (s[k] != '=') {
            out.error = illegalAt(k);
            return out;
          }
        }
        // One, three or six symbols cannot carry a whole byte: no encoder pads them so.
        if (j == 3 || j == 6) {
          out.error = illegalAt(pos);
          return out;
        }
        symbols = j;
        break;
      }
      int v = symbolValue(c);
      if (v < 0) {
        out.error = illegalAt(pos);
        return out;
      }
      value[j] = static_cast<uint8_t>(v);
    }

    // Eight 5-bit symbols make five bytes; a padded group gives the bytes its symbols complete.
    uint8_t bytes[5] = {
        static_cast<uint8_t>(value[0] << 3 | value[1] >> 2),
        static_cast<uint8_t>(value[1] << 6 | value[2] << 1 | value[3] >> 4),
        static_cast<uint8_t>(value[3] << 4 | value[4] >> 1),
        static_cast<uint8_t>(value[4] << 7 | value[5] << 2 | value[6] >> 3),
        static_cast<uint8_t>(value[6] << 5 | value[7]),
    };
    size_t count = symbols * 5 / 8;
    out.bytes.insert(out.bytes.end(), bytes, bytes + count);
  }
  return out;
}

}  // namespace zoze
