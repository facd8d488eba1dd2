#include "screen/show_line.h"

#include <string>

#include "console/console.h"
#include "outcome/run_outcome.h"
#include "platform/terminal.h"

namespace memopack {

namespace {

bool step_lines_shown = true;

// A line longer than a row (one that names a DIR, say) is broken at its last blank that fits
// each row, rather than wherever the row ends; a word longer than a row runs on as it is. True
// when the line's last row is filled to its last column.
bool BreakAtBlanks(std::string* line) {
  constexpr size_t kRow = kScreenColumns - 1;  // a row of text, short of the wrap column
  size_t start = 0;
  while (line->size() - start > static_cast<size_t>(kScreenColumns)) {
    if (const size_t feed = line->find('\n', start); feed <= start + kScreenColumns) {
      start = feed + 1;  // a line break of the text's own
      continue;
    }
    const size_t blank = line->rfind(' ', start + kRow);
    if (blank == std::string::npos || blank <= start) {
      start += kScreenColumns;
      continue;
    }
    line->replace(blank, 1, "\r\n");
    start = blank + 2;
  }
  if (const size_t feed = line->rfind('\n'); feed != std::string::npos && feed >= start) {
    start = feed + 1;
  }
  return line->size() - start == static_cast<size_t>(kScreenColumns);
}

int standing_row = 0;
std::string standing_figure;

void ClearStandingFigure() {
  if (standing_row == 0) return;
  if (ScreenIsDrawn() && ScreenRowText(standing_row) == standing_figure) {
    WriteAt(std::string(kScreenColumns, ' '), standing_row, 1, 0x07);
  }
  SetStandingFigure(0, {});
}

void Show(std::string_view text) {
  ClearStandingFigure();
  std::string line(text.substr(0, kLineCapacity));
  // A drawn row that the text fills to its last column has already moved the cursor to the next
  // row: the line break would leave an empty row.
  const bool row_filled = ScreenIsDrawn() && BreakAtBlanks(&line);
  if (!row_filled) line += "\r\n";
  WriteStandardOutput(line);
}

}  // namespace

void ShowLine(std::string_view text) {
  if (!text.empty()) NoteOutcomeLine(std::string(text));
  Show(text);
}

void ShowStepLine(std::string_view text) {
  if (step_lines_shown) Show(text);
}

void SetStepLinesShown(bool shown) { step_lines_shown = shown; }

void SetStandingFigure(int row, std::string_view figure) {
  standing_row = row;
  standing_figure = std::string(figure);
  platform::SetEmergencyClearRow(ScreenIsDrawn() ? row : 0);
}

}  // namespace memopack
