#include "shell/file.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch.h"

namespace zoze {
namespace {

namespace fs = std::filesystem;

using TempDir = testsupport::ScratchDir;
using testsupport::readFile;
using testsupport::writeFile;

TEST(formatSize, RoundsInDecimalUnits) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {7, "7 B"},
      {9, "9 B"},
      {10, "10 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {1049, "1.0 kB"},
      {1050, "1.1 kB"},
      {9999, "10 kB"},
      {10500, "10 kB"},
      {11500, "12 kB"},
      {999950, "1000 kB"},
      {999999, "1000 kB"},
      {1000000, "1.0 MB"},
      {1048576, "1.0 MB"},
      {1234567, "1.2 MB"},
      {1000000000000ull, "1.0 TB"},
      {18446744073709551615ull, "18 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
}

TEST(fileExists, FilesAndLinksButNotDirectories) {
  TempDir dir;
  writeFile(dir / "file", "x");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_TRUE(fileExists(dir / "file"));
  EXPECT_TRUE(fileExists(dir / "link"));
  EXPECT_TRUE(fileExists("/dev/null"));
  EXPECT_FALSE(fileExists(dir / "dangling"));
  EXPECT_FALSE(fileExists(dir.path()));
  EXPECT_FALSE(fileExists(dir / "missing"));
  EXPECT_FALSE(fileExists(dir / "file/below"));
  EXPECT_FALSE(fileExists(""));
}

TEST(CopyFile, LinksCopiesAndRefusesNonRegularFiles) {
  TempDir dir;
  writeFile(dir / "src", "contents");
  EXPECT_FALSE(CopyFile(dir / "src", dir / "new"));
  EXPECT_EQ(readFile(dir / "new"), "contents");
  // Two links prove that "new" was hard-linked; copied contents would leave the count at 1.
  EXPECT_EQ(fs::hard_link_count(dir / "src"), 2u);

  // Same file, also through the hard link just made: nothing changes.
  EXPECT_FALSE(CopyFile(dir / "src", dir / "src"));
  EXPECT_FALSE(CopyFile(dir / "src", dir / "new"));
  EXPECT_EQ(readFile(dir / "src"), "contents");

  // An existing different file: the link fails, so the contents are replaced.
  writeFile(dir / "other", "old and longer");
  // The old text has 14 characters and the new one 8, so a missing truncation would leave a tail.
  EXPECT_FALSE(CopyFile(dir / "src", dir / "other"));
  EXPECT_EQ(readFile(dir / "other"), "contents");

  fs::create_directory(dir / "sub");
  // Set explicitly, because the umask could otherwise change the mode text expected below.
  fs::permissions(dir / "sub", fs::perms(0755));
  Error err = CopyFile(dir / "sub", dir / "x");
  EXPECT_EQ(err.message(), "CopyFile: non-regular source file sub (\"drwxr-xr-x\")");
  err = CopyFile(dir / "src", dir / "sub");
  EXPECT_EQ(err.message(), "CopyFile: non-regular destination file sub (\"drwxr-xr-x\")");
  err = CopyFile(dir / "missing", dir / "x");
  EXPECT_EQ(err.message(), "stat " + (dir / "missing") + ": no such file or directory");
}

TEST(writable, ProbesAndRemovesTheProbeFile) {
  TempDir dir;
  writeFile(dir / "kelwritetest", "left over");
  EXPECT_TRUE(writable(dir.path()));
  EXPECT_FALSE(fs::exists(dir / "kelwritetest"));
  EXPECT_FALSE(writable(dir / "missing"));
}

TEST(fileSize, SizeOfAnOpenFile) {
  TempDir dir;
  writeFile(dir / "f", std::string(1234, 'x'));
  EXPECT_EQ(fileSize(dir / "f"), 1234);
  // fileSize ends the process, so it runs in a child whose exit status and standard error are
  // matched.
  EXPECT_EXIT(fileSize(dir / "missing"), testing::ExitedWithCode(1),
              "open .*missing: no such file or directory");
}

TEST(listHelpers, FindRemoveAndDeduplicate) {
  EXPECT_EQ(FindInArray({}, "a"), 0u);
  EXPECT_EQ(FindInArray({"a", "b", "b"}, "b"), 1u);
  EXPECT_EQ(FindInArray({"a", "b"}, "c"), 2u);
  EXPECT_TRUE(ValExistsInSlice("b", {{"a", "x"}, {"b"}}));
  EXPECT_FALSE(ValExistsInSlice("x", {{"a", "x"}}));
  EXPECT_EQ(removeWhiteSpace(" \t\na b\r\n\tc \xc2\xa0\xe2\x80\x83"), "abc");
  EXPECT_EQ(removeWhiteSpace("h\xc3\xa9 llo"), "h\xc3\xa9llo");
  // Lone bytes that are not UTF-8 are kept, even those that match a space's code point.
  EXPECT_EQ(removeWhiteSpace("a\x85 b\xa0"),
            "a\x85"
            "b\xa0");
  auto distinct = removeDuplicatesUnordered({"a", "b", "a", "c", "b"});
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(distinct, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ISO8601DateFileSafe, HasNoLeadingZeros) {
  std::string date = ISO8601DateFileSafe();
  EXPECT_TRUE(RE2::FullMatch(date, "[0-9]{4}-[1-9][0-9]?-[1-9][0-9]?")) << date;
}

}  // namespace
}  // namespace zoze
