// The changes a pass makes to the data files, as the file layer sees them, and a change that the
// file layer refuses: it fails its step with its code and the run is undone, for the walk the
// program packs with and for the one-record-at-a-time reference walk alike.
#include "pass/data_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "walk/linear_pass.h"
#include "pass/pack_fixture.h"
#include "support/fault_file_system.h"
#include "support/record_walk.h"

namespace memopack::testing {
namespace {

// The undo files: the journal and its draft, which the pass writes on its own account, and an
// older backup moved aside, which the journal's clean-up deletes once the run has committed.
bool IsUndoFile(std::string_view name) {
  const bool aside = name.size() == 10 && name.rfind("Q5MEMO.B", 0) == 0 &&
                     std::isdigit(static_cast<unsigned char>(name[8])) != 0 &&
                     std::isdigit(static_cast<unsigned char>(name[9])) != 0;
  return aside || name.rfind("Q5PACK.", 0) == 0;
}

// The files of the directory but the undo files.
std::map<std::string, Bytes> DataFiles(const MemoryFileSystem& files) {
  std::map<std::string, Bytes> data;
  for (const std::string& name : files.Names()) {
    if (!IsUndoFile(name)) data[name] = files.Contents(name);
  }
  return data;
}

// Logs every change of a data file as "<call> <file>" and refuses the n-th one when asked to.
// `moment` tells, for each change, when it was made (here: the boxes shown so far).
class ChangeLog {
 public:
  ChangeLog(FaultFileSystem& faults, std::function<size_t()> moment)
      : faults_(faults), moment_(std::move(moment)) {
    faults_.OnChange([this](Op op, std::string_view file) {
      if (IsUndoFile(file)) return platform::kOk;
      log_.push_back(std::string(OpName(op)) + " " + std::string(file));
      moments_.push_back(moment_());
      return static_cast<int>(log_.size()) == refuse_at_ ? refusal_ : platform::kOk;
    });
  }
  ~ChangeLog() { faults_.OnChange({}); }
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  void RefuseNth(int n, platform::Error error) {
    refuse_at_ = n;
    refusal_ = error;
  }

  const std::vector<std::string>& Log() const { return log_; }

  // The changes made at that moment.
  size_t MadeAt(size_t moment) const {
    return static_cast<size_t>(std::count(moments_.begin(), moments_.end(), moment));
  }

 private:
  FaultFileSystem& faults_;
  std::function<size_t()> moment_;
  std::vector<std::string> log_;
  std::vector<size_t> moments_;
  int refuse_at_ = 0;
  platform::Error refusal_ = platform::kOk;
};

struct NamedWalk {
  const char* name;
  MemoTableWalk walk;
};
constexpr NamedWalk kWalks[] = {{"linear", WalkMemoTableLinear}, {"one at a time", WalkMemoTable}};

class DataChangesTest : public PackFixture {
 protected:
  DataChangesTest() : faults_(&files_), env_faults_(&faults_) {}

  void InstallStandard() {
    static_cast<void>(files_.Remove("Q5MEMO.B00"));
    Install(MakeDatabase({Live("one"), Marked("two"), Live("three")}));
    files_.SetContents("Temp.DBT", Bytes(5, 1));
    files_.SetContents("Q5MEMO.BAK", Bytes(5, 2));
  }

  FaultFileSystem faults_;
  platform::ScopedEnv env_faults_;
};

// One change of a data file, and the message of the step that fails when it is refused.
struct Change {
  const char* text;
  std::string_view message;
};

// The set-up before the walk (the delete of the stale work file is not looked at).
const Change kSetUp[] = {{"Remove Temp.DBT", {}},
                         {"Create Temp.DBT", kTroubleTemp},  // made new, no wider than the memo file
                         {"Create Temp.DBT", kTroubleTemp},  // given its memo header
                         {"Write Temp.DBT", kTroubleTemp}};
// The reference walk changes each record as it handles it: an append (memo, header), the
// write-back, two removals (a move, the end-of-file byte, the cut, the header each).
const Change kOneAtATime[] = {
    {"Write Temp.DBT", kNotGotPutDbt},        {"Write Temp.DBT", kNotGotPutDbt},
    {"Write Q5MEMO.DBF", kNotPutDbf},         {"Write Q5MAIN.DBF", kRecordNotRemoved},
    {"Write Q5MAIN.DBF", kRecordNotRemoved},  {"Truncate Q5MAIN.DBF", kRecordNotRemoved},
    {"Write Q5MAIN.DBF", kRecordNotRemoved},  {"Write Q5MEMO.DBF", kRecordNotRemoved},
    {"Write Q5MEMO.DBF", kRecordNotRemoved},  {"Truncate Q5MEMO.DBF", kRecordNotRemoved},
    {"Write Q5MEMO.DBF", kRecordNotRemoved},  {"Write Temp.DBT", kNotGotPutDbt},
    {"Write Temp.DBT", kNotGotPutDbt},        {"Write Q5MEMO.DBF", kNotPutDbf}};
// The linear walk writes each file once it is complete: the kept records, the table's end and
// its header; then the memos and the memo file's header.
const Change kLinear[] = {
    {"Write Q5MEMO.DBF", kNotPutDbf},         {"Write Q5MEMO.DBF", kRecordNotRemoved},
    {"Truncate Q5MEMO.DBF", kRecordNotRemoved}, {"Write Q5MEMO.DBF", kRecordNotRemoved},
    {"Write Q5MAIN.DBF", kRecordNotRemoved},  {"Write Q5MAIN.DBF", kRecordNotRemoved},
    {"Truncate Q5MAIN.DBF", kRecordNotRemoved}, {"Write Q5MAIN.DBF", kRecordNotRemoved},
    {"Write Temp.DBT", kNotGotPutDbt},        {"Write Temp.DBT", kNotGotPutDbt}};
// The close-out's renames.
const Change kCloseOut[] = {{"Rename Q5MEMO.BAK", kTroubleCloseOut},
                            {"Rename Q5MEMO.DBT", kTroubleCloseOut},
                            {"Rename Temp.DBT", kTroubleCloseOut}};

// The closes of the tables after the commit, which write their headers back: only after the
// one-record-at-a-time walk. The linear walk writes each header once, under both header locks at
// its end, and nothing after the commit: a header written again once the locks are let go would
// take back the count of a record another program appended meanwhile.
const Change kClosed[] = {{"Write Q5MAIN.DBF", {}}, {"Write Q5MEMO.DBF", {}}};

// Every change of a committed run of the walk on the standard database, in order, up to the
// commit.
std::vector<Change> RunChanges(MemoTableWalk walk) {
  std::vector<Change> changes(std::begin(kSetUp), std::end(kSetUp));
  if (walk == WalkMemoTable) {
    changes.insert(changes.end(), std::begin(kOneAtATime), std::end(kOneAtATime));
  } else {
    changes.insert(changes.end(), std::begin(kLinear), std::end(kLinear));
  }
  changes.insert(changes.end(), std::begin(kCloseOut), std::end(kCloseOut));
  return changes;
}

TEST_F(DataChangesTest, EachWalkMakesItsOwnChangesInsideTheSameFrame) {
  for (const NamedWalk& walk : kWalks) {
    SCOPED_TRACE(walk.name);
    InstallStandard();
    ChangeLog changes_seen(faults_, [this] { return Boxes(); });
    DataChanges changes;

    EXPECT_EQ(PackMemos(pass_, changes, walk.walk), PackOutcome::kCommitted);

    std::vector<std::string> expected;
    for (const Change& change : RunChanges(walk.walk)) expected.emplace_back(change.text);
    if (walk.walk == WalkMemoTable) {
      for (const Change& change : kClosed) expected.emplace_back(change.text);
    }
    EXPECT_EQ(changes_seen.Log(), expected) << ::testing::PrintToString(changes_seen.Log());
  }
}

TEST_F(DataChangesTest, RefusedChangeFailsItsStepWithItsCodeAndIsUndone) {
  for (const NamedWalk& walk : kWalks) {
    const std::vector<Change> run = RunChanges(walk.walk);
    for (size_t n = 2; n <= run.size(); ++n) {
      SCOPED_TRACE(std::string(walk.name) + ", refused: " + run[n - 1].text + " (" +
                   std::to_string(n) + ")");
      InstallStandard();
      std::map<std::string, Bytes> before = DataFiles(files_);
      before.erase("Temp.DBT");  // the stale work file is gone with the first change
      ChangeLog changes_seen(faults_, [this] { return Boxes(); });
      changes_seen.RefuseNth(static_cast<int>(n), platform::kAccessDenied);
      DataChanges changes;
      const size_t boxes_before = Boxes();

      EXPECT_EQ(PackMemos(pass_, changes, walk.walk), PackOutcome::kNotPacked);

      // The undo's changes follow the box. Before it, the reference walk makes nothing more; the
      // linear walk makes the writes it still holds for the other files, and nothing else.
      const size_t before_box = changes_seen.MadeAt(boxes_before);
      if (walk.walk == WalkMemoTable) {
        EXPECT_EQ(before_box, n);
      } else {
        ASSERT_GE(before_box, n);
        for (size_t k = n; k < before_box; ++k) {
          EXPECT_EQ(changes_seen.Log()[k].rfind("Write ", 0), 0u) << changes_seen.Log()[k];
        }
      }
      EXPECT_EQ(Boxes() - boxes_before, 1u);
      ExpectBox(5, run[n - 1].message);
      EXPECT_EQ(LastStatus, platform::kAccessDenied);
      EXPECT_EQ(files_.Names(), (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.BAK",
                                                          "Q5MEMO.DBF", "Q5MEMO.DBT"}));
      EXPECT_EQ(DataFiles(files_), before);
    }
  }
}

TEST_F(DataChangesTest, StaleWorkFileThatCannotBeDeletedIsRefusedBeforeAnyChange) {
  InstallStandard();
  const std::map<std::string, Bytes> before = DataFiles(files_);
  ChangeLog changes_seen(faults_, [this] { return Boxes(); });
  changes_seen.RefuseNth(1, platform::kAccessDenied);
  DataChanges changes;
  console_.ClearOutput();

  EXPECT_EQ(PackMemos(pass_, changes), PackOutcome::kNotPacked);

  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(changes_seen.Log(), std::vector<std::string>{"Remove Temp.DBT"});
  EXPECT_EQ(DataFiles(files_), before);
  EXPECT_FALSE(files_.Exists("Q5PACK.JNL"));
  EXPECT_NE(console_.Output().find("Temp.DBT of an earlier run cannot be removed (error 5)"),
            std::string::npos)
      << console_.Output();
}

}  // namespace
}  // namespace memopack::testing
