#pragma once
// A zip archive reader on libzip, which is opened on first use. Entries are read in the order of
// the central directory; local headers are checked against it when the archive is opened, and
// each entry's CRC-32 and size when its data has been read to the end.

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace zoze::zip {

/// What the central directory says about one entry.
struct EntryInfo {
  /// The name as stored (no character set conversion).
  std::string name;
  /// A Unix st_mode built from the stored attributes: the Unix mode when the archive records one
  /// (type and permission bits, with set-user, set-group and sticky), else from the MS-DOS
  /// attributes (read-only gives 0444, else 0666; directories 0777). Names ending in "/" are
  /// directories. Without any usable attributes: 0666 for files, 0777 for directories.
  uint32_t mode = 0;
  /// The uncompressed size the archive declares.
  uint64_t size = 0;
};

struct ArchiveState;
struct EntryState;

/// One entry's data, read front to back.
class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();
  /// Reads up to `size` bytes; 0 at the end. A CRC-32 mismatch or data shorter or longer than
  /// declared is an error at the end of the entry ("zip: NAME: CRC error").
  Result<size_t> read(void* buffer, size_t size);
  /// Closes the entry's data; the error as for read().
  Error close();

 private:
  friend class Archive;
  explicit EntryReader(std::unique_ptr<EntryState> state);
  std::unique_ptr<EntryState> state_;
};

/// An archive opened for reading.
class Archive {
 public:
  /// Opens the archive read-only with consistency checks. Errors: "zip: cannot load libzip..."
  /// when the library is missing, else "zip: PATH: LIBZIP TEXT" ("Not a zip archive", ...).
  static Result<Archive> open(const std::string& path);
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  /// The number of entries in the central directory.
  uint64_t count() const;
  /// The entry at `index` (0-based, central-directory order).
  Result<EntryInfo> entry(uint64_t index) const;
  /// Opens the entry's data for reading.
  Result<EntryReader> openEntry(uint64_t index);
  /// Closes the archive; closing twice is harmless.
  Error close();

 private:
  explicit Archive(std::unique_ptr<ArchiveState> state);
  std::unique_ptr<ArchiveState> state_;
};

}  // namespace zoze::zip
