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
// every later run of every user who may pack there can open it for writing and lock it. The lock
// file is never reached through a symbolic link: it is made new (never opening an entry that
// appeared meanwhile) or opened without following a link, and only a regular file is taken.
//
//   Acquire:  the file opens (or is made) and the lock is granted      -> kHeld
//             the lock is held through another open (another run)      -> kHeldElsewhere
//             the file cannot be made or opened (a directory, a link, a
//             pipe in its place, no permission, read-only media), or the
//             file system refuses the lock for another reason           -> kUnavailable
//
// The lock is never waited for. kHeldElsewhere means: change nothing, say so, exit 1.
// kUnavailable means the same: no pack, recovery or restore runs without the lock; the line
// (RunLockUnavailableLine) says why.
#ifndef MEMOPACK_LOCK_RUN_LOCK_H_
#define MEMOPACK_LOCK_RUN_LOCK_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"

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

// Which step of Acquire was refused, for kUnavailable.
enum class RunLockStep { kOpen, kMake, kLock };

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
  // kUnavailable: what stands under the lock file's name (its kind), as the refusal found it;
  // kRegular also when nothing does.
  platform::FileKind found() const { return found_; }
  RunLockStep step() const { return step_; }

 private:
  RunLock(RunLockState state, platform::Error error, std::unique_ptr<platform::File> file,
          platform::FileKind found = platform::FileKind::kRegular,
          RunLockStep step = RunLockStep::kOpen)
      : state_(state), error_(error), found_(found), step_(step), file_(std::move(file)) {}

  RunLockState state_;
  platform::Error error_;
  platform::FileKind found_;
  RunLockStep step_;
  std::unique_ptr<platform::File> file_;  // open while the lock is held
};

// The line that a run without the lock shows before it ends, nothing changed: it names
// Q5PACK.LCK and says why (what stands in its place, or the refusal's number).
std::string RunLockUnavailableLine(const RunLock& lock);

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

#endif  // MEMOPACK_LOCK_RUN_LOCK_H_
