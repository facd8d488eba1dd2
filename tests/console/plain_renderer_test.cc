/*
 * Checks the output as plain lines, used when standard output is not a terminal or the terminal is
 * too small for the screen. Text goes in through the console operations and is read back from the
 * test console as the bytes written. Text written at a position becomes a line of its own, while
 * colours, cursor moves and bells leave no trace. A drawn screen can go over to lines when the
 * terminal shrinks, but does not return.
 */
#include "console/plain_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/test_console.h"

namespace memopack {
namespace {

using testing::ScopedTestConsole;

TEST(PlainRendererTest, LinesWithoutEscapesOrBells) {
  ScopedTestConsole console(/*terminal=*/false);
  EXPECT_FALSE(ScreenIsTerminal());
  ClearScreen();
  BrightText();
  WriteStandardOutput(" BANNER \r\n");
  DimText();
  HideCursor();
  WriteStandardOutput("\a\r\n");
  WriteStandardOutput("next\b line\r\n");
  RestoreCursor();
  StopConsole();
  // The bell vanishes but its line end stays, which gives the empty line. The backspace is dropped
  // without erasing anything, so "next\b line" comes out as "next line".
  EXPECT_EQ(console.Output(), " BANNER\n\nnext line\n");
}

// Blanks at the end of a line are dropped, those inside it kept, whatever the order of writes.
TEST(PlainRendererTest, NoLineEndsInABlank) {
  ScopedTestConsole console(/*terminal=*/false);
  WriteStandardOutput("  two  ");
  // The two blanks that ended the previous write are held back until more text follows. Here they
  // join the two at the front of this one, which puts four blanks between the words.
  WriteStandardOutput("  words  \r\n");
  WriteStandardOutput("   \r\n");
  WriteAt(" Records 1 of 2 seen      ", 25, 1, 0x71);
  WriteStandardOutput("open ");
  StopConsole();
  EXPECT_EQ(console.Output(), "  two    words\n\n Records 1 of 2 seen\nopen\n");
}

// A terminal that cannot hold the screen gets plain lines from the start, in full.
TEST(PlainRendererTest, SmallTerminalsGetPlainLines) {
  struct Case {
    int columns;
    int rows;
    bool drawn;
    int screen_rows;
  };
  // The limits are 80 columns and 24 rows. A 24-row terminal gets a 24-row screen and a larger one
  // still gets 25. Where nothing is drawn, the row count stays 25.
  const Case cases[] = {{80, 25, true, 25}, {80, 24, true, 24}, {132, 43, true, 25},
                        {79, 25, false, 25}, {80, 23, false, 25}, {60, 20, false, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    ScopedTestConsole console(c.columns, c.rows);
    // This stays true for a small terminal as well; ScreenIsDrawn is what tells the two kinds of
    // output apart.
    EXPECT_TRUE(ScreenIsTerminal());
    EXPECT_EQ(ScreenIsDrawn(), c.drawn);
    EXPECT_EQ(ScreenRows(), c.screen_rows);
    ClearScreen();
    WriteStandardOutput(" BANNER \r\n");
    if (c.drawn) {
      EXPECT_NE(console.Output().find('\x1b'), std::string::npos);
    } else {
      EXPECT_EQ(console.Output(), " BANNER\n");
    }
  }
}

// Shrunk below the screen: the screen as it stood, as lines, then plain lines; never back.
TEST(PlainRendererTest, ATerminalThatShrinksGoesOverToPlainLinesForGood) {
  ScopedTestConsole console(80, 25);
  ClearScreen();
  WriteStandardOutput(" BANNER \r\n\r\nopening\r\n");
  WriteAt(" Records 0 of 9 seen ", 25, 1, 0x71);  // the figure on the last row: not replayed
  console.ClearOutput();
  console.Resize(60, 20);
  WriteStandardOutput("in progress\r\n");
  const std::string& out = console.Output();
  const std::string lines = " BANNER\n\nopening\nin progress\n";
  ASSERT_GE(out.size(), lines.size());
  // Only the tail is compared, because the escapes that erase the drawn screen come before the
  // lines.
  EXPECT_EQ(out.substr(out.size() - lines.size()), lines);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);  // the drawn screen is erased first
  EXPECT_FALSE(ScreenIsDrawn());
  // The terminal is large enough again, yet the next write must still come out as a plain line.
  console.Resize(132, 43);
  console.ClearOutput();
  WriteAt(" Records 5 of 9 seen ", 25, 1, 0x71);
  EXPECT_EQ(console.Output(), " Records 5 of 9 seen\n");
  EXPECT_FALSE(ScreenIsDrawn());
}

TEST(PlainRendererTest, AResizeThatStillFitsRedrawsTheScreen) {
  ScopedTestConsole console(80, 25);
  ClearScreen();
  WriteStandardOutput("kept\r\n");
  console.ClearOutput();
  console.Resize(100, 30);
  MoveCursor(1, 3);
  EXPECT_TRUE(ScreenIsDrawn());
  EXPECT_NE(console.Output().find("\x1b[2J"), std::string::npos);
  // The text is not written again after the resize, so finding it here shows that it was redrawn
  // from the stored screen.
  EXPECT_NE(console.Output().find("kept"), std::string::npos);
}

TEST(PlainRendererTest, TheBoxIsThreeLines) {
  ScopedTestConsole console(/*terminal=*/false);
  WriteStandardOutput("before\r\n");
  WriteAt(" TITLE ", 13, 21, 0x6F);
  // The move writes nothing by itself. The error text that follows has no line end, so the next
  // WriteAt has to end that line before its own.
  MoveCursor(28, 15);
  WriteStandardOutput("\aError #  2.");
  WriteAt(" message ", 17, 21, 0x6F);
  WriteStandardOutput("after\r\n");
  EXPECT_EQ(console.Output(), "before\n TITLE\nError #  2.\n message\nafter\n");
}

TEST(PlainRendererTest, AnUnfinishedLineIsEndedAtTheEnd) {
  ScopedTestConsole console(/*terminal=*/false);
  WriteStandardOutput("Error #  2.");
  StopConsole();
  EXPECT_EQ(console.Output(), "Error #  2.\n");
  EXPECT_TRUE(console.Restored());
}

TEST(PlainRendererTest, CharactersAreCodePage437Glyphs) {
  ScopedTestConsole console(/*terminal=*/false);
  // WriteAt ends its line itself, so the expected output has a newline that the text does not.
  WriteAt(std::string("\x01\xdb", 2), 1, 1, 0x07);
  EXPECT_EQ(console.Output(), "\u263A\u2588\n");
}

}  // namespace
}  // namespace memopack
