/*
 * Turns floats and byte strings into printed text, and flushes and checks standard output before
 * the process ends. Flushes of standard output go through flushStandardOutput, which keeps the
 * errno of the first failure in flushError. The exit handler standardOutputCheck reads it later to
 * name the reason, but runs only if checkStandardOutputAtExit has registered it.
 */
#include "format/print.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "base/byteorder.h"
#include "base/text.h"
#include "format/utf8.h"

namespace zoze {
namespace {

// Printable in the sense of Go's strconv.IsPrint, close enough for the characters that reach a
// report: controls, the C1 block, separators other than U+0020 and non-characters are not.
bool isPrintable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp < 0xA0) return false;
  if (cp == 0xAD) return false;
  if (cp == 0x2028 || cp == 0x2029 || (cp >= 0x2000 && cp <= 0x200F) || cp == 0x3000) return false;
  if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  return true;
}

// The reason of the first failed flush of standard output.
int flushError = 0;

void standardOutputCheck() {
  flushStandardOutput();
  // The stream's error flag decides, not flushError: a write can also fail while the buffer is
  // being emptied during printing. The reason is then left out if no flush recorded one.
  if (!std::ferror(stdout)) return;
  int err = flushError;
  std::string text = "zoze: write error";
  if (err != 0) text += ": " + errnoText(err);
  text += '\n';
  writeText(stderr, text);
  std::fflush(stderr);
  // Within an exit handler only the immediate end is safe.
  ::_exit(1);
}

}  // namespace

void messagesToStandardError() {
  flushStandardOutput();
  print_detail::messages = stderr;
}

void exitWithMessage(std::FILE* stream, std::string_view message, int status, ExitHow how) {
  flushStandardOutput();
  if (!message.empty()) {
    std::string line(message);
    if (line.back() != '\n') line += '\n';
    writeText(stream, line);
  }
  std::fflush(stream);
  // _exit neither runs exit handlers nor flushes stdio buffers, so the flushes above must come
  // first.
  if (how == ExitHow::Immediate) ::_exit(status);
  std::exit(status);
}

void checkStandardOutputAtExit() { std::atexit(standardOutputCheck); }

void flushStandardOutput() {
  // Cleared so that a stale errno is not taken for the reason of this flush.
  errno = 0;
  if (std::fflush(stdout) != 0 && flushError == 0) flushError = errno;
}

std::string formatFloat(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits in scientific form, then laid out by Go's %g rule.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // Negative zero has the sign as well and comes out as "-0".
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  size_t epos = sci.find('e');
  // For 1234567 the text is "1.234567e+06": the exponent is 6 and the digits without the point are
  // "1234567".
  int exp = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (size_t i = 0; i < epos; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  if (value == 0) exp = 0;
  std::string out = negative ? "-" : "";
  // 123456 has exponent 5 and stays plain, while 1e6 switches to exponent form.
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exp < 0 ? "e-" : "e+";
    int a = std::abs(exp);
    // The exponent has at least two digits: 5 gives "05", 100 stays "100".
    if (a < 10) out += '0';
    out += std::to_string(a);
  } else if (exp < 0) {
    out.append("0.");
    // 0.0001 has digit "1" and exponent -4, so three zeros go between the point and the digit.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits);
  } else {
    // 123.456 has exponent 2, so three digits precede the point; 100 has the single digit "1" and
    // is padded with two zeros.
    size_t intLen = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out.append(digits, 0, intLen);
      out += '.';
      out.append(digits, intLen);
    }
  }
  return out;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = decodeUtf8(text, i, cp);
    // Only one byte is escaped before decoding resumes at the next, so valid text after a bad byte
    // is kept.
    if (n == 0) {
      out += "\\x";
      out += hexEncode(text.substr(i, 1));
      ++i;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (isPrintable(cp)) {
          out.append(text.substr(i, n));
        } else if (cp < 0x80) {
          out += "\\x";
          out += hexEncode(text.substr(i, 1));
        } else {
          // Four hexadecimal digits, or eight beyond the Basic Multilingual Plane.
          char digits[4];
          storeBE32(digits, static_cast<uint32_t>(cp));
          const bool wide = cp > 0xFFFF;
          out += wide ? "\\U" : "\\u";
          out += hexEncode(std::string_view(digits, 4).substr(wide ? 0 : 2));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace zoze
