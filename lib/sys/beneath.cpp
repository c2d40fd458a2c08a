/*
 * Opens and creates files, directories and links under a root descriptor, with path resolution
 * held below that root. Beneath's methods go through openBeneath, which asks the kernel by openat2
 * and turns to openWalking when that call is unavailable. To create a directory or a link they
 * open its parent this way and then act on one name inside it. Helpers report failure as -1 with
 * errno set, so errno must survive any cleanup until the error is built. The free functions have
 * no root and take a plain path or an open file.
 */
#include "sys/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zoze::sys {
namespace {

// An owned descriptor for the directories met on the way.
struct Fd {
  // A negative value closes nothing, so the result of a failed open can be stored first and tested
  // afterwards. Copying is deleted because two owners would close the same number twice.
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::vector<std::string> components(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts and "." vanish, so "a//./b/" gives "a", "b" and a leading slash is lost. ".." is
  // kept for the callers to judge.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// The first `count` parts as a path: 2 of a, b, c give "a/b", and 0 gives ".", the root itself.
std::string joined(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

// Kernels before 5.6 (or sandboxes that filter the call) lack openat2: then every element is
// opened on its own and no symbolic link or ".." is followed at all.
// Nothing is followed there, so it also serves where no symbolic link may be met at all.
int openWalking(int root, const std::string& relative, int flags, unsigned mode) {
  auto parts = components(relative);
  if (parts.empty()) return ::openat(root, ".", flags, mode);
  // The loop closes `current` at each step; working on a duplicate keeps the caller's root open.
  int current = ::dup(root);
  if (current < 0) return -1;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // Refused even where it would stay inside, as in "a/../b". EXDEV is also what openat2 reports
    // for a path that leaves the root.
    if (parts[i] == "..") {
      ::close(current);
      errno = EXDEV;
      return -1;
    }
    // With O_PATH, O_NOFOLLOW alone would open a symbolic link itself; O_DIRECTORY makes that
    // fail.
    int next = ::openat(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved because close may overwrite it.
    int err = errno;
    ::close(current);
    if (next < 0) {
      errno = err;
      return -1;
    }
    current = next;
  }
  if (parts.back() == "..") {
    ::close(current);
    errno = EXDEV;
    return -1;
  }
  int fd;
  do {
    fd = ::openat(current, parts.back().c_str(), flags | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  int err = errno;
  ::close(current);
  errno = err;
  return fd;
}

int openBeneath(int root, const std::string& relative, int flags, unsigned mode,
                uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  // openat2 rejects a non-zero mode when nothing is to be created.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = resolve;
  const char* path = relative.empty() ? "." : relative.c_str();
  long fd;
  do {
    // EAGAIN means that a rename or mount elsewhere disturbed the resolution of "..", so the call
    // is worth repeating.
    fd = ::syscall(SYS_openat2, root, path, &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  // `resolve` is not handed on, as the walk follows no link anyway. A link inside the root that
  // openat2 would follow by default therefore fails there.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    return openWalking(root, relative, flags, mode);
  }
  return static_cast<int>(fd);
}

int openParent(int root, const std::vector<std::string>& parts) {
  // `parts` must not be empty, or the subtraction wraps around. A single part yields the root.
  return openBeneath(root, joined(parts, parts.size() - 1), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
}

}  // namespace

Error makeDirectories(const std::string& path, unsigned perm) {
  std::string current = path.starts_with("/") ? "/" : "";
  for (const auto& part : components(path)) {
    current += (current.empty() || current.ends_with("/") ? "" : "/") + part;
    // For "/a/b" this makes "/a", then "/a/b". EEXIST may also mean a plain file, which the stat
    // after the loop finds out.
    if (::mkdir(current.c_str(), perm) != 0 && errno != EEXIST) {
      return pathError("mkdir", current, errno);
    }
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return pathError("mkdir", path, errno);
  if (!S_ISDIR(st.st_mode)) return pathError("mkdir", path, ENOTDIR);
  return {};
}

Error changeMode(File& file, unsigned perm) {
  // Unlike the mode given when a file is created, this one is not reduced by the umask.
  if (::fchmod(file.descriptor(), perm) != 0) return pathError("chmod", file.path(), errno);
  return {};
}

Result<File> createNew(const std::string& path, unsigned perm) {
  int fd;
  do {
    // O_EXCL makes the call fail if the name exists in any form, even as a dangling symbolic link.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return pathError("open", path, errno);
  return File::adopt(fd, path);
}

Result<Beneath> Beneath::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return pathError("open", path, errno);
  return Beneath(fd, path);
}

Beneath::Beneath(Beneath&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // The moved-from object must not close the descriptor in its destructor.
  other.fd_ = -1;
}

Beneath& Beneath::operator=(Beneath&& other) noexcept {
  // Assigning an object to itself would otherwise close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

Beneath::~Beneath() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Beneath::full(const std::string& relative) const {
  if (relative.empty()) return path_;
  return path_ + (path_.ends_with("/") ? "" : "/") + relative;
}

Error Beneath::makeDirectories(const std::string& relative, unsigned perm) {
  return makeDirectories(relative, perm, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
}

Error Beneath::makePlainDirectories(const std::string& relative, unsigned perm) {
  // Refuses every symbolic link on the way, while makeDirectories follows those that stay below
  // the root.
  return makeDirectories(relative, perm, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
}

Error Beneath::makeDirectories(const std::string& relative, unsigned perm, uint64_t resolve) {
  auto parts = components(relative);
  for (size_t i = 1; i <= parts.size(); ++i) {
    // Each round opens the parent anew from the root: for "a/b" it makes "a" in ".", then "b" in
    // "a". An element that already exists, perhaps as a link, is thus resolved under the same
    // rules.
    Fd parent(openBeneath(fd_, joined(parts, i - 1), O_PATH | O_DIRECTORY | O_CLOEXEC, 0, resolve));
    if (parent.fd < 0) return pathError("mkdir", full(joined(parts, i - 1)), errno);
    if (::mkdirat(parent.fd, parts[i - 1].c_str(), perm) != 0 && errno != EEXIST) {
      return pathError("mkdir", full(joined(parts, i)), errno);
    }
  }
  // What is there now must be a directory reached without leaving the root.
  Fd check(
      openBeneath(fd_, joined(parts, parts.size()), O_PATH | O_DIRECTORY | O_CLOEXEC, 0, resolve));
  if (check.fd < 0) return pathError("mkdir", full(relative), errno);
  return {};
}

Result<File> Beneath::createFile(const std::string& relative, unsigned perm) {
  // An existing file is emptied and keeps its mode; `perm` counts only for a new one.
  int fd = openBeneath(fd_, relative, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
  if (fd < 0) return pathError("open", full(relative), errno);
  return File::adopt(fd, full(relative));
}

Error Beneath::makeSymlink(const std::string& target, const std::string& relative) {
  auto parts = components(relative);
  // No parts means the root itself, which already exists. Returning here also keeps openParent and
  // parts.back() from an empty list.
  if (parts.empty())
    return Error("symlink " + target + " " + full(relative) + ": " + errnoText(EEXIST), EEXIST);
  Fd parent(openParent(fd_, parts));
  auto fail = [&](int err) {
    return Error("symlink " + target + " " + full(relative) + ": " + errnoText(err), err);
  };
  if (parent.fd < 0) return fail(errno);
  const char* name = parts.back().c_str();
  // The last name goes straight to symlinkat without passing through openBeneath, so ".." has to
  // be refused by hand.
  if (parts.back() == "..") return fail(EXDEV);
  if (::symlinkat(target.c_str(), parent.fd, name) == 0) return {};
  if (errno != EEXIST) return fail(errno);
  // An existing file or link is replaced. Without AT_REMOVEDIR a directory is not removed, and the
  // call fails instead.
  if (::unlinkat(parent.fd, name, 0) != 0) return fail(errno);
  if (::symlinkat(target.c_str(), parent.fd, name) != 0) return fail(errno);
  return {};
}

}  // namespace zoze::sys
