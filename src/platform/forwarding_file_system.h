// Bases for a file system that wraps another: every call, of the file system and of each file it
// hands out, is passed on to the wrapped one unchanged, so a wrapper overrides only the calls it
// changes and cannot forget one. The case-ignoring names (platform/dos_names.h) and the read-only
// files (platform/read_only_files.h) are made this way, and so is every test double that wraps
// another file system.
#ifndef MEMOPACK_PLATFORM_FORWARDING_FILE_SYSTEM_H_
#define MEMOPACK_PLATFORM_FORWARDING_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"

namespace memopack::platform {

// A File that passes every call, the hints included, to the file it wraps.
class ForwardingFile : public File {
 public:
  // Owns `base`, which is closed (if still open) when the wrapper is destroyed.
  explicit ForwardingFile(std::unique_ptr<File> base);
  // Borrows `base`, which must outlive the wrapper.
  explicit ForwardingFile(File& base);
  ~ForwardingFile() override;

  Error Seek(int64_t position) override;
  Error Read(void* buffer, size_t n, size_t* done) override;
  Error Write(const void* buffer, size_t n, size_t* done) override;
  Error Truncate() override;
  Error Size(int64_t* size) override;
  Error Sync() override;
  void StartWriteback(int64_t offset, int64_t length) override;
  void WillNeed(int64_t offset, int64_t length) override;
  Error Close() override;
  Error Lock(int64_t offset, int64_t length) override;
  Error Unlock(int64_t offset, int64_t length) override;
  Error TestLock(int64_t offset, int64_t length) override;
  Error Describe(FileInfo* info) override;
  Error SetOwner(uint32_t owner, uint32_t group) override;
  Error SetPermissions(uint32_t permissions) override;

 protected:
  File& base() { return *base_; }

 private:
  std::unique_ptr<File> owned_;  // null when borrowed
  File* base_;                   // never null
};

// A FileSystem that passes every call to the one it wraps. Each file that Create, Open,
// OpenReadOnly, OpenOwn, OpenOwnReadOnly or CreateNew hands out goes through WrapFile first, so
// a wrapper that changes what files do overrides WrapFile alone.
class ForwardingFileSystem : public FileSystem {
 public:
  // `base` is not owned and must outlive this object.
  explicit ForwardingFileSystem(FileSystem* base) : base_(base) {}

  Error Create(std::string_view name, std::unique_ptr<File>* file) override;
  Error Open(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenReadOnly(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenOwn(std::string_view name, std::unique_ptr<File>* file) override;
  Error OpenOwnReadOnly(std::string_view name, std::unique_ptr<File>* file) override;
  Error Rename(std::string_view from, std::string_view to) override;
  Error Remove(std::string_view name) override;
  Error ListDirectory(std::string_view directory,
                                std::vector<std::string>* names) override;
  Error SyncDirectory(std::string_view directory) override;
  Error MarkShareable(std::string_view name) override;
  Error Stat(std::string_view name, FileInfo* info) override;
  Error CreateNew(std::string_view name, uint32_t permissions,
                            std::unique_ptr<File>* file) override;
  Error RenameExact(std::string_view from, std::string_view to) override;
  Error RemoveExact(std::string_view name) override;

 protected:
  // What the caller gets for a file just made or opened under `name` (as the caller spelled
  // it); by default the file itself.
  virtual std::unique_ptr<File> WrapFile(std::string_view name,
                                                   std::unique_ptr<File> file);

  FileSystem& base() { return *base_; }

 private:
  // Passes a successful open's file through WrapFile; leaves *file alone on failure.
  Error Wrapped(std::string_view name, Error error,
                          std::unique_ptr<File> opened,
                          std::unique_ptr<File>* file);

  FileSystem* base_;
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_FORWARDING_FILE_SYSTEM_H_
