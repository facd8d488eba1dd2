#include "app/pack_memos.h"

#include <memory>

#include "app/close_out.h"
#include "app/linear_pass.h"
#include "app/data_files.h"
#include "app/error_box.h"
#include "app/file_exists.h"
#include "app/messages.h"
#include "app/progress.h"
#include "app/recovery.h"
#include "app/startup.h"
#include "app/undo_files.h"
#include "app/undo_journal.h"
#include "app/working_record.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "memo/memo_format.h"
#include "platform/signals.h"
#include "table/field_directory.h"
#include "table/records.h"
#include "table/table_format.h"

namespace memopack {

namespace {

// Set when PassInterrupted() stopped the pass; cleared at the start of every pass.
bool stopped_for_interrupt = false;

// The names the journal needs to undo the run.
undo::UndoNames RunNames() {
  undo::UndoNames names;
  names.main_table = std::string(kMainTableName);
  names.memo_table = std::string(kMemoTableName);
  names.memo_file = std::string(kMemoFileName);
  names.backup = StemName(kMemoBaseName, ".BAK");
  names.temp = std::string(kTempFileName);
  return names;
}

// Whether a file of the name stands in the directory, whether or not it opens. A directory that
// cannot be read counts as holding it, so that nothing is removed on that account.
bool Listed(std::string_view name) {
  undo::DirectoryListing listing;
  return listing.Read() != platform::kOk || listing.Has(name);
}

// A fresh, empty "Temp.DBT", open with OpenMode 0. A stale one that opens is deleted first; one
// that stands there but does not open (read-only, held by another program) is left alone, and
// *foreign says so: the create then fails on it, and it is not this run's to remove.
StatusCode SetUpWorkFile(DataChanges& changes, bool* foreign) {
  *foreign = false;
  if (FileExists(kTempFileName)) {
    (void)changes.DeleteFile(kTempFileName);
  } else {
    *foreign = Listed(kTempFileName);
  }
  LastStatus = changes.CreateMemoFile(kTempFileName);
  if (!Failed(LastStatus)) LastStatus = OpenMemoFile(kTempFileName, kOpenPrivate, TempDbt);
  return LastStatus;
}

// Whether the memo table's MEMOFLD can hold the block text that the pass puts into it. PutField
// cuts a value to the field, so a narrower MEMOFLD would lose every new memo reference while the
// run commits. A table without MEMOFLD passes here: its first live record fails at the PutField
// step, as it always has.
bool MemoFieldHoldsBlockText() {
  char type = 0;
  uint16_t length = 0;
  uint16_t decimals = 0;
  uint16_t offset = 0;
  uint16_t number = 0;
  if (Failed(FindField(*MemoTable, FieldNames[kMemoNameIndex], type, length, decimals, offset,
                       number))) {
    return true;
  }
  return length >= kBlockTextWidth;
}

// The end of a pass that did not commit, after the failed step's box (when it showed one): the
// handles are dropped without writing anything more, then the journal, when there is one, puts
// the files back. One line says how it went; an interrupt gets a line of its own before it. The
// lines go below the box.
PackOutcome EndUndone(std::unique_ptr<UndoJournal> journal, bool box_shown) {
  ReleaseDataFiles();
  if (box_shown) MoveCursor(1, kErrorMessageRow + 2);
  if (stopped_for_interrupt) ShowLine(kPassInterrupted);
  const RecoveryReport undone = journal != nullptr ? journal->Undo() : RecoveryReport{};
  ShowLine(UndoLine(undone));
  return PackOutcome::kNotPacked;
}

// The end of a pass whose set-up failed: no data file has been changed, so the journal is only
// discarded. A "Temp.DBT" that the create left behind goes; a foreign one stays.
PackOutcome EndBeforeAnyChange(std::unique_ptr<UndoJournal> journal, bool foreign_work_file) {
  ReleaseDataFiles();
  MoveCursor(1, kErrorMessageRow + 2);
  if (!foreign_work_file) (void)undo::RemoveIfPresent(kTempFileName);
  // A journal that stays only restores the same bytes at the next start-up.
  static_cast<void>(journal->Discard());
  ShowLine(UndoLine(RecoveryReport{}));
  return PackOutcome::kNotPacked;
}

// The pass from the open files on, with the cursor hidden and PassAttr in effect.
PackOutcome RunPass(DataChanges& changes, MemoTableWalk walk) {
  if (PassInterrupted()) return EndUndone(nullptr, false);

  // Refused before anything is written, with the box of the step that would have cut the text.
  if (!MemoFieldHoldsBlockText()) {
    StepMessage = kNotPutBuffer;
    LastStatus = StatusCode::kMalformedTable;
    ShowError(StepMessage, kMemoTableName, "MEMOFLD is too narrow for a block number");
    return EndUndone(nullptr, true);
  }

  std::unique_ptr<UndoJournal> journal;
  LastStatus = UndoJournal::Begin(RunNames(), &journal);
  if (Failed(LastStatus)) {
    ShowError(kJournalNotWritten, undo::kJournalName);
    return EndUndone(nullptr, true);
  }

  bool foreign_work_file = false;
  if (Failed(SetUpWorkFile(changes, &foreign_work_file))) {
    StepMessage = kTroubleTemp;
    ShowError(StepMessage, kTempFileName);
    return EndBeforeAnyChange(std::move(journal), foreign_work_file);
  }
  ShowLine(kInProgress);

  // Here the walk plugs in; everything around it is the same for every walk.
  PassProgress progress;
  NoteMemoTableShape();
  if (!walk(progress)) return EndUndone(std::move(journal), !stopped_for_interrupt);

  switch (CloseOut(changes, *journal)) {
    case CloseOutResult::kCommitted:
      progress.ShowTotals();
      return PackOutcome::kCommitted;
    case CloseOutResult::kStepFailed: return EndUndone(std::move(journal), true);
    case CloseOutResult::kNotOpened:
    case CloseOutResult::kInterrupted: break;
  }
  return EndUndone(std::move(journal), false);
}

}  // namespace

bool PassInterrupted() {
  if (!platform::InterruptRequested()) return false;
  stopped_for_interrupt = true;
  return true;
}

PackOutcome PackMemos() {
  DataChanges changes;
  return PackMemos(changes);
}

PackOutcome PackMemos(DataChanges& changes) { return PackMemos(changes, WalkMemoTableLinear); }

PackOutcome PackMemos(DataChanges& changes, MemoTableWalk walk) {
  // A first SIGINT or SIGTERM only asks the pass to stop at its next safe point.
  const platform::ScopedInterruptDeferral deferral;
  stopped_for_interrupt = false;
  if (Failed(OpenDataFiles())) {
    ReleaseDataFiles();  // the tables opened before the failure
    // Nothing has been written yet; the line below the box says so, as after every failed pass.
    MoveCursor(1, kErrorMessageRow + 2);
    ShowLine(UndoLine(RecoveryReport{}));
    return PackOutcome::kNotPacked;
  }
  SetFieldNames();
  ClearFieldValues();
  HideCursor();
  TextAttribute = PassAttr;
  return RunPass(changes, walk);
}

}  // namespace memopack
