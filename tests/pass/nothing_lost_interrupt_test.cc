// SIGINT, SIGTERM, SIGHUP (the terminal went away) and SIGQUIT during the pass: the signal only
// asks, the pass stops at its next safe point and is undone like a failed step, without a box;
// the exit code is 1. Before the walk, where the run makes its first change to a data file, it
// stops with one line and deletes what it made of its own; a second signal there is deferred
// too, also while the journal is drafted. The signal is raised in this process at the moment a
// change of a file is about to be made.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "screen/exit_code.h"
#include "walk/linear_pass.h"
#include "pass/nothing_lost_fixture.h"
#include "pass/pack_memos.h"
#include "screen/recovery_lines.h"
#include "journal/recovery.h"
#include "walk/working_record.h"
#include "platform/signals.h"
#include "journal/undo_files.h"
#include "support/fault_file_system.h"
#include "support/record_walk.h"

namespace memopack::testing {
namespace {

// Raises the signal just before the n-th change of a data file (the undo journal's own files are
// not counted); every change is let through. Notes the record the walk was at then, and whether
// the walk had begun (`walking`).
class RaisingHook {
 public:
  RaisingHook(FaultFileSystem& faults, const PassState& pass, int n, int signal,
              std::function<bool()> walking = [] { return true; })
      : faults_(faults), n_(n), signal_(signal) {
    faults_.OnChange([this, &pass, walking](Op op, std::string_view file) {
      if (file.rfind("Q5PACK.", 0) == 0) return platform::kOk;
      if (op == Op::kRename && file == "Temp.DBT") committed_at_ = seen_ + 1;
      const bool walking_now = walking();
      if (!walking_now) ++before_walk_;
      if (++seen_ == n_) {
        record_ = pass.Record.RecNo;
        walking_ = walking_now;
        std::raise(signal_);
      }
      return platform::kOk;
    });
  }
  ~RaisingHook() { faults_.OnChange({}); }
  RaisingHook(const RaisingHook&) = delete;
  RaisingHook& operator=(const RaisingHook&) = delete;

  int seen() const { return seen_; }
  // The change that puts the new memo file in place: the last one before the commit.
  int committed_at() const { return committed_at_; }
  double record() const { return record_; }
  bool walking() const { return walking_; }
  int before_walk() const { return before_walk_; }

 private:
  FaultFileSystem& faults_;
  int n_;
  int signal_;
  int seen_ = 0;
  int committed_at_ = 0;
  double record_ = 0;
  bool walking_ = false;
  int before_walk_ = 0;  // changes seen before the walk began
};

// Raises the signal twice just before the n-th write to the journal's draft, Q5PACK.NEW, and
// counts the draft's writes.
class DraftHook {
 public:
  DraftHook(FaultFileSystem& faults, int n, int signal) : faults_(faults), n_(n) {
    faults_.OnChange([this, signal](Op op, std::string_view file) {
      if (op != Op::kWrite || file != "Q5PACK.NEW") return platform::kOk;
      if (++writes_ == n_) {
        std::raise(signal);
        std::raise(signal);
      }
      return platform::kOk;
    });
  }
  ~DraftHook() { faults_.OnChange({}); }
  DraftHook(const DraftHook&) = delete;
  DraftHook& operator=(const DraftHook&) = delete;

  int writes() const { return writes_; }

 private:
  FaultFileSystem& faults_;
  int n_;
  int writes_ = 0;
};

class NothingLostInterruptTest : public PackFixture {
 protected:
  NothingLostInterruptTest() {
    // Started with SIGHUP or SIGQUIT ignored (nohup), the program would leave them so.
    for (const int signal : {SIGHUP, SIGQUIT}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        static_cast<void>(std::signal(signal, SIG_DFL));
      }
    }
    platform::InstallInterruptHandlers();
  }
  ~NothingLostInterruptTest() override { platform::ClearInterruptRequest(); }

  // The rows of the screen that show the line.
  int RowsShowing(std::string_view line) const {
    int rows = 0;
    for (int row = 1; row <= 25; ++row) rows += console_.Row(row) == Padded(line) ? 1 : 0;
    return rows;
  }
};

TEST_F(NothingLostInterruptTest, SignalBeforeEveryChangeStopsThePassAtItsNextSafePointAndIsUndone) {
  const Database db = MakeDatabase(SmallCalls());
  Install(db);
  const Snapshot original = TakeSnapshot(files_);
  struct Walk {
    const char* name;
    MemoTableWalk walk;
  };
  FaultFileSystem faults(&files_);
  const platform::ScopedEnv env(&faults);
  for (const Walk& walk : {Walk{"one record at a time", WalkMemoTable},
                           Walk{"linear", WalkMemoTableLinear}}) {
    SCOPED_TRACE(walk.name);
    static_cast<void>(files_.Remove("Q5MEMO.BAK"));
    InstallSnapshot(files_, original);
    platform::ClearInterruptRequest();
    int changes = 0;
    int changes_before_walk = 0;
    ClearScreen();
    {
      RaisingHook counter(faults, pass_, 0, SIGINT,
                          [this] { return RowsShowing(kInProgress) > 0; });
      DataChanges counting;
      ASSERT_EQ(PackMemos(pass_, counting, walk.walk), PackOutcome::kCommitted);
      // The closes after the commit are no part of the pass.
      changes = counter.committed_at();
      changes_before_walk = counter.before_walk();
    }
    ASSERT_GT(changes, 8);
    int before_walk = 0;

    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      for (int n = 1; n <= changes; ++n) {
        SCOPED_TRACE(std::string(strsignal(signal)) + " before change " + std::to_string(n));
        static_cast<void>(files_.Remove("Q5MEMO.BAK"));
        InstallSnapshot(files_, original);
        platform::ClearInterruptRequest();
        RaisingHook observer(faults, pass_, n, signal,
                             [this] { return RowsShowing(kInProgress) > 0; });
        DataChanges changes_made;
        console_.ClearOutput();
        ClearScreen();
        const size_t boxes_before = Boxes();

        EXPECT_EQ(PackMemos(pass_, changes_made, walk.walk), PackOutcome::kNotPacked);

        EXPECT_TRUE(platform::InterruptRequested());
        EXPECT_GE(observer.seen(), n);
        EXPECT_EQ(Boxes(), boxes_before);
        EXPECT_EQ(TakeSnapshot(files_), original) << Names(TakeSnapshot(files_));
        EXPECT_FALSE(console_.CursorVisible());
        if (!observer.walking()) {
          // Before the first change to a data file (the work memo file made, its header
          // written): one line, and what the run made of its own is gone.
          EXPECT_EQ(console_.Row(3), Padded(kStoppedNothingChanged));
          EXPECT_EQ(RowsShowing(kStoppedNothingChanged), 1);
          EXPECT_EQ(RowsShowing(kPassInterrupted), 0);
          EXPECT_EQ(RowsShowing(kInProgress), 0);
          ++before_walk;
          continue;
        }
        // The record being handled is finished first (a removal from both tables, or an append
        // and its write-back); nothing after it: the walk stops at the record it was at. The
        // linear walk drops the writes it still holds in its buffers; the undo puts the files
        // back either way.
        EXPECT_EQ(pass_.Record.RecNo, observer.record());
        EXPECT_EQ(console_.Row(4), Padded(kPassInterrupted));
        EXPECT_EQ(console_.Row(5), Padded(UndoLine(RecoveryReport{})));
      }
    }
    // The work memo file's making and its header, for each of the four signals.
    EXPECT_GE(changes_before_walk, 2);
    EXPECT_EQ(before_walk, 4 * changes_before_walk);
  }
}

// Two interrupts at any write of the journal's draft: both only ask; the draft writer stops at
// its next piece, deletes the draft and the work memo file, and the run ends with one line, the
// data files as they were.
TEST_F(NothingLostInterruptTest, TwoInterruptsWhileTheJournalIsDraftedStopTheRunWithOneLine) {
  // Pieces of 64 KiB: the draft of these tables takes several.
  memory_.SetLargestBlock(static_cast<int64_t>(undo::ChunkBuffer::kSize));
  std::vector<Call> calls;
  for (int i = 0; i < 2600; ++i) calls.push_back(i % 3 == 1 ? Marked("gone") : Live("kept"));
  Install(MakeDatabase(calls));
  const Snapshot original = TakeSnapshot(files_);
  FaultFileSystem faults(&files_);
  const platform::ScopedEnv env(&faults, &memory_, &clock_);
  int writes = 0;
  {
    DraftHook counter(faults, 0, SIGINT);
    DataChanges changes;
    static_cast<void>(PackMemos(pass_, changes));
    writes = counter.writes();
  }
  ASSERT_GE(writes, 4);  // the pieces of both tables and the header
  InstallSnapshot(files_, original);
  for (const int signal : {SIGINT, SIGTERM}) {
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " twice before draft write " +
                   std::to_string(n));
      for (const std::string& name : files_.Names()) static_cast<void>(files_.Remove(name));
      InstallSnapshot(files_, original);
      platform::ClearInterruptRequest();
      console_.ClearOutput();
      ClearScreen();
      const int boxes_before = Boxes();
      DraftHook hook(faults, n, signal);
      DataChanges changes;

      EXPECT_EQ(PackMemos(pass_, changes), PackOutcome::kNotPacked);

      EXPECT_TRUE(platform::InterruptRequested());
      EXPECT_EQ(hook.writes(), n) << "the draft writer went on after the interrupt";
      EXPECT_EQ(TakeSnapshot(files_), original) << Names(TakeSnapshot(files_));
      EXPECT_EQ(console_.Row(3), Padded(kStoppedNothingChanged));
      EXPECT_EQ(RowsShowing(kStoppedNothingChanged), 1);
      EXPECT_EQ(RowsShowing(kPassInterrupted), 0);
      EXPECT_EQ(Boxes(), boxes_before);
    }
  }
}

// A second interrupt before the walk, in a whole run: the program is not ended at once; the exit
// code is 1, with the one line.
TEST_F(NothingLostInterruptTest, TwoInterruptsBeforeTheWalkEndTheRunWithExitCodeOne) {
  Install(MakeDatabase(SmallCalls()));
  const Snapshot original = TakeSnapshot(files_);
  platform::ClearInterruptRequest();
  FaultFileSystem faults(&files_);
  const platform::ScopedEnv env(&faults, &memory_, &clock_);
  DraftHook hook(faults, 1, SIGINT);
  char name[] = "memopack";
  char* argv[] = {name, nullptr};

  EXPECT_EQ(RunMain(1, argv), kExitNotPacked);

  EXPECT_EQ(LessTheRunLock(TakeSnapshot(files_)), original);
  EXPECT_EQ(RowsShowing(kStoppedNothingChanged), 1);
}

TEST_F(NothingLostInterruptTest, ExitCodeTellsWhetherTheRunPacked) {
  struct Case {
    const char* name;
    std::vector<Call> calls;
    bool interrupt;
    int exit_code;
  };
  const Case cases[] = {
      {"clean", SmallCalls(), false, kExitCommitted},
      {"a memo box lets the pass go on", {Live("one"), LiveWithReference("       12x")}, false,
       kExitCommitted},
      {"a blank memo field is no failure", {Live("one"), LiveWithReference(kBlankReference)},
       false, kExitCommitted},
      {"a marked record past the main table", {Live("one"), Marked("two")}, false,
       kExitNotPacked},
      {"interrupted", SmallCalls(), true, kExitNotPacked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database db = MakeDatabase(c.calls);
    if (std::string(c.name) == "a marked record past the main table") {
      db.main = TableBytes(MainFields());
      db.main.Record(' ', MainValues(1));
    }
    static_cast<void>(files_.Remove("Q5MEMO.BAK"));
    Install(db);
    platform::ClearInterruptRequest();
    const platform::ScopedInterruptDeferral deferral;  // so that the signal only asks
    if (c.interrupt) std::raise(SIGINT);
    char name[] = "memopack";
    char* argv[] = {name, nullptr};

    EXPECT_EQ(RunMain(1, argv), c.exit_code);
  }
}

// A whole run, then Ctrl-C; exits with 10 more than the run's code should the signal not end it.
[[noreturn]] void RunThenInterrupt() {
  char name[] = "memopack";
  char* argv[] = {name, nullptr};
  const int code = RunMain(1, argv);
  std::raise(SIGINT);
  std::exit(code + 10);
}

// Ctrl-C once the run has committed (here: right after RunMain returns, when nothing defers it
// any more) ends the program at once, and the exit code still reports the pack.
TEST_F(NothingLostInterruptTest, AnInterruptAfterTheCommitEndsWithTheCommittedCode) {
  struct Case {
    const char* name;
    bool commits;
    int exit_code;
  };
  for (const Case& c : {Case{"committed", true, kExitCommitted},
                        Case{"not packed", false, kExitNotPacked}}) {
    SCOPED_TRACE(c.name);
    Database db = MakeDatabase(SmallCalls());
    if (!c.commits) {
      db.main = TableBytes(MainFields());  // the main table lacks the marked record
      db.main.Record(' ', MainValues(1));
    }
    static_cast<void>(files_.Remove("Q5MEMO.BAK"));
    Install(db);
    platform::ClearInterruptRequest();
    EXPECT_EXIT(RunThenInterrupt(), ::testing::ExitedWithCode(c.exit_code), "");
  }
}

}  // namespace
}  // namespace memopack::testing
