// The record layouts of the sample database: the main call table and the memo table, as the
// call-logging program defines them. Widths are in bytes; every record starts with the one-byte
// deletion flag, so a field's offset in the record is 1 + the widths of the fields before it.
#ifndef MEMOPACK_TOOLS_SAMPLE_LAYOUT_H_
#define MEMOPACK_TOOLS_SAMPLE_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace memopack::sample {

struct FieldSpec {
  const char* name;  // upper case, at most 10 characters
  char type;         // dBASE type letter: C character, D date (YYYYMMDD), L logical, M memo
  std::uint8_t length;
};

inline constexpr FieldSpec kMainFields[] = {
    {"VENDOR", 'C', 20},   {"PRODUCT", 'C', 20},  {"CALLER", 'C', 25},   {"CUSTOMER", 'C', 30},
    {"ADDRESS", 'C', 30},  {"CITY", 'C', 20},     {"STATE", 'C', 2},     {"ZIP", 'C', 10},
    {"PHONE", 'C', 14},    {"HARDWARE", 'C', 25}, {"SOFTWARE", 'C', 25}, {"SERIALNO", 'C', 15},
    {"PROBLEM", 'C', 30},  {"CLOSED", 'L', 1},
};

inline constexpr FieldSpec kMemoFields[] = {
    {"ORIGIN", 'C', 7},   {"STARTDATE", 'D', 8},  {"STARTTIME", 'C', 5}, {"STOPDATE", 'D', 8},
    {"STOPTIME", 'C', 5}, {"ELAPSETIME", 'C', 5}, {"MEMOFLD", 'M', 10},
};

inline constexpr std::size_t kMainFieldCount = sizeof(kMainFields) / sizeof(kMainFields[0]);
inline constexpr std::size_t kMemoFieldCount = sizeof(kMemoFields) / sizeof(kMemoFields[0]);

constexpr std::size_t RecordLength(const FieldSpec* fields, std::size_t count) {
  std::size_t length = 1;
  for (std::size_t i = 0; i < count; ++i) length += fields[i].length;
  return length;
}

// Header length: 32-byte header, one 32-byte descriptor per field, the 0x0D terminator byte.
constexpr std::size_t HeaderLength(std::size_t field_count) { return 32 + 32 * field_count + 1; }

inline constexpr std::size_t kMainRecordLength = RecordLength(kMainFields, kMainFieldCount);
inline constexpr std::size_t kMemoRecordLength = RecordLength(kMemoFields, kMemoFieldCount);
inline constexpr std::size_t kMainHeaderLength = HeaderLength(kMainFieldCount);
inline constexpr std::size_t kMemoHeaderLength = HeaderLength(kMemoFieldCount);

// MEMOFLD is the last field of the memo-table record.
inline constexpr std::size_t kMemoFieldWidth = 10;
inline constexpr std::size_t kMemoFieldOffset = kMemoRecordLength - kMemoFieldWidth;

static_assert(kMainRecordLength == 268);
static_assert(kMemoRecordLength == 49);
static_assert(kMemoFieldOffset == 39);

inline constexpr std::size_t kMemoBlockSize = 512;
inline constexpr char kMemoTerminator = 0x1A;
inline constexpr char kEndOfTable = 0x1A;
inline constexpr char kDescriptorEnd = 0x0D;

}  // namespace memopack::sample

#endif  // MEMOPACK_TOOLS_SAMPLE_LAYOUT_H_
