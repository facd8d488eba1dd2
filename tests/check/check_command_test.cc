// memopack --check against what a pack then does: on each database shape, the check's figures
// (records kept and removed, the memo file's size after, the code and box it says the pack stops
// with) are compared with a real pack of the same files, and the check must leave every file as
// it was and make none.
#include "check/check_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "screen/error_box.h"
#include "screen/exit_code.h"
#include "screen/messages.h"
#include "pass/pack_fixture.h"
#include "pass/pack_memos.h"
#include "lock/run_lock.h"
#include "journal/undo_format.h"
#include "support/counting_files.h"

namespace memopack::testing {
namespace {

using Snapshot = std::map<std::string, Bytes>;

int32_t CountOf(const Bytes& table) { return table.size() < 8 ? -1 : GetLong(table, 4); }

// One shape of database, and the code a pack of it stops with (0: it packs).
struct Shape {
  const char* name;
  std::function<void(MemoryFileSystem&)> install;
  int pack_code;
  std::string_view box;  // the box's message when the pack stops with one
};

void InstallDatabase(MemoryFileSystem& files, const Database& db) {
  files.SetContents("Q5MAIN.DBF", db.main.Build());
  files.SetContents("Q5MEMO.DBF", db.memo.Build());
  files.SetContents("Q5MEMO.DBT", db.memo_file.Build());
}

std::function<void(MemoryFileSystem&)> Calls(std::vector<Call> calls) {
  return [calls](MemoryFileSystem& files) { InstallDatabase(files, MakeDatabase(calls)); };
}

// A memo table record whose flag is `flag`, at record 2 of three.
void OddFlag(MemoryFileSystem& files) {
  Database db = MakeDatabase({Live("one"), Live("two"), Live("three")});
  Bytes memo = db.memo.Build();
  memo[db.memo.HeaderLength() + db.memo.RecordLength()] = '?';
  InstallDatabase(files, db);
  files.SetContents("Q5MEMO.DBF", memo);
}

const Shape kShapes[] = {
    {"LiveAndMarked",
     Calls({Live("first"), Marked("gone"), Live(std::string(600, 'L')), Marked("gone too"),
            Live("last")}),
     0,
     {}},
    {"EmptyTables", Calls({}), 0, {}},
    // Each memo is stored with one 0x1A after it; one whose text ends in 0x1A thus ends in the
    // pair (or three), which the pack keeps, at block boundaries, past the 4096-byte reads, and
    // at the end of the file.
    {"EndMarksKeptAsTheyWere",
     Calls({Live(std::string(510, 'a') + "\x1a"), Live(std::string(511, 'b') + "\x1a"),
            Marked(std::string(300, 'm') + "\x1a"), Live(std::string(4095, 'c') + "\x1a"),
            Live(std::string(4095, 'd')), Live(std::string(8191, 'e') + "\x1a\x1a"),
            Live(std::string(20, 'f') + std::string("\0\x1a", 2)),
            Live(std::string(700, 'g') + "\x1a")}),
     0,
     {}},
    {"EveryRecordMarked", Calls({Marked("a"), Marked("b")}), 0, {}},
    {"BlankAndBadReferences",
     Calls({Live("kept"), LiveWithReference(kBlankReference), LiveWithReference("       abc"),
            LiveWithReference("     99999"), LiveWithReference("        -3"), Live("end")}),
     0,
     {}},
    {"MemoWithoutAnEndMark",
     [](MemoryFileSystem& files) {
       Database db = MakeDatabase({Live("first"), Live("runs to the end")});
       Bytes memo_file = db.memo_file.Build();
       memo_file.pop_back();  // the last memo's terminator
       InstallDatabase(files, db);
       files.SetContents("Q5MEMO.DBT", memo_file);
     },
     0,
     {}},
    {"MainTableLonger",
     [](MemoryFileSystem& files) {
       Database db = MakeDatabase({Live("a"), Marked("b"), Live("c")});
       db.main.Record(' ', MainValues(4)).Record('*', MainValues(5));
       InstallDatabase(files, db);
     },
     0,
     {}},
    {"MarkedInTheMainTableOnly",
     [](MemoryFileSystem& files) {
       Database db = MakeDatabase({Live("a"), Live("b")});
       db.main = TableBytes(MainFields());
       db.main.Record('*', MainValues(1)).Record(' ', MainValues(2));
       InstallDatabase(files, db);
     },
     0,
     {}},
    {"MarkedRecordPastTheMainTablesEnd",
     [](MemoryFileSystem& files) {
       Database db = MakeDatabase({Live("a"), Live("b"), Marked("c")});
       db.main = TableBytes(MainFields());
       db.main.Record(' ', MainValues(1)).Record(' ', MainValues(2));
       InstallDatabase(files, db);
     },
     526, kRecordNotRemoved},
    {"MemoTableShorterThanItsCount",
     [](MemoryFileSystem& files) {
       Database db = MakeDatabase({Live("a"), Live("b")});
       db.memo.Count(4);
       InstallDatabase(files, db);
     },
     100, kCantGetRecord},
    {"MemoTableShorterThanItsCountAfterAMark",
     [](MemoryFileSystem& files) {
       Database db = MakeDatabase({Marked("a"), Live("b")});
       db.memo.Count(3);
       db.main.Count(3);
       InstallDatabase(files, db);
     },
     100, kRecordNotRemoved},
    {"FlagNeitherBlankNorStar", OddFlag, 550, kCantGetRecord},
    {"MemoFieldTooNarrow",
     [](MemoryFileSystem& files) {
       std::vector<FieldSpec> fields = MemoFields();
       fields.back().length = 8;
       InstallDatabase(files, MakeDatabase({Live("a")}, fields));
     },
     548, kNotPutBuffer},
    {"NoMemoField",
     [](MemoryFileSystem& files) {
       std::vector<FieldSpec> fields = MemoFields();
       fields.back().name = "NOTES";
       InstallDatabase(files, MakeDatabase({Marked("a"), Live("b")}, fields));
     },
     515, kNotPutBuffer},
    {"NoMemoTable",
     [](MemoryFileSystem& files) {
       InstallDatabase(files, MakeDatabase({Live("a")}));
       static_cast<void>(files.Remove("Q5MEMO.DBF"));
     },
     2, kProblemOpening},
    {"NotADbaseTable",
     [](MemoryFileSystem& files) {
       Database db = MakeDatabase({Live("a")});
       Bytes main = db.main.Build();
       main[0] = 0x30;
       InstallDatabase(files, db);
       files.SetContents("Q5MAIN.DBF", main);
     },
     501, kProblemOpening},
    {"WorkFileInTheWay",
     [](MemoryFileSystem& files) {
       InstallDatabase(files, MakeDatabase({Live("a")}));
       files.MakeDirectory("Temp.DBT");
     },
     -1,
     {}},
    {"LeftOverWorkFile",
     [](MemoryFileSystem& files) {
       InstallDatabase(files, MakeDatabase({Live("a"), Marked("b")}));
       files.SetContents("Temp.DBT", Bytes(700, 0x41));
     },
     0,
     {}},
    {"OlderBackup",
     [](MemoryFileSystem& files) {
       InstallDatabase(files, MakeDatabase({Live("a"), Marked("b")}));
       files.SetContents("Q5MEMO.BAK", Bytes(600, 0x42));
     },
     0,
     {}},
    {"NameInTwoSpellings",
     [](MemoryFileSystem& files) {
       InstallDatabase(files, MakeDatabase({Live("a")}));
       files.SetContents("q5memo.dbt", Bytes(513, 0));
     },
     -1,
     {}},
};

class CheckAgainstPack : public PackFixture, public ::testing::WithParamInterface<Shape> {
 protected:
  Snapshot TakeSnapshot() const {
    Snapshot files;
    for (const std::string& name : files_.Names()) files[name] = files_.Contents(name);
    return files;
  }
};

TEST_P(CheckAgainstPack, FiguresAreWhatThePackThenDoes) {
  const Shape& shape = GetParam();
  shape.install(files_);
  const Snapshot before = TakeSnapshot();

  const CheckReport report = CheckDataDirectory();
  EXPECT_TRUE(TakeSnapshot() == before) << "the check changed or made a file";
  const std::vector<std::string> lines = CheckLines(report);
  ASSERT_FALSE(lines.empty());

  const PackOutcome outcome = PackMemos(pass_);
  if (shape.pack_code == 0) {
    ASSERT_FALSE(report.stop) << lines.back();
    EXPECT_EQ(CheckExitCode(report), kExitCommitted);
    ASSERT_EQ(outcome, PackOutcome::kCommitted);
    const CheckFigures& f = report.figures;
    EXPECT_EQ(CountOf(File("Q5MEMO.DBF")), f.kept);
    EXPECT_EQ(CountOf(File("Q5MAIN.DBF")), f.kept + f.main_beyond_memo);
    EXPECT_EQ(static_cast<int64_t>(File("Q5MEMO.DBT").size()), f.new_memo_size);
    EXPECT_EQ(static_cast<int64_t>(File("Q5MEMO.BAK").size()), f.memo_size);
    EXPECT_EQ(f.kept + f.removed, std::max(CountOf(before.at("Q5MEMO.DBF")), 0));
    // A record without a memo is one whose MEMOFLD the pack left blank.
    const Bytes memo = File("Q5MEMO.DBF");
    TableBytes layout(MemoFields());
    int64_t blank = 0;
    for (int64_t i = 0; i < f.kept; ++i) {
      const size_t end = layout.HeaderLength() + (i + 1) * layout.RecordLength();
      if (std::string(memo.begin() + end - 10, memo.begin() + end) == kBlankReference) ++blank;
    }
    EXPECT_EQ(blank, f.kept_without_memo);
    EXPECT_EQ(lines.back(), "A pack would succeed. Nothing was written by this check.");
    return;
  }
  ASSERT_TRUE(report.stop) << "the check found no stop";
  EXPECT_EQ(CheckExitCode(report), kExitNotPacked);
  EXPECT_NE(outcome, PackOutcome::kCommitted);
  const PassStop& stop = *report.stop;
  if (shape.pack_code < 0) {
    // A refusal with a line of its own, before any box.
    EXPECT_TRUE(stop.message.empty());
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += console_.Row(row) + "\n";
    EXPECT_NE(screen.find(stop.line), std::string::npos) << stop.line << "\n" << screen;
    EXPECT_EQ(Boxes(), 0u);
  } else {
    EXPECT_EQ(static_cast<int>(stop.code), shape.pack_code);
    EXPECT_EQ(stop.message, shape.box);
    ExpectBox(shape.pack_code, stop.message, shape.box == kProblemOpening ? kStartAttr : kPassAttr);
    EXPECT_NE(lines.back().find(std::string(stop.file) + ": "), std::string::npos) << lines.back();
    EXPECT_NE(lines[lines.size() - 2].find("\"" + std::string(stop.message) + "\""),
              std::string::npos)
        << lines[lines.size() - 2];
  }
  // The pack undid what it did: the data files are as they were.
  for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}) {
    if (before.count(name) != 0) {
      EXPECT_EQ(File(name), before.at(name)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CheckAgainstPack, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

class CheckTest : public PackFixture {};

// The check's own lines for what it finds on the way: counts, references, the memo file, the
// tables out of step, files left by earlier runs.
TEST_F(CheckTest, LinesNameWhatIsWrongAndWhere) {
  Database db = MakeDatabase({Live("first"), LiveWithReference("       abc"), Marked("x"),
                              LiveWithReference("     99999"), LiveWithReference(kBlankReference)});
  db.main.Record('*', MainValues(6));
  Install(db);
  files_.SetContents("Temp.DBT", Bytes(513, 0));
  const std::vector<std::string> lines = CheckLines(CheckDataDirectory());
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  const char* expected[] = {
      "Temp.DBT of an earlier run: the pack deletes it first.\n",
      "Q5MAIN.DBF: 6 records, 1 marked.\n",
      "Q5MEMO.DBF: 5 records, 1 marked.\n",
      "A pack removes 1 record from both tables and keeps 4, 3 without a memo.\n",
      "Live records whose MEMOFLD is blank (no memo): 1.\n",
      "MEMOFLD not a block number: 1 (first: record 2, \"       abc\"); each gets the box \" - "
      "Can`t Get the Memo Field! \" and keeps no memo.\n",
      "MEMOFLD past the end of Q5MEMO.DBT: 1 (first: record 4, block 99999); kept without a "
      "memo.\n",
      "Tables out of step: Q5MAIN.DBF counts 6 records, Q5MEMO.DBF 5.\n",
      "Q5MAIN.DBF: 1 record after Q5MEMO.DBF's last; kept as they are.\n",
  };
  for (const char* line : expected) EXPECT_NE(all.find(line), std::string::npos) << line << all;
}

// A memo that runs to the end of the memo file: carried whole by the pack, named by the check.
TEST_F(CheckTest, AMemoWithoutAnEndMarkIsNamed) {
  Database db = MakeDatabase({Live("first"), Live("runs to the end")});
  Bytes memo_file = db.memo_file.Build();
  memo_file.pop_back();
  Install(db);
  files_.SetContents("Q5MEMO.DBT", memo_file);
  const CheckReport report = CheckDataDirectory();
  EXPECT_EQ(report.figures.no_end_mark.count, 1);
  const std::vector<std::string> lines = CheckLines(report);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Memos without an end mark: 1 (first: record 2, block 4); carried up to the "
                      "end of Q5MEMO.DBT."),
            lines.end());
  EXPECT_EQ(CheckExitCode(report), kExitCommitted);
}

// A pack holding the run lock: the check says so and looks at nothing else.
TEST_F(CheckTest, APackHoldingTheLockIsReportedAndNothingElseIsRead) {
  Install(MakeDatabase({Live("a")}));
  files_.SetContents(std::string(kRunLockName), {});
  std::unique_ptr<platform::File> held;
  ASSERT_EQ(files_.Open(kRunLockName, &held), platform::kOk);
  ASSERT_EQ(held->Lock(kRunLockOffset, kRunLockLength), platform::kOk);
  const Snapshot before = [&] {
    Snapshot files;
    for (const std::string& name : files_.Names()) files[name] = files_.Contents(name);
    return files;
  }();

  const CheckReport report = CheckDataDirectory();
  EXPECT_EQ(report.lock, RunLockSeen::kHeld);
  EXPECT_EQ(CheckExitCode(report), kExitNotPacked);
  EXPECT_FALSE(report.walked);
  const std::vector<std::string> lines = CheckLines(report);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "A pack is running in this directory (Q5PACK.LCK is locked): nothing checked.");

  ASSERT_EQ(held->Unlock(kRunLockOffset, kRunLockLength), platform::kOk);
  EXPECT_EQ(CheckDataDirectory().lock, RunLockSeen::kFree);
  for (const auto& [name, bytes] : before) EXPECT_EQ(files_.Contents(name), bytes) << name;
}

// Without the memory the pass's walk takes, the pack stops before its first record with 514;
// the check says so, from the same request.
TEST_F(CheckTest, WithoutTheWalksMemoryThePackStopsAsTheCheckSays) {
  Install(MakeDatabase({Live("a"), Marked("b")}));
  memory_.SetLargestBlock(4 << 20);
  const CheckReport report = CheckDataDirectory();
  ASSERT_TRUE(report.stop);
  EXPECT_EQ(report.stop->code, StatusCode::kOutOfMemory);
  EXPECT_EQ(report.stop->message, kNotGotPutDbt);
  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);
  ExpectBox(514, kNotGotPutDbt);
}

// Each data file is read once: its bytes, and no more than its header again.
TEST_F(CheckTest, EachFileIsReadOnce) {
  std::vector<Call> calls;
  for (int i = 0; i < 300; ++i) {
    calls.push_back(i % 7 == 3 ? Marked(std::string(50 + i, 'm'))
                               : Live(std::string(40 + 3 * i, 'l')));
  }
  Install(MakeDatabase(calls));
  CountingFileSystem counting(&files_);
  {
    const platform::ScopedEnv env(&counting);
    const CheckReport report = CheckDataDirectory();
    ASSERT_FALSE(report.stop);
  }
  for (const char* name : {"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}) {
    SCOPED_TRACE(name);
    const size_t size = File(name).size();
    EXPECT_GE(counting.bytes_read[name], size - 1);  // a table's end-of-file byte may stay unread
    EXPECT_LE(counting.bytes_read[name], size + 1024);
  }
}

// No lock file: none is made, and the check goes on.
TEST_F(CheckTest, AMissingLockFileIsNotMade) {
  Install(MakeDatabase({Live("a")}));
  const CheckReport report = CheckDataDirectory();
  EXPECT_EQ(report.lock, RunLockSeen::kNoLockFile);
  EXPECT_FALSE(files_.Exists(std::string(kRunLockName)));
  EXPECT_FALSE(files_.Exists(std::string(undo::kJournalName)));
  EXPECT_FALSE(files_.Exists("Temp.DBT"));
  EXPECT_EQ(CheckExitCode(report), kExitCommitted);
}

}  // namespace
}  // namespace memopack::testing
