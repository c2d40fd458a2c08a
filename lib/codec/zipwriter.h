#pragma once
// A zip archive writer (PKWARE APPNOTE) for archives built whole in memory. Every entry has
// the same plain layout, which any reader accepts:
//   local header (version needed 20, flag bit 3, deflate, time and date 0, CRC and sizes 0,
//   no extra field), the name, the DEFLATE data, a data descriptor with its signature;
//   then the central directory (version made by 20, no extra field, no comment, no attributes)
//   and the end record. Flag bit 11 (UTF-8 name) is set only for a name that holds characters
//   outside printable ASCII and is valid UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/codec.h"

namespace zoze::zip {

/// One entry to be written: its name and its contents.
struct Entry {
  std::string name;
  std::string_view data;
};

/// Whether a name gets the UTF-8 flag: it holds a byte outside printable ASCII (0x20 to 0x7e)
/// and is valid UTF-8 as a whole.
bool needsUtf8Flag(std::string_view name);

/// Builds an archive of the entries, each deflated at `level` (1 to 12), into `out` (replaced).
/// Errors: "zip: FileHeader.Name too long" for a name of 64 KiB or more, "zip: entry too large"
/// for contents or an archive of 4 GiB or more (this writer has no zip64 records),
/// "zip: out of memory".
Error writeArchive(std::span<const Entry> entries, int level, codec::ByteBuffer& out);

/// The framing of a single-entry archive written as its data streams by: the local header,
/// then the entry's DEFLATE data, then `entryTrailer` (the data descriptor, the central
/// directory and the end record). With `zip64` (an entry known to reach 4 GiB, as zip(1)
/// decides) the entry takes the Zip64 extensions: version needed 45, 32-bit fields set to
/// ffffffff, a Zip64 extra field in both headers, 8-byte sizes in the descriptor, and the Zip64
/// end record with its locator. Without it the layout is the one above, and an entry whose size
/// was not known when its header was written (standard input) keeps that header: only when a
/// size reaches ffffffff does the trailer take Zip64, with 8-byte sizes in the descriptor, version
/// 45 and the Zip64 extra field in the central directory, and the Zip64 end record (which alone
/// is added when the sizes fit but the central directory starts at ffffffff or beyond). The name
/// must be shorter than 64 KiB ("zip: FileHeader.Name too long" otherwise).
struct StreamedEntry {
  std::string name;
  bool zip64 = false;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
};
Result<std::string> entryHeader(const StreamedEntry& entry);
/// The bytes after the data.
std::string entryTrailer(const StreamedEntry& entry);

}  // namespace zoze::zip
