// The field directory of an open table: field names hashed into 127 buckets plus a 40-entry
// overflow area, with the hash kind (1..8) that gives the fewest collisions for the table.
//
// HashSlots layout: indices 0..126 are buckets, 127..166 the overflow area, handed out downward
// from 166. A bucket holds 0 (empty), a field number 1..127, or a chain head (an overflow index,
// 128 or more); overflow entries hold field numbers. A chain is its head entry followed by the
// entries below it, up to the first empty one; chains of different buckets interleave, and a
// lookup compares every entry it walks past, whatever bucket it belongs to.
#ifndef MEMOPACK_TABLE_FIELD_DIRECTORY_H_
#define MEMOPACK_TABLE_FIELD_DIRECTORY_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "table/name_hash.h"
#include "io/status.h"
#include "table/table_handle.h"

namespace memopack {

inline constexpr int kFirstOverflowSlot = kHashBuckets;       // 127
inline constexpr int kLastOverflowSlot = kHashSlotCount - 1;  // 166

// Tries per descriptor entry when the read fails for a reason other than the end of the file.
inline constexpr int kDescriptorReadTries = 3;

// ReadFieldDescriptors stops after this many entries: one more than the directory can hold.
inline constexpr int kMaxDescriptorsRead = kMaxDirectoryFields + 1;

// The table's descriptors in file order, read from offset 32 up to an entry whose byte 0 is 0x0D
// or the end of the file (an incomplete last entry is dropped; the end of the file is not a
// failure). A name is the bytes of the 11-byte name area before its first zero, cut to 10.
// An entry whose read fails is read again, kDescriptorReadTries times in all, and then the read's
// code is returned. 506 when the handle is not open. Does not touch LastStatus.
StatusCode ReadFieldDescriptors(TableHandle& handle, std::vector<FieldDescriptor>& descriptors,
                                uint16_t& count);

// One directory pass with hash kind `kind` over the fields in file order: clears `slots`, places
// every field and returns the number of collisions. A pass that would need more than the 40
// overflow entries stops there and returns kUnusablePass; it never writes outside `slots`.
inline constexpr int kUnusablePass = -1;
int HashPass(int kind, const std::vector<FieldDescriptor>& fields,
             std::array<uint16_t, kHashSlotCount>& slots);

// Reads the descriptors, checks that the table fits its header and the directory, chooses the
// hash kind with the fewest collisions (the lowest kind on a tie; a kind whose pass is unusable is
// never chosen) and fills HashSlots, HashKind, Fields, FieldOffsets and FieldCount. Called by
// OpenTable only, which releases what was obtained when the build fails.
//
// Refusals, in this order:
//   548  HeaderLength or RecordLength above 32767
//   549  more than 127 fields
//   548  HeaderLength below 32 while the header counts records of non-zero length (they would
//        overlap the header)
//   548  a record count that reads as negative (above 2147483647 records)
//   548  fields present and 32 + 32 x field count > HeaderLength (descriptors inside the records)
//   548  a field ending past RecordLength (field offset + Length > RecordLength)
//   514  no memory for Fields, then for FieldOffsets
//   549  no hash kind fits the 40 overflow entries
// A table with no fields is never refused for its HeaderLength.
StatusCode BuildFieldDirectory(TableHandle& handle);

// Finds a field by name (cut to 10, upper-cased; compared exactly with the stored names). On 0
// every output is written; on kNotFound only field_number (0) is. Does not touch LastStatus.
StatusCode FindField(const TableHandle& handle, std::string_view name, char& type, uint16_t& length,
                     uint16_t& decimals, uint16_t& field_offset, uint16_t& field_number);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_FIELD_DIRECTORY_H_
