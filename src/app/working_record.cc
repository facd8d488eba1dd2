#include "app/working_record.h"

#include <algorithm>

#include "app/data_files.h"
#include "app/error_box.h"
#include "app/messages.h"
#include "memo/memo_file.h"
#include "table/records.h"
#include "table/table_format.h"

namespace memopack {

namespace {

constexpr std::array<std::string_view, kFieldNameCount> kFieldNameTexts = {
    "VENDOR",   "PRODUCT",  "CALLER",    "CUSTOMER",  "ADDRESS",  "CITY",     "STATE",
    "ZIP",      "PHONE",    "HARDWARE",  "SOFTWARE",  "SERIALNO", "PROBLEM",  "CLOSED",
    "ORIGIN",   "STARTDATE", "STARTTIME", "STOPDATE", "STOPTIME", "ELAPSETIME", "MEMOFLD"};

// The memo table as the pass found it: its header's count and the records its file holds.
int64_t counted_records = 0;
int64_t held_records = 0;

}  // namespace

void SetFieldNames() {
  std::copy(kFieldNameTexts.begin(), kFieldNameTexts.end(), FieldNames.begin());
}

void ClearFieldValues() {
  FieldValues[0].clear();
  FieldValues[kMemoFieldIndex].clear();
}

void StageFieldValues() {
  for (int i = 0; i < kMemoFieldCount; ++i) {
    StagedValues[i] = FieldValues[i].substr(0, kStagedWidths[i]);
  }
}

bool IsBlankReference(std::string_view reference) {
  return reference.find_first_not_of(' ') == std::string_view::npos;
}

void ShowMemoFieldBox() {
  if (LastStatus == StatusCode::kNotFound) {
    const std::string cause = "a MEMOFLD holds \"" + StagedMemoReference() + "\", not a block number";
    ShowError(LastStatus, kCantGetMemo, kMemoTableName, cause);
  } else {
    ShowError(LastStatus, kCantGetMemo, kMemoFileName);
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

void NoteMemoTableShape() {
  counted_records = HeaderRecordCount(MemoTable->Header);
  held_records = 0;
  int64_t size = 0;
  const int64_t length = RecordLength(MemoTable->Header);
  const int64_t header = HeaderLength(MemoTable->Header);
  if (MemoTable->DataFile != nullptr && MemoTable->DataFile->Size(&size) == platform::kOk &&
      length > 0 && size > header) {
    held_records = (size - header) / length;
  }
}

std::string RecordReadCause(std::string_view file, StatusCode code) {
  if (file != kMemoTableName || code != StatusCode::kShortRead || counted_records <= held_records) {
    return "";
  }
  return "the header counts " + std::to_string(counted_records) + " records, the file holds " +
         std::to_string(held_records);
}

}  // namespace memopack
