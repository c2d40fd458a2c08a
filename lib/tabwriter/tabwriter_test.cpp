/*
 * Checks the formatter's exact output, spaces included, and when held text reaches the sink.
 */
#include "tabwriter/tabwriter.h"

#include <gtest/gtest.h>

namespace zoze {
namespace {

std::string format(std::string_view text, size_t minWidth, size_t padding, CellAlign align) {
  std::string out;
  TabWriter writer([&](std::string_view s) { out += s; }, minWidth, padding, ' ', align);
  writer.write(text);
  writer.flush();
  return out;
}

TEST(TabWriter, LeftAlignedColumnsPadEveryCell) {
  // Column 0 is 3 + 1 = 4 wide and column 1 is 2 + 1 = 3; the last cell gets no padding.
  EXPECT_EQ(format("a\tbb\tc\nccc\td\te\n", 0, 1, CellAlign::Left),
            "a   bb c\n"
            "ccc d  e\n");
  // The minimum of 5 beats 1 + 1, and the empty first cell of the second line is padded to the
  // same 5.
  EXPECT_EQ(format("x\t\n\ty\n", 5, 1, CellAlign::Left), "x    \n     y\n");
}

TEST(TabWriter, RightAlignmentAndMinimumWidth) {
  // "Internet" needs 8 + 1 = 9, so the minimum of 10 decides; the trailing tab puts the second
  // cell in a column too.
  EXPECT_EQ(format("Internet\tOK\t\nIPv6\tFAILED\t\n", 10, 1, CellAlign::Right),
            "  Internet        OK\n"
            "      IPv6    FAILED\n");
}

TEST(TabWriter, ColumnBlocksEndWhereLinesHaveFewerCells) {
  // The second column is a block of lines 1-2 only; line 3 has no second cell.
  EXPECT_EQ(format("a\tb\tc\naaaa\tbbbb\tc\nx\ty\n", 0, 1, CellAlign::Left),
            "a    b    c\n"
            "aaaa bbbb c\n"
            "x    y\n");
}

TEST(TabWriter, LineWithoutTabReleasesHeldLinesAndSplitsBlocks) {
  std::string out;
  TabWriter writer([&](std::string_view s) { out += s; }, 0, 1, ' ', CellAlign::Left);
  writer.write("long cell\tx\n");
  EXPECT_EQ(out, "");
  writer.write("no tab here\n");
  EXPECT_EQ(out, "long cell x\nno tab here\n");
  writer.write("a\tb\n");
  writer.flush();
  EXPECT_EQ(out, "long cell x\nno tab here\na b\n");
}

TEST(TabWriter, WidthsCountCodePoints) {
  // The accented word is 5 bytes but 3 code points: in a column of 4 + 1 = 5 it gets 2 spaces.
  EXPECT_EQ(format("\xc3\xa9t\xc3\xa9\tx\nabcd\ty\n", 0, 1, CellAlign::Left),
            "\xc3\xa9t\xc3\xa9  x\nabcd y\n");
}

TEST(TabWriter, UnfinishedLastLineIsWrittenWithoutLineEnd) {
  EXPECT_EQ(format("a\tb\nccc\td", 0, 1, CellAlign::Left), "a   b\nccc d");
}

}  // namespace
}  // namespace zoze
