/*
 * Applies text and cursor operations to a flat, row-by-row array of cells. Write moves the cursor
 * and may scroll through LineFeed, while WriteAt stores cells directly and does neither. The
 * bounds follow rows_, not the size of the array, so SetRows has to come before output meant for a
 * shorter screen. Clear leaves the bell count alone, since renderers compare it with the bells
 * they have sent.
 */
#include "console/screen.h"

#include <algorithm>

namespace memopack {

namespace {

constexpr uint8_t kBellCharacter = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kStartAttribute = 0x07;

}  // namespace

Screen::Screen() { Clear(kStartAttribute); }

void Screen::Clear(uint8_t attribute) {
  cells_.fill(Cell{' ', attribute});
  cursor_row_ = 1;
  cursor_column_ = 1;
}

void Screen::SetRows(int rows) {
  rows_ = std::clamp(rows, 1, kScreenRows);
  cursor_row_ = std::min(cursor_row_, rows_);
}

void Screen::LineFeed(uint8_t attribute) {
  if (cursor_row_ < rows_) {
    ++cursor_row_;
    return;
  }
  // The column is kept. With 24 rows, cells 80..1919 move to 0..1839 and 1840..1919 become blank;
  // copying forward is right here because the target lies before the source.
  const auto end = cells_.begin() + rows_ * kScreenColumns;
  std::copy(cells_.begin() + kScreenColumns, end, cells_.begin());
  std::fill(end - kScreenColumns, end, Cell{' ', attribute});
}

void Screen::Write(std::string_view text, uint8_t attribute) {
  for (const char c : text) {
    const auto character = static_cast<uint8_t>(c);
    switch (character) {
      case kBellCharacter:
        ++bells_;
        break;
      case kBackspace:
        if (cursor_column_ > 1) --cursor_column_;
        break;
      case kLineFeed:
        LineFeed(attribute);
        break;
      case kCarriageReturn:
        cursor_column_ = 1;
        break;
      default:
        cells_[Index(cursor_row_, cursor_column_)] = Cell{character, attribute};
        // The wrap happens at once, so the column never rests at 81: 80 characters from row 3,
        // column 1 and then a line feed end on row 5.
        if (++cursor_column_ > kScreenColumns) {
          cursor_column_ = 1;
          LineFeed(attribute);
        }
        break;
    }
  }
}

void Screen::WriteAt(std::string_view text, int row, int column, uint8_t attribute) {
  if (!OnScreen(row, column)) return;
  const size_t start = static_cast<size_t>(Index(row, column));
  // OnScreen keeps start below the limit, so the subtraction cannot wrap around. On 25 rows, five
  // characters at row 25, column 79 start at 1998 and two are stored.
  const size_t count =
      std::min(text.size(), static_cast<size_t>(rows_ * kScreenColumns) - start);
  for (size_t i = 0; i < count; ++i) {
    cells_[start + i] = Cell{static_cast<uint8_t>(text[i]), attribute};
  }
}

bool Screen::MoveCursor(int column, int row) {
  if (!OnScreen(row, column)) return false;
  cursor_row_ = row;
  cursor_column_ = column;
  return true;
}

}  // namespace memopack
