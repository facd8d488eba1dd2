// The platform services that the libraries reach: files, memory, time. Code asks CurrentEnv() at
// the moment it needs a service; a test swaps in its doubles with ScopedEnv for its own lifetime.
// The program is single-threaded, so the current environment is one process-wide value.
#ifndef MEMOPACK_PLATFORM_ENV_H_
#define MEMOPACK_PLATFORM_ENV_H_

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/memory.h"

namespace memopack::platform {

struct Env {
  FileSystem* files;
  MemorySource* memory;
  Clock* clock;
};

// The real operating system's services (POSIX), one instance for the whole process.
Env& PosixEnv();

// The services in use now: PosixEnv() unless a ScopedEnv is alive.
Env& CurrentEnv();

// Replaces the given services for its lifetime; a null argument keeps the service in use.
class ScopedEnv {
 public:
  explicit ScopedEnv(FileSystem* files, MemorySource* memory = nullptr, Clock* clock = nullptr);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env saved_;
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_ENV_H_
