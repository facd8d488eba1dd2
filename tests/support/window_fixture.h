// A file of known bytes behind the fault double, read through a CountingFile: the fixture of the
// read window, sequential writer and memo window tests.
#ifndef MEMOPACK_TESTS_SUPPORT_WINDOW_FIXTURE_H_
#define MEMOPACK_TESTS_SUPPORT_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/env.h"
#include "support/counting_files.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "io/read_window.h"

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

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_WINDOW_FIXTURE_H_
