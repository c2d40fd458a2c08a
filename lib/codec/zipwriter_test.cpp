#include "codec/zipwriter.h"

#include <gtest/gtest.h>

namespace zoze::zip {
namespace {

TEST(needsUtf8Flag, PrintableAsciiOnlyWhenValid) {
  EXPECT_FALSE(needsUtf8Flag("docs/a.txt"));
  EXPECT_FALSE(needsUtf8Flag("~\\ ok"));
  EXPECT_TRUE(needsUtf8Flag("caf\xc3\xa9"));
  EXPECT_TRUE(needsUtf8Flag("tab\there"));
  EXPECT_FALSE(needsUtf8Flag("caf\xe9"));       // Latin-1, not UTF-8
  EXPECT_FALSE(needsUtf8Flag("\xc0\xaf"));      // overlong
  EXPECT_FALSE(needsUtf8Flag("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(needsUtf8Flag("\xe2\x82"));      // cut short
}

}  // namespace
}  // namespace zoze::zip
