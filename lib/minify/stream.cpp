/*
 * Feeds the minifiers checked input, collects their output and shortens decimal numbers.
 * Reader::fill loads the stream in blocks and splits its buffer in three: bytes before pos_ are
 * consumed, pos_ to end_ are checked UTF-8 without NULs, and end_ to raw_ still wait for a check.
 * Writer holds text until flush, and finishWith ends a run by draining the writer and choosing
 * which error to report. shortenNumber stands apart from both and works on text alone, so it never
 * loses precision to floating point.
 */
#include "minify/stream.h"

#include "format/utf8.h"

#include <cstring>

namespace zoze::minify {

namespace {

// The length of the UTF-8 sequence at s[i]: its length when valid, 0 when invalid (or a NUL
// byte), -1 when the sequence may be cut by the end of what was read so far.
int sequenceLength(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == 0) return 0;
  size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (c >= 0xC2 && c <= 0xF4 && i + want > s.size()) {
    // Every byte there so far must still fit a sequence.
    for (size_t k = i + 1; k < s.size(); ++k) {
      if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return 0;
    }
    return -1;
  }
  char32_t cp;
  return static_cast<int>(decodeUtf8(s, i, cp));
}

}  // namespace

// The floor of 64 also covers a size of 0, which fill could never grow by doubling.
Reader::Reader(std::istream& in, size_t bufferSize)
    : in_(in), buf_(new char[bufferSize < 64 ? 64 : bufferSize]), cap_(bufferSize < 64 ? 64 : bufferSize) {}

// The text must not be empty, since size() - 1 would wrap around to the largest size_t.
bool Reader::startsWith(std::string_view text) {
  if (peek(text.size() - 1) < 0) return false;
  return std::memcmp(buf_.get() + pos_, text.data(), text.size()) == 0;
}

bool Reader::fill(size_t need) {
  while (end_ - pos_ < need) {
    if (eof_) return false;
    // Moving only when the buffer is full or over half consumed spares a copy on each call. The
    // unchecked tail up to raw_ moves too, and offsets or pointers into the buffer taken earlier
    // no longer hold.
    if (pos_ > 0 && (raw_ == cap_ || pos_ > cap_ / 2)) {
      std::memmove(buf_.get(), buf_.get() + pos_, raw_ - pos_);
      end_ -= pos_;
      raw_ -= pos_;
      pos_ = 0;
    }
    if (raw_ == cap_) {
      // Only a lookahead longer than the buffer gets here.
      std::unique_ptr<char[]> bigger(new char[cap_ * 2]);
      std::memcpy(bigger.get(), buf_.get(), raw_);
      buf_ = std::move(bigger);
      cap_ *= 2;
    }
    in_.read(buf_.get() + raw_, static_cast<std::streamsize>(cap_ - raw_));
    size_t got = static_cast<size_t>(in_.gcount());
    // A short read is not yet the end; only an empty one is. The check below still runs then, so a
    // sequence left cut at the end of input now counts as invalid.
    if (got == 0) {
      eof_ = true;
      if (in_.bad()) err_ = Error("read error");
    }
    raw_ += got;
    // Check the new bytes; a sequence split by the end of the read waits for the next one.
    const std::string_view read(buf_.get(), raw_);
    size_t i = end_;
    while (i < raw_) {
      unsigned char c = static_cast<unsigned char>(read[i]);
      if (c >= 0x80 || c == 0) {
        int len = sequenceLength(read, i);
        if (len < 0 && !eof_) break;
        if (len <= 0) {
          err_ = Error(c == 0 ? "NUL byte in input" : "invalid UTF-8");
          // Cutting raw_ back to the bad byte leaves the bytes before it readable, and eof_ stops
          // further reads.
          raw_ = i;
          eof_ = true;
          break;
        }
        i += static_cast<size_t>(len);
      } else {
        ++i;
      }
    }
    end_ = i;
  }
  return true;
}

void Writer::flush() {
  if (!buf_.empty()) {
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }
}

Error Writer::finish() {
  flush();
  // A failed write leaves the stream in a failed state, so one test after this flush covers the
  // earlier writes as well.
  out_.flush();
  if (!out_) return Error("write error");
  return Error();
}

// Output is flushed even after a failure. The reader's error comes first, because input cut short
// at a bad byte can make the minifier report a fault that merely follows from it.
Error finishWith(Reader& in, Error err, Writer& out) {
  Error written = out.finish();
  if (in.error()) return in.error();
  if (err) return err;
  return written;
}

// Negative decimals mean no rounding. Text that is not wholly a number, such as "1." or "5px",
// comes back unchanged.
std::string shortenNumber(std::string_view number, int decimals) {
  size_t i = 0;
  bool negative = false;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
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
    if (!frac) return std::string(number);
    any = true;
  }
  if (!any) return std::string(number);
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) expNegative = number[i++] == '-';
    if (i == number.size()) return std::string(number);
    long e = 0;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
      e = e * 10 + (number[i++] - '0');
      // The limit keeps e from overflowing and bounds the zeros written out below.
      if (e > 400) return std::string(number);
    }
    exp10 += expNegative ? -e : e;
  }
  if (i != number.size()) return std::string(number);

  size_t lead = digits.find_first_not_of('0');
  digits.erase(0, lead == std::string::npos ? digits.size() : lead);
  if (decimals >= 0 && !digits.empty()) {
    // The value is digits times ten to the exp10, and drop counts the digits past the last place
    // kept. "1.996" at 2 decimals gives 1996 and -3, so drop is 1; the 6 carries through both
    // nines to 200 and -2, which ends as "2".
    long drop = -static_cast<long>(decimals) - exp10;
    long len = static_cast<long>(digits.size());
    // Here the value is below a tenth of the last place kept, so it rounds to zero.
    if (drop > len) {
      digits.clear();
    } else if (drop > 0) {
      bool up = digits[static_cast<size_t>(len - drop)] >= '5';
      digits.resize(static_cast<size_t>(len - drop));
      exp10 += drop;
      if (up) {
        size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k == 0) {
          digits.insert(digits.begin(), '1');
        } else {
          ++digits[k - 1];
        }
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exp10;
  }
  // Returning before the sign is added turns "-0" into "0".
  if (digits.empty()) return "0";
  if (exp10 > 400) return std::string(number);

  std::string plain;
  long len = static_cast<long>(digits.size());
  if (exp10 >= 0) {
    plain = digits;
    plain.append(static_cast<size_t>(exp10), '0');
  } else if (len + exp10 > 0) {
    size_t point = static_cast<size_t>(len + exp10);
    plain.append(digits, 0, point);
    plain.push_back('.');
    plain.append(digits, point, std::string::npos);
  } else {
    plain.push_back('.');
    plain.append(static_cast<size_t>(-(len + exp10)), '0');
    plain.append(digits);
  }
  // Exponent form only for fractions: a whole number keeps the integer type it had.
  if (exp10 < 0) {
    std::string sci = digits;
    sci.push_back('e');
    sci.append(std::to_string(exp10));
    // A tie keeps the plain form: ".005" stays, while ".0005" becomes "5e-4".
    if (sci.size() < plain.size()) plain = sci;
  }
  if (negative) plain.insert(plain.begin(), '-');
  // An input in exponent form can be shorter than its plain whole-number value.
  if (plain.size() > number.size()) return std::string(number);
  return plain;
}

}  // namespace zoze::minify
