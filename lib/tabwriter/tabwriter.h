#pragma once
// The column formatter: text is written line by line, a tab ends a cell, and the cells at the same
// position of consecutive lines form a column whose width fits its widest cell.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zoze {

enum class CellAlign { Left, Right };

/// Formats tab-separated lines into aligned columns. A column block is made of the cells at one
/// position of consecutive lines that all have that many tab-ended cells; its width is the widest
/// cell plus `padding`, and at least `minWidth` (widths count code points). The text after a line's
/// last tab belongs to no column. Lines are held until flush(), except that a line without a tab
/// releases everything held so far.
class TabWriter {
 public:
  using Sink = std::function<void(std::string_view)>;

  TabWriter(Sink sink, size_t minWidth, size_t padding, char padChar, CellAlign align);
  ~TabWriter();

  /// The width of a cell's text as the formatter counts it: its code points.
  static size_t cellWidth(std::string_view text);

  /// Adds text; complete lines are processed as they arrive.
  void write(std::string_view text);
  /// Formats and writes everything held, including an unfinished last line.
  void flush();

 private:
  struct Cell {
    std::string text;
    size_t width = 0;
  };
  using Line = std::vector<Cell>;

  void endCell();
  void formatBlock(size_t line0, size_t line1, std::vector<size_t>& widths, std::string& out);
  void writeLines(size_t line0, size_t line1, const std::vector<size_t>& widths, std::string& out);

  Sink sink_;
  size_t minWidth_;
  size_t padding_;
  char padChar_;
  CellAlign align_;
  std::vector<Line> lines_{Line{}};
  std::string cell_;
};

}  // namespace zoze
