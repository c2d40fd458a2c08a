#pragma once
// Buffered reading and writing shared by all six minifiers. The reader checks that the input is
// UTF-8 (with the decoder of lib/format) without NUL bytes as it fills its buffer, so binary data
// stops a minifier at the first bad byte; it then reports the end of input and keeps the reason
// in error().

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "minifier/chars.h"

namespace zoze::minify {

/// The longest single token (a string, a selector, an attribute, a declaration) a minifier holds
/// in memory; anything longer stops it with an error instead of growing without bound.
inline constexpr size_t kMaxToken = 16 << 20;

/// The same bound for the style and markup minifiers (CSS, HTML, XML, SVG), which keep their
/// memory below 32 MiB whatever the input: a token, a rule or a tag may hold this much, and
/// embedded content past a quarter of it is written as it stands.
inline constexpr size_t kMaxHeld = 4 << 20;

class Reader {
 public:
  /// A reader with a buffer of `bufferSize` bytes (it grows only for a longer lookahead).
  explicit Reader(std::istream& in, size_t bufferSize = 256 << 10);

  /// The byte `k` places ahead (0 is the next one), or -1 past the end of the input.
  int peek(size_t k = 0) {
    if (pos_ + k < end_) return static_cast<unsigned char>(buf_[pos_ + k]);
    return fill(k + 1) ? static_cast<unsigned char>(buf_[pos_ + k]) : -1;
  }
  /// Consumes and returns the next byte, or -1 at the end.
  int get() {
    int c = peek();
    if (c >= 0) ++pos_;
    if (c == '\n') ++line_;
    return c;
  }
  /// Consumes n bytes that peek has already shown.
  void skip(size_t n = 1) {
    for (size_t i = 0; i < n; ++i) line_ += buf_[pos_ + i] == '\n';
    pos_ += n;
  }
  /// Consumes n bytes of window() that hold no line end.
  void advance(size_t n) { pos_ += n; }
  /// The line number of the next byte, from 1.
  size_t line() const { return line_; }
  /// True when the bytes ahead start with text, compared without regard to ASCII case.
  bool startsWithNoCase(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      int c = peek(i);
      if (c < 0 ||
          lowerAscii(c) != lowerAscii(static_cast<int>(static_cast<unsigned char>(text[i]))))
        return false;
    }
    return true;
  }
  /// The bytes that are buffered now (at least one unless the input is used up).
  std::string_view window() {
    if (pos_ >= end_) fill(1);
    return std::string_view(buf_.get() + pos_, end_ - pos_);
  }
  /// True when the next bytes are exactly `text`.
  bool startsWith(std::string_view text);
  /// Why the input ended early (bad UTF-8, a NUL byte, a read failure); empty otherwise.
  const Error& error() const { return err_; }

 private:
  bool fill(size_t need);

  std::istream& in_;
  std::unique_ptr<char[]> buf_;  // not cleared: only bytes read are ever looked at
  size_t cap_;
  size_t pos_ = 0;  // next byte to hand out
  size_t end_ = 0;  // end of the checked bytes
  size_t raw_ = 0;  // end of the bytes read (a split UTF-8 sequence waits here)
  bool eof_ = false;
  size_t line_ = 1;
  Error err_;
};

class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}
  ~Writer() { flush(); }
  void put(char c) {
    buf_.push_back(c);
    if (buf_.size() >= kChunk) flush();
  }
  void write(std::string_view text) {
    buf_.append(text);
    if (buf_.size() >= kChunk) flush();
  }
  void flush();
  /// Flushes and reports whether every byte reached the stream.
  Error finish();

 private:
  static constexpr size_t kChunk = 64 << 10;
  std::ostream& out_;
  std::string buf_;
};

/// Appends `c` to `token`, failing once the token passes `limit`.
inline bool appendCapped(std::string& token, char c, size_t limit = kMaxToken) {
  if (token.size() >= limit) return false;
  token.push_back(c);
  return true;
}

/// The error for a token past kMaxToken.
inline Error tooLong(std::string_view what) { return Error(std::string(what) + " too long"); }

/// The first error of the reader, the minifier and the writer, in that order.
Error finishWith(Reader& in, Error err, Writer& out);

}  // namespace zoze::minify
