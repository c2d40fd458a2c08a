#pragma once
// Directory trees that a command creates for itself and must not leave behind: private scratch
// directories, and removal that also runs when the process is ended by a signal.

#include <signal.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze::sys {

/// Whether removing a tree removes its top directory too or only empties it.
enum class RemoveRoot { Yes, No };

/// Whether an armed tree is also removed when the process ends through exit() (a fatal log line,
/// say), where the objects that would remove it are never destroyed.
enum class AtExit { Keep, Remove };

/// The directory for short-lived private data that should stay in memory: the shared-memory
/// mount /dev/shm when it is a directory this process may write, else $TMPDIR, else /tmp.
std::string memoryTempDirectory();

/// Creates a new directory that only its owner may enter (mode 0700) inside `parent`, named
/// `prefix`, the process id, a hyphen and six random characters (so that the directories of one
/// process can be told), and returns its path. The error is "mkdtemp PATH: ...".
Result<std::string> makePrivateDirectory(const std::string& parent, std::string_view prefix);

/// Removes `path` and everything beneath it, never following symbolic links; with
/// RemoveRoot::No the directory itself stays, empty. A path that does not exist is no error.
/// Uses only async-signal-safe calls, so a signal handler may call it. The error is
/// "remove PATH: ..." for the first entry that could not be removed.
Error removeTree(const std::string& path, RemoveRoot root);

/// The nearest of `path` and its parents that does not exist yet: the directory that creating
/// `path` with all its parents would make first. Empty when `path` exists already.
std::string firstMissingDirectory(const std::string& path);

/// True when `path` is an existing directory without entries.
bool isEmptyDirectory(const std::string& path);

/// Removes a directory tree (as removeTree does) when the object goes away, and also when the
/// process is ended by a signal that can be caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
/// SIGABRT, SIGSEGV and the other terminating ones): the handler removes every armed tree and
/// the signal then takes its default course, so the exit status still tells the signal. With
/// AtExit::Remove the tree also goes when the process calls exit() while it is armed. A path
/// that names a file rather than a directory (with RemoveRoot::Yes) is removed as such, which
/// is how sys/pending.h cleans up its temporary files. At most eight trees are armed at once;
/// arming a ninth, or a path longer than PATH_MAX, is refused (armed() is false) and the tree is
/// then only removed when the object goes away.
///
/// The handlers are installed, for the signals whose action is the default one, whenever a tree
/// is armed; a signal the process ignores stays ignored, and one that another part of the
/// program handles at that moment (the progress bars) is left to that handler.
/// Blocks the signals on which armed trees are removed, for the life of the object (the thread's
/// mask; a signal that arrives meanwhile is delivered when the object goes). A file made and armed
/// for removal inside one such scope is never left behind by a signal between the two.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

class TreeRemoval {
 public:
  TreeRemoval(const std::string& path, RemoveRoot root, AtExit atExit = AtExit::Keep);
  TreeRemoval(const TreeRemoval&) = delete;
  TreeRemoval& operator=(const TreeRemoval&) = delete;
  ~TreeRemoval();

  /// True when a signal would remove the tree.
  bool armed() const { return slot_ >= 0; }
  /// Keeps the tree: neither the destructor nor a signal removes it any more.
  void release();
  /// Removes the tree now (then forgets it); the error as for removeTree().
  Error remove();

 private:
  std::string path_;
  RemoveRoot root_;
  int slot_ = -1;
  bool done_ = false;
};

}  // namespace zoze::sys
