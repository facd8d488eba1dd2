// The file layer of memopack --check: the pack's walk runs over it, and below it nothing is
// locked, written, cut or flushed. Its changes are answered as made and counted; its header locks
// are granted without a lock call, so a lock another program holds neither stops nor delays it;
// the run lock's test is the one lock call that reaches the files.
#include "check/check_files.h"

#include <gtest/gtest.h>

#include <memory>

#include "check/check_command.h"
#include "lock/run_lock.h"
#include "pass/pack_fixture.h"
#include "support/fault_file_system.h"

namespace memopack::testing {
namespace {

class CheckFilesTest : public PackFixture {};

TEST_F(CheckFilesTest, ChangesAreCountedAndDroppedAndLocksGrantedWithoutALockCall) {
  files_.SetContents("a.dbf", BytesOf("abcdef"));
  std::unique_ptr<platform::File> other;
  ASSERT_EQ(files_.Open("a.dbf", &other), platform::kOk);
  ASSERT_EQ(other->Lock(0, 1), platform::kOk);  // another open holds the first byte

  CheckFileSystem check(&files_);
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(check.Open("a.dbf", &file), platform::kOk);
  size_t done = 0;
  ASSERT_EQ(file->Seek(2), platform::kOk);
  EXPECT_EQ(file->Write("XYZ", 3, &done), platform::kOk);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(file->Truncate(), platform::kOk);
  EXPECT_EQ(file->Sync(), platform::kOk);
  EXPECT_EQ(file->Lock(0, 1), platform::kOk);
  EXPECT_EQ(file->Unlock(0, 1), platform::kOk);
  EXPECT_EQ(file->TestLock(0, 1), platform::kLockViolation) << "the test reaches the file";
  EXPECT_EQ(files_.Contents("a.dbf"), BytesOf("abcdef"));
  EXPECT_EQ(check.dropped().writes, 1);
  EXPECT_EQ(check.dropped().bytes, 3);
  EXPECT_EQ(check.dropped().cuts, 1);
  EXPECT_EQ(check.dropped().flushes, 1);
  EXPECT_EQ(check.dropped().locks, 2);
  // What no walk asks of a data file is refused as by the read-only files.
  EXPECT_EQ(file->SetPermissions(0600), platform::kAccessDenied);
  EXPECT_EQ(check.Remove("a.dbf"), platform::kAccessDenied);
  EXPECT_TRUE(files_.Exists("a.dbf"));
}

TEST_F(CheckFilesTest, TheWorkMemoFileOnlyCountsItsSize) {
  WorkMemoCounter counter(513);
  int64_t size = 0;
  ASSERT_EQ(counter.Size(&size), platform::kOk);
  EXPECT_EQ(size, 513);
  size_t done = 0;
  ASSERT_EQ(counter.Seek(0), platform::kOk);
  ASSERT_EQ(counter.Write("abcd", 4, &done), platform::kOk);  // a header write moves nothing
  ASSERT_EQ(counter.Size(&size), platform::kOk);
  EXPECT_EQ(size, 513);
  ASSERT_EQ(counter.Seek(512), platform::kOk);
  ASSERT_EQ(counter.Write("abcd", 4, &done), platform::kOk);
  ASSERT_EQ(counter.Write("ef", 2, &done), platform::kOk);
  ASSERT_EQ(counter.Size(&size), platform::kOk);
  EXPECT_EQ(size, 518);
  char byte = 0;
  EXPECT_NE(counter.Read(&byte, 1, &done), platform::kOk);
  EXPECT_EQ(done, 0u);
}

// A whole check of a table with records to remove: below the check's layer no lock, write, cut,
// flush, create, rename or removal is asked, every open is for reading, and a header lock that
// another program holds on both tables costs no wait.
TEST_F(CheckFilesTest, TheWalkOfTheCheckAsksTheFilesForNoLockAndNoChange) {
  Install(MakeDatabase({Live("one"), Marked("two"), Live(std::string(5000, 'x')), Marked("four"),
                        Live("five")}));
  files_.SetContents(std::string(kRunLockName), {});
  std::unique_ptr<platform::File> main_held;
  std::unique_ptr<platform::File> memo_held;
  ASSERT_EQ(files_.Open("Q5MAIN.DBF", &main_held), platform::kOk);
  ASSERT_EQ(files_.Open("Q5MEMO.DBF", &memo_held), platform::kOk);
  ASSERT_EQ(main_held->Lock(0, 1), platform::kOk);
  ASSERT_EQ(memo_held->Lock(0, 1), platform::kOk);
  const Bytes main = File("Q5MAIN.DBF");
  const Bytes memo = File("Q5MEMO.DBF");
  const Bytes memo_file = File("Q5MEMO.DBT");

  FaultFileSystem below(&files_);
  CheckReport report;
  {
    const platform::ScopedEnv env(&below, &memory_, &clock_);
    report = CheckDataDirectory();
  }
  EXPECT_EQ(report.lock, RunLockSeen::kFree);
  ASSERT_FALSE(report.stop) << CheckLines(report).back();
  EXPECT_EQ(report.figures.removed, 2);
  EXPECT_EQ(report.figures.kept, 3);
  for (const Op op : {Op::kLock, Op::kUnlock, Op::kWrite, Op::kTruncate, Op::kSync, Op::kCreate,
                      Op::kRename, Op::kRemove, Op::kSyncDirectory, Op::kSetOwner,
                      Op::kSetPermissions}) {
    EXPECT_EQ(below.Count(op), 0) << OpName(op);
  }
  EXPECT_GT(below.Count(Op::kRead), 0);
  EXPECT_TRUE(clock_.Sleeps().empty()) << "the check waited";
  EXPECT_EQ(File("Q5MAIN.DBF"), main);
  EXPECT_EQ(File("Q5MEMO.DBF"), memo);
  EXPECT_EQ(File("Q5MEMO.DBT"), memo_file);
  EXPECT_FALSE(files_.Exists("Temp.DBT"));
}

}  // namespace
}  // namespace memopack::testing
