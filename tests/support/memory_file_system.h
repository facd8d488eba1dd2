// An in-memory FileSystem with the same contract as the POSIX one (the contract suite in
// tests/platform runs over both): a flat directory of named byte vectors, per-open positions,
// per-open byte-range locks that conflict between two opens of the same file, renames that never
// replace. Sync and SyncDirectory succeed and count nothing. The only directory is the current
// one: "name" and "./name" are its entries, a name with any other directory part gives
// kPathNotFound. An open file keeps its bytes when its name is removed or renamed.
#ifndef MEMOPACK_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define MEMOPACK_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/file_system.h"

namespace memopack::testing {

class MemoryFileSystem : public platform::FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  platform::Error Create(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error Open(std::string_view name, std::unique_ptr<platform::File>* file) override;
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

  // Direct access for fixtures: put a file's bytes, read them back, test for a name.
  void SetContents(const std::string& name, std::vector<uint8_t> bytes);
  std::vector<uint8_t> Contents(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::vector<std::string> Names() const;  // sorted
  // A read-only file: Create and Open of it give kAccessDenied, Remove and Rename of it too.
  void SetReadOnly(const std::string& name, bool read_only);
  // A directory entry: listed, described as a directory, renamed like a file; Create, Open and
  // Remove of it give kAccessDenied.
  void MakeDirectory(const std::string& name);
  // Every file gets its own identity (device 1, a new inode number) when it is made, keeps it
  // across renames, and starts with permissions 0644, owner 0 and group 0.
  platform::FileInfo Info(const std::string& name) const;
  void SetAttributes(const std::string& name, uint32_t permissions, uint32_t owner,
                     uint32_t group);
  // The same file under a new inode number, as after a remount that renumbers inodes.
  void GiveNewIdentity(const std::string& name);
  // The file's identity, permission bits, owner and group become those of `info` (its kind and
  // size stay): a file put back as it was, under the identity it had.
  void SetInfo(const std::string& name, const platform::FileInfo& info);
  // SetOwner answers kAccessDenied, as for an unprivileged process.
  void RefuseOwnerChange(bool refuse);
  // A small disk: the files together never hold more than `bytes` bytes. A write that would
  // pass it stores what still fits and answers kShortWrite, as a full disk does. Negative: no
  // limit (the default).
  void SetCapacity(int64_t bytes);
  int64_t UsedBytes() const;

  struct State;  // shared with the open files

 private:
  // What a write may still add under the capacity, asked at each write.
  std::function<int64_t()> Room() const;

  std::shared_ptr<State> state_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
