// SIGINT, SIGTERM, SIGHUP (the terminal went away) and SIGQUIT during the pass: the signal only asks, the pass stops at its next safe point
// and is undone like a failed step, without a box; the exit code is 1. The signal is raised in
// this process at the moment a change is about to be made.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/exit_code.h"
#include "app/linear_pass.h"
#include "app/nothing_lost_fixture.h"
#include "app/pack_memos.h"
#include "app/recovery.h"
#include "platform/signals.h"

namespace memopack::testing {
namespace {

// Raises the signal just before the n-th change; every change is let through.
class RaisingObserver : public ChangeObserver {
 public:
  RaisingObserver(int n, int signal) : n_(n), signal_(signal) {}

  StatusCode BeforeChange(const DataChange& /*change*/) override {
    if (++seen_ == n_) std::raise(signal_);
    return StatusCode::kOk;
  }
  void AfterChange(const DataChange& /*change*/, StatusCode /*result*/) override {}

  int seen() const { return seen_; }

 private:
  int n_;
  int signal_;
  int seen_ = 0;
};

class NothingLostInterruptTest : public PackFixture {
 protected:
  NothingLostInterruptTest() {
    // Started with SIGHUP or SIGQUIT ignored (nohup), the program would leave them so.
    for (const int signal : {SIGHUP, SIGQUIT}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        (void)std::signal(signal, SIG_DFL);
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
    bool per_record;  // every change is made as its record is handled
  };
  for (const Walk& walk : {Walk{"one record at a time", WalkMemoTable, true},
                           Walk{"linear", WalkMemoTableLinear, false}}) {
    SCOPED_TRACE(walk.name);
    (void)files_.Remove("Q5MEMO.BAK");
    InstallSnapshot(files_, original);
    platform::ClearInterruptRequest();
    RaisingObserver counter(0, SIGINT);
    DataChanges counting(&counter);
    ASSERT_EQ(PackMemos(counting, walk.walk), PackOutcome::kCommitted);
    const int changes = counter.seen();
    ASSERT_GT(changes, 8);

    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      for (int n = 1; n <= changes; ++n) {
        SCOPED_TRACE(std::string(strsignal(signal)) + " before change " + std::to_string(n));
        (void)files_.Remove("Q5MEMO.BAK");
        InstallSnapshot(files_, original);
        platform::ClearInterruptRequest();
        RaisingObserver observer(n, signal);
        DataChanges changes_made(&observer);
        console_.ClearOutput();
        ClearScreen();
        const size_t boxes_before = Boxes();

        EXPECT_EQ(PackMemos(changes_made, walk.walk), PackOutcome::kNotPacked);

        EXPECT_TRUE(platform::InterruptRequested());
        EXPECT_GE(observer.seen(), n);
        // The record being handled is finished first (a removal from both tables, or an append
        // and its write-back); nothing after it. The linear walk drops the writes it still
        // holds in its buffers; the undo puts the files back either way.
        if (walk.per_record) {
          EXPECT_LE(observer.seen(), n + 1);
        }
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
      db.main = TableBuilder(MainFields());
      db.main.Record(' ', MainValues(1));
    }
    (void)files_.Remove("Q5MEMO.BAK");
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
      db.main = TableBuilder(MainFields());  // the main table lacks the marked record
      db.main.Record(' ', MainValues(1));
    }
    (void)files_.Remove("Q5MEMO.BAK");
    Install(db);
    platform::ClearInterruptRequest();
    EXPECT_EXIT(RunThenInterrupt(), ::testing::ExitedWithCode(c.exit_code), "");
  }
}

}  // namespace
}  // namespace memopack::testing
