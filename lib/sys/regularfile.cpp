#include "sys/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace zoze::sys {

Result<std::optional<FileInfo>> linkStatus(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<FileInfo>();
    return pathError("lstat", path, errno);
  }
  FileInfo info;
  info.mode = st.st_mode;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.size = st.st_size;
  return std::optional<FileInfo>(info);
}

Result<File> openRegularForWrite(const std::string& path, bool append, unsigned perm) {
  // O_NONBLOCK: opening a FIFO with no reader fails at once instead of waiting for one.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
  int fd = ::open(path.c_str(), flags, perm);
  if (fd < 0) {
    // O_NOFOLLOW's answer for a symbolic link.
    if (errno == ELOOP) return Error("open " + path + ": not a regular file", ELOOP);
    return pathError("open", path, errno);
  }
  File file = File::adopt(fd, path);
  struct stat st;
  if (::fstat(fd, &st) != 0) return pathError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Error("open " + path + ": not a regular file", EINVAL);
  if (::fcntl(fd, F_SETFL, flags & ~(O_NONBLOCK | O_CREAT | O_NOFOLLOW | O_CLOEXEC)) != 0) {
    return pathError("fcntl", path, errno);
  }
  // Only a file with contents is emptied: ext4 takes the truncation of a file for a rewrite in
  // place and flushes it to disk on close.
  if (!append && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    return pathError("truncate", path, errno);
  }
  return file;
}

std::optional<std::string> getAttribute(const std::string& path, const std::string& name) {
  std::string value(4096, '\0');
  ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(static_cast<size_t>(n));
  return value;
}

Error setAttribute(File& file, const std::string& name, const std::string& value) {
  if (::fsetxattr(file.descriptor(), name.c_str(), value.data(), value.size(), 0) != 0) {
    return pathError("setxattr", file.path(), errno);
  }
  return {};
}

Error removeAttribute(File& file, const std::string& name) {
  if (::fremovexattr(file.descriptor(), name.c_str()) != 0 && errno != ENODATA) {
    return pathError("removexattr", file.path(), errno);
  }
  return {};
}

}  // namespace zoze::sys
