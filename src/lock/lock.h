// Shared access: open modes, share modes, the system-wide open mode, and the header lock of a
// table (bytes 4..7, the record count) taken while a shared open reads the header.
//
// The unit knows nothing of tables: it is given the open file and the two words of a table
// handle that the lock reads and keeps (ShareMode, LockFlags); LockTable (table/table_lock.h)
// hands it a table's.
//
// State of the header lock, per table handle, in LockFlags bit 1:
//
//     not held --(kind 0 or 1, r = 0)--> held
//     held     --(kind 2, always)------> not held   (bit cleared before the platform is asked)
//     kind 3 never changes the state.
//
// The byte-range lock underneath belongs to one open of the file (an open-file-description
// lock), as a DOS handle lock does: a second open of the same file in this process conflicts with
// it like another process would, and closing some other descriptor of the file never drops it.
#ifndef MEMOPACK_LOCK_LOCK_H_
#define MEMOPACK_LOCK_LOCK_H_

#include <cstdint>
#include <string_view>

#include "platform/file.h"
#include "platform/status.h"

namespace memopack {

// OpenMode: 0 private, 1 and 2 shared.
inline constexpr int16_t kOpenPrivate = 0;
inline constexpr int16_t kOpenShared = 1;
inline constexpr int16_t kOpenSharedAlt = 2;

// ShareMode recorded for each OpenMode; a table counts as shared when ShareMode & kShareMask.
inline constexpr uint8_t kShareNone = 1;
inline constexpr uint8_t kShareDenyNone = 32;
inline constexpr uint8_t kShareDenyNoneAlt = 64;
inline constexpr uint8_t kShareMask = 0x60;

inline constexpr uint8_t kHeaderLockFlag = 2;  // LockFlags bit 1
inline constexpr int32_t kHeaderLockOffset = 4;
inline constexpr int32_t kHeaderLockLength = 4;

// LockKind.
inline constexpr int16_t kLockWait = 0;
inline constexpr int16_t kLockOnce = 1;
inline constexpr int16_t kUnlock = 2;
inline constexpr int16_t kLockTest = 3;

// The open mode that every open of an existing file uses: the file layer starts with 2 (read and
// write, compatibility); the packer sets 66 (read and write, deny none) before it opens anything.
// The POSIX layer always opens for reading and writing and denies nothing, so the value is kept
// for what it records.
inline uint8_t SystemOpenMode = 2;
inline constexpr uint8_t kOpenReadWriteDenyNone = 66;

// ShareMode for an OpenMode 0, 1 or 2; 0 for any other value (outside the contract).
uint8_t ShareModeFor(int16_t open_mode);

// The shared-open step: for OpenMode 1 or 2 asks the file system to mark the file shareable and
// ignores the answer; for other modes does nothing. Never fails.
void MarkShareableFor(std::string_view file_name, int16_t open_mode);

// Locks, unlocks or tests the header lock (bytes 4..7) of the open `file` (null: no file to ask)
// of a table whose handle records `share_mode` and keeps the lock's state in `lock_flags`.
// Returns 0, -1 (not shared: nothing done),
// 540, 541, 544, 545, 546 or 547. Does not touch LastStatus. The first rule that applies decides:
//   1. ShareMode has neither 0x20 nor 0x40:             -1, no platform call
//   2. unlock while the lock is not held:               545, no platform call
//   3. kind 0 or 1 while the lock is held:              541, no platform call
//   4. unlock: the held bit is cleared before the platform is asked, so it stays clear
//   5. the lock is still held (a test, or a kind outside 0..3): 544, no platform call
//   6. ApplyRegionLock on bytes 4..7; on 0 kinds 0 and 1 set the held bit (kind 3 leaves it)
// A kind outside 0..3 that gets past rule 5 answers 547.
StatusCode LockHeader(platform::File* file, uint8_t share_mode, uint8_t& lock_flags,
                      int16_t kind);

// How a wait of LockHeaderWithin ended.
enum class LockWaitEnd {
  kTaken,        // the lock is held (or the table is not shared: nothing to take)
  kRefused,      // the platform refused for another reason than another holder
  kInterrupted,  // an interrupt asked the program to stop; the lock not taken
  kTimedOut,     // another open held the range for the whole patience
};

// The header lock taken as kind 0 takes it, with a bound: a single try, and while another open
// holds the range a 1 ms pause (through the current Clock) and another try, until the lock is
// taken, the platform refuses it otherwise, an interrupt arrives (one that came before the call
// lets it try once) or `patience_ms` on that Clock have passed since the first try. Returns 0
// (*end kTaken), -1 for a table not shared (kTaken, nothing done), 541 while the lock is held
// already, or 540 with *end saying why. Does not touch LastStatus.
StatusCode LockHeaderWithin(platform::File* file, uint8_t share_mode, uint8_t& lock_flags,
                            uint64_t patience_ms, LockWaitEnd* end);

// Internal to the unit, exposed for its tests. Never passes a platform number on:
//   kind 0  LockRegion again after a 1 ms pause (through the current Clock) for as long as
//           another open holds the range; then 0, or 540 for any other refusal. An interrupt
//           (platform::InterruptRequested: SIGINT, SIGTERM, SIGHUP, SIGQUIT while the program
//           defers them) ends the wait with 540 within one pause of its arrival, the lock not
//           taken; one that came before the call lets it try once and not wait at all
//   kind 1  LockRegion once: 0, or 540 for any refusal, 33 included
//   kind 2  UnlockRegion once: 0 or 540
//   kind 3  LockRegion and, only when it succeeded, UnlockRegion: 540 when the last call answered
//           33 (another open holds the range), 546 otherwise (a test never answers 0)
//   other   547, no platform call
// Kind 0 has no time limit: it waits for as long as the other holder keeps the range, or until
// an interrupt asks the program to stop.
StatusCode ApplyRegionLock(platform::File& file, uint8_t kind, int32_t offset, int32_t length);

// One call of the file's non-blocking byte-range lock or unlock; its number unchanged (33 when
// another open holds an overlapping range).
platform::Error LockRegion(platform::File& file, int32_t offset, int32_t length);
platform::Error UnlockRegion(platform::File& file, int32_t offset, int32_t length);

}  // namespace memopack

#endif  // MEMOPACK_LOCK_LOCK_H_
