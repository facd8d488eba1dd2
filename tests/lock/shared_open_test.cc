// OpenTable's shared-access steps: the shareable mark, the header read under the header lock, and
// the share mode recorded in the handle.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lock/lock_fixture.h"

namespace memopack {
namespace {

using testing::Backend;
using testing::kLockTableName;
using testing::Op;

// Tests reach the table through Open, which leaves its result in handle_, so the handle can be
// inspected after a failed open as well as a good one.
class SharedOpenTest : public testing::LockFixture {
 protected:
  StatusCode Open(int16_t mode) { return OpenTable(kLockTableName, mode, handle_); }
  std::unique_ptr<TableHandle> handle_;
};

INSTANTIATE_TEST_SUITE_P(Backends, SharedOpenTest,
                         ::testing::Values(Backend::kMemory, Backend::kPosix),
                         testing::BackendName);

// Runs one open per mode and counts the platform calls it makes. Mode 0 makes none and records
// kShareNone. Modes 1 and 2 make one call of each kind and record different share modes.
TEST_P(SharedOpenTest, OnlySharedModesMarkTheFileAndTakeTheHeaderLock) {
  struct Case {
    int16_t mode;
    uint8_t share_mode;
    int platform_calls;  // MarkShareable, Lock and Unlock each
  };
  constexpr Case kCases[] = {{0, kShareNone, 0}, {1, kShareDenyNone, 1}, {2, kShareDenyNoneAlt, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    // The counts would otherwise add up over the cases, and mode 2 would see two calls of each
    // kind instead of one.
    faults_.Reset();
    ASSERT_EQ(Open(c.mode), StatusCode::kOk);
    EXPECT_EQ(handle_->ShareMode, c.share_mode);
    EXPECT_EQ(handle_->LockFlags, 0);
    EXPECT_EQ(faults_.Count(Op::kMarkShareable), c.platform_calls);
    EXPECT_EQ(faults_.Count(Op::kLock), c.platform_calls);
    EXPECT_EQ(faults_.Count(Op::kUnlock), c.platform_calls);
    // The lock is released before the open returns.
    auto other = OtherOpen();
    // A second open can take the same byte range only if the first has let go of it, which the
    // Unlock count alone would not prove.
    EXPECT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
    ASSERT_EQ(CloseTable(handle_), StatusCode::kOk);
  }
}

TEST_P(SharedOpenTest, AFailedShareableMarkDoesNotStopTheOpen) {
  faults_.FailNth(Op::kMarkShareable, 1, platform::kAccessDenied);
  EXPECT_EQ(Open(1), StatusCode::kOk);
  // The failure must not leak into LastStatus either, and the share mode is recorded as if the
  // mark had succeeded.
  EXPECT_EQ(LastStatus, StatusCode::kOk);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(handle_->ShareMode, kShareDenyNone);
}

TEST_P(SharedOpenTest, ALockThatCannotBeHadIsPassedOver) {
  // The header is then read without the lock and the unlock answers 545 unseen: no Unlock call.
  faults_.FailNth(Op::kLock, 1, platform::kAccessDenied);
  EXPECT_EQ(Open(2), StatusCode::kOk);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(handle_->LockFlags, 0);
  EXPECT_EQ(faults_.Count(Op::kUnlock), 0);
  // The count shows that the header really was read, not just that the open returned kOk.
  EXPECT_EQ(handle_->RecordCount, 2.0);
}

TEST_P(SharedOpenTest, TheLockIsReleasedAlsoWhenTheHeaderReadFails) {
  faults_.FailNth(Op::kRead, 1, platform::kAccessDenied);
  // The caller gets the read's own error; the unlock that follows must not replace it with its
  // result.
  EXPECT_EQ(Open(1), StatusCode::kAccessDenied);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_EQ(faults_.Count(Op::kLock), 1);
  EXPECT_EQ(faults_.Count(Op::kUnlock), 1);
  auto other = OtherOpen();
  EXPECT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
}

TEST_P(SharedOpenTest, TheHeaderIsReadWhileTheOtherHolderIsGoneAndTheLockHeld) {
  auto other = OtherOpen();
  ASSERT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  // Starts at -1 so that a callback that never ran cannot pass for one that saw zero reads.
  int reads_while_waiting = -1;
  // One thread plays both sides: the other holder lets go from inside the opener's second sleep.
  clock_.OnSleep(2, [&] {
    reads_while_waiting = faults_.Count(Op::kRead);
    EXPECT_EQ(other->Unlock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  });
  EXPECT_EQ(Open(1), StatusCode::kOk);
  EXPECT_EQ(reads_while_waiting, 0);  // nothing was read before the lock was had
  EXPECT_EQ(clock_.Sleeps(), 2);
  // Try, sleep, try, sleep with the release, try again: three Lock calls for two sleeps. The other
  // holder's own Lock and Unlock are not in these counts.
  EXPECT_EQ(faults_.Count(Op::kLock), 3);
  EXPECT_EQ(faults_.Count(Op::kUnlock), 1);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(handle_->LockFlags, 0);
}

// The in-memory file system serves one thread, so the holder on another thread uses real files.
class SharedOpenThreadTest : public SharedOpenTest {};

INSTANTIATE_TEST_SUITE_P(Backends, SharedOpenThreadTest, ::testing::Values(Backend::kPosix),
                         testing::BackendName);

TEST_P(SharedOpenThreadTest, ASharedOpenWaitsForAHolderOnAnotherThread) {
  auto other = OtherOpen();
  ASSERT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  std::atomic<bool> returned{false};
  StatusCode result = StatusCode::kGeneralFailure;
  std::thread opener([&] {
    result = Open(1);
    returned = true;
  });
  // Once the opener has slept it has met the held lock, so the flag read next tells whether it
  // came back too soon.
  const bool waiting = clock_.WaitForSleeps(1);
  const bool returned_early = returned;
  EXPECT_EQ(other->Unlock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  // The checks wait for the join: result is a plain variable written by the thread, and a fatal
  // assertion that left the test with the thread still joinable would end the process.
  opener.join();
  EXPECT_TRUE(waiting);
  EXPECT_FALSE(returned_early);
  EXPECT_EQ(result, StatusCode::kOk);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(handle_->RecordCount, 2.0);
  EXPECT_EQ(handle_->LockFlags, 0);
}

// Calls the marking step directly, without an open, and adds mode 3, which must not ask for the
// mark.
TEST_P(SharedOpenTest, MarkShareableForAsksOnlyInSharedModes) {
  for (int16_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    faults_.Reset();
    MarkShareableFor(kLockTableName, mode);
    EXPECT_EQ(faults_.Count(Op::kMarkShareable), mode == 1 || mode == 2 ? 1 : 0);
  }
}

}  // namespace
}  // namespace memopack
