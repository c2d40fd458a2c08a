#pragma once
// Output files that appear under their name only when they are complete.
//
// A PendingFile is written beside its destination, in the same directory, under a temporary
// name (".NAME.XXXXXX.part") that is created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW: never an
// existing file, never through a symbolic link) with the permission bits asked for, less the
// umask. commit() closes it and renames it into place in one step, so a reader of the
// destination sees either what was there before or the whole new file. Until then an existing
// destination stays untouched.
//
// The temporary file is removed
//   - by discard(), and by the destructor of a file that was not committed: call discard() or
//     let it go on any read, write or decoding failure;
//   - when a signal ends the process (SIGINT, SIGTERM, SIGHUP and the other terminating ones),
//     through the slots of sys::TreeRemoval (at most eight pending files and trees at once; a
//     ninth is still removed by discard() and the destructor, only not on a signal);
//   - when the process ends through exit() (a fatal log line) while the file is pending.
// A crash that no handler sees (SIGKILL, a power cut) leaves the temporary name, never a partial
// file under the destination's name.
//
// What stands at the destination decides where the file goes:
//   - nothing, a regular file, or a dangling symbolic link (with Existing::Replace): the
//     temporary file beside it is renamed to its name (a dangling link is replaced, not followed);
//   - a symbolic link to a regular file (Existing::Replace): the temporary file is made beside
//     the file the link leads to and renamed over it, so the link stays and leads to the new file;
//   - a device, a pipe or a socket (also through a link): it is opened and written directly, as
//     /dev/null or /dev/stdout must be; commit() only closes it and discard() cannot undo writes;
//   - with Existing::Keep, anything at all (a dangling link too): "create DEST: file exists".
//
// Error texts name the destination, not the temporary name: "open DEST: permission denied",
// "write DEST: no space left on device", "rename DEST: ...".
//
// Writing from several threads: file().descriptor() may be used for pwrite() at offsets while
// the object lives; commit() and discard() must come after every writer has finished.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/sys.h"

namespace zoze::sys {

class TreeRemoval;

/// Whether committing may replace a file that exists at the destination by then.
enum class Existing {
  Replace,  // the new file takes the place of the old one (which keeps its name until then)
  Keep,     // create() and commit() fail with "create DEST: file exists" when anything, a
            // dangling symbolic link included, stands (or has appeared) at the destination
};

class PendingFile {
 public:
  /// Creates the temporary file beside `destination` (see above for links and devices). `perm`
  /// (0644, 0666, ...) is reduced by the umask; when an existing regular file is replaced, the
  /// new file takes the old one's permission bits instead, so that replacing a private file does
  /// not publish its contents. Fails, creating nothing, when the directory cannot be written
  /// ("open DEST: ..."), when the destination is a directory ("open DEST: is a directory"), when
  /// it is an existing file that this process may not write ("open DEST: permission denied"),
  /// as opening the destination itself would, and as Existing::Keep says.
  static Result<PendingFile> create(const std::string& destination, unsigned perm,
                                    Existing existing);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  /// Discards the file unless it was committed.
  ~PendingFile();

  /// Writes all bytes at the file position; the error is "write DEST: ...". A failed write
  /// leaves the file pending: the caller discards it.
  Error write(std::string_view data);
  /// The open temporary file (its error texts name the destination).
  File& file() { return file_; }

  /// Closes the file and renames it to the destination. On failure ("close DEST: ...", "rename
  /// DEST: ...", "create DEST: file exists") the temporary file is removed and nothing is left
  /// under either name. After a commit, successful or not, the object holds nothing.
  Error commit();
  /// Closes and removes the temporary file now; the destination stays as it was.
  void discard();

  const std::string& destination() const { return destination_; }
  /// The temporary name; empty once committed or discarded, and for a device written directly.
  const std::string& temporaryPath() const { return temporary_; }

 private:
  PendingFile(File file, std::string destination, std::string temporary, Existing existing);
  File file_;
  std::string destination_;
  std::string target_;  // the destination, or the regular file that a link there leads to
  std::string temporary_;
  Existing existing_ = Existing::Replace;
  std::unique_ptr<TreeRemoval> removal_;
};

}  // namespace zoze::sys
