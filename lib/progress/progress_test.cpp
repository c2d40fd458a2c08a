#include "progress/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace zoze {
namespace {

TEST(renderBar, LaysOutCounterBarPercentBytesAndPostfix) {
  BarView half{"Stream", "", 50, 100};
  EXPECT_EQ(renderBar(half, 40), "Stream 50 / 100 [=======>--------]  50%");

  BarView done{"Files", " Copy new load tool", 8, 8};
  EXPECT_EQ(renderBar(done, 60), "Files 8 / 8 [=====================] 100% Copy new load tool");

  // No total: a plain counter, no bar.
  BarView open{"Stream", "", 3, 0};
  EXPECT_EQ(renderBar(open, 80), "Stream 3");

  // Values past the total or below zero are drawn as full or empty.
  BarView over{"", "", 7, 4};
  EXPECT_EQ(renderBar(over, 30), "7 / 4 [================] 100%");
  BarView under{"", "", -1, 4};
  EXPECT_EQ(renderBar(under, 30), "-1 / 4 [---------------]   0%");

  BarView bytes{"Stream", "", 25, 100, 250'000'000, 1'000'000'000, true, 2.0, 50'000'000};
  EXPECT_EQ(renderBar(bytes, 80),
            "Stream 25 / 100 [======>-----------------------]  25% 250 MB / 1.0 GB, 100 MB/s");
  // Bytes there before the start are no rate: nothing moved, none shown.
  BarView kept{"Stream", "", 100, 100, 100'000, 100'000, true, 0.01, 100'000};
  EXPECT_EQ(renderBar(kept, 60), "Stream 100 / 100 [===================] 100% 100 kB / 100 kB");
  BarView unknown{"Stream", "", 0, 100, 1234, 0, true, 0, 0};
  EXPECT_EQ(renderBar(unknown, 50), "Stream 0 / 100 [--------------------]   0% 1.2 kB");
}

TEST(renderBar, NeverFillsTheLastColumn) {
  BarView view{"Downloads", " a long step name that does not fit", 1, 2};
  for (int width : {1, 10, 30, 45, 200}) {
    std::string line = renderBar(view, width);
    EXPECT_LE(static_cast<int>(line.size()), std::max(width - 1, 0)) << width;
  }
  // Characters are counted, not bytes, and a character is never cut in half.
  BarView wide{"Größe", " äöü", 0, 0};
  EXPECT_EQ(renderBar(wide, 9), "Größe 0 ");
  EXPECT_EQ(renderBar(wide, 11), "Größe 0 äö");
}

// What a child process left behind on a pseudo-terminal.
struct PtyRun {
  std::string output;
  std::string stdoutPipe;  // with stdoutOnPipe: what the child wrote on standard output
  bool echoAfter = false;
  int status = 0;
};

struct PtyOptions {
  const char* term = "xterm";  // nullptr: no TERM at all
  bool stdoutOnPipe = false;   // standard output redirected, standard error on the terminal
};

// Runs `body` in a child process whose standard input, output and error are a new
// pseudo-terminal (its controlling terminal). When `interrupt` is given, Ctrl-C is typed once the
// output holds that text.
PtyRun runOnPty(const std::function<void()>& body, const std::string& interrupt = "",
                PtyOptions options = {}) {
  int master = -1;
  int slave = -1;
  struct winsize size {};
  size.ws_col = 60;
  size.ws_row = 24;
  PtyRun run;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty failed";
    return run;
  }
  int stdoutFds[2] = {-1, -1};
  if (options.stdoutOnPipe && pipe(stdoutFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(options.stdoutOnPipe ? stdoutFds[1] : slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    if (options.stdoutOnPipe) {
      close(stdoutFds[0]);
      close(stdoutFds[1]);
    }
    if (options.term != nullptr) {
      setenv("TERM", options.term, 1);
    } else {
      unsetenv("TERM");
    }
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  if (options.stdoutOnPipe) {
    close(stdoutFds[1]);
    fcntl(stdoutFds[0], F_SETFL, O_NONBLOCK);
  }
  auto drainStdout = [&] {
    char buffer[4096];
    ssize_t n;
    while (options.stdoutOnPipe && (n = read(stdoutFds[0], buffer, sizeof buffer)) > 0) {
      run.stdoutPipe.append(buffer, static_cast<size_t>(n));
    }
  };
  bool interrupted = interrupt.empty();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    struct pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 50) > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) run.output.append(buffer, static_cast<size_t>(n));
    }
    drainStdout();
    if (!interrupted && run.output.find(interrupt) != std::string::npos) {
      write(master, "\x03", 1);
      interrupted = true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = status;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &run.status, 0);
      ADD_FAILURE() << "child did not end; output so far: " << run.output;
      break;
    }
  }
  // What is still on its way from the child.
  for (;;) {
    struct pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) break;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  drainStdout();
  if (options.stdoutOnPipe) close(stdoutFds[0]);
  struct termios settings {};
  tcgetattr(slave, &settings);
  run.echoAfter = (settings.c_lflag & ECHO) != 0;
  close(master);
  close(slave);
  return run;
}

// Prints whether the terminal on standard input echoes, through the program's standard output.
void reportEcho() {
  struct termios settings {};
  tcgetattr(0, &settings);
  std::printf("echo while shown: %s\n", (settings.c_lflag & ECHO) ? "on" : "off");
  std::fflush(stdout);
}

TEST(startGroup, RedrawsInPlacePrintsOutputAboveAndRestoresEcho) {
  PtyRun run = runOnPty([] {
    ProgressBar downloads("Downloads", 2);
    ProgressBar files("Files", 8);
    if (startGroup({downloads, files})) _exit(3);
    downloads.setPostfix(" tmux");
    reportEcho();
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    downloads.increment();
    files.set(8);
    std::fprintf(stderr, "a line on standard error\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    stopGroup();
    std::printf("after the group\n");
  });
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  EXPECT_TRUE(run.echoAfter);
  EXPECT_NE(run.output.find("echo while shown: off"), std::string::npos) << run.output;
  // Redrawn in place: the cursor goes up over the two bar lines.
  EXPECT_NE(run.output.find("\x1b[2A"), std::string::npos) << run.output;
  // The last frame, followed by what was printed after the group.
  std::string last = "Downloads 1 / 2 [";
  size_t lastFrame = run.output.rfind(last);
  ASSERT_NE(lastFrame, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("50% tmux\r\nFiles 8 / 8 [", lastFrame), std::string::npos)
      << run.output;
  EXPECT_LT(run.output.find("a line on standard error"), lastFrame);
  EXPECT_GT(run.output.find("after the group"), lastFrame);
  // No line is longer than the terminal is wide.
  size_t start = 0;
  while (start < run.output.size()) {
    size_t end = run.output.find("\r\n", start);
    if (end == std::string::npos) end = run.output.size();
    std::string line = run.output.substr(start, end - start);
    size_t escape = line.rfind("\x1b[J");
    if (escape != std::string::npos) line.erase(0, escape + 3);
    EXPECT_LT(line.size(), 60u) << line;
    start = end + 2;
  }
}

TEST(startGroup, EchoComesBackWhenTheProcessExitsOrIsInterrupted) {
  PtyRun exited = runOnPty([] {
    ProgressBar bar("Stream", 100);
    if (startGroup({bar})) _exit(3);
    bar.set(40);
    std::printf("Error downloading x: failed\n");
    std::exit(1);
  });
  ASSERT_TRUE(WIFEXITED(exited.status)) << exited.output;
  EXPECT_EQ(WEXITSTATUS(exited.status), 1);
  EXPECT_TRUE(exited.echoAfter);
  EXPECT_NE(exited.output.find("Error downloading x: failed\r\nStream 40 / 100"), std::string::npos)
      << exited.output;

  PtyRun interrupted = runOnPty(
      [] {
        ProgressBar bar("Stream", 100);
        if (startGroup({bar})) _exit(3);
        reportEcho();
        std::this_thread::sleep_for(std::chrono::seconds(30));
        _exit(4);
      },
      "echo while shown: off");
  ASSERT_TRUE(WIFSIGNALED(interrupted.status)) << interrupted.output;
  EXPECT_EQ(WTERMSIG(interrupted.status), SIGINT);
  EXPECT_TRUE(interrupted.echoAfter);

  // A lone bar takes the terminal as a group does.
  PtyRun lone = runOnPty(
      [] {
        ProgressBar bar("Stream", 100);
        bar.start();
        reportEcho();
        std::this_thread::sleep_for(std::chrono::seconds(30));
        _exit(4);
      },
      "echo while shown: off");
  ASSERT_TRUE(WIFSIGNALED(lone.status)) << lone.output;
  EXPECT_TRUE(lone.echoAfter);
}

TEST(startGroup, DrawsOnePlainLineWhereTheTerminalMovesNoCursor) {
  auto group = [] {
    ProgressBar downloads("Downloads", 2);
    ProgressBar files("Files", 8);
    if (startGroup({downloads, files})) _exit(3);
    downloads.setPostfix(" a long step name");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    downloads.increment();
    downloads.setPostfix(" short");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::fprintf(stderr, "a line on standard error\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    files.set(8);
    stopGroup();
    std::printf("after the group\n");
  };
  for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term ? term : "no TERM");
    PtyRun run = runOnPty(group, "", {term, false});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_TRUE(run.echoAfter);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    // One line shared by the bars, rewritten after a carriage return; a shorter line is padded
    // over the longer one before it.
    EXPECT_NE(run.output.find("\rDownloads 0 / 2   0% a long step name | Files 0 / 8   0%"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\rDownloads 1 / 2  50% short | Files 0 / 8   0%    "),
              std::string::npos)
        << run.output;
    // Output goes on a line of its own, and the final state is left one bar per line.
    size_t line = run.output.find("\ra line on standard error\r\n");
    ASSERT_NE(line, std::string::npos) << run.output;
    EXPECT_TRUE(run.output.ends_with("100%\r\nafter the group\r\n")) << run.output;
    // A line that has not changed is not written again.
    EXPECT_EQ(run.output.find("0% short | Files 0 / 8   0%\rDownloads 1 / 2  50% short"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\rDownloads 1 / 2 [", line), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("50% short\r\nFiles 8 / 8 [", line), std::string::npos) << run.output;
  }
}

TEST(startGroup, DrawsOnStandardErrorWhenStandardOutputIsRedirected) {
  PtyRun run = runOnPty(
      [] {
        ProgressBar bar("Stream", 100);
        bar.start();
        reportEcho();
        bar.set(40);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::fprintf(stderr, "a line on standard error\n");
        bar.set(100);
        bar.finish();
        std::printf("Downloaded to: a\n");
      },
      "", {"xterm", true});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_TRUE(run.echoAfter);
  // Standard output holds the program's own lines only.
  EXPECT_EQ(run.stdoutPipe, "echo while shown: off\nDownloaded to: a\n");
  // The bar, redrawn in place, and standard error's line above it, on the terminal.
  EXPECT_NE(run.output.find("Stream 40 / 100 ["), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\x1b[1A"), std::string::npos) << run.output;
  size_t line = run.output.find("a line on standard error\r\n");
  ASSERT_NE(line, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Stream 100 / 100 [", line), std::string::npos) << run.output;
}

// Runs `body` in a child process whose standard output is a pipe; returns what it wrote.
std::string runOnPipe(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return output;
}

TEST(startGroup, PrintsOnlyTheFinalStateWithoutATerminal) {
  std::string group = runOnPipe([] {
    ProgressBar downloads("Downloads", 1);
    ProgressBar files("Files", 4);
    if (startGroup({downloads, files})) _exit(3);
    std::printf("Downloaded to: vim.zip\n");
    downloads.increment();
    files.set(4);
    files.setPostfix(" Removing old files");
    stopGroup();
    stopGroup();
  });
  EXPECT_EQ(group,
            "Downloaded to: vim.zip\n"
            "Downloads 1 / 1 [========================================================] 100%\n"
            "Files 4 / 4 [=========================================] 100% Removing old files\n");

  // A lone bar: its first finish prints it; finishing or starting it again shows nothing.
  std::string lone = runOnPipe([] {
    ProgressBar bar("Stream", 100);
    bar.start();
    bar.set(100);
    bar.finish();
    bar.finish();
    bar.start();
    bar.set(50);
    bar.finish();
    std::printf("Downloaded to: a\n");
  });
  EXPECT_EQ(lone,
            "Stream 100 / 100 [=======================================================] 100%\n"
            "Downloaded to: a\n");
}

TEST(startGroup, RefusesASecondGroup) {
  std::string output = runOnPipe([] {
    ProgressBar a("A", 1);
    if (startGroup({a})) _exit(3);
    Error err = startGroup({a});
    std::printf("%s\n", err.message().c_str());
    stopGroup();
  });
  EXPECT_EQ(output.substr(0, output.find('\n')), "progress: bars are shown already");
}

}  // namespace
}  // namespace zoze
