// A FileSystem that models a power cut, over a MemoryFileSystem of its own (a flat current
// directory, with the contract of MemoryFileSystem: the live state is that file system's). What
// is durable: a file's bytes after its Sync; the directory's entries (creates, renames, removes)
// after SyncDirectory. The double keeps only that record of durability beside the live files.
//
// Restart() brings the power back and leaves the store as a real disk could come back:
//   - the directory holds its durable entries plus a prefix of the changes made since the last
//     SyncDirectory, applied in order (so each such create, rename or remove is either kept or
//     reverted, and a later one is kept only when the earlier ones are);
//   - each file that is there holds its durable bytes plus a prefix of the writes and cuts made
//     since its last Sync, applied in order: never bytes that were not written;
//   - a file keeps its identity and permission bits (they are made durable at once);
//   - every open file is closed (later calls on it answer kFileNotOpen) and every lock is gone.
// The prefixes are chosen by a std::mt19937_64 seeded with the constructor's seed, so a seed
// always gives the same outcome for the same calls.
#ifndef MEMOPACK_TESTS_SUPPORT_POWER_CUT_FILE_SYSTEM_H_
#define MEMOPACK_TESTS_SUPPORT_POWER_CUT_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"
#include "support/memory_file_system.h"

namespace memopack::testing {

class PowerCutFileSystem : public platform::ForwardingFileSystem {
 public:
  explicit PowerCutFileSystem(uint64_t seed);
  ~PowerCutFileSystem() override;

  // The n-th call of any kind from now on (1-based, counted over every call of the file system
  // and its files) cuts the power instead of running: it answers kGeneralFailure, and so does
  // every call after it until Restart(). Destroying a File is not a call.
  void CutAtCall(int n);
  bool PowerIsOut() const;
  int CallCount() const;

  // Drops what was not durable (by the seed, as above) and makes the file system usable again;
  // also when the power was not cut (a cut at this moment).
  void Restart();

  // Fixture access to the present state, as in MemoryFileSystem; SetContents makes a new file
  // under the name and makes it and its entry durable at once.
  void SetContents(const std::string& name, std::vector<uint8_t> bytes);
  std::vector<uint8_t> Contents(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::vector<std::string> Names() const;

  platform::Error Create(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error Open(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error OpenReadOnly(std::string_view name,
                               std::unique_ptr<platform::File>* file) override;
  // The in-memory store has no links: a file of our own opens as Open and OpenReadOnly open it.
  platform::Error OpenOwn(std::string_view name, std::unique_ptr<platform::File>* file) override {
    return Open(name, file);
  }
  platform::Error OpenOwnReadOnly(std::string_view name,
                                  std::unique_ptr<platform::File>* file) override {
    return OpenReadOnly(name, file);
  }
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

  struct State;

 private:
  // How a file handed out came to be: opened as it was, emptied by Create, or made new.
  enum class Came { kOpened, kEmptied, kMade };

  // Notes the change that `came` made and sets *file to `opened` behind the double's own file.
  void Hand(std::string_view name, Came came, std::unique_ptr<platform::File> opened,
            std::unique_ptr<platform::File>* file);

  MemoryFileSystem memory_;  // the live files; the base of the wrapper
  std::shared_ptr<State> state_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_POWER_CUT_FILE_SYSTEM_H_
