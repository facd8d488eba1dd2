// Bases for file-system doubles that wrap a real implementation: every call is passed on to the
// wrapped one unchanged, so a double overrides only the calls it changes and cannot forget one.
#ifndef MEMOPACK_PLATFORM_FORWARDING_FILE_SYSTEM_H_
#define MEMOPACK_PLATFORM_FORWARDING_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"

namespace memopack::testing {

// A File that passes every call, the hints included, to the file it wraps.
class FileWrapper : public platform::File {
 public:
  // Owns `base`, which is closed (if still open) when the wrapper is destroyed.
  explicit FileWrapper(std::unique_ptr<platform::File> base);
  // Borrows `base`, which must outlive the wrapper.
  explicit FileWrapper(platform::File& base);
  ~FileWrapper() override;

  platform::Error Seek(int64_t position) override;
  platform::Error Read(void* buffer, size_t n, size_t* done) override;
  platform::Error Write(const void* buffer, size_t n, size_t* done) override;
  platform::Error Truncate() override;
  platform::Error Size(int64_t* size) override;
  platform::Error Sync() override;
  void StartWriteback(int64_t offset, int64_t length) override;
  void WillNeed(int64_t offset, int64_t length) override;
  platform::Error Close() override;
  platform::Error Lock(int64_t offset, int64_t length) override;
  platform::Error Unlock(int64_t offset, int64_t length) override;
  platform::Error TestLock(int64_t offset, int64_t length) override;
  platform::Error Describe(platform::FileInfo* info) override;
  platform::Error SetOwner(uint32_t owner, uint32_t group) override;
  platform::Error SetPermissions(uint32_t permissions) override;

 protected:
  platform::File& base() { return *base_; }

 private:
  std::unique_ptr<platform::File> owned_;  // null when borrowed
  platform::File* base_;                   // never null
};

// A FileSystem that passes every call to the one it wraps. Each file that Create, Open,
// OpenReadOnly or CreateNew hands out goes through WrapFile first, so a double that changes what files do
// overrides WrapFile alone.
class FileSystemWrapper : public platform::FileSystem {
 public:
  // `base` is not owned and must outlive this object.
  explicit FileSystemWrapper(platform::FileSystem* base) : base_(base) {}

  platform::Error Create(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error Open(std::string_view name, std::unique_ptr<platform::File>* file) override;
  platform::Error OpenReadOnly(std::string_view name,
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

 protected:
  // What the caller gets for a file just made or opened under `name` (as the caller spelled
  // it); by default the file itself.
  virtual std::unique_ptr<platform::File> WrapFile(std::string_view name,
                                                   std::unique_ptr<platform::File> file);

  platform::FileSystem& base() { return *base_; }

 private:
  // Passes a successful open's file through WrapFile; leaves *file alone on failure.
  platform::Error Wrapped(std::string_view name, platform::Error error,
                          std::unique_ptr<platform::File> opened,
                          std::unique_ptr<platform::File>* file);

  platform::FileSystem* base_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_PLATFORM_FORWARDING_FILE_SYSTEM_H_
