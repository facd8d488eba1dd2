// The screen as plain data: 80x25 cells of (character, attribute), a cursor and its visibility,
// and a count of the bells sounded. A screen may be set to fewer rows (24 on a 24-row terminal):
// its last row is then the bottom row, where line feeds scroll. Every change of the kit is one of the operations below; the
// renderers draw the result.
#ifndef MEMOPACK_CONSOLE_SCREEN_H_
#define MEMOPACK_CONSOLE_SCREEN_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace memopack {

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;

  friend bool operator==(const Cell&, const Cell&) = default;
};

class Screen {
 public:
  // Blank cells in attribute 0x07, cursor at row 1 column 1 and visible.
  Screen();

  // All cells blank in the attribute; cursor to row 1, column 1.
  void Clear(uint8_t attribute);

  // Standard output at the cursor in the attribute (see WriteStandardOutput).
  void Write(std::string_view text, uint8_t attribute);

  // Stores the characters from (row, column) on; the cursor stays (see WriteAt).
  void WriteAt(std::string_view text, int row, int column, uint8_t attribute);

  // Moves the cursor; false (and no move) for a position off the screen.
  bool MoveCursor(int column, int row);

  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }

  // The number of rows in use, 1..kScreenRows (kScreenRows at the start). Rows below are dropped.
  void SetRows(int rows);
  int Rows() const { return rows_; }

  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  bool CursorVisible() const { return cursor_visible_; }
  int Bells() const { return bells_; }

  bool OnScreen(int row, int column) const {
    return row >= 1 && row <= rows_ && column >= 1 && column <= kScreenColumns;
  }

 private:
  static int Index(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }

  // One row down from the cursor; past the bottom row everything moves up one row.
  void LineFeed(uint8_t attribute);

  std::array<Cell, kScreenRows * kScreenColumns> cells_;
  int rows_ = kScreenRows;
  int cursor_row_ = 1;     // 1..rows_
  int cursor_column_ = 1;  // 1..kScreenColumns
  bool cursor_visible_ = true;
  int bells_ = 0;
};

}  // namespace memopack

#endif  // MEMOPACK_CONSOLE_SCREEN_H_
