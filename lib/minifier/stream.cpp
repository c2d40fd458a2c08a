#include "minifier/stream.h"

#include <cstring>

#include "format/utf8.h"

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

Reader::Reader(std::istream& in, size_t bufferSize)
    : in_(in),
      buf_(new char[bufferSize < 64 ? 64 : bufferSize]),
      cap_(bufferSize < 64 ? 64 : bufferSize) {}

bool Reader::startsWith(std::string_view text) {
  if (peek(text.size() - 1) < 0) return false;
  return std::memcmp(buf_.get() + pos_, text.data(), text.size()) == 0;
}

bool Reader::fill(size_t need) {
  while (end_ - pos_ < need) {
    if (eof_) return false;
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
  out_.flush();
  if (!out_) return Error("write error");
  return Error();
}

Error finishWith(Reader& in, Error err, Writer& out) {
  Error written = out.finish();
  if (in.error()) return in.error();
  if (err) return err;
  return written;
}

}  // namespace zoze::minify
