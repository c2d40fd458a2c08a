#include "network/download.h"

#include <gtest/gtest.h>

namespace zoze {
namespace {

TEST(finalName, TakesTheNameAfterTheFirstFQueryOfTheLastElement) {
  EXPECT_EQ(finalName("https://d.test/download.php?f=tool.tar.gz", "download.php"), "tool.tar.gz");
  EXPECT_EQ(finalName("https://d.test/download.php?f=a?f=b", "download.php"), "a?f=b");
  EXPECT_EQ(finalName("https://d.test/files/tool.tar.gz", "tool.tar.gz"), "tool.tar.gz");
  EXPECT_EQ(finalName("https://d.test/get?id=3", "report.pdf"), "report.pdf");
  // The query is part of the last element only when no "/" follows it.
  EXPECT_EQ(finalName("https://d.test/x.php?f=dir/name.zip", "name.zip"), "name.zip");
  // The server's choice never names a hidden file, nor "." or "..".
  EXPECT_EQ(finalName("https://d.test/download.php?f=.bashrc", "download.php"), "bashrc");
  EXPECT_EQ(finalName("https://d.test/download.php?f=..", "download.php"), "download.php");
  EXPECT_EQ(finalName("https://d.test/download.php?f=", "download.php"), "download.php");
}

}  // namespace
}  // namespace zoze
