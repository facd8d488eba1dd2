// What only the real operating system shows: directories, 64-bit positions, memory probes, time.
#include "platform/posix_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "support/temp_dir.h"

namespace memopack::platform {
namespace {

class PosixFilesTest : public ::testing::Test {
 protected:
  // Declared before cwd_, which takes its path: members are built in this order and destroyed in
  // reverse, so the old current directory is restored before this one is removed.
  testing::TempDir dir_;
  testing::ScopedCurrentDirectory cwd_{dir_.path()};
  FileSystem& fs_ = PosixFileSystem();
};

TEST_F(PosixFilesTest, ADirectoryIsNotAFile) {
  ASSERT_EQ(0, mkdir("sub", 0777));
  std::unique_ptr<File> file;
  EXPECT_EQ(kAccessDenied, fs_.Open("sub", &file));
  EXPECT_EQ(kAccessDenied, fs_.Create("sub", &file));
  // One check covers both refused calls: neither may hand out a File for a directory.
  EXPECT_EQ(nullptr, file);
  EXPECT_EQ(kAccessDenied, fs_.Remove("sub"));
  EXPECT_EQ(kOk, fs_.SyncDirectory("sub"));
  EXPECT_EQ(kPathNotFound, fs_.SyncDirectory("nodir"));
}

// A pipe, a directory or a link under a name: what each open gives, at once, never waiting.
TEST_F(PosixFilesTest, OpensNeverWaitAndTakeOnlyRegularFilesAndOwnOpensNoLink) {
  ASSERT_EQ(0, mkfifo("pipe", 0666));
  ASSERT_EQ(0, mkdir("sub", 0777));
  std::unique_ptr<File> made;
  ASSERT_EQ(kOk, fs_.Create("file", &made));
  ASSERT_EQ(kOk, made->Close());
  ASSERT_EQ(0, symlink("file", "mine"));           // the running user's: a data file may be one
  ASSERT_EQ(0, symlink("missing", "dangling"));
  ASSERT_EQ(0, symlink("pipe", "to-pipe"));
  ASSERT_EQ(0, symlink("mine", "chain"));          // a link to a link is not followed
  const struct {
    const char* name;
    Error open;        // Open and OpenReadOnly
    Error own;         // OpenOwn and OpenOwnReadOnly
    FileKind kind;     // what Stat describes
  } cases[] = {
      {"file", kOk, kOk, FileKind::kRegular},
      {"pipe", kAccessDenied, kAccessDenied, FileKind::kOther},
      {"sub", kAccessDenied, kAccessDenied, FileKind::kDirectory},
      {"mine", kOk, kPathNotFound, FileKind::kLink},
      {"dangling", kFileNotFound, kPathNotFound, FileKind::kLink},
      {"to-pipe", kAccessDenied, kPathNotFound, FileKind::kLink},
      {"chain", kPathNotFound, kPathNotFound, FileKind::kLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<File> file;
    EXPECT_EQ(c.open, fs_.Open(c.name, &file));
    EXPECT_EQ(c.open, fs_.OpenReadOnly(c.name, &file));
    EXPECT_EQ(c.own, fs_.OpenOwn(c.name, &file));
    EXPECT_EQ(c.own, fs_.OpenOwnReadOnly(c.name, &file));
    FileInfo info;
    ASSERT_EQ(kOk, fs_.Stat(c.name, &info));
    EXPECT_EQ(c.kind, info.kind);
    if (c.kind != FileKind::kRegular) {
      EXPECT_NE(kOk, fs_.Create(c.name, &file)) << "never emptied nor made through a link";
      EXPECT_NE(kOk, fs_.CreateNew(c.name, 0666, &file));
    }
  }
  // What a link-followed open gives is the file itself, blocking again for its reads.
  std::unique_ptr<File> file;
  ASSERT_EQ(kOk, fs_.Open("mine", &file));
  size_t done = 0;
  EXPECT_EQ(kOk, file->Write("abc", 3, &done));
  EXPECT_EQ(kOk, file->Close());
  FileInfo info;
  ASSERT_EQ(kOk, fs_.Stat("file", &info));
  EXPECT_EQ(3, info.size);
  EXPECT_GT(info.modified_ns, 0);
}

TEST_F(PosixFilesTest, NamesInsideAnotherDirectory) {
  ASSERT_EQ(0, mkdir("sub", 0777));
  std::unique_ptr<File> file;
  ASSERT_EQ(kOk, fs_.Create(dir_.Path("sub/a.dbf"), &file));
  ASSERT_EQ(kOk, file->Close());
  EXPECT_EQ(kFileNotFound, fs_.Open("sub/b.dbf", &file));
  EXPECT_EQ(kPathNotFound, fs_.Open("sub/a.dbf/b.dbf", &file)) << "a file is not a directory";
  EXPECT_EQ(kPathNotFound, fs_.Rename("sub/a.dbf", "nodir/a.dbf"));
  EXPECT_EQ(kOk, fs_.Rename("sub/a.dbf", "a.dbf"));
  EXPECT_EQ(kOk, fs_.Open("a.dbf", &file));
  // The explicit length 7 keeps the NUL and the x in the name. Without it the string would end at
  // "a.dbf", which exists after the rename, and the open would succeed.
  EXPECT_EQ(kPathNotFound, fs_.Open(std::string("a.dbf\0x", 7), &file)) << "a NUL in the name";
}

TEST_F(PosixFilesTest, PositionsPastFourGigabytes) {
  std::unique_ptr<File> file;
  ASSERT_EQ(kOk, fs_.Create("big.dbt", &file));
  // 4294967808, which cut to 32 bits would be 512; the file would then end at 513 and the size
  // check below would fail.
  constexpr int64_t kFar = (int64_t{1} << 32) + 512;
  size_t done = 0;
  ASSERT_EQ(kOk, file->Seek(kFar));
  ASSERT_EQ(kOk, file->Write("m", 1, &done));
  int64_t size = 0;
  ASSERT_EQ(kOk, file->Size(&size));
  EXPECT_EQ(kFar + 1, size);
  char byte = 0;
  ASSERT_EQ(kOk, file->Seek(kFar));
  ASSERT_EQ(kOk, file->Read(&byte, 1, &done));
  EXPECT_EQ('m', byte);
  // Nothing was ever written just below kFar, so the gap left by the seek must read as a zero
  // byte.
  ASSERT_EQ(kOk, file->Seek(kFar - 1));
  ASSERT_EQ(kOk, file->Read(&byte, 1, &done));
  EXPECT_EQ('\0', byte);
}

TEST(PosixMemory, GrantsSmallBlocksAndRefusesImpossibleOnes) {
  MemorySource& memory = *PosixEnv().memory;
  EXPECT_TRUE(memory.CanObtain(0));
  EXPECT_TRUE(memory.CanObtain(4096));
  EXPECT_FALSE(memory.CanObtain(SIZE_MAX));
  EXPECT_FALSE(memory.CanObtain(SIZE_MAX / 2));
  const int64_t largest = memory.LargestBlock();
  EXPECT_GE(largest, 4096);
  // The answer is an int64_t but has to fit a signed 32-bit number, however much memory the
  // machine has.
  EXPECT_LE(largest, INT32_MAX);
}

TEST(PosixClock, SleepLastsAtLeastTheTimeAsked) {
  Clock& clock = *PosixEnv().clock;
  const uint64_t before = clock.NowMs();
  clock.SleepMs(5);
  const uint64_t after = clock.NowMs();
  EXPECT_GE(after - before, 5u);
  EXPECT_GE(clock.NowMs(), after);
}

TEST(PosixEnvTest, CurrentEnvIsThePosixOneUntilReplaced) {
  EXPECT_EQ(PosixEnv().files, CurrentEnv().files);
  // The cast gives both sides the same pointer type, so the addresses of the two FileSystem
  // objects are compared.
  EXPECT_NE(static_cast<FileSystem*>(&PosixFileSystem()), PosixEnv().files)
      << "the program's files ignore case";
}

}  // namespace
}  // namespace memopack::platform
