// Golden bytes of the terminal renderer, through the kit's operations.
#include "console/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/test_console.h"

namespace memopack {
namespace {

using testing::ScopedTestConsole;

// The low four bits are the text colour, with bit 3 making it bright, bits 4 to 6 are the
// background and bit 7 is blinking. PC and ANSI numbers swap red and blue: in 0x71 text colour 1
// is blue, ANSI 34, and background 7 is 47. Each escape starts with 0, so nothing carries over
// from the attribute before it.
TEST(AttributeEscapeTest, MapsPcColoursToAnsiColours) {
  const struct {
    uint8_t attribute;
    const char* escape;
  } cases[] = {
      {0x07, "\x1b[0m"},         // start-up attribute: the terminal's own colours
      {0x0F, "\x1b[0;1m"},       // its bright form
      {0x71, "\x1b[0;34;47m"},   // blue on light grey
      {0x6F, "\x1b[0;97;43m"},   // bright white on brown
      {0x00, "\x1b[0;30;40m"},   // black on black
      {0x1E, "\x1b[0;93;44m"},   // yellow on blue
      {0x4A, "\x1b[0;92;41m"},   // light green on red
      {0x35, "\x1b[0;35;46m"},   // magenta on cyan
      {0x08, "\x1b[0;90;40m"},   // dark grey on black
      {0x87, "\x1b[0;5m"},       // blinking start-up attribute
      {0xF1, "\x1b[0;34;47;5m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    EXPECT_EQ(AttributeEscape(c.attribute), c.escape);
  }
}

TEST(TerminalRendererTest, FirstScreenLine) {
  ScopedTestConsole console;
  ClearScreen();
  BrightText();
  WriteStandardOutput(" HI \r\n");
  DimText();
  // The line end is sent as a move to row 2, column 1, not as raw characters. DimText adds
  // nothing, since an attribute is sent only when text is drawn with it.
  EXPECT_EQ(console.Output(), "\x1b[0m\x1b[H\x1b[2J" "\x1b[0;1m HI " "\x1b[2;1H");
}

TEST(TerminalRendererTest, BoxPartsAndTheCursorComingBack) {
  ScopedTestConsole console;
  ClearScreen();
  console.ClearOutput();
  TextAttribute = 0x71;
  WriteAt("AB", 13, 21, 0x6F);
  // After the text the terminal's cursor is sent back to where the screen has it, here row 1,
  // column 1.
  EXPECT_EQ(console.Output(), "\x1b[13;21H\x1b[0;97;43mAB\x1b[1;1H");
  console.ClearOutput();
  MoveCursor(28, 15);
  EXPECT_EQ(console.Output(), "\x1b[15;28H");
  console.ClearOutput();
  WriteStandardOutput("\aE.");
  // The box text was drawn in 0x6F, so 0x71 has to be sent before this text. No move is needed,
  // because the cursor is already in place, and the bell comes after the text though it stood
  // before it.
  EXPECT_EQ(console.Output(), "\x1b[0;34;47mE.\a");
}

TEST(TerminalRendererTest, AttributeEscapeOnlyWhenItChanges) {
  ScopedTestConsole console;
  ClearScreen();
  TextAttribute = 0x71;
  WriteStandardOutput("a");
  WriteStandardOutput("b");
  TextAttribute = 0x07;
  WriteStandardOutput("c");
  // "b" follows without an escape because "a" left the terminal in the same attribute; "c" needs
  // one to return to the start-up colours.
  EXPECT_EQ(console.Output(), "\x1b[0m\x1b[H\x1b[2J" "\x1b[0;34;47ma" "b" "\x1b[0mc");
}

TEST(TerminalRendererTest, CellsAreDrawnAsCodePage437Glyphs) {
  ScopedTestConsole console;
  ClearScreen();
  console.ClearOutput();
  // The length is given so that the final NUL belongs to the text; it is drawn as a blank. Byte 7
  // is drawn as a glyph, and no bell is sent.
  WriteAt(std::string("\x01\x1a\xdb\x07\x00", 5), 2, 1, 0x07);
  EXPECT_EQ(console.Output(), "\x1b[2;1H\u263A\u2192\u2588\u2022 \x1b[1;1H");
  for (const char c : console.Output()) {
    // Where char is signed, the UTF-8 bytes above 0x7F would be negative and fail the comparison
    // with 0x20.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || byte == 0x1b) << "raw control byte " << static_cast<int>(byte);
  }
}

TEST(TerminalRendererTest, WrapsExplicitlyAfterColumn80) {
  ScopedTestConsole console;
  ClearScreen();
  console.ClearOutput();
  WriteAt("xy", 1, 80, 0x07);
  // The move to row 2 is written out after column 80, so the result does not depend on how the
  // terminal itself wraps.
  EXPECT_EQ(console.Output(), "\x1b[1;80Hx\x1b[2;1Hy\x1b[1;1H");
}

TEST(TerminalRendererTest, ScrollRedrawsWhatMoved) {
  ScopedTestConsole console;
  ClearScreen();
  WriteStandardOutput("A\r\n");
  MoveCursor(1, 25);
  console.ClearOutput();
  WriteStandardOutput("\n");
  // The terminal is not asked to scroll. Only the cell that changed, the "A" on row 1, is
  // overwritten with a blank, and the cursor then returns to the bottom row.
  EXPECT_EQ(console.Output(), "\x1b[1;1H \x1b[25;1H");
}

// On a 24-row terminal nothing is ever drawn on row 25, and the bottom row is 24.
TEST(TerminalRendererTest, TwentyFourRowTerminalScrollsAtRow24) {
  ScopedTestConsole console(80, 24);
  ClearScreen();
  WriteStandardOutput("A\r\n");
  WriteAt("figure", 25, 1, 0x71);  // off this screen
  MoveCursor(1, 24);
  console.ClearOutput();
  WriteStandardOutput("\n");
  EXPECT_EQ(console.Output(), "\x1b[1;1H \x1b[24;1H");
  EXPECT_EQ(ScreenRows(), 24);
  // Cursor moves are written as row, semicolon, column, so this text would appear in any move to
  // row 25.
  EXPECT_EQ(console.Output().find("25;"), std::string::npos);
}

TEST(TerminalRendererTest, CursorVisibility) {
  ScopedTestConsole console;
  ClearScreen();
  console.ClearOutput();
  HideCursor();
  // The second call changes nothing on the screen, so it must not send the escape again.
  HideCursor();
  EXPECT_EQ(console.Output(), "\x1b[?25l");
  console.ClearOutput();
  RestoreCursor();
  EXPECT_EQ(console.Output(), "\x1b[?25h");
}

TEST(TerminalRendererTest, BeforeTheFirstClearOutputIsPassedThrough) {
  ScopedTestConsole console;
  WriteStandardOutput("\a\r\n");
  WriteStandardOutput("Hi\r\n");
  // Until the first ClearScreen the bell and the line ends go out as they are, with no cursor
  // moves in their place.
  EXPECT_EQ(console.Output(), "\a\r\n" "\x1b[0mHi\r\n");
  console.ClearOutput();
  WriteAt("T", 13, 21, 0x6F);
  // Here the terminal's own save and restore of the cursor, ESC 7 and ESC 8, surround the text.
  // The literals are split because a hex escape would take the digit after it as part of its
  // number.
  EXPECT_EQ(console.Output(), "\x1b" "7\x1b[13;21H\x1b[0;97;43mT\x1b" "8");
}

TEST(TerminalRendererTest, TheEndLeavesDefaultColoursAndAVisibleCursor) {
  ScopedTestConsole console;
  ClearScreen();
  HideCursor();
  TextAttribute = 0x71;
  WriteStandardOutput("x");
  // Emptied so that only the closing bytes remain: the colour reset, then the cursor shown again.
  console.ClearOutput();
  StopConsole();
  EXPECT_EQ(console.Output(), "\x1b[0m\x1b[?25h");
  EXPECT_TRUE(console.Restored());
}

}  // namespace
}  // namespace memopack
