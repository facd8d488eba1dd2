// The run's own files on real files, through the POSIX file layer: a name in two spellings on a
// real directory, the new memo file's rights, owner and group checked with stat, and an old
// backup that is a directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "pass/pack_fixture.h"
#include "support/end_to_end.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"

namespace memopack::testing {
namespace {

class OwnFilesRealFilesTest : public ::testing::Test {
 protected:
  OwnFilesRealFilesTest() : env_(nullptr, nullptr, &clock_), cwd_(dir_.path()) {
    LastStatus = StatusCode::kOk;
    MaxMemoBytes = kMemoBufferBytes;
    pass_.MemoBuffer.assign(kMemoBufferBytes, 0);
    InitSettings(pass_);
  }
  ~OwnFilesRealFilesTest() override { ReleaseDataFiles(pass_.Files); }

  void Write(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(WriteFile(dir_.Path(name), bytes)) << name;
  }

  void InstallDatabase() {
    Write("Q5MAIN.DBF", db_.main.Build());
    Write("Q5MEMO.DBF", db_.memo.Build());
    Write("Q5MEMO.DBT", db_.memo_file.Build());
  }

  // Every regular file of the directory by name; a directory as the one byte 'D'.
  std::map<std::string, Bytes> All() const {
    std::map<std::string, Bytes> all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory()) {
        all[name] = Bytes{'D'};
        continue;
      }
      all[name] = BytesOf(ReadFile(entry.path().string()));
    }
    return all;
  }

  struct stat Stat(const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(::stat(dir_.Path(name).c_str(), &info), 0) << name;
    return info;
  }

  Database db_ = MakeDatabase({Live("one"), Marked("two"), Live("three")});
  ManualClock clock_;
  platform::ScopedEnv env_;
  ScopedTestConsole console_;
  TempDir dir_;
  ScopedCurrentDirectory cwd_;
  PassState pass_;
};

TEST_F(OwnFilesRealFilesTest, AMemoFileInTwoSpellingsIsRefusedAndTheUsersFileIsKept) {
  InstallDatabase();
  Write("q5memo.dbt", Bytes(33, 0x75));  // the user's own file beside the memo file
  const auto before = All();

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  EXPECT_EQ(All(), before);
  EXPECT_NE(console_.Text().find("Q5MEMO.DBT and q5memo.dbt: two spellings, nothing changed"),
            std::string::npos)
      << console_.Text();
}

TEST_F(OwnFilesRealFilesTest, TheNewMemoFileTakesTheOldOnesModeOwnerAndGroup) {
  InstallDatabase();
  ASSERT_EQ(::chmod(dir_.Path("Q5MEMO.DBT").c_str(), 0640), 0);
  ASSERT_EQ(::chmod(dir_.Path("Q5MAIN.DBF").c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir_.Path("Q5MEMO.DBT").c_str(), 65534, 65534), 0);
  }
  const struct stat old_memo = Stat("Q5MEMO.DBT");

  // The journal's rights while it exists, seen at the first write to a file other than the
  // journal's.
  platform::FileSystem& base = *platform::CurrentEnv().files;
  FaultFileSystem faults(&base);
  platform::ScopedEnv env(&faults);
  struct {
    bool seen = false;
    struct stat journal {}, temp{};
  } seen;
  faults.OnChange([&](Op op, std::string_view file) {
    const bool journal = file == "Q5PACK.NEW" || file == "Q5PACK.JNL";
    if (!seen.seen && op == Op::kWrite && !journal) {
      seen.seen = ::stat(dir_.Path("Q5PACK.JNL").c_str(), &seen.journal) == 0 &&
                  ::stat(dir_.Path("Temp.DBT").c_str(), &seen.temp) == 0;
    }
    return platform::kOk;
  });
  DataChanges changes;

  ASSERT_EQ(PackMemos(pass_, changes), PackOutcome::kCommitted);

  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.journal.st_mode & 07777 & ~0600u, 0u) << std::oct << seen.journal.st_mode;
  EXPECT_EQ(seen.temp.st_mode & 07777 & ~0640u, 0u) << std::oct << seen.temp.st_mode;
  const struct stat packed = Stat("Q5MEMO.DBT");
  EXPECT_EQ(packed.st_mode & 07777, 0640u) << std::oct << packed.st_mode;
  EXPECT_EQ(packed.st_gid, old_memo.st_gid);
  EXPECT_EQ(packed.st_uid, old_memo.st_uid);
  EXPECT_EQ(Stat("Q5MEMO.BAK").st_ino, old_memo.st_ino) << "the old memo file, renamed";
  if (!root) GTEST_SKIP() << "owner and group given away only by root; mode checked";
}

TEST_F(OwnFilesRealFilesTest, AnOldBackupThatIsADirectoryIsRefusedBeforeAnyChange) {
  InstallDatabase();
  ASSERT_EQ(::mkdir(dir_.Path("Q5MEMO.BAK").c_str(), 0755), 0);
  const auto before = All();

  EXPECT_EQ(PackMemos(pass_), PackOutcome::kNotPacked);

  EXPECT_EQ(All(), before);
  EXPECT_NE(console_.Text().find("Q5MEMO.BAK is not a regular file: nothing changed"), std::string::npos)
      << console_.Text();
  ASSERT_EQ(::rmdir(dir_.Path("Q5MEMO.BAK").c_str()), 0);
  EXPECT_EQ(PackMemos(pass_), PackOutcome::kCommitted) << "and packs once it is out of the way";
}

}  // namespace
}  // namespace memopack::testing
