#pragma once
// Files that must be regular files: the downloader's output, which is resumed or replaced in
// place and so must never be written through a symbolic link or into a device or FIFO, and the
// extended attributes it keeps on a partial file.

#include <optional>
#include <string>

#include "base/error.h"
#include "sys/sys.h"

namespace zoze::sys {

/// The status of the path itself (a symbolic link is not followed); nullopt when nothing is
/// there. The error is "lstat PATH: ...".
Result<std::optional<FileInfo>> linkStatus(const std::string& path);

/// Opens the regular file at `path` for writing, creating it (permission bits `perm`, less the
/// umask) when it does not exist, never following a symbolic link and never blocking on a FIFO:
/// "open PATH: not a regular file" for anything else there. `append` keeps the contents and
/// writes at the end; otherwise the file is emptied.
Result<File> openRegularForWrite(const std::string& path, bool append, unsigned perm);

/// The extended attribute `name` of the file at `path` (a symbolic link is not followed), or
/// nullopt when it has none, when the file system keeps none, or when it is longer than 4096
/// bytes.
std::optional<std::string> getAttribute(const std::string& path, const std::string& name);

/// Sets or removes the extended attribute `name` of the open file. Removing one the file does
/// not have is no error. The errors are "setxattr PATH: ..." and "removexattr PATH: ...".
Error setAttribute(File& file, const std::string& name, const std::string& value);
Error removeAttribute(File& file, const std::string& name);

}  // namespace zoze::sys
