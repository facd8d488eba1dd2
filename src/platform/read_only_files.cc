#include "platform/read_only_files.h"

namespace memopack::platform {

namespace {

// A file opened for reading: what would change it is refused here, the rest is the wrapped
// file's.
class ReadOnlyFile : public ForwardingFile {
 public:
  explicit ReadOnlyFile(std::unique_ptr<File> base) : ForwardingFile(std::move(base)) {}

  Error Write(const void*, size_t, size_t* done) override {
    *done = 0;
    return kAccessDenied;
  }
  Error Truncate() override { return kAccessDenied; }
  Error Sync() override { return kAccessDenied; }
  // Nothing to write back: the hint is dropped, the wrapped file not asked.
  void StartWriteback(int64_t, int64_t) override {}
  Error Lock(int64_t, int64_t) override { return kAccessDenied; }
  Error SetOwner(uint32_t, uint32_t) override { return kAccessDenied; }
  Error SetPermissions(uint32_t) override { return kAccessDenied; }
};

}  // namespace

Error ReadOnlyFileSystem::Create(std::string_view, std::unique_ptr<File>*) {
  return kAccessDenied;
}

// A caller that means to write still gets a file here; the refusal comes only at its first
// changing call.
Error ReadOnlyFileSystem::Open(std::string_view name, std::unique_ptr<File>* file) {
  return OpenReadOnly(name, file);
}

Error ReadOnlyFileSystem::OpenOwn(std::string_view name, std::unique_ptr<File>* file) {
  return OpenOwnReadOnly(name, file);
}

Error ReadOnlyFileSystem::Rename(std::string_view, std::string_view) { return kAccessDenied; }

Error ReadOnlyFileSystem::Remove(std::string_view) { return kAccessDenied; }

Error ReadOnlyFileSystem::SyncDirectory(std::string_view) { return kAccessDenied; }

Error ReadOnlyFileSystem::CreateNew(std::string_view, uint32_t, std::unique_ptr<File>*) {
  return kAccessDenied;
}

Error ReadOnlyFileSystem::RenameExact(std::string_view, std::string_view) {
  return kAccessDenied;
}

Error ReadOnlyFileSystem::RemoveExact(std::string_view) { return kAccessDenied; }

// Unlike the refusals above this reports success, so a caller that stops on errors can go on.
Error ReadOnlyFileSystem::MarkShareable(std::string_view) { return kOk; }

std::unique_ptr<File> ReadOnlyFileSystem::WrapFile(std::string_view, std::unique_ptr<File> file) {
  return std::make_unique<ReadOnlyFile>(std::move(file));
}

}  // namespace memopack::platform
