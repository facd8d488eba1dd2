#include "table/table_format.h"

#include "table/support.h"

namespace memopack {

namespace {

uint16_t Uint16At(const TableHeader& header, int offset) {
  return static_cast<uint16_t>(header[offset] | (header[offset + 1] << 8));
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

}  // namespace memopack
