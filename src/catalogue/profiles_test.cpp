/*
 * Checks unzip on archives built byte by byte in memory, so that names, modes, checksums and sizes
 * can be chosen freely, even falsely. storedZip turns a list of entries into archive bytes, the
 * fixture writes them below the scratch directory's "outside" folder, and unzip unpacks them into
 * its sibling "home". The tests then compare contents and permission bits in "home" and search the
 * rest of the scratch directory for anything that landed there.
 */
#include "catalogue/profiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/scratch.h"

namespace zoze {
namespace {

namespace fs = std::filesystem;

// One entry of a hand-made archive; the stored fields can be made to lie.
struct TestEntry {
  std::string name;
  std::string data;
  uint32_t mode = S_IFREG | 0644;
  // A set crc or size replaces the computed value in both the local header and the directory
  // record, so the two agree and only the data contradict them.
  std::optional<uint32_t> crc = std::nullopt;
  std::optional<uint32_t> size = std::nullopt;
};

// Zip fields are little-endian: 0x0102 is appended as the bytes 02 01. Bits above the low 16 are
// dropped.
void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// An archive of stored (uncompressed) entries made by a Unix creator.
std::string storedZip(const std::vector<TestEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    uint32_t crc = e.crc.value_or(static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size())));
    uint32_t size = e.size.value_or(static_cast<uint32_t>(e.data.size()));
    // Taken before the local header is appended, because the directory record must point at the
    // header's first byte; the first entry gets 0.
    uint32_t offset = static_cast<uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x21);
    put32(out, crc), put32(out, size), put32(out, size);
    put16(out, e.name.size()), put16(out, 0);
    out += e.name + e.data;
    put32(central, 0x02014b50);
    put16(central, (3 << 8) | 20), put16(central, 20), put16(central, 0), put16(central, 0);
    put16(central, 0), put16(central, 0x21);
    put32(central, crc), put32(central, size), put32(central, size);
    put16(central, e.name.size()), put16(central, 0), put16(central, 0), put16(central, 0);
    // The creator byte 3 above marks the attributes as Unix ones, whose upper 16 bits hold the
    // mode: 0100644 becomes 0x81a40000.
    put16(central, 0), put32(central, e.mode << 16), put32(central, offset);
    central += e.name;
  }
  uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, entries.size()), put16(out, entries.size());
  put32(out, central.size()), put32(out, centralOffset), put16(out, 0);
  return out;
}

class UnzipTest : public testing::Test {
 protected:
  // The destination is only named here, so a test can tell whether unzip created it.
  void SetUp() override {
    fs::create_directories(base_ / "outside");
    dest_ = base_ / "home";
    // A fixed umask makes the expected permission bits independent of the environment. It applies
    // to the whole process, hence the restoring in TearDown.
    oldMask_ = ::umask(022);
  }
  void TearDown() override { ::umask(oldMask_); }
  // Each call uses the same path, so an archive must be unpacked before the next one is written.
  std::string write(const std::string& bytes) {
    auto path = base_ / "outside" / "archive.zip";
    testsupport::writeFile(path, bytes);
    return path.string();
  }
  std::string read(const fs::path& path) { return testsupport::readFile(path); }
  // Everything below `base_` but the archive and the destination's own contents.
  std::vector<std::string> outsideDestination() {
    std::vector<std::string> found;
    // The iterator does not descend into directory symlinks, so a file written through a link to
    // "outside" is listed once, under "outside/", and counts as found.
    for (const auto& item : fs::recursive_directory_iterator(base_)) {
      auto rel = fs::relative(item.path(), base_).string();
      if (rel != "outside" && rel != "outside/archive.zip" && rel != "home" &&
          !rel.starts_with("home/")) {
        found.push_back(rel);
      }
    }
    return found;
  }
  // Uses lstat so that a link is not followed, and keeps the set-id and sticky bits so that one
  // left on a file shows up in the comparison.
  unsigned perm(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  testsupport::ScratchDir scratch_;
  // Refers into scratch_, which must therefore stay declared before it.
  const fs::path& base_ = scratch_.path();
  fs::path dest_;
  mode_t oldMask_ = 0;
};

TEST_F(UnzipTest, WritesEntriesInOrderWithTheirStoredPermissions) {
  // Directories come before the files in them, because extracting a file does not create its
  // parent. The ".." in "conf/plugins/../top" stays inside the destination and cleans to
  // "conf/top".
  auto archive = write(storedZip({
      {"conf/", "", S_IFDIR | 0750},
      {"conf/plugins/", "", S_IFDIR | 0700},
      {"conf/rc", "set x\n", S_IFREG | 0640},
      {"conf/tool", "#!/bin/sh\n", S_IFREG | 0755},
      {"conf/current", "rc", S_IFLNK | 0777},
      {"conf/plugins/../top", "up", S_IFREG | 0600},
      {"rc.link", "conf/rc", S_IFLNK | 0777},
  }));
  ASSERT_FALSE(unzip(archive, dest_.string()));
  EXPECT_EQ(perm(dest_), 0755u);
  EXPECT_EQ(perm(dest_ / "conf"), 0750u);
  EXPECT_EQ(perm(dest_ / "conf/plugins"), 0700u);
  EXPECT_EQ(perm(dest_ / "conf/rc"), 0640u);
  EXPECT_EQ(perm(dest_ / "conf/tool"), 0755u);
  EXPECT_EQ(read(dest_ / "conf/rc"), "set x\n");
  EXPECT_EQ(read(dest_ / "conf/top"), "up");
  EXPECT_EQ(fs::read_symlink(dest_ / "conf/current"), "rc");
  EXPECT_EQ(read(dest_ / "rc.link"), "set x\n");
  EXPECT_TRUE(outsideDestination().empty());

  // Set-id and sticky bits from the archive are dropped, on files and directories alike.
  ASSERT_FALSE(unzip(write(storedZip({{"suid/", "", S_IFDIR | 01777},
                                      {"suid/tool", "x", S_IFREG | 04755},
                                      {"suid/group", "x", S_IFREG | 02750},
                                      {"suid/both", "x", S_IFREG | 06777}})),
                     dest_.string()));
  // 01777 loses the sticky bit to become 0777, and the umask 022 leaves 0755.
  EXPECT_EQ(perm(dest_ / "suid"), 0755u);
  EXPECT_EQ(perm(dest_ / "suid/tool"), 0755u);
  EXPECT_EQ(perm(dest_ / "suid/group"), 0750u);
  EXPECT_EQ(perm(dest_ / "suid/both"), 0755u);

  // A second run truncates what the first wrote.
  ASSERT_FALSE(unzip(write(storedZip({{"conf/rc", "y", S_IFREG | 0640}})), dest_.string()));
  // The new text is shorter than the old one: without truncation this would read "yet x\n".
  EXPECT_EQ(read(dest_ / "conf/rc"), "y");
}

TEST_F(UnzipTest, RefusesAHostileEntryAtThatEntryAndWritesNothingOutside) {
  struct Case {
    TestEntry hostile;
    std::string error;
  };
  std::string absolute = (base_ / "outside" / "absolute").string();
  // Link targets are judged from the link's own directory: "sub/deep" to "../../outside" cleans to
  // "../outside" and is refused. "planted/escaped" looks harmless as text and fails only when the
  // path is opened through the link. The last two cases declare 3 and 9 bytes for the 7 of
  // "payload".
  const std::vector<Case> cases = {
      {{"../escaped", "x"}, "illegal file path: ../escaped"},
      {{"a/../../escaped", "x"}, "illegal file path: a/../../escaped"},
      {{absolute, "x"}, "illegal file path: " + absolute},
      {{"up", "../outside", S_IFLNK | 0777}, "illegal link target: up -> ../outside"},
      {{"abs", (base_ / "outside").string(), S_IFLNK | 0777},
       "illegal link target: abs -> " + (base_ / "outside").string()},
      {{"sub/deep", "../../outside", S_IFLNK | 0777},
       "illegal link target: sub/deep -> ../../outside"},
      {{"planted/escaped", "x"}, "open " + (dest_ / "planted/escaped").string() + ": "},
      {{"nodir/file", "x"}, "open " + (dest_ / "nodir/file").string() + ": no such file"},
      {{"crc", "payload", S_IFREG | 0644, 0x12345678u}, "zip: crc: CRC error"},
      {{"short", "payload", S_IFREG | 0644, std::nullopt, 3u}, "zip: "},
      {{"long", "payload", S_IFREG | 0644, std::nullopt, 9u}, "zip: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostile.name);
    // Removes the planted link itself, not the directory it points to, so the "outside" folder
    // survives from case to case.
    fs::remove_all(dest_);
    fs::create_directories(dest_ / "sub");
    // A link left in the destination that points out of it is never followed.
    fs::create_directory_symlink(base_ / "outside", dest_ / "planted");
    // The good entries on either side show where unzip stops: the one before stays written, the
    // one after is not reached.
    auto archive = write(storedZip({{"before", "b"}, c.hostile, {"after", "a"}}));
    Error err = unzip(archive, dest_.string());
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.message().starts_with(c.error)) << err.message();
    EXPECT_EQ(read(dest_ / "before"), "b");
    EXPECT_FALSE(fs::exists(dest_ / "after"));
    EXPECT_TRUE(outsideDestination().empty());
  }
}

TEST_F(UnzipTest, ReportsAnArchiveThatCannotBeOpenedAndCreatesNothing) {
  auto archive = write("this is no zip archive, only text long enough to be looked at");
  Error err = unzip(archive, dest_.string());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "zip: " + archive + ": Not a zip archive");
  // Holds because unzip opens the archive before it makes the destination.
  EXPECT_FALSE(fs::exists(dest_));
}

}  // namespace
}  // namespace zoze
