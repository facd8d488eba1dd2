// Refusals: when another program changed the files after the crash, or the journal cannot be
// read, the recovery answers 552, touches nothing and keeps the journal. And the lines shown.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "screen/recovery_lines.h"
#include "journal/recovery.h"
#include "journal/undo_fixture.h"
#include "support/dbase_bytes.h"
#include "platform/env.h"
#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

using namespace journal_fixture;

// One edit made between the crash and the next start-up. The edit runs while the test's ScopedEnv
// is in force, so it reaches the same files as the simulated run.
struct Change {
  const char* what;
  Stop crash;                 // where the interrupted run stopped
  std::function<void()> make;  // what the other program did afterwards
  const char* changed;        // the file the refusal names
};

// Takes the bit pattern unsigned, so that a negative count can be written in hex: 0xFFFFFFFF is
// stored as -1 and 0x80000000 as the lowest 32-bit value.
Bytes Long(uint32_t value) { return LongBytes(static_cast<int32_t>(value)); }

const Database kDb;
// The sizes are computed from kDb and must stay below it, since objects of one source file are
// initialized in the order they are declared.
const int64_t kMainSize = static_cast<int64_t>(kDb.Original().at(kMain).size());
const int64_t kMemoTableSize = static_cast<int64_t>(kDb.Original().at(kMemoTable).size());

std::vector<Change> Changes() {
  // Builds a dBASE record whose first byte, a blank, marks it as not deleted. The 0x1A added
  // behind it is the end-of-file mark, so the result is kRecordLength + 1 bytes long.
  const auto record = [] {
    Bytes r(kRecordLength, 'x');
    r[0] = ' ';
    r.push_back(0x1A);
    return r;
  };
  // Each entry needs a crash point at which its edit can be told from the run's own work. The
  // offsets follow the dBASE header: the date ends at byte 3, the record count fills bytes 4 to 7
  // with the low byte first, and 32 + 16 = 48 is the length byte of the first field descriptor.
  return {
      {"main table grown by a byte", Stop::kAfterWorkFile,
       [] { PutBytes(kMain, kMainSize, {0}); }, kMain},
      {"record appended to the memo table", Stop::kAfterWorkFile,
       [&] {
         // Starts one byte before the end, so the new record replaces the old end mark and brings
         // its own. A table of S bytes becomes S - 1 + kRecordLength + 1, which is S +
         // kRecordLength.
         PutBytes(kMemoTable, kMemoTableSize - 1, record());
         // The header count is raised along with the data, as a program that really appends a
         // record would do.
         PutBytes(kMemoTable, 4, Long(6));
       },
       kMemoTable},
      {"count above the one before the run", Stop::kAfterWalk,
       [] { PutBytes(kMemoTable, 4, Long(6)); }, kMemoTable},
      {"negative count", Stop::kAfterWalk, [] { PutBytes(kMain, 4, Long(0xFFFFFFFF)); }, kMain},
      {"date of last update changed", Stop::kAfterWalk,
       [] { PutBytes(kMain, 3, {static_cast<uint8_t>(kDb.Original().at(kMain)[3] + 1)}); }, kMain},
      {"field descriptor changed", Stop::kAfterWalk, [] { PutBytes(kMemoTable, 32 + 16, {8}); },
       kMemoTable},
      {"table cut inside its header", Stop::kAfterWalk,
       [] { TruncateFile(kMemoTable, kHeaderLength - 1); }, kMemoTable},
      {"main table cut into the records before the first marked one", Stop::kAfterWalk,
       [] { TruncateFile(kMain, kHeaderLength + kRecordLength / 2); }, kMain},
      {"table deleted", Stop::kAfterWalk,
       [] { ASSERT_EQ(platform::CurrentEnv().files->Remove(kMain), platform::kOk); }, kMain},
      {"memo appended to the memo file", Stop::kAfterWalk,
       [] { PutBytes(kMemoFile, 512 * 6, MemoFileBytes(1, 'z')); }, kMemoFile},
      {"memo file's next free block changed", Stop::kAfterWalk,
       [] { PutBytes(kMemoFile, 0, Long(7)); }, kMemoFile},
      {"memo file's last memo rewritten", Stop::kAfterWalk,
       [] { PutBytes(kMemoFile, 512 * 5, {'M'}); }, kMemoFile},
      {"memo file deleted", Stop::kAfterWalk,
       [] { ASSERT_EQ(platform::CurrentEnv().files->Remove(kMemoFile), platform::kOk); },
       kMemoFile},
      {"old memo file under the backup name replaced", Stop::kAfterFirstRename,
       [] { WriteAll({{kBackup, MemoFileBytes(5, 'q')}}); }, kBackup},
      {"backup appeared before the swap", Stop::kAfterWalk,
       [] { WriteAll({{kBackup, MemoFileBytes(5, 'o')}}); }, kBackup},
  };
}

TEST(RecoveryRefusalTest, FilesChangedSinceTheCrashAreNotTouched) {
  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.what);
    MemoryFileSystem files;
    platform::ScopedEnv env(&files);
    WriteAll(kDb.Original());
    {
      SimulatedRun run;
      ASSERT_EQ(run.RunUntil(change.crash), StatusCode::kOk);
    }
    // The simulated run is already gone here, so the edit comes from outside it. The snapshot
    // follows the edit, and the comparison below therefore measures the recovery alone.
    change.make();
    const Snapshot before = ReadAll();

    const RecoveryReport report = RecoverInterruptedRun();
    EXPECT_EQ(report.code, StatusCode::kRecoveryRefused);
    EXPECT_EQ(report.outcome, RecoveryOutcome::kRefused);
    EXPECT_EQ(report.reason, RefusalReason::kFilesChanged);
    EXPECT_EQ(report.file, change.changed);
    EXPECT_EQ(ReadAll(), before) << "nothing touched, journal kept";
    // Two equal snapshots could both lack the journal, so its presence is checked separately.
    EXPECT_EQ(ReadAll().count(kJournal), 1u);
  }
}

TEST(RecoveryRefusalTest, UnchangedFilesAfterTheSameCrashAreRecovered) {
  // The counterpart of the refusals: the same crashes without another program recover.
  for (Stop crash : {Stop::kAfterWorkFile, Stop::kAfterWalk, Stop::kAfterFirstRename}) {
    SCOPED_TRACE(StopName(crash));
    MemoryFileSystem files;
    platform::ScopedEnv env(&files);
    WriteAll(kDb.Original());
    {
      SimulatedRun run;
      ASSERT_EQ(run.RunUntil(crash), StatusCode::kOk);
    }
    EXPECT_EQ(RecoverInterruptedRun().outcome, RecoveryOutcome::kRestored);
    // Equality of the whole snapshot also shows that the journal and the work memo file are gone,
    // not only that the tables are back.
    EXPECT_EQ(ReadAll(), kDb.Original());
  }
}

TEST(RecoveryRefusalTest, NegativeCountChangedSinceTheCrashIsNotTouched) {
  // A count that was negative before the run cannot have changed in it: any other count, negative
  // or not, is another program's doing.
  struct Case {
    const char* table;
    uint32_t before;
    uint32_t now;
  };
  // As signed numbers these are -1 to 0, -5 to -6, -5 to -4, the lowest value to 3, and -1 to 5.
  // Both directions matter: a smaller count could pass for the run's own removals if only the
  // upper limit were checked.
  const Case cases[] = {
      {kMain, 0xFFFFFFFF, 0},          {kMain, 0xFFFFFFFB, 0xFFFFFFFA},
      {kMain, 0xFFFFFFFB, 0xFFFFFFFC}, {kMemoTable, 0x80000000, 3},
      {kMemoTable, 0xFFFFFFFF, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.before) + " -> " +
                 std::to_string(c.now));
    MemoryFileSystem files;
    platform::ScopedEnv env(&files);
    WriteAll(kDb.Original());
    // Written before the run begins, so the negative count belongs to the state the run starts
    // from.
    PutBytes(c.table, 4, Long(c.before));
    {
      SimulatedRun run;
      // This stop lies before the first record removal, so the count found later differs only
      // through the edit below.
      ASSERT_EQ(run.RunUntil(Stop::kAfterWorkFile), StatusCode::kOk);
    }
    PutBytes(c.table, 4, Long(c.now));
    const Snapshot before = ReadAll();

    const RecoveryReport report = RecoverInterruptedRun();
    EXPECT_EQ(report.outcome, RecoveryOutcome::kRefused);
    EXPECT_EQ(report.reason, RefusalReason::kFilesChanged);
    EXPECT_EQ(report.file, c.table);
    EXPECT_EQ(ReadAll(), before);
  }
}

TEST(RecoveryRefusalTest, DamagedJournalIsKeptAndNothingTouched) {
  // The journal's size is known only once a run has written it, so each damage receives it when
  // applied; those at a fixed offset ignore it.
  struct Damage {
    std::string what;
    std::function<void(int64_t size)> make;
  };
  std::vector<Damage> damages;
  for (int64_t cut : {0, 7, 475, 511, 600}) {
    // The offset is captured by value because the function runs long after this loop variable has
    // ended.
    damages.push_back({"cut to " + std::to_string(cut), [cut](int64_t) {
                         TruncateFile(kJournal, cut);
                       }});
  }
  damages.push_back({"last byte missing", [](int64_t size) { TruncateFile(kJournal, size - 1); }});
  // Writing at the offset equal to the size lengthens the file by one byte: even a surplus zero
  // must make the journal unreadable.
  damages.push_back({"a byte too many", [](int64_t size) { PutBytes(kJournal, size, {0}); }});
  for (int64_t at : {0, 8, 12, 20, 30, 100, 472, 512, 600}) {
    damages.push_back({"byte " + std::to_string(at) + " flipped", [at](int64_t) {
                         Bytes b = ReadAll().at(kJournal);
                         // XOR with 0x04 flips a single bit of the byte as it stands, so the value
                         // is sure to differ: 0x00 becomes 0x04, and 0x04 becomes 0x00.
                         PutBytes(kJournal, at, {static_cast<uint8_t>(b[at] ^ 0x04)});
                       }});
  }
  damages.push_back({"last image byte flipped", [](int64_t size) {
                       Bytes b = ReadAll().at(kJournal);
                       PutBytes(kJournal, size - 1, {static_cast<uint8_t>(b[size - 1] ^ 1)});
                     }});

  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    MemoryFileSystem files;
    platform::ScopedEnv env(&files);
    WriteAll(kDb.Original());
    {
      SimulatedRun run;
      ASSERT_EQ(run.RunUntil(Stop::kAfterWalk), StatusCode::kOk);
    }
    damage.make(FileSize(kJournal));
    const Snapshot before = ReadAll();

    // Both calls are made before the loop body starts, in the order written. UndoThisRun thus
    // meets what the start-up recovery left, and its equal answer shows that the damaged journal
    // was still there.
    for (const RecoveryReport& report : {RecoverInterruptedRun(), UndoThisRun()}) {
      EXPECT_EQ(report.code, StatusCode::kRecoveryRefused);
      EXPECT_EQ(report.reason, RefusalReason::kJournalUnreadable);
      EXPECT_EQ(report.file, kJournal);
    }
    EXPECT_EQ(ReadAll(), before);
  }
}

// Each line fits one 80-column row without reaching the last column.
TEST(RecoveryRefusalTest, LinesSayWhatHappenedAndFitTheScreen) {
  struct Case {
    RecoveryReport report;
    std::string must_hold;
  };
  const auto refused = [](RefusalReason reason, std::string file, platform::Error error) {
    RecoveryReport report;
    report.code = StatusCode::kRecoveryRefused;
    report.outcome = RecoveryOutcome::kRefused;
    report.reason = reason;
    report.file = std::move(file);
    report.error = error;
    return report;
  };
  RecoveryReport restored;
  restored.outcome = RecoveryOutcome::kRestored;
  RecoveryReport cleaned;
  cleaned.outcome = RecoveryOutcome::kCleanedUp;
  // The order counts: cases[4], used after the loop, has to stay the kRestoreFailed entry.
  const Case cases[] = {
      {restored, "undone"},
      {cleaned, "finished"},
      {refused(RefusalReason::kJournalUnreadable, kJournal, platform::kOk), kJournal},
      {refused(RefusalReason::kFilesChanged, kBackup, platform::kOk), kBackup},
      {refused(RefusalReason::kRestoreFailed, kMemoTable, platform::kShortWrite), "101"},
      {refused(RefusalReason::kOutOfMemory, kJournal, platform::kOk), "memory"},
  };
  for (const Case& c : cases) {
    const std::string line = RecoveryLine(c.report);
    SCOPED_TRACE(line);
    // A refusal is searched for the part that tells it apart: the file's name, the number 101 for
    // kShortWrite, or the word memory.
    EXPECT_NE(line.find(c.must_hold), std::string::npos);
    EXPECT_LE(line.size(), 79u);
    // The undo's wording is checked for every report, even kCleanedUp, and must never be empty,
    // whereas RecoveryLine may be.
    const std::string undo = UndoLine(c.report);
    EXPECT_LE(undo.size(), 79u) << undo;
    EXPECT_FALSE(undo.empty());
  }
  // A default report has nothing to tell, so the line is empty.
  EXPECT_EQ(RecoveryLine(RecoveryReport{}), "");
  // The loop found only the error number in this line; the file that could not be restored must be
  // named in it as well.
  EXPECT_NE(RecoveryLine(cases[4].report).find(kMemoTable), std::string::npos);
  EXPECT_NE(UndoLine(restored).find("Nothing was changed"), std::string::npos);
}

}  // namespace
}  // namespace memopack::testing
