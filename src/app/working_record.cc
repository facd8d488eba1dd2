#include "app/working_record.h"

#include <algorithm>

#include "app/data_files.h"
#include "app/error_box.h"
#include "app/messages.h"
#include "app/startup.h"
#include "memo/memo_file.h"
#include "table/records.h"
#include "table/table_format.h"

namespace memopack {

namespace {

constexpr std::array<std::string_view, kFieldNameCount> kFieldNameTexts = {
    "VENDOR",   "PRODUCT",  "CALLER",    "CUSTOMER",  "ADDRESS",  "CITY",     "STATE",
    "ZIP",      "PHONE",    "HARDWARE",  "SOFTWARE",  "SERIALNO", "PROBLEM",  "CLOSED",
    "ORIGIN",   "STARTDATE", "STARTTIME", "STOPDATE", "STOPTIME", "ELAPSETIME", "MEMOFLD"};

// Sizes both record buffers for the memo table's records; allocates only when the length changes.
void FitRecordBuffers() {
  const size_t length = std::max<size_t>(RecordLength(MemoTable->Header), 1);
  if (ReadBuffer.size() != length) ReadBuffer.assign(length, 0);
  if (WorkRecord.size() != length) WorkRecord.assign(length, 0);
}

}  // namespace

void SetFieldNames() {
  std::copy(kFieldNameTexts.begin(), kFieldNameTexts.end(), FieldNames.begin());
}

void ClearFieldValues() {
  FieldValues[0].clear();
  FieldValues[kMemoFieldIndex].clear();
}

void GetFieldValues() {
  char type = 0;
  for (int i = 0; i < kMemoFieldCount; ++i) {
    LastStatus = GetField(*MemoTable, FieldNames[kFirstMemoFieldName + i], WorkRecord, type,
                     FieldValues[i]);
  }
  if (Failed(LastStatus)) ShowError(kValuesNotGotten);
}

void StageFieldValues() {
  for (int i = 0; i < kMemoFieldCount; ++i) {
    StagedValues[i] = FieldValues[i].substr(0, kStagedWidths[i]);
  }
}

void FetchMemoRecord() {
  FitRecordBuffers();
  ReadStatus = SetLast(ReadRecord(*MemoTable, RecNo, ReadBuffer, DeletionResult));
  if (DeletionResult != kRecordLive) return;
  if (Failed(ReadStatus)) ShowError(kCantGetRecord);
  std::copy(ReadBuffer.begin(), ReadBuffer.end(), WorkRecord.begin());
  GetFieldValues();
}

bool FetchMemoText() {
  size_t bytes_read = 0;
  LastStatus = ReadMemo(*MemoDbt, MemoBuffer(), StagedMemoReference(), &bytes_read);
  if (Failed(LastStatus)) {
    ShowError(kCantGetMemo);
    return false;
  }
  return bytes_read > 0;
}

}  // namespace memopack
