#pragma once
// Creating directories and files, and a directory handle that keeps every path it is given inside
// itself (for unpacking archives whose entry names come from elsewhere).

#include <cstdint>
#include <string>

#include "base/error.h"
#include "sys/sys.h"

namespace zoze::sys {

/// Creates the directory and any missing parents with permission bits `perm` (less the umask);
/// an existing directory is success. The error is "mkdir PATH: ...".
Error makeDirectories(const std::string& path, unsigned perm);

/// Sets the open file's permission bits exactly (the umask plays no part); the error is
/// "chmod PATH: ...".
Error changeMode(File& file, unsigned perm);

/// Creates a new file at the path for writing, failing if anything exists there, a symbolic link
/// too (O_CREAT | O_EXCL | O_NOFOLLOW: a link is never followed); permission bits `perm` less the
/// umask. The error is "open PATH: ...".
Result<File> createNew(const std::string& path, unsigned perm);

/// An open directory under which relative paths are resolved without ever leaving it: ".."
/// elements and symbolic links (also ones met on the way, also absolute ones) may be used only
/// while they stay beneath the directory; anything else fails with "... PATH: invalid cross-device
/// link" (EXDEV) or "too many levels of symbolic links" as the kernel reports it.
class Beneath {
 public:
  /// Opens the directory; the error is "open PATH: ...".
  static Result<Beneath> open(const std::string& path);

  Beneath(Beneath&& other) noexcept;
  Beneath& operator=(Beneath&& other) noexcept;
  Beneath(const Beneath&) = delete;
  Beneath& operator=(const Beneath&) = delete;
  ~Beneath();

  /// Creates the relative directory and its missing parents with `perm` (less the umask); an
  /// existing directory is success. Errors name the full path: "mkdir ROOT/REL: ...".
  Error makeDirectories(const std::string& relative, unsigned perm);
  /// As makeDirectories, but no symbolic link may be met at all, not even one that stays
  /// beneath the root: one on the way fails with "too many levels of symbolic links" (ELOOP).
  Error makePlainDirectories(const std::string& relative, unsigned perm);
  /// Opens the relative path for writing, created (with `perm` less the umask) or truncated.
  /// The parent directory must exist. The error is "open ROOT/REL: ...".
  Result<File> createFile(const std::string& relative, unsigned perm);
  /// Makes a symbolic link at the relative path pointing to `target`, replacing a file or link
  /// that is there. The link itself is not checked; resolving it later is. The error is
  /// "symlink TARGET ROOT/REL: ...".
  Error makeSymlink(const std::string& target, const std::string& relative);
  /// The root path the handle was opened with.
  const std::string& path() const { return path_; }

 private:
  Beneath(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  std::string full(const std::string& relative) const;
  Error makeDirectories(const std::string& relative, unsigned perm, uint64_t resolve);
  int fd_ = -1;
  std::string path_;
};

}  // namespace zoze::sys
