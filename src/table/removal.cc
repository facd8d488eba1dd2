#include "table/removal.h"

#include <vector>

#include "io/transfer.h"
#include "platform/env.h"
#include "table/records.h"
#include "table/table_end.h"
#include "table/table_file.h"
#include "table/table_format.h"

namespace memopack {

StatusCode CheckRemoval(const TableHandle& handle, double n) {
  if (handle.State != kStateOpen || !handle.DataFile) return StatusCode::kTableNotOpen;
  if (!(n >= 1.0 && n <= handle.RecordCount)) return StatusCode::kRemoveOutOfRange;
  if (!platform::CurrentEnv().memory->CanObtain(RecordLength(handle.Header))) {
    return StatusCode::kOutOfMemory;
  }
  return StatusCode::kOk;
}

StatusCode EndTableAfter(TableHandle& handle, double records) {
  int32_t position = 0;
  if (!RecordPosition(handle.Header, records + 1.0, &position)) {
    return platform::kGeneralFailure;
  }
  platform::File& file = *handle.DataFile;
  const uint8_t eof = kEndOfFileByte;
  platform::Error error = io::WriteAt(file, position, &eof, 1);
  if (error == platform::kOk) error = file.Truncate();
  return error;
}

void LowerRecordCount(TableHandle& handle) {
  handle.RecordCount -= 1.0;
  const auto header_count = static_cast<uint32_t>(HeaderRecordCount(handle.Header));
  SetHeaderRecordCount(handle.Header, static_cast<int32_t>(header_count - 1u));
}

StatusCode RemoveRecord(TableHandle& handle, double n) {
  if (const StatusCode refused = CheckRemoval(handle, n); Failed(refused)) {
    return SetLast(refused);
  }
  const double count = handle.RecordCount;
  const size_t record_length = RecordLength(handle.Header);
  std::vector<uint8_t> work(record_length);

  // Records of length 0 all stand at HeaderLength and hold nothing: every move but the last one
  // would seek, read and write nothing, however large the count, so only the last one is made.
  const double first = record_length == 0 && count - 1.0 > n ? count - 1.0 : n;
  for (double i = first; i <= count - 1.0; i += 1.0) {
    int16_t ignored_flag = 0;
    if (const StatusCode read = ReadRecord(handle, i + 1.0, work, ignored_flag); Failed(read)) {
      return SetLast(read);
    }
    if (const StatusCode write = WriteRecord(handle, i, work); Failed(write)) {
      return SetLast(write);
    }
  }
  // The new last record ends where record c began, whether records moved or not.
  if (const StatusCode ended = EndTableAfter(handle, count - 1.0); Failed(ended)) {
    return SetLast(ended);
  }

  LowerRecordCount(handle);
  return SetLast(WriteTableHeader(handle));
}

}  // namespace memopack
