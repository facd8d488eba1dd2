#include "screen/error_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "screen/messages.h"
#include "walk/pass_state.h"
#include "screen/show_line.h"
#include "cli/startup.h"
#include "console/console.h"
#include "platform/env.h"
#include "support/manual_clock.h"
#include "support/test_console.h"
#include "io/status.h"

namespace memopack {
namespace {

using testing::ManualClock;
using testing::ScopedTestConsole;

class ErrorBoxTest : public ::testing::Test {
 protected:
  ErrorBoxTest() : env_(nullptr, nullptr, &clock_) {
    InitSettings(pass_);
    TextAttribute = pass_.Screen.PassAttr;
  }
  ~ErrorBoxTest() override { LastStatus = StatusCode::kOk; }

  // Shows the box for a code, as the pass does after a failing step.
  void Show(int16_t code, std::string_view message) {
    LastStatus = static_cast<StatusCode>(code);
    ShowError(pass_.Screen, LastStatus, message);
  }

  // The characters of a row from a column on, `length` of them.
  std::string Text(int row, int column, size_t length) const {
    return console_.Row(row).substr(static_cast<size_t>(column - 1), length);
  }

  ManualClock clock_;
  platform::ScopedEnv env_;
  ScopedTestConsole console_;
  PassState pass_;
};

// The box shows the code it is given, whatever LastStatus holds, and leaves LastStatus as it was.
TEST_F(ErrorBoxTest, ShowsTheCodeGivenAndLeavesLastStatusAlone) {
  LastStatus = StatusCode::kNotFound;
  ShowError(pass_.Screen, StatusCode::kShortWrite, kProblemClosing, "Q5MAIN.DBF");
  EXPECT_EQ(Text(kErrorCodeRow, kErrorCodeColumn, 11), "Error #101.");
  EXPECT_EQ(LastStatus, StatusCode::kNotFound);
}

TEST_F(ErrorBoxTest, LayoutForEachCode) {
  const struct {
    int16_t code;
    const char* line;
  } cases[] = {{2, "Error #  2."},   {33, "Error # 33."},    {515, "Error #515."},
               {-1, "Error # -1."},  {1000, "Error #1000."}, {0, "Error #  0."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ScopedTestConsole console;
    TextAttribute = pass_.Screen.PassAttr;
    Show(c.code, kProblemOpening);

    const std::string line = c.line;
    EXPECT_EQ(console.Row(13).substr(20, kErrorTitle.size()), kErrorTitle);
    EXPECT_EQ(console.Row(15).substr(27, line.size()), line);
    EXPECT_EQ(console.Row(15).substr(0, 27), std::string(27, ' '));
    EXPECT_EQ(console.Row(17).substr(20, kProblemOpening.size()), kProblemOpening);
    EXPECT_EQ(console.CursorRow(), 19);  // below the cause line on row 18
    EXPECT_EQ(console.CursorColumn(), 1);
    EXPECT_EQ(console.Bells(), 1);
    EXPECT_EQ(CodeNumber(LastStatus), c.code);  // the box leaves LastStatus alone
  }
}

TEST_F(ErrorBoxTest, AttributesOfTheParts) {
  Show(2, kProblemOpening);
  for (int column = 21; column < 21 + static_cast<int>(kErrorTitle.size()); ++column) {
    EXPECT_EQ(console_.Attribute(13, column), 0x6F) << column;
  }
  EXPECT_EQ(console_.Attribute(13, 20), 0x07);
  EXPECT_EQ(console_.Attribute(13, 21 + static_cast<int>(kErrorTitle.size())), 0x07);
  for (int column = 28; column <= 38; ++column) {
    EXPECT_EQ(console_.Attribute(15, column), 0x71) << column;  // code line in TextAttribute
  }
  for (int column = 21; column < 21 + static_cast<int>(kProblemOpening.size()); ++column) {
    EXPECT_EQ(console_.Attribute(17, column), 0x6F) << column;
  }
}

TEST_F(ErrorBoxTest, CodeLineInTheDimStartUpAttributeOutsideThePass) {
  TextAttribute = 0x07;
  Show(2, kProblemOpening);
  EXPECT_EQ(console_.Attribute(15, 28), 0x07);
  EXPECT_EQ(console_.Attribute(13, 21), 0x6F);
  EXPECT_EQ(console_.Attribute(17, 21), 0x6F);
}

TEST_F(ErrorBoxTest, PausesThreeAndAHalfSeconds) {
  Show(5, kTroubleCloseOut);
  EXPECT_EQ(clock_.Sleeps(), (std::vector<uint32_t>{3500}));
}

TEST_F(ErrorBoxTest, LongestMessageEndsAtColumn79) {
  ASSERT_EQ(kTroubleTemp.size(), 59u);
  Show(5, kTroubleTemp);
  EXPECT_EQ(Text(17, 21, 59), kTroubleTemp);
  EXPECT_EQ(console_.Attribute(17, 79), 0x6F);
  EXPECT_EQ(console_.Attribute(17, 80), 0x07);
  EXPECT_EQ(Text(18, 21, 17), "permission denied");
}

TEST_F(ErrorBoxTest, TwoBoxesDrawOverEachOther) {
  Show(526, kRecordNotRemoved);
  Show(5, kCantGetMemo);
  EXPECT_EQ(Text(13, 21, kErrorTitle.size()), kErrorTitle);
  EXPECT_EQ(Text(15, 28, 11), "Error #  5.");
  // The second message covers the start of the first; the first's tail stays.
  const std::string expected =
      std::string(kCantGetMemo) + std::string(kRecordNotRemoved.substr(kCantGetMemo.size()));
  EXPECT_EQ(Text(17, 21, expected.size()), expected);
  EXPECT_EQ(console_.Bells(), 2);
  EXPECT_EQ(clock_.Sleeps(), (std::vector<uint32_t>{3500, 3500}));
}

TEST_F(ErrorBoxTest, TwoBoxesInARowShowOnlyTheSecondCause) {
  LastStatus = StatusCode::kShortRead;
  ShowError(pass_.Screen, LastStatus, kCantGetRecord, "Q5MEMO.DBF",
            "the header counts 2000 records, the file holds 1200");
  LastStatus = StatusCode::kAccessDenied;
  ShowError(pass_.Screen, LastStatus, kProblemClosing, "Q5MAIN.DBF");
  EXPECT_EQ(console_.Row(18), std::string(20, ' ') + "Q5MAIN.DBF: permission denied" +
                                  std::string(31, ' '));
  EXPECT_EQ(console_.Attribute(18, 1), 0x07);
  EXPECT_EQ(console_.Attribute(18, 80), 0x07);
}

TEST_F(ErrorBoxTest, NextLineGoesBelowTheCauseLine) {
  Show(2, kProblemOpening);
  ShowLine("next");
  EXPECT_EQ(Text(15, 28, 15), "Error #  2.    ");
  EXPECT_EQ(console_.Row(19).substr(0, 5), "next ");
  EXPECT_EQ(console_.CursorRow(), 20);
  EXPECT_EQ(console_.CursorColumn(), 1);
}

TEST_F(ErrorBoxTest, MessageIsCutAt80Characters) {
  const std::string long_message(90, 'm');
  Show(2, long_message);
  // 80 characters from row 17 column 21: 60 on row 17, 20 on row 18.
  EXPECT_EQ(Text(17, 21, 60), std::string(60, 'm'));
  EXPECT_EQ(Text(18, 1, 21), std::string(20, 'm') + " ");
  EXPECT_EQ(Text(19, 21, 14), "no such file  ");  // the cause line goes below the message
  EXPECT_EQ(console_.CursorRow(), 20);
}

TEST_F(ErrorBoxTest, WithoutATerminalTheBoxIsFourLinesAndNoPause) {
  ScopedTestConsole plain(/*terminal=*/false);
  LastStatus = StatusCode::kFileNotFound;
  ShowError(pass_.Screen, LastStatus, kProblemOpening, "Q5MEMO.DBT");
  EXPECT_EQ(plain.Output(),
            " ERROR WITH DBF FILES\nError #  2.\nProblem Opening DBF's\nQ5MEMO.DBT: no such file\n");
  EXPECT_TRUE(clock_.Sleeps().empty());
  for (int i = 0; i < 1000; ++i) ShowError(pass_.Screen, LastStatus, kCantGetMemo, "Q5MEMO.DBF");
  EXPECT_TRUE(clock_.Sleeps().empty());  // a thousand boxes in a log cost no time
}

// Standard error gets the cause line only when it is a log of its own.
TEST_F(ErrorBoxTest, CauseLineGoesToAStandardErrorOfItsOwn) {
  for (const bool terminal : {true, false}) {
    for (const bool separate : {true, false}) {
      SCOPED_TRACE(std::to_string(terminal) + std::to_string(separate));
      ScopedTestConsole console(terminal);
      console.SetSeparateErrorLog(separate);
      const size_t sleeps = clock_.Sleeps().size();
      LastStatus = StatusCode::kAccessDenied;
      ShowError(pass_.Screen, LastStatus, kProblemOpening, "Q5MAIN.DBF");
      EXPECT_EQ(console.ErrorOutput(),
                separate ? "memopack: Q5MAIN.DBF: permission denied\n" : "");
      EXPECT_EQ(clock_.Sleeps().size() - sleeps, terminal ? 1u : 0u);
    }
  }
}

// The cause line of each kind of failure the box shows: the code's words and the file.
TEST_F(ErrorBoxTest, CauseLineOfEachKindOfFailure) {
  struct Case {
    int16_t code;
    const char* file;
    const char* cause;
    const char* line;
  };
  const Case cases[] = {
      {2, "Q5MEMO.DBT", "", "Q5MEMO.DBT: no such file"},
      {3, "Q5MAIN.DBF", "", "Q5MAIN.DBF: no such directory"},
      {4, "Q5MEMO.DBF", "", "Q5MEMO.DBF: too many open files"},
      {5, "Q5MAIN.DBF", "", "Q5MAIN.DBF: permission denied"},
      {31, "Q5MEMO.DBT", "", "Q5MEMO.DBT: the operating system reported an error"},
      {33, "Q5MEMO.DBF", "", "Q5MEMO.DBF: locked by another program"},
      {100, "Q5MEMO.DBF", "the header counts 2000 records, the file holds 1200",
       "Q5MEMO.DBF: the header counts 2000 records, the file holds 1200"},
      {100, "Q5MEMO.DBT", "", "Q5MEMO.DBT: the file ends before its header says it does"},
      {101, "Temp.DBT", "", "Temp.DBT: could not be written (the disk may be full)"},
      {501, "Q5MAIN.DBF", "", "Q5MAIN.DBF: not a dBASE III table"},
      {514, "", "", "not enough memory"},
      {526, "Q5MAIN.DBF", "", "Q5MAIN.DBF: a marked record lies past the end of the table"},
      {548, "Q5MEMO.DBF", "", "Q5MEMO.DBF: the table's header or fields do not hold together"},
      {550, "Q5MEMO.DBF", "", "Q5MEMO.DBF: a record's deletion flag is neither a blank nor *"},
      {551, "Q5PACK.JNL", "", "Q5PACK.JNL: the undo file could not be written"},
      {552, "Q5PACK.JNL", "", "Q5PACK.JNL: the interrupted run cannot be undone safely"},
      {553, "Temp.DBT", "", "Temp.DBT: the new memo file would pass its last block"},
      {77, "Q5MEMO.DBT", "", "Q5MEMO.DBT: error number 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedTestConsole console;
    LastStatus = static_cast<StatusCode>(c.code);
    ShowError(pass_.Screen, LastStatus, kCantGetRecord, c.file, c.cause);
    const std::string line = c.line;
    const int column = std::min<int>(21, 81 - static_cast<int>(line.size()));
    EXPECT_EQ(Text(18, column, line.size()), line);
    EXPECT_EQ(console.Attribute(18, column), 0x6F);
    EXPECT_EQ(CauseLine(c.code, c.file, c.cause), line);
  }
}

TEST_F(ErrorBoxTest, ALongCauseLineStartsFurtherLeftAndEndsAtColumn80) {
  LastStatus = StatusCode::kShortRead;
  const std::string cause(70, 'c');
  ShowError(pass_.Screen, LastStatus, kCantGetRecord, "Q5MEMO.DBF", cause);
  EXPECT_EQ(Text(18, 1, 80), "Q5MEMO.DBF: " + cause.substr(0, 68));
  EXPECT_EQ(console_.CursorRow(), 19);
}

TEST_F(ErrorBoxTest, TerminalBytesOfABox) {
  ScopedTestConsole console;
  ClearScreen();
  TextAttribute = pass_.Screen.PassAttr;
  console.ClearOutput();
  Show(33, kProblemClosing);
  EXPECT_EQ(console.Output(),
            "\x1b[13;21H\x1b[0;97;43m ERROR WITH DBF FILES \x1b[1;1H"
            "\x1b[15;28H"
            "\x1b[0;34;47mError # 33.\a"
            "\x1b[17;21H\x1b[0;97;43mProblem Closing DBF's.\x1b[15;39H"
            "\x1b[18;21Hlocked by another program\x1b[15;39H"
            "\x1b[19;1H");
}

TEST(ErrorCodeTextTest, RightAlignedInThree) {
  EXPECT_EQ(ErrorCodeText(2), "Error #  2.");
  EXPECT_EQ(ErrorCodeText(33), "Error # 33.");
  EXPECT_EQ(ErrorCodeText(515), "Error #515.");
  EXPECT_EQ(ErrorCodeText(-1), "Error # -1.");
  EXPECT_EQ(ErrorCodeText(-100), "Error #-100.");
  EXPECT_EQ(ErrorCodeText(32767), "Error #32767.");
}

TEST(MessagesTest, TextsAsShown) {
  EXPECT_EQ(kBanner.size(), 26u);
  EXPECT_EQ(kCantGetRecord, " - Can\x60t Get the Record! ");
  EXPECT_EQ(kCantGetMemo, " - Can\x60t Get the Memo Field! ");
  for (std::string_view message :
       {kProblemOpening, kProblemClosing, kTroubleTemp, kCantGetRecord, kValuesNotGotten,
        kRecordNotRemoved, kCantGetMemo, kNotGotPutDbt, kNotPutBuffer, kNotPutDbf,
        kTroubleCloseOut}) {
    SCOPED_TRACE(message);
    EXPECT_LE(message.size(), kTroubleTemp.size());  // the longest one ends at column 79
  }
}

}  // namespace
}  // namespace memopack
