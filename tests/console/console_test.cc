// The kit's operations on the screen, the keyboard and the clock.
#include "console/console.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "support/manual_clock.h"
#include "support/test_console.h"

namespace memopack {
namespace {

using testing::ManualClock;
using testing::ScopedTestConsole;

TEST(ConsoleTest, StartsFresh) {
  {
    // The first console is left with text, a hidden cursor and a changed attribute, then goes out
    // of scope. The second must show none of this, though TextAttribute is a global that outlives
    // both.
    ScopedTestConsole dirty;
    WriteStandardOutput("left over");
    HideCursor();
    TextAttribute = 0x4E;
  }
  ScopedTestConsole console;
  EXPECT_EQ(TextAttribute, 0x07);
  EXPECT_EQ(console.Row(1), std::string(80, ' '));
  EXPECT_EQ(console.Attribute(1, 1), 0x07);
  EXPECT_EQ(console.CursorRow(), 1);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_TRUE(console.CursorVisible());
  EXPECT_EQ(console.Output(), "");
  EXPECT_TRUE(ScreenIsTerminal());
}

// BrightText sets bit 3 of the attribute and leaves the rest. DimText clears bits 3 and 7, so
// blinking goes as well: 0x8F becomes 0x07 and 0xFF becomes 0x77.
TEST(ConsoleTest, BrightAndDim) {
  const struct {
    uint8_t before;
    uint8_t bright;
    uint8_t dim;
  } cases[] = {{0x07, 0x0F, 0x07}, {0x0F, 0x0F, 0x07}, {0x71, 0x79, 0x71},
               {0x8F, 0x8F, 0x07}, {0xFF, 0xFF, 0x77}, {0x00, 0x08, 0x00}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    ScopedTestConsole console;
    TextAttribute = c.before;
    BrightText();
    EXPECT_EQ(TextAttribute, c.bright);
    TextAttribute = c.before;
    DimText();
    EXPECT_EQ(TextAttribute, c.dim);
  }
}

TEST(ConsoleTest, ClearScreenUsesTextAttribute) {
  ScopedTestConsole console;
  WriteStandardOutput("x\r\ny");
  // The cleared cells take the attribute in force when ClearScreen is called. The last cell, row
  // 25 column 80, shows that the fill reaches the end.
  TextAttribute = 0x1F;
  ClearScreen();
  EXPECT_EQ(console.Row(1), std::string(80, ' '));
  EXPECT_EQ(console.Row(2), std::string(80, ' '));
  EXPECT_EQ(console.Attribute(25, 80), 0x1F);
  EXPECT_EQ(console.CursorRow(), 1);
  EXPECT_EQ(console.CursorColumn(), 1);
}

TEST(ConsoleTest, WriteAtLeavesCursorAndTextAttribute) {
  ScopedTestConsole console;
  // MoveCursor takes the column first and WriteAt the row first, so this is column 5 of row 6,
  // while the write below starts at row 13, column 21.
  MoveCursor(5, 6);
  TextAttribute = 0x71;
  WriteAt("\aZ", 13, 21, 0x6F);
  // WriteAt stores the bell character in a cell as byte 7 instead of sounding it, which is why
  // Bells stays 0.
  EXPECT_EQ(console.Character(13, 21), 7);
  EXPECT_EQ(console.Character(13, 22), 'Z');
  EXPECT_EQ(console.Attribute(13, 22), 0x6F);
  EXPECT_EQ(console.CursorRow(), 6);
  EXPECT_EQ(console.CursorColumn(), 5);
  EXPECT_EQ(TextAttribute, 0x71);
  EXPECT_EQ(console.Bells(), 0);
}

TEST(ConsoleTest, OutputTakesTextAttribute) {
  ScopedTestConsole console;
  TextAttribute = 0x71;
  WriteStandardOutput("p");
  EXPECT_EQ(console.Attribute(1, 1), 0x71);
}

TEST(ConsoleTest, MoveCursorOffScreenStays) {
  ScopedTestConsole console;
  MoveCursor(28, 15);
  // Emptied so that a refused move which still wrote an escape would show up. Column 81 and row 0
  // each lie one past the valid range.
  console.ClearOutput();
  MoveCursor(81, 15);
  MoveCursor(28, 0);
  EXPECT_EQ(console.CursorRow(), 15);
  EXPECT_EQ(console.CursorColumn(), 28);
  EXPECT_EQ(console.Output(), "");
}

TEST(ConsoleTest, HideAndRestoreCursor) {
  ScopedTestConsole console;
  HideCursor();
  EXPECT_FALSE(console.CursorVisible());
  RestoreCursor();
  EXPECT_TRUE(console.CursorVisible());
}

TEST(ConsoleTest, KeyWaitingReadsNothing) {
  ScopedTestConsole console;
  EXPECT_FALSE(KeyWaiting());
  console.PressKey();
  EXPECT_TRUE(KeyWaiting());
  // Asked twice, because a test that took the key would answer false the second time. WaitForKey
  // leaves the key in place too.
  EXPECT_TRUE(KeyWaiting());
  WaitForKey();
  EXPECT_EQ(console.KeysWaiting(), 1);
}

TEST(ConsoleTest, WaitMsGoesThroughTheClock) {
  ScopedTestConsole console;
  ManualClock clock;
  // While this object lives, waits go to the manual clock, so the test records them without
  // spending the time.
  platform::ScopedEnv env(nullptr, nullptr, &clock);
  const uint64_t before = clock.NowMs();
  WaitMs(3500);
  WaitMs(0);
  WaitMs(65535);
  // A wait of 0 still reaches the clock as a sleep of its own, and 65535 arrives uncut.
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{3500, 0, 65535}));
  EXPECT_EQ(clock.NowMs() - before, 3500u + 65535u);
}

TEST(ConsoleTest, StopConsoleKeepsTheScreenAndRestoresTheTerminal) {
  ScopedTestConsole console;
  WriteStandardOutput("kept");
  HideCursor();
  StopConsole();
  EXPECT_TRUE(console.Restored());
  EXPECT_EQ(console.Row(1).substr(0, 4), "kept");
  console.ClearOutput();
  StopConsole();  // once is enough
  EXPECT_EQ(console.Output(), "");
}

}  // namespace
}  // namespace memopack
