// Physical removal of one record from a table file.
#ifndef MEMOPACK_TABLE_REMOVAL_H_
#define MEMOPACK_TABLE_REMOVAL_H_

#include "table/status.h"
#include "table/table_handle.h"

namespace memopack {

// Takes record n (1..RecordCount) out: later records move down one place, the file is cut after
// the new last record (unless n was the last), both record counts drop by one and the header is
// written. Leaves its code in LastStatus.
StatusCode RemoveRecord(TableHandle& handle, double n);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_REMOVAL_H_
