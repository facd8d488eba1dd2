// The run's own files, through the doubles: every name resolved once and refused in two
// spellings, the new files in the old memo file's spelling and rights, what is in the way
// refused before any change, and nothing removed that is not the run's own by identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen/exit_code.h"
#include "pass/pack_fixture.h"
#include "journal/recovery.h"
#include "journal/run_names.h"
#include "journal/undo_journal.h"
#include "platform/dos_names.h"
#include "support/fault_file_system.h"

namespace memopack::testing {
namespace {

class OwnFilesTest : public PackFixture {
 protected:
  // The database in the given spelling of each of its three files, seen through the DOS names.
  void InstallAs(const std::string& main, const std::string& memo_table,
                 const std::string& memo_file) {
    files_.SetContents(main, db_.main.Build());
    files_.SetContents(memo_table, db_.memo.Build());
    files_.SetContents(memo_file, db_.memo_file.Build());
  }

  Database db_ = MakeDatabase({Live("one"), Marked("two"), Live("three")});
  platform::DosNameFileSystem dos_{&files_};
  platform::ScopedEnv dos_env_{&dos_};
};

TEST(RunNamesTest, EachNameIsResolvedToTheOneSpellingFoundAndTheNewOnesFollowTheMemoFile) {
  struct Case {
    std::vector<std::string> entries;
    std::string memo_file, backup, older_backup, temp;
  };
  const Case cases[] = {
      {{"Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT"}, "Q5MEMO.DBT", "Q5MEMO.BAK", "", "Temp.DBT"},
      {{"q5main.dbf", "q5memo.dbf", "q5memo.dbt", "temp.dbt"}, "q5memo.dbt", "q5memo.bak", "",
       "temp.dbt"},
      {{"q5memo.dbt", "Q5MEMO.BAK"}, "q5memo.dbt", "q5memo.bak", "Q5MEMO.BAK", "Temp.DBT"},
      {{"Q5Memo.Dbt", "q5memo.bak"}, "Q5Memo.Dbt", "Q5Memo.Bak", "q5memo.bak", "Temp.DBT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memo_file);
    RunNames names;
    std::string refusal;
    ASSERT_TRUE(ResolveRunNames(c.entries, &names, &refusal)) << refusal;
    EXPECT_EQ(names.memo_file, c.memo_file);
    EXPECT_EQ(names.backup, c.backup);
    EXPECT_EQ(names.older_backup, c.older_backup);
    EXPECT_EQ(names.temp, c.temp);
  }
  EXPECT_EQ(SpelledLike("q5memo.dbt", "Q5MEMO.B00"), "q5memo.b00");
  EXPECT_EQ(SpelledLike("Q5", "Q5MEMO.bak"), "Q5MEMO.bak");
}

TEST(RunNamesTest, ANameInTwoSpellingsIsRefusedNamingBoth) {
  for (const std::vector<std::string>& entries :
       {std::vector<std::string>{"Q5MEMO.DBT", "q5memo.dbt"},
        std::vector<std::string>{"Q5MEMO.BAK", "q5memo.bak", "Q5MEMO.DBT"},
        std::vector<std::string>{"Temp.DBT", "TEMP.DBT"},
        std::vector<std::string>{"Q5PACK.JNL", "q5pack.jnl"}}) {
    SCOPED_TRACE(entries.front());
    RunNames names;
    std::string refusal;
    EXPECT_FALSE(ResolveRunNames(entries, &names, &refusal));
    const std::string& first = std::min(entries[0], entries[1]);
    const std::string& second = std::max(entries[0], entries[1]);
    EXPECT_EQ(refusal.find(first + " and " + second + ": "), 0u) << refusal;
    EXPECT_LE(refusal.size(), 79u);
  }
}

TEST_F(OwnFilesTest, AFileInTwoSpellingsIsRefusedBeforeAnythingIsTouched) {
  for (const char* other : {"q5memo.dbt", "q5memo.bak", "temp.dbt"}) {
    SCOPED_TRACE(other);
    for (const std::string& name : files_.Names()) static_cast<void>(files_.Remove(name));
    InstallAs("Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT");
    files_.SetContents("Q5MEMO.BAK", Bytes(7, 0x42));
    files_.SetContents("Temp.DBT", Bytes(7, 0x43));
    files_.SetContents(other, Bytes(9, 0x55));  // the user's own file
    const auto before = All();
    const size_t boxes = Boxes();

    EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);
    EXPECT_EQ(ExitCodeFor(PackOutcome::kNotPacked), 1);

    EXPECT_EQ(All(), before);
    EXPECT_EQ(Boxes(), boxes);
    EXPECT_NE(Screen().find(" and " + std::string(other) + ": two spellings, nothing changed"),
              std::string::npos)
        << Screen();
  }
}

TEST_F(OwnFilesTest, TheNewMemoFileAndTheBackupTakeTheOldMemoFilesSpelling) {
  InstallAs("q5main.dbf", "q5memo.dbf", "q5memo.dbt");
  files_.SetContents("Q5MEMO.BAK", Bytes(7, 0x42));  // an older backup in another spelling

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  EXPECT_EQ(files_.Names(),
            (std::vector<std::string>{"q5main.dbf", "q5memo.bak", "q5memo.dbf", "q5memo.dbt"}));
  EXPECT_EQ(File("q5memo.bak"), db_.memo_file.Build());
}

TEST_F(OwnFilesTest, TheNewMemoFileEndsWithTheOldOnesRightsOwnerAndGroup) {
  for (bool owner_refused : {false, true}) {
    SCOPED_TRACE(owner_refused ? "owner change refused" : "owner change allowed");
    for (const std::string& name : files_.Names()) static_cast<void>(files_.Remove(name));
    InstallAs("Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT");
    files_.SetAttributes("Q5MEMO.DBT", 02664, 65534, 100);
    files_.SetAttributes("Q5MAIN.DBF", 0640, 0, 0);
    files_.SetAttributes("Q5MEMO.DBF", 0660, 0, 0);
    files_.RefuseOwnerChange(owner_refused);

    // What the work file and the journal are made with, seen at the first write to a file other
    // than the journal's.
    FaultFileSystem faults(&files_);
    platform::ScopedEnv env(&faults);
    struct {
      bool seen = false;
      platform::FileInfo temp, journal;
    } seen;
    faults.OnChange([&](Op op, std::string_view file) {
      const bool journal_file = file == "Q5PACK.NEW" || file == "Q5PACK.JNL";
      if (!seen.seen && op == Op::kWrite && !journal_file) {
        seen.seen = true;
        seen.temp = files_.Info("Temp.DBT");
        seen.journal = files_.Info("Q5PACK.JNL");
      }
      return platform::kOk;
    });
    DataChanges changes;

    EXPECT_EQ(PackMemos(pass_, changes), PackOutcome::kCommitted);

    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.temp.permissions & ~0664u, 0u) << "the work file no wider than the memo file";
    EXPECT_EQ(seen.journal.permissions & ~(0640u & 0660u), 0u) << "the journal no wider";
    const platform::FileInfo packed = files_.Info("Q5MEMO.DBT");
    EXPECT_EQ(packed.permissions, 02664u);
    EXPECT_EQ(packed.owner, owner_refused ? 0u : 65534u);
    EXPECT_EQ(packed.group, owner_refused ? 0u : 100u);
    EXPECT_EQ(files_.Info("Q5MEMO.BAK").permissions, 02664u) << "the old memo file as it was";
  }
  files_.RefuseOwnerChange(false);
}

TEST_F(OwnFilesTest, AnOldBackupThatIsNotARegularFileIsRefusedBeforeAnyChange) {
  for (const char* in_the_way : {"Q5MEMO.BAK", "Temp.DBT"}) {
    SCOPED_TRACE(in_the_way);
    // A directory does not go by Remove: the one of the case before is put out of the way.
    for (const std::string& name : files_.Names()) {
      if (files_.Remove(name) != platform::kOk) static_cast<void>(files_.Rename(name, "x" + name));
    }
    InstallAs("Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT");
    files_.MakeDirectory(in_the_way);
    const auto before = All();
    ClearScreen();

    EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

    EXPECT_EQ(All(), before);
    EXPECT_FALSE(files_.Exists("Q5PACK.JNL"));
    EXPECT_NE(Screen().find(std::string(in_the_way) + " is not a regular file: nothing changed"),
              std::string::npos)
        << Screen();
  }
}

// Another file under the work file's name at the undo (another program's, or the same file
// renumbered by a remount): kept, the undo stops there, exit 3, a line naming it; the next run,
// once it is moved away, finishes the undo.
TEST_F(OwnFilesTest, AFileThatIsNotTheRunsOwnIsKeptAndTheUndoStopsWithExitCode3) {
  InstallAs("Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT");
  const auto original = All();
  // The first rename of the swap finds another file under the work file's name, and fails.
  FaultFileSystem faults(&files_);
  platform::ScopedEnv env(&faults);
  faults.OnChange([&](Op op, std::string_view file) {
    if (op != Op::kRename || file == "Q5PACK.NEW" || file == "Q5PACK.JNL") return platform::kOk;
    files_.GiveNewIdentity("Temp.DBT");
    return platform::kAccessDenied;  // and the swap fails: the undo follows
  });
  DataChanges changes;

  const PackOutcome outcome = PackMemos(pass_, changes);

  EXPECT_EQ(outcome, PackOutcome::kHalfDone);
  EXPECT_EQ(ExitCodeFor(outcome), kExitHalfDone);
  EXPECT_TRUE(files_.Exists("Temp.DBT")) << "not removed by its name alone";
  EXPECT_TRUE(files_.Exists("Q5PACK.JNL")) << "the journal holds what is needed";
  EXPECT_NE(Screen().find("Temp.DBT: not a file this run made, kept."), std::string::npos)
      << Screen();

  const Bytes theirs = File("Temp.DBT");
  ASSERT_EQ(files_.Rename("Temp.DBT", "theirs.dbt"), platform::kOk);
  const RecoveryReport report = RecoverInterruptedRun();
  EXPECT_EQ(report.outcome, RecoveryOutcome::kRestored);
  auto after = All();
  EXPECT_EQ(after["theirs.dbt"], theirs);
  after.erase("theirs.dbt");
  EXPECT_EQ(after, original);
}

// After the commit nothing blocks a later run: the clean-up is best effort, the journal is
// retired whatever it did, and the line names what was left.
TEST_F(OwnFilesTest, ACleanUpThatFailsAfterTheCommitLeavesNoJournalAndNamesWhatIsLeft) {
  InstallAs("Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT");
  files_.SetContents("Q5MEMO.BAK", Bytes(7, 0x42));
  FaultFileSystem faults(&files_);
  platform::ScopedEnv env(&faults);
  // The removes of a clean run: the stale draft check finds none, so the first remove is the
  // moved-aside older backup's after the commit.
  faults.FailNth(Op::kRemove, 1, platform::kAccessDenied);

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  EXPECT_FALSE(files_.Exists("Q5PACK.JNL"));
  EXPECT_EQ(File("Q5MEMO.B00"), Bytes(7, 0x42));
  EXPECT_NE(Screen().find("Left behind: Q5MEMO.B00 (error 5)."), std::string::npos) << Screen();
}

}  // namespace
}  // namespace memopack::testing
