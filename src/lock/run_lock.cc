#include "lock/run_lock.h"

#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/file_info.h"
#include "platform/file_system.h"

namespace memopack {

namespace {

// Every later run opens the lock file for writing to take its lock, so a lock file made here
// takes the data directory's read and write bits, owner and group (the group alone, keeping
// this run's user as owner, where the system refuses the owner), whatever this run's
// file-creation mask: every user who may pack in the directory can then lock it. A refused
// change is no failure; the lock works as well for this run.
void GiveTheDirectorysRights(platform::FileSystem& files, platform::File& file) {
  platform::FileInfo directory;
  if (files.Stat(".", &directory) != platform::kOk ||
      directory.kind != platform::FileKind::kDirectory) {
    return;
  }
  if (file.SetOwner(directory.owner, directory.group) != platform::kOk) {
    platform::FileInfo mine;
    if (file.Describe(&mine) == platform::kOk) {
      static_cast<void>(file.SetOwner(mine.owner, directory.group));
    }
  }
  static_cast<void>(file.SetPermissions(directory.permissions & platform::kReadWriteMask));
}

// The lock file open for reading and writing: opened when it exists, made new when it does
// not; never through a link, and only a regular file. A lock file that another run made between
// the open and the make is opened then. *created tells which of the two it was.
platform::Error OpenLockFile(std::unique_ptr<platform::File>* file, bool* created) {
  platform::FileSystem& files = *platform::CurrentEnv().files;
  *created = false;
  const platform::Error opened = files.OpenOwn(kRunLockName, file);
  if (opened != platform::kFileNotFound) return opened;
  *created = true;
  const platform::Error made = files.CreateNew(kRunLockName, platform::kReadWriteMask, file);
  platform::FileInfo info;
  if (made == platform::kOk || made != platform::kAccessDenied ||
      files.Stat(kRunLockName, &info) != platform::kOk) {
    return made;
  }
  *created = false;
  return files.OpenOwn(kRunLockName, file);
}

// What stands under the lock file's name, for the line: kRegular when nothing does.
platform::FileKind KindUnderTheName() {
  platform::FileInfo info;
  if (platform::CurrentEnv().files->Stat(kRunLockName, &info) != platform::kOk) {
    return platform::FileKind::kRegular;
  }
  return info.kind;
}

}  // namespace

RunLock RunLock::Acquire() {
  std::unique_ptr<platform::File> file;
  bool created = false;
  if (const platform::Error error = OpenLockFile(&file, &created); error != platform::kOk) {
    return RunLock(RunLockState::kUnavailable, error, nullptr, KindUnderTheName(),
                   created ? RunLockStep::kMake : RunLockStep::kOpen);
  }
  const platform::Error locked = file->Lock(kRunLockOffset, kRunLockLength);
  if (locked == platform::kOk) {
    if (created) GiveTheDirectorysRights(*platform::CurrentEnv().files, *file);
    return RunLock(RunLockState::kHeld, platform::kOk, std::move(file));
  }
  static_cast<void>(file->Close());
  if (locked == platform::kLockViolation) {
    return RunLock(RunLockState::kHeldElsewhere, platform::kOk, nullptr);
  }
  return RunLock(RunLockState::kUnavailable, locked, nullptr, platform::FileKind::kRegular,
                 RunLockStep::kLock);
}

RunLockSeen LookAtRunLock(platform::Error* error) {
  *error = platform::kOk;
  std::unique_ptr<platform::File> file;
  const platform::Error opened = platform::CurrentEnv().files->OpenOwnReadOnly(kRunLockName, &file);
  if (opened == platform::kFileNotFound) return RunLockSeen::kNoLockFile;
  if (opened != platform::kOk) {
    *error = opened;
    return RunLockSeen::kUnknown;
  }
  const platform::Error tested = file->TestLock(kRunLockOffset, kRunLockLength);
  static_cast<void>(file->Close());
  if (tested == platform::kOk) return RunLockSeen::kFree;
  if (tested == platform::kLockViolation) return RunLockSeen::kHeld;
  *error = tested;
  return RunLockSeen::kUnknown;
}

std::string RunLockUnavailableLine(const RunLock& lock) {
  std::string why;
  switch (lock.found()) {
    case platform::FileKind::kDirectory: why = "is a directory"; break;
    case platform::FileKind::kLink: why = "is a symbolic link"; break;
    case platform::FileKind::kOther: why = "is not a regular file"; break;
    case platform::FileKind::kRegular: {
      const char* step = lock.step() == RunLockStep::kMake   ? "made"
                         : lock.step() == RunLockStep::kOpen ? "opened"
                                                             : "locked";
      why = std::string("cannot be ") + step + " (error " +
            std::to_string(CodeNumber(lock.error())) + ")";
      break;
    }
  }
  return std::string(kRunLockName) + " " + why + ": no run without it, nothing changed.";
}

}  // namespace memopack
