// Whole records between a table file and a caller's buffer, and single fields inside a buffer.
// Every operation leaves its code in LastStatus.
//
// Record n starts at HeaderLength + (n - 1) x RecordLength (see RecordPosition); byte 0 is the
// deletion flag, the fields follow in descriptor order. Records are not cached: every call goes to
// the file. No operation here takes a lock or allocates memory.
//
// Buffers: a record buffer must hold at least RecordLength bytes. A shorter one is a caller error
// answered with kMalformedTable (548) before anything is read, written or changed; GetField and
// PutField answer the same when the field does not lie inside the buffer.
#ifndef MEMOPACK_TABLE_RECORDS_H_
#define MEMOPACK_TABLE_RECORDS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "io/status.h"
#include "table/table_handle.h"

namespace memopack {

// Deletion results of ReadRecord.
inline constexpr int16_t kRecordLive = 0;
inline constexpr int16_t kRecordMarked = 1;
inline constexpr int16_t kRecordUnknown = -1;

// The deletion result of a record from its first byte: 0x20 live, 0x2A marked, anything else (or
// no byte at all) unknown.
int16_t DeletionResultOf(std::span<const uint8_t> record);

// Reads record n (1..RecordCount) into the buffer and sets the deletion result from its first
// byte (0x20 live, 0x2A marked, anything else unknown). The first RecordLength bytes of the buffer
// are zeroed first, so after a 502 or a failed seek the buffer is all zero and the result is
// unknown; after a short read (100) the bytes that arrived stay, the rest are zero.
// CurrentRecord becomes n once n passed the range test, also when the seek or read then fails.
// On 506 (handle not open) and 548 (buffer too short) nothing is touched.
StatusCode ReadRecord(TableHandle& handle, double n, std::span<uint8_t> buffer,
                      int16_t& deletion_result);

// Writes record n (0.999 <= n <= RecordCount + 1.1, so 1..RecordCount+1) from the buffer,
// deletion flag included. Record RecordCount + 1 goes right after the last record, over the
// end-of-file byte, and raises no count. Once the seek succeeded CurrentRecord becomes n and
// HeaderDirty 1, whether or not the write then succeeds; a refused seek, 502, 506 and 548 change
// nothing. A short write gives 101.
StatusCode WriteRecord(TableHandle& handle, double n, std::span<const uint8_t> buffer);

// The field's bytes in the buffer, unchanged (full width, trailing blanks kept), and its type
// letter. On 515 (no such field) type and value are left alone.
StatusCode GetField(TableHandle& handle, std::string_view name, std::span<const uint8_t> buffer,
                    char& type, std::string& value);

// Fills the field with blanks and copies the first min(Length, value length) bytes of the value
// to its start; no byte outside the field changes. Hands back the type letter. On 515 the buffer
// and type are left alone.
StatusCode PutField(TableHandle& handle, std::string_view name, std::span<uint8_t> buffer,
                    std::string_view value, char& type);

// Where a field lies in a record buffer: found once by PlaceField, then used for the same field of
// every record without a lookup by GetPlacedField and PutPlacedField, which do what GetField and
// PutField do once the field is found.
struct FieldPlace {
  char type = 0;
  size_t offset = 0;
  size_t length = 0;
};

// Finds the field (name cut to 10) and checks that it lies inside a buffer of buffer_size bytes:
// kNotFound (515) for no such field, kMalformedTable (548) for one that does not fit; `place` is
// written only on success. Does not touch LastStatus.
StatusCode PlaceField(const TableHandle& handle, std::string_view name, size_t buffer_size,
                      FieldPlace& place);

// The buffer must hold at least place.offset + place.length bytes.
void GetPlacedField(const FieldPlace& place, std::span<const uint8_t> buffer, std::string& value);
void PutPlacedField(const FieldPlace& place, std::span<uint8_t> buffer, std::string_view value);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_RECORDS_H_
