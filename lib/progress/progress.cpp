#include "progress/progress.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "format/size.h"

namespace zoze {

namespace progress_detail {

struct BarState {
  mutable std::mutex textMutex;  // guards the texts, which the redraw thread reads
  std::string prefix;
  std::string postfix;
  std::atomic<int64_t> total{0};
  std::atomic<int64_t> value{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> totalBytes{0};
  std::atomic<uint64_t> startBytes{0};
  std::atomic<bool> bytesShown{false};
  std::atomic<int64_t> startNanos{0};
  std::atomic<bool> finished{false};
};

}  // namespace progress_detail

using progress_detail::BarState;

struct ProgressAccess {
  static const std::shared_ptr<BarState>& state(const ProgressBar& bar) { return bar.state_; }
};

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kWidthWithoutTerminal = 80;

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

BarView viewOf(const BarState& bar) {
  BarView view;
  {
    std::lock_guard lock(bar.textMutex);
    view.prefix = bar.prefix;
    view.postfix = bar.postfix;
  }
  view.value = bar.value.load();
  view.total = bar.total.load();
  view.bytesShown = bar.bytesShown.load();
  view.bytes = bar.bytes.load();
  view.totalBytes = bar.totalBytes.load();
  view.startBytes = bar.startBytes.load();
  int64_t start = bar.startNanos.load();
  if (start != 0) view.seconds = static_cast<double>(nowNanos() - start) / 1e9;
  return view;
}

size_t codePoints(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The text cut after `limit` code points.
std::string cutToCodePoints(std::string text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] & 0xC0) == 0x80) continue;
    if (count == limit) {
      text.resize(i);
      break;
    }
    ++count;
  }
  return text;
}

// The state the signal handlers need, kept in plain variables that are set before the handlers
// are installed and cleared only after they are removed.
struct termios savedTermios;
struct termios quietTermios;
volatile sig_atomic_t terminalFd = -1;   // the terminal whose echo is off, or -1
volatile sig_atomic_t savedStdout = -1;  // the original standard output while it is captured
volatile sig_atomic_t savedStderr = -1;  // the original standard error while it is captured

// Signals whose default action ends the process; the terminal is put back before they do.
constexpr int kFatalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
struct sigaction previousActions[65];
bool handlerInstalled[65];

void putTerminalBack() {
  if (terminalFd >= 0) tcsetattr(terminalFd, TCSANOW, &savedTermios);
  if (savedStdout >= 0) dup2(savedStdout, STDOUT_FILENO);
  if (savedStderr >= 0) dup2(savedStderr, STDERR_FILENO);
}

void raiseDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void onFatalSignal(int signal) {
  int savedErrno = errno;
  putTerminalBack();
  const struct sigaction& before = previousActions[signal];
  if (before.sa_handler == SIG_DFL && !(before.sa_flags & SA_SIGINFO)) {
    raiseDefault(signal);
  } else {
    // A handler of another part of the program was there first (one that undoes a step when the
    // process is interrupted): it gets the signal once this one returns.
    sigaction(signal, &before, nullptr);
    handlerInstalled[signal] = false;
    raise(signal);
  }
  errno = savedErrno;
}

void onStopSignal(int signal);

void installStopHandler() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z: the shell gets the terminal with its echo; when the program continues in the
// foreground, the echo goes off again.
void onStopSignal(int signal) {
  int savedErrno = errno;
  int fd = terminalFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &savedTermios);
  raiseDefault(signal);
  installStopHandler();
  if (fd >= 0 && tcgetpgrp(fd) == getpgrp()) tcsetattr(fd, TCSANOW, &quietTermios);
  errno = savedErrno;
}

void installSignalHandlers() {
  for (int signal : kFatalSignals) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    handlerInstalled[signal] = false;
    if (current.sa_handler == SIG_IGN && !(current.sa_flags & SA_SIGINFO)) continue;
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &previousActions[signal]);
    handlerInstalled[signal] = true;
  }
  struct sigaction current {};
  sigaction(SIGTSTP, nullptr, &current);
  handlerInstalled[SIGTSTP] = false;
  if (current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO)) {
    previousActions[SIGTSTP] = current;
    installStopHandler();
    handlerInstalled[SIGTSTP] = true;
  }
}

void removeSignalHandlers() {
  for (int signal : kFatalSignals) {
    if (handlerInstalled[signal]) sigaction(signal, &previousActions[signal], nullptr);
    handlerInstalled[signal] = false;
  }
  if (handlerInstalled[SIGTSTP]) sigaction(SIGTSTP, &previousActions[SIGTSTP], nullptr);
  handlerInstalled[SIGTSTP] = false;
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

int terminalWidth(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kWidthWithoutTerminal;
}

Error terminalError(int errnum) {
  return Error("progress: terminal settings: " + errnoText(errnum), errnum);
}

// TERM=dumb, or no TERM at all: a terminal that knows no escape sequences.
bool isDumbTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::string_view(term) == "dumb";
}

// The bars being shown: at most one group, or one bar on its own, at a time.
class Display {
 public:
  // Shows the bars. With `echoRequired`, a terminal whose echo cannot be switched off is an
  // error; without, the bars are drawn anyway.
  Error show(std::vector<std::shared_ptr<BarState>> bars, bool alone, bool echoRequired) {
    std::lock_guard lock(mutex_);
    if (shown_) return Error("progress: bars are shown already");
    // Standard output when it is the terminal; else standard error when that is, so that data
    // and reports redirected from standard output stay clean while the bars still show.
    drawFd_ = isatty(STDOUT_FILENO) == 1   ? STDOUT_FILENO
              : isatty(STDERR_FILENO) == 1 ? STDERR_FILENO
                                           : -1;
    onTerminal_ = drawFd_ >= 0;
    if (onTerminal_) {
      dumb_ = isDumbTerminal();
      if (Error err = takeTerminal(echoRequired)) return err;
    }
    bars_ = std::move(bars);
    alone_ = alone;
    shown_ = true;
    static std::once_flag atExitOnce;
    std::call_once(atExitOnce, [] { std::atexit([] { display().hide(); }); });
    if (onTerminal_) thread_ = std::thread([this] { redraw(); });
    return Error();
  }

  // Stops showing the bars and draws their final state.
  void hide() {
    std::lock_guard lock(mutex_);
    if (!shown_) return;
    shown_ = false;
    if (!onTerminal_) {
      std::string lines;
      for (const auto& bar : bars_) lines += renderBar(viewOf(*bar), kWidthWithoutTerminal) + "\n";
      std::fwrite(lines.data(), 1, lines.size(), stdout);
      std::fflush(stdout);
      bars_.clear();
      return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    giveTerminalBack();
    bars_.clear();
  }

  // True when `bar` is one of the bars shown; `aloneOnly` asks for a bar shown on its own.
  bool showing(const BarState* bar, bool aloneOnly) {
    std::lock_guard lock(mutex_);
    if (!shown_ || (aloneOnly && !alone_)) return false;
    return std::any_of(bars_.begin(), bars_.end(), [bar](const auto& b) { return b.get() == bar; });
  }

  bool shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  void hideGroup() {
    {
      std::lock_guard lock(mutex_);
      if (!shown_ || alone_) return;
    }
    hide();
  }

  static Display& display() {
    // Never destroyed: the exit handler may still use it while static objects go away.
    static Display* instance = new Display;
    return *instance;
  }

 private:
  // Switches the echo off, and sends what the program writes to the terminal (standard output
  // and standard error, whichever of them is the terminal) through a pipe whose text the
  // redraw thread prints above the bars.
  Error takeTerminal(bool echoRequired) {
    int out = dup(drawFd_);
    if (out < 0) return terminalError(errno);
    fcntl(out, F_SETFD, FD_CLOEXEC);
    struct termios current {};
    bool foreground = tcgetpgrp(out) == getpgrp();
    bool echoOff = false;
    if (tcgetattr(out, &current) != 0) {
      int err = errno;
      if (echoRequired) {
        close(out);
        return terminalError(err);
      }
    } else if (foreground) {
      savedTermios = current;
      quietTermios = current;
      quietTermios.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      if (tcsetattr(out, TCSANOW, &quietTermios) != 0) {
        int err = errno;
        if (echoRequired) {
          close(out);
          return terminalError(err);
        }
      } else {
        echoOff = true;
      }
    }
    int fds[2];
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0 || pipe2(fds, O_CLOEXEC) != 0) {
      int err = errno;
      if (echoOff) tcsetattr(out, TCSANOW, &savedTermios);
      if (wakeFd_ >= 0) close(wakeFd_);
      wakeFd_ = -1;
      close(out);
      return terminalError(err);
    }
    pipeRead_ = fds[0];
    pipeOpen_ = true;
    fcntl(pipeRead_, F_SETFL, O_NONBLOCK);
    terminal_ = out;
    if (echoOff) terminalFd = out;
    std::fflush(stdout);
    std::fflush(stderr);
    if (drawFd_ == STDOUT_FILENO) {
      savedStdout = out;
      dup2(fds[1], STDOUT_FILENO);
      if (isatty(STDERR_FILENO) == 1) {
        int err = dup(STDERR_FILENO);
        if (err >= 0) {
          fcntl(err, F_SETFD, FD_CLOEXEC);
          savedStderr = err;
          dup2(fds[1], STDERR_FILENO);
        }
      }
    } else {
      savedStderr = out;
      dup2(fds[1], STDERR_FILENO);
    }
    close(fds[1]);
    installSignalHandlers();
    linesDrawn_ = 0;
    lineWidth_ = 0;
    dumbLine_.clear();
    pending_.clear();
    return Error();
  }

  void giveTerminalBack() {
    removeSignalHandlers();
    putTerminalBack();
    terminalFd = -1;
    if (savedStderr >= 0 && savedStderr != terminal_) close(savedStderr);
    savedStderr = -1;
    savedStdout = -1;
    close(pipeRead_);
    pipeRead_ = -1;
    if (wakeFd_ >= 0) close(wakeFd_);
    wakeFd_ = -1;
    close(terminal_);
    terminal_ = -1;
  }

  // Reads what the program wrote so far; notes the end of the pipe (every writer closed it).
  void readOutput() {
    char buffer[16384];
    while (pipeOpen_) {
      ssize_t n = ::read(pipeRead_, buffer, sizeof buffer);
      if (n > 0) {
        pending_.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        pipeOpen_ = false;
      } else if (errno != EINTR) {
        return;
      }
    }
  }

  // Hands what the program's stdio holds to the pipe. Only when no other thread is writing:
  // that thread may be waiting for room in the pipe, which only this thread makes.
  static void flushProgramOutput() {
    if (ftrylockfile(stdout) != 0) return;
    fflush_unlocked(stdout);
    funlockfile(stdout);
  }

  // Draws one frame: moves up over the bars drawn before, prints the program's complete lines
  // (all of its text at the end), then the bars.
  void drawFrame(bool last) {
    std::string output;
    size_t end = last ? pending_.size() : pending_.rfind('\n');
    if (end != std::string::npos && end > 0) {
      if (!last) ++end;
      output.assign(pending_, 0, end);
      if (last && pending_.back() != '\n') output += '\n';
      pending_.erase(0, end);
    }
    int width = terminalWidth(terminal_);
    if (dumb_) {
      writeAll(terminal_, dumbFrame(output, last, width));
      return;
    }
    std::string frame;
    if (linesDrawn_ > 0) frame += fmt::format("\x1b[{}A\r\x1b[J", linesDrawn_);
    frame += output;
    for (const auto& bar : bars_) frame += renderBar(viewOf(*bar), width) + "\n";
    linesDrawn_ = static_cast<int>(bars_.size());
    writeAll(terminal_, frame);
  }

  // A terminal that cannot move the cursor gets one line, rewritten after a carriage return
  // and padded with blanks over what it held before; the bars of a group share it. Output and
  // the final state are printed on lines of their own.
  std::string dumbFrame(const std::string& output, bool last, int width) {
    std::string frame;
    if (!output.empty() || last) {
      if (lineWidth_ > 0) frame += '\r' + std::string(static_cast<size_t>(lineWidth_), ' ') + '\r';
      lineWidth_ = 0;
      dumbLine_.clear();
      frame += output;
    }
    if (last) {
      for (const auto& bar : bars_) frame += renderBar(viewOf(*bar), width) + "\n";
      return frame;
    }
    std::vector<BarView> views;
    for (const auto& bar : bars_) views.push_back(viewOf(*bar));
    std::string line = renderBarsOnOneLine(views, width);
    if (output.empty() && line == dumbLine_) return frame;
    dumbLine_ = line;
    int lineWidth = static_cast<int>(codePoints(line));
    frame += '\r' + line;
    if (lineWidth < lineWidth_)
      frame += std::string(static_cast<size_t>(lineWidth_ - lineWidth), ' ');
    lineWidth_ = std::max(lineWidth, lineWidth_);
    return frame;
  }

  void redraw() {
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      struct pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {pipeRead_, POLLIN, 0}};
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          next - std::chrono::steady_clock::now());
      int timeout = static_cast<int>(std::max<int64_t>(0, wait.count()));
      int count = poll(fds, pipeOpen_ ? 2 : 1, timeout);
      if (count < 0 && errno != EINTR) break;
      if (count > 0 && (fds[0].revents & POLLIN)) break;
      bool output = false;
      if (count > 0 && pipeOpen_ && (fds[1].revents & (POLLIN | POLLHUP))) {
        size_t before = pending_.size();
        readOutput();
        output = pending_.find('\n', before) != std::string::npos;
      }
      if (output || std::chrono::steady_clock::now() >= next) {
        // Once standard output is a pipe, stdio holds whole buffers: flushing them here shows
        // the program's lines while the bars run instead of at the end.
        flushProgramOutput();
        readOutput();
        drawFrame(false);
        next = std::chrono::steady_clock::now() + kRedrawInterval;
      }
    }
    // Output goes back to the terminal only after this last frame; what other threads write in
    // between is lost, as it would be at the end of the process anyway.
    readOutput();
    drawFrame(true);
  }

  std::mutex mutex_;
  bool shown_ = false;
  bool alone_ = false;
  bool onTerminal_ = false;
  int drawFd_ = -1;       // the descriptor that is the terminal the bars are drawn on
  bool dumb_ = false;     // the terminal moves no cursor: one line redrawn after "\r"
  int lineWidth_ = 0;     // on a dumb terminal, the widest line drawn since the line began
  std::string dumbLine_;  // on a dumb terminal, the line drawn last
  std::vector<std::shared_ptr<BarState>> bars_;
  std::thread thread_;
  int terminal_ = -1;
  int pipeRead_ = -1;
  int wakeFd_ = -1;
  bool pipeOpen_ = false;
  int linesDrawn_ = 0;
  std::string pending_;
};

}  // namespace

ProgressBar::ProgressBar(std::string prefix, int64_t total) : state_(std::make_shared<BarState>()) {
  state_->prefix = std::move(prefix);
  state_->total = total;
}

void ProgressBar::setPostfix(std::string postfix) {
  std::lock_guard lock(state_->textMutex);
  state_->postfix = std::move(postfix);
}

void ProgressBar::setTotal(int64_t total) { state_->total = total; }
void ProgressBar::set(int64_t value) { state_->value = value; }
void ProgressBar::increment() { ++state_->value; }

void ProgressBar::setBytes(uint64_t bytes, uint64_t totalBytes) {
  state_->bytes = bytes;
  state_->totalBytes = totalBytes;
  state_->bytesShown = true;
}

void ProgressBar::start() {
  state_->startBytes = state_->bytes.load();
  state_->startNanos = nowNanos();
  Display& display = Display::display();
  if (state_->finished || display.shown()) return;
  // A bar that cannot be shown is simply not drawn; the work it follows goes on.
  ignore(display.show({state_}, true, false));
}

void ProgressBar::finish() {
  if (state_->finished.exchange(true)) return;
  Display& display = Display::display();
  if (display.showing(state_.get(), true)) display.hide();
}

std::string ProgressBar::prefix() const {
  std::lock_guard lock(state_->textMutex);
  return state_->prefix;
}

std::string ProgressBar::postfix() const {
  std::lock_guard lock(state_->textMutex);
  return state_->postfix;
}

int64_t ProgressBar::total() const { return state_->total; }
int64_t ProgressBar::value() const { return state_->value; }
bool ProgressBar::finished() const { return state_->finished; }

Error startGroup(const std::vector<ProgressBar>& bars) {
  std::vector<std::shared_ptr<BarState>> states;
  for (const auto& bar : bars) states.push_back(ProgressAccess::state(bar));
  return Display::display().show(std::move(states), false, true);
}

void stopGroup() { Display::display().hideGroup(); }

namespace {

// The bar's line; without `graphic`, no "[===>---]" between the counter and the percentage.
std::string renderLine(const BarView& view, int width, bool graphic) {
  std::string left = view.prefix;
  if (!left.empty()) left += ' ';
  left += view.total > 0 ? fmt::format("{} / {}", view.value, view.total)
                         : fmt::format("{}", view.value);
  std::string right;
  if (view.total > 0) {
    int64_t done = std::clamp<int64_t>(view.value, 0, view.total);
    auto percent = static_cast<int>(static_cast<__int128>(done) * 100 / view.total);
    right += fmt::format(" {:3}%", percent);
  }
  if (view.bytesShown) {
    right += ' ' + formatSize(view.bytes);
    if (view.totalBytes > 0) right += " / " + formatSize(view.totalBytes);
    // A rate only for bytes moved since the start: nothing moved shows none.
    if (view.seconds > 0 && view.bytes > view.startBytes) {
      auto rate =
          static_cast<uint64_t>(static_cast<double>(view.bytes - view.startBytes) / view.seconds);
      right += ", " + formatSize(rate) + "/s";
    }
  }
  right += view.postfix;
  std::string line = left;
  if (view.total > 0 && graphic) {
    int room = width - 1 - static_cast<int>(codePoints(left) + codePoints(right)) - 3;
    int cells = std::max(room, 10);
    int64_t done = std::clamp<int64_t>(view.value, 0, view.total);
    auto filled = static_cast<int>(static_cast<__int128>(done) * cells / view.total);
    std::string bar(static_cast<size_t>(filled), '=');
    if (filled > 0 && filled < cells) bar.back() = '>';
    bar.append(static_cast<size_t>(cells - filled), '-');
    line += " [" + bar + "]";
  }
  line += right;
  return cutToCodePoints(std::move(line), static_cast<size_t>(std::max(width - 1, 0)));
}

}  // namespace

std::string renderBar(const BarView& view, int width) { return renderLine(view, width, true); }

std::string renderBarsOnOneLine(const std::vector<BarView>& views, int width) {
  if (views.size() == 1) return renderBar(views.front(), width);
  std::string line;
  for (const auto& view : views) {
    if (!line.empty()) line += " | ";
    line += renderLine(view, std::numeric_limits<int>::max(), false);
  }
  return cutToCodePoints(std::move(line), static_cast<size_t>(std::max(width - 1, 0)));
}

}  // namespace zoze
