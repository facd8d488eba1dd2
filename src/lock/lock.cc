#include "lock/lock.h"

#include "platform/env.h"
#include "platform/signals.h"

namespace memopack {

namespace {

constexpr uint32_t kRetryPauseMs = 1;

bool HoldsHeaderLock(uint8_t lock_flags) { return (lock_flags & kHeaderLockFlag) != 0; }

// LockTable passes the kind on as a byte; a kind outside 0..3 must stay outside it.
uint8_t RegionKind(int16_t kind) {
  // The range check comes before the narrowing: a kind of 256 cast straight to a byte would become
  // 0 and start a wait, whereas 0xFF falls to the default case of ApplyRegionLock.
  return kind >= kLockWait && kind <= kLockTest ? static_cast<uint8_t>(kind) : uint8_t{0xFF};
}

}  // namespace

uint8_t ShareModeFor(int16_t open_mode) {
  switch (open_mode) {
    case kOpenPrivate: return kShareNone;
    case kOpenShared: return kShareDenyNone;
    case kOpenSharedAlt: return kShareDenyNoneAlt;
    // 0 shares no bit with kShareMask, and neither does kShareNone (1 & 0x60 is 0), so LockHeader
    // answers kNotShared for both.
    default: return 0;
  }
}

void MarkShareableFor(std::string_view file_name, int16_t open_mode) {
  if (open_mode != kOpenShared && open_mode != kOpenSharedAlt) return;
  static_cast<void>(platform::CurrentEnv().files->MarkShareable(file_name));
}

platform::Error LockRegion(platform::File& file, int32_t offset, int32_t length) {
  return file.Lock(offset, length);
}

platform::Error UnlockRegion(platform::File& file, int32_t offset, int32_t length) {
  return file.Unlock(offset, length);
}

StatusCode ApplyRegionLock(platform::File& file, uint8_t kind, int32_t offset, int32_t length) {
  switch (kind) {
    case kLockWait: {
      // An interrupt (Ctrl-C, SIGTERM...) ends the wait at the next pause: the program stops at
      // its next safe point instead of waiting for as long as the other holder pleases.
      platform::Error error = LockRegion(file, offset, length);
      // Only a range held by another open is worth retrying; any other error ends the loop at once
      // and is refused.
      while (error == platform::kLockViolation && !platform::InterruptRequested()) {
        platform::CurrentEnv().clock->SleepMs(kRetryPauseMs);
        // An interrupt during the pause must not be followed by another attempt, which might take
        // the lock. The error is still kLockViolation here, so the caller gets kLockRefused.
        if (platform::InterruptRequested()) break;
        error = LockRegion(file, offset, length);
      }
      return error == platform::kOk ? StatusCode::kOk : StatusCode::kLockRefused;
    }
    case kLockOnce:
      return LockRegion(file, offset, length) == platform::kOk ? StatusCode::kOk
                                                               : StatusCode::kLockRefused;
    case kUnlock:
      return UnlockRegion(file, offset, length) == platform::kOk ? StatusCode::kOk
                                                                 : StatusCode::kLockRefused;
    case kLockTest: {
      platform::Error error = LockRegion(file, offset, length);
      if (error == platform::kOk) error = UnlockRegion(file, offset, length);
      return error == platform::kLockViolation ? StatusCode::kLockRefused : StatusCode::kRangeFree;
    }
    default: return StatusCode::kBadLockKind;
  }
}

StatusCode LockHeaderWithin(platform::File* file, uint8_t share_mode, uint8_t& lock_flags,
                            uint64_t patience_ms, LockWaitEnd* end) {
  *end = LockWaitEnd::kTaken;
  if ((share_mode & kShareMask) == 0) return StatusCode::kNotShared;
  if (HoldsHeaderLock(lock_flags)) return StatusCode::kAlreadyLocked;
  *end = LockWaitEnd::kRefused;
  if (file == nullptr) return StatusCode::kLockRefused;
  platform::Clock& clock = *platform::CurrentEnv().clock;
  const uint64_t start = clock.NowMs();
  platform::Error error = LockRegion(*file, kHeaderLockOffset, kHeaderLockLength);
  while (error == platform::kLockViolation) {
    if (platform::InterruptRequested()) {
      *end = LockWaitEnd::kInterrupted;
      return StatusCode::kLockRefused;
    }
    if (clock.NowMs() - start >= patience_ms) {
      *end = LockWaitEnd::kTimedOut;
      return StatusCode::kLockRefused;
    }
    clock.SleepMs(kRetryPauseMs);
    error = LockRegion(*file, kHeaderLockOffset, kHeaderLockLength);
  }
  if (error != platform::kOk) return StatusCode::kLockRefused;
  lock_flags |= kHeaderLockFlag;
  *end = LockWaitEnd::kTaken;
  return StatusCode::kOk;
}

StatusCode LockHeader(platform::File* file, uint8_t share_mode, uint8_t& lock_flags,
                      int16_t kind) {
  if ((share_mode & kShareMask) == 0) return StatusCode::kNotShared;
  if (kind == kUnlock && !HoldsHeaderLock(lock_flags)) return StatusCode::kNotLocked;
  if ((kind == kLockWait || kind == kLockOnce) && HoldsHeaderLock(lock_flags)) {
    return StatusCode::kAlreadyLocked;
  }
  // Without this step a held lock's unlock would be stopped by the next check as a holder's test.
  if (kind == kUnlock) lock_flags &= static_cast<uint8_t>(~kHeaderLockFlag);
  if (HoldsHeaderLock(lock_flags)) return StatusCode::kHolderTest;

  // This stays the answer when there is no file and the kind is outside 0..3.
  StatusCode r = StatusCode::kBadLockKind;
  if (file != nullptr) {
    r = ApplyRegionLock(*file, RegionKind(kind), kHeaderLockOffset, kHeaderLockLength);
  } else if (kind >= kLockWait && kind <= kLockTest) {
    // No file to ask: the platform would answer "file not open".
    r = kind == kLockTest ? StatusCode::kRangeFree : StatusCode::kLockRefused;
  }
  if (r == StatusCode::kOk) {
    if (kind == kLockWait || kind == kLockOnce) lock_flags |= kHeaderLockFlag;
    if (kind == kUnlock) lock_flags &= static_cast<uint8_t>(~kHeaderLockFlag);
  }
  return r;
}

}  // namespace memopack
