// Doubles that count what goes through them: a file that sums the bytes read through it and logs
// where each write goes, and a file system whose files do so, with the bytes read per name.
#ifndef MEMOPACK_TESTS_SUPPORT_COUNTING_FILES_H_
#define MEMOPACK_TESTS_SUPPORT_COUNTING_FILES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"

namespace memopack::testing {

// Sums the bytes that reads bring from the file underneath, and logs where each write goes.
class CountingFile : public platform::ForwardingFile {
 public:
  struct Written {
    int64_t offset;
    size_t length;
  };

  // Borrows `base`, which must outlive this file.
  explicit CountingFile(platform::File& base) : platform::ForwardingFile(base) {}
  // Owns `base`; every byte read is also added to *total, which must outlive this file.
  CountingFile(std::unique_ptr<platform::File> base, size_t* total)
      : platform::ForwardingFile(std::move(base)), total_(total) {}

  platform::Error Seek(int64_t position) override {
    position_ = position;
    return base().Seek(position);
  }
  platform::Error Read(void* buffer, size_t n, size_t* done) override {
    const platform::Error error = base().Read(buffer, n, done);
    bytes_read += *done;
    if (total_ != nullptr) *total_ += *done;
    position_ += static_cast<int64_t>(*done);
    return error;
  }
  platform::Error Write(const void* buffer, size_t n, size_t* done) override {
    writes.push_back({position_, n});
    const platform::Error error = base().Write(buffer, n, done);
    position_ += static_cast<int64_t>(*done);
    return error;
  }

  size_t bytes_read = 0;
  std::vector<Written> writes;

 private:
  size_t* total_ = nullptr;
  int64_t position_ = 0;
};

// Every file made or opened through it is a CountingFile; bytes_read sums the bytes read through
// all the files of each name, as the caller spelled it, over every open.
class CountingFileSystem : public platform::ForwardingFileSystem {
 public:
  explicit CountingFileSystem(platform::FileSystem* base) : platform::ForwardingFileSystem(base) {}

  std::map<std::string, size_t> bytes_read;

 protected:
  std::unique_ptr<platform::File> WrapFile(std::string_view name,
                                           std::unique_ptr<platform::File> file) override {
    return std::make_unique<CountingFile>(std::move(file), &bytes_read[std::string(name)]);
  }
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_COUNTING_FILES_H_
