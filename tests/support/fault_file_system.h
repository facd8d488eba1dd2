// A FileSystem that wraps another and breaks chosen calls, in the manner of a countdown: "fail
// the N-th Write with 101", "make the 3rd Write store only half", "keep failing every Rename from
// the 2nd on". CreateNew counts and fails as a Create, RenameExact as a Rename, RemoveExact as a
// Remove. Every call is counted by kind, failed or not, so a fault loop can run a scenario
// once clean, read the count, and then inject at each N from 1 to that count.
#ifndef MEMOPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
#define MEMOPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"

namespace memopack::testing {

enum class Op : int {
  kCreate,
  kOpen,
  kSeek,
  kRead,
  kWrite,
  kTruncate,
  kSize,
  kSync,
  kClose,
  kLock,
  kUnlock,
  kRename,
  kRemove,
  kList,
  kSyncDirectory,
  kMarkShareable,
  kStat,            // FileSystem::Stat
  kDescribe,        // File::Describe
  kSetOwner,        // File::SetOwner
  kSetPermissions,  // File::SetPermissions
  kCount,  // number of kinds, not a kind
};

const char* OpName(Op op);

class FaultFileSystem : public platform::ForwardingFileSystem {
 public:
  explicit FaultFileSystem(platform::FileSystem* base);
  ~FaultFileSystem() override;

  // The n-th call of that kind (1-based, counted since construction or Reset) answers `error`
  // without reaching the base; with keep_failing, every later call of that kind too. A failed
  // Read or Write reports 0 bytes done; a failed Create or Open leaves *file as it was.
  void FailNth(Op op, int n, platform::Error error, bool keep_failing = false);

  // The n-th Write stores only `bytes` bytes (through the base), then answers kShortWrite.
  // The n-th Read likewise delivers only `bytes` bytes and answers kShortRead. Several faults
  // may be planned; the first one planned that matches a call is the one that fires.
  void ShortNth(Op op, int n, size_t bytes);

  // Called before every call that changes a file (Create, Write, Truncate, Rename, Remove) with
  // its kind and the file's name (a Rename's present name), before any planned fault is looked
  // at. A non-zero answer refuses the call: it answers that error without reaching the base and
  // without being counted (a refused Write reports 0 bytes done). The hook stays until replaced;
  // Reset keeps it.
  using ChangeHook = std::function<platform::Error(Op op, std::string_view file)>;
  void OnChange(ChangeHook hook);

  // Calls made so far of that kind (including failed ones), and of all kinds.
  int Count(Op op) const;
  int TotalCount() const;

  // Forgets every planned fault and sets every count to 0.
  void Reset();

  // Whether a planned fault has fired since the last Reset.
  bool Fired() const;

  platform::Error Create(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error Open(std::string_view name, std::unique_ptr<platform::File>* file) override;
  // A read-only open counts as an open (Op::kOpen), and so do OpenOwn and OpenOwnReadOnly.
  platform::Error OpenReadOnly(std::string_view name,
                               std::unique_ptr<platform::File>* file) override;
  platform::Error OpenOwn(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error OpenOwnReadOnly(std::string_view name,
                                  std::unique_ptr<platform::File>* file) override;
  platform::Error Rename(std::string_view from, std::string_view to) override;
  platform::Error Remove(std::string_view name) override;
  platform::Error ListDirectory(std::string_view directory,
                                std::vector<std::string>* names) override;
  platform::Error SyncDirectory(std::string_view directory) override;
  platform::Error MarkShareable(std::string_view name) override;
  platform::Error Stat(std::string_view name, platform::FileInfo* info) override;
  platform::Error CreateNew(std::string_view name, uint32_t permissions,
                            std::unique_ptr<platform::File>* file) override;
  platform::Error RenameExact(std::string_view from, std::string_view to) override;
  platform::Error RemoveExact(std::string_view name) override;

  struct Plan;  // shared with the wrapped files

 protected:
  std::unique_ptr<platform::File> WrapFile(std::string_view name,
                                           std::unique_ptr<platform::File> file) override;

 private:
  std::shared_ptr<Plan> plan_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
