// One contract, run over every file system the program or its tests run on: the POSIX file layer
// (in a fresh directory), the case-ignoring names over it and over the in-memory double, and each
// test double with nothing armed, so no double can drift from the real thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "platform/posix_env.h"
#include "support/counting_files.h"
#include "support/fault_file_system.h"
#include "platform/forwarding_file_system.h"
#include "support/memory_file_system.h"
#include "support/power_cut_file_system.h"
#include "support/temp_dir.h"

namespace memopack::platform {
namespace {

// Real files, named relative to a fresh current directory.
struct PosixFiles {
  // Becomes part of the test names through FactoryNames. Each factory offers this constant and
  // files(), and must be default constructible, as the fixture holds it as a plain member.
  static constexpr const char* kName = "Posix";
  // The order of these members matters: cwd is built from dir's path, and being declared later it
  // is destroyed first, while dir still exists.
  testing::TempDir dir;
  testing::ScopedCurrentDirectory cwd{dir.path()};
  FileSystem& files() { return PosixFileSystem(); }
};

// What the program runs on: real files under names that ignore case.
struct DosNamesOverPosix {
  static constexpr const char* kName = "DosNamesOverPosix";
  testing::TempDir dir;
  testing::ScopedCurrentDirectory cwd{dir.path()};
  // Declared after cwd, so the fresh directory is already current when this layer is built.
  DosNameFileSystem names{&PosixFileSystem()};
  FileSystem& files() { return names; }
};

// The store is a member, so it starts empty for every test and needs no directory of its own.
struct MemoryFiles {
  static constexpr const char* kName = "Memory";
  testing::MemoryFileSystem memory;
  FileSystem& files() { return memory; }
};

// The same name layer as over real files, so a difference between the two runs points at the store
// beneath and not at the name matching.
struct DosNamesOverMemory {
  static constexpr const char* kName = "DosNamesOverMemory";
  testing::MemoryFileSystem memory;
  DosNameFileSystem names{&memory};
  FileSystem& files() { return names; }
};

struct PlainWrapper {
  static constexpr const char* kName = "Wrapper";
  testing::MemoryFileSystem memory;
  platform::ForwardingFileSystem wrapper{&memory};
  FileSystem& files() { return wrapper; }
};

// The counting double of the read-once tests.
struct CountingFiles {
  static constexpr const char* kName = "Counting";
  testing::MemoryFileSystem memory;
  testing::CountingFileSystem counting{&memory};
  FileSystem& files() { return counting; }
};

// The fault double with no fault planned, over both stores it is used over.
struct UnarmedFaultsOverMemory {
  static constexpr const char* kName = "UnarmedFaultsOverMemory";
  testing::MemoryFileSystem memory;
  testing::FaultFileSystem faults{&memory};
  FileSystem& files() { return faults; }
};

struct UnarmedFaultsOverPosix {
  static constexpr const char* kName = "UnarmedFaultsOverPosix";
  testing::TempDir dir;
  testing::ScopedCurrentDirectory cwd{dir.path()};
  // Running over real files as well shows that the double forwards calls correctly whatever kind
  // of File object the store hands back.
  testing::FaultFileSystem faults{&PosixFileSystem()};
  FileSystem& files() { return faults; }
};

// The power-cut double while the power stays on.
struct PowerStaysOn {
  static constexpr const char* kName = "PowerCut";
  // Takes no file system to sit on, unlike the wrapping doubles above.
  testing::PowerCutFileSystem power{1};
  FileSystem& files() { return power; }
};

// The test framework builds a new fixture for every test and every factory, so each test starts
// with an empty file system. Tests rely on that when they compare List() with the exact set of
// names they made.
template <typename Factory>
class FileSystemContract : public ::testing::Test {
 protected:
  FileSystem& fs() { return factory_.files(); }

  // Writes `bytes` as the whole file, through the file system under test.
  void Put(const std::string& name, const std::string& bytes) {
    // A failed ASSERT leaves only this helper and not the calling test, which goes on with
    // whatever was stored. The check of `done` catches a write that answers kOk but stores less.
    std::unique_ptr<File> file;
    ASSERT_EQ(kOk, fs().Create(name, &file));
    size_t done = 0;
    ASSERT_EQ(kOk, file->Write(bytes.data(), bytes.size(), &done));
    ASSERT_EQ(bytes.size(), done);
    ASSERT_EQ(kOk, file->Close());
  }

  // Returns null after a failed open, having recorded the failure; callers assert on the pointer
  // before using it.
  std::unique_ptr<File> OpenOrFail(const std::string& name) {
    std::unique_ptr<File> file;
    EXPECT_EQ(kOk, fs().Open(name, &file));
    return file;
  }

  // The whole file, or "<missing>" when it cannot be opened.
  std::string Get(const std::string& name) {
    std::unique_ptr<File> file;
    // Any error gives this text, not just a missing file; tests that care which error it was call
    // Open themselves.
    if (fs().Open(name, &file) != kOk) return "<missing>";
    int64_t size = -1;
    EXPECT_EQ(kOk, file->Size(&size));
    // Sized to the file, so the read below ends exactly at the end and must answer kOk. For an
    // empty file it asks for 0 bytes, which is no error either.
    std::string bytes(static_cast<size_t>(size), '?');
    size_t done = 0;
    EXPECT_EQ(kOk, file->Read(bytes.data(), bytes.size(), &done));
    EXPECT_EQ(kOk, file->Close());
    return bytes;
  }

  // Sorted, because the contract promises no order for ListDirectory and real directories return
  // names in any order.
  std::vector<std::string> List() {
    std::vector<std::string> names;
    EXPECT_EQ(kOk, fs().ListDirectory(".", &names));
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  Factory factory_;
};

using Factories =
    ::testing::Types<PosixFiles, DosNamesOverPosix, MemoryFiles, DosNamesOverMemory, PlainWrapper,
                     CountingFiles, UnarmedFaultsOverMemory, UnarmedFaultsOverPosix, PowerStaysOn>;
class FactoryNames {
 public:
  // The framework calls this with the position of the type in the list; ignoring it keeps test
  // names stable when factories are added or moved.
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};
TYPED_TEST_SUITE(FileSystemContract, Factories, FactoryNames);

// The size is checked through the handle and the contents again after closing, so the old bytes
// may not come back later.
TYPED_TEST(FileSystemContract, CreateEmptiesAnExistingFile) {
  this->Put("a.dbf", "hello");
  std::unique_ptr<File> file;
  ASSERT_EQ(kOk, this->fs().Create("a.dbf", &file));
  int64_t size = -1;
  EXPECT_EQ(kOk, file->Size(&size));
  EXPECT_EQ(0, size);
  EXPECT_EQ(kOk, file->Close());
  EXPECT_EQ("", this->Get("a.dbf"));
}

// A missing last part and a missing directory are different errors, and every call has to tell
// them apart. The empty listing at the end shows that no refused call left a file or directory
// behind.
TYPED_TEST(FileSystemContract, MissingNamesGiveFileOrPathNotFound) {
  struct Case {
    const char* name;
    Error expected;
  };
  for (const Case& c :
       {Case{"missing.dbf", kFileNotFound}, Case{"nodir/missing.dbf", kPathNotFound}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<File> file;
    EXPECT_EQ(c.expected, this->fs().Open(c.name, &file));
    EXPECT_EQ(nullptr, file);
    EXPECT_EQ(c.expected, this->fs().Remove(c.name));
    // The target's directory exists, so the error can only come from the source name.
    EXPECT_EQ(c.expected, this->fs().Rename(c.name, "new.dbf"));
  }
  std::unique_ptr<File> file;
  EXPECT_EQ(kPathNotFound, this->fs().Create("nodir/new.dbf", &file));
  EXPECT_EQ(nullptr, file);
  std::vector<std::string> names;
  EXPECT_EQ(kPathNotFound, this->fs().ListDirectory("nodir", &names));
  EXPECT_EQ(std::vector<std::string>{}, this->List());
}

// Writing at 2 gives "abXYef". Reading three bytes from 1 gives "bXY" and leaves the position at
// 4, from which the next two are "ef".
TYPED_TEST(FileSystemContract, ReadsAndWritesAtThePosition) {
  this->Put("a.dbf", "abcdef");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  size_t done = 0;
  ASSERT_EQ(kOk, file->Seek(2));
  ASSERT_EQ(kOk, file->Write("XY", 2, &done));
  EXPECT_EQ(2u, done);
  char buffer[3] = {};
  ASSERT_EQ(kOk, file->Seek(1));
  ASSERT_EQ(kOk, file->Read(buffer, 3, &done));
  EXPECT_EQ("bXY", std::string(buffer, done));
  ASSERT_EQ(kOk, file->Read(buffer, 2, &done));  // the position moved past what was read
  EXPECT_EQ("ef", std::string(buffer, done));
  ASSERT_EQ(kOk, file->Close());
  EXPECT_EQ("abXYef", this->Get("a.dbf"));
}

// From offset 1 of three bytes, a read of five gets two and still answers kShortRead. At the end
// and beyond it the error is the same with nothing delivered, so `done` is what tells the cases
// apart.
TYPED_TEST(FileSystemContract, ShortReadDeliversTheBytesBeforeTheEnd) {
  this->Put("a.dbf", "abc");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  struct Case {
    int64_t position;
    const char* delivered;
  };
  for (const Case& c : {Case{1, "bc"}, Case{3, ""}, Case{10, ""}}) {
    SCOPED_TRACE(c.position);
    char buffer[5] = {};
    size_t done = 99;
    // Positioning past the end is accepted; it is the read that comes up short.
    ASSERT_EQ(kOk, file->Seek(c.position));
    EXPECT_EQ(kShortRead, file->Read(buffer, sizeof buffer, &done));
    EXPECT_EQ(c.delivered, std::string(buffer, done));
  }
}

// Two bytes and a write at offset 5 give size 6, with offsets 2 to 4 filled with zeros.
TYPED_TEST(FileSystemContract, WritePastTheEndGrowsTheFileWithZeroBytes) {
  this->Put("a.dbf", "ab");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  size_t done = 0;
  ASSERT_EQ(kOk, file->Seek(5));
  ASSERT_EQ(kOk, file->Write("z", 1, &done));
  int64_t size = 0;
  ASSERT_EQ(kOk, file->Size(&size));
  EXPECT_EQ(6, size);
  ASSERT_EQ(kOk, file->Sync());
  ASSERT_EQ(kOk, file->Close());
  // The explicit length is needed, as a string built from the literal alone would stop at the
  // first zero byte.
  EXPECT_EQ(std::string("ab\0\0\0z", 6), this->Get("a.dbf"));
}

// Truncate takes no length: the current position becomes the new size, so callers have to seek
// first.
TYPED_TEST(FileSystemContract, TruncateCutsAtThePosition) {
  this->Put("a.dbf", "abcdef");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(kOk, file->Seek(3));
  ASSERT_EQ(kOk, file->Truncate());
  int64_t size = 0;
  ASSERT_EQ(kOk, file->Size(&size));
  EXPECT_EQ(3, size);
  ASSERT_EQ(kOk, file->Close());
  EXPECT_EQ("abc", this->Get("a.dbf"));
}

// A refused seek must leave the position alone, or a caller that ignores the error would go on at
// an undefined place.
TYPED_TEST(FileSystemContract, NegativeSeekIsRefused) {
  this->Put("a.dbf", "abc");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(kGeneralFailure, file->Seek(-1));
  char byte = 0;
  size_t done = 0;
  EXPECT_EQ(kOk, file->Read(&byte, 1, &done));  // the position stayed at 0
  EXPECT_EQ('a', byte);
}

// A closed File object stays valid to call and answers an error, also for a second Close.
TYPED_TEST(FileSystemContract, EveryCallAfterCloseAnswersNotOpen) {
  this->Put("a.dbf", "abc");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(kOk, file->Close());
  char byte = 0;
  size_t done = 7;
  int64_t size = 0;
  EXPECT_EQ(kFileNotOpen, file->Close());
  EXPECT_EQ(kFileNotOpen, file->Seek(0));
  EXPECT_EQ(kFileNotOpen, file->Read(&byte, 1, &done));
  // The count is cleared even on refusal, so a caller that looks only at `done` does not take an
  // old value for bytes read.
  EXPECT_EQ(0u, done);
  EXPECT_EQ(kFileNotOpen, file->Write(&byte, 1, &done));
  EXPECT_EQ(kFileNotOpen, file->Truncate());
  EXPECT_EQ(kFileNotOpen, file->Size(&size));
  EXPECT_EQ(kFileNotOpen, file->Sync());
  EXPECT_EQ(kFileNotOpen, file->Lock(0, 1));
  EXPECT_EQ(kFileNotOpen, file->Unlock(0, 1));
  FileInfo info;
  EXPECT_EQ(kFileNotOpen, file->Describe(&info));
  EXPECT_EQ(kFileNotOpen, file->SetPermissions(0600));
  EXPECT_EQ(kFileNotOpen, file->SetOwner(0, 0));
  // Shows that the refused Write and Truncate did not reach the file.
  EXPECT_EQ("abc", this->Get("a.dbf"));
}

// The POSIX rename call silently replaces an existing target, so the real file layer has to refuse
// this itself. Both files must come through unchanged.
TYPED_TEST(FileSystemContract, RenameNeverReplacesAFile) {
  this->Put("a.dbf", "one");
  this->Put("b.dbf", "two");
  EXPECT_EQ(kAccessDenied, this->fs().Rename("a.dbf", "b.dbf"));
  EXPECT_EQ("one", this->Get("a.dbf"));
  EXPECT_EQ("two", this->Get("b.dbf"));
  // The target exists here too, so renaming a file to its own name is refused and not treated as a
  // successful no-op.
  EXPECT_EQ(kAccessDenied, this->fs().Rename("a.dbf", "a.dbf"));
  EXPECT_EQ("one", this->Get("a.dbf"));
}

// The second rename from the old name shows that the entry moved and was not copied.
TYPED_TEST(FileSystemContract, RenameMovesTheFile) {
  this->Put("a.dbf", "one");
  EXPECT_EQ(kOk, this->fs().Rename("a.dbf", "c.dbf"));
  EXPECT_EQ("<missing>", this->Get("a.dbf"));
  EXPECT_EQ("one", this->Get("c.dbf"));
  EXPECT_EQ(kFileNotFound, this->fs().Rename("a.dbf", "d.dbf"));
  EXPECT_EQ((std::vector<std::string>{"c.dbf"}), this->List());
}

// Removing the name a second time is an error, so callers can tell whether there was anything to
// remove.
TYPED_TEST(FileSystemContract, RemoveDeletesTheFile) {
  this->Put("a.dbf", "one");
  this->Put("b.dbf", "two");
  EXPECT_EQ(kOk, this->fs().Remove("a.dbf"));
  EXPECT_EQ("<missing>", this->Get("a.dbf"));
  EXPECT_EQ(kFileNotFound, this->fs().Remove("a.dbf"));
  EXPECT_EQ((std::vector<std::string>{"b.dbf"}), this->List());
}

TYPED_TEST(FileSystemContract, ListsTheDirectoryWithoutDotEntries) {
  this->Put("b.dbf", "");
  this->Put("a.dbf", "");
  EXPECT_EQ((std::vector<std::string>{"a.dbf", "b.dbf"}), this->List());
  std::vector<std::string> names;
  // An empty path means the current directory, like ".". The count of 2 also rules out "." and
  // ".." entries.
  EXPECT_EQ(kOk, this->fs().ListDirectory("", &names));
  EXPECT_EQ(2u, names.size());
  EXPECT_EQ(kOk, this->fs().SyncDirectory("."));
  EXPECT_EQ(kOk, this->fs().MarkShareable("a.dbf"));
  // A missing name is no error here, so callers need not check for the file first.
  EXPECT_EQ(kOk, this->fs().MarkShareable("missing.dbf"));
}

// A range is a start and a length, so (4, 4) covers bytes 4 to 7, (7, 10) shares byte 7 with it,
// (0, 5) shares byte 4, and (8, 4) shares none. Classic POSIX record locks belong to the process
// and would let all three opens in this test lock the same bytes; the contract asks for owners per
// open.
TYPED_TEST(FileSystemContract, LocksBelongToOneOpen) {
  this->Put("a.dbf", std::string(32, 'x'));
  auto holder = this->OpenOrFail("a.dbf");
  auto other = this->OpenOrFail("a.dbf");
  auto bystander = this->OpenOrFail("a.dbf");
  ASSERT_TRUE(holder && other && bystander);

  ASSERT_EQ(kOk, holder->Lock(4, 4));
  EXPECT_EQ(kOk, holder->Lock(4, 4)) << "an open's own ranges never conflict";
  EXPECT_EQ(kLockViolation, other->Lock(4, 4));
  EXPECT_EQ(kLockViolation, other->Lock(7, 10)) << "overlaps the last held byte";
  EXPECT_EQ(kLockViolation, other->Lock(0, 5)) << "overlaps the first held byte";
  EXPECT_EQ(kOk, other->Lock(8, 4)) << "adjacent, not overlapping";
  EXPECT_EQ(kOk, other->Unlock(8, 4));

  // Classic POSIX record locks are all dropped when the process closes any descriptor of the file.
  // Here the holder's lock has to outlast that.
  ASSERT_EQ(kOk, bystander->Close());
  EXPECT_EQ(kLockViolation, other->Lock(4, 4)) << "closing another open kept the lock";

  // One unlock is enough although the range was locked twice: locks by the same open are not
  // counted.
  ASSERT_EQ(kOk, holder->Unlock(4, 4));
  ASSERT_EQ(kOk, other->Lock(4, 4)) << "released by its unlock";
  EXPECT_EQ(kLockViolation, holder->Lock(4, 4));
  ASSERT_EQ(kOk, other->Close());
  EXPECT_EQ(kOk, holder->Lock(4, 4)) << "released when its own open closed";
}

// After the successful read, a missing name is tried, because an open that creates files on demand
// would otherwise pass unnoticed.
TYPED_TEST(FileSystemContract, ReadOnlyOpenReadsAndMakesNothing) {
  this->Put("a.dbf", "hello");
  std::unique_ptr<File> file;
  ASSERT_EQ(kOk, this->fs().OpenReadOnly("a.dbf", &file));
  ASSERT_NE(nullptr, file);
  std::string bytes(5, '?');
  size_t done = 0;
  EXPECT_EQ(kOk, file->Read(bytes.data(), bytes.size(), &done));
  EXPECT_EQ("hello", bytes.substr(0, done));
  EXPECT_EQ(kOk, file->Close());

  std::unique_ptr<File> missing;
  EXPECT_EQ(kFileNotFound, this->fs().OpenReadOnly("missing.dbf", &missing));
  EXPECT_EQ(nullptr, missing);
  EXPECT_EQ(std::vector<std::string>{"a.dbf"}, this->List()) << "a read-only open made a file";
  EXPECT_EQ("hello", this->Get("a.dbf"));
}

// A read-only open can ask about a range without taking it. With byte 0 held, (0, 8) conflicts,
// while (1, 4) covers bytes 1 to 4 and is free.
TYPED_TEST(FileSystemContract, LockTestAsksWithoutHolding) {
  this->Put("a.dbf", std::string(32, 'x'));
  auto holder = this->OpenOrFail("a.dbf");
  std::unique_ptr<File> asker;
  ASSERT_EQ(kOk, this->fs().OpenReadOnly("a.dbf", &asker));
  ASSERT_TRUE(holder && asker);

  EXPECT_EQ(kOk, asker->TestLock(0, 1)) << "nobody holds it";
  ASSERT_EQ(kOk, holder->Lock(0, 1));
  EXPECT_EQ(kLockViolation, asker->TestLock(0, 1));
  EXPECT_EQ(kLockViolation, asker->TestLock(0, 8)) << "overlaps the held byte";
  EXPECT_EQ(kOk, asker->TestLock(1, 4)) << "next to it, not over it";
  ASSERT_EQ(kOk, holder->Unlock(0, 1));

  EXPECT_EQ(kOk, asker->TestLock(0, 1));
  // A third open is used, since a lock left behind by the asker would not conflict with the
  // asker's own calls.
  auto taker = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, taker);
  EXPECT_EQ(kOk, taker->Lock(0, 1)) << "the test kept a lock";
  EXPECT_EQ(kOk, taker->Close());
  EXPECT_EQ(kOk, asker->Close());
  EXPECT_EQ(kOk, holder->Close());
}

// In the POSIX lock calls a length of 0 means everything to the end of the file, and negative
// lengths can have a meaning too. Here both are refused, so a miscomputed range cannot lock more
// than intended.
TYPED_TEST(FileSystemContract, LockRefusesAnEmptyOrNegativeRange) {
  this->Put("a.dbf", "abc");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(kGeneralFailure, file->Lock(0, 0));
  EXPECT_EQ(kGeneralFailure, file->Lock(-1, 2));
  EXPECT_EQ(kGeneralFailure, file->Unlock(0, -3));
}

// The handle follows the file and not its name: the byte written after the rename turns up under
// b.dbf.
TYPED_TEST(FileSystemContract, AnOpenFileOutlivesItsName) {
  this->Put("a.dbf", "one");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(kOk, this->fs().Rename("a.dbf", "b.dbf"));
  size_t done = 0;
  ASSERT_EQ(kOk, file->Seek(3));
  ASSERT_EQ(kOk, file->Write("+", 1, &done));
  ASSERT_EQ(kOk, file->Close());
  EXPECT_EQ("one+", this->Get("b.dbf"));
}

// Removal takes away the name only; an open handle can still read the bytes until it is closed.
TYPED_TEST(FileSystemContract, AnOpenFileOutlivesItsRemoval) {
  this->Put("a.dbf", "one");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  FileInfo before;
  ASSERT_EQ(kOk, file->Describe(&before));
  ASSERT_EQ(kOk, this->fs().Remove("a.dbf"));
  EXPECT_EQ(std::vector<std::string>{}, this->List());
  char buffer[3] = {};
  size_t done = 0;
  EXPECT_EQ(kOk, file->Read(buffer, 3, &done));
  EXPECT_EQ("one", std::string(buffer, done));
  // Done while the first file is still open. On a POSIX system its inode number is then still
  // taken and cannot be given to the new file, which keeps the identity comparison below
  // meaningful.
  this->Put("a.dbf", "two");
  FileInfo after;
  ASSERT_EQ(kOk, this->fs().Stat("a.dbf", &after));
  EXPECT_NE(before.identity, after.identity) << "a new file under the old name";
  EXPECT_EQ(kOk, file->Close());
  EXPECT_EQ("two", this->Get("a.dbf"));
}

// Bytes are shared between opens, but each has its own position: the writer's seek to 3 does not
// move the reader, which still starts at 0 and gets all four bytes.
TYPED_TEST(FileSystemContract, TwoOpensOfAFileSeeOneAnothersChanges) {
  this->Put("a.dbf", "abc");
  auto writer = this->OpenOrFail("a.dbf");
  auto reader = this->OpenOrFail("a.dbf");
  ASSERT_TRUE(writer && reader);
  size_t done = 0;
  ASSERT_EQ(kOk, writer->Seek(3));
  ASSERT_EQ(kOk, writer->Write("d", 1, &done));
  char buffer[4] = {};
  ASSERT_EQ(kOk, reader->Read(buffer, 4, &done));
  EXPECT_EQ("abcd", std::string(buffer, done));
  std::unique_ptr<File> emptied;
  // Create has to empty the existing file in place. A new file under the same name would leave the
  // reader with its old four bytes.
  ASSERT_EQ(kOk, this->fs().Create("a.dbf", &emptied));
  int64_t size = -1;
  ASSERT_EQ(kOk, reader->Size(&size));
  EXPECT_EQ(0, size) << "Create empties the file every open sees";
  EXPECT_EQ(kOk, emptied->Close());
}

// The counts start at 9 so that the expected 0 must be written by the calls. A zero-byte read is
// not a short read.
TYPED_TEST(FileSystemContract, NoBytesMovedIsNoError) {
  this->Put("a.dbf", "abc");
  auto file = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, file);
  char byte = 0;
  size_t done = 9;
  EXPECT_EQ(kOk, file->Read(&byte, 0, &done));
  EXPECT_EQ(0u, done);
  done = 9;
  EXPECT_EQ(kOk, file->Write(&byte, 0, &done));
  EXPECT_EQ(0u, done);
  EXPECT_EQ(kOk, file->Close());
  EXPECT_EQ("abc", this->Get("a.dbf"));
}

TYPED_TEST(FileSystemContract, AFileDestroyedWithoutCloseReleasesItsLocks) {
  this->Put("a.dbf", std::string(8, 'x'));
  auto other = this->OpenOrFail("a.dbf");
  ASSERT_NE(nullptr, other);
  {
    // The inner scope ends the holder's life without a Close. Byte 2 lies in its range 0 to 3, so
    // the lock after the scope succeeds only if destruction let go of it.
    auto holder = this->OpenOrFail("a.dbf");
    ASSERT_NE(nullptr, holder);
    ASSERT_EQ(kOk, holder->Lock(0, 4));
    EXPECT_EQ(kLockViolation, other->Lock(2, 1));
  }
  EXPECT_EQ(kOk, other->Lock(2, 1));
}

// The calls that take a name exactly as spelled must make the same distinction as the others
// between a missing directory and a missing file.
TYPED_TEST(FileSystemContract, ExactCallsGivePathNotFoundForAMissingDirectory) {
  FileInfo info;
  EXPECT_EQ(kPathNotFound, this->fs().Stat("nodir/a.dbf", &info));
  std::unique_ptr<File> file;
  EXPECT_EQ(kPathNotFound, this->fs().CreateNew("nodir/a.dbf", 0600, &file));
  EXPECT_EQ(nullptr, file);
  EXPECT_EQ(kPathNotFound, this->fs().RemoveExact("nodir/a.dbf"));
  EXPECT_EQ(kPathNotFound, this->fs().RenameExact("nodir/a.dbf", "b.dbf"));
  EXPECT_EQ(kPathNotFound, this->fs().SyncDirectory("nodir"));
  EXPECT_EQ(std::vector<std::string>{}, this->List());
}

}  // namespace
}  // namespace memopack::platform

namespace memopack::platform {
namespace {

TYPED_TEST(FileSystemContract, AFileKeepsItsIdentityUnderEveryName) {
  this->Put("a.dbf", "one");
  this->Put("b.dbf", "two");
  FileInfo a;
  FileInfo b;
  ASSERT_EQ(kOk, this->fs().Stat("a.dbf", &a));
  ASSERT_EQ(kOk, this->fs().Stat("b.dbf", &b));
  // Comes before the comparisons, which would say little about identities that were never filled
  // in.
  EXPECT_TRUE(a.identity.Known());
  EXPECT_NE(a.identity, b.identity);
  EXPECT_EQ(FileKind::kRegular, a.kind);
  EXPECT_EQ(3, a.size);

  // The identity belongs to the file, so it survives the new name, and Stat by name and Describe
  // through an open handle have to agree on it.
  ASSERT_EQ(kOk, this->fs().RenameExact("a.dbf", "c.dbf"));
  FileInfo renamed;
  ASSERT_EQ(kOk, this->fs().Stat("c.dbf", &renamed));
  EXPECT_EQ(a.identity, renamed.identity);
  EXPECT_EQ(kFileNotFound, this->fs().Stat("a.dbf", &renamed));

  auto file = this->OpenOrFail("c.dbf");
  ASSERT_NE(nullptr, file);
  FileInfo described;
  ASSERT_EQ(kOk, file->Describe(&described));
  EXPECT_EQ(a.identity, described.identity);
  EXPECT_EQ(a.permissions, described.permissions);
  EXPECT_EQ(kOk, file->Close());
}

// Creation must fail if the name is taken, so existing contents are neither opened nor emptied.
TYPED_TEST(FileSystemContract, CreateNewNeverTouchesAnExistingEntryAndGrantsNoMoreBits) {
  this->Put("a.dbf", "keep");
  std::unique_ptr<File> file;
  EXPECT_EQ(kAccessDenied, this->fs().CreateNew("a.dbf", 0600, &file));
  EXPECT_EQ(nullptr, file);
  EXPECT_EQ("keep", this->Get("a.dbf"));

  ASSERT_EQ(kOk, this->fs().CreateNew("n.dbt", 0640, &file));
  FileInfo info;
  ASSERT_EQ(kOk, file->Describe(&info));
  // The mode is an upper limit, as the process's umask may clear bits from it: with a umask of
  // 077, 0640 becomes 0600 and passes. Only bits outside 0640 are wrong.
  EXPECT_EQ(0u, info.permissions & ~0640u) << std::oct << info.permissions;
  EXPECT_EQ(0, info.size);
  // Setting permissions afterwards is not subject to the umask, so here the exact value is
  // expected.
  ASSERT_EQ(kOk, file->SetPermissions(0604));
  ASSERT_EQ(kOk, file->SetOwner(info.owner, info.group)) << "giving a file to its own owner";
  ASSERT_EQ(kOk, file->Describe(&info));
  EXPECT_EQ(0604u, info.permissions) << std::oct << info.permissions;
  EXPECT_EQ(kOk, file->Close());
}

// Where the ordinary calls may ignore case, these must not: a name differing only in case counts
// as missing, so somebody else's file is not removed or renamed by accident. RenameExact still
// refuses a taken target.
TYPED_TEST(FileSystemContract, ExactCallsRemoveAndRenameOnlyTheNameAsSpelled) {
  this->Put("q5memo.dbt", "user");
  EXPECT_EQ(kFileNotFound, this->fs().RemoveExact("Q5MEMO.DBT"));
  EXPECT_EQ(kFileNotFound, this->fs().RenameExact("Q5MEMO.DBT", "x.dbt"));
  FileInfo info;
  EXPECT_EQ(kFileNotFound, this->fs().Stat("Q5MEMO.DBT", &info));
  this->Put("b.dbt", "b");
  EXPECT_EQ(kAccessDenied, this->fs().RenameExact("b.dbt", "q5memo.dbt"));
  ASSERT_EQ(kOk, this->fs().RemoveExact("b.dbt"));
  EXPECT_EQ((std::vector<std::string>{"q5memo.dbt"}), this->List());
}

}  // namespace
}  // namespace memopack::platform
