// A file of known bytes behind the fault double, and a file that sums the bytes read through it:
// the fixture of the read window, sequential writer and memo window tests.
#ifndef MEMOPACK_TESTS_SUPPORT_WINDOW_FIXTURE_H_
#define MEMOPACK_TESTS_SUPPORT_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/env.h"
#include "support/fault_file_system.h"
#include "support/file_system_wrapper.h"
#include "support/memory_file_system.h"
#include "table/read_window.h"

namespace memopack::testing {

inline std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture() : faults_(&files_), env_(&faults_) {}

  std::unique_ptr<platform::File> OpenFile(const std::vector<uint8_t>& bytes) {
    files_.SetContents("DATA.BIN", bytes);
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(faults_.Open("DATA.BIN", &file), platform::kOk);
    faults_.Reset();
    return file;
  }

  MemoryFileSystem files_;
  FaultFileSystem faults_;
  platform::ScopedEnv env_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kSweepBufferBytes);
};

// Sums the bytes that reads bring from the file underneath, and logs where each write goes.
class CountingFile : public FileWrapper {
 public:
  struct Written {
    int64_t offset;
    size_t length;
  };

  explicit CountingFile(platform::File& base) : FileWrapper(base) {}
  platform::Error Seek(int64_t position) override {
    position_ = position;
    return base().Seek(position);
  }
  platform::Error Read(void* buffer, size_t n, size_t* done) override {
    const platform::Error error = base().Read(buffer, n, done);
    bytes_read += *done;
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
  int64_t position_ = 0;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_WINDOW_FIXTURE_H_
