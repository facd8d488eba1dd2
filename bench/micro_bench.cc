// Per-operation costs of the libraries on real files: the record read of the walk, the memo
// read and append of a copy, and the removal of record 1, whose cost grows with the table.
// The whole-program figures come from run.sh; these show where a pass spends its time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lock/lock.h"
#include "memo/memo_file.h"
#include "sample_db.h"
#include "table/table.h"

namespace memopack {
namespace {

// A generated database in a fresh temporary directory, removed again at the end.
class SampleDirectory {
 public:
  explicit SampleDirectory(std::uint32_t records) {
    std::string pattern = (std::filesystem::temp_directory_path() / "memopack-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    sample::SampleOptions options;
    options.records = records;
    options.marked_percent = 10;
    sample::SampleSummary summary;
    std::string error;
    ok_ = sample::GenerateSampleDatabase(options, path_, summary, false, error);
  }
  ~SampleDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  SampleDirectory(const SampleDirectory&) = delete;
  SampleDirectory& operator=(const SampleDirectory&) = delete;

  bool ok() const { return ok_; }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool ok_ = false;
};

std::vector<std::uint8_t> RecordBuffer(const TableHandle& handle) {
  return std::vector<std::uint8_t>(RecordLength(handle.Header));
}

void BM_ReadRecord(benchmark::State& state) {
  SystemOpenMode = kOpenReadWriteDenyNone;
  SampleDirectory db(10000);
  std::unique_ptr<TableHandle> table;
  if (!db.ok() || OpenTable(db.File("Q5MEMO.DBF"), 1, table) != StatusCode::kOk) {
    state.SkipWithError("cannot set up the memo table");
    return;
  }
  std::vector<std::uint8_t> record = RecordBuffer(*table);
  const double count = table->RecordCount;
  double n = 1.0;
  for (auto _ : state) {
    std::int16_t deletion = 0;
    benchmark::DoNotOptimize(ReadRecord(*table, n, record, deletion));
    n = n >= count ? 1.0 : n + 1.0;
  }
  state.SetItemsProcessed(state.iterations());
  static_cast<void>(CloseTable(table));
}
BENCHMARK(BM_ReadRecord);

// One copy branch without the table side: read the memo a record names, append it to a new file.
void BM_ReadAndAppendMemo(benchmark::State& state) {
  SystemOpenMode = kOpenReadWriteDenyNone;
  SampleDirectory db(2000);
  std::unique_ptr<TableHandle> table;
  std::unique_ptr<MemoHandle> source;
  std::unique_ptr<MemoHandle> target;
  const std::string target_name = db.File("Temp.DBT");
  if (!db.ok() || OpenTable(db.File("Q5MEMO.DBF"), 1, table) != StatusCode::kOk ||
      OpenMemoFile(db.File("Q5MEMO.DBT"), 1, source) != StatusCode::kOk ||
      CreateMemoFile(target_name) != StatusCode::kOk ||
      OpenMemoFile(target_name, 0, target) != StatusCode::kOk) {
    state.SkipWithError("cannot set up the memo files");
    return;
  }
  std::vector<std::string> references;
  std::vector<std::uint8_t> record = RecordBuffer(*table);
  for (double n = 1.0; n <= table->RecordCount; n += 1.0) {
    std::int16_t deletion = 0;
    char type = 0;
    std::string value;
    if (ReadRecord(*table, n, record, deletion) == StatusCode::kOk &&
        GetField(*table, "MEMOFLD", record, type, value) == StatusCode::kOk) {
      references.push_back(value);
    }
  }
  std::vector<std::uint8_t> memo(static_cast<std::size_t>(MaxMemoBytes));
  std::size_t next = 0;
  for (auto _ : state) {
    std::string block_text;
    if (ReadMemo(*source, memo, references[next]) != StatusCode::kOk ||
        AppendMemo(*target, memo, block_text) != StatusCode::kOk) {
      state.SkipWithError("memo read or append failed");
      break;
    }
    next = (next + 1) % references.size();
  }
  state.SetItemsProcessed(state.iterations());
  static_cast<void>(CloseMemoFile(target));
  static_cast<void>(CloseMemoFile(source));
  static_cast<void>(CloseTable(table));
}
BENCHMARK(BM_ReadAndAppendMemo);

// Removing record 1 moves every later record: the time per removal grows with the table.
void BM_RemoveFirstRecord(benchmark::State& state) {
  SystemOpenMode = kOpenReadWriteDenyNone;
  const auto records = static_cast<std::uint32_t>(state.range(0));
  SampleDirectory db(records);
  std::unique_ptr<TableHandle> table;
  if (!db.ok() || OpenTable(db.File("Q5MEMO.DBF"), 1, table) != StatusCode::kOk) {
    state.SkipWithError("cannot set up the memo table");
    return;
  }
  std::vector<std::uint8_t> record = RecordBuffer(*table);
  for (auto _ : state) {
    if (table->RecordCount < 2.0) {
      state.SkipWithError("table used up");
      break;
    }
    // Keeps the table at its size: the removed record comes back at the end, untimed.
    state.PauseTiming();
    std::int16_t deletion = 0;
    const bool read = ReadRecord(*table, 1.0, record, deletion) == StatusCode::kOk;
    state.ResumeTiming();
    if (RemoveRecord(*table, 1.0) != StatusCode::kOk) {
      state.SkipWithError("removal failed");
      break;
    }
    state.PauseTiming();
    const double end = table->RecordCount + 1.0;
    if (!read || WriteRecord(*table, end, record) != StatusCode::kOk) {
      state.SkipWithError("cannot put the record back");
      break;
    }
    table->RecordCount = end;
    SetHeaderRecordCount(table->Header, static_cast<std::int32_t>(end));
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  static_cast<void>(CloseTable(table));
}
BENCHMARK(BM_RemoveFirstRecord)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

}  // namespace
}  // namespace memopack

BENCHMARK_MAIN();
