/*
 * Checks the header dump and the type detection by what they print and return, using small files
 * made for each test. The fixture owns a scratch directory, and two helpers capture standard
 * output around each call. For the header dump, the helper joins printed text and returned digits
 * with "|", so one comparison covers both and shows which side a piece of text came from.
 */
#include "inspect/fileinspect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zoze {
namespace {

using namespace std::string_view_literals;

// Each test gets a directory named after itself, so tests of this suite don't share files.
class FileInspect : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("fileinspect_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left, since TearDown would not have run
    // then.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, std::string_view bytes) {
    auto path = (dir_ / name).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is used. Passing the size explicitly keeps embedded zero bytes.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
};

// Runs the header reader and returns what it printed followed by what it returned.
std::string header(const std::string& path, long start, long count) {
  ::testing::internal::CaptureStdout();
  // Kept as its own statement because the operands of + have no fixed evaluation order; inside the
  // expression below, the capture could be read before the call had printed.
  std::string hex = getHeader(path, start, count);
  return ::testing::internal::GetCapturedStdout() + "|" + hex;
}

std::string identify(const std::string& path, bool e, bool m, bool t, bool b) {
  ::testing::internal::CaptureStdout();
  detectFileType(path, e, m, t, b);
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(FileInspect, getHeaderReadsTheRangeOfAFullWindow) {
  std::string bytes(1000, '\0');
  // Byte i holds (i * 7 + 1) mod 256, so a wrong offset shows up in the digits. Offset 508 gives
  // 3557 mod 256 = 229, which is e5.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  auto path = write("big", bytes);
  EXPECT_EQ(header(path, 0, 2), "|0108");
  EXPECT_EQ(header(path, 0, 0), "|");
  EXPECT_EQ(header(path, 1, 3), "|080f16");
  // The last four bytes of the window: 508..511, whatever follows in the file.
  EXPECT_EQ(header(path, 508, 4), "|e5ecf3fa");
  // A start of 512 is accepted only with a count of 0, as no bytes remain in the window.
  EXPECT_EQ(header(path, 512, 0), "|");
}

TEST_F(FileInspect, getHeaderReportsShortAndEmptyFiles) {
  EXPECT_EQ(header(write("three", "\xab\xcd\xef"sv), 0, 4), "unexpected EOF\n|abcdef00");
  EXPECT_EQ(header(write("empty", ""sv), 0, 2), "EOF\n|0000");
  EXPECT_EQ(header(write("window", std::string(512, 'A')), 510, 2), "|4141");
  // Offset 510 is the file's last byte, 41; offset 511 lies past its end and stays 00.
  EXPECT_EQ(header(write("short", std::string(511, 'A')), 510, 2), "unexpected EOF\n|4100");
}

TEST_F(FileInspect, getHeaderGoesOnAfterAFailedOpen) {
  auto missing = (dir_ / "missing").string();
  EXPECT_EQ(header(missing, 0, 2),
            "open " + missing + ": no such file or directory\ninvalid argument\n|0000");
  auto directory = dir_.string();
  // A directory can be opened for reading, so the failure comes from the read and no "invalid
  // argument" line follows.
  EXPECT_EQ(header(directory, 0, 1), "read " + directory + ": is a directory\n|00");
}

TEST_F(FileInspect, getHeaderRefusesRangesOutsideTheWindow) {
  auto path = write("big", std::string(1000, 'A'));
  // Only the first element names std::pair; the nested braces are converted to that type. The
  // entry with start 1 and the largest long would overflow if start and count were added, so the
  // check has to subtract instead.
  for (auto [start, count] : {std::pair{-1L, 2L},
                              {0L, -1L},
                              {511L, 2L},
                              {513L, 0L},
                              {0L, 513L},
                              {1L, 0x7fffffffffffffffL},
                              {-0x7fffffffffffffffL - 1, 4L}}) {
    std::string out = header(path, start, count);
    EXPECT_EQ(out, "byte range outside the first 512 bytes of the file: start " +
                       std::to_string(start) + ", count " + std::to_string(count) + "\n|");
  }
}

TEST_F(FileInspect, getHeaderRefusalOpensNothing) {
  auto missing = (dir_ / "missing").string();
  // The path doesn't exist, so an attempted open would add its own error line to the output.
  EXPECT_EQ(header(missing, 600, 2),
            "byte range outside the first 512 bytes of the file: start 600, count 2\n|");
}

TEST_F(FileInspect, detectFileTypeReportsWhatTheFlagsAsk) {
  std::string png = std::string("\x89PNG\r\n\x1a\n"sv) + std::string(200, '\0');
  auto path = write("image", png);
  EXPECT_EQ(identify(path, false, false, true, false), "RasterImage\n");
  EXPECT_EQ(identify(path, true, false, false, false), "png\n");
  EXPECT_EQ(identify(path, false, true, false, false), "image/png\n");
  // Extension, MIME and category in that order; best is ignored once any of them is set.
  EXPECT_EQ(identify(path, true, true, true, true), "png\nimage/png\nRasterImage\n");
  EXPECT_EQ(identify(path, false, false, false, true), "RasterImage\npng\nimage/png\n");
  EXPECT_EQ(identify(path, false, false, false, false), "RasterImage | \npng | \nimage/png | \n");
}

TEST_F(FileInspect, detectFileTypeSummarisesEveryMatch) {
  // Six signature bytes and 122 zeros make exactly 128, the smallest file that can be identified.
  // The sv suffix keeps the trailing zero byte of the literal.
  std::string zip = std::string("PK\x03\x04\x0a\x00"sv) + std::string(122, '\0');
  auto path = write("archive", zip);
  EXPECT_EQ(identify(path, false, false, false, true), "Document\npages\napplication/zip\n");
  std::string out = identify(path, false, false, false, false);
  auto firstEnd = out.find('\n');
  // Categories are not de-duplicated, so this line has one entry per match, in match order.
  EXPECT_EQ(out.substr(0, firstEnd),
            "Document | Document | Document | Document | Archive | Executable | ");
  // The de-duplicated lines come in no fixed order: compare their items as sets.
  auto secondEnd = out.find('\n', firstEnd + 1);
  std::string extensions = out.substr(firstEnd + 1, secondEnd - firstEnd - 1);
  std::string mimes = out.substr(secondEnd + 1);
  // Equal length together with the presence of every item rules out extra or repeated entries
  // without depending on order.
  EXPECT_EQ(extensions.size(), std::string("pages | key | numbers | epub | zip | jar | ").size());
  for (auto ext : {"pages | ", "key | ", "numbers | ", "epub | ", "zip | ", "jar | "}) {
    EXPECT_NE(extensions.find(ext), std::string::npos) << ext;
  }
  // This substring runs to the end of the output, so the expected length includes the final
  // newline, unlike the extensions above.
  EXPECT_EQ(mimes.size(), std::string("application/zip | application/epub+zip | "
                                      "application/java-archive | \n")
                              .size());
  for (auto mime :
       {"application/zip | ", "application/epub+zip | ", "application/java-archive | "}) {
    EXPECT_NE(mimes.find(mime), std::string::npos) << mime;
  }
}

TEST_F(FileInspect, detectFileTypeRefusesWhatItCannotIdentify) {
  // Eight signature bytes plus 100 zeros is 108, under the 128 needed, so even a genuine PNG start
  // goes undetected.
  std::string png = std::string("\x89PNG\r\n\x1a\n"sv);
  for (auto path :
       {write("short", png + std::string(100, '\0')), write("empty", ""sv),
        write("unknown", std::string(4096, 'x')), (dir_ / "missing").string(), dir_.string()}) {
    EXPECT_EQ(identify(path, false, false, false, false), "Unable to detect file type.\n") << path;
  }
}

}  // namespace
}  // namespace zoze
