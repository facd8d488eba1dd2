// A FileSystem that models a power cut, over its own in-memory store. Per file it keeps what was
// last made durable: a file's bytes are durable after its Sync; a create, rename or delete is
// durable after SyncDirectory. CutPower() ends every open file and leaves each file, by a seeded
// choice, either as last made durable or with some of the unsynced writes kept (in their order),
// so tests see every state a real disk could come back in. After the cut the file system works
// on as new, with the surviving files.
#ifndef MEMOPACK_TESTS_SUPPORT_POWER_CUT_FILE_SYSTEM_H_
#define MEMOPACK_TESTS_SUPPORT_POWER_CUT_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace memopack::testing {

class PowerCutFileSystem : public platform::FileSystem {
 public:
  explicit PowerCutFileSystem(uint64_t seed);
  ~PowerCutFileSystem() override;

  // The n-th call of any kind from now on (1-based, counted over every call of the file system
  // and its files) cuts the power instead of running: it answers kGeneralFailure, and so does
  // every call after it until Restart().
  void CutAtCall(int n);
  bool PowerIsOut() const;
  int CallCount() const;

  // Drops what was not durable (by the seed) and makes the file system usable again.
  void Restart();

  // Fixture access, as in MemoryFileSystem; SetContents makes the file durable at once.
  void SetContents(const std::string& name, std::vector<uint8_t> bytes);
  std::vector<uint8_t> Contents(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::vector<std::string> Names() const;

  platform::Error Create(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error Open(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error Rename(std::string_view from, std::string_view to) override;
  platform::Error Remove(std::string_view name) override;
  platform::Error ListDirectory(std::string_view directory,
                                std::vector<std::string>* names) override;
  platform::Error SyncDirectory(std::string_view directory) override;
  platform::Error MarkShareable(std::string_view name) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_POWER_CUT_FILE_SYSTEM_H_
