#pragma once
// Thin wrappers over the operating system's file, process and user calls, returning error
// values whose texts read like "open PATH: no such file or directory".

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze::sys {

/// What a status query tells about a file.
struct FileInfo {
  uint32_t mode = 0;  // st_mode: type and permission bits
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  bool isDirectory() const;
  bool isRegular() const;
};

/// The status of the path, following symbolic links; the error is "stat PATH: ...".
Result<FileInfo> statPath(const std::string& path);

/// True when both describe one file: the same device and inode (links lead to the same file).
bool sameFile(const FileInfo& a, const FileInfo& b);

/// True when both paths exist and name the same file, also through links; false when either
/// status cannot be read.
bool sameFile(const std::string& a, const std::string& b);

/// True when the error of a status query or open means that the path does not exist.
bool isNotExist(const Error& error);

/// True when the error is a permission failure.
bool isPermission(const Error& error);

/// The mode in the usual notation: type letters (d, L, D, p, S, u, g, c, t) or "-", then three
/// rwx triplets, as in "drwxr-xr-x" and "-rw-r--r--".
std::string modeString(uint32_t mode);

/// Makes `newPath` a hard link to `oldPath`; the error is "link OLD NEW: ...".
Error hardLink(const std::string& oldPath, const std::string& newPath);

/// Creates a symbolic link at `linkPath` pointing to `target`; the error is "symlink T L: ...".
Error symbolicLink(const std::string& target, const std::string& linkPath);

/// Removes a file; the error is "remove PATH: ...".
Error removeFile(const std::string& path);

/// Renames a file; the error is "rename OLD NEW: ...".
Error renameFile(const std::string& oldPath, const std::string& newPath);

/// An open file descriptor, closed when the object goes away.
class File {
 public:
  /// Append writes at the end of the file, whatever else writes to it.
  enum class Mode { Read, WriteTruncate, ReadWriteTruncate, WriteNoTruncate, Append };
  /// Opens the path; files are created (permission bits `perm`, less the umask) by the write modes.
  static Result<File> open(const std::string& path, Mode mode, unsigned perm = 0666);
  /// Standard input or output, not closed by this object.
  static File standardInput();
  static File standardOutput();
  /// Takes ownership of an open descriptor; `path` names it in error texts.
  static File adopt(int fd, std::string path) { return File(fd, std::move(path), true); }

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  /// Reads up to `size` bytes; 0 at end of file; the error is "read PATH: ...".
  Result<size_t> read(void* buffer, size_t size);
  /// Reads until `size` bytes or end of file; returns how many were read.
  Result<size_t> readFull(void* buffer, size_t size);
  /// Reads until `size` bytes or end of file from byte `offset` on, leaving the file position
  /// alone (for devices such as /dev/mem); returns how many were read.
  Result<size_t> readFullAt(void* buffer, size_t size, uint64_t offset);
  /// Writes all bytes; the error is "write PATH: ...".
  Error write(std::string_view data);
  /// Flushes to stable storage; the error is "sync PATH: ...".
  Error sync();
  /// The status of the open file.
  Result<FileInfo> stat();
  /// Closes now; the error is "close PATH: ...". Closing twice is harmless.
  Error close();
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  File(int fd, std::string path, bool owned) : fd_(fd), path_(std::move(path)), owned_(owned) {}
  int fd_ = -1;
  std::string path_;
  bool owned_ = true;
};

/// A file without a name in `directory`, for reading and writing, gone when it is closed (or
/// the process ends): O_TMPFILE, or a name removed at once where the file system lacks it. The
/// error is "open DIRECTORY: ...".
Result<File> openUnnamedFile(const std::string& directory);

/// Copies what is left of `in` to `out` in 1 MiB pieces, up to the end of `in`; the error is the
/// failed read's or write's.
Error copyData(File& in, File& out);

/// Asks the kernel to back the range with huge pages where it can: a buffer of many megabytes
/// that is written once then costs a few hundred page faults instead of one per 4 KiB. A hint:
/// nothing happens where the kernel does not support it.
void adviseHugePages(void* address, size_t size);

/// The path of the running executable, as the kernel reports it, cleaned.
Result<std::string> executablePath();

/// An account of the user database.
struct UserAccount {
  std::string username;
  std::string name;  // the full name: the comment field up to its first comma
  std::string uid;
  std::string gid;
  std::string homeDir;
};

/// The account of the given user id; the error is "user: unknown userid N" when there is none.
Result<UserAccount> lookupUserId(unsigned uid);

/// The process's real and effective user and group ids.
unsigned realUserId();
unsigned realGroupId();
unsigned effectiveUserId();
unsigned effectiveGroupId();

/// The absolute path of the current working directory; the error is "getwd: ...".
Result<std::string> workingDirectory();

/// 64 unpredictable bits from the kernel's random source, never waiting for it; when it has none
/// to give, the wall clock's nanoseconds mixed with the process id and a count of the calls, so
/// that no two calls of one process give the same bits.
uint64_t randomBits();

/// An environment variable's value, empty when unset.
std::string getEnv(const char* name);

}  // namespace zoze::sys
