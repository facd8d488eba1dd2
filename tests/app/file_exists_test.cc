// The existence test: opens, closes again, and leaves the open's code in LastStatus.
#include "app/file_exists.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "table/status.h"

namespace memopack::testing {
namespace {

// Existence means that the open succeeds: a read-only file is refused with kAccessDenied and
// counts as absent, and a refused open leaves nothing to close.
TEST(FileExistsTest, AnswersByTheOpenAndClosesAgain) {
  struct Case {
    const char* name;
    bool present;
    bool read_only;
    bool exists;
    StatusCode status;
    int closes;
  };
  const Case cases[] = {
      {"present", true, false, true, StatusCode::kOk, 1},
      {"missing", false, false, false, StatusCode::kFileNotFound, 0},
      {"read-only counts as absent", true, true, false, StatusCode::kAccessDenied, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New file systems for each case start the close count at zero.
    MemoryFileSystem memory;
    FaultFileSystem files(&memory);
    platform::ScopedEnv env(&files);
    if (c.present) memory.SetContents("Temp.DBT", {1, 2, 3});
    memory.SetReadOnly("Temp.DBT", c.read_only);
    // No case expects this code, so even kOk has to be written by FileExists.
    LastStatus = StatusCode::kMemoOpening;

    EXPECT_EQ(FileExists("Temp.DBT"), c.exists);

    EXPECT_EQ(LastStatus, c.status);
    EXPECT_EQ(files.Count(Op::kClose), c.closes);
    if (c.present) {
      // The bytes are unchanged, so the test neither truncates nor writes.
      EXPECT_EQ(memory.Contents("Temp.DBT"), (std::vector<uint8_t>{1, 2, 3}));
    }
  }
}

TEST(FileExistsTest, FailedCloseStillAnswersTrue) {
  MemoryFileSystem memory;
  FaultFileSystem files(&memory);
  platform::ScopedEnv env(&files);
  memory.SetContents("Q5MEMO.BAK", {7});
  // The close's failure code does not reach LastStatus, which keeps the result of the open.
  files.FailNth(Op::kClose, 1, platform::kGeneralFailure);

  EXPECT_TRUE(FileExists("Q5MEMO.BAK"));
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  // Shows that the failing close took place; otherwise the checks above would also pass without
  // one.
  EXPECT_TRUE(files.Fired());
}

}  // namespace
}  // namespace memopack::testing
