// The whole screen of the real binary in a real terminal (tmux, 80x25): a successful pack of a
// generated database, and a run whose open fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sample_db.h"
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

constexpr int kRows = 25;
constexpr int kColumns = 80;

// The attributes of the program as the terminal shows them.
const PaneStyle kBrightDefault{.foreground = -1, .background = -1, .bold = true};
const PaneStyle kDefault{};
const PaneStyle kBlueOnGrey{.foreground = 4, .background = 7};    // 0x71
const PaneStyle kWhiteOnBrown{.foreground = 15, .background = 3};  // 0x6F

std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(kColumns, ' ');
  return row;
}

// The text standing from the column on, blanks before it.
std::string At(int column, std::string_view text) {
  return Padded(std::string(static_cast<size_t>(column - 1), ' ') + std::string(text));
}

// "12 345 678".
std::string Grouped(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// The memo file's sizes as the totals show them: grouped bytes below 1 MiB, else both in MiB with
// one decimal cut off (the databases here stay below 1 GiB).
std::string Sizes(uint64_t before, uint64_t after) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  if (std::max(before, after) < kMiB) return Grouped(before) + " -> " + Grouped(after) + " bytes";
  const auto mib = [](uint64_t bytes) {
    return std::to_string(bytes / kMiB) + "." + std::to_string(bytes % kMiB * 10 / kMiB);
  };
  return mib(before) + " -> " + mib(after) + " MiB";
}

std::string Binary() { return TmuxSession::Quote(MEMOPACK_BINARY); }

// Every cell of the row's span in the style.
void ExpectStyle(const PaneSnapshot& pane, int row, int first, int last, const PaneStyle& style) {
  for (int column = first; column <= last; ++column) {
    const PaneStyle& found = pane.Cell(row, column).style;
    ASSERT_EQ(found, style) << "row " << row << " column " << column << ": "
                            << testing::Describe(found) << ", not " << testing::Describe(style);
  }
}

class PackScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    options_.records = 1200;
    options_.seed = 61;
    options_.marked_percent = 25;
    std::string error;
    ASSERT_TRUE(sample::GenerateSampleDatabase(options_, data_.path(), summary_, false, error))
        << error;
  }

  sample::SampleOptions options_;
  sample::SampleSummary summary_;
  TempDir data_;
};

TEST_F(PackScreenTest, SuccessfulRunShowsItsLinesAsWrittenAndTheTotalsAsTheLastLine) {
  const std::string old_memo = ReadFile(data_.Path("Q5MEMO.DBT"));
  ASSERT_EQ(old_memo.size(), summary_.memo_file_bytes);

  TmuxSession tmux(Binary(), data_.path(), kColumns, kRows);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);

  const PaneSnapshot pane = tmux.Snapshot();
  const std::vector<std::string> lines = {
      " ZORMEK MEMO (DBT) PACKER ",   "", " Please Wait - Opening Files ",
      " ....Memo packer in progress! ", "", "Success! ZORMEK3 Memo Fields Packed.",
      "",                               " Please Wait - Closing Files "};
  for (int row = 1; row <= 8; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(pane.Row(row), Padded(lines[row - 1]));
  }
  for (int row = 10; row <= kRows; ++row) EXPECT_EQ(pane.Row(row), Padded("")) << row;
  ExpectStyle(pane, 1, 1, 26, kBrightDefault);
  ExpectStyle(pane, 3, 1, 29, kDefault);
  ExpectStyle(pane, 4, 1, 30, kBlueOnGrey);
  ExpectStyle(pane, 6, 1, 36, kBlueOnGrey);
  ExpectStyle(pane, 8, 1, 29, kBlueOnGrey);

  // The totals: what the generator made, and the sizes the files have now.
  ASSERT_EQ(ReadFile(data_.Path("Q5MEMO.BAK")), old_memo);
  const uint64_t new_bytes = std::filesystem::file_size(data_.Path("Q5MEMO.DBT"));
  ASSERT_GT(summary_.marked, 0u);
  ASSERT_LT(new_bytes, old_memo.size());
  EXPECT_EQ(pane.Row(9),
            Padded("Records kept " + Grouped(summary_.records - summary_.marked) +
                   ", removed " + Grouped(summary_.marked) + ". Memo file " +
                   Sizes(old_memo.size(), new_bytes)));
  ExpectStyle(pane, 9, 1, kColumns, kDefault);
  ExpectStyle(pane, kRows, 1, kColumns, kDefault);  // the figure's row cleared

  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_EQ(tmux.CursorRow(), 10);
  EXPECT_EQ(tmux.CursorColumn(), 1);
  EXPECT_FALSE(std::filesystem::exists(data_.Path("Temp.DBT")));
}

TEST_F(PackScreenTest, StandardOutputInAFileEndsWithOneTotalsLine) {
  const std::string old_memo = ReadFile(data_.Path("Q5MEMO.DBT"));
  TempDir out;
  const std::string log = out.Path("log.txt");
  TmuxSession tmux(Binary() + " > " + TmuxSession::Quote(log), data_.path(), kColumns, kRows);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);

  const uint64_t new_bytes = std::filesystem::file_size(data_.Path("Q5MEMO.DBT"));
  const std::string totals = "Records kept " + Grouped(summary_.records - summary_.marked) +
                             ", removed " + Grouped(summary_.marked) + ". Memo file " +
                             Sizes(old_memo.size(), new_bytes);
  // The lines as written without the blanks at their ends, no figure among them, and the totals
  // after the last one.
  EXPECT_EQ(ReadFile(log),
            " ZORMEK MEMO (DBT) PACKER\n\n Please Wait - Opening Files\n"
            " ....Memo packer in progress!\n\nSuccess! ZORMEK3 Memo Fields Packed.\n\n"
            " Please Wait - Closing Files\n" + totals + "\n");
}

TEST_F(PackScreenTest, FailedOpenShowsTheBoxInItsColoursAndTouchesNothing) {
  ASSERT_TRUE(std::filesystem::remove(data_.Path("Q5MEMO.DBF")));
  const std::string main_table = ReadFile(data_.Path("Q5MAIN.DBF"));
  const std::string memo_file = ReadFile(data_.Path("Q5MEMO.DBT"));

  TmuxSession tmux(Binary(), data_.path(), kColumns, kRows);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForExit());  // the box holds the program for 3.5 seconds first
  EXPECT_EQ(tmux.ExitCode(), 1);

  const PaneSnapshot pane = tmux.Snapshot();
  std::vector<std::string> expected(kRows, Padded(""));
  expected[0] = Padded(" ZORMEK MEMO (DBT) PACKER ");
  expected[2] = Padded(" Please Wait - Opening Files ");
  expected[12] = At(21, " ERROR WITH DBF FILES ");
  expected[14] = At(28, "Error #  2.");
  expected[16] = At(21, "Problem Opening DBF's");
  expected[17] = At(21, "Q5MEMO.DBF: no such file");
  expected[18] = Padded("Nothing was changed: the files are as they were before the run.");
  for (int row = 1; row <= kRows; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(pane.Row(row), expected[row - 1]);
  }
  ExpectStyle(pane, 13, 21, 42, kWhiteOnBrown);
  ExpectStyle(pane, 15, 28, 38, kDefault);  // the code line in the start-up attribute
  ExpectStyle(pane, 17, 21, 41, kWhiteOnBrown);
  ExpectStyle(pane, 18, 21, 44, kWhiteOnBrown);
  ExpectStyle(pane, kRows, 1, kColumns, kDefault);  // no figure: the walk never began

  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_EQ(ReadFile(data_.Path("Q5MAIN.DBF")), main_table);
  EXPECT_EQ(ReadFile(data_.Path("Q5MEMO.DBT")), memo_file);
  EXPECT_FALSE(std::filesystem::exists(data_.Path("Temp.DBT")));
  EXPECT_FALSE(std::filesystem::exists(data_.Path("Q5MEMO.BAK")));
}

}  // namespace
}  // namespace memopack
