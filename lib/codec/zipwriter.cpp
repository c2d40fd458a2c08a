/*
 * Writes zip archives in two ways that share the same field layout. The whole-archive writer
 * appends each entry's header, deflated data and descriptor to one buffer and notes what the
 * central directory must repeat, then writes that directory and the end record from its notes. The
 * streaming pair only returns the bytes around data that the caller sends itself: first the
 * header, then, once the checksum and both sizes are known, the trailer. Offsets count from the
 * first byte of the archive, so nothing may precede it in the output.
 */
#include "codec/zipwriter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/byteorder.h"
#include "format/utf8.h"

namespace zoze::zip {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint16_t kVersion20 = 20;
constexpr uint16_t kFlagDescriptor = 1u << 3;
constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint64_t kMax32 = UINT32_MAX;

// What the central directory repeats about each entry.
struct Written {
  // Points into the caller's entry, which outlives this record because the records are local to
  // `writeArchive`.
  std::string_view name;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

// Appends little-endian fields to a ByteBuffer.
class Appender {
 public:
  explicit Appender(codec::ByteBuffer& out) : out_(out) {}
  bool u16(uint16_t v) {
    char bytes[2];
    storeLE16(bytes, v);
    return raw(std::string_view(bytes, 2));
  }
  bool u32(uint32_t v) {
    char bytes[4];
    storeLE32(bytes, v);
    return raw(std::string_view(bytes, 4));
  }
  // Returns false when the buffer cannot grow, so a chain of calls joined by && stops at the first
  // field that does not fit.
  bool raw(std::string_view data) {
    size_t at = out_.size();
    if (!out_.resize(at + data.size())) return false;
    if (!data.empty()) std::copy(data.begin(), data.end(), out_.data() + at);
    return true;
  }

 private:
  codec::ByteBuffer& out_;
};

}  // namespace

// A tab counts as outside, so "tab\there" is flagged; the Latin-1 name "caf\xe9" is outside too
// but fails the UTF-8 check and stays unflagged.
bool needsUtf8Flag(std::string_view name) {
  bool outside = false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7e) outside = true;
  }
  return outside && validUtf8(name);
}

// After an error `out` holds whatever had been written so far, not a usable archive. No entries at
// all gives just the 22-byte end record.
Error writeArchive(std::span<const Entry> entries, int level, codec::ByteBuffer& out) {
  const Error noMemory("zip: out of memory");
  out.resize(0);
  Appender put(out);
  std::vector<Written> written;
  for (const auto& entry : entries) {
    if (entry.name.size() > UINT16_MAX) return Error("zip: FileHeader.Name too long");
    // The buffer's size is checked as well because it becomes this entry's 32-bit offset below.
    if (entry.data.size() > kMax32 || out.size() > kMax32) return Error("zip: entry too large");
    Written w;
    w.name = entry.name;
    w.flags = kFlagDescriptor | (needsUtf8Flag(entry.name) ? kFlagUtf8 : 0);
    w.offset = static_cast<uint32_t>(out.size());
    w.size = static_cast<uint32_t>(entry.data.size());
    w.crc = codec::crc32(0, entry.data);
    // After the method come time, date, CRC and both sizes, all zero, then the name's length and
    // an empty extra field: 30 bytes before the name.
    bool ok = put.u32(kLocalSignature) && put.u16(kVersion20) && put.u16(w.flags) &&
              put.u16(kMethodDeflate) && put.u16(0) && put.u16(0) && put.u32(0) && put.u32(0) &&
              put.u32(0) && put.u16(static_cast<uint16_t>(entry.name.size())) && put.u16(0) &&
              put.raw(entry.name);
    if (!ok) return noMemory;
    // `deflateRaw` appends to the buffer, so the compressed size is the growth from here.
    size_t dataStart = out.size();
    if (codec::deflateRaw(entry.data, level, out)) return noMemory;
    uint64_t compressed = out.size() - dataStart;
    if (compressed > kMax32) return Error("zip: entry too large");
    w.compressedSize = static_cast<uint32_t>(compressed);
    if (!(put.u32(kDescriptorSignature) && put.u32(w.crc) && put.u32(w.compressedSize) &&
          put.u32(w.size))) {
      return noMemory;
    }
    written.push_back(w);
  }
  uint64_t directoryStart = out.size();
  for (const auto& w : written) {
    bool ok = put.u32(kCentralSignature) && put.u16(kVersion20) && put.u16(kVersion20) &&
              put.u16(w.flags) && put.u16(kMethodDeflate) && put.u16(0) && put.u16(0) &&
              put.u32(w.crc) && put.u32(w.compressedSize) && put.u32(w.size) &&
              put.u16(static_cast<uint16_t>(w.name.size())) && put.u16(0) && put.u16(0) &&
              put.u16(0) && put.u16(0) && put.u32(0) && put.u32(w.offset) && put.raw(w.name);
    if (!ok) return noMemory;
  }
  uint64_t directorySize = out.size() - directoryStart;
  // Checked before the narrowing casts below; the end record counts entries in 16 bits, so 65535
  // is the most it can hold.
  if (directoryStart > kMax32 || directorySize > kMax32 || written.size() > UINT16_MAX) {
    return Error("zip: entry too large");
  }
  auto count = static_cast<uint16_t>(written.size());
  bool ok = put.u32(kEndSignature) && put.u16(0) && put.u16(0) && put.u16(count) &&
            put.u16(count) && put.u32(static_cast<uint32_t>(directorySize)) &&
            put.u32(static_cast<uint32_t>(directoryStart)) && put.u16(0);
  if (!ok) return noMemory;
  return {};
}

}  // namespace zoze::zip

namespace zoze::zip {
namespace {

constexpr uint16_t kVersion45 = 45;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kLocatorSignature = 0x07064b50;
constexpr uint16_t kZip64Tag = 1;

void add16(std::string& out, uint16_t v) {
  char b[2];
  storeLE16(b, v);
  out.append(b, 2);
}
void add32(std::string& out, uint32_t v) {
  char b[4];
  storeLE32(b, v);
  out.append(b, 4);
}
void add64(std::string& out, uint64_t v) {
  char b[8];
  storeLE64(b, v);
  out.append(b, 8);
}

// Shared by the local header and the central directory so that both carry the same flags.
uint16_t entryFlags(const StreamedEntry& entry) {
  return kFlagDescriptor | (needsUtf8Flag(entry.name) ? kFlagUtf8 : 0);
}

// The Zip64 extra field with both sizes.
void addZip64Extra(std::string& out, uint64_t size, uint64_t compressedSize) {
  add16(out, kZip64Tag);
  // Counts only the two sizes; with the tag and this length the field takes 20 bytes, the extra
  // length both headers state. The uncompressed size comes first here, the reverse of the
  // descriptor.
  add16(out, 16);
  add64(out, size);
  add64(out, compressedSize);
}

}  // namespace

Result<std::string> entryHeader(const StreamedEntry& entry) {
  if (entry.name.size() > UINT16_MAX) return Error("zip: FileHeader.Name too long");
  std::string out;
  add32(out, kLocalSignature);
  add16(out, entry.zip64 ? kVersion45 : kVersion20);
  add16(out, entryFlags(entry));
  add16(out, kMethodDeflate);
  add16(out, 0);
  add16(out, 0);
  add32(out, 0);
  add32(out, entry.zip64 ? UINT32_MAX : 0);
  add32(out, entry.zip64 ? UINT32_MAX : 0);
  add16(out, static_cast<uint16_t>(entry.name.size()));
  add16(out, entry.zip64 ? 20 : 0);
  out += entry.name;
  // The sizes are still unknown at this point, so zeros hold their place and the descriptor brings
  // the real ones.
  if (entry.zip64) addZip64Extra(out, 0, 0);
  return out;
}

// Needs the same name and `zip64` as the call to `entryHeader`, since the header's length is
// worked out again from them.
std::string entryTrailer(const StreamedEntry& entry) {
  const uint64_t headerSize = 30 + entry.name.size() + (entry.zip64 ? 20 : 0);
  // A local header without the Zip64 extra field (the size was not known when it was written)
  // still gets 8-byte sizes in the descriptor and the Zip64 fields in the central directory
  // once a size reaches ffffffff, the value that means "see the Zip64 field".
  const bool sizes64 = entry.zip64 || entry.size >= kMax32 || entry.compressedSize >= kMax32;
  const uint64_t descriptorSize = sizes64 ? 24 : 16;
  const uint64_t directoryStart = headerSize + entry.compressedSize + descriptorSize;
  // With a 5-byte name and 4-byte sizes, 35 + 16 bytes surround the data, so a compressed size of
  // ffffffcc puts the directory exactly at ffffffff and needs the 64-bit end record; one byte less
  // does not.
  const bool end64 = sizes64 || directoryStart >= kMax32;
  std::string out;
  add32(out, kDescriptorSignature);
  add32(out, entry.crc);
  if (sizes64) {
    add64(out, entry.compressedSize);
    add64(out, entry.size);
  } else {
    add32(out, static_cast<uint32_t>(entry.compressedSize));
    add32(out, static_cast<uint32_t>(entry.size));
  }
  add32(out, kCentralSignature);
  add16(out, sizes64 ? kVersion45 : kVersion20);
  add16(out, sizes64 ? kVersion45 : kVersion20);
  add16(out, entryFlags(entry));
  add16(out, kMethodDeflate);
  add16(out, 0);
  add16(out, 0);
  add32(out, entry.crc);
  add32(out, sizes64 ? UINT32_MAX : static_cast<uint32_t>(entry.compressedSize));
  add32(out, sizes64 ? UINT32_MAX : static_cast<uint32_t>(entry.size));
  add16(out, static_cast<uint16_t>(entry.name.size()));
  add16(out, sizes64 ? 20 : 0);
  add16(out, 0);
  add16(out, 0);
  add16(out, 0);
  add32(out, 0);
  add32(out, 0);  // the local header is at offset 0
  out += entry.name;
  if (sizes64) addZip64Extra(out, entry.size, entry.compressedSize);
  // `out` holds just the descriptor and the directory so far, so this must be taken before any end
  // record is added. A 5-byte name gives 51, or 71 with the Zip64 field.
  const uint64_t directorySize = out.size() - descriptorSize;
  if (end64) {
    const uint64_t end64At = directoryStart + directorySize;
    add32(out, kEnd64Signature);
    // The record's length without its signature and this field: 56 - 12.
    add64(out, 44);
    add16(out, kVersion45);
    add16(out, kVersion45);
    add32(out, 0);
    add32(out, 0);
    add64(out, 1);
    add64(out, 1);
    add64(out, directorySize);
    add64(out, directoryStart);
    add32(out, kLocatorSignature);
    add32(out, 0);
    // The locator gives the position of the 64-bit end record, which directly follows the
    // directory.
    add64(out, end64At);
    add32(out, 1);
  }
  add32(out, kEndSignature);
  add16(out, 0);
  add16(out, 0);
  add16(out, 1);
  add16(out, 1);
  add32(out, static_cast<uint32_t>(directorySize));
  // The real start is kept whenever it fits, even if a 64-bit end record was written because of
  // the sizes, as for 5 GiB that deflate to 5 MiB.
  add32(out, directoryStart >= kMax32 ? UINT32_MAX : static_cast<uint32_t>(directoryStart));
  add16(out, 0);
  return out;
}

}  // namespace zoze::zip
