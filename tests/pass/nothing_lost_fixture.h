// Shared language of the nothing-lost tests: a small database with removals and copies (and,
// when asked, an older backup), whole-directory snapshots, and what a clean run leaves.
#ifndef MEMOPACK_TESTS_PASS_NOTHING_LOST_FIXTURE_H_
#define MEMOPACK_TESTS_PASS_NOTHING_LOST_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pass/pack_fixture.h"

namespace memopack::testing {

using Snapshot = std::map<std::string, Bytes>;  // every file of the directory by name

inline const std::vector<std::string> kDataFileNames = {"Q5MAIN.DBF", "Q5MEMO.DBF",
                                                        "Q5MEMO.DBT"};

// Calls 1..6: copies (one memo two blocks long) and removals, the last record marked.
inline std::vector<Call> SmallCalls() {
  return {Live("Printer on fire"), Marked("Duplicate call"), Live(std::string(700, 'L')),
          Marked("Wrong number"),  Live("Fixed by reboot"), Marked("Test call")};
}

// Calls 1..6 with the first removal in the middle: the main table's first three records are
// never rewritten (the journal holds them not), the ones after the removal move down.
inline std::vector<Call> MiddleCalls() {
  return {Live("Printer on fire"), Live(std::string(700, 'L')), Live("Paper jam"),
          Marked("Duplicate call"), Live("Fixed by reboot"),    Marked("Test call")};
}

// The call sets the nothing-lost loops run over.
inline std::vector<std::vector<Call>> CallSets() { return {SmallCalls(), MiddleCalls()}; }

inline Snapshot Original(const Database& db, bool older_backup) {
  Snapshot files;
  files["Q5MAIN.DBF"] = db.main.Build();
  files["Q5MEMO.DBF"] = db.memo.Build();
  files["Q5MEMO.DBT"] = db.memo_file.Build();
  if (older_backup) files["Q5MEMO.BAK"] = Bytes(700, 0x42);
  return files;
}

template <typename FileSystem>
void InstallSnapshot(FileSystem& files, const Snapshot& snapshot) {
  for (const auto& [name, bytes] : snapshot) files.SetContents(name, bytes);
}

template <typename FileSystem>
Snapshot TakeSnapshot(const FileSystem& files) {
  Snapshot snapshot;
  for (const std::string& name : files.Names()) snapshot[name] = files.Contents(name);
  return snapshot;
}

inline std::string Names(const Snapshot& files) {
  std::string out;
  for (const auto& [name, bytes] : files) out += name + "(" + std::to_string(bytes.size()) + ") ";
  return out;
}

// The directory after a run of the program (RunMain), less the run lock's file Q5PACK.LCK, which
// every run leaves behind, empty; a failed check when it is missing or holds anything.
inline Snapshot LessTheRunLock(Snapshot files) {
  const auto lock = files.find("Q5PACK.LCK");
  EXPECT_TRUE(lock != files.end() && lock->second.empty()) << "run lock file: " << Names(files);
  if (lock != files.end()) files.erase(lock);
  return files;
}

// The part of a table that a reader sees: the header and the records it counts.
inline Bytes CountedPart(const Bytes& table) {
  if (table.size() < 12) return table;
  const auto count = static_cast<uint32_t>(GetLong(table, 4));
  const size_t header = GetShort(table, 8);
  const size_t record = GetShort(table, 10);
  const size_t end = std::min(table.size(), header + count * record);
  return Bytes(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(end));
}

// Whether the data files read as those of `clean`: the memo files byte for byte, the tables as
// far as a reader looks. The undo files of an unfinished clean-up may stand beside them.
inline ::testing::AssertionResult ReadsAs(const Snapshot& got, const Snapshot& clean) {
  for (const auto& [name, bytes] : clean) {
    const auto found = got.find(name);
    if (found == got.end()) return ::testing::AssertionFailure() << name << " missing";
    const bool table = name.size() > 4 && name.substr(name.size() - 4) == ".DBF";
    if (table ? CountedPart(found->second) != CountedPart(bytes) : found->second != bytes) {
      return ::testing::AssertionFailure() << name << " differs";
    }
  }
  for (const auto& [name, bytes] : got) {
    const bool undo_file = name == "Q5PACK.JNL" || name.rfind("Q5MEMO.B0", 0) == 0;
    if (clean.count(name) == 0 && !undo_file) {
      return ::testing::AssertionFailure() << "unexpected " << name;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_PASS_NOTHING_LOST_FIXTURE_H_
