/*
 * Wraps the operating system's file, account and process calls and turns their failures into error
 * values built from errno. File ties a descriptor to the path its messages name: its factory
 * functions create it, a move hands the descriptor over, and close() or the destructor lets it go.
 * Loops in read() and write() hide interrupted calls, and write() also hides partial ones, so
 * copyData() only has to pass blocks along. Apart from a call counter in randomBits(), the free
 * functions keep no state of their own.
 */
#include "sys/sys.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zoze::sys {
namespace {

Error linkError(std::string_view op, const std::string& a, const std::string& b, int errnum) {
  return Error(std::string(op) + " " + a + " " + b + ": " + errnoText(errnum), errnum);
}

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.mode = st.st_mode;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.size = st.st_size;
  return info;
}

}  // namespace

bool FileInfo::isDirectory() const { return S_ISDIR(mode); }
bool FileInfo::isRegular() const { return S_ISREG(mode); }

Result<FileInfo> statPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return pathError("stat", path, errno);
  return infoOf(st);
}

bool sameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool sameFile(const std::string& a, const std::string& b) {
  auto first = statPath(a);
  auto second = statPath(b);
  // The results are dereferenced only after both are known to hold a status, so the order of these
  // tests matters.
  return first && second && sameFile(*first, *second);
}

Error copyData(File& in, File& out) {
  std::string buffer(1 << 20, '\0');
  for (;;) {
    auto n = in.read(buffer.data(), buffer.size());
    if (!n) return n.error();
    if (*n == 0) return {};
    // Only the bytes just read are passed on, since a read may fill less than the whole buffer.
    if (Error err = out.write(std::string_view(buffer.data(), *n))) return err;
  }
}

void adviseHugePages(void* address, size_t size) { ::madvise(address, size, MADV_HUGEPAGE); }

// ENOTDIR counts as well: it is the answer for "a/b" when "a" is a plain file, so nothing can
// exist at that path.
bool isNotExist(const Error& error) { return error.code() == ENOENT || error.code() == ENOTDIR; }

bool isPermission(const Error& error) { return error.code() == EACCES || error.code() == EPERM; }

// The type and special letters are added in a fixed order and can combine: a directory with mode
// 1777 gives "dtrwxrwxrwx", and a character device with mode 0620 gives "Dcrw--w----".
std::string modeString(uint32_t mode) {
  std::string out;
  if (S_ISDIR(mode)) out += 'd';
  if (S_ISLNK(mode)) out += 'L';
  if (S_ISBLK(mode) || S_ISCHR(mode)) out += 'D';
  if (S_ISFIFO(mode)) out += 'p';
  if (S_ISSOCK(mode)) out += 'S';
  if (mode & S_ISUID) out += 'u';
  if (mode & S_ISGID) out += 'g';
  if (S_ISCHR(mode)) out += 'c';
  if (mode & S_ISVTX) out += 't';
  if (out.empty()) out += '-';
  static const char kRwx[] = "rwxrwxrwx";
  // Walks the permission bits from 0400 down to 0001, so 0644 becomes "rw-r--r--".
  for (int i = 0; i < 9; ++i) out += (mode & (1u << (8 - i))) ? kRwx[i] : '-';
  return out;
}

Error hardLink(const std::string& oldPath, const std::string& newPath) {
  if (::link(oldPath.c_str(), newPath.c_str()) != 0) {
    return linkError("link", oldPath, newPath, errno);
  }
  return {};
}

Error symbolicLink(const std::string& target, const std::string& linkPath) {
  if (::symlink(target.c_str(), linkPath.c_str()) != 0) {
    return linkError("symlink", target, linkPath, errno);
  }
  return {};
}

Error removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    int err = errno;
    // Linux answers EISDIR when unlink meets a directory, so an empty directory is removed here
    // too. If rmdir fails, the saved unlink error is reported rather than rmdir's.
    if (err == EISDIR && ::rmdir(path.c_str()) == 0) return {};
    return pathError("remove", path, err);
  }
  return {};
}

Error renameFile(const std::string& oldPath, const std::string& newPath) {
  if (::rename(oldPath.c_str(), newPath.c_str()) != 0) {
    return linkError("rename", oldPath, newPath, errno);
  }
  return {};
}

Result<File> File::open(const std::string& path, Mode mode, unsigned perm) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::WriteTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::ReadWriteTruncate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    // Existing contents stay, and writing starts at byte 0, over what is there.
    case Mode::WriteNoTruncate:
      flags |= O_WRONLY | O_CREAT;
      break;
    case Mode::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, perm);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return pathError("open", path, errno);
  return File(fd, path, true);
}

Result<File> openUnnamedFile(const std::string& directory) {
  int fd;
  do {
    fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  // EOPNOTSUPP comes from a file system without O_TMPFILE, EISDIR from a kernel that does not know
  // the flag; both lead to the named fallback.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    std::string name = directory + "/.zoze-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // The open descriptor keeps the file alive after its name is gone.
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return pathError("open", directory, errno);
  return File::adopt(fd, directory);
}

File File::standardInput() { return File(0, "/dev/stdin", false); }
File File::standardOutput() { return File(1, "/dev/stdout", false); }

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), owned_(other.owned_) {
  // Leaves the source without a descriptor, so its destructor does not close the one that now
  // belongs here.
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Writers close explicitly to see the error; here only a descriptor is let go.
    ignore(close());
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    owned_ = other.owned_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { ignore(close()); }

Result<size_t> File::read(void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return pathError("read", path_, errno);
  }
}

Result<size_t> File::readFull(void* buffer, size_t size) {
  size_t total = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (total < size) {
    auto n = read(bytes + total, size - total);
    if (!n) return n.error();
    // A short read is not the end of the file, as pipes often return less than asked; only 0 ends
    // the loop early.
    if (*n == 0) break;
    total += *n;
  }
  return total;
}

Result<size_t> File::readFullAt(void* buffer, size_t size, uint64_t offset) {
  size_t total = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (total < size) {
    ssize_t n = ::pread(fd_, bytes + total, size - total, static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return pathError("read", path_, errno);
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

Error File::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("write", path_, errno);
    }
    // Drops what the kernel accepted: if 4 of 10 bytes were written, the next round sends the
    // other 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Error File::sync() {
  if (::fsync(fd_) != 0) return pathError("sync", path_, errno);
  return {};
}

Result<FileInfo> File::stat() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return pathError("stat", path_, errno);
  return infoOf(st);
}

Error File::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  // Cleared before the system call, so a failed close is not tried again on a number that may by
  // then belong to another file.
  fd_ = -1;
  // Standard input and output stay open for the process; only this object forgets them.
  if (!owned_) return {};
  if (::close(fd) != 0) return pathError("close", path_, errno);
  return {};
}

Result<std::string> executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error("readlink /proc/self/exe: " + errnoText(ec.value()));
  return path.lexically_normal().string();
}

Result<UserAccount> lookupUserId(unsigned uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no suggestion, and the buffer then starts at 16 KiB.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  int rc;
  // ERANGE means the entry did not fit, so the buffer doubles until it reaches at least 1 MiB.
  while ((rc = ::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // A return of 0 with a null result means that no such account exists.
  if (rc != 0 || found == nullptr) {
    return Error("user: unknown userid " + std::to_string(uid));
  }
  UserAccount account;
  account.username = pw.pw_name ? pw.pw_name : "";
  std::string gecos = pw.pw_gecos ? pw.pw_gecos : "";
  // "Build User,Room 5" gives "Build User"; without a comma, find returns npos and the whole field
  // is kept.
  account.name = gecos.substr(0, gecos.find(','));
  account.uid = std::to_string(pw.pw_uid);
  account.gid = std::to_string(pw.pw_gid);
  account.homeDir = pw.pw_dir ? pw.pw_dir : "";
  return account;
}

unsigned realUserId() { return ::getuid(); }
unsigned realGroupId() { return ::getgid(); }
unsigned effectiveUserId() { return ::geteuid(); }
unsigned effectiveGroupId() { return ::getegid(); }

Result<std::string> workingDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE is worth another try with a larger buffer; other errors end the search at once.
    if (errno != ERANGE || buffer.size() >= (1u << 20))
      return Error("getwd: " + errnoText(errno), errno);
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

uint64_t randomBits() {
  uint64_t bits = 0;
  // With GRND_NONBLOCK the call fails instead of waiting for the random source to be ready, and
  // the code below takes over.
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
  static std::atomic<uint64_t> calls{0};
  auto now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // Multiplication binds before the shift, and the shift before XOR, so the process id lands in
  // the upper half. The counter sets apart calls made within one clock tick.
  return now * 6364136223846793005ULL ^ static_cast<uint64_t>(::getpid()) << 32 ^
         ++calls * 1442695040888963407ULL;
}

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace zoze::sys
