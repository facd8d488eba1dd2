#include "walk/working_record.h"

#include <algorithm>

#include "walk/data_files.h"
#include "screen/error_box.h"
#include "screen/messages.h"
#include "memo/memo_file.h"
#include "memo/memo_format.h"
#include "table/field_directory.h"
#include "table/records.h"
#include "table/table_format.h"

namespace memopack {

void SetFieldNames(WorkingRecord& record) {
  std::copy(kFieldNameTexts.begin(), kFieldNameTexts.end(), record.FieldNames.begin());
}

void ClearFieldValues(WorkingRecord& record) {
  record.FieldValues[0].clear();
  record.FieldValues[kMemoFieldIndex].clear();
}

void StageFieldValues(WorkingRecord& record) {
  for (int i = 0; i < kMemoFieldCount; ++i) {
    record.StagedValues[i] = record.FieldValues[i].substr(0, kStagedWidths[i]);
  }
}

bool IsBlankReference(std::string_view reference) {
  return reference.find_first_not_of(' ') == std::string_view::npos;
}

void ShowMemoFieldBox(const WorkingRecord& record, const ScreenAttributes& screen) {
  if (LastStatus == StatusCode::kNotFound) {
    const std::string cause =
        "a MEMOFLD holds \"" + StagedMemoReference(record) + "\", not a block number";
    ShowError(screen, LastStatus, kCantGetMemo, kMemoTableName, cause);
  } else {
    ShowError(screen, LastStatus, kCantGetMemo, kMemoFileName);
  }
}

std::string_view StepFile(std::string_view step_message) {
  if (step_message == kNotGotPutDbt) return kTempFileName;
  if (step_message == kNotPutBuffer || step_message == kNotPutDbf ||
      step_message == kCantGetRecord || step_message == kValuesNotGotten) {
    return kMemoTableName;
  }
  return {};
}

void NoteMemoTableShape(WorkingRecord& record, const TableHandle& memo_table) {
  const TableHandle& table = memo_table;
  record.CountedRecords = HeaderRecordCount(table.Header);
  record.HeldRecords = 0;
  int64_t size = 0;
  const int64_t length = RecordLength(table.Header);
  const int64_t header = HeaderLength(table.Header);
  if (table.DataFile != nullptr && table.DataFile->Size(&size) == platform::kOk && length > 0 &&
      size > header) {
    record.HeldRecords = (size - header) / length;
  }
}

std::string RecordReadCause(const WorkingRecord& record, std::string_view file, StatusCode code) {
  if (file != kMemoTableName || code != StatusCode::kShortRead ||
      record.CountedRecords <= record.HeldRecords) {
    return "";
  }
  return "the header counts " + std::to_string(record.CountedRecords) +
         " records, the file holds " + std::to_string(record.HeldRecords);
}

std::string_view StagedReference(std::string_view memo_field_value) {
  return memo_field_value.substr(0, kStagedWidths[kMemoFieldIndex]);
}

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

}  // namespace memopack
