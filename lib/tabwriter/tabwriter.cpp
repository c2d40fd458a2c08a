/*
 * Turns tab-separated text into padded columns. write() cuts the text into cells and lines;
 * flush() lays out the held lines recursively, one column per level, and passes the result to the
 * sink in one call. The last entry of `lines_` is the line being filled, which endCell() and
 * writeLines() rely on.
 */
#include "tabwriter/tabwriter.h"

namespace zoze {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so C3 A9 counts once.
size_t codePoints(std::string_view text) {
  size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

TabWriter::TabWriter(Sink sink, size_t minWidth, size_t padding, char padChar, CellAlign align)
    : sink_(std::move(sink)),
      minWidth_(minWidth),
      padding_(padding),
      padChar_(padChar),
      align_(align) {}

TabWriter::~TabWriter() = default;

size_t TabWriter::cellWidth(std::string_view text) { return codePoints(text); }

void TabWriter::endCell() {
  size_t width = codePoints(cell_);
  lines_.back().push_back(Cell{std::move(cell_), width});
  cell_.clear();
}

void TabWriter::write(std::string_view text) {
  for (char c : text) {
    if (c == '\t') {
      endCell();
    } else if (c == '\n') {
      endCell();
      const bool hadTab = lines_.back().size() > 1;
      // Opened before the flush, so that the line just ended is no longer the last one and gets
      // its line end.
      lines_.emplace_back();
      if (!hadTab) flush();
    } else {
      cell_ += c;
    }
  }
}

void TabWriter::flush() {
  // An unfinished last line still counts: its text so far is its last cell.
  if (!cell_.empty()) endCell();
  std::string out;
  std::vector<size_t> widths;
  formatBlock(0, lines_.size(), widths, out);
  lines_.assign(1, Line{});
  if (!out.empty()) sink_(out);
}

// `widths` holds the widths of the columns to the left, so its size is the column handled here.
// With padding 1 and the rows (a, b, c), (aaaa, bbbb, c) and (x, y), column 0 spans all three at
// width 5; the recursion then finds column 1 in the first two, again at 5.
void TabWriter::formatBlock(size_t line0, size_t line1, std::vector<size_t>& widths,
                            std::string& out) {
  const size_t column = widths.size();
  for (size_t current = line0; current < line1; ++current) {
    if (column + 1 >= lines_[current].size()) continue;
    // This line starts a block of lines that have a cell in this column.
    writeLines(line0, current, widths, out);
    line0 = current;
    size_t width = minWidth_;
    for (; current < line1; ++current) {
      const Line& line = lines_[current];
      if (column + 1 >= line.size()) break;
      width = std::max(width, line[column].width + padding_);
    }
    widths.push_back(width);
    formatBlock(line0, current, widths, out);
    widths.pop_back();
    // Unless the range ended, `current` is a line without this column: the loop steps past it, and
    // `line0` keeps it for the next writeLines().
    line0 = current;
    if (current == line1) break;
  }
  writeLines(line0, line1, widths, out);
}

void TabWriter::writeLines(size_t line0, size_t line1, const std::vector<size_t>& widths,
                           std::string& out) {
  for (size_t i = line0; i < line1; ++i) {
    const Line& line = lines_[i];
    for (size_t j = 0; j < line.size(); ++j) {
      const Cell& cell = line[j];
      const bool inColumn = j < widths.size();
      const size_t pad = inColumn && widths[j] > cell.width ? widths[j] - cell.width : 0;
      if (align_ == CellAlign::Right && inColumn) {
        out.append(pad, padChar_);
        out += cell.text;
      } else {
        out += cell.text;
        if (inColumn) out.append(pad, padChar_);
      }
    }
    // The last held line is the unfinished one: it gets no line end.
    if (i + 1 < lines_.size()) out += '\n';
  }
}

}  // namespace zoze
