/*
 * Keeps one process-wide set of service pointers; each ScopedEnv saves the set in use and restores
 * it when destroyed, so nested scopes must end in reverse order.
 */
#include "platform/env.h"

namespace memopack::platform {

namespace {

Env active{};
bool replaced = false;

}  // namespace

Env& CurrentEnv() { return replaced ? active : PosixEnv(); }

ScopedEnv::ScopedEnv(FileSystem* files, MemorySource* memory, Clock* clock)
    : saved_(CurrentEnv()) {
  Env next = saved_;
  if (files != nullptr) next.files = files;
  if (memory != nullptr) next.memory = memory;
  if (clock != nullptr) next.clock = clock;
  active = next;
  replaced = true;
}

ScopedEnv::~ScopedEnv() { active = saved_; }

}  // namespace memopack::platform
