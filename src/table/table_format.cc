/*
 * Reads and writes the count and length fields in the raw header bytes and turns record numbers
 * into file positions. The two position functions agree while both lengths are below 32768 and the
 * result is a whole number within 32 bits.
 */
#include "table/table_format.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/coding.h"
#include "table/support.h"

namespace memopack {

namespace {

uint16_t Uint16At(const TableHeader& header, int offset) {
  return DecodeFixed16(header.data() + offset);
}

}  // namespace

int32_t HeaderRecordCount(const TableHeader& header) {
  return LongFromBytes(header.data() + kRecordCountOffset);
}

void SetHeaderRecordCount(TableHeader& header, int32_t count) {
  LongToBytes(count, header.data() + kRecordCountOffset);
}

uint16_t HeaderLength(const TableHeader& header) { return Uint16At(header, kHeaderLengthOffset); }

uint16_t RecordLength(const TableHeader& header) { return Uint16At(header, kRecordLengthOffset); }

bool RecordPosition(const TableHeader& header, double n, int32_t* position) {
  const auto header_length = static_cast<int16_t>(HeaderLength(header));
  const auto record_length = static_cast<int16_t>(RecordLength(header));
  // With header length 97 and record length 10, record 3 lies at 2 * 10 + 97 = 117.
  const double exact = (n - 1.0) * record_length + header_length;
  const double truncated = std::trunc(exact);
  // Written as a negated range test because comparisons with NaN are false, so NaN is refused too.
  if (!(truncated >= std::numeric_limits<int32_t>::min() &&
        truncated <= std::numeric_limits<int32_t>::max())) {
    return false;
  }
  *position = static_cast<int32_t>(truncated);
  return true;
}

int64_t RecordOffset(const TableHeader& header, int64_t n) {
  // A header length of 0x8000 counts as 32768 here, but as -32768 in RecordPosition.
  return int64_t{HeaderLength(header)} + (n - 1) * int64_t{RecordLength(header)};
}

}  // namespace memopack
