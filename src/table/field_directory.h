// The field directory of an open table: field names hashed into 127 buckets plus a 40-entry
// overflow area, with the hash kind (1..8) that gives the fewest collisions for the table.
#ifndef MEMOPACK_TABLE_FIELD_DIRECTORY_H_
#define MEMOPACK_TABLE_FIELD_DIRECTORY_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "table/status.h"
#include "table/table_handle.h"

namespace memopack {

// Bucket 0..126 of a name (its first 10 bytes) under hash kind 1..8.
int HashBucket(int kind, std::string_view name);

// The table's descriptors in file order, read from offset 32 up to a 0x0D entry or the end of
// the file. Does not touch LastStatus.
StatusCode ReadFieldDescriptors(TableHandle& handle, std::vector<FieldDescriptor>& descriptors,
                                uint16_t& count);

// Reads the descriptors, chooses the hash kind and fills HashSlots, HashKind, Fields,
// FieldOffsets and FieldCount. Called by OpenTable only.
StatusCode BuildFieldDirectory(TableHandle& handle);

// Finds a field by name (cut to 10, upper-cased). On kNotFound only field_number (0) is written.
// Does not touch LastStatus.
StatusCode FindField(const TableHandle& handle, std::string_view name, char& type,
                     uint16_t& length, uint16_t& decimals, uint16_t& field_offset,
                     uint16_t& field_number);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_FIELD_DIRECTORY_H_
