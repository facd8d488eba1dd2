// The real binary in real terminals of several sizes (tmux), run from a shell that runs another
// command after it: the totals are the last line, directly above the next command's output;
// nothing is left on the figure's row; a terminal too small for the screen gets plain lines in
// full. A committed run and one whose walk stops at a table shorter than its header says; and a
// terminal made smaller during the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample_db.h"
#include "sample_layout.h"
#include "support/dbase_bytes.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace memopack {
namespace {

using testing::PaneSnapshot;
using testing::PaneStyle;
using testing::TempDir;
using testing::ReadFile;
using testing::TmuxSession;
using testing::WriteFile;

constexpr char kNext[] = "next-command-output";

struct Size {
  int columns;
  int rows;
  bool drawn;        // the screen is drawn (else plain lines)
  int figure_row;    // the row of the walk's figure when drawn
};

struct Param {
  Size size;
  bool fail;  // the memo table's header counts more records than its file holds
};

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class TerminalSizeTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    options_.records = 300;
    options_.seed = 5;
    options_.marked_percent = 20;
    sample::SampleSummary summary;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options_, data_.path(), summary, false, error))
        << error;
    if (GetParam().fail) {
      const std::string path = data_.Path("Q5MEMO.DBF");
      testing::Bytes memo = testing::BytesOf(ReadFile(path));
      testing::PutLong(memo, 4, 1000);  // the count claimed
      ASSERT_TRUE(WriteFile(path, memo));
    }
  }

  sample::SampleOptions options_;
  TempDir data_;
};

TEST_P(TerminalSizeTest, LastLineAboveTheNextCommandAndNothingCut) {
  const Param param = GetParam();
  const Size size = param.size;
  TmuxSession tmux(TmuxSession::Quote(MEMOPACK_BINARY) + "; echo " + kNext, data_.path(),
                   size.columns, size.rows);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForExit());
  const PaneSnapshot pane = tmux.Snapshot();

  // Every row as shown, and all of them end to end: a line the terminal wrapped reads whole.
  std::vector<std::string> rows;
  std::string joined;
  int next_row = 0;
  for (int row = 1; row <= size.rows; ++row) {
    rows.push_back(Trimmed(pane.Row(row)));
    joined += pane.Row(row);
    if (rows.back() == kNext) next_row = row;
  }
  std::string screen;
  for (const std::string& row : rows) screen += row + "\n";
  SCOPED_TRACE(screen);
  ASSERT_GT(next_row, 1);
  EXPECT_EQ(rows[0], " ZORMEK MEMO (DBT) PACKER");  // the banner has not scrolled away

  // The last line of the run, whole, ends on the row above the next command's output.
  const std::string last =
      param.fail ? "Nothing was changed: the files are as they were before the run."
                 : "Records kept 240, removed 60. Memo file ";
  const size_t at = joined.rfind(last);
  ASSERT_NE(at, std::string::npos);
  const size_t end = joined.find_last_not_of(' ', static_cast<size_t>(next_row - 1) *
                                                      static_cast<size_t>(size.columns) - 1);
  EXPECT_EQ(static_cast<int>(end) / size.columns + 1, next_row - 1);
  EXPECT_GE(end, at + last.size() - 1);
  if (param.fail) {
    EXPECT_NE(joined.find("Q5MEMO.DBF: the header counts 1000 records, the file holds 300"),
              std::string::npos);
  } else {
    EXPECT_EQ(joined.substr(end - 3, 4), " MiB") << joined.substr(at);
  }

  // Nothing of the figure stays anywhere, and no row keeps a colour.
  EXPECT_EQ(joined.find(" seen, "), std::string::npos);
  if (size.drawn) {
    EXPECT_EQ(rows[size.figure_row - 1], "");
    for (int column = 1; column <= size.columns; ++column) {
      ASSERT_EQ(pane.Cell(size.figure_row, column).style, PaneStyle{}) << column;
    }
  }
  if (!size.drawn) {
    // Plain lines: no cell coloured, no line placed anywhere but below the one before.
    for (int row = 1; row <= size.rows; ++row) {
      for (int column = 1; column <= size.columns; ++column) {
        ASSERT_EQ(pane.Cell(row, column).style, PaneStyle{}) << row << "," << column;
      }
    }
  }
  EXPECT_TRUE(tmux.CursorVisible());
}

// A user who makes the terminal window smaller while the run shows a box: from then on plain
// lines, the screen as it stood first, and the run ends as on a small terminal.
TEST(TerminalResizeTest, ShrinkingTheTerminalDuringTheRunGoesOverToPlainLines) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDir data;
  sample::SampleOptions options;
  options.records = 300;
  options.seed = 9;
  options.marked_percent = 0;
  sample::SampleSummary summary;
  std::string error;
  ASSERT_TRUE(sample::GenerateSampleDatabase(options, data.path(), summary, false, error))
      << error;
  // The first record's memo reference is no block number: its box holds the run 3.5 seconds.
  const std::string path = data.Path("Q5MEMO.DBF");
  std::string memo = ReadFile(path);
  memo.replace(sample::kMemoHeaderLength + sample::kMemoFieldOffset, sample::kMemoFieldWidth,
               std::string(sample::kMemoFieldWidth - 1, ' ') + "x");
  ASSERT_TRUE(WriteFile(path, memo));

  TmuxSession tmux(TmuxSession::Quote(MEMOPACK_BINARY) + "; echo " + kNext, data.path(), 80, 25);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForText("- Can`t Get the Memo Field!"));
  tmux.Resize(60, 20);
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);

  const PaneSnapshot pane = tmux.Snapshot();
  std::string joined;
  std::string screen;
  int next_row = 0;
  for (int row = 1; row <= 20; ++row) {
    joined += pane.Row(row);
    screen += Trimmed(pane.Row(row)) + "\n";
    if (Trimmed(pane.Row(row)) == kNext) next_row = row;
    for (int column = 1; column <= 60; ++column) {
      ASSERT_EQ(pane.Cell(row, column).style, PaneStyle{}) << row << "," << column << "\n"
                                                           << screen;
    }
  }
  SCOPED_TRACE(screen);
  ASSERT_GT(next_row, 1);
  EXPECT_NE(joined.find("Q5MEMO.DBF: a MEMOFLD holds \"         x\", not a block number"),
            std::string::npos);
  const size_t totals = joined.find("Records kept 300, removed 0, 1 without a memo. Memo file ");
  ASSERT_NE(totals, std::string::npos);
  const size_t end = joined.find_last_not_of(' ', static_cast<size_t>(next_row - 1) * 60 - 1);
  EXPECT_EQ(static_cast<int>(end) / 60 + 1, next_row - 1);  // whole, right above the next line
  EXPECT_EQ(joined.find(" seen, "), std::string::npos);
  EXPECT_TRUE(tmux.CursorVisible());
}

std::string Name(const ::testing::TestParamInfo<Param>& info) {
  return std::to_string(info.param.size.columns) + "x" + std::to_string(info.param.size.rows) +
         (info.param.fail ? "_ShortTable" : "_Committed");
}

constexpr Size kSizes[] = {
    {80, 25, true, 25}, {80, 24, true, 24}, {60, 20, false, 0}, {132, 43, true, 25}};

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSizeTest,
                         ::testing::Values(Param{kSizes[0], false}, Param{kSizes[0], true},
                                           Param{kSizes[1], false}, Param{kSizes[1], true},
                                           Param{kSizes[2], false}, Param{kSizes[2], true},
                                           Param{kSizes[3], false}, Param{kSizes[3], true}),
                         Name);

}  // namespace
}  // namespace memopack
