#include "app/pack_memos.h"

#include <memory>

#include "app/close_out.h"
#include "app/linear_pass.h"
#include "app/data_files.h"
#include "app/error_box.h"
#include "app/messages.h"
#include "app/next_command.h"
#include "app/pass_state.h"
#include "app/progress.h"
#include "app/recovery_lines.h"
#include "app/show_line.h"
#include "journal/recovery.h"
#include "journal/run_names.h"
#include "app/final_check.h"
#include "app/exit_code.h"
#include "journal/undo_files.h"
#include "journal/undo_journal.h"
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

// The work memo file that PrepareOwnFiles made, given its memo header and opened with OpenMode 0.
StatusCode SetUpWorkFile(DataChanges& changes, const std::string& temp) {
  LastStatus = changes.CreateMemoFile(temp);
  if (!Failed(LastStatus)) LastStatus = OpenMemoFile(temp, kOpenPrivate, TempDbt);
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
// lines go below the box. An undo that could not finish leaves the files half done.
PackOutcome EndUndone(std::unique_ptr<UndoJournal> journal, bool box_shown) {
  ReleaseDataFiles();
  if (box_shown) MoveCursor(1, kErrorMessageRow + 2);
  if (PassStoppedForInterrupt()) ShowLine(kPassInterrupted);
  const RecoveryReport undone = journal != nullptr ? journal->Undo() : RecoveryReport{};
  ShowLine(UndoLine(undone));
  if (LeavesFilesHalfDone(undone)) return PackOutcome::kHalfDone;
  platform::SetInterruptExit(kExitNotPacked, "");
  return PackOutcome::kNotPacked;
}

// The end of a pass whose set-up failed: no data file has been changed, so the journal is only
// discarded, and with it the work memo file this run made.
PackOutcome EndBeforeAnyChange(std::unique_ptr<UndoJournal> journal) {
  ReleaseDataFiles();
  MoveCursor(1, kErrorMessageRow + 2);
  // A journal that stays only restores the same bytes at the next start-up.
  static_cast<void>(journal->Discard());
  platform::SetInterruptExit(kExitNotPacked, "");
  ShowLine(UndoLine(RecoveryReport{}));
  return PackOutcome::kNotPacked;
}

// The end of a pass whose final check found another program's changes: the tables they changed
// kept, the run undone, nothing of theirs lost; one line names the first file changed.
PackOutcome EndOthersWrote(std::unique_ptr<UndoJournal> journal,
                           const std::vector<std::string>& changed) {
  ReleaseDataFiles();
  std::vector<std::string> tables;
  for (const std::string& file : changed) {
    if (file != journal->Names().memo_file) tables.push_back(file);
  }
  const RecoveryReport undone = UndoAfterOtherWriters(tables);
  ShowLine(OtherWritersLine(changed.front(), undone));
  if (LeavesFilesHalfDone(undone)) return PackOutcome::kHalfDone;
  platform::SetInterruptExit(kExitNotPacked, "");
  return PackOutcome::kNotPacked;
}

// The end of a pass refused before any change: the line says why, nothing was touched.
PackOutcome EndRefused(const std::string& line) {
  ReleaseDataFiles();
  ShowLine(line);
  return PackOutcome::kNotPacked;
}

// The pass from the open files on, with the cursor hidden and PassAttr in effect.
PackOutcome RunPass(DataChanges& changes, MemoTableWalk walk, const RunNames& names) {
  if (PassInterrupted()) return EndUndone(nullptr, false);

  // Refused before anything is written, with the box of the step that would have cut the text.
  if (!MemoFieldHoldsBlockText()) {
    StepMessage = kNotPutBuffer;
    LastStatus = StatusCode::kMalformedTable;
    ShowError(LastStatus, StepMessage, kMemoTableName, "MEMOFLD is too narrow for a block number");
    return EndUndone(nullptr, true);
  }

  // What is in the way is refused, and the work memo file made, before the journal.
  const Preparation prepared = PrepareOwnFiles(names);
  if (prepared.result == PrepareResult::kRefused) return EndRefused(prepared.line);
  if (prepared.result == PrepareResult::kWorkFileFailed) {
    StepMessage = kTroubleTemp;
    LastStatus = prepared.code;
    ShowError(LastStatus, StepMessage, names.temp);
    return EndUndone(nullptr, true);
  }

  std::unique_ptr<UndoJournal> journal;
  LastStatus = UndoJournal::Begin(names, &journal);
  if (Failed(LastStatus)) {
    ShowError(LastStatus, kJournalNotWritten, undo::kJournalName);
    bool kept = false;
    static_cast<void>(undo::RemoveOwnFile(names.temp, prepared.temp_identity, &kept));
    return EndUndone(nullptr, true);
  }
  // From here on a second interrupt leaves a journal that the next run needs, and no change is
  // made that the journal could not undo.
  platform::SetInterruptExit(kExitHalfDone, StoppedAtOncePackLine());
  MainRecordsRemovableFrom = journal->HoldsMainRecordsFrom();
  const struct BoundEnd {
    ~BoundEnd() { MainRecordsRemovableFrom = 1; }
  } bound_end;

  if (Failed(SetUpWorkFile(changes, names.temp))) {
    StepMessage = kTroubleTemp;
    ShowError(LastStatus, StepMessage, names.temp);
    return EndBeforeAnyChange(std::move(journal));
  }
  ShowLine(kInProgress);

  // Here the walk plugs in; everything around it is the same for every walk.
  PassProgress progress;
  NoteMemoTableShape();
  if (!walk(progress)) return EndUndone(std::move(journal), !PassStoppedForInterrupt());
  WalkEnd walk_end;
  if (Failed(LastStatus = TakeWalkEnd(&walk_end))) {
    StepMessage = kTroubleCloseOut;
    ShowError(LastStatus, StepMessage);
    return EndUndone(std::move(journal), true);
  }

  std::vector<std::string> changed;
  switch (CloseOut(changes, *journal, walk_end, &changed)) {
    case CloseOutResult::kCommitted:
      progress.ShowTotals();
      return PackOutcome::kCommitted;
    case CloseOutResult::kStepFailed: return EndUndone(std::move(journal), true);
    case CloseOutResult::kOthersWrote: return EndOthersWrote(std::move(journal), changed);
    case CloseOutResult::kNotOpened:
    case CloseOutResult::kInterrupted: break;
  }
  return EndUndone(std::move(journal), false);
}

}  // namespace

PackOutcome PackMemos() {
  DataChanges changes;
  return PackMemos(changes);
}

PackOutcome PackMemos(DataChanges& changes) { return PackMemos(changes, WalkMemoTableLinear); }

PackOutcome PackMemos(DataChanges& changes, MemoTableWalk walk) {
  // A first SIGINT or SIGTERM only asks the pass to stop at its next safe point.
  const platform::ScopedInterruptDeferral deferral;
  ClearPassInterrupted();
  platform::SetInterruptExit(kExitNotPacked, "");
  // Every name is resolved once, before anything is opened or changed.
  RunNames run;
  std::string refusal;
  if (!ResolveRunNames(&run, &refusal)) {
    ShowLine(refusal);
    return PackOutcome::kNotPacked;
  }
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
  return RunPass(changes, walk, run);
}

}  // namespace memopack
