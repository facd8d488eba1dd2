#include "walk/final_check.h"

#include <array>

#include "walk/data_files.h"
#include "journal/undo_files.h"
#include "platform/coding.h"
#include "platform/env.h"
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
  if (*size < kRecordCountOffset + 4) {
    *count = -1;
    return StatusCode::kOk;
  }
  if (const platform::Error e =
          undo::ReadAt(*table.DataFile, kRecordCountOffset, bytes.data(), bytes.size());
      e != platform::kOk) {
    return e;
  }
  *count = static_cast<int32_t>(DecodeFixed32(bytes.data()));
  return StatusCode::kOk;
}

void Release(TableHandle* table) {
  if (table != nullptr && (table->LockFlags & kHeaderLockFlag) != 0) {
    static_cast<void>(LockTable(*table, kUnlock));
  }
}

}  // namespace

StatusCode TakeTablesLeft(DataFiles& files, TablesLeft* left) {
  if (const StatusCode c = OnDisk(*files.MainTable, &left->main_size, &left->main_count);
      Failed(c)) {
    return c;
  }
  return OnDisk(*files.MemoTable, &left->memo_table_size, &left->memo_table_count);
}

StatusCode HoldHeaderLocks(DataFiles& files, LockWaitEnd* end, std::string_view* table) {
  platform::Clock& clock = *platform::CurrentEnv().clock;
  const uint64_t start = clock.NowMs();
  struct Side {
    TableHandle* handle;
    std::string_view name;
  };
  const Side sides[] = {{files.MainTable.get(), kMainTableName},
                        {files.MemoTable.get(), kMemoTableName}};
  for (const Side& side : sides) {
    const uint64_t spent = clock.NowMs() - start;
    const uint64_t patience = spent < kHeaderLockPatienceMs ? kHeaderLockPatienceMs - spent : 0;
    const StatusCode code =
        side.handle == nullptr ? StatusCode::kLockRefused
                               : LockTableWithin(*side.handle, patience, end);
    if (code == StatusCode::kOk || code == StatusCode::kNotShared) continue;
    if (side.handle == nullptr) *end = LockWaitEnd::kRefused;
    *table = side.name;
    ReleaseHeaderLocks(files);
    return StatusCode::kLockRefused;
  }
  *end = LockWaitEnd::kTaken;
  return StatusCode::kOk;
}

void ReleaseHeaderLocks(DataFiles& files) {
  Release(files.MainTable.get());
  Release(files.MemoTable.get());
}

StatusCode CompareWithLeft(DataFiles& files, const TablesLeft& left, OtherWriters* changed) {
  *changed = OtherWriters{};
  TablesLeft now;
  if (const StatusCode c = TakeTablesLeft(files, &now); Failed(c)) return c;
  changed->main_table = now.main_size != left.main_size || now.main_count != left.main_count;
  changed->memo_table =
      now.memo_table_size != left.memo_table_size || now.memo_table_count != left.memo_table_count;
  return StatusCode::kOk;
}

StatusCode FinalCheck(DataFiles& files, const TablesLeft& left, const std::string& main_table,
                      const std::string& memo_table, const std::string& memo_file,
                      int64_t memo_size, std::vector<std::string>* changed, LockWaitEnd* end,
                      std::string_view* table) {
  changed->clear();
  if (const StatusCode c = HoldHeaderLocks(files, end, table); Failed(c)) return c;
  OtherWriters tables;
  if (const StatusCode c = CompareWithLeft(files, left, &tables); Failed(c)) return c;
  // Once the walk has ended, each count on disk is also the run's own count of what it kept.
  tables.main_table =
      tables.main_table || left.main_count != HeaderRecordCount(files.MainTable->Header);
  tables.memo_table =
      tables.memo_table || left.memo_table_count != HeaderRecordCount(files.MemoTable->Header);
  if (tables.main_table) changed->push_back(main_table);
  if (tables.memo_table) changed->push_back(memo_table);
  int64_t size = 0;
  if (const platform::Error e = files.MemoDbt->MemoFile->Size(&size); e != platform::kOk) {
    return e;
  }
  if (size != memo_size) changed->push_back(memo_file);
  return StatusCode::kOk;
}

}  // namespace memopack
