// The walk's figure on the bottom row and the totals line: their texts, the throttle through the
// manual clock, that the figure never touches a written line or the cursor and is cleared at the
// end, and what a whole pass shows on a terminal and on a plain standard output.
#include "screen/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pass/pack_fixture.h"
#include "support/fault_file_system.h"

namespace memopack::testing {
namespace {

constexpr int kBottomRow = 25;

std::string PaddedRow(std::string_view text) {
  std::string row(text);
  row.resize(kScreenColumns, ' ');
  return row;
}

// The figure as it must stand on the bottom row.
std::string Figure(const std::string& seen, const std::string& total,
                   const std::string& removed) {
  return PaddedRow(" Records " + seen + " of " + total + " seen, " + removed + " removed ");
}

// The records part of a drawn walk figure: what follows the share and the time, padded again.
std::string Records(const std::string& row) {
  const size_t at = row.find(" Records ");
  return at == std::string::npos ? row : PaddedRow(row.substr(at));
}

TEST(ProgressTextTest, NumbersAreGroupedByThousands) {
  struct Case {
    uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1 000"},
      {12345, "12 345"},
      {100000, "100 000"},
      {12345678, "12 345 678"},
      {1099511627776, "1 099 511 627 776"},
      {18446744073709551615u, "18 446 744 073 709 551 615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(GroupedNumber(c.value), c.text);
  }
}

TEST(ProgressTextTest, FigureAndTotalsRead) {
  EXPECT_EQ(ProgressText(1234, 5000, 123), " Records 1 234 of 5 000 seen, 123 removed ");
  // More records seen than counted at the start (another program appended): the total follows.
  EXPECT_EQ(ProgressText(12, 10, 0), " Records 12 of 12 seen, 0 removed ");
  EXPECT_EQ(TotalsText(4877, 123, 0, 345678, 3456),
            "Records kept 4 877, removed 123. Memo file 345 678 -> 3 456 bytes");
  EXPECT_EQ(TotalsText(0, 0, 0, 513, 513), "Records kept 0, removed 0. Memo file 513 -> 513 bytes");
  EXPECT_EQ(TotalsText(3, 1, 0, std::nullopt, 513), "Records kept 3, removed 1.");
  EXPECT_EQ(TotalsText(3, 1, 0, 513, std::nullopt), "Records kept 3, removed 1.");
}

TEST(ProgressTextTest, CallsWithoutAMemoAreCountedAmongTheKept) {
  EXPECT_EQ(TotalsText(30, 10, 6, 149151, 98304),
            "Records kept 30, removed 10, 6 without a memo. Memo file 149 151 -> 98 304 bytes");
  EXPECT_EQ(TotalsText(1000, 0, 1000, std::nullopt, std::nullopt),
            "Records kept 1 000, removed 0, 1 000 without a memo.");
}

// Both sizes of the pair in one unit: grouped bytes below 1 MiB, else the larger one's unit.
TEST(ProgressTextTest, SizePairsShareOneUnit) {
  struct Case {
    uint64_t before;
    uint64_t after;
    const char* text;
  };
  const uint64_t kMiB = uint64_t{1} << 20;
  const uint64_t kGiB = kMiB << 10;
  const Case cases[] = {
      {149151, 98304, "149 151 -> 98 304 bytes"},
      {kMiB - 1, 512, "1 048 575 -> 512 bytes"},
      {kMiB, 512, "1.0 -> 0.0 MiB"},
      {1069337395, 12345678, "1019.7 -> 11.7 MiB"},
      {512, 3 * kMiB + kMiB / 2, "0.0 -> 3.5 MiB"},
      {kGiB + kGiB / 4, 300 * kMiB, "1.2 -> 0.2 GiB"},
      {(kGiB << 10) * 3, kGiB, "3.0 -> 0.0 TiB"},
      {UINT64_MAX, 0, "16777215.9 -> 0.0 TiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SizePair(c.before, c.after), c.text);
  }
}

TEST(ProgressTextTest, FiguresFitTheRowAndTotalsEndInNoBlank) {
  const uint64_t big = 18446744073709551615u;
  EXPECT_LE(ProgressText(big, big, big).size(), 80u);
  EXPECT_LE(ProgressText(4294967295u, 4294967295u, 4294967295u).size(), 80u);
  for (const std::string& totals :
       {TotalsText(big, big, big, big, big), TotalsText(4294967295u, 4294967295u, 0, big, big),
        TotalsText(4294967295u, 4294967295u, 4294967295u, 1u << 30, 1u << 29),
        TotalsText(big, big, big, std::nullopt, std::nullopt)}) {
    SCOPED_TRACE(totals);
    EXPECT_NE(totals.front(), ' ');
    EXPECT_NE(totals.back(), ' ');
  }
}

TEST(ProgressTextTest, TheShareAndTheTimeRead) {
  const struct {
    uint64_t done, total, elapsed_ms;
    const char* text;
  } cases[] = {
      {0, 1000, 0, " 0%  0:00 gone "},  // nothing done yet: no estimate
      {0, 1000, 4000, " 0%  0:04 gone "},
      {250, 1000, 10000, " 25%  0:10 gone, about 0:30 left "},
      {999, 1000, 999000, " 99%  16:39 gone, about 0:01 left "},  // never 100% before the end
      {354000, 1000000, 12000, " 35%  0:12 gone, about 0:21 left "},
      {1, 3, 3'599'000, " 33%  59:59 gone, about 1:59:58 left "},
      {1000, 1000, 65000, " 100%  1:05 gone, about 0:00 left "},
      {12, 10, 1000, " 100%  0:01 gone, about 0:00 left "},  // more seen than counted
      {0, 0, 0, " 100%  0:00 gone "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShareAndTime(c.done, c.total, c.elapsed_ms), c.text);
  }
  EXPECT_EQ(ClockText(0), "0:00");
  EXPECT_EQ(ClockText(59'999), "0:59");
  EXPECT_EQ(ClockText(3'600'000), "1:00:00");
  EXPECT_EQ(ClockText(36'000'000 + 61'000), "10:01:01");
  EXPECT_EQ(WalkRowText(354000, 1000000, 12000, 12000),
            " 35%  0:12 gone, about 0:21 left  Records 354 000 of 1 000 000, 12 000 removed ");
  EXPECT_EQ(SavingRowText(45, 100, 3000), " Saving the tables for the undo: 45%  0:03 gone, about 0:03 left ");
}

TEST(ProgressTextTest, TheWalkRowKeepsItsTimeWithinTheRow) {
  // The share and the time are never cut; the records give way, "seen" first, then the removed.
  const struct {
    uint64_t seen, total, removed, elapsed_ms;
    const char* records;  // what follows the time
  } cases[] = {
      {1234, 5000, 123, 1000, " Records 1 234 of 5 000 seen, 123 removed "},
      {354000, 1000000, 12000, 12000, " Records 354 000 of 1 000 000, 12 000 removed "},
      {1073741823, 2147483647, 1073741823, 3'600'000, " Records 1 073 741 823 of 2 147 483 647 "},
      {1073741823, 2147483647, 1073741823, 360'000'000, ""},  // the time alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    const std::string row = WalkRowText(c.seen, c.total, c.removed, c.elapsed_ms);
    EXPECT_LE(row.size(), 80u);
    EXPECT_EQ(row, ShareAndTime(c.seen, c.total, c.elapsed_ms) + c.records);
  }
  const uint64_t big = 18446744073709551615u;
  EXPECT_LE(WalkRowText(big / 2, big, big, big).size(), 80u);
  EXPECT_LE(SavingRowText(big / 2, big, big).size(), 80u);
}

// The figure on its own: a screen with the pass's lines on it, the manual clock, memo files of
// chosen sizes in memory.
class ProgressTest : public ::testing::Test {
 protected:
  ProgressTest() : env_(&files_, nullptr, &clock_) { InitSettings(pass_); }

  // The lines of a successful run, the cursor after them, as the pass writes them.
  void WriteRunLines() {
    ClearScreen();
    BrightText();
    ShowLine(kBanner);
    DimText();
    ShowLine("");
    ShowLine(kOpeningFiles);
    TextAttribute = pass_.Screen.PassAttr;
    ShowLine(kInProgress);
    ShowLine("");
    ShowLine(kSuccess);
    ShowLine("");
    ShowLine(kClosingFiles);
  }

  // A memo handle on a file of that many bytes.
  MemoHandle& Memo(MemoHandle& handle, const std::string& name, size_t bytes) {
    files_.SetContents(name, Bytes(bytes, 0x20));
    EXPECT_EQ(files_.Open(name, &handle.MemoFile), platform::kOk);
    handle.State = 505;
    return handle;
  }

  // A walk over `total` records: the flags say which ones are removed; the clock moves by
  // `step_ms` before each record.
  void Walk(PassProgress& progress, const std::vector<bool>& removed, uint64_t step_ms) {
    progress.Start(static_cast<int32_t>(removed.size()));
    for (const bool gone : removed) {
      clock_.Advance(step_ms);
      gone ? progress.RecordRemoved() : progress.RecordKept();
    }
  }

  MemoryFileSystem files_;
  ManualClock clock_;
  platform::ScopedEnv env_;
  ScopedTestConsole console_;
  MemoHandle old_memo_;
  MemoHandle new_memo_;
  PassState pass_;
};

TEST_F(ProgressTest, TheWalkFigureTellsTheShareAndTheTimeByThePlatformClock) {
  WriteRunLines();
  PassProgress progress;
  progress.Start(4);
  EXPECT_EQ(console_.Row(kBottomRow), PaddedRow(" 0%  0:00 gone  Records 0 of 4 seen, 0 removed "));
  clock_.Advance(5000);
  progress.RecordKept();
  EXPECT_EQ(console_.Row(kBottomRow),
            PaddedRow(" 25%  0:05 gone, about 0:15 left  Records 1 of 4 seen, 0 removed "));
  clock_.Advance(5000);
  progress.RecordRemoved();
  EXPECT_EQ(console_.Row(kBottomRow),
            PaddedRow(" 50%  0:10 gone, about 0:10 left  Records 2 of 4 seen, 1 removed "));
}

TEST_F(ProgressTest, TheJournalCopyHasAFigureOfItsOwnThatTheWalkTakesOver) {
  WriteRunLines();
  PassProgress progress;
  clock_.Advance(700);  // the copy's time counts from its first figure
  progress.ShowSaving(0, 4000);
  EXPECT_EQ(console_.Row(kBottomRow), PaddedRow(" Saving the tables for the undo: 0%  0:00 gone "));
  clock_.Advance(50);
  progress.ShowSaving(1000, 4000);  // within the interval: not drawn
  EXPECT_EQ(console_.Row(kBottomRow), PaddedRow(" Saving the tables for the undo: 0%  0:00 gone "));
  clock_.Advance(1950);
  progress.ShowSaving(2000, 4000);
  EXPECT_EQ(console_.Row(kBottomRow),
            PaddedRow(" Saving the tables for the undo: 50%  0:02 gone, about 0:02 left "));
  clock_.Advance(10);
  progress.ShowSaving(4000, 4000);  // the last is drawn whatever the time
  EXPECT_EQ(console_.Row(kBottomRow),
            PaddedRow(" Saving the tables for the undo: 100%  0:02 gone, about 0:00 left "));
  clock_.Advance(3000);
  progress.Start(10);  // the walk's own time
  EXPECT_EQ(console_.Row(kBottomRow), PaddedRow(" 0%  0:00 gone  Records 0 of 10 seen, 0 removed "));
}

TEST_F(ProgressTest, ALineWrittenWhileTheFigureStandsClearsItFirst) {
  WriteRunLines();
  const std::string above = console_.Row(kBottomRow - 1);
  {
    PassProgress progress;
    progress.Start(10);
    ASSERT_NE(console_.Row(kBottomRow), PaddedRow(""));
    ShowLine("The undo stopped.");
    // Nothing of the figure is left on the screen, on its row or scrolled up among the lines.
    for (int row = 1; row <= kBottomRow; ++row) {
      EXPECT_EQ(console_.Row(row).find("Records"), std::string::npos) << row;
    }
    clock_.Advance(kProgressIntervalMs);
    progress.RecordKept();  // and the next figure is drawn again
    EXPECT_NE(Records(console_.Row(kBottomRow)), console_.Row(kBottomRow));
  }
  EXPECT_EQ(console_.Row(kBottomRow).find("Records"), std::string::npos);
  static_cast<void>(above);
}

TEST_F(ProgressTest, FirstFigureIsDrawnAtOnceInPassAttr) {
  PassProgress progress;
  progress.Start(1500);
  EXPECT_EQ(Records(console_.Row(kBottomRow)), Figure("0", "1 500", "0"));
  for (int column = 1; column <= kScreenColumns; ++column) {
    ASSERT_EQ(console_.Attribute(kBottomRow, column), kPassAttr) << column;
  }
}

TEST_F(ProgressTest, RedrawnOnlyOnceTheIntervalHasPassedSinceTheLastDrawing) {
  struct Case {
    uint64_t advance_ms;
    bool redrawn;
  };
  const Case cases[] = {{0, false}, {1, false}, {99, false}, {100, true}, {101, true},
                        {5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.advance_ms);
    PassProgress progress;
    progress.Start(10);
    clock_.Advance(c.advance_ms);
    progress.RecordKept();
    EXPECT_EQ(Records(console_.Row(kBottomRow)), c.redrawn ? Figure("1", "10", "0") : Figure("0", "10", "0"));
  }
}

TEST_F(ProgressTest, IntervalCountsFromTheLastDrawingNotFromTheLastRecord) {
  PassProgress progress;
  progress.Start(10);
  clock_.Advance(60);
  progress.RecordKept();
  EXPECT_EQ(Records(console_.Row(kBottomRow)), Figure("0", "10", "0"));
  clock_.Advance(60);  // 120 ms since the first figure
  progress.RecordRemoved();
  EXPECT_EQ(Records(console_.Row(kBottomRow)), Figure("2", "10", "1"));
  clock_.Advance(99);
  progress.RecordKept();
  EXPECT_EQ(Records(console_.Row(kBottomRow)), Figure("2", "10", "1"));
  clock_.Advance(1);
  progress.RecordKept();
  EXPECT_EQ(Records(console_.Row(kBottomRow)), Figure("4", "10", "1"));
}

TEST_F(ProgressTest, FinalFigureIsDrawnWhateverTheTime) {
  PassProgress progress;
  Walk(progress, {false, true, true, false, false}, 0);  // no time passes: only the first
  EXPECT_EQ(Records(console_.Row(kBottomRow)), Figure("0", "5", "0"));
  progress.Finish(Memo(old_memo_, "OLD.DBT", 2048), Memo(new_memo_, "NEW.DBT", 1030));
  EXPECT_EQ(Records(console_.Row(kBottomRow)), Figure("5", "5", "2"));
  EXPECT_EQ(progress.kept(), 3u);
  EXPECT_EQ(progress.removed(), 2u);
}

TEST_F(ProgressTest, NeverTouchesAWrittenLineNorTheCursor) {
  WriteRunLines();
  // A box on rows 13, 15 and 17; the cursor after its code line.
  ShowError(pass_.Screen, LastStatus, kCantGetMemo);
  std::vector<std::string> rows;
  std::vector<std::vector<uint8_t>> attributes;
  for (int row = 1; row < kBottomRow; ++row) {
    rows.push_back(console_.Row(row));
    attributes.emplace_back();
    for (int column = 1; column <= kScreenColumns; ++column) {
      attributes.back().push_back(console_.Attribute(row, column));
    }
  }
  const int cursor_row = console_.CursorRow();
  const int cursor_column = console_.CursorColumn();
  const uint8_t text_attribute = TextAttribute;

  PassProgress progress;
  Walk(progress, std::vector<bool>(300, false), 37);
  progress.Finish(Memo(old_memo_, "OLD.DBT", 123456), Memo(new_memo_, "NEW.DBT", 4097));

  for (int row = 1; row < kBottomRow; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(console_.Row(row), rows[row - 1]);
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(console_.Attribute(row, column), attributes[row - 1][column - 1]) << column;
    }
  }
  EXPECT_EQ(console_.CursorRow(), cursor_row);
  EXPECT_EQ(console_.CursorColumn(), cursor_column);
  EXPECT_EQ(TextAttribute, text_attribute);
  EXPECT_EQ(Records(console_.Row(kBottomRow)), Figure("300", "300", "0"));
}

TEST_F(ProgressTest, TotalsAreTheLastLineAndTheFigureIsCleared) {
  WriteRunLines();
  PassProgress progress;
  Walk(progress, {false, true, false}, 150);
  progress.Finish(Memo(old_memo_, "OLD.DBT", 123456), Memo(new_memo_, "NEW.DBT", 4097));
  progress.ShowTotals();

  EXPECT_EQ(console_.Row(9), PaddedRow("Records kept 2, removed 1. Memo file 123 456 -> 4 097 bytes"));
  EXPECT_EQ(console_.Attribute(9, 1), kStartAttr);  // the terminal's own colours
  EXPECT_EQ(console_.CursorRow(), 10);
  EXPECT_EQ(console_.CursorColumn(), 1);
  EXPECT_EQ(TextAttribute, kPassAttr);
  EXPECT_EQ(console_.Row(kBottomRow), PaddedRow(""));
  for (int column = 1; column <= kScreenColumns; ++column) {
    ASSERT_EQ(console_.Attribute(kBottomRow, column), kStartAttr) << column;
  }
}

TEST_F(ProgressTest, TheFigureIsClearedWhenTheProgressEnds) {
  {
    PassProgress progress;
    Walk(progress, {false, true}, 150);
    progress.ShowTotals();  // a walk that stopped claims no totals
    EXPECT_EQ(Records(console_.Row(kBottomRow)), Figure("2", "2", "1"));
  }
  EXPECT_EQ(console_.Row(kBottomRow), PaddedRow(""));
  EXPECT_EQ(console_.Attribute(kBottomRow, 1), kStartAttr);
}

TEST_F(ProgressTest, ALineWrittenOverTheFigureStays) {
  PassProgress progress;
  progress.Start(3);
  MoveCursor(1, kBottomRow);
  WriteStandardOutput("a line on the bottom row");
  const std::string bottom = console_.Row(kBottomRow);
  ASSERT_EQ(bottom.substr(0, 24), "a line on the bottom row");
  progress.ClearFigure();
  EXPECT_EQ(console_.Row(kBottomRow), bottom);
}

TEST_F(ProgressTest, TotalsWithoutSizesWhenAFileCannotBeMeasured) {
  PassProgress progress;
  Walk(progress, {false, true}, 0);
  MemoHandle closed;  // no file behind it
  progress.Finish(Memo(old_memo_, "OLD.DBT", 4096), closed);
  progress.ShowTotals();
  EXPECT_EQ(console_.Row(1), PaddedRow("Records kept 1, removed 1."));
}

TEST(PlainProgressTest, NothingDuringTheWalkAndOneSummaryLineAfterTheLast) {
  MemoryFileSystem files;
  ManualClock clock;
  platform::ScopedEnv env(&files, nullptr, &clock);
  ScopedTestConsole plain(/*terminal=*/false);
  PassState pass;
  InitSettings(pass);
  ShowLine(kClosingFiles);
  plain.ClearOutput();
  files.SetContents("OLD.DBT", Bytes(70000, 0));
  files.SetContents("NEW.DBT", Bytes(513, 0));
  MemoHandle old_memo;
  MemoHandle new_memo;
  ASSERT_EQ(files.Open("OLD.DBT", &old_memo.MemoFile), platform::kOk);
  ASSERT_EQ(files.Open("NEW.DBT", &new_memo.MemoFile), platform::kOk);

  PassProgress progress;
  progress.Start(3);
  for (int i = 0; i < 3; ++i) {
    clock.Advance(500);
    i == 0 ? progress.RecordRemoved() : progress.RecordKept();
  }
  progress.Finish(old_memo, new_memo);
  EXPECT_EQ(plain.Output(), "");

  progress.ShowTotals();
  EXPECT_EQ(plain.Output(), "Records kept 2, removed 1. Memo file 70 000 -> 513 bytes\n");
}

// A whole pass.

class PassProgressTest : public PackFixture {};

TEST_F(PassProgressTest, CommittedRunShowsItsTotalsBelowTheLinesAsWritten) {
  std::vector<Call> calls;
  for (int i = 0; i < 40; ++i) {
    calls.push_back(i % 4 == 1 ? Marked("stale call " + std::to_string(i))
                               : Live(std::string(300 + 25 * i, 'a' + i % 26)));
  }
  const Database db = MakeDatabase(calls);
  Install(db);

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  ExpectSuccessLines();
  const uint64_t old_bytes = db.memo_file.Build().size();
  const uint64_t new_bytes = File("Q5MEMO.DBT").size();
  ASSERT_GT(old_bytes, 9999u);  // the sizes are grouped
  EXPECT_EQ(console_.Row(9), Padded("Records kept 30, removed 10. Memo file " +
                                    GroupedNumber(old_bytes) + " -> " + GroupedNumber(new_bytes) +
                                    " bytes"));
  EXPECT_EQ(console_.Attribute(9, 1), kStartAttr);
  for (int row = 10; row <= kBottomRow; ++row) EXPECT_EQ(console_.Row(row), Padded("")) << row;
  EXPECT_EQ(File("Q5MEMO.BAK").size(), old_bytes);
  EXPECT_EQ(console_.Attribute(kBottomRow, 1), kStartAttr);
  EXPECT_EQ(console_.Attribute(kBottomRow, kScreenColumns), kStartAttr);
  EXPECT_EQ(console_.CursorRow(), 10);
  EXPECT_EQ(console_.CursorColumn(), 1);
  EXPECT_TRUE(console_.CursorVisible());
}

// The close-out has no figure: the walk's last one ("100%", every record seen) is gone from the
// row before its first rename, and the row stays blank until the totals.
TEST_F(PassProgressTest, TheWalksFigureIsGoneBeforeTheCloseOut) {
  Install(MakeDatabase({Live("one"), Marked("two"), Live("three")}));
  FaultFileSystem watched(&files_);
  const platform::ScopedEnv env(&watched);
  std::vector<std::string> rows_at_renames;
  watched.OnChange([&](Op op, std::string_view file) {
    // The journal's draft takes its name while the copy's figure stands: not the close-out.
    if (op == Op::kRename && file != "Q5PACK.NEW") {
      rows_at_renames.push_back(console_.Row(kBottomRow));
    }
    return platform::kOk;
  });

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  ASSERT_FALSE(rows_at_renames.empty());
  for (const std::string& row : rows_at_renames) EXPECT_EQ(row, Padded(""));
}

TEST_F(PassProgressTest, BoxDuringTheWalkAndTheTotalsStandTogether) {
  const Database db = MakeDatabase({Live("one"), LiveWithReference("       12x"), Live("three")});
  Install(db);

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  ExpectBox(515, kCantGetMemo);
  // The lines go on below the box and its cause line, never inside them.
  EXPECT_EQ(console_.Row(18).substr(20), "Q5MEMO.DBF: a MEMOFLD holds \"       12x\", not a block number");
  EXPECT_EQ(console_.Row(19), Padded(""));
  EXPECT_EQ(console_.Row(20), Padded(kSuccess));
  EXPECT_EQ(console_.Row(22), Padded(kClosingFiles));
  const uint64_t new_bytes = File("Q5MEMO.DBT").size();
  EXPECT_EQ(console_.Row(23),
            Padded("Records kept 3, removed 0, 1 without a memo. Memo file " +
                   GroupedNumber(db.memo_file.Build().size()) + " -> " +
                   GroupedNumber(new_bytes) + " bytes"));
  EXPECT_EQ(console_.Row(kBottomRow), Padded(""));
}

TEST_F(PassProgressTest, BlankMemoFieldsAreCallsWithoutAMemo) {
  const Database db = MakeDatabase({Live("one"), LiveWithReference(kBlankReference), Marked("x"),
                                    LiveWithReference(kBlankReference), Live("three")});
  Install(db);

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  EXPECT_EQ(Boxes(), 0u);
  ExpectSuccessLines();
  EXPECT_EQ(console_.Row(9).substr(0, 44), "Records kept 4, removed 1, 2 without a memo.");
}

TEST_F(PassProgressTest, FailedPassClaimsNoTotals) {
  Database db = MakeDatabase({Live("one"), Live("two"), Marked("three")});
  db.main = TableBytes(MainFields());
  db.main.Record(' ', MainValues(1)).Record(' ', MainValues(2));
  Install(db);

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  ExpectBox(526, kRecordNotRemoved);
  // The figure is gone and no totals stand anywhere: the walk's end was never reached.
  EXPECT_EQ(console_.Row(kBottomRow), Padded(""));
  for (int row = 1; row <= kBottomRow; ++row) {
    EXPECT_EQ(console_.Row(row).find("kept"), std::string::npos) << row;
  }
}

TEST_F(PassProgressTest, FailedOpenDrawsNoFigure) {
  Install(MakeDatabase({Live("one")}));
  ASSERT_TRUE(files_.Remove("Q5MEMO.DBF") == platform::kOk);

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  ExpectBox(2, kProblemOpening, kStartAttr);
  EXPECT_EQ(console_.Row(kBottomRow), Padded(""));
  EXPECT_EQ(console_.Attribute(kBottomRow, 1), kStartAttr);
}

TEST_F(PassProgressTest, PlainOutputHasNoFigureAndTheTotalsLineLast) {
  const Database db = MakeDatabase({Live("one"), Marked("two"), Live("three")});
  Install(db);
  ScopedTestConsole plain(/*terminal=*/false);
  ShowLine(kBanner);
  InitSettings(pass_);

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  const std::string totals = "Records kept 2, removed 1. Memo file " +
                             GroupedNumber(db.memo_file.Build().size()) + " -> " +
                             GroupedNumber(File("Q5MEMO.DBT").size()) + " bytes";
  // The lines as written, without the blanks at their ends.
  EXPECT_EQ(plain.Output(), " ZORMEK MEMO (DBT) PACKER\n\n Please Wait - Opening Files\n"
                            " ....Memo packer in progress!\n\nSuccess! ZORMEK3 Memo Fields Packed.\n"
                            "\n Please Wait - Closing Files\n" + totals + "\n");
  EXPECT_EQ(plain.Output().find(" seen, "), std::string::npos);
}

// With nobody watching a screen, calls without a memo show nothing and cost no time; the totals
// count them.
TEST_F(PassProgressTest, PlainOutputOfCallsWithoutAMemo) {
  std::vector<Call> calls;
  for (int i = 0; i < 200; ++i) {
    calls.push_back(i % 3 == 0 ? LiveWithReference(kBlankReference) : Live("memo " + std::to_string(i)));
  }
  const Database db = MakeDatabase(calls);
  Install(db);
  ScopedTestConsole plain(/*terminal=*/false);
  InitSettings(pass_);

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(plain.Output().find("ERROR"), std::string::npos) << plain.Output();
  EXPECT_NE(plain.Output().find("\nRecords kept 200, removed 0, 67 without a memo. Memo file "),
            std::string::npos)
      << plain.Output();
}

}  // namespace
}  // namespace memopack::testing
