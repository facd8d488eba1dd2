// The run's outcome as the screen notes it: every box with its code, message, file and whole
// cause line; every line but the step lines, which --quiet hides; the totals and what was left.
#include "outcome/run_outcome.h"

#include <gtest/gtest.h>

#include <string>

#include "journal/recovery.h"
#include "screen/error_box.h"
#include "screen/recovery_lines.h"
#include "screen/screen_attributes.h"
#include "screen/show_line.h"
#include "support/test_console.h"

namespace memopack {
namespace {

using testing::ScopedTestConsole;

TEST(RunOutcomeTest, TheScreenNotesBoxesAndLinesButNotStepLines) {
  ScopedTestConsole console(false);
  ResetRunOutcome();
  ShowStepLine("a step");
  ShowLine("");
  ShowLine("what happened");
  const std::string long_cause(120, 'c');
  ShowError(ScreenAttributes{}, StatusCode::kShortRead, " - Can`t Get the Record! ", "Q5MAIN.DBF",
            long_cause);
  RecoveryReport report;
  report.leftovers = {"Q5MEMO.B00 (error 5)"};
  ShowLeftovers(report);
  ShowLeftovers(RecoveryReport{});  // nothing left: nothing shown or noted

  const RunOutcome& outcome = CurrentRunOutcome();
  ASSERT_EQ(outcome.boxes.size(), 1u);
  EXPECT_EQ(outcome.boxes[0].code, 100);
  EXPECT_EQ(outcome.boxes[0].message, " - Can`t Get the Record! ");
  EXPECT_EQ(outcome.boxes[0].file, "Q5MAIN.DBF");
  EXPECT_EQ(outcome.boxes[0].cause, "Q5MAIN.DBF: " + long_cause) << "whole, not cut to a row";
  EXPECT_EQ(outcome.lines,
            (std::vector<std::string>{"what happened", "Left behind: Q5MEMO.B00 (error 5)."}));
  EXPECT_EQ(outcome.left_behind, report.leftovers);
  EXPECT_NE(console.Output().find("a step\n"), std::string::npos);

  ResetRunOutcome();
  EXPECT_TRUE(CurrentRunOutcome().boxes.empty());
  EXPECT_TRUE(CurrentRunOutcome().lines.empty());
  EXPECT_TRUE(CurrentRunOutcome().left_behind.empty());
  EXPECT_FALSE(CurrentRunOutcome().totals.has_value());
}

TEST(RunOutcomeTest, HiddenStepLinesAreNotWrittenWhileTheOthersAre) {
  ScopedTestConsole console(false);
  ResetRunOutcome();
  SetStepLinesShown(false);
  ShowStepLine(" Please Wait - Opening Files ");
  ShowLine("Nothing was changed.");
  SetStepLinesShown(true);
  EXPECT_EQ(console.Output(), "Nothing was changed.\n");
  ShowStepLine("shown again");
  EXPECT_EQ(console.Output(), "Nothing was changed.\nshown again\n");
  EXPECT_EQ(CurrentRunOutcome().lines, std::vector<std::string>{"Nothing was changed."});
}

}  // namespace
}  // namespace memopack
