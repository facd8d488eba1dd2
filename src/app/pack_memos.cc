#include "app/pack_memos.h"

#include "app/close_out.h"
#include "app/data_files.h"
#include "app/error_box.h"
#include "app/file_exists.h"
#include "app/messages.h"
#include "app/progress.h"
#include "app/startup.h"
#include "app/working_record.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "table/records.h"
#include "table/table_format.h"

namespace memopack {

namespace {

// A fresh, empty "Temp.DBT", open with OpenMode 0. A stale one is deleted first.
StatusCode SetUpWorkFile(DataChanges& changes) {
  if (FileExists(kTempFileName)) (void)changes.DeleteFile(kTempFileName);
  LastStatus = changes.CreateMemoFile(kTempFileName);
  if (!Failed(LastStatus)) LastStatus = OpenMemoFile(kTempFileName, kOpenPrivate, TempDbt);
  return LastStatus;
}

// Takes record RecNo out of the main table, then out of the memo table.
StatusCode RemoveMarkedRecord(DataChanges& changes) {
  LastStatus = changes.RemoveRecord(kMainTableName, *MainTable, RecNo);
  if (!Failed(LastStatus)) LastStatus = changes.RemoveRecord(kMemoTableName, *MemoTable, RecNo);
  return LastStatus;
}

// Carries the live record's memo to "Temp.DBT" and writes the record back with its new memo
// reference. A record whose memo cannot be read, or whose read brings no byte, gets no memo
// reference and nothing is appended for it. Leaves the failed step's message in StepMessage.
StatusCode CopyLiveRecord(DataChanges& changes) {
  StepMessage = kNotGotPutDbt;
  StageFieldValues();
  std::string& reference = StagedMemoReference();
  if (FetchMemoText()) {
    bool found = false;
    std::string new_reference;
    LastStatus =
        changes.CopyMemo(*MemoDbt, reference, kTempFileName, *TempDbt, new_reference, &found);
    if (Failed(LastStatus)) return LastStatus;
    reference = found ? new_reference : std::string(kNoMemoReference);
  } else {
    reference = kNoMemoReference;
  }

  StepMessage = kNotPutBuffer;
  char type = 0;
  LastStatus = PutField(*MemoTable, FieldNames[kMemoNameIndex], WorkRecord, reference, type);
  if (Failed(LastStatus)) return LastStatus;

  StepMessage = kNotPutDbf;
  LastStatus = changes.WriteRecord(kMemoTableName, *MemoTable, RecNo, WorkRecord);
  return LastStatus;
}

// The walk over the memo table, whose record count is read afresh before every record. Returns
// false when a step failed; its box has been shown.
bool WalkMemoTable(DataChanges& changes, PassProgress& progress) {
  progress.Start(HeaderRecordCount(MemoTable->Header));
  for (double n = 1.0; n <= HeaderRecordCount(MemoTable->Header); n += 1.0) {
    RecNo = n;
    FetchMemoRecord();
    StepMessage = kRecordNotRemoved;
    if (Failed(ReadStatus) || DeletionResult == kRecordUnknown) {
      // The record cannot be placed in either branch. The fetch has shown the box for a failed
      // read of a blank-flagged record; every other case gets it here.
      const bool shown = Failed(ReadStatus) && DeletionResult == kRecordLive;
      LastStatus = Failed(ReadStatus) ? ReadStatus : StatusCode::kUnplaceableRecord;
      if (!shown) ShowError(kCantGetRecord);
      return false;
    }
    if (DeletionResult == kRecordMarked) {
      if (Failed(RemoveMarkedRecord(changes))) {
        ShowError(StepMessage);
        return false;
      }
      n -= 1.0;
      progress.RecordRemoved();
    } else if (Failed(CopyLiveRecord(changes))) {
      ShowError(StepMessage);
      return false;
    } else {
      progress.RecordKept();
    }
  }
  progress.Finish(*MemoDbt, *TempDbt);
  return true;
}

}  // namespace

PackOutcome PackMemos() {
  DataChanges changes;
  return PackMemos(changes);
}

PackOutcome PackMemos(DataChanges& changes) {
  if (Failed(OpenDataFiles())) {
    ReleaseDataFiles();  // the tables opened before the failure
    return PackOutcome::kNotPacked;
  }
  SetFieldNames();
  ClearFieldValues();
  HideCursor();
  TextAttribute = PassAttr;

  PackOutcome outcome = PackOutcome::kNotPacked;
  if (Failed(SetUpWorkFile(changes))) {
    StepMessage = kTroubleTemp;
    ShowError(StepMessage);
  } else {
    ShowLine(kInProgress);
    PassProgress progress;
    if (WalkMemoTable(changes, progress)) outcome = CloseOut(changes);
    if (outcome == PackOutcome::kCommitted) progress.ShowTotals();
  }
  // A pass that stopped leaves its files as a program that ends there does: nothing more is
  // written, the handles still held are dropped.
  ReleaseDataFiles();
  return outcome;
}

}  // namespace memopack
