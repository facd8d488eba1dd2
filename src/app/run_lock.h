// One run at a time per data directory.
//
// A run holds an exclusive lock on the lock file Q5PACK.LCK in the data directory (the current
// directory) from before the recovery of an interrupted run and before any open of a data file,
// until it has ended its last step. The lock is a byte-range lock of one open of the file (an
// open-file-description lock, platform/file.h), so the kernel drops it when the process ends,
// however it ends: a journal found while the lock is free belongs to a run that is gone. The lock
// file holds nothing; it is created when missing and never removed (removing it would let a third
// run lock a new file of that name while the second still holds the old one). Created, it takes
// the data directory's read and write bits, owner and group, where the system allows, so that
// every later run of every user who may pack there can open it for writing and lock it.
//
//   Acquire:  the file opens (or is created) and the lock is granted   -> kHeld
//             the lock is held through another open (another run)      -> kHeldElsewhere
//             the file cannot be created or opened, or the file system
//             refuses locks for another reason (read-only media, say)   -> kUnavailable
//
// The lock is never waited for. kHeldElsewhere means: change nothing, say so, exit 1.
// kUnavailable means: go on as without the lock, and say so in one line.
#ifndef MEMOPACK_APP_RUN_LOCK_H_
#define MEMOPACK_APP_RUN_LOCK_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file.h"

namespace memopack {

inline constexpr std::string_view kRunLockName = "Q5PACK.LCK";

// The byte locked: the first of the file (the file itself stays empty).
inline constexpr int64_t kRunLockOffset = 0;
inline constexpr int64_t kRunLockLength = 1;

enum class RunLockState {
  kHeld,           // this run holds the lock for the lifetime of the RunLock
  kHeldElsewhere,  // another run holds it; nothing was changed
  kUnavailable,    // no lock could be had here; error() says why
};

class RunLock {
 public:
  // Tries once, through the current environment's file system; never waits.
  static RunLock Acquire();

  RunLock(RunLock&&) = default;
  RunLock& operator=(RunLock&&) = default;
  ~RunLock() = default;  // a held lock goes with the close of its file

  RunLockState state() const { return state_; }
  // The refusal of the create, open or lock behind kUnavailable; kOk otherwise.
  platform::Error error() const { return error_; }

 private:
  RunLock(RunLockState state, platform::Error error, std::unique_ptr<platform::File> file)
      : state_(state), error_(error), file_(std::move(file)) {}

  RunLockState state_;
  platform::Error error_;
  std::unique_ptr<platform::File> file_;  // open while the lock is held
};

// The line that a run without the lock shows before it goes on.
std::string RunLockUnavailableLine(platform::Error error);

// What a look at the run lock finds, for a command that only looks (--check): the lock file is
// opened for reading only when it exists and asked whether another open holds the lock; it is
// never created, locked or waited for.
enum class RunLockSeen {
  kFree,        // the lock file exists and no run holds its lock
  kNoLockFile,  // there is no lock file: no run holds a lock here
  kHeld,        // a run holds the lock: it is packing, or undoing, this directory
  kUnknown,     // the lock file cannot be opened, or the lock cannot be asked about; *error why
};

RunLockSeen LookAtRunLock(platform::Error* error);

}  // namespace memopack

#endif  // MEMOPACK_APP_RUN_LOCK_H_
