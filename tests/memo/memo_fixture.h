// Helpers for the memo-file tests: texts free of terminators, and a fixture that runs every operation over an in-memory file system behind a fault double and a
// memory budget.
#ifndef MEMOPACK_TESTS_MEMO_MEMO_FIXTURE_H_
#define MEMOPACK_TESTS_MEMO_MEMO_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memo/memo_file.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/dbase_bytes.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "table/status.h"

namespace memopack::memo_test {

using testing::Bytes;
using testing::GetLong;
using testing::kMemoBlock;
using testing::MemoHeaderBlock;
using testing::NewMemoFileBytes;
using testing::PutAtBlock;
using testing::PutLong;

// n text bytes, none of them 0x00 or 0x1A, varying with `seed`.
inline Bytes Text(size_t n, uint8_t seed = 0) {
  Bytes text(n);
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<uint8_t>(0x20 + (i * 7 + seed) % 0x5F);
  return text;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes Slice(const Bytes& bytes, size_t from, size_t n) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
}

class MemoFixture : public ::testing::Test {
 protected:
  MemoFixture() : faults_(&files_), env_(&faults_, &memory_) {}
  ~MemoFixture() override { MaxMemoBytes = saved_max_; }

  void Put(const std::string& name, Bytes bytes) { files_.SetContents(name, std::move(bytes)); }
  Bytes Get(const std::string& name) const { return files_.Contents(name); }

  // Opens `name` in OpenMode 0 and expects it to work. Planned faults are dropped before the open
  // and the counts of the doubles start afresh after it.
  std::unique_ptr<MemoHandle> Open(const std::string& name) {
    faults_.Reset();
    memory_.Reset();
    std::unique_ptr<MemoHandle> handle;
    EXPECT_EQ(OpenMemoFile(name, 0, handle), StatusCode::kOk);
    faults_.Reset();
    memory_.Reset();
    return handle;
  }

  testing::MemoryFileSystem files_;
  testing::FaultFileSystem faults_;
  testing::BudgetMemory memory_;

 private:
  platform::ScopedEnv env_;
  int32_t saved_max_ = MaxMemoBytes;
};

}  // namespace memopack::memo_test

#endif  // MEMOPACK_TESTS_MEMO_MEMO_FIXTURE_H_
