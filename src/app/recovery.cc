#include "app/recovery.h"

#include <memory>
#include <string_view>

#include "app/recovery_check.h"
#include "app/undo_files.h"
#include "app/undo_format.h"
#include "platform/env.h"

namespace memopack {

using platform::Error;
using platform::kOk;
using undo::CheckFinding;
using undo::CheckResult;
using undo::JournalHeader;
using undo::SwapState;

namespace {

platform::FileSystem& Files() { return *platform::CurrentEnv().files; }

RecoveryReport Done(RecoveryOutcome outcome) {
  RecoveryReport report;
  report.outcome = outcome;
  return report;
}

RecoveryReport Refused(RefusalReason reason, std::string_view file, Error error = kOk) {
  RecoveryReport report;
  report.code = StatusCode::kRecoveryRefused;
  report.outcome = RecoveryOutcome::kRefused;
  report.reason = reason;
  report.file = std::string(file);
  report.error = error;
  return report;
}

RecoveryReport FromFinding(const CheckFinding& finding) {
  switch (finding.result) {
    case CheckResult::kUnreadable: return Refused(RefusalReason::kJournalUnreadable, finding.file);
    case CheckResult::kChanged: return Refused(RefusalReason::kFilesChanged, finding.file);
    case CheckResult::kIoError:
    case CheckResult::kPassed: break;
  }
  return Refused(RefusalReason::kRestoreFailed, finding.file, finding.error);
}

// Runs steps in order up to the first failure, and records which file that one concerned.
class Steps {
 public:
  // Runs `step` unless a step before it failed; true when every step so far succeeded.
  template <typename Step>
  bool Run(std::string_view file, Step step) {
    if (failed_) return false;
    Note(file, step());
    return !failed_;
  }

  // Records the result of a call that runs whatever came before (a close).
  void Note(std::string_view file, Error error) {
    if (failed_ || error == kOk) return;
    failed_ = true;
    file_ = std::string(file);
    error_ = error;
  }

  bool ok() const { return !failed_; }
  RecoveryReport Report() const { return Refused(RefusalReason::kRestoreFailed, file_, error_); }

 private:
  bool failed_ = false;
  std::string file_;
  Error error_ = kOk;
};

void RestoreTable(Steps& steps, std::string_view name, const undo::TableEntry& entry,
                  platform::File& journal, undo::ChunkBuffer& buffer) {
  std::unique_ptr<platform::File> table;
  if (!steps.Run(name, [&] { return Files().Open(name, &table); })) return;
  uint32_t crc = 0;
  steps.Run(name, [&] {
    return undo::CopyBytes(journal, entry.image_offset, *table, 0, entry.size, buffer, &crc);
  });
  steps.Run(name, [&] { return table->Seek(entry.size); });
  steps.Run(name, [&] { return table->Truncate(); });
  steps.Run(name, [&] { return table->Sync(); });
  steps.Note(name, undo::CloseFile(table));
}

// Each rename or delete is flushed before the next, so an interrupted unwind leaves one of the
// swap states and is unwound again from there.
void UnwindSwap(Steps& steps, const JournalHeader& header, SwapState state) {
  const undo::UndoNames& names = header.names;
  const bool memo_at_backup =
      state == SwapState::kNewInPlace || state == SwapState::kMemoAtBackup;
  if (state == SwapState::kNewInPlace) {
    steps.Run(names.memo_file, [&] { return Files().Remove(names.memo_file); });
    steps.Run(undo::kDataDirectory, undo::SyncDataDirectory);
  }
  if (memo_at_backup) {
    steps.Run(names.backup, [&] { return Files().Rename(names.backup, names.memo_file); });
    steps.Run(undo::kDataDirectory, undo::SyncDataDirectory);
  }
  if (state == SwapState::kOlderAside || (memo_at_backup && header.had_older_backup)) {
    steps.Run(names.aside, [&] { return Files().Rename(names.aside, names.backup); });
    steps.Run(undo::kDataDirectory, undo::SyncDataDirectory);
  }
}

// Deletes what is left once the files are as they should be; the journal goes last.
void RemoveJournal(Steps& steps, std::unique_ptr<platform::File>& journal) {
  steps.Run(undo::kJournalDraftName, [] { return undo::RemoveIfPresent(undo::kJournalDraftName); });
  steps.Run(undo::kDataDirectory, undo::SyncDataDirectory);
  steps.Run(undo::kJournalName, [&] { return undo::CloseFile(journal); });
  steps.Run(undo::kJournalName, [] { return Files().Remove(undo::kJournalName); });
  steps.Run(undo::kDataDirectory, undo::SyncDataDirectory);
}

RecoveryReport FinishCommitted(const JournalHeader& header,
                               std::unique_ptr<platform::File>& journal) {
  Steps steps;
  if (header.had_older_backup) {
    steps.Run(header.names.aside, [&] { return undo::RemoveIfPresent(header.names.aside); });
  }
  RemoveJournal(steps, journal);
  return steps.ok() ? Done(RecoveryOutcome::kCleanedUp) : steps.Report();
}

RecoveryReport Restore(const JournalHeader& header, std::unique_ptr<platform::File>& journal,
                       undo::ChunkBuffer& buffer, SwapState state) {
  Steps steps;
  RestoreTable(steps, header.names.main_table, header.main_table, *journal, buffer);
  if (steps.ok()) {
    RestoreTable(steps, header.names.memo_table, header.memo_table, *journal, buffer);
  }
  if (steps.ok()) UnwindSwap(steps, header, state);
  steps.Run(header.names.temp, [&] { return undo::RemoveIfPresent(header.names.temp); });
  RemoveJournal(steps, journal);
  return steps.ok() ? Done(RecoveryOutcome::kRestored) : steps.Report();
}

// Sets a recorded commit back to the swap phase, flushed, so that an undo interrupted from here
// on is taken up again as an undo.
Error SetBackCommit(platform::File& journal) {
  const uint8_t phase = undo::EncodePhase(undo::JournalPhase::kSwapping);
  const Error error = undo::WriteAt(journal, undo::kPhaseOffset, &phase, 1);
  return error != kOk ? error : journal.Sync();
}

RecoveryReport Recover(bool this_run) {
  undo::DirectoryListing listing;
  if (const Error e = listing.Read(); e != kOk) {
    return Refused(RefusalReason::kRestoreFailed, undo::kDataDirectory, e);
  }
  if (!listing.Has(undo::kJournalName)) {
    // A draft is never needed: no data file is changed before the journal has its name.
    if (listing.Has(undo::kJournalDraftName) &&
        undo::RemoveIfPresent(undo::kJournalDraftName) == kOk) {
      static_cast<void>(undo::SyncDataDirectory());  // a draft that comes back is harmless
    }
    return Done(RecoveryOutcome::kNoJournal);
  }
  undo::ChunkBuffer buffer;
  if (!buffer.Obtain()) return Refused(RefusalReason::kOutOfMemory, undo::kJournalName);

  std::unique_ptr<platform::File> journal;
  JournalHeader header;
  bool present = false;
  CheckFinding finding = undo::OpenJournal(&journal, &header, buffer, &present);
  if (finding.result != CheckResult::kPassed) return FromFinding(finding);
  if (!present) return Done(RecoveryOutcome::kNoJournal);

  if (header.phase == undo::JournalPhase::kCommitted) {
    if (!this_run) return FinishCommitted(header, journal);
    if (const Error e = SetBackCommit(*journal); e != kOk) {
      return Refused(RefusalReason::kRestoreFailed, undo::kJournalName, e);
    }
  }
  SwapState state = SwapState::kBeforeSwap;
  finding = undo::CheckDataFiles(header, *journal, buffer, listing, &state);
  if (finding.result != CheckResult::kPassed) return FromFinding(finding);
  return Restore(header, journal, buffer, state);
}

std::string ErrorText(const RecoveryReport& report) {
  return "error " + std::to_string(report.error) + ", " + report.file;
}

}  // namespace

RecoveryReport RecoverInterruptedRun() { return Recover(false); }

RecoveryReport UndoThisRun() { return Recover(true); }

std::string RecoveryLine(const RecoveryReport& report) {
  const std::string journal(undo::kJournalName);
  switch (report.outcome) {
    case RecoveryOutcome::kNoJournal: return "";
    case RecoveryOutcome::kRestored:
      return "An interrupted pack was undone: the files are as they were before it.";
    case RecoveryOutcome::kCleanedUp:
      return "An interrupted pack had finished: its clean-up is now done.";
    case RecoveryOutcome::kRefused: break;
  }
  switch (report.reason) {
    case RefusalReason::kJournalUnreadable:
      return journal + " is damaged: nothing restored. Check the files, then delete it.";
    case RefusalReason::kFilesChanged:
      return report.file + " changed since the interrupted pack: check it, delete " + journal +
             ".";
    case RefusalReason::kOutOfMemory:
      return "Not enough memory to undo the interrupted pack: run memopack again.";
    case RefusalReason::kRestoreFailed:
    case RefusalReason::kNone: break;
  }
  return "Interrupted pack not yet undone (" + ErrorText(report) + "): run memopack again.";
}

std::string UndoLine(const RecoveryReport& report) {
  const std::string journal(undo::kJournalName);
  if (report.outcome != RecoveryOutcome::kRefused) {
    return "Nothing was changed: the files are as they were before the run.";
  }
  switch (report.reason) {
    case RefusalReason::kJournalUnreadable:
      return journal + " is damaged: nothing restored. Check the files, then delete it.";
    case RefusalReason::kFilesChanged:
      return report.file + " changed meanwhile: nothing restored; check it, delete " + journal +
             ".";
    case RefusalReason::kOutOfMemory:
      return "Not enough memory for the undo: run memopack again to finish it.";
    case RefusalReason::kRestoreFailed:
    case RefusalReason::kNone: break;
  }
  return "The undo stopped (" + ErrorText(report) + "): run memopack again to finish it.";
}

}  // namespace memopack
