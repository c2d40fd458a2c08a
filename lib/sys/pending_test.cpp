/*
 * Checks pending files against a real file system, from creation through writing to commit,
 * discard or the end of the process. Each test works in a fresh scratch directory and mostly
 * judges the outcome by the names left there and their contents. An Error converts to true when
 * something failed, so EXPECT_FALSE around a write or commit means that it succeeded.
 */
#include "sys/pending.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "sys/tree.h"

namespace zoze::sys {
namespace {

namespace fs = std::filesystem;

// A private directory for one test, deleted with its contents by the destructor. A test that
// returns early from a failed ASSERT therefore cleans up too.
struct Scratch {
  fs::path path;
  Scratch() : path(*makePrivateDirectory(fs::temp_directory_path().string(), "pending-test-")) {}
  ~Scratch() { fs::remove_all(path); }
  std::string operator/(const char* name) const { return (path / name).string(); }
  // The names in the directory, sorted, joined by blanks.
  std::string listing() const {
    // Directory iteration includes names that begin with a dot, so a leftover temporary file would
    // show up in the listing and fail the comparison.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.insert(entry.path().filename());
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
  }
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const std::string& path, const std::string& text) {
  // The stream is a temporary object, closed at the end of this statement, so the text is in the
  // file before the caller goes on.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PendingFile, AppearsOnlyWhenCommittedAndLeavesTheOldFileUntilThen) {
  Scratch dir;
  put(dir / "out", "old");
  ::chmod((dir / "out").c_str(), 0600);
  // Asks for 0644 over a file that is 0600, so that the permission check at the end can tell which
  // of the two was applied.
  auto pending = PendingFile::create(dir / "out", 0644, Existing::Replace);
  ASSERT_TRUE(pending) << pending.error().message();
  EXPECT_FALSE(pending->write("new contents"));
  EXPECT_EQ(contents(dir / "out"), "old");
  std::string temporary = pending->temporaryPath();
  EXPECT_EQ(fs::path(temporary).parent_path(), dir.path);
  EXPECT_EQ(fs::path(temporary).filename().string().rfind(".out.", 0), 0u) << temporary;
  EXPECT_FALSE(pending->commit());
  EXPECT_EQ(contents(dir / "out"), "new contents");
  EXPECT_EQ(dir.listing(), "out");
  // A replaced private file stays private.
  EXPECT_EQ(fs::status(dir / "out").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PendingFile, DiscardedOnFailureOrWhenDropped) {
  Scratch dir;
  put(dir / "kept", "old");
  {
    // No discard() here: leaving the block runs the destructor, which has to remove the temporary
    // file by itself.
    auto pending = PendingFile::create(dir / "kept", 0644, Existing::Replace);
    ASSERT_TRUE(pending);
    EXPECT_FALSE(pending->write("partial"));
  }
  {
    auto pending = PendingFile::create(dir / "new", 0644, Existing::Replace);
    ASSERT_TRUE(pending);
    pending->discard();
    EXPECT_EQ(pending->temporaryPath(), "");
  }
  EXPECT_EQ(dir.listing(), "kept");
  EXPECT_EQ(contents(dir / "kept"), "old");
}

TEST(PendingFile, KeepRefusesWhatAppearedAtTheDestinationAlsoADanglingLink) {
  Scratch dir;
  auto pending = PendingFile::create(dir / "out.gz", 0644, Existing::Keep);
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->write("data"));
  // The link is planted after create() has found the name free, so only the rename inside
  // commit(), which refuses to replace, can notice it.
  fs::create_symlink(dir / "planted", dir / "out.gz");
  Error err = pending->commit();
  EXPECT_EQ(err.message(), "create " + (dir / "out.gz") + ": file exists");
  EXPECT_FALSE(fs::exists(dir / "planted"));
  EXPECT_EQ(dir.listing(), "out.gz");
  EXPECT_TRUE(fs::is_symlink(dir / "out.gz"));
}

TEST(PendingFile, LinksAndDevices) {
  Scratch dir;
  put(dir / "real", "old");
  // The relative target is resolved from the link's own directory, so this leads to the file
  // "real" beside it.
  fs::create_symlink("real", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // Through a link to a file: the file is replaced and the link kept.
  auto pending = PendingFile::create(dir / "link", 0644, Existing::Replace);
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->write("new"));
  EXPECT_FALSE(pending->commit());
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(contents(dir / "real"), "new");
  // A dangling link is replaced, never followed; with Keep it is refused at once.
  auto refused = PendingFile::create(dir / "dangling", 0644, Existing::Keep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "create " + (dir / "dangling") + ": file exists");
  // The earlier object was committed, so the discard inside move assignment finds no temporary
  // file to remove.
  pending = PendingFile::create(dir / "dangling", 0644, Existing::Replace);
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->commit());
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "dangling")));
  // A device is written as it is.
  pending = PendingFile::create("/dev/null", 0644, Existing::Replace);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->temporaryPath(), "");
  EXPECT_FALSE(pending->write("gone"));
  EXPECT_FALSE(pending->commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(dir.listing(), "dangling link real");
}

TEST(PendingFile, ErrorsNameTheDestination) {
  Scratch dir;
  fs::create_directory(dir / "sub");
  struct Case {
    std::string destination;
    std::string error;
  } cases[] = {
      {dir / "missing/out", "open " + (dir / "missing/out") + ": no such file or directory"},
      {dir / "sub", "open " + (dir / "sub") + ": is a directory"},
  };
  // The first case fails only when the temporary file is opened in the missing directory, yet the
  // text must name the destination. The second is refused by the directory check before that.
  for (const auto& c : cases) {
    auto pending = PendingFile::create(c.destination, 0644, Existing::Replace);
    ASSERT_FALSE(pending) << c.destination;
    EXPECT_EQ(pending.error().message(), c.error);
  }
  // A new file gets the bits asked for, less the umask.
  mode_t mask = ::umask(027);
  // The umask belongs to the whole process, so it is restored right after this call, before an
  // ASSERT could leave the test.
  auto pending = PendingFile::create(dir / "out", 0666, Existing::Replace);
  ::umask(mask);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->file().path(), dir / "out");
  struct stat st;
  ASSERT_EQ(::fstat(pending->file().descriptor(), &st), 0);
  // 0666 less 027 leaves 0640. The descriptor is examined before any commit, so the bits must be
  // right from creation on.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A child that leaves a pending file behind by a signal or by exit(): the temporary name goes too.
TEST(PendingFile, RemovedWhenTheProcessEndsBySignalOrExit) {
  // Zero stands for the run without a signal, where the child leaves through exit().
  for (int how : {SIGTERM, SIGINT, SIGHUP, 0}) {
    Scratch dir;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto pending = PendingFile::create(dir / "out", 0644, Existing::Replace);
      // Status 10 matches neither outcome the parent accepts, so a failed setup in the child fails
      // the test.
      if (!pending || pending->write("partial")) ::_exit(10);
      if (how != 0) ::kill(::getpid(), how);
      // exit() does not run the destructors of local objects, so the removal must come from the
      // exit handling, and the child's copy of the scratch directory object does not delete what
      // the parent is about to list. A child that survived its signal would also end here and fail
      // the parent's check.
      std::exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (how != 0) {
      // The child must really die of the signal sent: cleaning up and then exiting normally would
      // not pass.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == how) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    }
    EXPECT_EQ(dir.listing(), "") << how;
  }
}

}  // namespace
}  // namespace zoze::sys
