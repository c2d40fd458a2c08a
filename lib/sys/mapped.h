#pragma once
// Whole-input access for commands that work on a file at once: a regular file is mapped into
// memory read-only instead of being copied; anything else (standard input, a pipe, a device, a
// file the kernel will not map) is read into an owned buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/sys.h"

namespace zoze::sys {

/// The whole contents of a file or stream, mapped or read. Movable, not copyable.
class WholeInput {
 public:
  WholeInput() = default;
  WholeInput(WholeInput&& other) noexcept;
  WholeInput& operator=(WholeInput&& other) noexcept;
  WholeInput(const WholeInput&) = delete;
  WholeInput& operator=(const WholeInput&) = delete;
  ~WholeInput();

  /// The bytes; empty when nothing could be read.
  std::string_view view() const { return {data_, size_}; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(data_); }
  size_t size() const { return size_; }
  /// Says that bytes [from, to) will not be read for a while: a mapping gives back the whole
  /// pages among them (read again from the file if they are), a buffer keeps them.
  void release(size_t from, size_t to) const;

 private:
  friend struct WholeInputAccess;
  const char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  std::string owned_;
};

/// What a whole read gives: the bytes read (possibly fewer than the file holds) and the error
/// that stopped it ("open PATH: ...", "read PATH: ..."), empty when everything was read.
struct WholeRead {
  WholeInput input;
  Error error;
};

/// Reads the whole file at `path`, mapping it when it is a regular file that can be mapped.
/// `PrivateCopy::Always` reads it into memory instead, for callers that are about to replace the
/// same file (a mapping would see the file change under it).
enum class PrivateCopy { WhenNeeded, Always };
WholeRead readWholeFile(const std::string& path, PrivateCopy copy = PrivateCopy::WhenNeeded);

/// Reads the open file (standard input, for one) until its end.
WholeRead readWholeStream(File& file);

}  // namespace zoze::sys
