#include "pass/pack_memos.h"

#include <memory>

#include "pass/close_out.h"
#include "walk/linear_pass.h"
#include "walk/data_files.h"
#include "screen/error_box.h"
#include "screen/messages.h"
#include "screen/next_command.h"
#include "walk/working_record.h"
#include "walk/pass_state.h"
#include "screen/progress.h"
#include "screen/recovery_lines.h"
#include "screen/show_line.h"
#include "journal/recovery.h"
#include "journal/run_names.h"
#include "walk/final_check.h"
#include "screen/exit_code.h"
#include "journal/undo_files.h"
#include "journal/undo_journal.h"
#include "walk/working_record.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "memo/memo_format.h"
#include "platform/signals.h"
#include "table/records.h"
#include "table/table_format.h"

namespace memopack {

namespace {

// The work memo file that PrepareOwnFiles made, given its memo header and opened with OpenMode 0.
StatusCode SetUpWorkFile(PassState& pass, DataChanges& changes, const std::string& temp) {
  LastStatus = changes.CreateMemoFile(temp);
  if (!Failed(LastStatus)) LastStatus = OpenOwnMemoFile(temp, kOpenPrivate, pass.Files.TempDbt);
  return LastStatus;
}

// The end of a pass that did not commit, after the failed step's box (when it showed one): the
// handles are dropped without writing anything more, then the journal, when there is one, puts
// the files back. One line says how it went; an interrupt gets a line of its own before it. The
// lines go below the box. An undo that could not finish leaves the files half done.
PackOutcome EndUndone(PassState& pass, std::unique_ptr<UndoJournal> journal, bool box_shown) {
  ReleaseDataFiles(pass.Files);
  if (box_shown) MoveCursor(1, kErrorMessageRow + 2);
  if (pass.StoppedForInterrupt) ShowLine(kPassInterrupted);
  const RecoveryReport undone = journal != nullptr ? journal->Undo() : RecoveryReport{};
  ShowLine(UndoLine(undone));
  if (LeavesFilesHalfDone(undone)) return PackOutcome::kHalfDone;
  platform::SetInterruptExit(kExitNotPacked, "");
  return PackOutcome::kNotPacked;
}

// The end of a pass whose set-up failed: no data file has been changed, so the journal is only
// discarded, and with it the work memo file this run made.
PackOutcome EndBeforeAnyChange(PassState& pass, std::unique_ptr<UndoJournal> journal) {
  ReleaseDataFiles(pass.Files);
  MoveCursor(1, kErrorMessageRow + 2);
  // A journal that stays only restores the same bytes at the next start-up.
  static_cast<void>(journal->Discard());
  platform::SetInterruptExit(kExitNotPacked, "");
  ShowLine(UndoLine(RecoveryReport{}));
  return PackOutcome::kNotPacked;
}

// The end of a pass whose final check found another program's changes: the tables they changed
// kept, the run undone, nothing of theirs lost; one line names the first file changed.
PackOutcome EndOthersWrote(PassState& pass, std::unique_ptr<UndoJournal> journal,
                           const std::vector<std::string>& changed) {
  ReleaseDataFiles(pass.Files);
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

// The end of a pass stopped by an interrupt before its first change to a data file: what the run
// made of its own goes (the journal and the work memo file with Discard, or the work memo file
// alone, each by its identity; a draft of the journal was deleted by Begin), and one line says
// that nothing was changed.
PackOutcome EndStopped(PassState& pass, std::unique_ptr<UndoJournal> journal,
                       const RunNames& names, const platform::FileIdentity& temp) {
  ReleaseDataFiles(pass.Files);
  if (journal != nullptr) {
    // A journal that stays only restores the same bytes at the next start-up.
    static_cast<void>(journal->Discard());
  } else if (temp.Known()) {
    bool kept = false;
    if (undo::RemoveOwnFile(names.temp, temp, &kept) == platform::kOk) {
      static_cast<void>(undo::SyncDataDirectory());
    }
  }
  ShowLine(kStoppedNothingChanged);
  platform::SetInterruptExit(kExitNotPacked, kStoppedAtOnceNothingChanged);
  return PackOutcome::kNotPacked;
}

// The end of a pass refused before any change: the line says why, nothing was touched.
PackOutcome EndRefused(PassState& pass, const std::string& line) {
  ReleaseDataFiles(pass.Files);
  ShowLine(line);
  return PackOutcome::kNotPacked;
}

// The pass from the open files on, with the cursor hidden and the run's PassAttr in effect.
// `before_first_change` defers every interrupt until it is ended, right before the walk.
PackOutcome RunPass(PassState& pass, DataChanges& changes, MemoTableWalk walk,
                    const RunNames& names,
                    platform::ScopedEveryInterruptDeferral& before_first_change) {
  if (PassInterrupted(pass)) return EndStopped(pass, nullptr, names, {});

  // Refused before anything is written, with the box of the step that would have cut the text.
  if (!MemoFieldHoldsBlockText(*pass.Files.MemoTable, pass.Record.FieldNames[kMemoNameIndex])) {
    pass.StepMessage = kNotPutBuffer;
    LastStatus = StatusCode::kMalformedTable;
    ShowError(pass.Screen, LastStatus, pass.StepMessage, kMemoTableName,
              "MEMOFLD is too narrow for a block number");
    return EndUndone(pass, nullptr, true);
  }

  // What is in the way is refused, and the work memo file made, before the journal.
  const Preparation prepared = PrepareOwnFiles(names);
  if (prepared.result == PrepareResult::kRefused) return EndRefused(pass, prepared.line);
  if (prepared.result == PrepareResult::kWorkFileFailed) {
    pass.StepMessage = kTroubleTemp;
    LastStatus = prepared.code;
    ShowError(pass.Screen, LastStatus, pass.StepMessage, names.temp);
    return EndUndone(pass, nullptr, true);
  }
  if (PassInterrupted(pass)) return EndStopped(pass, nullptr, names, prepared.temp_identity);

  // The draft writer looks for an interrupt between its pieces, and the progress row shows how
  // far its copy is; the same row then carries the walk's figure.
  PassProgress progress(pass.Screen.PassAttr);
  std::unique_ptr<UndoJournal> journal;
  LastStatus = UndoJournal::Begin(
      names, &journal, [] { return platform::InterruptRequested(); },
      [&progress](int64_t copied, int64_t total) { progress.ShowSaving(copied, total); });
  if (Failed(LastStatus) && PassInterrupted(pass)) {
    return EndStopped(pass, nullptr, names, prepared.temp_identity);
  }
  if (Failed(LastStatus)) {
    ShowError(pass.Screen, LastStatus, kJournalNotWritten, undo::kJournalName);
    bool kept = false;
    static_cast<void>(undo::RemoveOwnFile(names.temp, prepared.temp_identity, &kept));
    return EndUndone(pass, nullptr, true);
  }
  // Once every interrupt is no longer deferred, a second one leaves a journal that the next run
  // needs, and no change is made that the journal could not undo.
  platform::SetInterruptExit(kExitHalfDone, StoppedAtOncePackLine());
  pass.MainRecordsRemovableFrom = journal->HoldsMainRecordsFrom();
  const struct BoundEnd {
    PassState& pass;
    ~BoundEnd() { pass.MainRecordsRemovableFrom = 1; }
  } bound_end{pass};

  if (Failed(SetUpWorkFile(pass, changes, names.temp))) {
    pass.StepMessage = kTroubleTemp;
    ShowError(pass.Screen, LastStatus, pass.StepMessage, names.temp);
    return EndBeforeAnyChange(pass, std::move(journal));
  }
  if (PassInterrupted(pass)) {
    pass.Files.TempDbt.reset();  // closed before Discard deletes it
    return EndStopped(pass, std::move(journal), names, prepared.temp_identity);
  }
  // What the walk starts from: the tables' sizes now, and the counts it works from (those the
  // tables' headers held when they were opened). Each cut checks the tables against it first.
  if (Failed(LastStatus = TakeTablesLeft(pass.Files, &pass.Left))) {
    pass.StepMessage = kCantGetRecord;
    ShowError(pass.Screen, LastStatus, pass.StepMessage);
    return EndBeforeAnyChange(pass, std::move(journal));
  }
  pass.Left.main_count = HeaderRecordCount(pass.Files.MainTable->Header);
  pass.Left.memo_table_count = HeaderRecordCount(pass.Files.MemoTable->Header);
  // The walk makes the run's first change to a data file: from here on a second interrupt ends
  // the program at once, and the journal is what the next run needs.
  before_first_change.End();
  ShowStepLine(kInProgress);

  // Here the walk plugs in; everything around it is the same for every walk.
  NoteMemoTableShape(pass.Record, *pass.Files.MemoTable);
  if (!walk(pass, progress)) {
    if (pass.ChangedByOthers.Any()) {
      std::vector<std::string> changed;
      if (pass.ChangedByOthers.main_table) changed.push_back(names.main_table);
      if (pass.ChangedByOthers.memo_table) changed.push_back(names.memo_table);
      return EndOthersWrote(pass, std::move(journal), changed);
    }
    return EndUndone(pass, std::move(journal), !pass.StoppedForInterrupt);
  }

  // The close-out has no figure of its own: the walk's last one does not stand through it.
  progress.ClearFigure();
  std::vector<std::string> changed;
  switch (CloseOut(pass.Screen, pass.Files, changes, *journal, pass.Left, &changed)) {
    case CloseOutResult::kCommitted:
      progress.ShowTotals();
      return PackOutcome::kCommitted;
    case CloseOutResult::kStepFailed: return EndUndone(pass, std::move(journal), true);
    case CloseOutResult::kOthersWrote: return EndOthersWrote(pass, std::move(journal), changed);
    case CloseOutResult::kInterrupted: pass.StoppedForInterrupt = true; break;
    case CloseOutResult::kNotOpened: break;
  }
  return EndUndone(pass, std::move(journal), false);
}

}  // namespace

PackOutcome PackMemos(PassState& pass) {
  DataChanges changes;
  return PackMemos(pass, changes);
}

PackOutcome PackMemos(PassState& pass, DataChanges& changes) {
  return PackMemos(pass, changes, WalkMemoTableLinear);
}

PackOutcome PackMemos(PassState& pass, DataChanges& changes, MemoTableWalk walk) {
  // A first SIGINT or SIGTERM only asks the pass to stop at its next safe point; until the
  // walk, where the first change to a data file is made, so does every later one.
  const platform::ScopedInterruptDeferral deferral;
  platform::ScopedEveryInterruptDeferral before_first_change;
  pass.StoppedForInterrupt = false;
  pass.ChangedByOthers = OtherWriters{};
  platform::SetInterruptExit(kExitNotPacked, kStoppedAtOnceNothingChanged);
  // Every name is resolved once, before anything is opened or changed.
  RunNames run;
  std::string refusal;
  if (!ResolveRunNames(&run, &refusal)) {
    ShowLine(refusal);
    return PackOutcome::kNotPacked;
  }
  if (Failed(OpenDataFiles(pass.Files, pass.Screen))) {
    ReleaseDataFiles(pass.Files);  // the tables opened before the failure
    // Nothing has been written yet; the line below the box says so, as after every failed pass.
    MoveCursor(1, kErrorMessageRow + 2);
    ShowLine(UndoLine(RecoveryReport{}));
    return PackOutcome::kNotPacked;
  }
  SetFieldNames(pass.Record);
  ClearFieldValues(pass.Record);
  HideCursor();
  TextAttribute = pass.Screen.PassAttr;
  return RunPass(pass, changes, walk, run, before_first_change);
}

}  // namespace memopack
