#include "table/records.h"

#include <algorithm>

#include "io/transfer.h"
#include "table/field_directory.h"
#include "table/support.h"
#include "table/table_format.h"

namespace memopack {

namespace {

bool IsOpen(const TableHandle& handle) {
  return handle.State == kStateOpen && handle.DataFile != nullptr;
}

// The offset of record n in the table file; a position outside the 32-bit range counts as a
// refused seek (false).
bool RecordOffset(const TableHandle& handle, double n, int64_t* offset) {
  int32_t position = 0;
  if (!RecordPosition(handle.Header, n, &position)) return false;
  *offset = position;
  return true;
}

}  // namespace

int16_t DeletionResultOf(std::span<const uint8_t> record) {
  if (record.empty()) return kRecordUnknown;
  if (record[0] == kLiveFlag) return kRecordLive;
  if (record[0] == kDeletedFlag) return kRecordMarked;
  return kRecordUnknown;
}

StatusCode ReadRecord(TableHandle& handle, double n, std::span<uint8_t> buffer,
                      int16_t& deletion_result) {
  if (!IsOpen(handle)) return SetLast(StatusCode::kTableNotOpen);
  const size_t record_length = RecordLength(handle.Header);
  if (buffer.size() < record_length) return SetLast(StatusCode::kMalformedTable);
  std::fill_n(buffer.begin(), record_length, uint8_t{0});

  StatusCode status = StatusCode::kOk;
  if (!(n >= 1.0 && n <= handle.RecordCount)) {
    status = StatusCode::kRecordOutOfRange;
  } else {
    handle.CurrentRecord = n;
    int64_t offset = 0;
    status = RecordOffset(handle, n, &offset)
                 ? io::ReadAt(*handle.DataFile, offset, buffer.data(), record_length)
                 : platform::kGeneralFailure;
  }
  deletion_result = DeletionResultOf(buffer);
  return SetLast(status);
}

StatusCode WriteRecord(TableHandle& handle, double n, std::span<const uint8_t> buffer) {
  if (!IsOpen(handle)) return SetLast(StatusCode::kTableNotOpen);
  const size_t record_length = RecordLength(handle.Header);
  if (buffer.size() < record_length) return SetLast(StatusCode::kMalformedTable);
  // With RecordCount 5 this lets 6 through, the place right after the last record, and refuses 7.
  if (!(n >= 0.999 && n <= handle.RecordCount + 1.1)) {
    return SetLast(StatusCode::kRecordOutOfRange);
  }
  // A refused positioning leaves the handle as it was; a failed write still counts as made.
  int64_t offset = 0;
  if (!RecordOffset(handle, n, &offset)) return SetLast(platform::kGeneralFailure);
  if (const platform::Error seek = handle.DataFile->Seek(offset); seek != platform::kOk) {
    return SetLast(seek);
  }
  size_t done = 0;
  const platform::Error error = handle.DataFile->Write(buffer.data(), record_length, &done);
  handle.CurrentRecord = n;
  handle.HeaderDirty = 1;
  return SetLast(error);
}

StatusCode PlaceField(const TableHandle& handle, std::string_view name, size_t buffer_size,
                      FieldPlace& place) {
  uint16_t length = 0;
  uint16_t decimals = 0;
  uint16_t offset = 0;
  uint16_t number = 0;
  char type = 0;
  const StatusCode found = FindField(handle, name.substr(0, kMaxFieldNameLength), type, length,
                                     decimals, offset, number);
  if (Failed(found)) return found;
  // The end may equal the buffer size: offset 10 with length 5 fits a buffer of 15 bytes, the last
  // one used being byte 14.
  if (size_t{offset} + length > buffer_size) return StatusCode::kMalformedTable;
  place.type = type;
  place.offset = offset;
  place.length = length;
  return StatusCode::kOk;
}

// Makes no bounds check of its own; a place checked against one buffer size holds for every buffer
// at least that large.
void GetPlacedField(const FieldPlace& place, std::span<const uint8_t> buffer, std::string& value) {
  value.assign(buffer.begin() + static_cast<std::ptrdiff_t>(place.offset),
               buffer.begin() + static_cast<std::ptrdiff_t>(place.offset + place.length));
}

void PutPlacedField(const FieldPlace& place, std::span<uint8_t> buffer, std::string_view value) {
  uint8_t* field = buffer.data() + place.offset;
  // Blanking the full width first leaves nothing of the old value behind a shorter one: "AB" in a
  // field of length 5 ends as "AB" and three blanks.
  std::fill_n(field, place.length, uint8_t{' '});
  // At most 255 bytes are copied, even into a wider field: 300 bytes put into a field of length
  // 280 give 255 bytes and 25 blanks. The cap is applied before the cast, so a huge size cannot
  // become a negative count.
  const int32_t copied = MinLong(static_cast<int32_t>(place.length),
                                 static_cast<int32_t>(std::min<size_t>(value.size(), 255)));
  std::copy_n(value.begin(), copied, field);
}

StatusCode GetField(TableHandle& handle, std::string_view name, std::span<const uint8_t> buffer,
                    char& type, std::string& value) {
  FieldPlace place;
  if (const StatusCode placed = PlaceField(handle, name, buffer.size(), place); Failed(placed)) {
    return SetLast(placed);
  }
  type = place.type;
  GetPlacedField(place, buffer, value);
  return SetLast(StatusCode::kOk);
}

// Changes the buffer only; the new value reaches the file when the record is passed to
// WriteRecord.
StatusCode PutField(TableHandle& handle, std::string_view name, std::span<uint8_t> buffer,
                    std::string_view value, char& type) {
  FieldPlace place;
  if (const StatusCode placed = PlaceField(handle, name, buffer.size(), place); Failed(placed)) {
    return SetLast(placed);
  }
  type = place.type;
  PutPlacedField(place, buffer, value);
  return SetLast(StatusCode::kOk);
}

}  // namespace memopack
