// A line longer than a screen row: on the drawn screen it breaks at a blank, so that no word is
// cut in two at the 80th column, and a line that fills its last row leaves no empty row after
// it; in plain lines it stays one line.
#include <gtest/gtest.h>

#include <string>

#include "screen/show_line.h"
#include "support/test_console.h"

namespace memopack {
namespace {

using testing::ScopedTestConsole;

std::string Padded(const std::string& text) {
  return text.size() >= 80 ? text : text + std::string(80 - text.size(), ' ');
}

TEST(ShowLineTest, ALineLongerThanARowBreaksAtABlankOnTheDrawnScreen) {
  // A line that names a DIR given on the command line runs past the row.
  const std::string first =
      "Q5MAIN.DBF changed: not undone. Run memopack --restore /srv/helpdesk (tables";
  const std::string second = "kept as .C00).";
  ASSERT_LT(first.size(), 80u);
  ASSERT_GT(first.size() + 1 + 4, 80u) << "the next word does not fit the row";
  const struct {
    std::string text;
    std::string row1;
    std::string row2;
    std::string row3;
  } cases[] = {
      {first + " " + second, first, second, ""},
      {"short line", "short line", "", ""},
      // One word longer than a row has no blank to break at: it runs on into the next row.
      {std::string(100, 'x'), std::string(80, 'x'), std::string(20, 'x'), ""},
      // Exactly a row long, as the totals of a run can be: the row is full and the next line
      // follows on the next row, with no empty row between them.
      {"Records kept 40, removed 10, 1 without a memo. Memo file 186 748 -> 63 488 bytes",
       "Records kept 40, removed 10, 1 without a memo. Memo file 186 748 -> 63 488 bytes", "",
       ""},
      {std::string(160, 'y'), std::string(80, 'y'), std::string(80, 'y'), ""},
      // Broken twice: each row ends at its last blank that fits.
      {first + " " + first + " " + second, first, first, second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScopedTestConsole console;
    ShowLine(c.text);
    ShowLine("next");
    const int rows = c.row3.empty() ? (c.row2.empty() ? 1 : 2) : 3;
    EXPECT_EQ(console.Row(1), Padded(c.row1));
    if (rows >= 2) {
      EXPECT_EQ(console.Row(2), Padded(c.row2));
    }
    if (rows >= 3) {
      EXPECT_EQ(console.Row(3), Padded(c.row3));
    }
    EXPECT_EQ(console.Row(rows + 1), Padded("next"));
  }
}

TEST(ShowLineTest, APlainLineStaysWhole) {
  const std::string text = "Q5MAIN.DBF changed: not undone. Run memopack --restore "
                           "/srv/helpdesk/data/2026 (tables kept as .C00).";
  ScopedTestConsole console(/*terminal=*/false);
  ShowLine(text);
  EXPECT_NE(console.Output().find(text + "\n"), std::string::npos) << console.Output();
}

}  // namespace
}  // namespace memopack
