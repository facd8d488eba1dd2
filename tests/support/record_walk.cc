#include "walk/pass_state.h"
#include "support/record_walk.h"

#include "walk/final_check.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "walk/data_files.h"
#include "screen/error_box.h"
#include "screen/messages.h"
#include "walk/working_record.h"
#include "memo/memo_file.h"
#include "table/records.h"
#include "table/removal.h"
#include "table/table_format.h"

namespace memopack::testing {

namespace {

// Sizes both record buffers for the memo table's records; allocates only when the length changes.
void FitRecordBuffers(PassState& pass) {
  const size_t length = std::max<size_t>(RecordLength(pass.Files.MemoTable->Header), 1);
  if (pass.Record.ReadBuffer.size() != length) pass.Record.ReadBuffer.assign(length, 0);
  if (pass.Record.WorkRecord.size() != length) pass.Record.WorkRecord.assign(length, 0);
}

// Takes record RecNo out of the main table, then out of the memo table. *table names the one
// whose removal failed.
StatusCode RemoveMarkedRecord(PassState& pass, std::string_view* table) {
  *table = kMainTableName;
  LastStatus = RemoveRecord(*pass.Files.MainTable, pass.Record.RecNo);
  if (Failed(LastStatus)) return LastStatus;
  *table = kMemoTableName;
  LastStatus = RemoveRecord(*pass.Files.MemoTable, pass.Record.RecNo);
  return LastStatus;
}

// Carries the live record's memo to "Temp.DBT" and writes the record back with its new memo
// reference. A record whose memo cannot be read, or whose read brings no byte, gets no memo
// reference and nothing is appended for it. Leaves the failed step's message in StepMessage.
StatusCode CopyLiveRecord(PassState& pass) {
  pass.StepMessage = kNotGotPutDbt;
  StageFieldValues(pass.Record);
  std::string& reference = StagedMemoReference(pass.Record);
  if (FetchMemoText(pass)) {
    bool found = false;
    std::string new_reference;
    LastStatus = CopyMemo(*pass.Files.MemoDbt, reference, *pass.Files.TempDbt, new_reference, &found);
    if (Failed(LastStatus)) return LastStatus;
    reference = found ? new_reference : std::string(kNoMemoReference);
  } else {
    reference = kNoMemoReference;
  }

  pass.StepMessage = kNotPutBuffer;
  char type = 0;
  LastStatus = PutField(*pass.Files.MemoTable, pass.Record.FieldNames[kMemoNameIndex], pass.Record.WorkRecord,
                        reference, type);
  if (Failed(LastStatus)) return LastStatus;

  pass.StepMessage = kNotPutDbf;
  LastStatus = WriteRecord(*pass.Files.MemoTable, pass.Record.RecNo, pass.Record.WorkRecord);
  return LastStatus;
}

}  // namespace

void GetFieldValues(PassState& pass) {
  char type = 0;
  for (int i = 0; i < kMemoFieldCount; ++i) {
    LastStatus = GetField(*pass.Files.MemoTable, pass.Record.FieldNames[kFirstMemoFieldName + i],
                          pass.Record.WorkRecord, type, pass.Record.FieldValues[i]);
  }
  if (Failed(LastStatus)) {
    ShowError(pass.Screen, LastStatus, kValuesNotGotten, kMemoTableName,
              LastStatus == StatusCode::kNotFound ? "the table has no field MEMOFLD" : "");
  }
}

void FetchMemoRecord(PassState& pass) {
  FitRecordBuffers(pass);
  pass.Record.ReadStatus =
      SetLast(ReadRecord(*pass.Files.MemoTable, pass.Record.RecNo, pass.Record.ReadBuffer, pass.Record.DeletionResult));
  if (pass.Record.DeletionResult != kRecordLive) return;
  if (Failed(pass.Record.ReadStatus)) {
    ShowError(pass.Screen, LastStatus, kCantGetRecord, kMemoTableName,
              RecordReadCause(pass.Record, kMemoTableName, pass.Record.ReadStatus));
  }
  std::copy(pass.Record.ReadBuffer.begin(), pass.Record.ReadBuffer.end(), pass.Record.WorkRecord.begin());
  GetFieldValues(pass);
}

bool FetchMemoText(PassState& pass) {
  if (IsBlankReference(StagedMemoReference(pass.Record))) {
    LastStatus = StatusCode::kOk;
    return false;
  }
  size_t bytes_read = 0;
  LastStatus = ReadMemo(*pass.Files.MemoDbt, pass.MemoBuffer, StagedMemoReference(pass.Record), &bytes_read);
  if (Failed(LastStatus)) {
    ShowMemoFieldBox(pass.Record, pass.Screen);
    return false;
  }
  return bytes_read > 0;
}

bool WalkMemoTable(PassState& pass, PassProgress& progress) {
  progress.Start(HeaderRecordCount(pass.Files.MemoTable->Header));
  for (double n = 1.0; n <= HeaderRecordCount(pass.Files.MemoTable->Header); n += 1.0) {
    if (PassInterrupted(pass)) return false;
    pass.Record.RecNo = n;
    FetchMemoRecord(pass);
    pass.StepMessage = kRecordNotRemoved;
    if (Failed(pass.Record.ReadStatus) || pass.Record.DeletionResult == kRecordUnknown) {
      // The record cannot be placed in either branch. The fetch has shown the box for a failed
      // read of a blank-flagged record; every other case gets it here.
      const bool shown = Failed(pass.Record.ReadStatus) && pass.Record.DeletionResult == kRecordLive;
      LastStatus = Failed(pass.Record.ReadStatus) ? pass.Record.ReadStatus : StatusCode::kUnplaceableRecord;
      if (!shown) {
        ShowError(pass.Screen, LastStatus, kCantGetRecord, kMemoTableName,
                  RecordReadCause(pass.Record, kMemoTableName, LastStatus));
      }
      return false;
    }
    if (pass.Record.DeletionResult == kRecordMarked) {
      std::string_view table;
      if (Failed(RemoveMarkedRecord(pass, &table))) {
        ShowError(pass.Screen, LastStatus, pass.StepMessage, table,
                  RecordReadCause(pass.Record, table, LastStatus));
        return false;
      }
      n -= 1.0;
      progress.RecordRemoved();
    } else if (Failed(CopyLiveRecord(pass))) {
      const std::string_view file = StepFile(pass.StepMessage);
      ShowError(pass.Screen, LastStatus, pass.StepMessage, file, RecordReadCause(pass.Record, file, LastStatus));
      return false;
    } else if (IsBlankReference(StagedMemoReference(pass.Record))) {
      progress.RecordKeptWithoutMemo();
    } else {
      progress.RecordKept();
    }
  }
  if (PassInterrupted(pass)) return false;
  progress.Finish(*pass.Files.MemoDbt, *pass.Files.TempDbt);
  // The reference runs alone: what it left is what the files hold now.
  LastStatus = TakeTablesLeft(pass.Files, &pass.Left);
  return !Failed(LastStatus);
}

}  // namespace memopack::testing
