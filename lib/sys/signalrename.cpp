/*
 * Arms one process-wide rename for as long as the object lives. The constructor copies both paths
 * into static buffers, raises the pending flag and then installs the handler. The handler and the
 * destructor both clear that flag, so the rename runs at most once.
 */
#include "sys/signalrename.h"

#include <limits.h>
#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <cstring>

namespace zoze::sys {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Written before the handlers are installed and read only by them.
char fromPath[PATH_MAX];
char toPath[PATH_MAX];
std::atomic<bool> pending{false};
struct sigaction previous[NSIG];
bool installed[NSIG];

void renameBack(int signal) {
  if (pending.exchange(false)) ::rename(fromPath, toPath);
  // Blocked while this handler runs: delivered once it returns, to the action it found.
  ::sigaction(signal, &previous[signal], nullptr);
  installed[signal] = false;
  ::raise(signal);
}

}  // namespace

RenameOnSignal::RenameOnSignal(const std::string& from, const std::string& to) {
  if (from.size() >= PATH_MAX || to.size() >= PATH_MAX || pending.load()) return;
  std::memcpy(fromPath, from.c_str(), from.size() + 1);
  std::memcpy(toPath, to.c_str(), to.size() + 1);
  pending = true;
  struct sigaction action = {};
  action.sa_handler = renameBack;
  ::sigemptyset(&action.sa_mask);
  // All four signals are blocked while the handler runs, so a second one cannot interrupt the
  // rename.
  for (int signal : kSignals) ::sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) {
    struct sigaction old;
    // An ignored signal is never marked installed, so the destructor leaves its action alone.
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, &previous[signal]);
    installed[signal] = true;
  }
  armed_ = true;
}

RenameOnSignal::~RenameOnSignal() {
  if (!armed_) return;
  pending = false;
  for (int signal : kSignals) {
    if (installed[signal]) ::sigaction(signal, &previous[signal], nullptr);
    installed[signal] = false;
  }
}

}  // namespace zoze::sys
