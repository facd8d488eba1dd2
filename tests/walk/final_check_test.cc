// The final check before the swap: another program's writes during the pass are never lost.
// Through the doubles: a memo appended to the old memo file during the walk, a table changed
// after it, and the header locks held from the check on.
#include "walk/final_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pass/pack_fixture.h"
#include "screen/recovery_lines.h"
#include "journal/recovery.h"
#include "journal/undo_fixture.h"
#include "support/fault_file_system.h"

namespace memopack::testing {
namespace {

namespace jf = journal_fixture;

class FinalCheckTest : public PackFixture {};

TEST_F(FinalCheckTest, AMemoAppendedDuringThePassIsKeptAndTheRunUndone) {
  const Database db = MakeDatabase({Live("one"), Marked("two"), Live("three")});
  Install(db);
  const auto original = All();
  // Another program appends a memo to the old memo file once the walk has begun: at the first
  // write to a file other than the journal's.
  FaultFileSystem faults(&files_);
  platform::ScopedEnv env(&faults);
  bool done = false;
  faults.OnChange([&](Op op, std::string_view file) {
    const bool journal = file == "Q5PACK.NEW" || file == "Q5PACK.JNL";
    if (!done && op == Op::kWrite && !journal) {
      done = true;
      Bytes memo = files_.Contents("Q5MEMO.DBT");
      memo.resize(memo.size() + 512, 'n');
      files_.SetContents("Q5MEMO.DBT", memo);
    }
    return platform::kOk;
  });
  DataChanges changes;

  EXPECT_EQ(PackMemos(pass_, changes), PackOutcome::kNotPacked);

  ASSERT_TRUE(done);
  auto after = All();
  Bytes theirs = original.at("Q5MEMO.DBT");
  theirs.resize(theirs.size() + 512, 'n');
  EXPECT_EQ(after["Q5MEMO.DBT"], theirs) << "their memo kept";
  after.erase("Q5MEMO.DBT");
  auto expected = original;
  expected.erase("Q5MEMO.DBT");
  EXPECT_EQ(after, expected) << "the tables as before, no work file, no journal";
  EXPECT_NE(Screen().find("Q5MEMO.DBT changed during the pack: undone, nothing of theirs lost."),
            std::string::npos)
      << Screen();
}

// The journal keeps the main table only from the record that was first marked when the run
// began. Another program marks an earlier record once the journal is written: the pass may not
// remove it (the undo could not bring the records before it back), so the removal is refused
// with 551 and the run undone, the main table exactly as it was.
TEST_F(FinalCheckTest, ARecordMarkedBeforeTheFirstMarkedOneIsNotRemovedAndTheRunUndone) {
  const Database db = MakeDatabase({Live("one"), Live("two"), Marked("three"), Live("four")});
  Install(db);
  const auto original = All();
  // At the first change once the journal stands, before the walk reads the memo table.
  FaultFileSystem faults(&files_);
  platform::ScopedEnv env(&faults);
  bool done = false;
  faults.OnChange([&](Op, std::string_view) {
    if (done || !files_.Exists("Q5PACK.JNL")) return platform::kOk;
    done = true;
    Bytes table = files_.Contents("Q5MEMO.DBF");
    table[GetShort(table, 8)] = '*';  // record 1
    files_.SetContents("Q5MEMO.DBF", table);
    return platform::kOk;
  });
  DataChanges changes;

  EXPECT_EQ(PackMemos(pass_, changes), PackOutcome::kNotPacked);

  ASSERT_TRUE(done);
  auto after = All();
  EXPECT_EQ(after["Q5MAIN.DBF"], original.at("Q5MAIN.DBF")) << "every record of it back";
  EXPECT_EQ(after.count("Q5PACK.JNL"), 0u);
  EXPECT_EQ(after.count("Temp.DBT"), 0u);
  EXPECT_EQ(after["Q5MEMO.DBT"], original.at("Q5MEMO.DBT"));
  EXPECT_NE(Screen().find("551"), std::string::npos) << Screen();
}

TEST_F(FinalCheckTest, ATableChangedAfterTheWalkIsFoundAndTheLocksAreHeld) {
  Install(MakeDatabase({Live("one"), Marked("two"), Live("three")}));
  ASSERT_EQ(OpenDataFiles(pass_.Files, pass_.Screen), StatusCode::kOk);
  TablesLeft left;
  ASSERT_EQ(TakeTablesLeft(pass_.Files, &left), StatusCode::kOk);
  std::vector<std::string> changed;
  LockWaitEnd end = LockWaitEnd::kRefused;
  std::string_view table;
  ASSERT_EQ(FinalCheck(pass_.Files, left, "Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT",
                       static_cast<int64_t>(File("Q5MEMO.DBT").size()), &changed, &end, &table),
            StatusCode::kOk);
  EXPECT_EQ(end, LockWaitEnd::kTaken);
  EXPECT_TRUE(changed.empty());
  // Held from the check on: another open of the table waits for the range.
  std::unique_ptr<platform::File> other;
  ASSERT_EQ(files_.Open("Q5MAIN.DBF", &other), platform::kOk);
  EXPECT_EQ(other->Lock(4, 4), platform::kLockViolation);
  ASSERT_EQ(other->Close(), platform::kOk);
  ReleaseDataFiles(pass_.Files);

  for (const char* table : {"Q5MAIN.DBF", "Q5MEMO.DBF"}) {
    SCOPED_TRACE(table);
    ASSERT_EQ(OpenDataFiles(pass_.Files, pass_.Screen), StatusCode::kOk);
    ASSERT_EQ(TakeTablesLeft(pass_.Files, &left), StatusCode::kOk);
    Bytes bytes = File(table);
    bytes[4] = static_cast<uint8_t>(bytes[4] + 1);  // a record appended by another program
    bytes.insert(bytes.end() - 1, static_cast<size_t>(bytes[10]), ' ');
    files_.SetContents(table, bytes);
    std::string_view locked;
    ASSERT_EQ(FinalCheck(pass_.Files, left, "Q5MAIN.DBF", "Q5MEMO.DBF", "Q5MEMO.DBT",
                         static_cast<int64_t>(File("Q5MEMO.DBT").size()), &changed, &end,
                         &locked),
              StatusCode::kOk);
    EXPECT_EQ(changed, std::vector<std::string>{table});
    ReleaseDataFiles(pass_.Files);
  }
}

// Another program appends a record to a table during the walk as clients do: under the header
// lock (bytes 4..7) it reads the count, then writes the record at that count and the count. Before
// its cut the walk finds the table changed, and the run is undone with their table kept as .C00.
TEST_F(FinalCheckTest, ARecordAppendedDuringTheWalkIsNeverCutOff) {
  // Enough records that the sweeps write while the walk goes on (a buffer of 1 MiB each).
  std::vector<Call> calls = {Marked("gone")};
  for (int i = 0; i < 23000; ++i) calls.push_back(LiveWithReference(kBlankReference));
  const Database db = MakeDatabase(calls);
  for (const char* table : {"Q5MAIN.DBF", "Q5MEMO.DBF"}) {
    SCOPED_TRACE(table);
    for (const std::string& name : files_.Names()) static_cast<void>(files_.Remove(name));
    Install(db);
    const auto original = All();
    FaultFileSystem faults(&files_);
    platform::ScopedEnv env(&faults, &memory_, &clock_);
    Bytes theirs;
    faults.OnChange([&](Op op, std::string_view file) {
      const bool table_write = op == Op::kWrite && (file == "Q5MAIN.DBF" || file == "Q5MEMO.DBF");
      if (!theirs.empty() || !table_write) return platform::kOk;
      std::unique_ptr<platform::File> client;
      EXPECT_EQ(files_.Open(table, &client), platform::kOk);
      if (client->Lock(4, 4) == platform::kOk) {  // otherwise it waits: a later write
        theirs = File(table);
        const size_t record = GetShort(theirs, 10);
        const int32_t count = GetLong(theirs, 4);
        EXPECT_EQ(client->Unlock(4, 4), platform::kOk);
        theirs.insert(theirs.end() - 1, record, 'T');
        PutLong(theirs, 4, count + 1);
        files_.SetContents(table, theirs);
      }
      EXPECT_EQ(client->Close(), platform::kOk);
      return platform::kOk;
    });
    DataChanges changes;
    console_.ClearOutput();
    ClearScreen();

    EXPECT_EQ(PackMemos(pass_, changes), PackOutcome::kNotPacked);

    ASSERT_FALSE(theirs.empty());
    auto after = All();
    const std::string kept = std::string(table).substr(0, 6) + ".C00";
    // Their table as it stood, with the walk's moves in it and their record at its end.
    const Bytes& copy = after[kept];
    const size_t record = GetShort(theirs, 10);
    ASSERT_EQ(copy.size(), theirs.size());
    EXPECT_EQ(GetLong(copy, 4), GetLong(theirs, 4));
    EXPECT_TRUE(std::equal(copy.end() - 1 - static_cast<std::ptrdiff_t>(record), copy.end() - 1,
                           theirs.end() - 1 - static_cast<std::ptrdiff_t>(record)))
        << "their record kept";
    after.erase(kept);
    EXPECT_TRUE(after == original) << "the tables as before the run, no work file, no journal";
    EXPECT_NE(Screen().find(std::string(table) + " changed during the pack: undone; theirs"),
              std::string::npos)
        << Screen();
  }
}

// A client that reads the count once the walk has let the header locks go, and appends its
// record at that count while the swap runs (the locks held again, which a client that has read
// its count does not wait for): the run commits, and its record stays counted in the packed
// table. The walk wrote each header once, under the locks; the close writes none again, which
// would take their count back.
TEST_F(FinalCheckTest, ARecordAppendedDuringTheSwapAtACountReadAfterTheWalkStaysCounted) {
  const Database db = MakeDatabase(
      {Marked("gone"), Live("kept"), Marked("also gone"), LiveWithReference(kBlankReference)});
  for (const char* table : {"Q5MAIN.DBF", "Q5MEMO.DBF"}) {
    SCOPED_TRACE(table);
    for (const std::string& name : files_.Names()) static_cast<void>(files_.Remove(name));
    Install(db);
    FaultFileSystem faults(&files_);
    platform::ScopedEnv env(&faults, &memory_, &clock_);
    int32_t count_read = -1;
    bool tables_ended = false;  // the main table, the last one the walk ends, was cut
    bool appended = false;
    faults.OnChange([&](Op op, std::string_view file) {
      if (op == Op::kTruncate && file == "Q5MAIN.DBF") tables_ended = true;
      if (op == Op::kWrite && file == "Temp.DBT" && tables_ended && count_read < 0) {
        std::unique_ptr<platform::File> client;
        EXPECT_EQ(files_.Open(table, &client), platform::kOk);
        if (client->Lock(4, 4) == platform::kOk) {
          count_read = GetLong(File(table), 4);
          EXPECT_EQ(client->Unlock(4, 4), platform::kOk);
        }
        EXPECT_EQ(client->Close(), platform::kOk);
      }
      if (op == Op::kRename && file == "Temp.DBT" && count_read >= 0 && !appended) {
        Bytes theirs = File(table);
        const size_t header = GetShort(theirs, 8);
        const size_t record = GetShort(theirs, 10);
        theirs.resize(header + static_cast<size_t>(count_read) * record);
        theirs.insert(theirs.end(), record, 'T');
        theirs[theirs.size() - record] = ' ';
        theirs.push_back(0x1A);
        PutLong(theirs, 4, count_read + 1);
        files_.SetContents(table, theirs);
        appended = true;
      }
      return platform::kOk;
    });
    DataChanges changes;

    EXPECT_EQ(PackMemos(pass_, changes), PackOutcome::kCommitted);

    ASSERT_TRUE(appended) << "the client read no count after the walk";
    const Bytes after = File(table);
    const size_t header = GetShort(after, 8);
    const size_t record = GetShort(after, 10);
    EXPECT_EQ(GetLong(after, 4), count_read + 1) << "their count taken back";
    ASSERT_GE(after.size(), header + static_cast<size_t>(count_read + 1) * record);
    EXPECT_EQ(after[header + static_cast<size_t>(count_read) * record + 1], 'T');
  }
}

// Another program takes a table's header lock before the walk and never lets go: the run waits
// 30 seconds on its clock by single tries a millisecond apart, then stops with the box 540
// naming the table and is undone.
TEST_F(FinalCheckTest, AHeaderLockHeldForThirtySecondsEndsTheRunUndone) {
  for (const char* table : {"Q5MAIN.DBF", "Q5MEMO.DBF"}) {
    SCOPED_TRACE(table);
    for (const std::string& name : files_.Names()) static_cast<void>(files_.Remove(name));
    const Database db = MakeDatabase({Live("one"), Marked("two"), Live("three")});
    Install(db);
    const auto original = All();
    FaultFileSystem faults(&files_);
    platform::ScopedEnv env(&faults, &memory_, &clock_);
    std::unique_ptr<platform::File> holder;
    uint64_t taken_at = 0;
    faults.OnChange([&](Op op, std::string_view file) {
      if (!holder && op == Op::kWrite && file == "Temp.DBT") {
        EXPECT_EQ(files_.Open(table, &holder), platform::kOk);
        EXPECT_EQ(holder->Lock(4, 4), platform::kOk);
        taken_at = clock_.NowMs();
      }
      return platform::kOk;
    });
    DataChanges changes;
    console_.ClearOutput();
    ClearScreen();
    const size_t sleeps_before = clock_.Sleeps().size();

    EXPECT_EQ(PackMemos(pass_, changes), PackOutcome::kNotPacked);

    ASSERT_TRUE(holder != nullptr);
    EXPECT_EQ(LastStatus, StatusCode::kLockRefused);
    ExpectBox(540, kRecordNotRemoved);
    EXPECT_NE(Screen().find(std::string(table) + ": " + std::string(kHeaderLockHeldTooLong)),
              std::string::npos)
        << Screen();
    // Waited by 1 ms pauses, and not much longer than the patience (the box's own pause aside).
    size_t pauses = 0;
    for (size_t i = sleeps_before; i < clock_.Sleeps().size(); ++i) {
      if (clock_.Sleeps()[i] == 1) ++pauses;
    }
    EXPECT_GE(pauses, kHeaderLockPatienceMs);
    EXPECT_LE(pauses, kHeaderLockPatienceMs + 1);
    EXPECT_GE(clock_.NowMs() - taken_at, kHeaderLockPatienceMs);
    ASSERT_EQ(holder->Close(), platform::kOk);
    holder.reset();
    EXPECT_EQ(All(), original);
  }
}

// The locks are taken Q5MAIN.DBF first, and a refusal of the second gives back the first.
TEST_F(FinalCheckTest, HeaderLocksAreTakenMainTableFirstAndNeverHalfHeld) {
  Install(MakeDatabase({Live("one"), Marked("two")}));
  ASSERT_EQ(OpenDataFiles(pass_.Files, pass_.Screen), StatusCode::kOk);
  std::unique_ptr<platform::File> other;
  ASSERT_EQ(files_.Open("Q5MEMO.DBF", &other), platform::kOk);
  ASSERT_EQ(other->Lock(4, 4), platform::kOk);
  LockWaitEnd end = LockWaitEnd::kTaken;
  std::string_view table;

  EXPECT_EQ(HoldHeaderLocks(pass_.Files, &end, &table), StatusCode::kLockRefused);

  EXPECT_EQ(end, LockWaitEnd::kTimedOut);
  EXPECT_EQ(table, "Q5MEMO.DBF");
  EXPECT_EQ(pass_.Files.MainTable->LockFlags & kHeaderLockFlag, 0);
  std::unique_ptr<platform::File> main;
  ASSERT_EQ(files_.Open("Q5MAIN.DBF", &main), platform::kOk);
  EXPECT_EQ(main->Lock(4, 4), platform::kOk) << "the main table's lock given back";
  ASSERT_EQ(main->Unlock(4, 4), platform::kOk);
  ASSERT_EQ(other->Unlock(4, 4), platform::kOk);

  EXPECT_EQ(HoldHeaderLocks(pass_.Files, &end, &table), StatusCode::kOk);
  EXPECT_EQ(end, LockWaitEnd::kTaken);
  EXPECT_EQ(main->Lock(4, 4), platform::kLockViolation);
  EXPECT_EQ(other->Lock(4, 4), platform::kLockViolation);
  ReleaseHeaderLocks(pass_.Files);
  EXPECT_EQ(main->Lock(4, 4), platform::kOk);
  EXPECT_EQ(other->Lock(4, 4), platform::kOk);
  ASSERT_EQ(main->Close(), platform::kOk);
  ASSERT_EQ(other->Close(), platform::kOk);
  ReleaseDataFiles(pass_.Files);
}

TEST_F(FinalCheckTest, TheUndoKeepsATableAnotherProgramChangedBeforeItPutsItBack) {
  jf::Database db;
  jf::WriteAll(db.Original());
  {
    jf::SimulatedRun run;
    ASSERT_EQ(run.RunUntil(jf::Stop::kAfterWalk), StatusCode::kOk);
  }
  Bytes theirs = File(jf::kMain);
  theirs[4] = static_cast<uint8_t>(theirs[4] + 1);
  theirs.insert(theirs.end() - 1, static_cast<size_t>(theirs[10]), 'T');
  files_.SetContents(jf::kMain, theirs);

  const RecoveryReport report = UndoAfterOtherWriters({jf::kMain});

  EXPECT_EQ(report.outcome, RecoveryOutcome::kRestored);
  EXPECT_EQ(report.kept, std::vector<std::string>{"Q5MAIN.C00"});
  auto after = All();
  EXPECT_EQ(after["Q5MAIN.C00"], theirs);
  after.erase("Q5MAIN.C00");
  std::map<std::string, Bytes> original;
  for (const auto& [name, bytes] : db.Original()) original[name] = bytes;
  EXPECT_EQ(after, original);
  EXPECT_EQ(OtherWritersLine(jf::kMain, report),
            "Q5MAIN.DBF changed during the pack: undone; theirs kept as Q5MAIN.C00.");
}

}  // namespace
}  // namespace memopack::testing
