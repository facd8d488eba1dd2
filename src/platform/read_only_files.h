// A file system through which nothing can be changed: a run that must only look (memopack
// --check) works through it, so that no call it makes, in whatever library, can write.
//
// Open is the wrapped file system's OpenReadOnly (OpenOwn its OpenOwnReadOnly), and every file opened refuses what would
// change it or its attributes (Write, Truncate, Sync, SetOwner, SetPermissions, Lock) with
// kAccessDenied before the wrapped file is asked; it reads, tells its size and identity, and
// tests locks (TestLock) as the wrapped file does. Create, CreateNew, Rename, RenameExact,
// Remove, RemoveExact and SyncDirectory are refused with kAccessDenied, the wrapped file system
// not asked; MarkShareable answers kOk and marks nothing. ListDirectory and Stat pass through.
#ifndef MEMOPACK_PLATFORM_READ_ONLY_FILES_H_
#define MEMOPACK_PLATFORM_READ_ONLY_FILES_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace memopack::platform {

class ReadOnlyFileSystem : public FileSystem {
 public:
  // `base` is not owned and must outlive this object and every file opened through it.
  explicit ReadOnlyFileSystem(FileSystem* base) : base_(base) {}

  Error Create(std::string_view name, std::unique_ptr<File>* file) override;
  Error Open(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenReadOnly(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenOwn(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenOwnReadOnly(std::string_view name, std::unique_ptr<File>* file) override;
  Error Rename(std::string_view from, std::string_view to) override;
  Error Remove(std::string_view name) override;
  Error ListDirectory(std::string_view directory, std::vector<std::string>* names) override;
  Error SyncDirectory(std::string_view directory) override;
  Error Stat(std::string_view name, FileInfo* info) override;
  Error CreateNew(std::string_view name, uint32_t permissions,
                  std::unique_ptr<File>* file) override;
  Error RenameExact(std::string_view from, std::string_view to) override;
  Error RemoveExact(std::string_view name) override;
  Error MarkShareable(std::string_view name) override;

 private:
  FileSystem* base_;
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_READ_ONLY_FILES_H_
