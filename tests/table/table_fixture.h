// A test fixture for the table-file library: an in-memory file system behind a fault-injecting
// wrapper, a memory budget and a manual clock, installed as the current environment for the
// test's lifetime, with a few helpers to put tables in place and open them.
#ifndef MEMOPACK_TESTS_TABLE_TABLE_FIXTURE_H_
#define MEMOPACK_TESTS_TABLE_TABLE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/dbase_bytes.h"
#include "support/fault_file_system.h"
#include "support/manual_clock.h"
#include "support/memory_file_system.h"
#include "table/table.h"

namespace memopack::testing {

inline constexpr char kTableName[] = "Q5MEMO.DBF";

class TableFixture : public ::testing::Test {
 protected:
  TableFixture() : faults_(&files_), env_(&faults_, &memory_, &clock_) {}

  void Put(const std::vector<uint8_t>& bytes, const std::string& name = kTableName) {
    files_.SetContents(name, bytes);
  }
  std::vector<uint8_t> Contents(const std::string& name = kTableName) const {
    return files_.Contents(name);
  }

  // Puts the table in place and opens it; the fault plan and counts start afresh after the open.
  std::unique_ptr<TableHandle> Open(const TableBytes& table, int16_t open_mode = 0) {
    Put(table.Build());
    std::unique_ptr<TableHandle> handle;
    const StatusCode code = OpenTable(kTableName, open_mode, handle);
    EXPECT_EQ(code, StatusCode::kOk);
    faults_.Reset();
    memory_.Reset();
    return handle;
  }

  // Opens the bytes already in place and answers the code, leaving the handle in `handle`.
  StatusCode OpenPlaced(std::unique_ptr<TableHandle>& handle, int16_t open_mode = 0) {
    return OpenTable(kTableName, open_mode, handle);
  }

  MemoryFileSystem files_;
  FaultFileSystem faults_;
  BudgetMemory memory_;
  ManualClock clock_;
  platform::ScopedEnv env_;
};

// A table of one 3-byte character field "V" holding the records as given (flag first), so
// records of 4 bytes. Without records the file ends at its header.
inline TableBytes OneFieldTable(const std::vector<std::string>& records) {
  TableBytes table;
  table.Field("V", 'C', 3);
  for (const std::string& r : records) table.Record(r);
  if (records.empty()) table.NoEofByte();
  return table;
}

// A record of `length` bytes: flag, then `text`, blank-filled.
inline std::vector<uint8_t> RecordBuffer(const std::string& text, size_t length) {
  std::vector<uint8_t> buffer(length, ' ');
  for (size_t i = 0; i < text.size() && i < length; ++i) buffer[i] = static_cast<uint8_t>(text[i]);
  return buffer;
}

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_TABLE_TABLE_FIXTURE_H_
