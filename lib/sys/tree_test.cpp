/*
 * Exercises the directory helpers and the signal guard against real files, each test in a scratch
 * directory of its own. Removals are judged by what is left on disk as well as by their result,
 * where false means no error. The last test forks, because the behaviour it checks ends the
 * process.
 */
#include "sys/tree.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include "testing/scratch.h"

namespace zoze::sys {
namespace {

namespace fs = std::filesystem;

// A private scratch directory for one test, removed afterwards.
struct Scratch {
  // Declared before `path`, which is bound to a reference obtained from it: members are
  // initialized in this order.
  testsupport::ScratchDir dir;
  const fs::path& path = dir.path();
};

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// a/b/c with files at each level, a read-only directory, and a link to a tree outside.
fs::path populate(const fs::path& root, const fs::path& outside) {
  fs::create_directories(root / "a" / "b" / "c");
  touch(root / "a" / "f");
  touch(root / "a" / "b" / "c" / "g");
  fs::create_directories(root / "a" / "locked");
  touch(root / "a" / "locked" / "h");
  // Locked only after `h` is in it. Without write permission on the directory an ordinary user
  // cannot unlink its entries, so a removal has to deal with the mode first.
  fs::permissions(root / "a" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  fs::create_directory_symlink(outside, root / "a" / "link");
  return root / "a";
}

TEST(makePrivateDirectory, OwnerOnlyAndNamedWithTheProcessId) {
  Scratch scratch;
  auto made = makePrivateDirectory(scratch.path.string(), "tree-test-");
  ASSERT_TRUE(made);
  EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);
  std::string name = fs::path(*made).filename().string();
  // rfind with position 0 matches only at the very start, so this is a prefix test; what follows
  // the last dash is left open.
  EXPECT_EQ(name.rfind("tree-test-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
  EXPECT_FALSE(makePrivateDirectory((scratch.path / "missing").string(), "x"));
}

TEST(removeTree, RemovesEverythingButFollowsNoLink) {
  Scratch scratch;
  fs::create_directory(scratch.path / "outside");
  touch(scratch.path / "outside" / "kept");
  fs::path top = populate(scratch.path / "one", scratch.path / "outside");
  EXPECT_FALSE(removeTree(top.string(), RemoveRoot::No));
  EXPECT_TRUE(fs::is_directory(top));
  EXPECT_TRUE(fs::is_empty(top));
  populate(scratch.path / "two", scratch.path / "outside");
  EXPECT_FALSE(removeTree((scratch.path / "two").string(), RemoveRoot::Yes));
  EXPECT_FALSE(fs::exists(scratch.path / "two"));
  EXPECT_TRUE(fs::exists(scratch.path / "outside" / "kept"));
  // Removing a tree that is already gone is no error either.
  EXPECT_FALSE(removeTree((scratch.path / "two").string(), RemoveRoot::Yes));
}

TEST(firstMissingDirectory, TheTopmostDirectoryACloneWouldMake) {
  Scratch scratch;
  std::string base = scratch.path.string();
  // Only `base` exists, so of x, x/y and x/y/z the topmost missing one is x.
  EXPECT_EQ(firstMissingDirectory(base + "/x/y/z"), base + "/x");
  EXPECT_EQ(firstMissingDirectory(base + "/x/"), base + "/x");
  EXPECT_EQ(firstMissingDirectory(base), "");
  EXPECT_TRUE(isEmptyDirectory(base));
  touch(scratch.path / "f");
  EXPECT_FALSE(isEmptyDirectory(base));
  EXPECT_FALSE(isEmptyDirectory(base + "/f"));
}

TEST(TreeRemoval, RemovesUnlessReleased) {
  Scratch scratch;
  fs::create_directories(scratch.path / "gone" / "sub");
  fs::create_directories(scratch.path / "kept" / "sub");
  {
    TreeRemoval gone((scratch.path / "gone").string(), RemoveRoot::Yes);
    TreeRemoval kept((scratch.path / "kept").string(), RemoveRoot::Yes);
    EXPECT_TRUE(gone.armed());
    kept.release();
    EXPECT_FALSE(kept.armed());
  }
  EXPECT_FALSE(fs::exists(scratch.path / "gone"));
  EXPECT_TRUE(fs::exists(scratch.path / "kept" / "sub"));
}

// A signal that comes between a file's creation and the arming of its removal waits for the
// arming, so the file goes with the process.
TEST(SignalsBlocked, ASignalBeforeTheArmingStillRemovesTheFile) {
  Scratch scratch;
  const std::string path = (scratch.path / "made").string();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Outlives the inner scope, so the removal is still armed when `blocked` is destroyed and the
    // pending SIGTERM arrives.
    std::optional<TreeRemoval> removal;
    {
      SignalsBlocked blocked;
      touch(path);
      ::kill(::getpid(), SIGTERM);
      removal.emplace(path, RemoveRoot::Yes);
    }
    // The signal was delivered as the scope ended; reaching here is the failure.
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must die of SIGTERM itself: a normal exit, even with status 0, fails the test.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace zoze::sys
