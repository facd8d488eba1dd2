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
#include "io/status.h"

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

// A memo's text length and the bytes stored after it, and the end mark a copy must give it.
struct EndMarkCase {
  std::string name;
  size_t length;
  Bytes after;  // the bytes from the text's end on; the file ends after them
  size_t mark;  // bytes of 0x1A written after the text: 1, or 2 for the pair
};

// The end marks a copy keeps and the ones it gives one 0x1A, with the pair at each block
// boundary and at each boundary of the 4096-byte reads (where the byte after the first 0x1A lies
// past the read that found it), split across two blocks, and ending the file.
inline std::vector<EndMarkCase> EndMarkCases() {
  const Bytes pair_then_text = {0x1A, 0x1A, 0x41};
  std::vector<EndMarkCase> cases = {
      {"one 0x1A, then text", 5, {0x1A, 0x41, 0x1A, 0x1A}, 1},
      {"the pair", 5, pair_then_text, 2},
      {"three 0x1A", 5, {0x1A, 0x1A, 0x1A, 0x41}, 2},
      {"five 0x1A", 5, {0x1A, 0x1A, 0x1A, 0x1A, 0x1A}, 2},
      {"0x00, then 0x1A 0x1A", 5, {0x00, 0x1A, 0x1A}, 1},
      {"0x1A 0x00", 5, {0x1A, 0x00, 0x1A}, 1},
      {"an empty text ended by the pair", 0, pair_then_text, 2},
      {"the pair ending the file", 100, {0x1A, 0x1A}, 2},
      {"one 0x1A, the file's last byte", 100, {0x1A}, 1},
      {"no mark before the end of the file", 100, {}, 1},
      {"4095 bytes, the pair ending the file", 4095, {0x1A, 0x1A}, 2},
      {"4095 bytes, one 0x1A the file's last byte", 4095, {0x1A}, 1},
      {"4095 bytes, 0x1A then text", 4095, {0x1A, 0x41}, 1},
      {"8191 bytes, three 0x1A", 8191, {0x1A, 0x1A, 0x1A}, 2},
  };
  // The pair filling the end of a block (510), split across two blocks (511), at the start of the
  // next one (512), and the same at the boundaries of the reads (4094 to 4096, 8190 to 8192).
  for (const size_t length : {size_t{509}, size_t{510}, size_t{511}, size_t{512}, size_t{1022},
                              size_t{1023}, size_t{1024}, size_t{4094}, size_t{4095},
                              size_t{4096}, size_t{8190}, size_t{8191}, size_t{8192}}) {
    cases.push_back({std::to_string(length) + " bytes, the pair", length, pair_then_text, 2});
    cases.push_back({std::to_string(length) + " bytes, one 0x1A", length, {0x1A, 0x41, 0x1A}, 1});
  }
  return cases;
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
