#include "support/fault_file_system.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace memopack::testing {

using platform::Error;

namespace {

// One planned failure. `n` is 1-based and counts calls of kind `op`; `bytes` matters just for a
// short transfer.
struct Fault {
  Op op;
  int n;
  bool short_transfer;  // Read/Write: move `bytes` through the base, then answer short
  Error error;          // the answer when not a short transfer
  bool keep_failing;
  size_t bytes;
};

}  // namespace

// Held through shared_ptr by the file system and by each FaultFile, so a file still open after the
// file system is gone keeps a valid plan.
struct FaultFileSystem::Plan {
  std::array<int, static_cast<size_t>(Op::kCount)> counts{};
  std::vector<Fault> faults;
  bool fired = false;
  ChangeHook hook;

  // What the hook answers for a change of that kind to the file (kOk without a hook).
  Error Change(Op op, std::string_view file) const {
    return hook ? hook(op, file) : platform::kOk;
  }

  // Counts one call of that kind and answers the fault planned for it, or null.
  const Fault* Hit(Op op) {
    // The count rises before the comparison, so n = 1 means the first call, and failed calls count
    // too. With n = 3, call 3 fails; with keep_failing, calls 4, 5 and so on fail as well. When
    // several faults match, the one planned first wins. The returned pointer goes into the vector,
    // so it must be used before faults are added or cleared.
    const int count = ++counts[static_cast<size_t>(op)];
    for (const Fault& fault : faults) {
      if (fault.op == op && (count == fault.n || (fault.keep_failing && count > fault.n))) {
        fired = true;
        return &fault;
      }
    }
    return nullptr;
  }
};

namespace {

class FaultFile : public platform::ForwardingFile {
 public:
  FaultFile(std::unique_ptr<platform::File> base, std::shared_ptr<FaultFileSystem::Plan> plan,
            std::string_view name)
      : platform::ForwardingFile(std::move(base)), plan_(std::move(plan)), name_(name) {}

  Error Seek(int64_t position) override {
    // A planned failure returns without reaching the base, so the base's position stays as it was.
    if (const Fault* fault = plan_->Hit(Op::kSeek)) return fault->error;
    return base().Seek(position);
  }

  Error Read(void* buffer, size_t n, size_t* done) override {
    *done = 0;
    if (const Fault* fault = plan_->Hit(Op::kRead)) {
      if (!fault->short_transfer) return fault->error;
      // The base really moves the shortened part, so *done and the file position agree with it.
      // With bytes = 10, a read of 64 asks for 10; a read of 4 asks for all 4 and is still
      // answered as short. A real error from the base takes precedence over the short answer.
      const Error error = base().Read(buffer, std::min(n, fault->bytes), done);
      return error != platform::kOk ? error : platform::kShortRead;
    }
    return base().Read(buffer, n, done);
  }

  Error Write(const void* buffer, size_t n, size_t* done) override {
    *done = 0;
    // The hook comes before Hit, so a refused write leaves the count alone and a fault planned for
    // the Nth write stays due.
    if (const Error refused = plan_->Change(Op::kWrite, name_); refused != platform::kOk) {
      return refused;
    }
    if (const Fault* fault = plan_->Hit(Op::kWrite)) {
      if (!fault->short_transfer) return fault->error;
      // The leading bytes do reach the base file, which leaves a partly done write for the caller
      // to deal with.
      const Error error = base().Write(buffer, std::min(n, fault->bytes), done);
      return error != platform::kOk ? error : platform::kShortWrite;
    }
    return base().Write(buffer, n, done);
  }

  Error Truncate() override {
    if (const Error refused = plan_->Change(Op::kTruncate, name_); refused != platform::kOk) {
      return refused;
    }
    if (const Fault* fault = plan_->Hit(Op::kTruncate)) return fault->error;
    return base().Truncate();
  }

  Error Size(int64_t* size) override {
    if (const Fault* fault = plan_->Hit(Op::kSize)) return fault->error;
    return base().Size(size);
  }

  Error Sync() override {
    // The base is not synced when this fails, so data the caller wrote may still be unsynced
    // beneath.
    if (const Fault* fault = plan_->Hit(Op::kSync)) return fault->error;
    return base().Sync();
  }

  Error Close() override {
    // On a planned failure the base file has not been told to close.
    if (const Fault* fault = plan_->Hit(Op::kClose)) return fault->error;
    return base().Close();
  }

  Error Lock(int64_t offset, int64_t length) override {
    if (const Fault* fault = plan_->Hit(Op::kLock)) return fault->error;
    return base().Lock(offset, length);
  }

  Error Unlock(int64_t offset, int64_t length) override {
    if (const Fault* fault = plan_->Hit(Op::kUnlock)) return fault->error;
    return base().Unlock(offset, length);
  }

  Error Describe(platform::FileInfo* info) override {
    if (const Fault* fault = plan_->Hit(Op::kDescribe)) return fault->error;
    return base().Describe(info);
  }

  Error SetOwner(uint32_t owner, uint32_t group) override {
    if (const Fault* fault = plan_->Hit(Op::kSetOwner)) return fault->error;
    return base().SetOwner(owner, group);
  }

  Error SetPermissions(uint32_t permissions) override {
    if (const Fault* fault = plan_->Hit(Op::kSetPermissions)) return fault->error;
    return base().SetPermissions(permissions);
  }

 private:
  std::shared_ptr<FaultFileSystem::Plan> plan_;
  std::string name_;
};

}  // namespace

const char* OpName(Op op) {
  // Without a default label, compilers can warn when a new Op has no name here. The strings follow
  // the method names, so kList gives "ListDirectory".
  switch (op) {
    case Op::kCreate: return "Create";
    case Op::kOpen: return "Open";
    case Op::kSeek: return "Seek";
    case Op::kRead: return "Read";
    case Op::kWrite: return "Write";
    case Op::kTruncate: return "Truncate";
    case Op::kSize: return "Size";
    case Op::kSync: return "Sync";
    case Op::kClose: return "Close";
    case Op::kLock: return "Lock";
    case Op::kUnlock: return "Unlock";
    case Op::kRename: return "Rename";
    case Op::kRemove: return "Remove";
    case Op::kList: return "ListDirectory";
    case Op::kSyncDirectory: return "SyncDirectory";
    case Op::kMarkShareable: return "MarkShareable";
    case Op::kStat: return "Stat";
    case Op::kDescribe: return "Describe";
    case Op::kSetOwner: return "SetOwner";
    case Op::kSetPermissions: return "SetPermissions";
    case Op::kCount: break;
  }
  return "?";
}

FaultFileSystem::FaultFileSystem(platform::FileSystem* base)
    : platform::ForwardingFileSystem(base), plan_(std::make_shared<Plan>()) {}

FaultFileSystem::~FaultFileSystem() = default;

// `n` counts from construction or the last Reset, not from this call. If 5 writes have already
// happened, n = 3 no longer matches, though with keep_failing the next write fails at once.
void FaultFileSystem::FailNth(Op op, int n, Error error, bool keep_failing) {
  plan_->faults.push_back({op, n, false, error, keep_failing, 0});
}

void FaultFileSystem::ShortNth(Op op, int n, size_t bytes) {
  const Error error = op == Op::kRead ? platform::kShortRead : platform::kShortWrite;
  // Other kinds of call have no bytes to move, so for them this is a plain one-time failure
  // answered with kShortWrite, and `bytes` is ignored.
  plan_->faults.push_back({op, n, op == Op::kRead || op == Op::kWrite, error, false, bytes});
}

// Includes calls that a fault failed, but not those the hook refused.
int FaultFileSystem::Count(Op op) const { return plan_->counts[static_cast<size_t>(op)]; }

int FaultFileSystem::TotalCount() const {
  int total = 0;
  for (int count : plan_->counts) total += count;
  return total;
}

void FaultFileSystem::Reset() {
  // The hook stays installed. Files already open share this plan, so their calls start again from
  // zero too.
  plan_->counts.fill(0);
  plan_->faults.clear();
  plan_->fired = false;
}

bool FaultFileSystem::Fired() const { return plan_->fired; }

// Replaces any earlier hook, also for files already open; an empty one lets changes through again.
void FaultFileSystem::OnChange(ChangeHook hook) { plan_->hook = std::move(hook); }

std::unique_ptr<platform::File> FaultFileSystem::WrapFile(std::string_view name,
                                                          std::unique_ptr<platform::File> file) {
  return std::make_unique<FaultFile>(std::move(file), plan_, name);
}

Error FaultFileSystem::Create(std::string_view name, std::unique_ptr<platform::File>* file) {
  if (const Error refused = plan_->Change(Op::kCreate, name); refused != platform::kOk) {
    return refused;
  }
  if (const Fault* fault = plan_->Hit(Op::kCreate)) return fault->error;
  return platform::ForwardingFileSystem::Create(name, file);
}

Error FaultFileSystem::Open(std::string_view name, std::unique_ptr<platform::File>* file) {
  if (const Fault* fault = plan_->Hit(Op::kOpen)) return fault->error;
  return platform::ForwardingFileSystem::Open(name, file);
}

Error FaultFileSystem::OpenReadOnly(std::string_view name,
                                    std::unique_ptr<platform::File>* file) {
  if (const Fault* fault = plan_->Hit(Op::kOpen)) return fault->error;
  return platform::ForwardingFileSystem::OpenReadOnly(name, file);
}

Error FaultFileSystem::OpenOwn(std::string_view name, std::unique_ptr<platform::File>* file) {
  if (const Fault* fault = plan_->Hit(Op::kOpen)) return fault->error;
  return platform::ForwardingFileSystem::OpenOwn(name, file);
}

Error FaultFileSystem::OpenOwnReadOnly(std::string_view name,
                                       std::unique_ptr<platform::File>* file) {
  if (const Fault* fault = plan_->Hit(Op::kOpen)) return fault->error;
  return platform::ForwardingFileSystem::OpenOwnReadOnly(name, file);
}

Error FaultFileSystem::Rename(std::string_view from, std::string_view to) {
  // The hook is told the old name alone; `to` is not passed on.
  if (const Error refused = plan_->Change(Op::kRename, from); refused != platform::kOk) {
    return refused;
  }
  if (const Fault* fault = plan_->Hit(Op::kRename)) return fault->error;
  return base().Rename(from, to);
}

Error FaultFileSystem::Remove(std::string_view name) {
  if (const Error refused = plan_->Change(Op::kRemove, name); refused != platform::kOk) {
    return refused;
  }
  if (const Fault* fault = plan_->Hit(Op::kRemove)) return fault->error;
  return base().Remove(name);
}

Error FaultFileSystem::ListDirectory(std::string_view directory, std::vector<std::string>* names) {
  if (const Fault* fault = plan_->Hit(Op::kList)) return fault->error;
  return base().ListDirectory(directory, names);
}

Error FaultFileSystem::SyncDirectory(std::string_view directory) {
  if (const Fault* fault = plan_->Hit(Op::kSyncDirectory)) return fault->error;
  return base().SyncDirectory(directory);
}

Error FaultFileSystem::MarkShareable(std::string_view name) {
  if (const Fault* fault = plan_->Hit(Op::kMarkShareable)) return fault->error;
  return base().MarkShareable(name);
}

Error FaultFileSystem::Stat(std::string_view name, platform::FileInfo* info) {
  if (const Fault* fault = plan_->Hit(Op::kStat)) return fault->error;
  return base().Stat(name, info);
}

Error FaultFileSystem::CreateNew(std::string_view name, uint32_t permissions,
                                 std::unique_ptr<platform::File>* file) {
  if (const Error refused = plan_->Change(Op::kCreate, name); refused != platform::kOk) {
    return refused;
  }
  if (const Fault* fault = plan_->Hit(Op::kCreate)) return fault->error;
  return platform::ForwardingFileSystem::CreateNew(name, permissions, file);
}

Error FaultFileSystem::RenameExact(std::string_view from, std::string_view to) {
  if (const Error refused = plan_->Change(Op::kRename, from); refused != platform::kOk) {
    return refused;
  }
  // Rename and RenameExact draw on one count: after one call of each, the next of either is number
  // 3.
  if (const Fault* fault = plan_->Hit(Op::kRename)) return fault->error;
  return base().RenameExact(from, to);
}

Error FaultFileSystem::RemoveExact(std::string_view name) {
  if (const Error refused = plan_->Change(Op::kRemove, name); refused != platform::kOk) {
    return refused;
  }
  // Shares kRemove with Remove in the same way, so one planned fault covers both forms of removal.
  if (const Fault* fault = plan_->Hit(Op::kRemove)) return fault->error;
  return base().RemoveExact(name);
}

}  // namespace memopack::testing

