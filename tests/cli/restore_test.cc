// memopack --restore through the doubles: the state before an interrupted run put back whatever
// changed since, each overwritten table kept first under .C00 in its own spelling; refused,
// touching nothing, when the old memo file no longer matches; and no line anywhere advises
// deleting the journal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "screen/exit_code.h"
#include "pass/pack_fixture.h"
#include "screen/recovery_lines.h"
#include "journal/recovery.h"
#include "journal/undo_fixture.h"
#include "platform/dos_names.h"
#include "support/fault_file_system.h"
#include "support/power_cut_file_system.h"

namespace memopack::testing {
namespace {

namespace jf = journal_fixture;

class RestoreTest : public PackFixture {
 protected:
  int Run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    std::string name = "memopack";
    argv.push_back(name.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ClearScreen();
    return RunMain(static_cast<int>(argv.size() - 1), argv.data());
  }

  // A run killed part-way (at `stop`), then another program's change to the main table.
  void CrashThenChange(jf::Stop stop, bool older) {
    db_.older_backup = older;
    jf::WriteAll(db_.Original());
    {
      jf::SimulatedRun run;
      ASSERT_EQ(run.RunUntil(stop), StatusCode::kOk);
    }
    changed_main_ = File(jf::kMain);
    changed_main_[1] = 99;  // its header's date rewritten: nothing the run could have left
    files_.SetContents(jf::kMain, changed_main_);
    crashed_memo_table_ = File(jf::kMemoTable);
  }

  jf::Database db_;
  Bytes changed_main_;
  Bytes crashed_memo_table_;
};

TEST_F(RestoreTest, ARefusedRecoveryNamesRestoreAndRestorePutsTheFilesBackKeepingTheTables) {
  for (jf::Stop stop : {jf::Stop::kAfterWalk, jf::Stop::kAfterFirstRename,
                        jf::Stop::kAfterSecondRename}) {
    for (bool older : {false, true}) {
      SCOPED_TRACE(std::string(jf::StopName(stop)) + (older ? ", older backup" : ""));
      for (const std::string& name : files_.Names()) ASSERT_EQ(files_.Remove(name), platform::kOk);
      CrashThenChange(stop, older);
      const auto crashed = AllButTheRunLock();

      EXPECT_EQ(Run({}), kExitHalfDone);
      EXPECT_EQ(AllButTheRunLock(), crashed) << "the refused recovery touches nothing";
      EXPECT_NE(Screen().find("changed: not undone. Run memopack --restore (tables kept as "
                              ".C00)."),
                std::string::npos)
          << Screen();

      EXPECT_EQ(Run({"--restore"}), kExitCommitted);

      auto after = AllButTheRunLock();
      EXPECT_EQ(after["Q5MAIN.C00"], changed_main_);
      EXPECT_EQ(after["Q5MEMO.C00"], crashed_memo_table_);
      after.erase("Q5MAIN.C00");
      after.erase("Q5MEMO.C00");
      std::map<std::string, Bytes> original;
      for (const auto& [name, bytes] : db_.Original()) original[name] = bytes;
      EXPECT_EQ(after, original);
      EXPECT_NE(Screen().find("Restored as before the pack; the tables as they were: "
                              "Q5MAIN.C00, Q5MEMO.C00."),
                std::string::npos)
          << Screen();
    }
  }
}

TEST_F(RestoreTest, TheKeptCopiesTakeTheTablesSpellingAndTheFirstFreeName) {
  db_.older_backup = false;
  jf::WriteAll(db_.Original());
  {
    jf::SimulatedRun run;
    ASSERT_EQ(run.RunUntil(jf::Stop::kAfterWalk), StatusCode::kOk);
  }
  files_.SetContents("q5main.c00", Bytes{1});  // taken in another spelling
  files_.SetContents("Q5MEMO.C00", Bytes{2});

  EXPECT_EQ(Run({"--restore"}), kExitCommitted);

  EXPECT_TRUE(files_.Exists("Q5MAIN.C01"));
  EXPECT_TRUE(files_.Exists("Q5MEMO.C01"));
  EXPECT_EQ(File("q5main.c00"), Bytes{1});
  EXPECT_EQ(File("Q5MEMO.C00"), Bytes{2});
  EXPECT_FALSE(files_.Exists(jf::kJournal));
}

// What is kept of a table stays readable by whoever could read the table: the copy ends with
// the table's owner and group where they may be given (the group alone otherwise) and exactly its
// read and write bits.
TEST_F(RestoreTest, TheKeptCopiesTakeTheTablesRightsOwnerAndGroup) {
  for (bool owner_refused : {false, true}) {
    SCOPED_TRACE(owner_refused ? "owner change refused" : "owner change allowed");
    for (const std::string& name : files_.Names()) ASSERT_EQ(files_.Remove(name), platform::kOk);
    CrashThenChange(jf::Stop::kAfterWalk, false);
    files_.SetAttributes(jf::kMain, 0664, 65534, 100);
    files_.SetAttributes(jf::kMemoTable, 0660, 65534, 100);
    files_.RefuseOwnerChange(owner_refused);

    EXPECT_EQ(Run({"--restore"}), kExitCommitted);

    for (const char* kept : {"Q5MAIN.C00", "Q5MEMO.C00"}) {
      SCOPED_TRACE(kept);
      const platform::FileInfo info = files_.Info(kept);
      EXPECT_EQ(info.permissions, std::string(kept) == "Q5MAIN.C00" ? 0664u : 0660u);
      EXPECT_EQ(info.owner, owner_refused ? 0u : 65534u);
      EXPECT_EQ(info.group, owner_refused ? 0u : 100u);
    }
    files_.RefuseOwnerChange(false);
  }
}

// Whichever look at a file fails, the restore loses nothing: it puts the state before the run
// back, or it stops with exit code 3 and the journal kept, and the restore run again then does.
TEST_F(RestoreTest, AFailedLookAtAFileLosesNothing) {
  std::map<std::string, Bytes> original;
  for (const auto& [name, bytes] : db_.Original()) original[name] = bytes;
  const auto without_kept = [](std::map<std::string, Bytes> files) {
    std::erase_if(files, [](const auto& entry) {
      return entry.first.size() > 4 && entry.first.compare(entry.first.size() - 4, 2, ".C") == 0;
    });
    return files;
  };
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE("look " + std::to_string(n) + " fails");
    for (const std::string& name : files_.Names()) ASSERT_EQ(files_.Remove(name), platform::kOk);
    CrashThenChange(jf::Stop::kAfterWalk, false);
    FaultFileSystem faults(&files_);
    faults.FailNth(Op::kStat, n, platform::kGeneralFailure);
    int exit_code = 0;
    {
      const platform::ScopedEnv env(&faults);
      exit_code = Run({"--restore"});
    }
    if (exit_code != kExitCommitted) {
      EXPECT_EQ(exit_code, kExitHalfDone) << Screen();
      EXPECT_TRUE(files_.Exists(jf::kJournal)) << Screen();
      EXPECT_EQ(Run({"--restore"}), kExitCommitted) << Screen();
    }
    EXPECT_EQ(without_kept(AllButTheRunLock()), original) << Screen();
    EXPECT_EQ(File("Q5MAIN.C00"), changed_main_);
  }
}

TEST_F(RestoreTest, AnOldMemoFileThatNoLongerMatchesIsRefusedAndNothingIsTouched) {
  CrashThenChange(jf::Stop::kAfterFirstRename, false);
  Bytes memo = File(jf::kBackup);  // the old memo file, where the swap left it
  memo.back() ^= 0x20;
  files_.SetContents(jf::kBackup, memo);
  const auto before = AllButTheRunLock();

  EXPECT_EQ(Run({"--restore"}), kExitHalfDone);

  EXPECT_EQ(AllButTheRunLock(), before);
  EXPECT_NE(Screen().find("Q5MEMO.BAK does not match the journal: nothing changed"),
            std::string::npos)
      << Screen();
}

// The journal holds the main table's records from the first marked one on; records before it
// that another program cut away cannot be brought back: refused before anything is written.
TEST_F(RestoreTest, AMainTableCutIntoTheRecordsTheJournalLeavesOutIsRefusedAndNothingIsTouched) {
  CrashThenChange(jf::Stop::kAfterWalk, false);
  changed_main_.resize(jf::kHeaderLength + jf::kRecordLength / 2);  // inside record 1
  files_.SetContents(jf::kMain, changed_main_);
  const auto before = AllButTheRunLock();

  EXPECT_EQ(Run({"--restore"}), kExitHalfDone);

  EXPECT_EQ(AllButTheRunLock(), before) << "no table kept, nothing restored";
  EXPECT_NE(Screen().find("Q5MAIN.DBF does not match the journal: nothing changed"),
            std::string::npos)
      << Screen();
}

TEST_F(RestoreTest, WithoutAJournalNothingIsTouched) {
  jf::WriteAll(db_.Original());
  const auto before = AllButTheRunLock();

  EXPECT_EQ(Run({"--restore"}), kExitNotPacked);

  EXPECT_EQ(AllButTheRunLock(), before);
  EXPECT_NE(Screen().find("No interrupted pack (no Q5PACK.JNL): nothing to restore"),
            std::string::npos)
      << Screen();
}

// A database in lower case, the power cut mid-walk, then a changed header: the kept copies take
// the tables' own spelling.
TEST_F(RestoreTest, KeptCopiesOfALowerCaseDatabaseAreInLowerCase) {
  const Database db = MakeDatabase({Live("one"), Marked("two"), Live("three"), Marked("four")});
  PowerCutFileSystem cut(7);
  platform::DosNameFileSystem dos(&cut);
  platform::ScopedEnv env(&dos);
  bool found = false;
  for (int n = 20; n < 400 && !found; ++n) {
    for (const std::string& name : cut.Names()) static_cast<void>(cut.Remove(name));
    cut.SetContents("q5main.dbf", db.main.Build());
    cut.SetContents("q5memo.dbf", db.memo.Build());
    cut.SetContents("q5memo.dbt", db.memo_file.Build());
    cut.CutAtCall(n);
    static_cast<void>(PackMemos(pass_));
    ReleaseDataFiles(pass_.Files);
    cut.Restart();
    found = cut.Exists("Q5PACK.JNL") && cut.Contents("q5memo.dbf") != db.memo.Build();
  }
  ASSERT_TRUE(found) << "no cut left a journal and a changed memo table";
  Bytes main = cut.Contents("q5main.dbf");
  main[1] = 99;
  cut.SetContents("q5main.dbf", main);

  EXPECT_EQ(Run({"--restore"}), kExitCommitted) << Screen();

  EXPECT_EQ(cut.Contents("q5main.c00"), main);
  EXPECT_TRUE(cut.Exists("q5memo.c00"));
  EXPECT_EQ(cut.Contents("q5main.dbf"), db.main.Build());
  EXPECT_EQ(cut.Contents("q5memo.dbf"), db.memo.Build());
  EXPECT_EQ(cut.Contents("q5memo.dbt"), db.memo_file.Build());
  EXPECT_FALSE(cut.Exists("Q5PACK.JNL"));
}

// No line of any outcome advises deleting or removing the journal.
TEST(RestoreLinesTest, NoMessageEverAdvisesDeletingTheJournal) {
  const RefusalReason reasons[] = {
      RefusalReason::kJournalUnreadable, RefusalReason::kFilesChanged,
      RefusalReason::kRestoreFailed,     RefusalReason::kOutOfMemory,
      RefusalReason::kNotOurs,           RefusalReason::kTwoSpellings,
      RefusalReason::kNoKeepName,
  };
  std::vector<RecoveryReport> reports;
  for (RefusalReason reason : reasons) {
    RecoveryReport report;
    report.code = StatusCode::kRecoveryRefused;
    report.outcome = RecoveryOutcome::kRefused;
    report.reason = reason;
    report.file = reason == RefusalReason::kJournalUnreadable ? "Q5PACK.JNL" : "Q5MAIN.DBF";
    report.error = platform::kShortWrite;
    reports.push_back(report);
  }
  for (RecoveryOutcome outcome : {RecoveryOutcome::kNoJournal, RecoveryOutcome::kRestored,
                                  RecoveryOutcome::kCleanedUp}) {
    RecoveryReport report;
    report.outcome = outcome;
    reports.push_back(report);
  }
  for (const RecoveryReport& report : reports) {
    for (const std::string& line :
         {RecoveryLine(report), UndoLine(report), RestoreLine(report)}) {
      SCOPED_TRACE(line);
      std::string lower = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(lower.find("delete"), std::string::npos);
      EXPECT_EQ(lower.find("remove q5pack"), std::string::npos);
      EXPECT_LE(line.size(), 79u);
    }
  }
}

}  // namespace
}  // namespace memopack::testing
