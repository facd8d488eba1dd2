// What the next run would do with a journal, foreseen without writing: from every point of a
// killed run, ForeseeRecovery answers what RecoverInterruptedRun then does, and leaves every file
// as it was.
#include <gtest/gtest.h>

#include <string>

#include "journal/recovery.h"
#include "journal/undo_fixture.h"
#include "journal/undo_format.h"
#include "platform/env.h"
#include "platform/read_only_files.h"
#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

using namespace journal_fixture;

// The current file system is fetched before the ScopedEnv replaces it, so the read-only wrapper
// sits on the caller's files. The replacement ends with this function, and the caller's
// RecoverInterruptedRun then works on the writable files again.
RecoveryReport Foreseen() {
  platform::ReadOnlyFileSystem read_only(platform::CurrentEnv().files);
  const platform::ScopedEnv env(&read_only);
  return ForeseeRecovery();
}

// The file name is compared only for a refusal. With a draft and no journal the foreseen report
// names the draft, and no test here asks that the recovery name it too.
void ExpectSameDecision(const RecoveryReport& foreseen, const RecoveryReport& done) {
  EXPECT_EQ(foreseen.outcome, done.outcome);
  EXPECT_EQ(foreseen.reason, done.reason);
  EXPECT_EQ(foreseen.code, done.code);
  if (done.outcome == RecoveryOutcome::kRefused) {
    EXPECT_EQ(foreseen.file, done.file);
  }
}

TEST(RecoveryForeseeTest, FromEveryPointOfAKilledRunItAnswersWhatTheRecoveryThenDoes) {
  for (bool older : {false, true}) {
    for (const Database& db : DatabaseShapes(older)) {
      for (Stop stop : kAllStops) {
        SCOPED_TRACE(std::string(StopName(stop)) + (older ? ", older backup" : "") + ", " +
                     ShapeName(db));
        MemoryFileSystem files;
        platform::ScopedEnv env(&files);
        WriteAll(db.Original());
        {
          SimulatedRun run;  // killed: the journal object goes without an undo
          run.removed = db.first_marked;
          ASSERT_EQ(run.RunUntil(stop), StatusCode::kOk);
        }
        // Taken after the kill, so a difference found below can only come from the foreseeing. The
        // real recovery must come last, because it changes the files that Foreseen has to read.
        const Snapshot before = ReadAll();
        const RecoveryReport foreseen = Foreseen();
        EXPECT_EQ(ReadAll(), before) << "foreseeing changed a file";
        ExpectSameDecision(foreseen, RecoverInterruptedRun());
      }
    }
  }
}

TEST(RecoveryForeseeTest, ARefusalIsForeseenWithItsReasonAndFile) {
  const Database db = DatabaseShapes(false).front();
  struct Case {
    const char* what;
    void (*damage)(MemoryFileSystem&);
  };
  const Case cases[] = {
      {"a table grown since",
       [](MemoryFileSystem& files) {
         // 64 blanks at the end make the table longer than the run left it.
         Bytes main = files.Contents("Q5MAIN.DBF");
         main.insert(main.end(), 64, 0x20);
         files.SetContents("Q5MAIN.DBF", main);
       }},
      {"a damaged journal",
       [](MemoryFileSystem& files) {
         Bytes journal = files.Contents(std::string(undo::kJournalName));
         // XOR with 0xFF flips all eight bits, so the byte changes whatever it held; in a journal
         // of 1000 bytes it would be byte 500.
         journal[journal.size() / 2] ^= 0xFF;
         files.SetContents(std::string(undo::kJournalName), journal);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    platform::ScopedEnv env(&files);
    WriteAll(db.Original());
    {
      SimulatedRun run;
      run.removed = db.first_marked;
      ASSERT_EQ(run.RunUntil(Stop::kAfterWalk), StatusCode::kOk);
    }
    c.damage(files);
    const Snapshot before = ReadAll();
    const RecoveryReport foreseen = Foreseen();
    // Checked on its own, because ExpectSameDecision would also pass if both reports agreed on a
    // wrong outcome such as kRestored.
    EXPECT_EQ(foreseen.outcome, RecoveryOutcome::kRefused);
    EXPECT_EQ(ReadAll(), before);
    ExpectSameDecision(foreseen, RecoverInterruptedRun());
  }
}

TEST(RecoveryForeseeTest, ADraftIsNamedAndKept) {
  MemoryFileSystem files;
  platform::ScopedEnv env(&files);
  files.SetContents(std::string(undo::kJournalDraftName), Bytes(100, 1));
  const RecoveryReport foreseen = Foreseen();
  EXPECT_EQ(foreseen.outcome, RecoveryOutcome::kNoJournal);
  EXPECT_EQ(foreseen.file, undo::kJournalDraftName);
  EXPECT_TRUE(files.Exists(std::string(undo::kJournalDraftName)));
  // The outcome is the same as foreseen, but here the draft is really removed, so its presence has
  // to be checked before this call.
  EXPECT_EQ(RecoverInterruptedRun().outcome, RecoveryOutcome::kNoJournal);
  EXPECT_FALSE(files.Exists(std::string(undo::kJournalDraftName)));
}

}  // namespace
}  // namespace memopack::testing
