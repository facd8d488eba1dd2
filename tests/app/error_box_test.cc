#include "app/error_box.h"

#include <gtest/gtest.h>

#include <string>

#include "app/messages.h"
#include "app/startup.h"
#include "console/console.h"
#include "platform/env.h"
#include "support/manual_clock.h"
#include "support/test_console.h"
#include "table/status.h"

namespace memopack {
namespace {

using testing::ManualClock;
using testing::ScopedTestConsole;

class ErrorBoxTest : public ::testing::Test {
 protected:
  ErrorBoxTest() : env_(nullptr, nullptr, &clock_) {
    InitSettings();
    TextAttribute = PassAttr;
  }
  ~ErrorBoxTest() override { LastStatus = StatusCode::kOk; }

  // Shows the box for a code, as the pass does after a failing step.
  void Show(int16_t code, std::string_view message) {
    LastStatus = static_cast<StatusCode>(code);
    ShowError(message);
  }

  // The characters of a row from a column on, `length` of them.
  std::string Text(int row, int column, size_t length) const {
    // Screen columns count from 1 and string offsets from 0: column 28 is offset 27. Near the
    // right edge the result is shorter than `length`, because substr stops at the end of the row.
    return console_.Row(row).substr(static_cast<size_t>(column - 1), length);
  }

  ManualClock clock_;
  platform::ScopedEnv env_;
  ScopedTestConsole console_;
};

TEST_F(ErrorBoxTest, LayoutForEachCode) {
  const struct {
    int16_t code;
    const char* line;
  } cases[] = {{2, "Error #  2."},   {33, "Error # 33."},    {515, "Error #515."},
               {-1, "Error # -1."},  {1000, "Error #1000."}, {0, "Error #  0."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ScopedTestConsole console;
    TextAttribute = PassAttr;
    Show(c.code, kProblemOpening);

    const std::string line = c.line;
    EXPECT_EQ(console.Row(13).substr(20, kErrorTitle.size()), kErrorTitle);
    EXPECT_EQ(console.Row(15).substr(27, line.size()), line);
    EXPECT_EQ(console.Row(15).substr(0, 27), std::string(27, ' '));
    EXPECT_EQ(console.Row(17).substr(20, kProblemOpening.size()), kProblemOpening);
    EXPECT_EQ(console.CursorRow(), 15);
    EXPECT_EQ(console.CursorColumn(), 28 + static_cast<int>(line.size()));
    EXPECT_EQ(console.Bells(), 1);
    EXPECT_EQ(CodeNumber(LastStatus), c.code);  // the box leaves LastStatus alone
  }
}

TEST_F(ErrorBoxTest, AttributesOfTheParts) {
  Show(2, kProblemOpening);
  for (int column = 21; column < 21 + static_cast<int>(kErrorTitle.size()); ++column) {
    EXPECT_EQ(console_.Attribute(13, column), 0x6F) << column;
  }
  // The title's 22 characters, its outer blanks included, fill columns 21 to 42. Columns 20 and 43
  // keep 0x07, so the colour goes no further than the text.
  EXPECT_EQ(console_.Attribute(13, 20), 0x07);
  EXPECT_EQ(console_.Attribute(13, 21 + static_cast<int>(kErrorTitle.size())), 0x07);
  for (int column = 28; column <= 38; ++column) {
    EXPECT_EQ(console_.Attribute(15, column), 0x71) << column;  // code line in TextAttribute
  }
  for (int column = 21; column < 21 + static_cast<int>(kProblemOpening.size()); ++column) {
    EXPECT_EQ(console_.Attribute(17, column), 0x6F) << column;
  }
}

// Only the code line follows TextAttribute; the title and the message keep 0x6F whatever it holds.
TEST_F(ErrorBoxTest, CodeLineInTheDimStartUpAttributeOutsideThePass) {
  TextAttribute = 0x07;
  Show(2, kProblemOpening);
  EXPECT_EQ(console_.Attribute(15, 28), 0x07);
  EXPECT_EQ(console_.Attribute(13, 21), 0x6F);
  EXPECT_EQ(console_.Attribute(17, 21), 0x6F);
}

TEST_F(ErrorBoxTest, PausesThreeAndAHalfSeconds) {
  Show(5, kTroubleCloseOut);
  // A single entry means one sleep of 3500 ms, not several shorter ones adding up to it.
  EXPECT_EQ(clock_.Sleeps(), (std::vector<uint32_t>{3500}));
}

TEST_F(ErrorBoxTest, LongestMessageEndsAtColumn79) {
  ASSERT_EQ(kTroubleTemp.size(), 59u);
  Show(5, kTroubleTemp);
  EXPECT_EQ(Text(17, 21, 59), kTroubleTemp);
  EXPECT_EQ(console_.Attribute(17, 79), 0x6F);
  EXPECT_EQ(console_.Attribute(17, 80), 0x07);
  EXPECT_EQ(console_.Row(18), std::string(80, ' '));
}

TEST_F(ErrorBoxTest, TwoBoxesDrawOverEachOther) {
  // The longer message has to come first: the expected text takes its tail from offset 29, the
  // length of kCantGetMemo, and substr throws if the string is shorter than that.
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

TEST_F(ErrorBoxTest, NextLineContinuesAfterTheFullStop) {
  Show(2, kProblemOpening);
  ShowLine("next");
  EXPECT_EQ(Text(15, 28, 15), "Error #  2.next");
  EXPECT_EQ(console_.CursorRow(), 16);
  EXPECT_EQ(console_.CursorColumn(), 1);
}

TEST_F(ErrorBoxTest, MessageIsCutAt80Characters) {
  const std::string long_message(90, 'm');
  Show(2, long_message);
  // 80 characters from row 17 column 21: 60 on row 17, 20 on row 18.
  EXPECT_EQ(Text(17, 21, 60), std::string(60, 'm'));
  EXPECT_EQ(Text(18, 1, 21), std::string(20, 'm') + " ");
}

TEST_F(ErrorBoxTest, WithoutATerminalTheBoxIsThreeLines) {
  ScopedTestConsole plain(/*terminal=*/false);
  Show(2, kProblemOpening);
  EXPECT_EQ(plain.Output(), " ERROR WITH DBF FILES \nError #  2.\nProblem Opening DBF's\n");
}

TEST_F(ErrorBoxTest, TerminalBytesOfABox) {
  ScopedTestConsole console;
  ClearScreen();
  TextAttribute = PassAttr;
  console.ClearOutput();
  Show(33, kProblemClosing);
  EXPECT_EQ(console.Output(),
            "\x1b[13;21H\x1b[0;97;43m ERROR WITH DBF FILES \x1b[1;1H"
            "\x1b[15;28H"
            "\x1b[0;34;47mError # 33.\a"
            "\x1b[17;21H\x1b[0;97;43mProblem Closing DBF's.\x1b[15;39H");
}

// A minus sign takes one of the three places, so -1 gets one blank, while -100 needs four
// characters and is not cut.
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
  // Byte 0x60 is a backtick standing where an apostrophe is usual; it and the blanks at both ends
  // belong to the text.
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
