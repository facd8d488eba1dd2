// The header lock of a table (lock/lock.h) taken through its handle.
#ifndef MEMOPACK_TABLE_TABLE_LOCK_H_
#define MEMOPACK_TABLE_TABLE_LOCK_H_

#include <cstdint>

#include "lock/lock.h"
#include "platform/status.h"
#include "table/table_handle.h"

namespace memopack {

// LockHeader on the table's file, its ShareMode and its LockFlags: the rules of lock/lock.h.
// Does not touch LastStatus.
inline StatusCode LockTable(TableHandle& table, int16_t kind) {
  return LockHeader(table.DataFile.get(), table.ShareMode, table.LockFlags, kind);
}

// LockHeaderWithin on the table's file, its ShareMode and its LockFlags.
inline StatusCode LockTableWithin(TableHandle& table, uint64_t patience_ms, LockWaitEnd* end) {
  return LockHeaderWithin(table.DataFile.get(), table.ShareMode, table.LockFlags, patience_ms,
                          end);
}

}  // namespace memopack

#endif  // MEMOPACK_TABLE_TABLE_LOCK_H_
