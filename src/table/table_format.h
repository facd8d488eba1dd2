// The dBASE III table file layout: a 32-byte header, 32-byte field descriptor entries ending at
// an entry whose first byte is 0x0D, then the records. Values of more than one byte are
// little-endian.
#ifndef MEMOPACK_TABLE_TABLE_FORMAT_H_
#define MEMOPACK_TABLE_TABLE_FORMAT_H_

#include <array>
#include <cstdint>

namespace memopack {

// Header (file offset 0, 32 bytes).
inline constexpr int kTableHeaderSize = 32;
inline constexpr int kVersionOffset = 0;        // 1 byte; low seven bits must be 3
inline constexpr int kUpdateDateOffset = 1;     // 3 bytes: year, month, day; never interpreted
inline constexpr int kRecordCountOffset = 4;    // 4 bytes: signed record count
inline constexpr int kHeaderLengthOffset = 8;   // 2 bytes: offset of record 1
inline constexpr int kRecordLengthOffset = 10;  // 2 bytes: record length, deletion flag included
                                                // bytes 12..31: not interpreted, kept as read
inline constexpr uint8_t kVersionMask = 0x7F;
inline constexpr uint8_t kVersion3 = 3;

// Field descriptor entry (from file offset 32, 32 bytes each).
inline constexpr int kDescriptorSize = 32;
inline constexpr int kDescriptorAreaOffset = 32;
inline constexpr int kDescriptorNameSize = 11;        // zero-terminated name area
inline constexpr int kDescriptorTypeOffset = 11;      // type letter
inline constexpr int kDescriptorLengthOffset = 16;    // field length
inline constexpr int kDescriptorDecimalsOffset = 17;  // decimal count ("N" fields only)
inline constexpr uint8_t kDescriptorEnd = 0x0D;
inline constexpr int kMaxFieldNameLength = 10;

// Records.
inline constexpr uint8_t kLiveFlag = 0x20;     // blank
inline constexpr uint8_t kDeletedFlag = 0x2A;  // "*"
inline constexpr uint8_t kEndOfFileByte = 0x1A;

using TableHeader = std::array<uint8_t, kTableHeaderSize>;

int32_t HeaderRecordCount(const TableHeader& header);
void SetHeaderRecordCount(TableHeader& header, int32_t count);
uint16_t HeaderLength(const TableHeader& header);
uint16_t RecordLength(const TableHeader& header);

// Byte position of record n (1-based): (n - 1.0) x RecordLength + HeaderLength, computed in
// double with both lengths taken as signed 16-bit numbers, truncated toward zero. False when the
// result is not a number or lies outside the signed 32-bit range (the caller treats that like a
// refused seek); *position is then left alone.
bool RecordPosition(const TableHeader& header, double n, int32_t* position);

// The same position for a whole record number, in 64 bits and without the 32-bit range (the
// lengths as unsigned 16-bit numbers, as every table that opens has them): where record n lies
// for a reader of the file, wherever that is.
int64_t RecordOffset(const TableHeader& header, int64_t n);

}  // namespace memopack

#endif  // MEMOPACK_TABLE_TABLE_FORMAT_H_
