// Shared fixture of the undo journal and recovery tests: a small call-logging database built byte
// by byte, a pack run simulated through raw file calls of the platform layer (removals that move
// records one at a time, a write-back, the work memo file, the swap) that can stop after any
// step, and the two outcomes it may leave: the files as before, and the committed pack.
#ifndef MEMOPACK_TESTS_JOURNAL_UNDO_FIXTURE_H_
#define MEMOPACK_TESTS_JOURNAL_UNDO_FIXTURE_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "journal/undo_files.h"
#include "journal/undo_journal.h"
#include "platform/env.h"
#include "platform/error.h"
#include "support/dbase_bytes.h"
#include "support/fault_file_system.h"
#include "io/status.h"

// Its own namespace: other fixtures of this test program have helpers of the same names.
namespace memopack::testing::journal_fixture {

using Snapshot = std::map<std::string, Bytes>;  // every file of the directory by name

inline constexpr char kMain[] = "Q5MAIN.DBF";
inline constexpr char kMemoTable[] = "Q5MEMO.DBF";
inline constexpr char kMemoFile[] = "Q5MEMO.DBT";
inline constexpr char kBackup[] = "Q5MEMO.BAK";
inline constexpr char kTemp[] = "Temp.DBT";
inline constexpr char kJournal[] = "Q5PACK.JNL";
inline constexpr char kDraft[] = "Q5PACK.NEW";

// Table layout of the fixture: two character fields, ORIGIN (7) and MEMOFLD (10).
inline constexpr int kHeaderLength = 32 + 2 * 32 + 1;
inline constexpr int kRecordLength = 1 + 7 + 10;
inline constexpr int kMemoFieldOffset = 1 + 7;

namespace undo_fixture_detail {

inline platform::FileSystem& Files() { return *platform::CurrentEnv().files; }

inline platform::Error ReadAt(platform::File& file, int64_t at, uint8_t* buffer, size_t n) {
  size_t done = 0;
  platform::Error error = file.Seek(at);
  if (error == platform::kOk) error = file.Read(buffer, n, &done);
  return error;
}

inline platform::Error WriteAt(platform::File& file, int64_t at, const uint8_t* buffer,
                               size_t n) {
  size_t done = 0;
  platform::Error error = file.Seek(at);
  if (error == platform::kOk) error = file.Write(buffer, n, &done);
  return error;
}

}  // namespace undo_fixture_detail

// A table of `count` records; record i (1-based) holds ORIGIN tag + i and MEMOFLD block i, and
// every third record from `first_marked` on is marked deleted. Header date 1994-03-12, one 0x1A
// after the records.
inline Bytes CallTable(int count, char tag, int first_marked = 2) {
  TableBytes table;
  table.Field("ORIGIN", 'C', 7).Field("MEMOFLD", 'C', 10).Date(94, 3, 12);
  for (int i = 1; i <= count; ++i) {
    const bool marked = i >= first_marked && (i - first_marked) % 3 == 0;
    table.Record(marked ? '*' : ' ', {std::string(1, tag) + std::to_string(i), Reference(i)});
  }
  return table.Build();
}

// A memo file whose header names block `blocks` + 1 as next free, with one memo per block, the
// last block filled out with zero bytes.
inline Bytes MemoFileBytes(int blocks, char tag) {
  MemoBytes memos;
  for (int b = 1; b <= blocks; ++b) {
    static_cast<void>(memos.Add(std::string("memo ") + tag + " of block " + std::to_string(b)));
  }
  return memos.WholeBlocks().Build();
}

// The byte models of the pass's changes, computed on whole files.
inline Bytes WithRecordRemoved(Bytes table, int n) {
  const int32_t count = GetLong(table, 4);
  const auto at = table.begin() + kHeaderLength + (n - 1) * kRecordLength;
  table.erase(at, at + kRecordLength);
  table.resize(kHeaderLength + (count - 1) * kRecordLength);
  table.push_back(0x1A);
  PutLong(table, 4, count - 1);
  return table;
}

inline Bytes WithMemoField(Bytes table, int n, const char* text10) {
  const size_t at = kHeaderLength + (n - 1) * kRecordLength + kMemoFieldOffset;
  std::copy(text10, text10 + 10, table.begin() + static_cast<std::ptrdiff_t>(at));
  return table;
}

// "Temp.DBT" after the walk: one memo at block 1.
inline Bytes WorkMemoFileBytes() { return MemoFileBytes(1, 'n'); }

// The walk's record removal, one record moved at a time as the table library moves them.
inline platform::Error RemoveRecordRaw(const char* name, int n) {
  using namespace undo_fixture_detail;
  std::unique_ptr<platform::File> file;
  platform::Error error = Files().Open(name, &file);
  if (error != platform::kOk) return error;
  Bytes header(32);
  error = ReadAt(*file, 0, header.data(), header.size());
  const int count = GetLong(header, 4);
  uint8_t record[kRecordLength];
  for (int i = n; error == platform::kOk && i < count; ++i) {
    error = ReadAt(*file, kHeaderLength + int64_t{i} * kRecordLength, record, kRecordLength);
    if (error == platform::kOk) {
      error = WriteAt(*file, kHeaderLength + int64_t{i - 1} * kRecordLength, record,
                      kRecordLength);
    }
    if (error == platform::kOk && i == count - 1) {
      const uint8_t eof = 0x1A;
      error = WriteAt(*file, kHeaderLength + int64_t{count - 1} * kRecordLength, &eof, 1);
      if (error == platform::kOk) error = file->Truncate();
    }
  }
  if (error == platform::kOk) {
    const Bytes counted = LongBytes(count - 1);
    error = WriteAt(*file, 4, counted.data(), 4);
  }
  const platform::Error closed = file->Close();
  return error != platform::kOk ? error : closed;
}

// Writes the 10 MEMOFLD bytes of record n in place.
inline platform::Error WriteMemoFieldRaw(const char* name, int n, const char* text10) {
  using namespace undo_fixture_detail;
  std::unique_ptr<platform::File> file;
  platform::Error error = Files().Open(name, &file);
  if (error != platform::kOk) return error;
  uint8_t field[10];
  std::copy(text10, text10 + 10, field);
  error = WriteAt(*file, kHeaderLength + int64_t{n - 1} * kRecordLength + kMemoFieldOffset,
                  field, 10);
  const platform::Error closed = file->Close();
  return error != platform::kOk ? error : closed;
}

// Creates "Temp.DBT" as a new memo file, then appends the one memo of the walk.
inline platform::Error WriteWorkMemoFileRaw() {
  using namespace undo_fixture_detail;
  std::unique_ptr<platform::File> file;
  platform::Error error = Files().Create(kTemp, &file);
  if (error != platform::kOk) return error;
  const Bytes empty_header = NewMemoFileBytes();
  const Bytes full = WorkMemoFileBytes();
  error = WriteAt(*file, 0, empty_header.data(), empty_header.size());
  if (error == platform::kOk) error = WriteAt(*file, 512, full.data() + 512, full.size() - 512);
  if (error == platform::kOk) error = WriteAt(*file, 0, full.data(), 4);
  const platform::Error closed = file->Close();
  return error != platform::kOk ? error : closed;
}

// The start of a run: its work memo file made new (PrepareOwnFiles), then the journal begun, which
// records the work file's identity. A failed Begin takes the work file away again, as the pass
// does; a refusal answers kAccessDenied.
inline StatusCode BeginWithWorkFile(std::unique_ptr<UndoJournal>* journal,
                                    const undo::UndoNames& names = undo::UndoNames{}) {
  const Preparation prepared = PrepareOwnFiles(names);
  if (prepared.result == PrepareResult::kRefused) return StatusCode::kAccessDenied;
  if (prepared.result == PrepareResult::kWorkFileFailed) return prepared.code;
  const StatusCode code = UndoJournal::Begin(names, journal);
  if (code != StatusCode::kOk) {
    bool kept = false;
    static_cast<void>(undo::RemoveOwnFile(names.temp, prepared.temp_identity, &kept));
  }
  return code;
}

// The work memo file as PrepareOwnFiles makes it, before a test begins a journal by itself.
inline void MakeWorkFile() {
  ASSERT_EQ(PrepareOwnFiles(undo::UndoNames{}).result, PrepareResult::kReady);
}

// The directory of a run whose work memo file has just been made.
inline Snapshot WithWorkFile(Snapshot files) {
  files[kTemp] = {};
  return files;
}

// Points after which the simulated run stops, in the run's order.
enum class Stop {
  kBeforeBegin,
  kAfterBegin,         // work memo file made empty, journal written, no data file changed
  kAfterWorkFile,      // "Temp.DBT" created with its memo
  kAfterMainRemoval,   // record `removed` (2) taken out of the main table only
  kAfterWalk,          // also out of the memo table, and record 1's MEMOFLD rewritten
  kAfterBeginSwap,     // swap phase recorded, an older backup moved aside
  kAfterFirstRename,   // the old memo file under the backup name
  kAfterSecondRename,  // the work file under the memo name
  kAfterCommit,        // committed; clean-up not done
  kDone,               // clean-up done
};

inline constexpr Stop kAllStops[] = {
    Stop::kBeforeBegin,       Stop::kAfterBegin,        Stop::kAfterWorkFile,
    Stop::kAfterMainRemoval,  Stop::kAfterWalk,         Stop::kAfterBeginSwap,
    Stop::kAfterFirstRename,  Stop::kAfterSecondRename, Stop::kAfterCommit,
    Stop::kDone,
};

// The pack run, through platform::CurrentEnv(), step by step up to a stop or the first failure.
struct SimulatedRun {
  std::unique_ptr<UndoJournal> journal;
  Stop reached = Stop::kBeforeBegin;
  StatusCode failure = StatusCode::kOk;  // the failing step's code
  bool commit_attempted = false;         // Commit was called
  bool committed = false;                // Commit answered 0
  int removed = 2;                       // the record the walk removes: the first marked

  // Runs the steps after `reached` up to `stop`; kOk when every one succeeded.
  StatusCode RunUntil(Stop stop);
};

// The database before the run, and the result of a committed run.
struct Database {
  bool older_backup = false;
  int main_records = 5;
  int memo_records = 5;
  int first_marked = 2;  // of both tables; the simulated run removes it (SimulatedRun::removed)

  Snapshot Original() const;
  Snapshot Committed() const;
};

// The databases the crash and undo tests run over: the first marked record second, and in the
// middle (records before it that the journal does not copy, records after it that move down).
inline std::vector<Database> DatabaseShapes(bool older_backup) {
  Database early;
  early.older_backup = older_backup;
  Database middle = early;
  middle.main_records = middle.memo_records = 9;
  middle.first_marked = 6;
  return {early, middle};
}

inline std::string ShapeName(const Database& db) {
  return "first marked record " + std::to_string(db.first_marked) + " of " +
         std::to_string(db.main_records) + (db.older_backup ? ", older backup" : "");
}

inline const char* StopName(Stop stop) {
  switch (stop) {
    case Stop::kBeforeBegin: return "before Begin";
    case Stop::kAfterBegin: return "after Begin";
    case Stop::kAfterWorkFile: return "after the work file";
    case Stop::kAfterMainRemoval: return "after the main-table removal";
    case Stop::kAfterWalk: return "after the walk";
    case Stop::kAfterBeginSwap: return "after BeginSwap";
    case Stop::kAfterFirstRename: return "after the first rename";
    case Stop::kAfterSecondRename: return "after the second rename";
    case Stop::kAfterCommit: return "after Commit";
    case Stop::kDone: return "done";
  }
  return "?";
}

inline StatusCode SimulatedRun::RunUntil(Stop stop) {
  const auto step = [&](Stop point, auto action) {
    if (failure != StatusCode::kOk || reached >= point || point > stop) return;
    failure = action();
    if (failure == StatusCode::kOk) reached = point;
  };
  const auto raw = [](platform::Error error) { return error; };
  step(Stop::kAfterBegin, [&] { return BeginWithWorkFile(&journal); });
  step(Stop::kAfterWorkFile, [&] { return raw(WriteWorkMemoFileRaw()); });
  step(Stop::kAfterMainRemoval, [&] { return raw(RemoveRecordRaw(kMain, removed)); });
  step(Stop::kAfterWalk, [&] {
    StatusCode code = raw(RemoveRecordRaw(kMemoTable, removed));
    if (code == StatusCode::kOk) code = raw(WriteMemoFieldRaw(kMemoTable, 1, "         1"));
    return code;
  });
  step(Stop::kAfterBeginSwap, [&] { return journal->BeginSwap(); });
  step(Stop::kAfterFirstRename, [&] { return UndoJournal::RenameDurably(kMemoFile, kBackup); });
  step(Stop::kAfterSecondRename, [&] { return UndoJournal::RenameDurably(kTemp, kMemoFile); });
  step(Stop::kAfterCommit, [&] {
    commit_attempted = true;
    const StatusCode code = journal->Commit();
    committed = code == StatusCode::kOk;
    return code;
  });
  step(Stop::kDone, [&] {
    return journal->FinishCleanUp().leftovers.empty() ? StatusCode::kOk
                                                      : platform::kGeneralFailure;
  });
  return failure;
}

inline Snapshot Database::Original() const {
  Snapshot files;
  files[kMain] = CallTable(main_records, 'm', first_marked);
  files[kMemoTable] = CallTable(memo_records, 't', first_marked);
  files[kMemoFile] = MemoFileBytes(memo_records, 'o');
  if (older_backup) files[kBackup] = MemoFileBytes(2, 'b');
  return files;
}

inline Snapshot Database::Committed() const {
  Snapshot files;
  files[kMain] = WithRecordRemoved(CallTable(main_records, 'm', first_marked), first_marked);
  files[kMemoTable] = WithMemoField(
      WithRecordRemoved(CallTable(memo_records, 't', first_marked), first_marked), 1,
      "         1");
  files[kMemoFile] = WorkMemoFileBytes();
  files[kBackup] = MemoFileBytes(memo_records, 'o');
  return files;
}

// The files of the directory seen through platform::CurrentEnv(), read in full.
inline Snapshot ReadAll() {
  using namespace undo_fixture_detail;
  std::vector<std::string> names;
  Snapshot files;
  if (Files().ListDirectory(".", &names) != platform::kOk) return files;
  for (const std::string& name : names) {
    std::unique_ptr<platform::File> file;
    if (Files().Open(name, &file) != platform::kOk) continue;
    int64_t size = 0;
    Bytes bytes;
    if (file->Size(&size) == platform::kOk) {
      bytes.resize(static_cast<size_t>(size));
      if (ReadAt(*file, 0, bytes.data(), bytes.size()) != platform::kOk) bytes = {0xEE};
    }
    static_cast<void>(file->Close());
    files[name] = bytes;
  }
  return files;
}

// Writes every file of the snapshot through platform::CurrentEnv(), flushed.
inline void WriteAll(const Snapshot& files) {
  using namespace undo_fixture_detail;
  for (const auto& [name, bytes] : files) {
    std::unique_ptr<platform::File> file;
    ASSERT_EQ(Files().Create(name, &file), platform::kOk) << name;
    ASSERT_EQ(WriteAt(*file, 0, bytes.data(), bytes.size()), platform::kOk) << name;
    ASSERT_EQ(file->Sync(), platform::kOk);
    ASSERT_EQ(file->Close(), platform::kOk);
  }
  ASSERT_EQ(Files().SyncDirectory("."), platform::kOk);
}

// Direct edits through platform::CurrentEnv(), for a fixture's "another program".
inline void PutBytes(const std::string& name, int64_t offset, const Bytes& bytes) {
  using namespace undo_fixture_detail;
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(Files().Open(name, &file), platform::kOk) << name;
  ASSERT_EQ(WriteAt(*file, offset, bytes.data(), bytes.size()), platform::kOk) << name;
  ASSERT_EQ(file->Close(), platform::kOk);
}

inline void TruncateFile(const std::string& name, int64_t size) {
  using namespace undo_fixture_detail;
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(Files().Open(name, &file), platform::kOk) << name;
  ASSERT_EQ(file->Seek(size), platform::kOk);
  ASSERT_EQ(file->Truncate(), platform::kOk);
  ASSERT_EQ(file->Close(), platform::kOk);
}

inline int64_t FileSize(const std::string& name) {
  const Snapshot files = ReadAll();
  const auto found = files.find(name);
  return found == files.end() ? -1 : static_cast<int64_t>(found->second.size());
}

// One kind of fault of the fault loops: a failed call, or a transfer cut short.
struct FaultKind {
  const char* name;
  Op op;
  bool short_transfer;
};

inline constexpr FaultKind kFaultKinds[] = {
    {"write", Op::kWrite, false},   {"short write", Op::kWrite, true},
    {"read", Op::kRead, false},     {"short read", Op::kRead, true},
    {"truncate", Op::kTruncate, false}, {"rename", Op::kRename, false},
    {"remove", Op::kRemove, false}, {"sync", Op::kSync, false},
    {"sync directory", Op::kSyncDirectory, false}, {"close", Op::kClose, false},
    {"create", Op::kCreate, false}, {"open", Op::kOpen, false},
    {"seek", Op::kSeek, false},     {"size", Op::kSize, false},
    {"list", Op::kList, false},
};

// Plans the n-th call of that kind to fail (a short transfer moves 3 bytes).
inline void PlanFault(FaultFileSystem& files, const FaultKind& kind, int n) {
  if (kind.short_transfer) {
    files.ShortNth(kind.op, n, 3);
  } else {
    files.FailNth(kind.op, n, platform::kGeneralFailure);
  }
}

inline std::string Describe(const Snapshot& files) {
  std::string out;
  for (const auto& [name, bytes] : files) out += name + "(" + std::to_string(bytes.size()) + ") ";
  return out;
}

}  // namespace memopack::testing::journal_fixture

#endif  // MEMOPACK_TESTS_JOURNAL_UNDO_FIXTURE_H_
