/*
 * Checks the downloader's decisions that need no transfer: header text to a file name, sizes to a
 * plan, headers to a validator. Most tests walk a list of inputs and stream the input into the
 * assertion, so that a failure names its case. The one test that touches Transfer passes only URLs
 * that start must refuse, so no server is needed.
 */
#include "downloader/downloader.h"

#include <gtest/gtest.h>

namespace zoze::downloader {
namespace {

TEST(dispositionFileName, ReadsTokensQuotedStringsAndExtendedValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"attachment; filename=tool.tar.gz", "tool.tar.gz"},
      {"attachment;filename=\"a b.txt\"", "a b.txt"},
      {"attachment; FILENAME = \"q\\\"uote.txt\" ; size=3", "q\"uote.txt"},
      {"attachment; filename=\"semi;colon.txt\"", "semi;colon.txt"},
      // The extended form wins, in UTF-8 or ISO-8859-1.
      {"attachment; filename=\"fallback.txt\"; filename*=UTF-8''na%C3%AFve%20file.txt",
       "na\xC3\xAFve file.txt"},
      {"attachment; filename*=iso-8859-1'en'%E9t%E9.txt", "\xC3\xA9t\xC3\xA9.txt"},
      // An extended value that cannot be read leaves the plain one.
      {"attachment; filename*=koi8-r''x.txt; filename=plain.txt", "plain.txt"},
      {"attachment; filename*=UTF-8''bad%zz.txt; filename=plain.txt", "plain.txt"},
      {"inline", ""},
      {"attachment; name=\"field\"", ""},
      {"", ""},
  };
  for (const auto& [header, name] : cases) EXPECT_EQ(dispositionFileName(header), name) << header;
}

TEST(plainFileName, KeepsOnlyAPlainNameOfTheWorkingDirectory) {
  // The name is what follows the last separator, so "dir/" leaves nothing rather than "dir", and
  // "a/.." leaves "..", which is refused. Control characters are dropped, not replaced. A leading
  // dot stays here; only serverFileName removes it.
  const std::pair<const char*, const char*> cases[] = {
      {"tool.tar.gz", "tool.tar.gz"},
      {"../../etc/passwd", "passwd"},
      {"/etc/cron.d/job", "job"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"dir/", ""},
      {"..", ""},
      {"a/..", ""},
      {".", ""},
      {"new\nline\x7f.txt", "newline.txt"},
      {"\x01\x02", ""},
      {".hidden", ".hidden"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(plainFileName(in), out) << in;
}

TEST(chooseFileName, DispositionFirstThenTheURLPath) {
  struct Case {
    const char* url;
    const char* disposition;
    const char* name;  // nullptr: "No filename could be determined"
  };
  // A separator that appears only after percent-decoding still splits: "a%20b%2Fc.txt" decodes to
  // "a b/c.txt" and gives "c.txt". "%0A" decodes to a lone control character, so nothing is left
  // and the error is expected.
  const Case cases[] = {
      {"http://h.test/files/tool.tar.gz", "", "tool.tar.gz"},
      {"http://h.test/download.php?f=tool.tar.gz", "", "download.php"},
      {"http://h.test/a%20b%2Fc.txt", "", "c.txt"},
      {"http://h.test/x.bin#part", "", "x.bin"},
      {"http://h.test/get", "attachment; filename=\"../../../etc/passwd\"", "passwd"},
      {"http://h.test/get", "attachment; filename=\"/tmp/abs.txt\"", "abs.txt"},
      // A disposition that names nothing usable falls back to the URL.
      {"http://h.test/get.bin", "attachment; filename=\"..\"", "get.bin"},
      {"http://h.test/dir/", "", nullptr},
      {"http://h.test", "", nullptr},
      {"http://h.test/..", "", nullptr},
      {"http://h.test/%0A", "", nullptr},
      {"http://h.test/dir/", "attachment; filename=index.html", "index.html"},
      // No server names a hidden file; the URL's own name is the user's.
      {"http://h.test/get", "attachment; filename=\".bashrc\"", "bashrc"},
      {"http://h.test/get", "attachment; filename=\"../..profile\"", "profile"},
      {"http://h.test/get.bin", "attachment; filename=\"...\"", "get.bin"},
      {"http://h.test/.config", "", ".config"},
  };
  for (const Case& c : cases) {
    auto name = chooseFileName(c.url, c.disposition);
    if (c.name == nullptr) {
      // The ASSERT forms leave the test at once, because error() belongs to a failed result and
      // the dereference below to a successful one.
      ASSERT_FALSE(name) << c.url;
      EXPECT_EQ(name.error().message(), "No filename could be determined");
    } else {
      ASSERT_TRUE(name) << c.url << ": " << name.error().message();
      EXPECT_EQ(*name, c.name) << c.url;
    }
  }
}

TEST(planExisting, FollowsTheExistingFileRules) {
  EXPECT_EQ(planExisting(std::nullopt, 100, true), Plan::Create);
  EXPECT_EQ(planExisting(100, 100, false), Plan::Complete);
  EXPECT_EQ(planExisting(101, 100, true), Plan::TooLarge);
  // A size the server did not give counts as 0: any non-empty file is larger.
  EXPECT_EQ(planExisting(5, 0, true), Plan::TooLarge);
  // An unknown size equals an empty file's size, 0, but proves nothing, so the file is fetched and
  // not taken as Complete.
  EXPECT_EQ(planExisting(0, 0, true), Plan::Create);
  EXPECT_EQ(planExisting(40, 100, true), Plan::Resume);
  EXPECT_EQ(planExisting(40, 100, false), Plan::Create);
}

TEST(rangeValidator, AStrongTagElseTheDate) {
  const char* date = "Sat, 02 Jan 2027 10:00:00 GMT";
  EXPECT_EQ(rangeValidator("\"v1\"", date), "\"v1\"");
  EXPECT_EQ(rangeValidator(" \"v1\" ", ""), "\"v1\"");
  // A weak tag does not promise identical bytes, so the date is used instead.
  EXPECT_EQ(rangeValidator("W/\"v1\"", date), date);
  // Without its quotes the text is no entity tag, and there is no date to fall back on.
  EXPECT_EQ(rangeValidator("v1", ""), "");
  EXPECT_EQ(rangeValidator("", ""), "");
}

TEST(Transfer, RefusesAURLThatCannotBeARequest) {
  // Three ways to be malformed: a control character, a port that is not a number, and a percent
  // sign without two hexadecimal digits.
  for (const char* url : {"http://h.test/\x01", "http://h.test:80a/x", "http://h.test/%zz"}) {
    auto transfer = Transfer::start(url);
    ASSERT_FALSE(transfer) << url;
    EXPECT_EQ(transfer.error().message(), std::string("parse \"") + url + "\": invalid URL");
  }
}

}  // namespace
}  // namespace zoze::downloader
