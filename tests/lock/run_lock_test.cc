#include "lock/run_lock.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pass/pack_fixture.h"
#include "support/fault_file_system.h"
#include "platform/forwarding_file_system.h"

namespace memopack::testing {
namespace {

// Passes every call on, and keeps the order of the names the run reached, with the answer that
// another open of the lock file got for the run lock at each of them.
class WatchedFileSystem : public platform::ForwardingFileSystem {
 public:
  explicit WatchedFileSystem(platform::FileSystem* base) : platform::ForwardingFileSystem(base) {}

  struct Call {
    std::string name;
    platform::Error lock_elsewhere;  // another open's try of the run lock at that moment
  };
  const std::vector<Call>& calls() const { return calls_; }

  platform::Error Create(std::string_view name, std::unique_ptr<platform::File>* file) override {
    Note(name);
    return platform::ForwardingFileSystem::Create(name, file);
  }
  platform::Error Open(std::string_view name, std::unique_ptr<platform::File>* file) override {
    Note(name);
    return platform::ForwardingFileSystem::Open(name, file);
  }
  platform::Error OpenReadOnly(std::string_view name,
                               std::unique_ptr<platform::File>* file) override {
    Note(name);
    return platform::ForwardingFileSystem::OpenReadOnly(name, file);
  }
  platform::Error OpenOwn(std::string_view name, std::unique_ptr<platform::File>* file) override {
    Note(name);
    return platform::ForwardingFileSystem::OpenOwn(name, file);
  }
  platform::Error OpenOwnReadOnly(std::string_view name,
                                  std::unique_ptr<platform::File>* file) override {
    Note(name);
    return platform::ForwardingFileSystem::OpenOwnReadOnly(name, file);
  }
  platform::Error Rename(std::string_view from, std::string_view to) override {
    Note(from);
    return platform::ForwardingFileSystem::Rename(from, to);
  }
  platform::Error Remove(std::string_view name) override {
    Note(name);
    return platform::ForwardingFileSystem::Remove(name);
  }
  platform::Error ListDirectory(std::string_view directory,
                                std::vector<std::string>* names) override {
    Note("(list)");
    return platform::ForwardingFileSystem::ListDirectory(directory, names);
  }
  platform::Error Stat(std::string_view name, platform::FileInfo* info) override {
    Note(name);
    return platform::ForwardingFileSystem::Stat(name, info);
  }
  platform::Error CreateNew(std::string_view name, uint32_t permissions,
                            std::unique_ptr<platform::File>* file) override {
    Note(name);
    return platform::ForwardingFileSystem::CreateNew(name, permissions, file);
  }
  platform::Error RenameExact(std::string_view from, std::string_view to) override {
    Note(from);
    return platform::ForwardingFileSystem::RenameExact(from, to);
  }
  platform::Error RemoveExact(std::string_view name) override {
    Note(name);
    return platform::ForwardingFileSystem::RemoveExact(name);
  }

 private:
  void Note(std::string_view name) {
    platform::Error elsewhere = platform::kFileNotFound;
    std::unique_ptr<platform::File> other;
    if (name != kRunLockName && base().Open(kRunLockName, &other) == platform::kOk) {
      elsewhere = other->Lock(kRunLockOffset, kRunLockLength);
      static_cast<void>(other->Close());
    }
    calls_.push_back({std::string(name), elsewhere});
  }

  std::vector<Call> calls_;
};

class RunLockTest : public PackFixture {
 protected:
  int Run() {
    char name[] = "memopack";
    char* argv[] = {name, nullptr};
    return RunMain(1, argv);
  }

  // Another run's lock: an open of the lock file of its own, with the byte locked.
  std::unique_ptr<platform::File> HoldAsAnotherRun() {
    std::unique_ptr<platform::File> file;
    if (files_.Open(kRunLockName, &file) != platform::kOk) {
      EXPECT_EQ(files_.Create(kRunLockName, &file), platform::kOk);
    }
    EXPECT_EQ(file->Lock(kRunLockOffset, kRunLockLength), platform::kOk);
    return file;
  }

  platform::Error TryLockElsewhere() {
    std::unique_ptr<platform::File> file;
    if (const platform::Error e = files_.Open(kRunLockName, &file); e != platform::kOk) return e;
    return file->Lock(kRunLockOffset, kRunLockLength);
  }

  bool ScreenShows(std::string_view text) const {
    for (int row = 1; row <= kScreenRows; ++row) {
      if (console_.Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  void InstallSmallDatabase() {
    Install(MakeDatabase({Live("first call"), Marked("gone"), Live("third call")}));
  }
};

TEST_F(RunLockTest, AcquireCreatesTheLockFileAndHoldsItUntilDestroyed) {
  {
    const RunLock lock = RunLock::Acquire();
    EXPECT_EQ(lock.state(), RunLockState::kHeld);
    EXPECT_EQ(lock.error(), platform::kOk);
    EXPECT_TRUE(files_.Exists(std::string(kRunLockName)));
    EXPECT_EQ(TryLockElsewhere(), platform::kLockViolation);
  }
  EXPECT_EQ(TryLockElsewhere(), platform::kOk);
  EXPECT_TRUE(files_.Exists(std::string(kRunLockName)));  // never removed
  EXPECT_TRUE(files_.Contents(std::string(kRunLockName)).empty());
}

TEST_F(RunLockTest, AnExistingLockFileIsOpenedNotEmptied) {
  files_.SetContents(std::string(kRunLockName), {'x', 'y'});
  const RunLock lock = RunLock::Acquire();
  EXPECT_EQ(lock.state(), RunLockState::kHeld);
  EXPECT_EQ(files_.Contents(std::string(kRunLockName)), (Bytes{'x', 'y'}));
}

TEST_F(RunLockTest, ALockHeldThroughAnotherOpenIsNotWaitedFor) {
  const auto other = HoldAsAnotherRun();
  const RunLock lock = RunLock::Acquire();
  EXPECT_EQ(lock.state(), RunLockState::kHeldElsewhere);
  EXPECT_EQ(lock.error(), platform::kOk);
  EXPECT_TRUE(clock_.Sleeps().empty());
}

TEST_F(RunLockTest, NoLockToBeHadIsUnavailableWithTheRefusal) {
  struct Case {
    const char* what;
    bool file_exists;
    Op op;
    platform::Error error;
  };
  const Case cases[] = {
      {"the create refused (read-only media)", false, Op::kCreate, platform::kAccessDenied},
      {"the open of an existing file refused", true, Op::kOpen, platform::kAccessDenied},
      {"the open refused for a missing directory", false, Op::kOpen, platform::kPathNotFound},
      {"the lock refused, not held elsewhere", false, Op::kLock, platform::kGeneralFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    if (c.file_exists) files.SetContents(std::string(kRunLockName), {});
    FaultFileSystem faults(&files);
    faults.FailNth(c.op, 1, c.error);
    const platform::ScopedEnv env(&faults);
    const RunLock lock = RunLock::Acquire();
    EXPECT_EQ(lock.state(), RunLockState::kUnavailable);
    EXPECT_EQ(lock.error(), c.error);
  }
}

TEST_F(RunLockTest, ARunFindingTheLockHeldChangesNothingAndExitsOne) {
  InstallSmallDatabase();
  const auto other = HoldAsAnotherRun();
  const std::vector<std::string> names = files_.Names();
  const Bytes main = File("Q5MAIN.DBF");
  const Bytes memo = File("Q5MEMO.DBF");
  const Bytes memo_file = File("Q5MEMO.DBT");

  EXPECT_EQ(Run(), 1);

  EXPECT_TRUE(ScreenShows(kAnotherRunPacking));
  EXPECT_FALSE(ScreenShows(kSuccess));
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(files_.Names(), names);
  EXPECT_EQ(File("Q5MAIN.DBF"), main);
  EXPECT_EQ(File("Q5MEMO.DBF"), memo);
  EXPECT_EQ(File("Q5MEMO.DBT"), memo_file);
}

TEST_F(RunLockTest, TheLockIsTakenFirstAndHeldThroughRecoveryAndThePass) {
  InstallSmallDatabase();
  WatchedFileSystem watched(&files_);
  {
    const platform::ScopedEnv env(&watched);
    EXPECT_EQ(Run(), 0);
  }
  // The lock file's open and create come first; every other call finds the lock held.
  const std::vector<WatchedFileSystem::Call>& calls = watched.calls();
  size_t first_other = 0;
  while (first_other < calls.size() && calls[first_other].name == kRunLockName) ++first_other;
  EXPECT_EQ(first_other, 2u);
  bool data_files_reached = false;
  for (size_t i = first_other; i < calls.size(); ++i) {
    const WatchedFileSystem::Call& call = calls[i];
    SCOPED_TRACE(call.name);
    EXPECT_EQ(call.lock_elsewhere, platform::kLockViolation);
    data_files_reached = data_files_reached || call.name == "Q5MAIN.DBF";
  }
  EXPECT_TRUE(data_files_reached);
  // Released once the run is over; the file stays.
  EXPECT_EQ(TryLockElsewhere(), platform::kOk);
  EXPECT_TRUE(files_.Exists(std::string(kRunLockName)));
}

// No pack, no recovery and no restore without the lock: whatever keeps the lock from being
// had, the run says so in one line naming the lock file, changes nothing and exits with 1.
TEST_F(RunLockTest, WithoutTheLockNoPackRecoveryOrRestoreRunsAndNothingChanges) {
  struct Case {
    const char* what;
    bool lock_file_exists;
    Op op;
    platform::Error error;
    const char* argument;  // nullptr: a pack
    const char* line;
  };
  const Case cases[] = {
      {"a pack, the lock file's create refused", false, Op::kCreate, platform::kAccessDenied,
       nullptr, "Q5PACK.LCK cannot be made (error 5): no run without it, nothing changed."},
      {"a pack, the lock file's open refused", true, Op::kOpen, platform::kAccessDenied, nullptr,
       "Q5PACK.LCK cannot be opened (error 5): no run without it, nothing changed."},
      {"a pack, the lock refused", true, Op::kLock, platform::kGeneralFailure, nullptr,
       "Q5PACK.LCK cannot be locked (error 31): no run without it, nothing changed."},
      {"--restore, the create refused", false, Op::kCreate, platform::kAccessDenied, "--restore",
       "Q5PACK.LCK cannot be made (error 5): no run without it, nothing changed."},
      {"--restore, the lock refused", true, Op::kLock, platform::kGeneralFailure, "--restore",
       "Q5PACK.LCK cannot be locked (error 31): no run without it, nothing changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    const Database db = MakeDatabase({Live("first call"), Marked("gone"), Live("third call")});
    files.SetContents("Q5MAIN.DBF", db.main.Build());
    files.SetContents("Q5MEMO.DBF", db.memo.Build());
    files.SetContents("Q5MEMO.DBT", db.memo_file.Build());
    // A journal's first bytes beside a Temp.DBT, as an interrupted run leaves them: a recovery,
    // or a restore, would at least change something.
    files.SetContents("Q5PACK.JNL", {'Q', '5', 'P', 'K', 'J', 'N', 'L', 0x1A});
    files.SetContents("Temp.DBT", {});
    if (c.lock_file_exists) files.SetContents(std::string(kRunLockName), {});
    const std::vector<std::string> names = files.Names();
    std::map<std::string, Bytes> before;
    for (const std::string& name : names) before[name] = files.Contents(name);
    FaultFileSystem faults(&files);
    faults.FailNth(c.op, 1, c.error);
    int code = 0;
    {
      const platform::ScopedEnv env(&faults);
      char program[] = "memopack";
      std::string argument = c.argument != nullptr ? c.argument : "";
      char* argv[] = {program, argument.data(), nullptr};
      code = RunMain(c.argument != nullptr ? 2 : 1, argv);
    }
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(ScreenShows(c.line));
    EXPECT_FALSE(ScreenShows(kSuccess));
    EXPECT_EQ(Boxes(), 0u);
    EXPECT_EQ(files.Names(), names);
    for (const std::string& name : names) EXPECT_EQ(files.Contents(name), before[name]) << name;
  }
}

}  // namespace
}  // namespace memopack::testing
