
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/error_box.h"
#include "screen/exit_code.h"
#include "screen/messages.h"
#include "pass/pack_memos.h"
#include "walk/pass_state.h"
#include "screen/show_line.h"
#include "cli/startup.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/manual_clock.h"
#include "support/memory_file_system.h"
#include "support/test_console.h"

namespace memopack {
namespace {

using testing::BudgetMemory;
using testing::ManualClock;
using testing::MemoryFileSystem;
using testing::ScopedTestConsole;

std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(kScreenColumns, ' ');
  return row;
}

TEST(InitSettingsTest, SetsOpenModeAndAttributes) {
  SystemOpenMode = 2;
  PassState pass;
  InitSettings(pass);
  EXPECT_EQ(SystemOpenMode, 66);
  EXPECT_EQ(pass.Screen.PassAttr, 0x71);
  EXPECT_EQ(pass.Screen.ErrorAttr, 0x6F);
}

TEST(ShowLineTest, WritesTheTextAndALineBreakAtTheCursor) {
  ScopedTestConsole console;
  MoveCursor(5, 3);
  TextAttribute = 0x71;
  ShowLine("abc");
  EXPECT_EQ(console.Row(3), Padded("    abc"));
  EXPECT_EQ(console.Attribute(3, 5), 0x71);
  EXPECT_EQ(console.CursorRow(), 4);
  EXPECT_EQ(console.CursorColumn(), 1);
}

TEST(ShowLineTest, AnEmptyTextIsAnEmptyLine) {
  ScopedTestConsole console;
  ShowLine("");
  ShowLine("x");
  EXPECT_EQ(console.Row(1), Padded(""));
  EXPECT_EQ(console.Row(2), Padded("x"));
}

TEST(ShowLineTest, TextIsCutAt255Characters) {
  ScopedTestConsole console;
  ShowLine(std::string(300, 'x'));
  // 255 characters: rows 1..3 full, 15 on row 4, then the line break.
  EXPECT_EQ(console.Row(3), std::string(80, 'x'));
  EXPECT_EQ(console.Row(4), Padded(std::string(15, 'x')));
  EXPECT_EQ(console.CursorRow(), 5);
  EXPECT_EQ(console.CursorColumn(), 1);
}

// The main block on an empty in-memory directory, with the clock standing still.
class RunMainTest : public ::testing::Test {
 protected:
  RunMainTest() : env_(&files_, &memory_, &clock_) {
    pass_.MemoBuffer.clear();
    MaxMemoBytes = 0;
    SystemOpenMode = 2;
    pass_.Screen.PassAttr = 0;
    pass_.Screen.ErrorAttr = 0;
  }

  int Run() {
    char name[] = "memopack";
    char* argv[] = {name, nullptr};
    return RunMain(1, argv, pass_);
  }

  MemoryFileSystem files_;
  BudgetMemory memory_;
  ManualClock clock_;
  platform::ScopedEnv env_;
  ScopedTestConsole console_;
  PassState pass_;
};

TEST_F(RunMainTest, BannerAloneOnRowOneInTheBrightStartUpAttribute) {
  memory_.SetLargestBlock(4096);
  Run();
  EXPECT_EQ(console_.Row(1), Padded(kBanner));
  for (int column = 1; column <= static_cast<int>(kBanner.size()); ++column) {
    EXPECT_EQ(console_.Attribute(1, column), 0x0F) << column;
  }
  EXPECT_EQ(console_.Attribute(1, 27), 0x07);
  // The screen was cleared first, then the banner drawn bright.
  EXPECT_EQ(console_.Output().rfind("\x1b[0m\x1b[H\x1b[2J\x1b[0;1m ZORMEK MEMO (DBT) PACKER ", 0),
            0u);
}

TEST_F(RunMainTest, SettingsAndBufferBeforeThePass) {
  memory_.SetLargestBlock(4096);
  Run();
  EXPECT_EQ(MaxMemoBytes, 4096);
  EXPECT_EQ(pass_.MemoBuffer.size(), 4096u);
  EXPECT_EQ(SystemOpenMode, 66);
  EXPECT_EQ(pass_.Screen.PassAttr, 0x71);
  EXPECT_EQ(pass_.Screen.ErrorAttr, 0x6F);
}

TEST_F(RunMainTest, NoDataFilesIsNotPacked) {
  EXPECT_EQ(Run(), kExitNotPacked);
  // Only the run lock's file, which stays for the next run.
  EXPECT_EQ(files_.Names(), std::vector<std::string>{"Q5PACK.LCK"});
  EXPECT_TRUE(files_.Contents("Q5PACK.LCK").empty());
}

TEST_F(RunMainTest, TheTerminalIsPutBackAtTheEnd) {
  EXPECT_EQ(Run(), kExitNotPacked);
  EXPECT_TRUE(console_.Restored());
  const std::string& output = console_.Output();
  ASSERT_GE(output.size(), 10u);
  EXPECT_EQ(output.substr(output.size() - 10), "\x1b[0m\x1b[?25h");
}

TEST_F(RunMainTest, NotEnoughMemory) {
  memory_.SetLargestBlock(4095);
  console_.PressKey();
  EXPECT_EQ(Run(), kExitNotPacked);
  EXPECT_EQ(console_.Bells(), 2);
  EXPECT_EQ(console_.Row(1), Padded(""));
  EXPECT_EQ(console_.Row(2), Padded(kNotEnoughMemory));
  EXPECT_EQ(console_.Row(3), Padded(""));
  EXPECT_EQ(console_.Row(4), Padded(kPressAnyKey));
  EXPECT_EQ(console_.CursorRow(), 5);
  EXPECT_EQ(console_.KeysWaiting(), 1);  // the keystroke is left for whatever runs next
  EXPECT_TRUE(pass_.MemoBuffer.empty());
  EXPECT_EQ(MaxMemoBytes, 4096);
  EXPECT_EQ(SystemOpenMode, 2);  // the settings and the pass never ran
  EXPECT_EQ(console_.Output().find("\x1b[2J"), std::string::npos);  // no ClearScreen
  EXPECT_EQ(console_.Output().find(kBanner), std::string::npos);
  EXPECT_TRUE(files_.Names().empty());
  EXPECT_TRUE(console_.Restored());
}

TEST_F(RunMainTest, NotEnoughMemoryWithoutATerminal) {
  ScopedTestConsole plain(/*terminal=*/false);
  memory_.SetLargestBlock(0);
  plain.PressKey();  // end of input answers like a key
  EXPECT_EQ(Run(), kExitNotPacked);
  EXPECT_EQ(plain.Output(), "\nNot enough memory to run program.\n\nPress any key.\n");
}

TEST(ExitCodeTest, OutcomesMapToCodes) {
  EXPECT_EQ(ExitCodeFor(PackOutcome::kCommitted), 0);
  EXPECT_EQ(ExitCodeFor(PackOutcome::kNotPacked), 1);
  EXPECT_EQ(ExitCodeForNotEnoughMemory(), 1);
  EXPECT_EQ(kExitUsage, 2);
}

}  // namespace
}  // namespace memopack
