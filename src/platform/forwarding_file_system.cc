#include "platform/forwarding_file_system.h"

#include <utility>

namespace memopack::testing {

using platform::Error;

FileWrapper::FileWrapper(std::unique_ptr<platform::File> base)
    : owned_(std::move(base)), base_(owned_.get()) {}
FileWrapper::FileWrapper(platform::File& base) : base_(&base) {}
FileWrapper::~FileWrapper() = default;

Error FileWrapper::Seek(int64_t position) { return base_->Seek(position); }
Error FileWrapper::Read(void* buffer, size_t n, size_t* done) {
  return base_->Read(buffer, n, done);
}
Error FileWrapper::Write(const void* buffer, size_t n, size_t* done) {
  return base_->Write(buffer, n, done);
}
Error FileWrapper::Truncate() { return base_->Truncate(); }
Error FileWrapper::Size(int64_t* size) { return base_->Size(size); }
Error FileWrapper::Sync() { return base_->Sync(); }
void FileWrapper::StartWriteback(int64_t offset, int64_t length) {
  base_->StartWriteback(offset, length);
}
void FileWrapper::WillNeed(int64_t offset, int64_t length) { base_->WillNeed(offset, length); }
Error FileWrapper::Close() { return base_->Close(); }
Error FileWrapper::Lock(int64_t offset, int64_t length) { return base_->Lock(offset, length); }
Error FileWrapper::Unlock(int64_t offset, int64_t length) {
  return base_->Unlock(offset, length);
}
Error FileWrapper::TestLock(int64_t offset, int64_t length) {
  return base_->TestLock(offset, length);
}
Error FileWrapper::Describe(platform::FileInfo* info) { return base_->Describe(info); }
Error FileWrapper::SetOwner(uint32_t owner, uint32_t group) {
  return base_->SetOwner(owner, group);
}
Error FileWrapper::SetPermissions(uint32_t permissions) {
  return base_->SetPermissions(permissions);
}

Error FileSystemWrapper::Create(std::string_view name, std::unique_ptr<platform::File>* file) {
  std::unique_ptr<platform::File> opened;
  const Error error = base_->Create(name, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error FileSystemWrapper::Open(std::string_view name, std::unique_ptr<platform::File>* file) {
  std::unique_ptr<platform::File> opened;
  const Error error = base_->Open(name, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error FileSystemWrapper::OpenReadOnly(std::string_view name,
                                      std::unique_ptr<platform::File>* file) {
  std::unique_ptr<platform::File> opened;
  const Error error = base_->OpenReadOnly(name, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error FileSystemWrapper::Rename(std::string_view from, std::string_view to) {
  return base_->Rename(from, to);
}

Error FileSystemWrapper::Remove(std::string_view name) { return base_->Remove(name); }

Error FileSystemWrapper::ListDirectory(std::string_view directory,
                                       std::vector<std::string>* names) {
  return base_->ListDirectory(directory, names);
}

Error FileSystemWrapper::SyncDirectory(std::string_view directory) {
  return base_->SyncDirectory(directory);
}

Error FileSystemWrapper::MarkShareable(std::string_view name) {
  return base_->MarkShareable(name);
}

Error FileSystemWrapper::Stat(std::string_view name, platform::FileInfo* info) {
  return base_->Stat(name, info);
}

Error FileSystemWrapper::CreateNew(std::string_view name, uint32_t permissions,
                                   std::unique_ptr<platform::File>* file) {
  std::unique_ptr<platform::File> opened;
  const Error error = base_->CreateNew(name, permissions, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error FileSystemWrapper::RenameExact(std::string_view from, std::string_view to) {
  return base_->RenameExact(from, to);
}

Error FileSystemWrapper::RemoveExact(std::string_view name) { return base_->RemoveExact(name); }

std::unique_ptr<platform::File> FileSystemWrapper::WrapFile(std::string_view,
                                                            std::unique_ptr<platform::File> file) {
  return file;
}

Error FileSystemWrapper::Wrapped(std::string_view name, Error error,
                                 std::unique_ptr<platform::File> opened,
                                 std::unique_ptr<platform::File>* file) {
  if (error == platform::kOk && opened) *file = WrapFile(name, std::move(opened));
  return error;
}

}  // namespace memopack::testing
