#include "table/removal.h"

#include <vector>

#include "platform/env.h"
#include "table/records.h"
#include "table/table_file.h"
#include "table/table_format.h"

namespace memopack {

namespace {

// Writes the end-of-file byte where record n begins and cuts the file right after it, so that
// nothing of record n or beyond is left for a reader that reads to the end of the file.
StatusCode EndFileAtRecord(TableHandle& handle, double n) {
  int32_t position = 0;
  if (!RecordPosition(handle.Header, n, &position)) return FromPlatform(platform::kGeneralFailure);
  platform::File& file = *handle.DataFile;
  platform::Error error = file.Seek(position);
  if (error == platform::kOk) {
    const uint8_t eof = kEndOfFileByte;
    size_t done = 0;
    error = file.Write(&eof, 1, &done);
  }
  if (error == platform::kOk) error = file.Truncate();
  return FromPlatform(error);
}

}  // namespace

StatusCode RemoveRecord(TableHandle& handle, double n) {
  if (handle.State != kStateOpen || !handle.DataFile) return SetLast(StatusCode::kTableNotOpen);
  const double count = handle.RecordCount;
  if (!(n >= 1.0 && n <= count)) return SetLast(StatusCode::kRemoveOutOfRange);
  const size_t record_length = RecordLength(handle.Header);
  if (!platform::CurrentEnv().memory->CanObtain(record_length)) {
    return SetLast(StatusCode::kOutOfMemory);
  }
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
  if (const StatusCode ended = EndFileAtRecord(handle, count); Failed(ended)) {
    return SetLast(ended);
  }

  handle.RecordCount = count - 1.0;
  const auto header_count = static_cast<uint32_t>(HeaderRecordCount(handle.Header));
  SetHeaderRecordCount(handle.Header, static_cast<int32_t>(header_count - 1u));
  return SetLast(WriteTableHeader(handle));
}

}  // namespace memopack
