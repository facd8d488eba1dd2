// Physical removal of one record from a table file.
#ifndef MEMOPACK_TABLE_REMOVAL_H_
#define MEMOPACK_TABLE_REMOVAL_H_

#include "io/status.h"
#include "table/table_handle.h"

namespace memopack {

// Takes record n (1..RecordCount, marked or not) out: records n+1..c move down one place through
// one RecordLength work buffer (a marked record keeps its flag), a 0x1A byte is written after the
// new last record and the file is cut after it, RecordCount and the header copy's record count drop
// by one and the header is written with WriteTableHeader, whose code is returned. So the file
// ends at HeaderLength + (c - 1) x RecordLength + 1 after every removal, the last record's too:
// no byte of a removed record stays behind the counted ones. Leaves its code in LastStatus.
//
// Refusals: 506 closed handle, 526 n outside 1..RecordCount, 514 no work buffer (nothing changed
// for any of them). A failed read or write of a move, or a failed positioning, write or cut of
// the end of the file, returns its code at once: the records moved so far stay moved (the record
// at i then stands at i-1 and i), the counts and the header are unchanged. The removal is not
// atomic.
StatusCode RemoveRecord(TableHandle& handle, double n);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_REMOVAL_H_
