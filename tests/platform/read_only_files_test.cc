// The file system that cannot change anything, over the POSIX file layer (in a fresh directory)
// and over the in-memory double: what would change a file or a name is refused and leaves it as
// it was, reads and lock tests go through; and the POSIX layer's own read-only open and lock test.
#include "platform/read_only_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/posix_env.h"
#include "support/memory_file_system.h"
#include "support/temp_dir.h"

namespace memopack::platform {
namespace {

// Gives the tests the real file layer inside a fresh current directory, so plain names land there.
// The directory is declared first because the second member needs its path, and it is removed only
// after the old current directory is back.
struct PosixFiles {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory cwd{dir.path()};
  FileSystem& files() { return PosixFileSystem(); }
};

// Offers the same files() as PosixFiles, which is all the fixture asks of a factory.
struct MemoryFiles {
  testing::MemoryFileSystem memory;
  FileSystem& files() { return memory; }
};

template <typename Factory>
class ReadOnlyFilesTest : public ::testing::Test {
 protected:
  // The unrestricted file system. Put, Get and Listing work on it directly, so set-up and final
  // checks do not depend on the read-only layer under test.
  FileSystem& base() { return factory_.files(); }

  // Closes the file, so no open or lock from the set-up is left when the test starts. A failed
  // ASSERT here ends only this helper, not the test.
  void Put(const std::string& name, const std::string& bytes) {
    std::unique_ptr<File> file;
    ASSERT_EQ(kOk, base().Create(name, &file));
    size_t done = 0;
    ASSERT_EQ(kOk, file->Write(bytes.data(), bytes.size(), &done));
    ASSERT_EQ(kOk, file->Close());
  }

  // A file that will not open yields "<missing>", so the caller's comparison fails with a readable
  // text. The file is closed when the pointer goes out of scope.
  std::string Get(const std::string& name) {
    std::unique_ptr<File> file;
    if (base().Open(name, &file) != kOk) return "<missing>";
    int64_t size = 0;
    EXPECT_EQ(kOk, file->Size(&size));
    std::string bytes(static_cast<size_t>(size), '?');
    size_t done = 0;
    EXPECT_EQ(kOk, file->Read(bytes.data(), bytes.size(), &done));
    return bytes;
  }

  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    EXPECT_EQ(kOk, base().ListDirectory(".", &names));
    // Directories are listed in no promised order, so the names are sorted before two listings are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  Factory factory_;
};

using Factories = ::testing::Types<PosixFiles, MemoryFiles>;
// Each TYPED_TEST below runs once per factory. The fixture is a template, so its members are
// reached through this->.
TYPED_TEST_SUITE(ReadOnlyFilesTest, Factories);

TYPED_TEST(ReadOnlyFilesTest, NothingThroughItChangesAFileOrAName) {
  this->Put("DATA.DBF", "0123456789");
  ReadOnlyFileSystem read_only(&this->base());
  // Taken before the refused calls and compared at the end, so a file created, renamed or removed
  // in spite of the answer would show.
  const std::vector<std::string> names = this->Listing();

  std::unique_ptr<File> made;
  EXPECT_EQ(kAccessDenied, read_only.Create("NEW.DBT", &made));
  EXPECT_EQ(kAccessDenied, read_only.Create("DATA.DBF", &made));
  EXPECT_EQ(kAccessDenied, read_only.CreateNew("NEW.DBT", 0644, &made));
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(kAccessDenied, read_only.Rename("DATA.DBF", "OTHER.DBF"));
  EXPECT_EQ(kAccessDenied, read_only.RenameExact("DATA.DBF", "OTHER.DBF"));
  EXPECT_EQ(kAccessDenied, read_only.Remove("DATA.DBF"));
  EXPECT_EQ(kAccessDenied, read_only.RemoveExact("DATA.DBF"));
  EXPECT_EQ(kAccessDenied, read_only.SyncDirectory("."));
  // Unlike the calls above, this one answers kOk instead of kAccessDenied.
  EXPECT_EQ(kOk, read_only.MarkShareable("DATA.DBF"));

  // Both ways of opening must give a file with the same limits.
  for (const bool read_only_open : {false, true}) {
    SCOPED_TRACE(read_only_open ? "OpenReadOnly" : "Open");
    std::unique_ptr<File> file;
    ASSERT_EQ(kOk, read_only_open ? read_only.OpenReadOnly("DATA.DBF", &file)
                                  : read_only.Open("DATA.DBF", &file));
    ASSERT_EQ(kOk, file->Seek(2));
    char bytes[4] = {};
    size_t done = 0;
    EXPECT_EQ(kOk, file->Read(bytes, 4, &done));
    EXPECT_EQ(std::string(bytes, 4), "2345");
    int64_t size = 0;
    EXPECT_EQ(kOk, file->Size(&size));
    EXPECT_EQ(size, 10);
    FileInfo info;
    EXPECT_EQ(kOk, file->Describe(&info));
    EXPECT_EQ(kOk, file->Seek(0));
    EXPECT_EQ(kAccessDenied, file->Write("xx", 2, &done));
    // The read above left 4 here, so the refused write has to set the count back to 0 itself.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(kAccessDenied, file->Truncate());
    EXPECT_EQ(kAccessDenied, file->Sync());
    EXPECT_EQ(kAccessDenied, file->SetPermissions(0600));
    EXPECT_EQ(kAccessDenied, file->SetOwner(0, 0));
    EXPECT_EQ(kAccessDenied, file->Lock(0, 1));
    EXPECT_EQ(kOk, file->Close());
  }
  std::unique_ptr<File> missing;
  EXPECT_EQ(kFileNotFound, read_only.Open("MISSING.DBF", &missing));
  FileInfo info;
  EXPECT_EQ(kOk, read_only.Stat("DATA.DBF", &info));
  EXPECT_EQ(info.size, 10);

  EXPECT_EQ(this->Get("DATA.DBF"), "0123456789");
  EXPECT_EQ(this->Listing(), names);
}

// The lock is held through the base file system and asked about through the read-only one. Both
// opens are in one process, so the conflict must be seen between opens; plain per-process record
// locks would not report it.
TYPED_TEST(ReadOnlyFilesTest, ALockHeldThroughAnotherOpenIsSeenAndNoneIsLeft) {
  this->Put("Q5PACK.LCK", "");
  ReadOnlyFileSystem read_only(&this->base());
  std::unique_ptr<File> looking;
  ASSERT_EQ(kOk, read_only.Open("Q5PACK.LCK", &looking));
  EXPECT_EQ(kOk, looking->TestLock(0, 1));

  std::unique_ptr<File> holder;
  ASSERT_EQ(kOk, this->base().Open("Q5PACK.LCK", &holder));
  ASSERT_EQ(kOk, holder->Lock(0, 1));
  EXPECT_EQ(kLockViolation, looking->TestLock(0, 1));
  ASSERT_EQ(kOk, holder->Unlock(0, 1));
  // The answer follows the current state: once the holder lets go, the same open sees the byte as
  // free.
  EXPECT_EQ(kOk, looking->TestLock(0, 1));
  // The test took nothing that outlives it: another open locks the byte.
  EXPECT_EQ(kOk, holder->Lock(0, 1));
  EXPECT_EQ(kOk, holder->Unlock(0, 1));
}

// A descriptor opened for reading only: it reads, it cannot write, it can ask about locks; and it
// opens where an open for writing is refused (for a user without write permission).
TEST(PosixReadOnlyOpenTest, ReadsNeverWritesAndOpensWhereWritingIsRefused) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory cwd(dir.path());
  FileSystem& files = PosixFileSystem();
  {
    std::unique_ptr<File> file;
    ASSERT_EQ(kOk, files.Create("DATA.DBF", &file));
    size_t done = 0;
    ASSERT_EQ(kOk, file->Write("abc", 3, &done));
  }
  // Nobody may write from here on. The block above has already closed the writing open, so the
  // next one starts from these permissions.
  ASSERT_EQ(0, ::chmod("DATA.DBF", 0444));
  std::unique_ptr<File> file;
  ASSERT_EQ(kOk, files.OpenReadOnly("DATA.DBF", &file));
  size_t done = 0;
  // Asks only for some failure: which code the system gives for a write on such a descriptor is
  // left open.
  EXPECT_NE(kOk, file->Write("zz", 2, &done));
  EXPECT_EQ(done, 0u);
  char bytes[3] = {};
  ASSERT_EQ(kOk, file->Seek(0));
  EXPECT_EQ(kOk, file->Read(bytes, 3, &done));
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(kOk, file->TestLock(0, 1));
  // Root passes over permission bits, so the refusal can be checked only for other users.
  if (::geteuid() != 0) {
    std::unique_ptr<File> writable;
    EXPECT_EQ(kAccessDenied, files.Open("DATA.DBF", &writable));
  }
}

}  // namespace
}  // namespace memopack::platform
