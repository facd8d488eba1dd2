// The refusals of a removal, and the end of a table file and its counts as every removal leaves
// them: the file ends right after
// the last counted record with one end-of-file byte, and both record counts drop by one per record
// taken out. Shared by RemoveRecord and the sequential compaction (table/table_sweep.h).
#ifndef MEMOPACK_TABLE_TABLE_END_H_
#define MEMOPACK_TABLE_TABLE_END_H_

#include "io/status.h"
#include "table/table_handle.h"

namespace memopack {

// The refusals of RemoveRecord before anything moves: 506 for a closed handle, 526 for n outside
// 1..RecordCount, 514 when the work buffer of one record cannot be had. Does not touch
// LastStatus.
[[nodiscard]] StatusCode CheckRemoval(const TableHandle& handle, double n);

// Writes the end-of-file byte where record `records` + 1 would begin and cuts the file right
// after it, so that nothing beyond the first `records` records is left for a reader that reads to
// the end of the file. A position outside the 32-bit range counts as a refused seek. Does not
// touch LastStatus.
[[nodiscard]] StatusCode EndTableAfter(TableHandle& handle, double records);

// Lowers RecordCount and the header copy's record count by one; writes nothing.
void LowerRecordCount(TableHandle& handle);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_TABLE_END_H_
