// Runs a packing pass on a database held in memory, each run in fresh doubles (memory files, a
// manual clock, a memory budget, a test console) and with the program-wide state of a fresh start,
// and records everything a run leaves: its outcome, every file, the screen and the pauses.
#ifndef MEMOPACK_TESTS_WALK_LINEAR_PASS_FIXTURE_H_
#define MEMOPACK_TESTS_WALK_LINEAR_PASS_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "walk/data_files.h"
#include "screen/error_box.h"
#include "walk/linear_pass.h"
#include "walk/pass_state.h"
#include "screen/show_line.h"
#include "cli/startup.h"
#include "support/record_walk.h"
#include "screen/messages.h"
#include "pass/pack_memos.h"
#include "walk/working_record.h"
#include "console/console.h"
#include "memo/memo_file.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/manual_clock.h"
#include "support/memory_file_system.h"
#include "support/test_console.h"
#include "io/status.h"

namespace memopack::testing {

using FileSet = std::map<std::string, std::vector<uint8_t>>;

enum class Pass { kOneAtATime, kLinear };

inline const char* PassName(Pass pass) {
  return pass == Pass::kLinear ? "linear" : "one-at-a-time";
}

struct RunResult {
  PackOutcome outcome = PackOutcome::kNotPacked;
  FileSet files;
  std::vector<std::string> rows;                // rows 1..25
  std::vector<std::vector<uint8_t>> attributes;  // rows 1..25, columns 1..80
  int cursor_row = 0;
  int cursor_column = 0;
  bool cursor_visible = false;
  std::vector<uint32_t> pauses;  // one per box
};

// Wraps the memory file system of a run; answers the file system the run uses.
using WrapFiles = std::function<platform::FileSystem*(MemoryFileSystem&)>;

// Program-wide state as the program starts with it; the run's own state starts afresh in a new
// PassState.
inline void ResetProgramState() {
  LastStatus = StatusCode::kOk;
  MaxMemoBytes = kMemoBufferBytes;
}

inline RunResult RunPass(Pass pass, const FileSet& input, const WrapFiles& wrap = {},
                         const std::function<void(BudgetMemory&)>& budget = {}) {
  MemoryFileSystem files;
  for (const auto& [name, bytes] : input) files.SetContents(name, bytes);
  platform::FileSystem* used = wrap ? wrap(files) : &files;
  BudgetMemory memory;
  ManualClock clock;
  RunResult result;
  {
    platform::ScopedEnv env(used, &memory, &clock);
    ScopedTestConsole console;
    ResetProgramState();
    PassState state;
    state.MemoBuffer.assign(kMemoBufferBytes, 0);
    ClearScreen();
    BrightText();
    ShowLine(kBanner);
    DimText();
    InitSettings(state);
    if (budget) budget(memory);
    DataChanges changes;
    result.outcome = pass == Pass::kLinear ? PackMemos(state, changes)
                                           : PackMemos(state, changes, WalkMemoTable);
    ReleaseDataFiles(state.Files);
    for (int row = 1; row <= kScreenRows; ++row) {
      result.rows.push_back(console.Row(row));
      std::vector<uint8_t> attributes;
      for (int column = 1; column <= kScreenColumns; ++column) {
        attributes.push_back(console.Attribute(row, column));
      }
      result.attributes.push_back(attributes);
    }
    result.cursor_row = console.CursorRow();
    result.cursor_column = console.CursorColumn();
    result.cursor_visible = console.CursorVisible();
  }
  result.pauses = clock.Sleeps();
  for (const std::string& name : files.Names()) result.files[name] = files.Contents(name);
  return result;
}

inline std::string ScreenText(const RunResult& result) {
  std::string text;
  for (const std::string& row : result.rows) text += row + "|\n";
  return text;
}

// Everything the user sees: rows, colours, cursor, pauses, and the outcome.
inline void ExpectSameScreen(const RunResult& reference, const RunResult& linear) {
  EXPECT_EQ(reference.outcome, linear.outcome);
  EXPECT_EQ(reference.rows, linear.rows) << "one-at-a-time:\n"
                                         << ScreenText(reference) << "linear:\n"
                                         << ScreenText(linear);
  EXPECT_EQ(reference.attributes, linear.attributes);
  EXPECT_EQ(reference.cursor_row, linear.cursor_row);
  EXPECT_EQ(reference.cursor_column, linear.cursor_column);
  EXPECT_EQ(reference.cursor_visible, linear.cursor_visible);
  EXPECT_EQ(reference.pauses, linear.pauses);
}

// The first offset at which two byte strings differ, for messages.
inline std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at " + std::to_string(i);
}

inline void ExpectSameFiles(const RunResult& reference, const RunResult& linear) {
  std::vector<std::string> reference_names;
  std::vector<std::string> linear_names;
  for (const auto& entry : reference.files) reference_names.push_back(entry.first);
  for (const auto& entry : linear.files) linear_names.push_back(entry.first);
  ASSERT_EQ(reference_names, linear_names);
  for (const auto& [name, bytes] : reference.files) {
    const std::vector<uint8_t>& other = linear.files.at(name);
    EXPECT_TRUE(bytes == other) << name << ": " << FirstDifference(bytes, other);
  }
}

// The code shown in the last box, or -1 when no box was shown.
inline int ShownCode(const RunResult& result) {
  if (result.pauses.empty()) return -1;
  const std::string row = result.rows[kErrorCodeRow - 1];
  const size_t at = row.find(kErrorNumber);
  if (at == std::string::npos) return -1;
  return std::stoi(row.substr(at + kErrorNumber.size()));
}

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_WALK_LINEAR_PASS_FIXTURE_H_
