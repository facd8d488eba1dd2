// The in-memory state of one open dBASE III table.
#ifndef MEMOPACK_TABLE_TABLE_HANDLE_H_
#define MEMOPACK_TABLE_TABLE_HANDLE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

namespace memopack {

// One field of a table, as its descriptor entry holds it.
struct FieldDescriptor {
  std::string Name;     // at most 10 characters, case as stored
  char FieldType = 0;   // type letter as stored; only "N" is interpreted
  uint8_t Length = 0;   // bytes in a record
  uint8_t Decimals = 0; // decimal count of an "N" field, else 0
};

inline constexpr int kHashBuckets = 127;       // indices 0..126
inline constexpr int kHashSlotCount = 167;     // buckets plus 40 overflow entries 127..166
inline constexpr int kMaxDirectoryFields = 127;

struct TableHandle {
  uint16_t State = 0;                         // 505 while open; 0 just before release
  std::unique_ptr<platform::File> DataFile;   // the table file, byte-addressed
  double RecordCount = 0;                     // records; lowered by each removal
  double CurrentRecord = 0;                   // last record read or written
  uint8_t LockFlags = 0;                      // bit 1 (2): this handle holds the header lock
  uint8_t ShareMode = 0;                      // 1, 32 or 64 for OpenMode 0, 1 or 2
  std::array<uint16_t, kHashSlotCount> HashSlots{};  // field directory buckets + overflow
  uint8_t HashKind = 0;                       // 1..8, the hash kind chosen at open
  std::vector<FieldDescriptor> Fields;        // FieldCount entries in file order
  std::vector<uint16_t> FieldOffsets;         // start of each field in a record buffer
  uint8_t FieldCount = 0;
  uint8_t HeaderDirty = 0;                    // set by WriteRecord; CloseTable writes Header
  std::array<uint8_t, 32> Header{};           // the 32-byte file header, in file layout
};

}  // namespace memopack

#endif  // MEMOPACK_TABLE_TABLE_HANDLE_H_
