// The packer tests' fixture: the platform doubles (memory files, a manual clock that makes the
// 3.5-second box pause instant, a memory budget), the test console, the settings of the main
// block, and a small language for the call-logging database: calls with their flag and memo.
#ifndef MEMOPACK_TESTS_PASS_PACK_FIXTURE_H_
#define MEMOPACK_TESTS_PASS_PACK_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "walk/data_files.h"
#include "screen/error_box.h"
#include "screen/messages.h"
#include "pass/pack_memos.h"
#include "walk/pass_state.h"
#include "screen/show_line.h"
#include "cli/startup.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/dbase_bytes.h"
#include "support/manual_clock.h"
#include "support/memory_file_system.h"
#include "support/test_console.h"
#include "io/status.h"

namespace memopack::testing {

inline constexpr uint8_t kStartAttr = 0x07;
inline constexpr uint8_t kPassAttr = 0x71;
inline constexpr uint8_t kErrorAttr = 0x6F;

// One call of the database: its memo-table flag and either a memo text (stored in the old memo
// file, its reference in MEMOFLD) or a raw MEMOFLD value.
struct Call {
  char flag;
  std::string memo;
  bool raw_reference = false;  // memo is the MEMOFLD value itself
};

inline Call Live(std::string memo) { return {' ', std::move(memo)}; }
inline Call Marked(std::string memo) { return {'*', std::move(memo)}; }
inline Call LiveWithReference(std::string memofld) { return {' ', std::move(memofld), true}; }

// The three files of a database, as built.
struct Database {
  TableBytes main{MainFields()};
  TableBytes memo{MemoFields()};
  MemoBytes memo_file;
};

// Builds the database: every memo is stored in the old memo file after one stale version of
// itself (as an edited memo is re-appended), so that live memos never start at block 1.
inline Database MakeDatabase(const std::vector<Call>& calls,
                             std::vector<FieldSpec> memo_fields = MemoFields()) {
  Database db;
  db.memo = TableBytes(std::move(memo_fields));
  db.memo_file.HeaderFill(0x5A);
  int number = 1;
  for (const Call& call : calls) {
    std::string reference = call.memo;
    if (!call.raw_reference) {
      db.memo_file.Add("stale draft of call " + std::to_string(number));
      reference = Reference(db.memo_file.Add(call.memo));
    }
    db.main.Record(' ', MainValues(number));
    db.memo.Record(call.flag, MemoValues(number, reference));
    ++number;
  }
  return db;
}

class PackFixture : public ::testing::Test {
 protected:
  PackFixture() : env_(&files_, &memory_, &clock_) {
    LastStatus = StatusCode::kOk;
    MaxMemoBytes = kMemoBufferBytes;
    pass_.MemoBuffer.assign(kMemoBufferBytes, 0);
    ClearScreen();
    BrightText();
    ShowLine(kBanner);
    DimText();
    InitSettings(pass_);
  }
  ~PackFixture() override { ReleaseDataFiles(pass_.Files); }

  void Install(const Database& db) {
    files_.SetContents("Q5MAIN.DBF", db.main.Build());
    files_.SetContents("Q5MEMO.DBF", db.memo.Build());
    files_.SetContents("Q5MEMO.DBT", db.memo_file.Build());
  }

  Bytes File(const std::string& name) const { return files_.Contents(name); }

  // Every file by name, with its bytes.
  std::map<std::string, Bytes> All() const {
    std::map<std::string, Bytes> all;
    for (const std::string& name : files_.Names()) all[name] = files_.Contents(name);
    return all;
  }

  // The same without the run lock's file, which a run leaves behind, empty.
  std::map<std::string, Bytes> AllButTheRunLock() const {
    std::map<std::string, Bytes> all = All();
    if (const auto lock = all.find("Q5PACK.LCK"); lock != all.end()) {
      EXPECT_TRUE(lock->second.empty()) << "the run lock file holds nothing";
      all.erase(lock);
    }
    return all;
  }

  // The screen's text, row after row.
  std::string Screen() const { return console_.Text(); }

  // A screen row holding the text and blanks after it.
  static std::string Padded(std::string_view text) {
    std::string row(text);
    row.resize(kScreenColumns, ' ');
    return row;
  }

  // Number of error boxes shown: each one pauses once.
  size_t Boxes() const { return clock_.Sleeps().size(); }

  // The error box on rows 13, 15 and 17 with the code and the message, in its colours; the code
  // line in `code_attr`.
  void ExpectBox(int code, std::string_view message, uint8_t code_attr = kPassAttr) const {
    EXPECT_EQ(console_.Row(13).substr(20, kErrorTitle.size()), kErrorTitle);
    char code_line[32];
    std::snprintf(code_line, sizeof code_line, "Error #%3d.", code);
    EXPECT_EQ(console_.Row(15).substr(27, std::strlen(code_line)), code_line);
    EXPECT_EQ(console_.Row(17).substr(20, message.size()), message);
    EXPECT_EQ(console_.Attribute(13, 21), kErrorAttr);
    EXPECT_EQ(console_.Attribute(17, 21), kErrorAttr);
    EXPECT_EQ(console_.Attribute(15, 28), code_attr);
  }

  // Rows 1 to 8 of a committed run: its lines as written, in order.
  void ExpectSuccessLines() const {
    const std::string_view expected[] = {kBanner, "",       kOpeningFiles, kInProgress,
                                         "",      kSuccess, "",            kClosingFiles};
    for (int row = 1; row <= 8; ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(console_.Row(row), Padded(expected[row - 1]));
    }
  }

  MemoryFileSystem files_;
  BudgetMemory memory_;
  ManualClock clock_;
  platform::ScopedEnv env_;
  ScopedTestConsole console_;
  PassState pass_;  // the run's state, as RunMain holds it
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_PASS_PACK_FIXTURE_H_
