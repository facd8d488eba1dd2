#include "platform/forwarding_file_system.h"

#include <utility>

namespace memopack::platform {

ForwardingFile::ForwardingFile(std::unique_ptr<File> base)
    : owned_(std::move(base)), base_(owned_.get()) {}
ForwardingFile::ForwardingFile(File& base) : base_(&base) {}
ForwardingFile::~ForwardingFile() = default;

Error ForwardingFile::Seek(int64_t position) { return base_->Seek(position); }
Error ForwardingFile::Read(void* buffer, size_t n, size_t* done) {
  return base_->Read(buffer, n, done);
}
Error ForwardingFile::Write(const void* buffer, size_t n, size_t* done) {
  return base_->Write(buffer, n, done);
}
Error ForwardingFile::Truncate() { return base_->Truncate(); }
Error ForwardingFile::Size(int64_t* size) { return base_->Size(size); }
Error ForwardingFile::Sync() { return base_->Sync(); }
void ForwardingFile::StartWriteback(int64_t offset, int64_t length) {
  base_->StartWriteback(offset, length);
}
void ForwardingFile::WillNeed(int64_t offset, int64_t length) { base_->WillNeed(offset, length); }
Error ForwardingFile::Close() { return base_->Close(); }
Error ForwardingFile::Lock(int64_t offset, int64_t length) { return base_->Lock(offset, length); }
Error ForwardingFile::Unlock(int64_t offset, int64_t length) {
  return base_->Unlock(offset, length);
}
Error ForwardingFile::TestLock(int64_t offset, int64_t length) {
  return base_->TestLock(offset, length);
}
Error ForwardingFile::Describe(FileInfo* info) { return base_->Describe(info); }
Error ForwardingFile::SetOwner(uint32_t owner, uint32_t group) {
  return base_->SetOwner(owner, group);
}
Error ForwardingFile::SetPermissions(uint32_t permissions) {
  return base_->SetPermissions(permissions);
}

Error ForwardingFileSystem::Create(std::string_view name, std::unique_ptr<File>* file) {
  std::unique_ptr<File> opened;
  const Error error = base_->Create(name, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error ForwardingFileSystem::Open(std::string_view name, std::unique_ptr<File>* file) {
  std::unique_ptr<File> opened;
  const Error error = base_->Open(name, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error ForwardingFileSystem::OpenReadOnly(std::string_view name,
                                      std::unique_ptr<File>* file) {
  std::unique_ptr<File> opened;
  const Error error = base_->OpenReadOnly(name, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error ForwardingFileSystem::OpenOwn(std::string_view name, std::unique_ptr<File>* file) {
  std::unique_ptr<File> opened;
  const Error error = base_->OpenOwn(name, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error ForwardingFileSystem::OpenOwnReadOnly(std::string_view name,
                                            std::unique_ptr<File>* file) {
  std::unique_ptr<File> opened;
  const Error error = base_->OpenOwnReadOnly(name, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error ForwardingFileSystem::Rename(std::string_view from, std::string_view to) {
  return base_->Rename(from, to);
}

Error ForwardingFileSystem::Remove(std::string_view name) { return base_->Remove(name); }

Error ForwardingFileSystem::ListDirectory(std::string_view directory,
                                       std::vector<std::string>* names) {
  return base_->ListDirectory(directory, names);
}

Error ForwardingFileSystem::SyncDirectory(std::string_view directory) {
  return base_->SyncDirectory(directory);
}

Error ForwardingFileSystem::MarkShareable(std::string_view name) {
  return base_->MarkShareable(name);
}

Error ForwardingFileSystem::Stat(std::string_view name, FileInfo* info) {
  return base_->Stat(name, info);
}

Error ForwardingFileSystem::CreateNew(std::string_view name, uint32_t permissions,
                                   std::unique_ptr<File>* file) {
  std::unique_ptr<File> opened;
  const Error error = base_->CreateNew(name, permissions, &opened);
  return Wrapped(name, error, std::move(opened), file);
}

Error ForwardingFileSystem::RenameExact(std::string_view from, std::string_view to) {
  return base_->RenameExact(from, to);
}

Error ForwardingFileSystem::RemoveExact(std::string_view name) { return base_->RemoveExact(name); }

std::unique_ptr<File> ForwardingFileSystem::WrapFile(std::string_view,
                                                            std::unique_ptr<File> file) {
  return file;
}

Error ForwardingFileSystem::Wrapped(std::string_view name, Error error,
                                 std::unique_ptr<File> opened,
                                 std::unique_ptr<File>* file) {
  if (error == kOk && opened) *file = WrapFile(name, std::move(opened));
  return error;
}

}  // namespace memopack::platform
