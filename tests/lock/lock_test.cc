/*
 * Checks how the table lock and the byte-range locks under it answer, over both the in-memory and
 * the real file system. The library's open goes through a file system that counts platform lock
 * calls and can make a chosen one fail, while a second open of the same file goes round it, so a
 * competing holder never disturbs the counts. The clock reports the pauses of a waiting lock and
 * can run an action inside one, which lets a single thread release the range or raise a signal in
 * mid-wait. The tests compare the returned status, the held bit in the handle, the platform calls
 * and the pauses, resetting the counts where an earlier step would blur them.
 */
#include "lock/lock.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "lock/lock_fixture.h"
#include "platform/signals.h"

namespace memopack {
namespace {

using testing::Backend;
using testing::Op;

// None of these tests expects LockTable to answer with this code, so finding it still in
// LastStatus at the end shows that nothing overwrote it.
constexpr StatusCode kUntouched = StatusCode::kRecordOutOfRange;  // a LastStatus marker

class LockTableTest : public testing::LockFixture {
 protected:
  void SetUp() override {
    table_ = OpenShared(1);
    ASSERT_NE(table_, nullptr);
    // Set after the open, so that whatever the open may write to LastStatus does not count against
    // LockTable.
    LastStatus = kUntouched;
  }

  void TearDown() override { EXPECT_EQ(LastStatus, kUntouched) << "LockTable wrote LastStatus"; }

  // Reads the bit the library keeps in the handle, not the state of the file; the tests use the
  // second open to see what is really locked.
  bool Held() const { return (table_->LockFlags & kHeaderLockFlag) != 0; }

  std::unique_ptr<TableHandle> table_;
};

INSTANTIATE_TEST_SUITE_P(Backends, LockTableTest,
                         ::testing::Values(Backend::kMemory, Backend::kPosix),
                         testing::BackendName);

// The share mode is looked at before the kind: even -1 and 256, which are no kinds at all, answer
// kNotShared here. 0x9F has every bit set except 0x20 and 0x40, so no other bit makes a table
// shared.
TEST_P(LockTableTest, ATableNotOpenForSharingIsNeverLocked) {
  auto private_table = OpenShared(0);
  ASSERT_NE(private_table, nullptr);
  // The second open in this test comes after SetUp placed the marker, so it is placed again.
  LastStatus = kUntouched;
  EXPECT_EQ(private_table->ShareMode, kShareNone);
  for (uint8_t share_mode : {uint8_t{0}, kShareNone, uint8_t{0x9F}}) {
    private_table->ShareMode = share_mode;
    for (int16_t kind : {0, 1, 2, 3, 4, -1, 256}) {
      SCOPED_TRACE(std::to_string(share_mode) + " kind " + std::to_string(kind));
      EXPECT_EQ(LockTable(*private_table, kind), StatusCode::kNotShared);
      EXPECT_EQ(private_table->LockFlags, 0);
    }
  }
  EXPECT_EQ(PlatformLockCalls(), 0);
}

// One of the bits 0x20 and 0x40 is enough: 0x60 has both, and 0x21 has 0x20 next to a bit that
// does not matter.
TEST_P(LockTableTest, EitherShareBitCountsAsShared) {
  for (uint8_t share_mode : {kShareDenyNone, kShareDenyNoneAlt, uint8_t{0x60}, uint8_t{0x21}}) {
    SCOPED_TRACE(share_mode);
    table_->ShareMode = share_mode;
    EXPECT_EQ(LockTable(*table_, kLockOnce), StatusCode::kOk);
    EXPECT_EQ(LockTable(*table_, kUnlock), StatusCode::kOk);
  }
}

TEST_P(LockTableTest, UnlockWithoutTheLockIsRefusedWithoutAPlatformCall) {
  EXPECT_EQ(LockTable(*table_, kUnlock), StatusCode::kNotLocked);
  EXPECT_EQ(PlatformLockCalls(), 0);
}

// The count of one platform lock after two calls shows that the second was answered from the held
// bit alone. All four pairs of waiting and single-try locks are run, since a waiting lock that
// ignored the bit could wait on its own holder.
TEST_P(LockTableTest, ASecondLockByTheHolderIsRefusedWithoutAPlatformCall) {
  for (int16_t first : {kLockWait, kLockOnce}) {
    for (int16_t second : {kLockWait, kLockOnce}) {
      SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
      faults_.Reset();
      EXPECT_EQ(LockTable(*table_, first), StatusCode::kOk);
      EXPECT_TRUE(Held());
      EXPECT_EQ(table_->LockFlags, kHeaderLockFlag);
      EXPECT_EQ(LockTable(*table_, second), StatusCode::kAlreadyLocked);
      EXPECT_EQ(faults_.Count(Op::kLock), 1);
      EXPECT_TRUE(Held());
      EXPECT_EQ(LockTable(*table_, kUnlock), StatusCode::kOk);
      EXPECT_FALSE(Held());
    }
  }
}

// While the lock is held, a test and an unknown kind get the same answer, kHolderTest; without the
// lock an unknown kind gets kBadLockKind instead. The lock itself stays in place.
TEST_P(LockTableTest, TheHolderNeverTestsOrPassesUnknownKinds) {
  ASSERT_EQ(LockTable(*table_, kLockOnce), StatusCode::kOk);
  faults_.Reset();
  for (int16_t kind : {kLockTest, int16_t{4}, int16_t{-1}, int16_t{259}}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(LockTable(*table_, kind), StatusCode::kHolderTest);
    EXPECT_TRUE(Held());
  }
  EXPECT_EQ(PlatformLockCalls(), 0);
}

TEST_P(LockTableTest, UnknownKindsWithoutTheLockAnswerBadKind) {
  // 256 and 259 would read as kinds 0 and 3 if cut to a byte; they must not wait or test.
  for (int16_t kind : {int16_t{4}, int16_t{-1}, int16_t{255}, int16_t{256}, int16_t{259}}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(LockTable(*table_, kind), StatusCode::kBadLockKind);
    EXPECT_FALSE(Held());
  }
  EXPECT_EQ(PlatformLockCalls(), 0);
}

// Bytes 3 and 8 are the neighbours on each side: that the other open can take them shows the range
// has no extra byte. After the unlock it takes bytes 4 to 7 in one call, so all four were
// released.
TEST_P(LockTableTest, TakesBytesFourToSevenOnly) {
  ASSERT_EQ(LockTable(*table_, kLockOnce), StatusCode::kOk);
  auto other = OtherOpen();
  for (int64_t byte : {4, 5, 6, 7}) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(other->Lock(byte, 1), platform::kLockViolation);
  }
  EXPECT_EQ(other->Lock(3, 1), platform::kOk);
  EXPECT_EQ(other->Lock(8, 1), platform::kOk);
  ASSERT_EQ(LockTable(*table_, kUnlock), StatusCode::kOk);
  EXPECT_EQ(other->Lock(4, 4), platform::kOk);  // released
}

// A test works by taking the range and giving it back at once, hence one lock and one unlock when
// it is free. When the range is held the lock is refused, so there is nothing to give back and no
// unlock is made.
TEST_P(LockTableTest, ATestReportsWhetherAnotherOpenHoldsTheRange) {
  EXPECT_EQ(LockTable(*table_, kLockTest), StatusCode::kRangeFree);
  EXPECT_EQ(faults_.Count(Op::kLock), 1);
  EXPECT_EQ(faults_.Count(Op::kUnlock), 1);
  EXPECT_FALSE(Held());
  EXPECT_EQ(table_->LockFlags, 0);

  auto other = OtherOpen();
  ASSERT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  faults_.Reset();
  EXPECT_EQ(LockTable(*table_, kLockTest), StatusCode::kLockRefused);
  EXPECT_EQ(faults_.Count(Op::kLock), 1);
  EXPECT_EQ(faults_.Count(Op::kUnlock), 0);
  EXPECT_FALSE(Held());
  // The test left nothing locked behind: once the other open lets go, the range is free.
  ASSERT_EQ(other->Unlock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  EXPECT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
}

TEST_P(LockTableTest, LockOnceWhileAnotherOpenHoldsTheRangeIsRefused) {
  auto other = OtherOpen();
  ASSERT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  EXPECT_EQ(LockTable(*table_, kLockOnce), StatusCode::kLockRefused);
  EXPECT_FALSE(Held());
  EXPECT_EQ(faults_.Count(Op::kLock), 1);
  EXPECT_EQ(clock_.Sleeps(), 0);
}

// The action runs on the sleeping thread, inside LockTable. Tries 1 to 3 are refused, each
// followed by a pause; the third pause releases the range, and try 4 gets it. The last check asks
// the other open, to show that the bytes are locked and not just the bit set.
TEST_P(LockTableTest, LockWaitRetriesWithPausesUntilTheOtherOpenReleases) {
  auto other = OtherOpen();
  ASSERT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  clock_.OnSleep(
      3, [&] { EXPECT_EQ(other->Unlock(kHeaderLockOffset, kHeaderLockLength), platform::kOk); });
  EXPECT_EQ(LockTable(*table_, kLockWait), StatusCode::kOk);
  EXPECT_TRUE(Held());
  EXPECT_EQ(clock_.Sleeps(), 3);
  EXPECT_EQ(faults_.Count(Op::kLock), 4);  // one try before each pause and one after the last
  EXPECT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kLockViolation);
}

// The signals that stop the program, taken as they are while the program defers them: they only
// ask it to stop.
class InterruptedLockWaitTest : public LockTableTest {
 protected:
  // The ignored signals go back to their default before the handlers are installed, and the
  // request is cleared last so that the test starts with none pending.
  void SetUp() override {
    LockTableTest::SetUp();
    for (const int signal : {SIGHUP, SIGQUIT}) {  // left ignored by nohup, they would not count
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        static_cast<void>(std::signal(signal, SIG_DFL));
      }
    }
    platform::InstallInterruptHandlers();
    platform::ClearInterruptRequest();
  }
  void TearDown() override {
    platform::ClearInterruptRequest();
    LockTableTest::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(Backends, InterruptedLockWaitTest,
                         ::testing::Values(Backend::kMemory, Backend::kPosix),
                         testing::BackendName);

// The other open keeps the range throughout, so only the signal can end the wait. Pauses add up
// over the loop: the first signal is raised in pause 3, the second in pause 6, and so on, which is
// why the action is set relative to sleeps_before.
TEST_P(InterruptedLockWaitTest, AnInterruptDuringTheWaitEndsItWithoutTheLock) {
  auto other = OtherOpen();
  ASSERT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    // A request left from the previous signal would end the next wait after one try, before its
    // own signal was raised.
    platform::ClearInterruptRequest();
    faults_.Reset();
    const int sleeps_before = clock_.Sleeps();
    const platform::ScopedInterruptDeferral deferral;
    clock_.OnSleep(sleeps_before + 3, [signal] { ::raise(signal); });

    EXPECT_EQ(LockTable(*table_, kLockWait), StatusCode::kLockRefused);

    EXPECT_TRUE(platform::InterruptRequested());
    EXPECT_FALSE(Held());
    EXPECT_EQ(clock_.Sleeps() - sleeps_before, 3);  // no pause after the one it came in
    EXPECT_EQ(faults_.Count(Op::kLock), 3);          // one try before each pause, none after
  }
}

TEST_P(InterruptedLockWaitTest, AnInterruptBeforeTheWaitLeavesOneTryAndNoPause) {
  // Must be in force before the raise, so that SIGTERM only leaves a request instead of stopping
  // the test program.
  const platform::ScopedInterruptDeferral deferral;
  ::raise(SIGTERM);
  ASSERT_TRUE(platform::InterruptRequested());
  auto other = OtherOpen();
  ASSERT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  EXPECT_EQ(LockTable(*table_, kLockWait), StatusCode::kLockRefused);
  EXPECT_EQ(clock_.Sleeps(), 0);
  EXPECT_EQ(faults_.Count(Op::kLock), 1);
  EXPECT_FALSE(Held());

  // A free range is still taken at that one try.
  ASSERT_EQ(other->Unlock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  EXPECT_EQ(LockTable(*table_, kLockWait), StatusCode::kOk);
  EXPECT_TRUE(Held());
  EXPECT_EQ(clock_.Sleeps(), 0);
}

// The in-memory file system serves one thread, so the holder on another thread uses real files.
class LockWaitThreadTest : public LockTableTest {};

INSTANTIATE_TEST_SUITE_P(Backends, LockWaitThreadTest, ::testing::Values(Backend::kPosix),
                         testing::BackendName);

// The first pause begins only after a refused try, so waiting for it proves that the waiter met
// the held range. Whether it has returned is sampled before the unlock; afterwards it may return
// at any moment.
TEST_P(LockWaitThreadTest, LockWaitReturnsOnlyAfterTheHolderOnAnotherThreadReleases) {
  auto other = OtherOpen();
  ASSERT_EQ(other->Lock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  std::atomic<bool> returned{false};
  StatusCode result = StatusCode::kGeneralFailure;
  std::thread waiter([&] {
    result = LockTable(*table_, kLockWait);
    returned = true;
  });
  const bool waiting = clock_.WaitForSleeps(1);
  const bool returned_early = returned;
  // The release has to come before the join, or the waiter would never finish. The checks on the
  // waiter's outcome follow the join, which also makes it fine to read the plain variable result.
  EXPECT_EQ(other->Unlock(kHeaderLockOffset, kHeaderLockLength), platform::kOk);
  waiter.join();
  EXPECT_TRUE(waiting);
  EXPECT_FALSE(returned_early);
  EXPECT_EQ(result, StatusCode::kOk);
  EXPECT_TRUE(Held());
}

// Only a lock violation is worth a pause and another try, and only for kLockWait. In the second
// case call 1 answers a violation, one pause follows, and call 2 answers a general failure, which
// ends the wait: two calls, one pause. Nobody holds the range here, so a further try would show up
// as kOk.
TEST_P(LockTableTest, LockRefusalsOtherThanAViolationAreNotRetried) {
  struct Case {
    const char* what;
    int16_t kind;
    std::vector<platform::Error> answers;  // of the successive Lock calls
    int sleeps;
  };
  const Case kCases[] = {
      {"wait, refused", kLockWait, {platform::kAccessDenied}, 0},
      {"wait, violation then refused",
       kLockWait,
       {platform::kLockViolation, platform::kGeneralFailure},
       1},
      {"once, violation", kLockOnce, {platform::kLockViolation}, 0},
      {"once, refused", kLockOnce, {platform::kAccessDenied}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    faults_.Reset();
    const int sleeps_before = clock_.Sleeps();
    // FailNth counts calls from 1 after the reset, so answers[0] goes to the first Lock call.
    for (size_t i = 0; i < c.answers.size(); ++i)
      faults_.FailNth(Op::kLock, int(i) + 1, c.answers[i]);
    EXPECT_EQ(LockTable(*table_, c.kind), StatusCode::kLockRefused);
    EXPECT_FALSE(Held());
    EXPECT_EQ(faults_.Count(Op::kLock), static_cast<int>(c.answers.size()));
    EXPECT_EQ(clock_.Sleeps() - sleeps_before, c.sleeps);
  }
}

// The bit is cleared even when the platform refuses the unlock, so a caller cannot repeat it: the
// second attempt answers kNotLocked.
TEST_P(LockTableTest, ARefusedUnlockStillClearsTheHeldBit) {
  ASSERT_EQ(LockTable(*table_, kLockOnce), StatusCode::kOk);
  faults_.FailNth(Op::kUnlock, 1, platform::kGeneralFailure);
  EXPECT_EQ(LockTable(*table_, kUnlock), StatusCode::kLockRefused);
  EXPECT_FALSE(Held());
  EXPECT_EQ(LockTable(*table_, kUnlock), StatusCode::kNotLocked);
}

// Only a violation makes a test answer kLockRefused. Access denied on the lock therefore reads as
// a free range, while a violation from the unlock, after a lock that succeeded, reads as held.
TEST_P(LockTableTest, ATestThatFailsForAnotherReasonAnswersRangeFree) {
  faults_.FailNth(Op::kLock, 1, platform::kAccessDenied);
  EXPECT_EQ(LockTable(*table_, kLockTest), StatusCode::kRangeFree);
  faults_.Reset();
  faults_.FailNth(Op::kUnlock, 1, platform::kLockViolation);
  EXPECT_EQ(LockTable(*table_, kLockTest), StatusCode::kLockRefused);  // the last call said 33
  EXPECT_EQ(table_->LockFlags, 0);
}

class RegionLockTest : public testing::LockFixture {
 protected:
  void SetUp() override {
    // Open mode 0 gives a table that LockTable would refuse as not shared. The region functions
    // take the file itself, so the share mode plays no part in them.
    table_ = OpenShared(0);
    ASSERT_NE(table_, nullptr);
  }
  // The library's open of the file, whose calls are counted and can be made to fail, unlike those
  // of OtherOpen.
  platform::File& file() { return *table_->DataFile; }
  std::unique_ptr<TableHandle> table_;
};

INSTANTIATE_TEST_SUITE_P(Backends, RegionLockTest,
                         ::testing::Values(Backend::kMemory, Backend::kPosix),
                         testing::BackendName);

// The range 100 to 109 is held, so 105 lies inside it and 109 with length 2 overlaps it by its
// first byte alone. The injected error at the end comes back unchanged, not turned into a
// StatusCode.
TEST_P(RegionLockTest, LockAndUnlockRegionPassThePlatformNumberOn) {
  auto other = OtherOpen();
  EXPECT_EQ(LockRegion(file(), 100, 10), platform::kOk);
  EXPECT_EQ(other->Lock(105, 1), platform::kLockViolation);
  EXPECT_EQ(LockRegion(*other, 109, 2), platform::kLockViolation);
  EXPECT_EQ(UnlockRegion(file(), 100, 10), platform::kOk);
  EXPECT_EQ(LockRegion(*other, 109, 2), platform::kOk);
  faults_.Reset();
  faults_.FailNth(Op::kUnlock, 1, platform::kAccessDenied);
  EXPECT_EQ(UnlockRegion(file(), 0, 1), platform::kAccessDenied);
}

// Kind 3 tests, 1 locks with one try and 2 unlocks, here on bytes 4 to 7; testing byte 6 alone is
// refused because it lies within them. Kind 0 is used only once the range is free. Unknown kinds
// are turned away before any platform call.
TEST_P(RegionLockTest, ApplyRegionLockKinds) {
  auto other = OtherOpen();
  EXPECT_EQ(ApplyRegionLock(file(), 3, 4, 4), StatusCode::kRangeFree);
  EXPECT_EQ(ApplyRegionLock(file(), 1, 4, 4), StatusCode::kOk);
  EXPECT_EQ(ApplyRegionLock(*other, 1, 4, 4), StatusCode::kLockRefused);
  EXPECT_EQ(ApplyRegionLock(*other, 3, 6, 1), StatusCode::kLockRefused);
  EXPECT_EQ(ApplyRegionLock(file(), 2, 4, 4), StatusCode::kOk);
  EXPECT_EQ(ApplyRegionLock(*other, 0, 4, 4), StatusCode::kOk);
  EXPECT_EQ(ApplyRegionLock(*other, 2, 4, 4), StatusCode::kOk);
  faults_.Reset();
  for (uint8_t kind : {4, 5, 255}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(ApplyRegionLock(file(), kind, 4, 4), StatusCode::kBadLockKind);
  }
  EXPECT_EQ(PlatformLockCalls(), 0);
}

// Modes 1 and 2 give 32 and 64, the two bits LockTable accepts as shared. Mode 0 gives 1, and the
// modes tried outside 0 to 2 give 0, neither of which can be locked.
TEST(ShareModes, FollowTheOpenMode) {
  EXPECT_EQ(ShareModeFor(0), 1);
  EXPECT_EQ(ShareModeFor(1), 32);
  EXPECT_EQ(ShareModeFor(2), 64);
  EXPECT_EQ(ShareModeFor(3), 0);
  EXPECT_EQ(ShareModeFor(-1), 0);
}

}  // namespace
}  // namespace memopack
