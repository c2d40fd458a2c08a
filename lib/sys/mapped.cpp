/*
 * Loads a file or stream whole and hands it out as one block of bytes, either a private read-only
 * mapping or an owned string. The path reader tries the mapping first and otherwise passes the
 * open file to the stream reader. Whichever way is taken, the mapped flag records who owns the
 * bytes, and so whether destruction and move assignment must unmap them.
 */
#include "sys/mapped.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace zoze::sys {

struct WholeInputAccess {
  static void adopt(WholeInput& in, std::string&& text) {
    in.owned_ = std::move(text);
    in.data_ = in.owned_.data();
    in.size_ = in.owned_.size();
    in.mapped_ = false;
  }
  static void map(WholeInput& in, const void* address, size_t size) {
    in.data_ = static_cast<const char*>(address);
    in.size_ = size;
    in.mapped_ = true;
  }
};

WholeInput::WholeInput(WholeInput&& other) noexcept { *this = std::move(other); }

WholeInput& WholeInput::operator=(WholeInput&& other) noexcept {
  if (this == &other) return *this;
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
  mapped_ = other.mapped_;
  size_ = other.size_;
  // A mapping keeps its address when it changes hands, but a short string may store its characters
  // inside the object itself, so the pointer is taken again from the moved string.
  if (mapped_) {
    data_ = other.data_;
  } else {
    owned_ = std::move(other.owned_);
    data_ = owned_.data();
  }
  other.data_ = nullptr;
  other.size_ = 0;
  other.mapped_ = false;
  other.owned_.clear();
  return *this;
}

WholeInput::~WholeInput() {
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
}

void WholeInput::release(size_t from, size_t to) const {
  if (!mapped_ || to > size_ || from >= to) return;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down, so a page shared with bytes outside the range stays.
  // With 4096-byte pages, from 100 to 10000 gives back only offsets 4096 to 8192.
  uintptr_t start = (reinterpret_cast<uintptr_t>(data_) + from + page - 1) / page * page;
  uintptr_t end = (reinterpret_cast<uintptr_t>(data_) + to) / page * page;
  if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

WholeRead readWholeStream(File& file) {
  WholeRead result;
  std::string buffer;
  size_t used = 0;
  size_t chunk = 1 << 16;
  for (;;) {
    if (buffer.size() - used < chunk) buffer.resize(used + chunk);
    auto n = file.read(buffer.data() + used, buffer.size() - used);
    if (!n) {
      result.error = n.error();
      break;
    }
    if (*n == 0) break;
    used += *n;
    // Grow geometrically so that a large stream costs a bounded number of copies.
    if (chunk < (size_t{1} << 26) && used >= chunk * 4) chunk *= 2;
  }
  // Cuts off the unfilled tail. After a read error the bytes received so far are still handed over
  // beside the error.
  buffer.resize(used);
  WholeInputAccess::adopt(result.input, std::move(buffer));
  return result;
}

WholeRead readWholeFile(const std::string& path, PrivateCopy copy) {
  WholeRead result;
  auto file = File::open(path, File::Mode::Read);
  if (!file) {
    result.error = file.error();
    return result;
  }
  auto info = file->stat();
  // Empty regular files include the kernel's generated files (/proc), whose size says nothing;
  // those are read like a stream.
  if (copy == PrivateCopy::WhenNeeded && info && info->isRegular() && info->size > 0 &&
      static_cast<uint64_t>(info->size) <= SIZE_MAX) {
    size_t size = static_cast<size_t>(info->size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->descriptor(), 0);
    if (address != MAP_FAILED) {
      ::madvise(address, size, MADV_SEQUENTIAL);
      WholeInputAccess::map(result.input, address, size);
      return result;
    }
  }
  return readWholeStream(*file);
}

}  // namespace zoze::sys
