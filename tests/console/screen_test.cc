/*
 * Checks the screen kept in memory: cells of a character and an attribute, a cursor and a count of
 * bells. Text gets in by two ways with different rules. Write acts on control characters, moves
 * the cursor and scrolls at the bottom row, while WriteAt stores every byte as a character, leaves
 * the cursor alone and stops at the last cell. Rows and columns count from 1; MoveCursor takes the
 * column first, WriteAt and At take the row first. Each case starts from a new Screen.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace memopack {
namespace {

// Reads back a whole row, so a comparison also catches stray characters beside the expected text.
// Attributes are not part of the result and need checks of their own.
std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(screen.At(row, column).character);
  }
  return text;
}

// `text` at the start of a row, blanks after it.
std::string Padded(std::string_view text) {
  std::string row(text);
  // The resize always gives 80 characters, the length RowText returns, so the two can be compared
  // directly.
  row.resize(kScreenColumns, ' ');
  return row;
}

// One write from a given start position and the state expected after it. The row to check is
// separate from the cursor row, because a wrap can leave the text on one row and the cursor on the
// next.
struct OutputCase {
  const char* name;
  int start_row;
  int start_column;
  std::string text;
  int cursor_row;
  int cursor_column;
  int check_row;
  std::string check_text;  // the whole row, padded with blanks
  int bells;
};

TEST(ScreenTest, StandardOutputMovesTheCursor) {
  // In the carriage return case "ab" goes to columns 10 and 11 and X to column 1, so eight blanks
  // lie between them and the cursor ends in column 2. In the wrap case x and y fill columns 79 and
  // 80 of row 5 and z starts row 6. Exactly 80 characters already move the cursor to the next row,
  // without waiting for another one.
  const OutputCase cases[] = {
      {"plain text advances", 1, 1, "abc", 1, 4, 1, Padded("abc"), 0},
      {"carriage return to column 1", 3, 10, "ab\rX", 3, 2, 3, Padded("X        ab"), 0},
      {"line feed keeps the column", 2, 5, "a\nb", 3, 7, 3, Padded("     b"), 0},
      {"backspace one left", 1, 1, "ab\bX", 1, 3, 1, Padded("aX"), 0},
      {"backspace stops at column 1", 4, 1, "\b\bZ", 4, 2, 4, Padded("Z"), 0},
      {"bell does not move the cursor", 15, 28, "\aE", 15, 29, 15,
       Padded(std::string(27, ' ') + "E"), 1},
      {"wrap after column 80", 5, 79, "xyz", 6, 2, 6, Padded("z"), 0},
      {"80 characters wrap at once", 7, 1, std::string(80, 'w'), 8, 1, 7,
       std::string(80, 'w'), 0},
      {"control characters other than these are stored", 9, 1, std::string("\x01\x1b", 2), 9,
       3, 9, Padded(std::string("\x01\x1b", 2)), 0},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    // The start must be on the screen; a refused move would leave the cursor at the top left and
    // make the checks below meaningless.
    ASSERT_TRUE(screen.MoveCursor(c.start_column, c.start_row));
    screen.Write(c.text, 0x1E);
    EXPECT_EQ(screen.CursorRow(), c.cursor_row);
    EXPECT_EQ(screen.CursorColumn(), c.cursor_column);
    EXPECT_EQ(RowText(screen, c.check_row), c.check_text);
    EXPECT_EQ(screen.Bells(), c.bells);
  }
}

TEST(ScreenTest, WrittenCellsTakeTheAttribute) {
  Screen screen;
  screen.Write("ab", 0x71);
  EXPECT_EQ(screen.At(1, 1), (Cell{'a', 0x71}));
  EXPECT_EQ(screen.At(1, 2), (Cell{'b', 0x71}));
  // The cell after the text was not written, so it keeps the start-up blank and attribute.
  EXPECT_EQ(screen.At(1, 3), (Cell{' ', 0x07}));
}

TEST(ScreenTest, LineFeedOnTheBottomRowScrolls) {
  Screen screen;
  screen.Write("top\r\n", 0x07);
  // The line feed after "bottom" is given on the last row, so every row moves up by one: "bottom"
  // goes to row 24 and the cursor stays on row 25.
  ASSERT_TRUE(screen.MoveCursor(1, 25));
  screen.Write("bottom\r\n", 0x1F);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(RowText(screen, 1), Padded(""));  // "top" on row 1 scrolled away
  EXPECT_EQ(RowText(screen, 24), Padded("bottom"));
  EXPECT_EQ(RowText(screen, 25), Padded(""));
  EXPECT_EQ(screen.At(25, 1).attribute, 0x1F);  // the new row is blank in the output attribute
}

// A screen of 24 rows (a 24-row terminal): row 24 is the bottom row, row 25 is off the screen.
TEST(ScreenTest, TwentyFourRowsScrollAtRow24) {
  Screen screen;
  // Placed on row 25 while that row still exists. After the scroll below, row 24 must be blank,
  // which shows that this hidden text is not pulled up into it.
  screen.WriteAt("kept below", 25, 1, 0x07);
  screen.SetRows(24);
  EXPECT_EQ(screen.Rows(), 24);
  EXPECT_FALSE(screen.MoveCursor(1, 25));
  EXPECT_FALSE(screen.OnScreen(25, 1));
  screen.Write("top\r\n", 0x07);
  ASSERT_TRUE(screen.MoveCursor(1, 24));
  screen.Write("bottom\r\n", 0x1F);
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(RowText(screen, 1), Padded(""));
  EXPECT_EQ(RowText(screen, 23), Padded("bottom"));
  EXPECT_EQ(RowText(screen, 24), Padded(""));
  EXPECT_EQ(screen.At(24, 1).attribute, 0x1F);
  // A WriteAt stops at the last cell of row 24.
  screen.WriteAt(std::string(100, 'x'), 24, 1, 0x07);
  EXPECT_EQ(RowText(screen, 24), std::string(80, 'x'));
  screen.WriteAt("z", 25, 1, 0x07);  // off the screen: nothing
  EXPECT_EQ(RowText(screen, 24), std::string(80, 'x'));
}

TEST(ScreenTest, FewerRowsTakeTheCursorUp) {
  Screen screen;
  ASSERT_TRUE(screen.MoveCursor(3, 25));
  screen.SetRows(24);
  EXPECT_EQ(screen.CursorRow(), 24);
  // The row count is held between 1 and kScreenRows, so 0 gives 1 and 99 gives the full screen.
  screen.SetRows(0);
  EXPECT_EQ(screen.Rows(), 1);
  screen.SetRows(99);
  EXPECT_EQ(screen.Rows(), kScreenRows);
}

TEST(ScreenTest, WrapOnTheBottomRowScrolls) {
  Screen screen;
  screen.WriteAt("first", 1, 1, 0x07);
  screen.WriteAt("second", 2, 1, 0x07);
  ASSERT_TRUE(screen.MoveCursor(80, 25));
  // The character is stored in the last cell first, and the wrap then scrolls. That is why it is
  // found on row 24, "second" has moved up to row 1 and "first" is gone.
  screen.Write("!", 0x07);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(RowText(screen, 1), Padded("second"));
  EXPECT_EQ(screen.At(24, 80).character, '!');
}

TEST(ScreenTest, WriteAtStoresControlCharactersAndLeavesTheCursor) {
  Screen screen;
  ASSERT_TRUE(screen.MoveCursor(7, 3));
  const std::string text("\a\r\n\b\x1a", 5);
  // Write would ring, move the cursor or scroll for some of these bytes. Here each of the five
  // takes one cell, in columns 2 to 6, and nothing else changes.
  screen.WriteAt(text, 10, 2, 0x6F);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(screen.At(10, 2 + i), (Cell{static_cast<uint8_t>(text[i]), 0x6F}));
  }
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 7);
  EXPECT_EQ(screen.Bells(), 0);
}

TEST(ScreenTest, WriteAtContinuesOnTheNextRowAndStopsAtTheLastCell) {
  Screen screen;
  screen.WriteAt("abcd", 4, 79, 0x07);
  EXPECT_EQ(screen.At(4, 79).character, 'a');
  EXPECT_EQ(screen.At(4, 80).character, 'b');
  EXPECT_EQ(screen.At(5, 1).character, 'c');
  EXPECT_EQ(screen.At(5, 2).character, 'd');

  // Only two cells are left from column 79 of the last row, so x and y are stored and z is
  // dropped.
  screen.WriteAt("xyz", 25, 79, 0x07);
  EXPECT_EQ(screen.At(25, 79).character, 'x');
  EXPECT_EQ(screen.At(25, 80).character, 'y');
  EXPECT_EQ(RowText(screen, 1), Padded(""));  // nothing wraps to the top, nothing scrolls
}

TEST(ScreenTest, OffScreenPositionsAreIgnored) {
  // Covers each coordinate below and above its range, and both at once. The cursor starts away
  // from the corner, so a move pulled back to the nearest valid position would be noticed.
  const struct {
    int column;
    int row;
  } positions[] = {{0, 1}, {1, 0}, {81, 1}, {1, 26}, {-5, -5}, {81, 26}};
  for (const auto& p : positions) {
    SCOPED_TRACE(::testing::Message() << "column " << p.column << " row " << p.row);
    Screen screen;
    ASSERT_TRUE(screen.MoveCursor(10, 12));
    EXPECT_FALSE(screen.MoveCursor(p.column, p.row));
    EXPECT_EQ(screen.CursorRow(), 12);
    EXPECT_EQ(screen.CursorColumn(), 10);
    screen.WriteAt("x", p.row, p.column, 0x4E);
    // All rows are searched, because a write pulled back onto the screen could land in any of
    // them.
    for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(RowText(screen, row), Padded(""));
  }
}

TEST(ScreenTest, ClearFillsWithTheAttributeAndHomesTheCursor) {
  Screen screen;
  screen.Write("some text\r\nmore", 0x07);
  screen.Clear(0x17);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // The assertion ends the test at the first wrong cell, where an expectation could report up
      // to 2000 of them.
      ASSERT_EQ(screen.At(row, column), (Cell{' ', 0x17})) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(ScreenTest, StartsBlankWithAVisibleCursorAtTheTopLeft) {
  Screen screen;
  EXPECT_EQ(screen.At(13, 40), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_TRUE(screen.CursorVisible());
  screen.SetCursorVisible(false);
  EXPECT_FALSE(screen.CursorVisible());
}

}  // namespace
}  // namespace memopack
