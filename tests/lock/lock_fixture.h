// Lock tests run over the in-memory file system and over real files in a temporary directory:
// each fixture opens a small table and can make a second open of the same file (the "other
// holder") that takes byte ranges of its own. A fault-injecting wrapper counts the platform calls.
#ifndef MEMOPACK_TESTS_LOCK_LOCK_FIXTURE_H_
#define MEMOPACK_TESTS_LOCK_LOCK_FIXTURE_H_

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lock/lock.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/dbase_bytes.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "support/temp_dir.h"
#include "table/table.h"

namespace memopack::testing {

// A Clock whose SleepMs counts the pauses, lets a test wait until a number of them has begun, and
// runs an optional action on a chosen pause (on the sleeping thread). It really pauses for the
// time asked, so a waiting lock does not spin.
class SignallingClock : public platform::Clock {
 public:
  uint64_t NowMs() override { return 0; }

  void SleepMs(uint32_t ms) override {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++sleeps_;
      if (sleeps_ == action_at_) action = action_;
    }
    changed_.notify_all();
    if (action) action();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms));
  }

  // Runs `action` during the n-th pause.
  void OnSleep(int n, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    action_at_ = n;
    action_ = std::move(action);
  }

  // Waits until at least n pauses have begun; false if that has not happened within the bound
  // (a safety net so that a broken lock cannot hang the test program).
  bool WaitForSleeps(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return sleeps_ >= n; });
  }

  int Sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int sleeps_ = 0;
  int action_at_ = 0;
  std::function<void()> action_;
};

enum class Backend { kMemory, kPosix };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kMemory ? "Memory" : "Posix";
}

inline constexpr char kLockTableName[] = "Q5MAIN.DBF";

class LockFixture : public ::testing::TestWithParam<Backend> {
 protected:
  LockFixture()
      : base_(GetParam() == Backend::kMemory ? static_cast<platform::FileSystem*>(&memory_files_)
                                             : platform::PosixEnv().files),
        faults_(base_),
        cwd_(dir_.path()),
        env_(&faults_, &memory_, &clock_) {
    const std::vector<uint8_t> bytes =
        TableBytes().Field("CALLID", 'C', 6).Record(" 000001").Record(" 000002").Build();
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(base_->Create(kLockTableName, &file), platform::kOk);
    size_t done = 0;
    EXPECT_EQ(file->Write(bytes.data(), bytes.size(), &done), platform::kOk);
    EXPECT_EQ(file->Close(), platform::kOk);
  }

  // Opens the table with the library; counts start afresh afterwards.
  std::unique_ptr<TableHandle> OpenShared(int16_t open_mode) {
    std::unique_ptr<TableHandle> handle;
    EXPECT_EQ(OpenTable(kLockTableName, open_mode, handle), StatusCode::kOk);
    faults_.Reset();
    return handle;
  }

  // A second open of the same file, outside the library and the fault counts.
  std::unique_ptr<platform::File> OtherOpen() {
    std::unique_ptr<platform::File> other;
    EXPECT_EQ(base_->Open(kLockTableName, &other), platform::kOk);
    return other;
  }

  int PlatformLockCalls() const { return faults_.Count(Op::kLock) + faults_.Count(Op::kUnlock); }

  MemoryFileSystem memory_files_;
  platform::FileSystem* base_;
  FaultFileSystem faults_;
  TempDir dir_;
  ScopedCurrentDirectory cwd_;
  BudgetMemory memory_;
  SignallingClock clock_;
  platform::ScopedEnv env_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_LOCK_LOCK_FIXTURE_H_
