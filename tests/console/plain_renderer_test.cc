#include "console/plain_renderer.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(console.Output(), " BANNER \n\nnext line\n");
}

TEST(PlainRendererTest, TheBoxIsThreeLines) {
  ScopedTestConsole console(/*terminal=*/false);
  WriteStandardOutput("before\r\n");
  WriteAt(" TITLE ", 13, 21, 0x6F);
  MoveCursor(28, 15);
  WriteStandardOutput("\aError #  2.");
  WriteAt(" message ", 17, 21, 0x6F);
  WriteStandardOutput("after\r\n");
  EXPECT_EQ(console.Output(), "before\n TITLE \nError #  2.\n message \nafter\n");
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
  WriteAt(std::string("\x01\xdb", 2), 1, 1, 0x07);
  EXPECT_EQ(console.Output(), "\u263A\u2588\n");
}

}  // namespace
}  // namespace memopack
