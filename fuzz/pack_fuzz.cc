// Fuzz target: a whole run of the packer on three fuzzed data files in the in-memory file layer,
// checked against the program's guarantee: either the pack committed (exit code 0) and its result
// is correct, or it did not (exit code 1), an error box was shown and every file is as it was.
//
// Input: a flags byte (bits 0..2: Q5MAIN.DBF, Q5MEMO.DBF and Q5MEMO.DBT exist; bit 3: a stale
// "Temp.DBT" exists; bit 4: an older Q5MEMO.BAK exists), the lengths of the two tables (16 bits
// each), the two tables, then the memo file.
//
// A correct pack, from an independent model of the layouts: the memo table holds its live
// records in their order, each byte for byte as before except MEMOFLD; the main table lost the
// records of the same numbers; the new Q5MEMO.DBT is a new memo file with the memo of every live
// record appended in table order (a record whose reference names nothing readable gets a blank
// MEMOFLD), and each MEMOFLD names its own memo there; Q5MEMO.BAK is the old memo file.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "walk/data_files.h"
#include "screen/error_box.h"
#include "screen/messages.h"
#include "screen/exit_code.h"
#include "pass/pack_memos.h"
#include "walk/pass_state.h"
#include "cli/startup.h"
#include "walk/working_record.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "platform/env.h"
#include "support/budget_memory.h"
#include "support/manual_clock.h"
#include "support/memory_file_system.h"
#include "support/test_console.h"
#include "io/status.h"

namespace memopack::fuzz {
namespace {

constexpr char kMain[] = "Q5MAIN.DBF";
constexpr char kMemoTable[] = "Q5MEMO.DBF";
constexpr char kMemoFile[] = "Q5MEMO.DBT";
constexpr char kBackup[] = "Q5MEMO.BAK";
constexpr char kRunLock[] = "Q5PACK.LCK";  // left behind by every run, empty
constexpr char kTemp[] = "Temp.DBT";

using Directory = std::map<std::string, Bytes>;

Directory Snapshot(const testing::MemoryFileSystem& files) {
  Directory directory;
  for (const std::string& name : files.Names()) directory[name] = files.Contents(name);
  return directory;
}

// The names whose presence or bytes differ between the two directories.
std::string Differences(const Directory& expected, const Directory& actual) {
  std::string names;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end())
      names += " " + name + " (gone)";
    else if (found->second != bytes)
      names += " " + name + " (changed)";
  }
  for (const auto& entry : actual) {
    if (expected.count(entry.first) == 0) names += " " + entry.first + " (new)";
  }
  return names;
}

// The bytes of record n as far as the file holds them.
Bytes RecordBytes(const ModelTable& table, const Bytes& file, double n) {
  const std::optional<int64_t> position = RecordPositionOf(table, n);
  if (!position || *position >= static_cast<int64_t>(file.size())) return {};
  const size_t end = std::min(file.size(), static_cast<size_t>(*position) + table.record_length);
  return Bytes(file.begin() + *position, file.begin() + static_cast<std::ptrdiff_t>(end));
}

// The header area (header and descriptors) with the record count replaced.
Bytes HeaderArea(const ModelTable& table, const Bytes& file, int32_t count) {
  const size_t length = std::min<size_t>(file.size(), std::max<size_t>(32, table.header_length));
  Bytes area(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
  PutInt32(area, 4, count);
  return area;
}

void CheckTableHeader(const ModelTable& table, const Bytes& before, const Bytes& after,
                      int32_t count, const char* what) {
  const Bytes expected = HeaderArea(table, before, count);
  Check(after.size() >= 32 &&
            Bytes(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                     after.size(), expected.size()))) == expected,
        what);
}

// A table from which records were removed ends right after its counted records, with one 0x1A.
void CheckEndsAfterCounted(const ModelTable& table, const Bytes& after, double count,
                           const char* what) {
  const double end = table.header_length + count * table.record_length;
  Check(static_cast<double>(after.size()) == end + 1 && after.back() == 0x1A, what);
}

// Checks a committed run against the model; `before` holds the files as they were.
void CheckCommitted(const Directory& before, const Directory& after) {
  const Bytes& main0 = before.at(kMain);
  const Bytes& memo0 = before.at(kMemoTable);
  const Bytes& dbt0 = before.at(kMemoFile);
  const std::optional<ModelTable> main_table = ParseTable(main0);
  const std::optional<ModelTable> memo_table = ParseTable(memo0);
  Check(main_table && memo_table, "a commit with tables that do not open");
  Check(after.count(kTemp) == 0, "the work file is gone after a commit");
  Check(after.count(kMain) && after.count(kMemoTable) && after.count(kMemoFile) &&
            after.count(kBackup),
        "the data files and the backup after a commit");
  Check(after.count(kRunLock) && after.at(kRunLock).empty(), "the run lock's file stays, empty");
  Check(after.size() == 5, "no other file is left after a commit");
  Check(after.at(kBackup) == dbt0, "the backup is the old memo file");

  const int field = ExpectedFieldNumber(*memo_table, "MEMOFLD");
  size_t memo_offset = 1;
  size_t memo_width = 0;
  if (field != 0) {
    for (int j = 1; j < field; ++j) memo_offset += memo_table->fields[j - 1].length;
    memo_width = memo_table->fields[field - 1].length;
  }

  Bytes new_dbt = NewMemoFile();
  std::vector<Bytes> live;      // memo-table records as the pack must leave them
  std::vector<Bytes> own_text;  // the memo each of them must name, empty when none
  std::vector<bool> has_memo;
  std::vector<double> kept_main;  // main-table record numbers that stay
  const double count = memo_table->count;
  int32_t marked = 0;
  for (double n = 1.0; n <= count; n += 1.0) {
    Bytes record = RecordBytes(*memo_table, memo0, n);
    Check(record.size() == memo_table->record_length && !record.empty(),
          "a commit over a record that cannot be read");
    Check(record[0] == ' ' || record[0] == '*', "a commit over a record that cannot be placed");
    if (record[0] == '*') {
      ++marked;
      continue;
    }
    kept_main.push_back(n);
    Check(field != 0, "a commit over a live record without MEMOFLD");
    const std::string reference(
        record.begin() + static_cast<std::ptrdiff_t>(memo_offset),
        record.begin() +
            static_cast<std::ptrdiff_t>(memo_offset + std::min<size_t>(memo_width, 10)));
    const std::optional<int32_t> block = ParseBlockNumber(reference);
    std::optional<Bytes> text;
    if (block && *block >= 0) text = MemoTextAt(dbt0, int64_t{*block} * 512);
    std::string new_reference(10, ' ');
    if (text) {
      new_reference = BlockNumberText(
          AppendToModel(new_dbt, *text, MemoMarkAt(dbt0, int64_t{*block} * 512)));
    }
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(memo_offset), memo_width,
                uint8_t{' '});
    std::copy_n(new_reference.begin(), std::min<size_t>(memo_width, 10),
                record.begin() + static_cast<std::ptrdiff_t>(memo_offset));
    live.push_back(record);
    own_text.push_back(text.value_or(Bytes{}));
    has_memo.push_back(text.has_value());
  }

  const Bytes& memo1 = after.at(kMemoTable);
  const Bytes& dbt1 = after.at(kMemoFile);
  const int32_t live_count = static_cast<int32_t>(live.size());
  CheckTableHeader(*memo_table, memo0, memo1, count > 0 ? live_count : memo_table->count,
                   "memo table header after a commit");
  for (size_t j = 0; j < live.size(); ++j) {
    const Bytes got = RecordBytes(*memo_table, memo1, static_cast<double>(j + 1));
    Check(got == live[j], "live memo-table record in order, MEMOFLD alone rewritten");
    // Each live record names its own memo in the new memo file.
    const std::string reference(
        got.begin() + static_cast<std::ptrdiff_t>(memo_offset),
        got.begin() + static_cast<std::ptrdiff_t>(memo_offset + std::min<size_t>(memo_width, 10)));
    const std::optional<int32_t> block = ParseBlockNumber(reference);
    if (has_memo[j]) {
      Check(block && *block > 0, "a live record with a memo keeps a memo reference");
      const std::optional<Bytes> text = MemoTextAt(dbt1, int64_t{*block} * 512);
      Check(text && *text == own_text[j], "a live record names its own memo");
    } else {
      Check(!block, "a record without a readable memo gets a blank reference");
    }
  }
  Check(dbt1 == new_dbt, "the new memo file holds the live memos in table order");

  const Bytes& main1 = after.at(kMain);
  if (marked == 0) {
    Check(main1 == main0, "the main table is untouched without removals");
    return;
  }
  CheckTableHeader(*main_table, main0, main1, main_table->count - marked,
                   "main table header after removals");
  CheckEndsAfterCounted(*memo_table, memo1, live_count,
                        "the memo table ends after its counted records and one 0x1A");
  CheckEndsAfterCounted(*main_table, main1, main_table->count - marked,
                        "the main table ends after its counted records and one 0x1A");
  // Main-table records past the memo table's stay in their order behind the kept ones.
  for (double n = count + 1.0; n <= main_table->count && kept_main.size() < 100000; n += 1.0) {
    kept_main.push_back(n);
  }
  const double main_count = main_table->count - marked;
  for (double j = 1.0; j <= main_count && j <= static_cast<double>(kept_main.size()); j += 1.0) {
    const Bytes want = RecordBytes(*main_table, main0, kept_main[static_cast<size_t>(j) - 1]);
    const Bytes got = RecordBytes(*main_table, main1, j);
    Check(got == want, "main-table records of the removed numbers gone, the others in order");
  }
}

// The run's own state lives in RunMain; what is program-wide goes back to the start.
void ResetProgramState() {
  LastStatus = StatusCode::kOk;
  MaxMemoBytes = 0;
  SystemOpenMode = 2;
}

void Run(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const uint16_t main_length = in.Uint16();
  const uint16_t memo_length = in.Uint16();
  const Bytes main = in.Take(main_length);
  const Bytes memo = in.Take(memo_length);
  const Bytes dbt = in.Rest();

  ResetProgramState();
  testing::MemoryFileSystem files;
  testing::BudgetMemory memory;
  testing::ManualClock clock;
  platform::ScopedEnv env(&files, &memory, &clock);
  testing::ScopedTestConsole console(/*terminal=*/false);
  if (flags & 1) files.SetContents(kMain, main);
  if (flags & 2) files.SetContents(kMemoTable, memo);
  if (flags & 4) files.SetContents(kMemoFile, dbt);
  if (flags & 8)
    files.SetContents(kTemp, Bytes(dbt.begin(), dbt.begin() + std::min<size_t>(dbt.size(), 600)));
  if (flags & 16) files.SetContents(kBackup, Bytes{'o', 'l', 'd'});
  const Directory before = Snapshot(files);

  char name[] = "memopack";
  char* argv[] = {name, nullptr};
  const int exit_code = RunMain(1, argv);
  const std::string screen = console.Output();
  const Directory after = Snapshot(files);
  ResetProgramState();

  if (exit_code == kExitCommitted) {
    CheckCommitted(before, after);
    return;
  }
  CheckEqual(exit_code, kExitNotPacked, "exit code of a run that did not pack");
  Check(screen.find(kErrorTitle.substr(1, kErrorTitle.size() - 2)) != std::string::npos,
        "a run that did not pack shows an error box");
  Check(clock.Sleeps().empty(), "a box with nobody watching a screen does not pause");
  // A stale "Temp.DBT" may have gone, or stayed as it was when the run stopped before it.
  Directory expected = before;
  if (after.count(kTemp) == 0) expected.erase(kTemp);
  expected[kRunLock] = {};  // made by the run when missing, and never removed
  if (after != expected) {
    Fail("a run that did not pack leaves every file as it was:" + Differences(expected, after) +
         "\nscreen:\n" + screen);
  }
}

}  // namespace
}  // namespace memopack::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memopack::fuzz::Run(data, size);
  return 0;
}
