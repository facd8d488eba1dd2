#include "check/check_files.h"

#include <algorithm>

#include "platform/forwarding_file_system.h"

namespace memopack {

namespace {

using platform::Error;
using platform::kOk;

// A file of the check: read as the file below reads; every change counted and dropped.
class CheckFile : public platform::ForwardingFile {
 public:
  CheckFile(std::unique_ptr<platform::File> base, DroppedChanges& dropped)
      : ForwardingFile(std::move(base)), dropped_(dropped) {}

  Error Write(const void*, size_t n, size_t* done) override {
    ++dropped_.writes;
    dropped_.bytes += static_cast<int64_t>(n);
    *done = n;
    return kOk;
  }
  Error Truncate() override {
    ++dropped_.cuts;
    return kOk;
  }
  Error Sync() override {
    ++dropped_.flushes;
    return kOk;
  }
  // Nothing was written: nothing to write back.
  void StartWriteback(int64_t, int64_t) override {}
  Error Lock(int64_t, int64_t) override {
    ++dropped_.locks;
    return kOk;
  }
  Error Unlock(int64_t, int64_t) override {
    ++dropped_.locks;
    return kOk;
  }

 private:
  DroppedChanges& dropped_;
};

}  // namespace

std::unique_ptr<platform::File> CheckFileSystem::WrapFile(std::string_view name,
                                                          std::unique_ptr<platform::File> file) {
  return std::make_unique<CheckFile>(ReadOnlyFileSystem::WrapFile(name, std::move(file)),
                                     dropped_);
}

Error WorkMemoCounter::Seek(int64_t position) {
  if (position < 0) return platform::kGeneralFailure;
  position_ = position;
  return kOk;
}

Error WorkMemoCounter::Read(void*, size_t, size_t* done) {
  *done = 0;
  return platform::kAccessDenied;
}

Error WorkMemoCounter::Write(const void*, size_t n, size_t* done) {
  position_ += static_cast<int64_t>(n);
  size_ = std::max(size_, position_);
  *done = n;
  return kOk;
}

Error WorkMemoCounter::Truncate() {
  size_ = position_;
  return kOk;
}

Error WorkMemoCounter::Size(int64_t* size) {
  *size = size_;
  return kOk;
}

Error WorkMemoCounter::Describe(platform::FileInfo* info) {
  *info = platform::FileInfo{};
  info->size = size_;
  return kOk;
}

}  // namespace memopack
