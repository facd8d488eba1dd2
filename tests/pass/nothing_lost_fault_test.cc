// Fault loops over whole runs: for every kind of platform call and every N up to the number of
// such calls in a clean run, the N-th call fails. A run that did not pack leaves the directory
// exactly as before; a run that committed over a failure it passes over reads as a clean run's;
// and the next run (recovery included) packs as a clean run does.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "screen/exit_code.h"
#include "pass/nothing_lost_fixture.h"
#include "pass/pack_memos.h"
#include "support/fault_file_system.h"

namespace memopack::testing {
namespace {

// A short read is not among them: the file layer answers it only when the end of the file came
// first, which is no fault but a file that ends there.
struct FaultKind {
  const char* name;
  Op op;
  bool short_transfer = false;
  bool memory = false;  // the memory source refuses instead
};

const FaultKind kKinds[] = {
    {"write", Op::kWrite},
    {"short write", Op::kWrite, true},
    {"read", Op::kRead},
    {"truncate", Op::kTruncate},
    {"rename", Op::kRename},
    {"delete", Op::kRemove},
    {"flush", Op::kSync},
    {"flush directory", Op::kSyncDirectory},
    {"close", Op::kClose},
    {"create", Op::kCreate},
    {"open", Op::kOpen},
    {"seek", Op::kSeek},
    {"size", Op::kSize},
    {"list", Op::kList},
    {"stat", Op::kStat},
    {"describe", Op::kDescribe},
    {"set permissions", Op::kSetPermissions},
    {"set owner", Op::kSetOwner},
    {"memory", Op::kCount, false, true},
};

struct RunResult {
  PackOutcome outcome = PackOutcome::kNotPacked;
  Snapshot after;
  bool fired = false;
  size_t boxes = 0;
  std::string memo_box_row;  // row 17 when the run showed a box
};

class NothingLostFaultTest : public PackFixture {
 protected:
  // One pass over a copy of `input`, with the fault planned (none without a kind). The calls it
  // made are left in counts_ and memory_count_.
  RunResult Run(const Snapshot& input, const FaultKind* kind, int n) {
    MemoryFileSystem files;
    InstallSnapshot(files, input);
    FaultFileSystem faults(&files);
    BudgetMemory memory;
    platform::ScopedEnv env(&faults, &memory, &clock_);
    if (kind != nullptr && kind->memory) {
      memory.FailNth(n);
    } else if (kind != nullptr && kind->short_transfer) {
      faults.ShortNth(kind->op, n, 3);
    } else if (kind != nullptr) {
      faults.FailNth(kind->op, n, platform::kGeneralFailure);
    }
    const size_t boxes_before = Boxes();
    console_.ClearOutput();
    ClearScreen();

    RunResult result;
    result.outcome = PackMemos(pass_);

    result.after = TakeSnapshot(files);
    result.fired = faults.Fired() || (kind != nullptr && kind->memory && memory.Count() >= n);
    result.boxes = Boxes() - boxes_before;
    result.memo_box_row = console_.Row(17);
    for (int op = 0; op < static_cast<int>(Op::kCount); ++op) {
      counts_[op] = faults.Count(static_cast<Op>(op));
    }
    memory_count_ = memory.Count();
    return result;
  }

  // The next run of the program on the files: recovery, then the pass.
  int RunProgram(Snapshot& files_in_out) {
    MemoryFileSystem files;
    InstallSnapshot(files, files_in_out);
    BudgetMemory memory;
    platform::ScopedEnv env(&files, &memory, &clock_);
    char name[] = "memopack";
    char* argv[] = {name, nullptr};
    const int code = RunMain(1, argv);
    files_in_out = LessTheRunLock(TakeSnapshot(files));
    return code;
  }

  int CleanCount(const FaultKind& kind) const {
    return kind.memory ? memory_count_ : counts_[static_cast<int>(kind.op)];
  }

  int counts_[static_cast<int>(Op::kCount)] = {};
  int memory_count_ = 0;
};

TEST_F(NothingLostFaultTest, EveryFailedCallIsUndoneOrPassedOverAndTheNextRunPacks) {
  for (bool older_backup : {false, true}) {
   for (const std::vector<Call>& calls : CallSets()) {
    SCOPED_TRACE(std::string(older_backup ? "older backup" : "no older backup") +
                 (calls[1].flag == ' ' ? ", first removal in the middle" : ""));
    const Database db = MakeDatabase(calls);
    const Snapshot original = Original(db, older_backup);

    // What a clean run leaves, and what it leaves when one live record's memo cannot be read
    // (its box lets the pass go on, the record gets no memo reference).
    RunResult clean = Run(original, nullptr, 0);
    ASSERT_EQ(clean.outcome, PackOutcome::kCommitted);
    ASSERT_EQ(clean.boxes, 0u);
    std::vector<Snapshot> memo_lost;
    for (size_t k = 0; k < calls.size(); ++k) {
      if (calls[k].flag != ' ') continue;
      std::vector<Call> without = calls;
      without[k] = LiveWithReference(kBlankReference);
      Snapshot result = Run(Original(MakeDatabase(without), older_backup), nullptr, 0).after;
      result["Q5MEMO.BAK"] = original.at("Q5MEMO.DBT");
      memo_lost.push_back(result);
    }
    Run(original, nullptr, 0);
    std::vector<int> clean_counts;
    for (const FaultKind& kind : kKinds) clean_counts.push_back(CleanCount(kind));

    int undone = 0;
    int half_done = 0;
    int passed_over = 0;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      const FaultKind& kind = kKinds[k];
      const int calls_of_kind = clean_counts[k];
      for (int n = 1; n <= calls_of_kind; ++n) {
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(n) + " of " +
                     std::to_string(calls_of_kind));
        RunResult run = Run(original, &kind, n);
        ASSERT_TRUE(run.fired);
        if (run.outcome == PackOutcome::kNotPacked) {
          ++undone;
          EXPECT_EQ(run.after, original) << Names(run.after);
        } else if (run.outcome == PackOutcome::kHalfDone) {
          ++half_done;  // the failed call was the undo's own: the next run finishes it
        } else {
          ++passed_over;
          bool lost_a_memo = false;
          for (const Snapshot& expected : memo_lost) lost_a_memo |= ReadsAs(run.after, expected);
          if (lost_a_memo) {
            EXPECT_EQ(run.memo_box_row.substr(20, kCantGetMemo.size()), kCantGetMemo);
          } else {
            EXPECT_TRUE(ReadsAs(run.after, clean.after)) << Names(run.after);
          }
        }

        // The next run: an undo left half done is finished and the files are packed; a
        // committed run whose journal stayed is only finished, as one clean run leaves it; a
        // committed run whose journal was retired is packed again (what its clean-up left, a
        // moved-aside older backup it could not delete, stays, named).
        Snapshot next = run.after;
        ASSERT_EQ(RunProgram(next), kExitCommitted);
        if (run.outcome != PackOutcome::kCommitted) {
          EXPECT_EQ(next, clean.after) << Names(next);
        } else if (run.after.count("Q5PACK.JNL") != 0) {
          Snapshot finished = run.after;
          finished.erase("Q5PACK.JNL");
          finished.erase("Q5MEMO.B00");
          EXPECT_EQ(next, finished) << Names(next);
        } else {
          Snapshot repacked = run.after;
          repacked["Q5MEMO.BAK"] = run.after.at("Q5MEMO.DBT");
          EXPECT_EQ(next, repacked) << Names(next);
        }
      }
    }
    EXPECT_GT(undone, 100);
    EXPECT_GT(passed_over, 0);
    EXPECT_LT(half_done, undone);
   }
  }
}

}  // namespace
}  // namespace memopack::testing
