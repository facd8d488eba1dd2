// SIGINT, SIGTERM, SIGHUP (the terminal went away) and SIGQUIT during the pass: the signal only asks, the pass stops at its next safe point
// and is undone like a failed step, without a box; the exit code is 1. The signal is raised in
// this process at the moment a change of a data file is about to be made.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/exit_code.h"
#include "app/linear_pass.h"
#include "app/nothing_lost_fixture.h"
#include "app/pack_memos.h"
#include "app/recovery_lines.h"
#include "journal/recovery.h"
#include "app/working_record.h"
#include "platform/signals.h"
#include "support/fault_file_system.h"
#include "support/record_walk.h"

namespace memopack::testing {
namespace {

// Raises the signal just before the n-th change of a data file (the undo journal's own files are
// not counted); every change is let through. Notes the record the walk was at then.
class RaisingHook {
 public:
  RaisingHook(FaultFileSystem& faults, const PassState& pass, int n, int signal)
      : faults_(faults), n_(n), signal_(signal) {
    faults_.OnChange([this, &pass](Op op, std::string_view file) {
      if (file.rfind("Q5PACK.", 0) == 0) return platform::kOk;
      if (op == Op::kRename && file == "Temp.DBT") committed_at_ = seen_ + 1;
      if (++seen_ == n_) {
        record_ = pass.RecNo;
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

 private:
  FaultFileSystem& faults_;
  int n_;
  int signal_;
  int seen_ = 0;
  int committed_at_ = 0;
  double record_ = 0;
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
    {
      RaisingHook counter(faults, pass_, 0, SIGINT);
      DataChanges counting;
      ASSERT_EQ(PackMemos(pass_, counting, walk.walk), PackOutcome::kCommitted);
      // The closes after the commit are no part of the pass.
      changes = counter.committed_at();
    }
    ASSERT_GT(changes, 8);

    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      for (int n = 1; n <= changes; ++n) {
        SCOPED_TRACE(std::string(strsignal(signal)) + " before change " + std::to_string(n));
        static_cast<void>(files_.Remove("Q5MEMO.BAK"));
        InstallSnapshot(files_, original);
        platform::ClearInterruptRequest();
        RaisingHook observer(faults, pass_, n, signal);
        DataChanges changes_made;
        console_.ClearOutput();
        ClearScreen();
        const size_t boxes_before = Boxes();

        EXPECT_EQ(PackMemos(pass_, changes_made, walk.walk), PackOutcome::kNotPacked);

        EXPECT_TRUE(platform::InterruptRequested());
        EXPECT_GE(observer.seen(), n);
        // The record being handled is finished first (a removal from both tables, or an append
        // and its write-back); nothing after it: the walk stops at the record it was at. The
        // linear walk drops the writes it still holds in its buffers; the undo puts the files
        // back either way.
        EXPECT_EQ(pass_.RecNo, observer.record());
        EXPECT_EQ(Boxes(), boxes_before);
        EXPECT_EQ(TakeSnapshot(files_), original) << Names(TakeSnapshot(files_));
        EXPECT_EQ(console_.Row(4), Padded(kPassInterrupted));
        EXPECT_EQ(console_.Row(5), Padded(UndoLine(RecoveryReport{})));
        EXPECT_FALSE(console_.CursorVisible());
      }
    }
  }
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
