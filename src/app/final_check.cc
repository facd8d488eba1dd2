/*
 * Detects changes made to the data files by another program, by comparing sizes and record counts
 * on disk. TakeWalkEnd records the tables' figures, and FinalCheck later takes them again and
 * compares. FinalCheck leaves both header locks held on return, whatever it found. Its kOk means
 * only that the check could be made; the verdict is in `changed`.
 */
#include "app/final_check.h"

#include <array>

#include "journal/undo_files.h"
#include "platform/coding.h"
#include "table/table_format.h"
#include "table/table_lock.h"

namespace memopack {

namespace {

// The size of the table's file and the record count its header holds on disk now.
StatusCode OnDisk(TableHandle& table, int64_t* size, int32_t* count) {
  if (const platform::Error e = table.DataFile->Size(size); e != platform::kOk) {
    return e;
  }
  std::array<uint8_t, 4> bytes{};
  // A file too short to hold the count is no error here; -1 stands in and differs from any real
  // count.
  if (*size < kRecordCountOffset + 4) {
    *count = -1;
    return StatusCode::kOk;
  }
  // Read from the file, since the header in memory would not show another program's write.
  if (const platform::Error e =
          undo::ReadAt(*table.DataFile, kRecordCountOffset, bytes.data(), bytes.size());
      e != platform::kOk) {
    return e;
  }
  *count = static_cast<int32_t>(DecodeFixed32(bytes.data()));
  return StatusCode::kOk;
}

// The header lock, waiting; a table not opened for shared use needs none (-1).
StatusCode HoldHeaderLock(TableHandle& table) {
  const StatusCode code = LockTable(table, kLockWait);
  return code == StatusCode::kNotShared ? StatusCode::kOk : code;
}

}  // namespace

StatusCode TakeWalkEnd(PassState& pass, WalkEnd* end) {
  if (const StatusCode c = OnDisk(*pass.MainTable, &end->main_size, &end->main_count); Failed(c)) {
    return c;
  }
  return OnDisk(*pass.MemoTable, &end->memo_table_size, &end->memo_table_count);
}

StatusCode FinalCheck(PassState& pass, const WalkEnd& end, const std::string& main_table,
                      const std::string& memo_table, const std::string& memo_file,
                      int64_t memo_size, std::vector<std::string>* changed) {
  changed->clear();
  if (const StatusCode c = HoldHeaderLock(*pass.MainTable); Failed(c)) return c;
  if (const StatusCode c = HoldHeaderLock(*pass.MemoTable); Failed(c)) return c;
  // Taken only under both locks, so that the figures cannot go stale between the look and the
  // swap.
  WalkEnd now;
  if (const StatusCode c = TakeWalkEnd(pass, &now); Failed(c)) return c;
  // The header in memory catches what the two snapshots cannot: if a record was added before the
  // first one, both say 501 while this run still holds 500.
  if (now.main_size != end.main_size || now.main_count != end.main_count ||
      now.main_count != HeaderRecordCount(pass.MainTable->Header)) {
    changed->push_back(main_table);
  }
  if (now.memo_table_size != end.memo_table_size || now.memo_table_count != end.memo_table_count ||
      now.memo_table_count != HeaderRecordCount(pass.MemoTable->Header)) {
    changed->push_back(memo_table);
  }
  int64_t size = 0;
  if (const platform::Error e = pass.MemoDbt->MemoFile->Size(&size); e != platform::kOk) {
    return e;
  }
  // The memo file is judged by its size alone.
  if (size != memo_size) changed->push_back(memo_file);
  return StatusCode::kOk;
}

}  // namespace memopack
