// The one number shortener of the minifiers: decimal texts (CSS, SVG, JavaScript tokens) and
// JavaScript's binary doubles.
#include "minifier/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zoze::minify {

// Respells numbers at the shortest length without passing decimal text through floating point.
// Text input is split into a sign, a run of digits and a power of ten; rounding and zero stripping
// work on those parts, and only then are the plain and exponent spellings built and compared.
// Doubles take a separate path: std::to_chars supplies digits that read back exactly, and a helper
// trims each spelling before the lengths are compared. No state is kept between calls.
std::string shortenNumber(std::string_view number, const NumberStyle& style) {
  const int decimals = style.decimals;
  size_t i = 0;
  bool negative = false;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
  // The value is digits, read as a whole number, times 10^exp10: "1.25e3" gives "125" with exp10
  // -2 + 3 = 1.
  std::string digits;
  long exp10 = 0;
  bool any = false;
  while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
    digits.push_back(number[i++]);
    any = true;
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    bool frac = false;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
      digits.push_back(number[i++]);
      --exp10;
      frac = true;
    }
    // A point needs a digit after it, so "5." and "." come back as given, while ".5" is accepted.
    if (!frac) return std::string(number);
    any = true;
  }
  if (!any) return std::string(number);
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
      expNegative = number[i++] == '-';
    if (i == number.size()) return std::string(number);
    long e = 0;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
      e = e * 10 + (number[i++] - '0');
      // Stopping here keeps e from overflowing and bounds the zeros written out later.
      if (e > 400) return std::string(number);
    }
    exp10 += expNegative ? -e : e;
  }
  // Trailing text such as a unit means this is not a bare number.
  if (i != number.size()) return std::string(number);

  size_t lead = digits.find_first_not_of('0');
  // Leading zeros go before rounding so that len counts significant digits only; a zero value
  // leaves digits empty.
  digits.erase(0, lead == std::string::npos ? digits.size() : lead);
  if (decimals >= 0 && !digits.empty()) {
    // How many final digits lie beyond the permitted places: "1.2375" at 2 decimals has exp10 -4,
    // so drop is 2, the 7 rounds up and 123 becomes 124.
    long drop = -static_cast<long>(decimals) - exp10;
    long len = static_cast<long>(digits.size());
    if (drop > len) {
      // Even the first significant digit lies below the rounding digit, so the value rounds to
      // zero.
      digits.clear();
    } else if (drop > 0) {
      bool up = digits[static_cast<size_t>(len - drop)] >= '5';
      digits.resize(static_cast<size_t>(len - drop));
      exp10 += drop;
      if (up) {
        size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k == 0) {
          // The carry ran through every digit, or none were left: 9.96 at 1 decimal goes from 99
          // to 100, and 0.96 at 0 decimals becomes 1.
          digits.insert(digits.begin(), '1');
        } else {
          ++digits[k - 1];
        }
      }
    }
  }
  // This must follow rounding, since a carry leaves new zeros at the end.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exp10;
  }
  // Returning before the sign is added turns "-0.00" into "0".
  if (digits.empty()) return "0";
  if (exp10 > 400) return std::string(number);

  std::string plain;
  long len = static_cast<long>(digits.size());
  if (exp10 >= 0) {
    plain = digits;
    plain.append(static_cast<size_t>(exp10), '0');
  } else if (len + exp10 > 0) {
    // Digits before the point: 1234 with exp10 -2 splits as 12.34.
    size_t point = static_cast<size_t>(len + exp10);
    plain.append(digits, 0, point);
    plain.push_back('.');
    plain.append(digits, point, std::string::npos);
  } else {
    plain.push_back('.');
    // 5 with exp10 -3 needs two zeros, giving .005.
    plain.append(static_cast<size_t>(-(len + exp10)), '0');
    plain.append(digits);
  }
  // Exponent form for fractions; for whole numbers only where the format reads both alike (in
  // CSS an exponent makes an integer a real number, which some properties refuse).
  if (exp10 < 0 || (style.wholeExponent == WholeExponent::kAllowed && exp10 > 0)) {
    std::string sci = digits;
    sci.push_back('e');
    sci.append(std::to_string(exp10));
    // A tie keeps the plain form: .005 stays, but .0005 becomes 5e-4.
    if (sci.size() < plain.size()) plain = sci;
  }
  if (negative) plain.insert(plain.begin(), '-');
  // An input in exponent form can be shorter than its plain whole-number value.
  if (plain.size() > number.size()) return std::string(number);
  return plain;
}

namespace {

// Normalises a number text from to_chars: "1e-07" to "1e-7", "0.5" to ".5", "1e+21" to "1e21".
std::string tidy(std::string_view s) {
  std::string out(s);
  size_t e = out.find('e');
  if (e != std::string::npos) {
    std::string mant = out.substr(0, e);
    std::string exp = out.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    // 1.5e-7 is longer than 15e-8.
    size_t dot = mant.find('.');
    long x = std::strtol(exp.c_str(), nullptr, 10) * (neg ? -1 : 1);
    if (dot != std::string::npos) {
      long frac = static_cast<long>(mant.size() - dot - 1);
      mant.erase(dot, 1);
      while (mant.size() > 1 && mant[0] == '0') mant.erase(0, 1);
      // Removing the point scales the mantissa up, so the exponent drops by the number of fraction
      // digits: 1.5e-7 becomes 15e-8.
      x -= frac;
    }
    out = mant + "e" + std::to_string(x);
  }
  if (out.size() > 1 && out[0] == '0' && out[1] == '.') out.erase(0, 1);
  return out;
}

}  // namespace

std::string shortestDouble(double v) {
  // Negative zero compares equal too, so it also gives "0".
  if (v == 0) return "0";
  // Room for the longest fixed form of a double (over 300 digits).
  char buf[512];
  // Below 2^53 a double holds every whole number exactly; larger values take the general path.
  if (v == std::floor(v) && v < 9007199254740992.0) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string digits(buf, r.ptr);
    size_t zeros = 0;
    while (zeros + 1 < digits.size() && digits[digits.size() - 1 - zeros] == '0') ++zeros;
    // With two zeros the exponent saves nothing ("100" against "1e2"); from three on it does
    // ("1e3").
    if (zeros > 2) return digits.substr(0, digits.size() - zeros) + "e" + std::to_string(zeros);
    return digits;
  }
  std::string best;
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec == std::errc()) best = tidy(std::string_view(buf, r.ptr - buf));
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci = tidy(std::string_view(buf, r.ptr - buf));
  // Equal lengths keep the fixed form, so 0.001 gives ".001" rather than "1e-3".
  if (best.empty() || sci.size() < best.size()) best = sci;
  return best;
}

}  // namespace zoze::minify
