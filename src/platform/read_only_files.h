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
#include "platform/forwarding_file_system.h"

namespace memopack::platform {

// Over the forwarding base: only the calls that differ are overridden (OpenReadOnly and
// OpenOwnReadOnly are the base's, their files made read-only by WrapFile).
class ReadOnlyFileSystem : public ForwardingFileSystem {
 public:
  // `base` is not owned and must outlive this object and every file opened through it.
  explicit ReadOnlyFileSystem(FileSystem* base) : ForwardingFileSystem(base) {}

  Error Create(std::string_view name, std::unique_ptr<File>* file) override;
  Error Open(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenOwn(std::string_view name, std::unique_ptr<File>* file) override;
  Error Rename(std::string_view from, std::string_view to) override;
  Error Remove(std::string_view name) override;
  Error SyncDirectory(std::string_view directory) override;
  Error CreateNew(std::string_view name, uint32_t permissions,
                  std::unique_ptr<File>* file) override;
  Error RenameExact(std::string_view from, std::string_view to) override;
  Error RemoveExact(std::string_view name) override;
  Error MarkShareable(std::string_view name) override;

 protected:
  std::unique_ptr<File> WrapFile(std::string_view name, std::unique_ptr<File> file) override;
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_READ_ONLY_FILES_H_
