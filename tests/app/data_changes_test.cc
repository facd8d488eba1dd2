// Every change the pass makes to a file goes through DataChanges: an observer sees each one
// before it is made, nothing changes a file between them, and a refused change fails its step.
#include "app/data_changes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>

#include "app/pack_fixture.h"

namespace memopack::testing {
namespace {

const char* KindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kRemoveRecord: return "remove";
    case ChangeKind::kWriteRecord: return "write";
    case ChangeKind::kCreateFile: return "create";
    case ChangeKind::kAppendMemo: return "append";
    case ChangeKind::kDeleteFile: return "delete";
    case ChangeKind::kRenameFile: return "rename";
    case ChangeKind::kWriteBytes: return "write bytes";
    case ChangeKind::kCutFile: return "cut";
  }
  return "?";
}

// The undo files: the journal and its draft, which the pass writes on its own account, and an
// older backup moved aside, which the journal's clean-up deletes once the run has committed.
bool IsUndoFile(const std::string& name) {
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

// Records each change as text, checks that no file changed since the last change ended, and
// refuses the n-th change when asked to.
class RecordingObserver : public ChangeObserver {
 public:
  explicit RecordingObserver(const MemoryFileSystem& files) : files_(files) { snapshot_ = Take(); }

  void RefuseNth(int n, StatusCode code) {
    refuse_at_ = n;
    refusal_ = code;
  }

  StatusCode BeforeChange(const DataChange& change) override {
    EXPECT_EQ(Take(), snapshot_) << "a file changed outside a change, before " << Text(change);
    log_.push_back(Text(change));
    return static_cast<int>(log_.size()) == refuse_at_ ? refusal_ : StatusCode::kOk;
  }

  void AfterChange(const DataChange& change, StatusCode result) override {
    EXPECT_NE(static_cast<int>(log_.size()), refuse_at_) << "after a refused " << Text(change);
    results_.push_back(result);
    snapshot_ = Take();
  }

  // Checks that nothing changed since the last change.
  void ExpectQuiet() const { EXPECT_EQ(Take(), snapshot_); }

  const std::vector<std::string>& Log() const { return log_; }
  const std::vector<StatusCode>& Results() const { return results_; }

 private:
  static std::string Text(const DataChange& change) {
    std::ostringstream out;
    out << KindName(change.kind) << " " << change.file;
    if (change.kind == ChangeKind::kRenameFile) out << " " << change.new_name;
    if (change.kind == ChangeKind::kRemoveRecord || change.kind == ChangeKind::kWriteRecord) {
      out << " " << change.record;
    }
    return out.str();
  }

  std::map<std::string, Bytes> Take() const { return DataFiles(files_); }

  const MemoryFileSystem& files_;
  std::map<std::string, Bytes> snapshot_;
  std::vector<std::string> log_;
  std::vector<StatusCode> results_;
  int refuse_at_ = 0;
  StatusCode refusal_ = StatusCode::kOk;
};

class DataChangesTest : public PackFixture {
 protected:
  void InstallStandard() {
    Install(MakeDatabase({Live("one"), Marked("two"), Live("three")}));
    files_.SetContents("Temp.DBT", Bytes(5, 1));
    files_.SetContents("Q5MEMO.BAK", Bytes(5, 2));
  }
};

TEST_F(DataChangesTest, PassMakesEveryChangeThroughTheObserver) {
  InstallStandard();
  RecordingObserver observer(files_);
  DataChanges changes(&observer);

  // The one-record-at-a-time walk, whose changes name their records.
  EXPECT_EQ(PackMemos(changes, WalkMemoTable), PackOutcome::kCommitted);

  EXPECT_EQ(observer.Log(), (std::vector<std::string>{
                                "delete Temp.DBT",
                                "create Temp.DBT",  // made new, no wider than the memo file
                                "create Temp.DBT",  // given its memo header
                                "append Temp.DBT",
                                "write Q5MEMO.DBF 1",
                                "remove Q5MAIN.DBF 2",
                                "remove Q5MEMO.DBF 2",
                                "append Temp.DBT",
                                "write Q5MEMO.DBF 2",
                                "rename Q5MEMO.BAK Q5MEMO.B00",
                                "rename Q5MEMO.DBT Q5MEMO.BAK",
                                "rename Temp.DBT Q5MEMO.DBT",
                            }));
  for (StatusCode result : observer.Results()) EXPECT_EQ(result, StatusCode::kOk);
  observer.ExpectQuiet();
}

TEST_F(DataChangesTest, RefusedChangeFailsItsStepWithTheRefusalAndIsUndone) {
  struct Case {
    int nth;
    std::string_view message;
  };
  // The refused delete of a stale work file is a refusal of its own (below).
  const Case cases[] = {
      {2, kTroubleTemp},      {3, kTroubleTemp},      {4, kNotGotPutDbt},
      {5, kNotPutDbf},        {6, kRecordNotRemoved}, {7, kRecordNotRemoved},
      {8, kNotGotPutDbt},     {9, kNotPutDbf},        {10, kTroubleCloseOut},
      {11, kTroubleCloseOut}, {12, kTroubleCloseOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    InstallStandard();
    std::map<std::string, Bytes> before = DataFiles(files_);
    before.erase("Temp.DBT");  // the stale work file is gone with the first change
    RecordingObserver observer(files_);
    observer.RefuseNth(c.nth, StatusCode::kUndoNotWritten);
    DataChanges changes(&observer);
    const size_t boxes_before = Boxes();

    EXPECT_EQ(PackMemos(changes, WalkMemoTable), PackOutcome::kNotPacked);

    EXPECT_EQ(static_cast<int>(observer.Log().size()), c.nth);
    EXPECT_EQ(Boxes() - boxes_before, 1u);
    ExpectBox(551, c.message);
    EXPECT_EQ(LastStatus, StatusCode::kUndoNotWritten);
    EXPECT_EQ(files_.Names(), (std::vector<std::string>{"Q5MAIN.DBF", "Q5MEMO.BAK", "Q5MEMO.DBF",
                                                        "Q5MEMO.DBT"}));
    EXPECT_EQ(DataFiles(files_), before);
  }
}

TEST_F(DataChangesTest, StaleWorkFileThatCannotBeDeletedIsRefusedBeforeAnyChange) {
  InstallStandard();
  const std::map<std::string, Bytes> before = DataFiles(files_);
  RecordingObserver observer(files_);
  observer.RefuseNth(1, StatusCode::kAccessDenied);
  DataChanges changes(&observer);
  console_.ClearOutput();

  EXPECT_EQ(PackMemos(changes), PackOutcome::kNotPacked);

  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(observer.Log(), std::vector<std::string>{"delete Temp.DBT"});
  EXPECT_EQ(DataFiles(files_), before);
  EXPECT_FALSE(files_.Exists("Q5PACK.JNL"));
  EXPECT_NE(console_.Output().find("Temp.DBT of an earlier run cannot be removed (error 5)"),
            std::string::npos)
      << console_.Output();
}

}  // namespace
}  // namespace memopack::testing
