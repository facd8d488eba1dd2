#include "platform/read_only_files.h"

namespace memopack::platform {

namespace {

// A file opened for reading: what would change it is refused here, the rest is the wrapped
// file's.
class ReadOnlyFile : public File {
 public:
  explicit ReadOnlyFile(std::unique_ptr<File> base) : base_(std::move(base)) {}

  Error Seek(int64_t position) override { return base_->Seek(position); }
  Error Read(void* buffer, size_t n, size_t* done) override {
    return base_->Read(buffer, n, done);
  }
  Error Write(const void*, size_t, size_t* done) override {
    *done = 0;
    return kAccessDenied;
  }
  Error Truncate() override { return kAccessDenied; }
  Error Size(int64_t* size) override { return base_->Size(size); }
  Error Sync() override { return kAccessDenied; }
  void WillNeed(int64_t offset, int64_t length) override { base_->WillNeed(offset, length); }
  Error Close() override { return base_->Close(); }
  Error Lock(int64_t, int64_t) override { return kAccessDenied; }
  Error Unlock(int64_t offset, int64_t length) override { return base_->Unlock(offset, length); }
  Error TestLock(int64_t offset, int64_t length) override {
    return base_->TestLock(offset, length);
  }
  Error Describe(FileInfo* info) override { return base_->Describe(info); }
  Error SetOwner(uint32_t, uint32_t) override { return kAccessDenied; }
  Error SetPermissions(uint32_t) override { return kAccessDenied; }

 private:
  std::unique_ptr<File> base_;
};

}  // namespace

Error ReadOnlyFileSystem::Create(std::string_view, std::unique_ptr<File>*) {
  return kAccessDenied;
}

Error ReadOnlyFileSystem::Open(std::string_view name, std::unique_ptr<File>* file) {
  return OpenReadOnly(name, file);
}

Error ReadOnlyFileSystem::OpenReadOnly(std::string_view name, std::unique_ptr<File>* file) {
  std::unique_ptr<File> opened;
  if (const Error error = base_->OpenReadOnly(name, &opened); error != kOk) return error;
  *file = std::make_unique<ReadOnlyFile>(std::move(opened));
  return kOk;
}

Error ReadOnlyFileSystem::OpenOwn(std::string_view name, std::unique_ptr<File>* file) {
  return OpenOwnReadOnly(name, file);
}

Error ReadOnlyFileSystem::OpenOwnReadOnly(std::string_view name, std::unique_ptr<File>* file) {
  std::unique_ptr<File> opened;
  if (const Error error = base_->OpenOwnReadOnly(name, &opened); error != kOk) return error;
  *file = std::make_unique<ReadOnlyFile>(std::move(opened));
  return kOk;
}

Error ReadOnlyFileSystem::Rename(std::string_view, std::string_view) { return kAccessDenied; }

Error ReadOnlyFileSystem::Remove(std::string_view) { return kAccessDenied; }

Error ReadOnlyFileSystem::ListDirectory(std::string_view directory,
                                        std::vector<std::string>* names) {
  return base_->ListDirectory(directory, names);
}

Error ReadOnlyFileSystem::SyncDirectory(std::string_view) { return kAccessDenied; }

Error ReadOnlyFileSystem::Stat(std::string_view name, FileInfo* info) {
  return base_->Stat(name, info);
}

Error ReadOnlyFileSystem::CreateNew(std::string_view, uint32_t, std::unique_ptr<File>*) {
  return kAccessDenied;
}

Error ReadOnlyFileSystem::RenameExact(std::string_view, std::string_view) {
  return kAccessDenied;
}

Error ReadOnlyFileSystem::RemoveExact(std::string_view) { return kAccessDenied; }

Error ReadOnlyFileSystem::MarkShareable(std::string_view) { return kOk; }

}  // namespace memopack::platform
