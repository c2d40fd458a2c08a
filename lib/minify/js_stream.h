#pragma once
// Buffered byte input and output for the HTML and JavaScript minifiers. The input side checks
// that the bytes are well-formed UTF-8 without NUL bytes as they arrive (text in these formats has
// neither; binary data nearly always does), so a tokenizer never has to, and it keeps only a fixed
// window of the stream in memory.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zoze::minify {

/// The largest single token (a string literal, a tag, an embedded script) a minifier holds in
/// memory; a longer one stops the minifier with an error instead of growing without bound.
inline constexpr size_t kMaxTokenSize = size_t{16} << 20;

/// Reads an istream through a window; peek and get return -1 at the end of the valid input.
/// Invalid UTF-8, a NUL byte or a read failure ends the valid input early and is kept in error().
class ByteReader {
 public:
  explicit ByteReader(std::istream& in) : in_(in), buf_(kChunk * 2) {}

  /// The byte k places ahead of the current one (k small), or -1 past the end.
  int peek(size_t k = 0) {
    if (pos_ + k >= end_ && !fill(k + 1)) return -1;
    return static_cast<unsigned char>(buf_[pos_ + k]);
  }
  /// The current byte, consumed; -1 at the end.
  int get() {
    if (pos_ >= end_ && !fill(1)) return -1;
    int c = static_cast<unsigned char>(buf_[pos_++]);
    if (c == '\n') ++line_;
    return c;
  }
  /// Consumes n bytes that peek has already shown.
  void skip(size_t n) {
    for (size_t i = 0; i < n; ++i) get();
  }
  /// True when the bytes ahead start with text, compared without regard to ASCII case.
  bool startsWithNoCase(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      int c = peek(i);
      if (c < 0 || lower(c) != lower(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
  }
  /// The bytes from the current one up to the end of the window (at least one byte unless at
  /// the end). Used by fast paths that scan plain runs without a call per byte.
  std::string_view window() {
    if (pos_ >= end_) fill(1);
    return std::string_view(buf_.data() + pos_, end_ - pos_);
  }
  /// Consumes n bytes of window(); they must hold no line end.
  void advance(size_t n) { pos_ += n; }
  /// The line number of the current byte, from 1.
  size_t line() const { return line_; }
  /// Invalid UTF-8 or a read failure met so far; empty otherwise.
  const Error& error() const { return err_; }

  static int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

 private:
  static constexpr size_t kChunk = 64 * 1024;

  // Makes at least `need` bytes available from pos_ when the input has them.
  bool fill(size_t need) {
    while (end_ - pos_ < need) {
      if (eof_) return false;
      if (pos_ > 0) {
        // Keep the unvalidated tail of the previous read with the bytes still to be consumed.
        size_t keep = raw_ - pos_;
        std::copy(buf_.begin() + pos_, buf_.begin() + raw_, buf_.begin());
        end_ -= pos_;
        raw_ = keep;
        pos_ = 0;
      }
      if (buf_.size() < raw_ + kChunk) buf_.resize(raw_ + kChunk);
      in_.read(buf_.data() + raw_, static_cast<std::streamsize>(kChunk));
      size_t got = static_cast<size_t>(in_.gcount());
      if (in_.bad()) {
        err_ = Error("read error");
        eof_ = true;
      }
      if (got == 0) eof_ = true;
      raw_ += got;
      validate();
    }
    return true;
  }

  // Moves end_ over every complete, valid UTF-8 sequence read so far. A sequence cut by the read
  // boundary waits for the next read; anything invalid ends the input with an error.
  void validate() {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buf_.data());
    size_t i = end_;
    while (i < raw_) {
      unsigned char c = p[i];
      if (c < 0x80) {
        if (c == 0) return invalid(i, "NUL byte in input");
        ++i;
        continue;
      }
      size_t n;
      unsigned char lo = 0x80, hi = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        n = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      } else {
        return invalid(i, "invalid UTF-8");
      }
      if (i + n >= raw_) {
        if (eof_) return invalid(i, "invalid UTF-8");
        break;
      }
      if (p[i + 1] < lo || p[i + 1] > hi) return invalid(i, "invalid UTF-8");
      for (size_t k = 2; k <= n; ++k) {
        if (p[i + k] < 0x80 || p[i + k] > 0xBF) return invalid(i, "invalid UTF-8");
      }
      i += n + 1;
    }
    end_ = i;
  }

  void invalid(size_t at, const char* what) {
    end_ = at;
    raw_ = at;
    eof_ = true;
    if (!err_) err_ = Error(what);
  }

  std::istream& in_;
  std::vector<char> buf_;
  size_t pos_ = 0;  // next byte to hand out
  size_t end_ = 0;  // end of the validated bytes
  size_t raw_ = 0;  // end of the bytes read
  bool eof_ = false;
  size_t line_ = 1;
  Error err_;
};

/// Collects output and hands it to an ostream in large writes.
class ByteWriter {
 public:
  explicit ByteWriter(std::ostream& out) : out_(out) { buf_.reserve(kChunk + 1024); }
  ~ByteWriter() { flush(); }
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void put(char c) {
    buf_.push_back(c);
    if (buf_.size() >= kChunk) flush();
  }
  void write(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= kChunk) flush();
  }
  /// Writes what is held; false when the stream has failed.
  bool flush() {
    if (!buf_.empty()) {
      out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
      buf_.clear();
    }
    return static_cast<bool>(out_);
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  std::ostream& out_;
  std::string buf_;
};

}  // namespace zoze::minify
