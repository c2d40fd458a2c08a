#pragma once
// A zip archive writer (PKWARE APPNOTE) for archives built whole in memory. Every entry has
// the same plain layout, which any reader accepts:
//   local header (version needed 20, flag bit 3, deflate, time and date 0, CRC and sizes 0,
//   no extra field), the name, the DEFLATE data, a data descriptor with its signature;
//   then the central directory (version made by 20, no extra field, no comment, no attributes)
//   and the end record. Flag bit 11 (UTF-8 name) is set only for a name that holds characters
//   outside printable ASCII and is valid UTF-8.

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

}  // namespace zoze::zip
