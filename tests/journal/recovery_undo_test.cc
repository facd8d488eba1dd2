// Undoing a run, in the run itself after a failure and at start-up after a crash: from every point
// of the run the files come back byte for byte, and an undo that is itself interrupted by a failed
// call is completed by the next one.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "journal/recovery.h"
#include "journal/undo_fixture.h"
#include "journal/undo_journal.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"

namespace memopack::testing {
namespace {

using namespace journal_fixture;

// The points from which an undo brings back the files as before the run.
constexpr Stop kUndoableStops[] = {
    Stop::kAfterBegin,       Stop::kAfterWorkFile,     Stop::kAfterMainRemoval,
    Stop::kAfterWalk,        Stop::kAfterBeginSwap,    Stop::kAfterFirstRename,
    Stop::kAfterSecondRename,
};

std::string Trace(Stop stop, bool older) {
  return std::string(StopName(stop)) + (older ? ", older backup" : ", no older backup");
}

TEST(RecoveryUndoTest, UndoInTheRunRestoresTheOriginalsFromEveryPoint) {
  for (bool older : {false, true}) {
    for (const Database& db : DatabaseShapes(older)) {
    for (Stop stop : kUndoableStops) {
      SCOPED_TRACE(Trace(stop, older) + ", " + ShapeName(db));
      MemoryFileSystem files;
      platform::ScopedEnv env(&files);
      WriteAll(db.Original());
      SimulatedRun run;
      run.removed = db.first_marked;
      ASSERT_EQ(run.RunUntil(stop), StatusCode::kOk);
      ASSERT_NE(ReadAll(), db.Original()) << "the run has left its mark";

      const RecoveryReport report = run.journal->Undo();
      EXPECT_EQ(report.code, StatusCode::kOk);
      EXPECT_EQ(report.outcome, RecoveryOutcome::kRestored);
      EXPECT_EQ(ReadAll(), db.Original()) << Describe(ReadAll());
    }
    }
  }
}

TEST(RecoveryUndoTest, StartUpRecoveryRestoresTheOriginalsAfterACrashAtEveryPoint) {
  for (bool older : {false, true}) {
    for (const Database& db : DatabaseShapes(older)) {
    for (Stop stop : kUndoableStops) {
      SCOPED_TRACE(Trace(stop, older) + ", " + ShapeName(db));
      MemoryFileSystem files;
      platform::ScopedEnv env(&files);
      WriteAll(db.Original());
      {
        SimulatedRun run;  // killed: the journal object goes without an undo
        run.removed = db.first_marked;
        ASSERT_EQ(run.RunUntil(stop), StatusCode::kOk);
      }
      const RecoveryReport report = RecoverInterruptedRun();
      EXPECT_EQ(report.code, StatusCode::kOk);
      EXPECT_EQ(report.outcome, RecoveryOutcome::kRestored);
      EXPECT_EQ(ReadAll(), db.Original()) << Describe(ReadAll());

      const RecoveryReport again = RecoverInterruptedRun();
      EXPECT_EQ(again.outcome, RecoveryOutcome::kNoJournal);
      EXPECT_EQ(ReadAll(), db.Original());
    }
    }
  }
}

TEST(RecoveryUndoTest, CommittedRunIsOnlyCleanedUp) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older backup" : "no older backup");
    MemoryFileSystem files;
    platform::ScopedEnv env(&files);
    Database db;
    db.older_backup = older;
    WriteAll(db.Original());
    {
      SimulatedRun run;
      ASSERT_EQ(run.RunUntil(Stop::kAfterCommit), StatusCode::kOk);
    }
    const RecoveryReport report = RecoverInterruptedRun();
    EXPECT_EQ(report.code, StatusCode::kOk);
    EXPECT_EQ(report.outcome, RecoveryOutcome::kCleanedUp);
    EXPECT_EQ(ReadAll(), db.Committed()) << Describe(ReadAll());
  }
}

TEST(RecoveryUndoTest, UndoInTheRunSetsBackACommitMarker) {
  // A Commit whose last flush failed may have left the marker on disk; the run's undo must still
  // restore, and leave no marker that a later start-up would take for a commit.
  MemoryFileSystem files;
  platform::ScopedEnv env(&files);
  Database db;
  db.older_backup = true;
  WriteAll(db.Original());
  SimulatedRun run;
  ASSERT_EQ(run.RunUntil(Stop::kAfterCommit), StatusCode::kOk);
  const RecoveryReport report = run.journal->Undo();
  EXPECT_EQ(report.outcome, RecoveryOutcome::kRestored);
  EXPECT_EQ(ReadAll(), db.Original());
}

TEST(RecoveryUndoTest, NoJournalMeansNothingToDo) {
  MemoryFileSystem files;
  platform::ScopedEnv env(&files);
  WriteAll(Database{}.Original());
  for (RecoveryReport report : {RecoverInterruptedRun(), UndoThisRun()}) {
    EXPECT_EQ(report.code, StatusCode::kOk);
    EXPECT_EQ(report.outcome, RecoveryOutcome::kNoJournal);
  }
  EXPECT_EQ(ReadAll(), Database{}.Original());
}

// A table whose header holds a negative record count: no record can be removed from it, so its
// count stays as it was, and the undo must take that count for one the run could have left.
Snapshot WithNegativeCount(Snapshot files, const char* table, int32_t count) {
  const auto bits = static_cast<uint32_t>(count);
  Bytes& bytes = files.at(table);
  for (size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return files;
}

TEST(RecoveryUndoTest, TableWithANegativeCountIsRestoredFromEveryPoint) {
  for (const char* table : {kMain, kMemoTable}) {
    for (int32_t count : {-1, -5, INT32_MIN}) {
      // The steps the run can make with that table: the main table's negative count stops the
      // first removal, a memo table's leaves the walk without records.
      const bool memo_negative = table == std::string(kMemoTable);
      for (int steps = 1; steps <= 5; ++steps) {
        SCOPED_TRACE(std::string(table) + " count " + std::to_string(count) + ", " +
                     std::to_string(steps) + " steps");
        MemoryFileSystem files;
        platform::ScopedEnv env(&files);
        const Snapshot original = WithNegativeCount(Database{}.Original(), table, count);
        WriteAll(original);
        std::unique_ptr<UndoJournal> journal;
        ASSERT_EQ(BeginWithWorkFile(&journal), StatusCode::kOk);
        ASSERT_EQ(WriteWorkMemoFileRaw(), platform::kOk);
        if (steps >= 2 && !memo_negative) {
          ASSERT_EQ(WriteMemoFieldRaw(kMemoTable, 1, "         1"), platform::kOk);
        }
        if (steps >= 3) {
          ASSERT_EQ(journal->BeginSwap(), StatusCode::kOk);
        }
        if (steps >= 4) {
          ASSERT_EQ(UndoJournal::RenameDurably(kMemoFile, kBackup), StatusCode::kOk);
        }
        if (steps >= 5) {
          ASSERT_EQ(UndoJournal::RenameDurably(kTemp, kMemoFile), StatusCode::kOk);
        }

        const RecoveryReport report = journal->Undo();
        EXPECT_EQ(report.code, StatusCode::kOk);
        EXPECT_EQ(report.outcome, RecoveryOutcome::kRestored) << report.file;
        EXPECT_EQ(ReadAll(), original) << Describe(ReadAll());
      }
    }
  }
}

// For every kind of call and every N, the N-th call of the undo fails. The undo reports 552
// (or completes when the failure came after its last needed step), and one more recovery brings
// the files back byte for byte.
TEST(RecoveryUndoFaultTest, InterruptedUndoIsCompletedByTheNextRecovery) {
  for (bool older : {false, true}) {
    for (Stop stop : {Stop::kAfterWalk, Stop::kAfterFirstRename, Stop::kAfterSecondRename,
                      Stop::kAfterCommit}) {
      for (const FaultKind& kind : kFaultKinds) {
        int fired = 0;
        for (int n = 1;; ++n) {
          SCOPED_TRACE(Trace(stop, older) + ", " + kind.name + " #" + std::to_string(n));
          MemoryFileSystem base;
          FaultFileSystem files(&base);
          platform::ScopedEnv env(&files);
          Database db;
          db.older_backup = older;
          WriteAll(db.Original());
          SimulatedRun run;
          ASSERT_EQ(run.RunUntil(stop), StatusCode::kOk);
          files.Reset();
          PlanFault(files, kind, n);

          const RecoveryReport report = run.journal->Undo();
          if (!files.Fired()) {
            files.Reset();
            EXPECT_EQ(report.outcome, RecoveryOutcome::kRestored);
            EXPECT_EQ(ReadAll(), db.Original());
            break;
          }
          ++fired;
          if (report.code != StatusCode::kOk) {
            EXPECT_EQ(report.code, StatusCode::kRecoveryRefused);
            EXPECT_EQ(report.reason, RefusalReason::kRestoreFailed);
            const platform::Error expected =
                !kind.short_transfer   ? platform::kGeneralFailure
                : kind.op == Op::kRead ? platform::kShortRead
                                       : platform::kShortWrite;
            EXPECT_EQ(report.error, expected);
          }
          files.Reset();
          const RecoveryReport second = RecoverInterruptedRun();
          EXPECT_EQ(second.code, StatusCode::kOk);
          // An undo that failed before it could set back a commit marker leaves a committed
          // run, which the recovery finishes instead.
          const bool finished = second.outcome == RecoveryOutcome::kCleanedUp;
          EXPECT_TRUE(!finished || stop == Stop::kAfterCommit);
          EXPECT_EQ(ReadAll(), finished ? db.Committed() : db.Original()) << Describe(ReadAll());
        }
        // Nothing is created; nothing is renamed back before the swap has begun.
        const bool used =
            kind.op != Op::kCreate && (kind.op != Op::kRename || stop != Stop::kAfterWalk);
        EXPECT_EQ(fired > 0, used) << kind.name;
      }
    }
  }
}

TEST(RecoveryUndoFaultTest, NoMemoryForTheUndoIsReportedAndTouchesNothing) {
  MemoryFileSystem files;
  BudgetMemory memory;
  platform::ScopedEnv env(&files, &memory);
  WriteAll(Database{}.Original());
  SimulatedRun run;
  ASSERT_EQ(run.RunUntil(Stop::kAfterSecondRename), StatusCode::kOk);
  const Snapshot crashed = ReadAll();
  memory.Reset();
  memory.FailNth(1, /*keep_failing=*/true);
  const RecoveryReport report = run.journal->Undo();
  EXPECT_EQ(report.code, StatusCode::kRecoveryRefused);
  EXPECT_EQ(report.reason, RefusalReason::kOutOfMemory);
  EXPECT_EQ(ReadAll(), crashed);
  // The large buffer refused, the least one granted: the undo goes on with it.
  memory.Reset();
  memory.FailNth(1);
  EXPECT_EQ(RecoverInterruptedRun().outcome, RecoveryOutcome::kRestored);
  EXPECT_EQ(ReadAll(), Database{}.Original());
}

// For every kind of call and every N, the N-th call of a whole run fails. A run that fails before
// its commit is undone to the originals; one that fails after it is finished by the recovery.
TEST(RecoveryUndoFaultTest, RunFailingAnywhereEndsAsBeforeOrCommitted) {
  for (bool older : {false, true}) {
    for (const FaultKind& kind : kFaultKinds) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(kind.name) + " #" + std::to_string(n) +
                     (older ? ", older backup" : ""));
        MemoryFileSystem base;
        FaultFileSystem files(&base);
        platform::ScopedEnv env(&files);
        Database db;
        db.older_backup = older;
        WriteAll(db.Original());
        files.Reset();
        PlanFault(files, kind, n);
        SimulatedRun run;
        const StatusCode code = run.RunUntil(Stop::kDone);
        if (!files.Fired()) {
          files.Reset();
          EXPECT_EQ(code, StatusCode::kOk);
          EXPECT_EQ(ReadAll(), db.Committed());
          break;
        }
        files.Reset();
        if (run.committed) {
          // The clean-up failed part-way: the journal is retired all the same, or the recovery
          // retires it; a moved-aside older backup whose delete failed is left (and named).
          const RecoveryReport report = RecoverInterruptedRun();
          EXPECT_EQ(report.code, StatusCode::kOk);
          EXPECT_NE(report.outcome, RecoveryOutcome::kRestored);
          Snapshot left = ReadAll();
          if (older && left.count("Q5MEMO.B00") != 0) {
            EXPECT_EQ(left["Q5MEMO.B00"], db.Original()[kBackup]);
            left.erase("Q5MEMO.B00");
          }
          EXPECT_EQ(left, db.Committed()) << Describe(ReadAll());
          EXPECT_EQ(RecoverInterruptedRun().outcome, RecoveryOutcome::kNoJournal);
        } else {
          if (run.journal != nullptr) {
            EXPECT_EQ(run.journal->Undo().outcome, RecoveryOutcome::kRestored);
          } else {
            // Failed while the work memo file was made (its code) or the journal written (551).
            EXPECT_NE(code, StatusCode::kOk);
          }
          EXPECT_EQ(ReadAll(), db.Original()) << Describe(ReadAll());
        }
      }
    }
  }
}

}  // namespace
}  // namespace memopack::testing
