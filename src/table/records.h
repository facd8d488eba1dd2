// Whole records between a table file and a caller's buffer, and single fields inside a buffer.
// Every operation leaves its code in LastStatus.
#ifndef MEMOPACK_TABLE_RECORDS_H_
#define MEMOPACK_TABLE_RECORDS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "table/status.h"
#include "table/table_handle.h"

namespace memopack {

// Deletion results of ReadRecord.
inline constexpr int16_t kRecordLive = 0;
inline constexpr int16_t kRecordMarked = 1;
inline constexpr int16_t kRecordUnknown = -1;

// Reads record n (1..RecordCount) into the buffer (at least RecordLength bytes) and sets the
// deletion result from its first byte.
StatusCode ReadRecord(TableHandle& handle, double n, std::span<uint8_t> buffer,
                      int16_t& deletion_result);

// Writes record n (1..RecordCount+1) from the buffer, deletion flag included.
StatusCode WriteRecord(TableHandle& handle, double n, std::span<const uint8_t> buffer);

// The field's bytes in the buffer, unchanged (full width), and its type letter.
StatusCode GetField(TableHandle& handle, std::string_view name, std::span<const uint8_t> buffer,
                    char& type, std::string& value);

// Stores the value in the field, cut or blank-filled to its width; hands back the type letter.
StatusCode PutField(TableHandle& handle, std::string_view name, std::span<uint8_t> buffer,
                    std::string_view value, char& type);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_RECORDS_H_
