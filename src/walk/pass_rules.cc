#include "walk/pass_rules.h"

#include "walk/working_record.h"
#include "memo/memo_format.h"
#include "table/field_directory.h"
#include "table/records.h"

namespace memopack {

bool MemoFieldHoldsBlockText(TableHandle& memo_table, std::string_view memo_field_name) {
  char type = 0;
  uint16_t length = 0;
  uint16_t decimals = 0;
  uint16_t offset = 0;
  uint16_t number = 0;
  if (Failed(FindField(memo_table, memo_field_name, type, length, decimals, offset,
                       number))) {
    return true;
  }
  return length >= kBlockTextWidth;
}

RecordBranch BranchOf(StatusCode read, int16_t deletion_result, StatusCode* stop_code) {
  *stop_code = StatusCode::kOk;
  if (Failed(read) || deletion_result == kRecordUnknown) {
    *stop_code = Failed(read) ? read : StatusCode::kUnplaceableRecord;
    return RecordBranch::kStop;
  }
  return deletion_result == kRecordMarked ? RecordBranch::kRemove : RecordBranch::kCopy;
}

bool StopShownAtFetch(StatusCode read, int16_t deletion_result) {
  return Failed(read) && deletion_result == kRecordLive;
}

std::string_view StagedReference(std::string_view memo_field_value) {
  return memo_field_value.substr(0, kStagedWidths[kMemoFieldIndex]);
}

}  // namespace memopack
