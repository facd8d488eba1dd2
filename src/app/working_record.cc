/*
 * Prepares the memo-table fields kept in PassState and words the cause of a failed read.
 * StageFieldValues copies the field values, cut to width, and ShowMemoFieldBox quotes the staged
 * reference. NoteMemoTableShape stores two record counts in the pass that RecordReadCause later
 * compares, so the noting has to come first.
 */
#include "app/working_record.h"

#include <algorithm>

#include "app/data_files.h"
#include "app/error_box.h"
#include "app/messages.h"
#include "memo/memo_file.h"
#include "table/records.h"
#include "table/table_format.h"

namespace memopack {

void SetFieldNames(PassState& pass) {
  std::copy(kFieldNameTexts.begin(), kFieldNameTexts.end(), pass.FieldNames.begin());
}

void ClearFieldValues(PassState& pass) {
  pass.FieldValues[0].clear();
  pass.FieldValues[kMemoFieldIndex].clear();
}

void StageFieldValues(PassState& pass) {
  for (int i = 0; i < kMemoFieldCount; ++i) {
    // A shorter value is copied whole and not padded: nine characters of ORIGIN keep the first
    // seven, three stay three.
    pass.StagedValues[i] = pass.FieldValues[i].substr(0, kStagedWidths[i]);
  }
}

bool IsBlankReference(std::string_view reference) {
  // An empty reference counts as blank too.
  return reference.find_first_not_of(' ') == std::string_view::npos;
}

void ShowMemoFieldBox(PassState& pass) {
  if (LastStatus == StatusCode::kNotFound) {
    const std::string cause =
        "a MEMOFLD holds \"" + StagedMemoReference(pass) + "\", not a block number";
    ShowError(pass, LastStatus, kCantGetMemo, kMemoTableName, cause);
  } else {
    ShowError(pass, LastStatus, kCantGetMemo, kMemoFileName);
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

void NoteMemoTableShape(PassState& pass) {
  const TableHandle& table = *pass.MemoTable;
  pass.CountedRecords = HeaderRecordCount(table.Header);
  pass.HeldRecords = 0;
  int64_t size = 0;
  const int64_t length = RecordLength(table.Header);
  const int64_t header = HeaderLength(table.Header);
  // The length test also guards the division, which drops a partial last record: size 475, header
  // 200 and length 50 give 275 / 50 = 5. If a test fails, HeldRecords stays 0.
  if (table.DataFile != nullptr && table.DataFile->Size(&size) == platform::kOk && length > 0 &&
      size > header) {
    pass.HeldRecords = (size - header) / length;
  }
}

std::string RecordReadCause(const PassState& pass, std::string_view file, StatusCode code) {
  if (file != kMemoTableName || code != StatusCode::kShortRead ||
      pass.CountedRecords <= pass.HeldRecords) {
    return "";
  }
  return "the header counts " + std::to_string(pass.CountedRecords) +
         " records, the file holds " + std::to_string(pass.HeldRecords);
}

}  // namespace memopack
