#pragma once
// A rename that runs if the process is ended by a signal: a step that moved something aside
// (the installed toolchain, say) is undone when the user interrupts what follows.

#include <string>

namespace zoze::sys {

/// While the object lives, SIGINT, SIGTERM, SIGHUP or SIGQUIT renames `from` back to `to` before
/// the signal takes its course: the handler renames (async-signal-safe), puts back the action
/// that was in place when the object was made, and raises the signal again, so a handler that
/// was there (or the default action, ending the process) still runs and the exit status tells
/// the signal. A signal the process ignores stays ignored. One object at a time; the destructor
/// disarms it and puts the previous actions back. Paths longer than PATH_MAX are not armed.
class RenameOnSignal {
 public:
  RenameOnSignal(const std::string& from, const std::string& to);
  RenameOnSignal(const RenameOnSignal&) = delete;
  RenameOnSignal& operator=(const RenameOnSignal&) = delete;
  ~RenameOnSignal();

  /// True when a signal would rename.
  bool armed() const { return armed_; }

 private:
  bool armed_ = false;
};

}  // namespace zoze::sys
