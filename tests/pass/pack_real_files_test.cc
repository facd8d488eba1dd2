// The pass on real files in a fresh directory, through the POSIX file layer: a database copied
// from DOS media in lower case, with a stale work file and an old backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pass/pack_fixture.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace memopack::testing {
namespace {

// The whole file, as bytes.
Bytes ReadFile(const std::string& path) { return BytesOf(testing::ReadFile(path)); }

class PackRealFilesTest : public ::testing::Test {
 protected:
  PackRealFilesTest() : env_(nullptr, nullptr, &clock_), cwd_(dir_.path()) {
    LastStatus = StatusCode::kOk;
    MaxMemoBytes = kMemoBufferBytes;
    pass_.MemoBuffer.assign(kMemoBufferBytes, 0);
    InitSettings(pass_);
  }
  ~PackRealFilesTest() override { ReleaseDataFiles(pass_.Files); }

  ManualClock clock_;
  platform::ScopedEnv env_;
  ScopedTestConsole console_;
  TempDir dir_;
  ScopedCurrentDirectory cwd_;
  PassState pass_;
};

TEST_F(PackRealFilesTest, LowerCaseDatabasePacksAndPacksAgainUnchanged) {
  const std::string long_memo(5000, 'm');
  const Database db = MakeDatabase({Live("one"), Marked("two"), Live(long_memo)});
  ASSERT_TRUE(WriteFile(dir_.Path("q5main.dbf"), db.main.Build()));
  ASSERT_TRUE(WriteFile(dir_.Path("q5memo.dbf"), db.memo.Build()));
  ASSERT_TRUE(WriteFile(dir_.Path("q5memo.dbt"), db.memo_file.Build()));
  ASSERT_TRUE(WriteFile(dir_.Path("temp.dbt"), Bytes(40, 0x41)));
  ASSERT_TRUE(WriteFile(dir_.Path("q5memo.bak"), Bytes(40, 0x42)));

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The new memo file and the backup take the old memo file's spelling.
  EXPECT_EQ(names, (std::vector<std::string>{"q5main.dbf", "q5memo.bak", "q5memo.dbf",
                                             "q5memo.dbt"}));
  MemoBytes packed;
  packed.Add("one");
  const int32_t second = packed.Add(long_memo);
  EXPECT_EQ(ReadFile(dir_.Path("q5memo.bak")), db.memo_file.Build());
  EXPECT_EQ(ReadFile(dir_.Path("q5memo.dbt")), packed.Build());
  TableBytes memo(MemoFields());
  memo.Record(' ', MemoValues(1, Reference(1))).Record(' ', MemoValues(3, Reference(second)));
  EXPECT_EQ(ReadFile(dir_.Path("q5memo.dbf")), memo.Build());
  TableBytes main(MainFields());
  main.Record(' ', MainValues(1)).Record(' ', MainValues(3));
  EXPECT_EQ(ReadFile(dir_.Path("q5main.dbf")), main.Build());
  EXPECT_TRUE(clock_.Sleeps().empty());

  ASSERT_EQ(PackMemos(pass_), PackOutcome::kCommitted);

  EXPECT_EQ(ReadFile(dir_.Path("q5memo.bak")), packed.Build());
  EXPECT_EQ(ReadFile(dir_.Path("q5memo.dbt")), packed.Build());
  EXPECT_EQ(ReadFile(dir_.Path("q5memo.dbf")), memo.Build());
  EXPECT_EQ(ReadFile(dir_.Path("q5main.dbf")), main.Build());
}

}  // namespace
}  // namespace memopack::testing
