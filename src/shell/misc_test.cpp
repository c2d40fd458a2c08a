#include "shell/misc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch.h"

namespace zoze {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class replaceExecutableTest : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = dir_ / "zoze";
    std::ofstream(exe_) << "old program";
    fs::permissions(exe_, fs::perms(0755));
    oldMask_ = ::umask(022);
  }
  void TearDown() override { ::umask(oldMask_); }
  testsupport::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
  fs::path exe_;
  mode_t oldMask_ = 0;
};

TEST_F(replaceExecutableTest, RenamesTheNewFileIntoPlaceAndNeverWritesIntoTheRunningOne) {
  // A running program keeps its file open; what it sees must not change.
  int running = ::open(exe_.c_str(), O_RDONLY);
  ASSERT_GE(running, 0);
  std::ofstream(dir_ / ".zoze.old") << "stale";
  // Something planted under the temporary name is replaced, not written through.
  std::ofstream(dir_ / "elsewhere") << "keep";
  fs::create_symlink(dir_ / "elsewhere", dir_ / ".zoze.new");

  ASSERT_FALSE(replaceExecutable(exe_.string(), "new program"));
  EXPECT_EQ(slurp(exe_), "new program");
  EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(dir_ / ".zoze.old"));
  // symlink_status looks at the name itself; plain exists would follow a link and miss one whose
  // target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / ".zoze.new")));
  EXPECT_EQ(slurp(dir_ / "elsewhere"), "keep");
  char buffer[32] = {};
  // The descriptor still refers to the renamed and then deleted file, whose 11 bytes must be
  // unchanged; the zeroed buffer ends the text.
  ASSERT_EQ(::pread(running, buffer, sizeof buffer, 0), 11);
  EXPECT_EQ(std::string(buffer), "old program");
  ::close(running);
}

TEST_F(replaceExecutableTest, LeavesTheExecutableAloneWhenTheNewFileCannotBeMade) {
  // The missing directory makes creation fail before any rename.
  Error err = replaceExecutable((dir_ / "missing" / "zoze").string(), "new program");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "open " + (dir_ / "missing" / ".zoze.new").string() + ": no such file or directory");
  EXPECT_EQ(slurp(exe_), "old program");
}

}  // namespace
}  // namespace zoze
