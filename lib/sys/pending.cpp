#include "sys/pending.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "sys/tree.h"

namespace zoze::sys {
namespace {

// Room for the dot, the separators and the random part within a file name's 255 bytes.
constexpr size_t kMaxBaseName = 200;
constexpr int kAttempts = 64;

// Six characters from the alphabet of mkstemp, from the kernel's random source (or the clock
// and the process id where that is not available).
std::string randomSuffix() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t bits = randomBits();
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kAlphabet[bits % 62];
    bits /= 62;
  }
  return suffix;
}

// The directory part (with its slash, or empty for the working directory) and the last element.
void splitPath(const std::string& path, std::string& directory, std::string& base) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory.clear();
    base = path;
  } else {
    directory = path.substr(0, slash + 1);
    base = path.substr(slash + 1);
  }
}

// Renames without replacing anything at `to`: renameat2's RENAME_NOREPLACE, or where the file
// system does not offer it, a hard link (which never replaces either) and removal of the old name.
int renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

}  // namespace

Result<PendingFile> PendingFile::create(const std::string& destination, unsigned perm,
                                        Existing existing) {
  // Where the new file will be renamed to: the destination, or the file a link there leads to.
  std::string target = destination;
  struct stat st;
  bool replacing = false;
  if (::lstat(destination.c_str(), &st) == 0) {
    if (existing == Existing::Keep) return pathError("create", destination, EEXIST);
    if (S_ISLNK(st.st_mode) && ::stat(destination.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) {
        char* resolved = ::realpath(destination.c_str(), nullptr);
        if (resolved == nullptr) return pathError("open", destination, errno);
        target = resolved;
        std::free(resolved);
      }
    } else if (S_ISLNK(st.st_mode)) {
      st.st_mode = 0;  // a dangling link: replaced by the new file, never followed
    }
    if (S_ISDIR(st.st_mode)) return pathError("open", destination, EISDIR);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) ||
        S_ISSOCK(st.st_mode)) {
      // A device or a pipe is written as it is: there is nothing to rename over it.
      auto direct = File::open(destination, File::Mode::WriteTruncate, perm);
      if (!direct) return direct.error();
      return PendingFile(std::move(*direct), destination, std::string(), existing);
    }
    if (S_ISREG(st.st_mode)) {
      // What opening the file itself would refuse is refused before anything is written.
      if (::access(target.c_str(), W_OK) != 0 && errno == EACCES) {
        return pathError("open", destination, EACCES);
      }
      replacing = true;
    }
  } else if (errno != ENOENT) {
    return pathError("open", destination, errno);
  }
  std::string directory, base;
  splitPath(target, directory, base);
  if (base.size() > kMaxBaseName) base.resize(kMaxBaseName);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string temporary = directory + "." + base + "." + randomSuffix() + ".part";
    // From the file's creation until its removal is armed, a signal waits: none can leave it.
    SignalsBlocked blocked;
    int fd;
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  replacing ? 0600 : perm);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return pathError("open", destination, errno);
    }
    if (replacing) ::fchmod(fd, st.st_mode & 0777);
    PendingFile pending(File::adopt(fd, destination), destination, std::move(temporary), existing);
    pending.target_ = std::move(target);
    return pending;
  }
  return pathError("open", destination, EEXIST);
}

PendingFile::PendingFile(File file, std::string destination, std::string temporary,
                         Existing existing)
    : file_(std::move(file)),
      destination_(std::move(destination)),
      target_(destination_),
      temporary_(std::move(temporary)),
      existing_(existing) {
  if (!temporary_.empty()) {
    removal_ = std::make_unique<TreeRemoval>(temporary_, RemoveRoot::Yes, AtExit::Remove);
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : file_(std::move(other.file_)),
      destination_(std::move(other.destination_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      existing_(other.existing_),
      removal_(std::move(other.removal_)) {
  other.temporary_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    destination_ = std::move(other.destination_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    existing_ = other.existing_;
    removal_ = std::move(other.removal_);
    other.temporary_.clear();
  }
  return *this;
}

PendingFile::~PendingFile() { discard(); }

Error PendingFile::write(std::string_view data) { return file_.write(data); }

Error PendingFile::commit() {
  Error error = file_.close();
  if (!removal_) return error;  // written in place (a device), or committed already
  if (!error) {
    int rc = 0;
    if (existing_ == Existing::Keep) {
      rc = renameNoReplace(temporary_.c_str(), target_.c_str());
      if (rc == EEXIST) error = pathError("create", destination_, EEXIST);
    } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      rc = errno;
    }
    if (rc != 0 && !error) error = pathError("rename", destination_, rc);
  }
  if (error) {
    discard();
    return error;
  }
  // The temporary name is gone (removing it again only matters after the hard-link fallback,
  // and a failure there leaves only a hidden name behind).
  ignore(removal_->remove());
  removal_.reset();
  temporary_.clear();
  return {};
}

void PendingFile::discard() {
  // Nothing of the file is kept, so neither a failed close nor a failed removal (of a name in a
  // directory that was writable a moment ago) changes what the caller reports.
  ignore(file_.close());
  if (removal_) {
    ignore(removal_->remove());
    removal_.reset();
  }
  temporary_.clear();
}

}  // namespace zoze::sys
