// A file system of very large files that cost no memory: a file's bytes are computed from their
// offset, and only its first kStoredBytes are kept. A write within those bytes is stored; a write
// past them is compared with the file's computed bytes (a mismatch is counted) and only moves
// its size. Every Read is measured, so a test can tell how much a library read at once and in
// all. Locks always succeed; names other than the files added give kFileNotFound.
#ifndef MEMOPACK_TESTS_FUZZ_SYNTHETIC_FILES_H_
#define MEMOPACK_TESTS_FUZZ_SYNTHETIC_FILES_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace memopack::testing {

class SyntheticFileSystem : public platform::FileSystem {
 public:
  static constexpr int64_t kStoredBytes = 4096;
  using Content = std::function<uint8_t(int64_t offset)>;

  struct FileState {
    Content content;
    int64_t size = 0;
    std::vector<uint8_t> stored;  // the first kStoredBytes, as written or computed
    int64_t largest_read = 0;     // the most bytes one Read asked for
    int64_t bytes_read = 0;       // bytes delivered by every Read together
    int64_t mismatches = 0;       // bytes written past the stored ones that differ from content
  };

  // A file of `size` bytes whose byte at offset i is content(i).
  void Add(const std::string& name, int64_t size, Content content) {
    auto state = std::make_shared<FileState>();
    state->size = size;
    state->stored.resize(kStoredBytes);
    for (int64_t i = 0; i < kStoredBytes; ++i) state->stored[i] = content(i);
    state->content = std::move(content);
    files_[name] = state;
  }

  const FileState& State(const std::string& name) const { return *files_.at(name); }

  platform::Error Create(std::string_view name, std::unique_ptr<platform::File>* file) override {
    auto found = files_.find(std::string(name));
    if (found == files_.end()) return platform::kAccessDenied;  // only added files exist
    found->second->size = 0;
    *file = std::make_unique<SyntheticFile>(found->second);
    return platform::kOk;
  }
  platform::Error Open(std::string_view name, std::unique_ptr<platform::File>* file) override {
    auto found = files_.find(std::string(name));
    if (found == files_.end()) return platform::kFileNotFound;
    *file = std::make_unique<SyntheticFile>(found->second);
    return platform::kOk;
  }
  platform::Error Rename(std::string_view, std::string_view) override {
    return platform::kAccessDenied;
  }
  platform::Error Remove(std::string_view) override { return platform::kAccessDenied; }
  platform::Error ListDirectory(std::string_view, std::vector<std::string>* names) override {
    names->clear();
    for (const auto& entry : files_) names->push_back(entry.first);
    return platform::kOk;
  }
  platform::Error SyncDirectory(std::string_view) override { return platform::kOk; }
  platform::Error MarkShareable(std::string_view) override { return platform::kOk; }
  platform::Error Stat(std::string_view name, platform::FileInfo* info) override {
    auto found = files_.find(std::string(name));
    if (found == files_.end()) return platform::kFileNotFound;
    *info = platform::FileInfo{};
    info->size = found->second->size;
    return platform::kOk;
  }
  platform::Error CreateNew(std::string_view, uint32_t,
                            std::unique_ptr<platform::File>*) override {
    return platform::kAccessDenied;  // only added files exist
  }
  platform::Error RenameExact(std::string_view, std::string_view) override {
    return platform::kAccessDenied;
  }
  platform::Error RemoveExact(std::string_view) override { return platform::kAccessDenied; }

 private:
  class SyntheticFile : public platform::File {
   public:
    explicit SyntheticFile(std::shared_ptr<FileState> state) : state_(std::move(state)) {}

    platform::Error Seek(int64_t position) override {
      if (position < 0) return platform::kGeneralFailure;
      position_ = position;
      return platform::kOk;
    }
    platform::Error Read(void* buffer, size_t n, size_t* done) override {
      FileState& s = *state_;
      s.largest_read = std::max<int64_t>(s.largest_read, static_cast<int64_t>(n));
      const int64_t available = std::max<int64_t>(0, s.size - position_);
      const auto count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), available));
      auto* out = static_cast<uint8_t*>(buffer);
      for (size_t i = 0; i < count; ++i) {
        const int64_t at = position_ + static_cast<int64_t>(i);
        out[i] = at < kStoredBytes ? s.stored[at] : s.content(at);
      }
      position_ += static_cast<int64_t>(count);
      s.bytes_read += static_cast<int64_t>(count);
      *done = count;
      return count == n ? platform::kOk : platform::kShortRead;
    }
    platform::Error Write(const void* buffer, size_t n, size_t* done) override {
      FileState& s = *state_;
      const auto* in = static_cast<const uint8_t*>(buffer);
      for (size_t i = 0; i < n; ++i) {
        const int64_t at = position_ + static_cast<int64_t>(i);
        if (at < kStoredBytes) {
          s.stored[at] = in[i];
        } else if (in[i] != s.content(at)) {
          ++s.mismatches;
        }
      }
      position_ += static_cast<int64_t>(n);
      s.size = std::max(s.size, position_);
      *done = n;
      return platform::kOk;
    }
    platform::Error Truncate() override {
      state_->size = position_;
      return platform::kOk;
    }
    platform::Error Size(int64_t* size) override {
      *size = state_->size;
      return platform::kOk;
    }
    platform::Error Sync() override { return platform::kOk; }
    platform::Error Close() override { return platform::kOk; }
    platform::Error Lock(int64_t, int64_t) override { return platform::kOk; }
    platform::Error Unlock(int64_t, int64_t) override { return platform::kOk; }
    platform::Error Describe(platform::FileInfo* info) override {
      *info = platform::FileInfo{};
      info->size = state_->size;
      return platform::kOk;
    }
    platform::Error SetOwner(uint32_t, uint32_t) override { return platform::kAccessDenied; }
    platform::Error SetPermissions(uint32_t) override { return platform::kOk; }

   private:
    std::shared_ptr<FileState> state_;
    int64_t position_ = 0;
  };

  std::map<std::string, std::shared_ptr<FileState>> files_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_FUZZ_SYNTHETIC_FILES_H_
