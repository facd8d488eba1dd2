#include "app/run_lock.h"

#include <string>
#include <utility>

#include "platform/env.h"

namespace memopack {

namespace {

// The lock file open for reading and writing: opened when it exists, created when it does not.
// Create empties a file of the name that appeared meanwhile (another run's, empty like this
// one's), which leaves that run's lock in place.
platform::Error OpenLockFile(std::unique_ptr<platform::File>* file) {
  platform::FileSystem& files = *platform::CurrentEnv().files;
  const platform::Error opened = files.Open(kRunLockName, file);
  if (opened != platform::kFileNotFound) return opened;
  return files.Create(kRunLockName, file);
}

}  // namespace

RunLock RunLock::Acquire() {
  std::unique_ptr<platform::File> file;
  if (const platform::Error error = OpenLockFile(&file); error != platform::kOk) {
    return RunLock(RunLockState::kUnavailable, error, nullptr);
  }
  const platform::Error locked = file->Lock(kRunLockOffset, kRunLockLength);
  if (locked == platform::kOk) return RunLock(RunLockState::kHeld, platform::kOk, std::move(file));
  (void)file->Close();
  if (locked == platform::kLockViolation) {
    return RunLock(RunLockState::kHeldElsewhere, platform::kOk, nullptr);
  }
  return RunLock(RunLockState::kUnavailable, locked, nullptr);
}

std::string RunLockUnavailableLine(platform::Error error) {
  return std::string(kRunLockName) + " cannot be made here (error " + std::to_string(error) +
         "): a second run is not kept out.";
}

}  // namespace memopack
