#include "sys/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys/sys.h"

namespace zoze::sys {
namespace {

// A tree deeper than this is not walked further; git's trees and scratch directories stay far
// below it, and the bound keeps a signal handler's stack use small.
constexpr int kMaxDepth = 256;

struct LinuxDirent64 {
  uint64_t ino;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[];
};

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int emptyDirectory(int dirFd, int depth);

// Removes one entry of the directory `dirFd`; returns 0 or an errno value.
int removeEntry(int dirFd, const char* name, unsigned char type, int depth) {
  if (type != DT_DIR) {
    if (::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT) return 0;
    if (type != DT_UNKNOWN || (errno != EISDIR && errno != EPERM)) return errno;
  }
  int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int rc = emptyDirectory(fd, depth + 1);
  ::close(fd);
  if (rc != 0) return rc;
  if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
  return errno;
}

// Removes every entry of the open directory, reading it again from the start after each pass
// that removed something, since entries removed while reading may shift what a filesystem
// returns next. Only async-signal-safe calls.
int emptyDirectory(int dirFd, int depth) {
  if (depth > kMaxDepth) return ELOOP;
  alignas(8) char buffer[2048];
  for (;;) {
    if (::lseek(dirFd, 0, SEEK_SET) < 0) return errno;
    bool removed = false;
    for (;;) {
      long count = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
      if (count < 0) return errno;
      if (count == 0) break;
      for (long at = 0; at < count;) {
        auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
        at += entry->length;
        if (isDotOrDotDot(entry->name)) continue;
        int rc = removeEntry(dirFd, entry->name, entry->type, depth);
        if (rc != 0) return rc;
        removed = true;
      }
    }
    if (!removed) return 0;
  }
}

// removeTree() on a C string, returning 0 or an errno value, for the signal handler.
int removeTreeAt(const char* path, RemoveRoot root) {
  if (root == RemoveRoot::Yes) {
    if (::unlink(path) == 0 || errno == ENOENT) return 0;
    if (errno != EISDIR && errno != EPERM) return errno;
  }
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int rc = emptyDirectory(fd, 0);
  ::close(fd);
  if (rc != 0) return rc;
  if (root == RemoveRoot::Yes && ::rmdir(path) != 0 && errno != ENOENT) return errno;
  return 0;
}

// The armed trees. A slot's path is written while it is free and signals are blocked, and
// only then marked armed, so the handler never reads a half-written path. Constant-initialised:
// the 32 kB stay untouched zero pages unless a tree is armed, instead of costing every start a
// page fault per slot.
constexpr int kSlots = 8;
struct Slot {
  std::atomic<bool> armed{false};
  RemoveRoot root = RemoveRoot::Yes;
  bool atExit = false;
  char path[PATH_MAX] = {};
};
constinit Slot slots[kSlots];

constexpr int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                            SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                            SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};

void removeArmedTrees(int signal) {
  for (Slot& slot : slots) {
    if (slot.armed.exchange(false)) removeTreeAt(slot.path, slot.root);
  }
  // The signal stays blocked until the handler returns; with the default action restored it
  // then ends the process as it would have without us (a fault recurs at the same instruction).
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

sigset_t handledSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int signal : kSignals) ::sigaddset(&set, signal);
  return set;
}

// Removes the trees armed for removal at exit.
void removeTreesAtExit() {
  SignalsBlocked blocked;
  for (Slot& slot : slots) {
    if (slot.atExit && slot.armed.exchange(false)) removeTreeAt(slot.path, slot.root);
  }
}

// Installs the handler for every signal whose action is the default one; a signal the process
// was told to ignore (nohup, a background job's SIGINT) stays ignored. Checked at every arming,
// since another handler (the progress bars') may have been put back to the default meanwhile.
void installHandlers() {
  static bool exitHook = false;
  if (!exitHook) {
    exitHook = true;
    std::atexit(removeTreesAtExit);
  }
  struct sigaction action = {};
  action.sa_handler = removeArmedTrees;
  action.sa_mask = handledSignals();
  for (int signal : kSignals) {
    struct sigaction old;
    if (::sigaction(signal, nullptr, &old) != 0) continue;
    if (old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

}  // namespace

std::string memoryTempDirectory() {
  struct stat st;
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) &&
      ::access("/dev/shm", W_OK | X_OK) == 0) {
    return "/dev/shm";
  }
  std::string tmp = getEnv("TMPDIR");
  return tmp.empty() ? "/tmp" : tmp;
}

Result<std::string> makePrivateDirectory(const std::string& parent, std::string_view prefix) {
  std::string pattern = parent;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix;
  pattern += std::to_string(::getpid());
  pattern += "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return pathError("mkdtemp", pattern, errno);
  return std::string(buffer.data());
}

Error removeTree(const std::string& path, RemoveRoot root) {
  int rc = removeTreeAt(path.c_str(), root);
  if (rc != 0) return pathError("remove", path, rc);
  return {};
}

std::string firstMissingDirectory(const std::string& path) {
  std::string current = path;
  std::string missing;
  for (;;) {
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    if (current.empty()) return missing;
    struct stat st;
    if (::lstat(current.c_str(), &st) == 0 || errno != ENOENT) return missing;
    missing = current;
    size_t slash = current.rfind('/');
    if (slash == std::string::npos) return missing;
    current.resize(slash == 0 ? 1 : slash);
  }
}

bool isEmptyDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isDotOrDotDot(entry->d_name)) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

SignalsBlocked::SignalsBlocked() {
  sigset_t set = handledSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalsBlocked::~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

TreeRemoval::TreeRemoval(const std::string& path, RemoveRoot root, AtExit atExit)
    : path_(path), root_(root) {
  if (path.size() >= PATH_MAX) return;
  SignalsBlocked blocked;
  installHandlers();
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    if (slot.armed.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.root = root;
    slot.atExit = atExit == AtExit::Remove;
    slot.armed.store(true);
    slot_ = i;
    return;
  }
}

TreeRemoval::~TreeRemoval() {
  if (!done_) ignore(remove());
}

void TreeRemoval::release() {
  if (slot_ >= 0) {
    SignalsBlocked blocked;
    slots[slot_].armed.store(false);
    slot_ = -1;
  }
  done_ = true;
}

Error TreeRemoval::remove() {
  if (done_) return {};
  // The tree is removed before it is disarmed, so a signal in between still finds it.
  Error error = removeTree(path_, root_);
  release();
  return error;
}

}  // namespace zoze::sys
