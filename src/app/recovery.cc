#include "app/recovery.h"

#include <memory>
#include <string_view>

#include "app/recovery_check.h"
#include "app/undo_files.h"
#include "app/undo_format.h"
#include "platform/env.h"
#include "table/support.h"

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

// Deletes the file the run made under `name`; another file there stops the steps (kept).
void RemoveMadeFile(Steps& steps, std::string* not_ours, std::string_view name,
                    const platform::FileIdentity& identity) {
  bool kept = false;
  if (!steps.Run(name, [&] { return undo::RemoveOwnFile(name, identity, &kept); })) return;
  if (kept) {
    *not_ours = std::string(name);
    steps.Note(name, platform::kAccessDenied);
  }
}

// What the run added goes first: the new memo file where the swap put it, and the work memo
// file. Flushed, so that an interrupted undo is taken up again from the state left.
void GiveBackAdded(Steps& steps, std::string* not_ours, const JournalHeader& header,
                   SwapState state) {
  const undo::UndoNames& names = header.names;
  if (state == SwapState::kNewInPlace) {
    RemoveMadeFile(steps, not_ours, names.memo_file, header.temp_identity);
  }
  RemoveMadeFile(steps, not_ours, names.temp, header.temp_identity);
  steps.Run(undo::kDataDirectory, undo::SyncDataDirectory);
}

// Each rename is flushed before the next, so an interrupted unwind leaves one of the swap states
// and is unwound again from there.
void UnwindSwap(Steps& steps, const JournalHeader& header, SwapState state) {
  const undo::UndoNames& names = header.names;
  const bool memo_at_backup =
      state == SwapState::kNewInPlace || state == SwapState::kMemoAtBackup;
  if (memo_at_backup) {
    steps.Run(names.backup, [&] { return Files().RenameExact(names.backup, names.memo_file); });
    steps.Run(undo::kDataDirectory, undo::SyncDataDirectory);
  }
  if (state == SwapState::kOlderAside || (memo_at_backup && header.had_older_backup)) {
    steps.Run(names.aside,
              [&] { return Files().RenameExact(names.aside, names.older_backup); });
    steps.Run(undo::kDataDirectory, undo::SyncDataDirectory);
  }
}

// Deletes what is left once the files are as they should be; the journal goes last.
void RemoveJournal(Steps& steps, const undo::UndoNames& names,
                   std::unique_ptr<platform::File>& journal,
                   const platform::FileIdentity& identity) {
  steps.Run(names.journal, [&] { return undo::CloseFile(journal); });
  bool kept = false;
  steps.Run(names.journal, [&] { return undo::RemoveOwnFile(names.journal, identity, &kept); });
  steps.Run(undo::kDataDirectory, undo::SyncDataDirectory);
}

RecoveryReport Restore(const JournalHeader& header, std::unique_ptr<platform::File>& journal,
                       const platform::FileIdentity& identity, undo::ChunkBuffer& buffer,
                       SwapState state) {
  Steps steps;
  std::string not_ours;
  GiveBackAdded(steps, &not_ours, header, state);
  if (steps.ok()) {
    RestoreTable(steps, header.names.main_table, header.main_table, *journal, buffer);
  }
  if (steps.ok()) {
    RestoreTable(steps, header.names.memo_table, header.memo_table, *journal, buffer);
  }
  if (steps.ok()) UnwindSwap(steps, header, state);
  if (steps.ok()) RemoveJournal(steps, header.names, journal, identity);
  if (!not_ours.empty()) return Refused(RefusalReason::kNotOurs, not_ours);
  return steps.ok() ? Done(RecoveryOutcome::kRestored) : steps.Report();
}

// Sets a recorded commit back to the swap phase, flushed, so that an undo interrupted from here
// on is taken up again as an undo.
Error SetBackCommit(platform::File& journal) {
  const uint8_t phase = undo::EncodePhase(undo::JournalPhase::kSwapping);
  const Error error = undo::WriteAt(journal, undo::kPhaseOffset, &phase, 1);
  return error != kOk ? error : journal.Sync();
}

// A journal of the first version named every file in the program's own spelling and let the
// file layer find it in whatever case it stood: each name is taken in the one spelling found.
void AdoptFirstVersionNames(const undo::DirectoryListing& listing, undo::UndoNames* names) {
  for (std::string* name : {&names->main_table, &names->memo_table, &names->memo_file,
                            &names->backup, &names->temp, &names->aside, &names->older_backup}) {
    if (!name->empty()) *name = listing.SpellingOf(*name);
  }
}

// The journal's own names, in the one spelling each stands under; false (with the report) when
// the journal stands under two.
bool ResolveJournalNames(const undo::DirectoryListing& listing, undo::UndoNames* names,
                         RecoveryReport* refusal) {
  for (std::string* name : {&names->journal, &names->journal_draft}) {
    std::string spellings;
    int count = 0;
    for (const std::string& entry : listing.Names()) {
      if (UpperCaseName(entry) != UpperCaseName(*name)) continue;
      spellings += (count++ == 0 ? "" : " and ") + entry;
    }
    if (count > 1) {
      *refusal = Refused(RefusalReason::kTwoSpellings, spellings);
      return false;
    }
    *name = listing.SpellingOf(*name);
  }
  return true;
}

RecoveryReport Recover(bool this_run) {
  undo::DirectoryListing listing;
  if (const Error e = listing.Read(); e != kOk) {
    return Refused(RefusalReason::kRestoreFailed, undo::kDataDirectory, e);
  }
  undo::UndoNames own;
  RecoveryReport refusal;
  if (!ResolveJournalNames(listing, &own, &refusal)) return refusal;
  if (!listing.HasExact(own.journal)) {
    // A draft is never needed: no data file is changed before the journal has its name.
    if (listing.HasExact(own.journal_draft) &&
        undo::RemoveIfPresent(own.journal_draft) == kOk) {
      static_cast<void>(undo::SyncDataDirectory());  // a draft that comes back is harmless
    }
    return Done(RecoveryOutcome::kNoJournal);
  }
  undo::ChunkBuffer buffer;
  if (!buffer.Obtain()) return Refused(RefusalReason::kOutOfMemory, own.journal);

  std::unique_ptr<platform::File> journal;
  JournalHeader header;
  bool present = false;
  CheckFinding finding = undo::OpenJournal(own.journal, &journal, &header, buffer, &present);
  if (finding.result != CheckResult::kPassed) return FromFinding(finding);
  if (!present) return Done(RecoveryOutcome::kNoJournal);
  if (header.version == undo::kFirstJournalVersion) AdoptFirstVersionNames(listing, &header.names);
  header.names.journal = own.journal;
  header.names.journal_draft = own.journal_draft;
  platform::FileInfo journal_info;
  if (const Error e = journal->Describe(&journal_info); e != kOk) {
    return Refused(RefusalReason::kRestoreFailed, own.journal, e);
  }

  if (header.phase == undo::JournalPhase::kCommitted) {
    if (!this_run) {
      static_cast<void>(undo::CloseFile(journal));
      return FinishCommittedRun(header, journal_info.identity);
    }
    if (const Error e = SetBackCommit(*journal); e != kOk) {
      return Refused(RefusalReason::kRestoreFailed, own.journal, e);
    }
  }
  SwapState state = SwapState::kBeforeSwap;
  finding = undo::CheckDataFiles(header, *journal, buffer, listing, &state);
  if (finding.result != CheckResult::kPassed) return FromFinding(finding);
  return Restore(header, journal, journal_info.identity, buffer, state);
}

std::string ErrorText(const RecoveryReport& report) {
  return "error " + std::to_string(report.error) + ", " + report.file;
}

}  // namespace

RecoveryReport RecoverInterruptedRun() { return Recover(false); }

RecoveryReport UndoThisRun() { return Recover(true); }

RecoveryReport FinishCommittedRun(const JournalHeader& header,
                                  const platform::FileIdentity& journal) {
  RecoveryReport report = Done(RecoveryOutcome::kCleanedUp);
  const auto left = [&](const std::string& name, Error error, bool kept) {
    if (kept) {
      report.leftovers.push_back(name + " (not the backup moved aside: kept)");
    } else if (error != kOk) {
      report.leftovers.push_back(name + " (error " + std::to_string(error) + ")");
    }
  };
  bool kept = false;
  if (header.had_older_backup) {
    const Error e = undo::RemoveOwnFile(header.names.aside, header.older_backup_identity, &kept);
    left(header.names.aside, e, kept);
    static_cast<void>(undo::SyncDataDirectory());  // a deleted backup that comes back is harmless
  }
  // Retired whatever the clean-up did: a journal that stays would be finished by the next run.
  kept = false;
  Error e = undo::RemoveOwnFile(header.names.journal, journal, &kept);
  if (e == kOk && !kept) e = undo::SyncDataDirectory();
  if (e != kOk || kept) {
    report.leftovers.push_back(header.names.journal + " (error " +
                               std::to_string(e != kOk ? e : platform::kAccessDenied) +
                               "; the next run only finishes this)");
  }
  return report;
}

// Every line fits one row of the screen (79 characters) with the program's file names.
std::string RecoveryLine(const RecoveryReport& report) {
  switch (report.outcome) {
    case RecoveryOutcome::kNoJournal: return "";
    case RecoveryOutcome::kRestored:
      return "An interrupted pack was undone: the files are as they were before it.";
    case RecoveryOutcome::kCleanedUp:
      return "The last pack had finished: its clean-up is done, nothing more to do.";
    case RecoveryOutcome::kRefused: break;
  }
  switch (report.reason) {
    case RefusalReason::kJournalUnreadable:
      return report.file + " is damaged and kept: nothing restored; restore from your copy.";
    case RefusalReason::kFilesChanged:
      return report.file + " changed: not undone. Run memopack --restore (tables kept as .C00).";
    case RefusalReason::kOutOfMemory:
      return "Not enough memory to undo the interrupted pack: run memopack again.";
    case RefusalReason::kNotOurs:
      return report.file + ": not a file the pack made, kept. Move it away, then run memopack.";
    case RefusalReason::kTwoSpellings:
      return report.file + ": two journals, nothing restored. Move the wrong one away.";
    case RefusalReason::kRestoreFailed:
    case RefusalReason::kNone: break;
  }
  return "Interrupted pack not yet undone (" + ErrorText(report) + "): run memopack again.";
}

std::string UndoLine(const RecoveryReport& report) {
  if (report.outcome != RecoveryOutcome::kRefused) {
    return "Nothing was changed: the files are as they were before the run.";
  }
  switch (report.reason) {
    case RefusalReason::kJournalUnreadable:
      return report.file + " is damaged and kept: nothing restored; restore from your copy.";
    case RefusalReason::kFilesChanged:
      return report.file + " changed meanwhile: not undone. Run memopack --restore.";
    case RefusalReason::kOutOfMemory:
      return "Not enough memory for the undo: run memopack again to finish it.";
    case RefusalReason::kNotOurs:
      return report.file + ": not a file this run made, kept. Move it away, run memopack.";
    case RefusalReason::kTwoSpellings:
    case RefusalReason::kRestoreFailed:
    case RefusalReason::kNone: break;
  }
  return "The undo stopped (" + ErrorText(report) + "): run memopack again to finish it.";
}

std::string LeftoverLine(const RecoveryReport& report) {
  if (report.leftovers.empty()) return "";
  std::string line = "Left behind: ";
  for (size_t i = 0; i < report.leftovers.size(); ++i) {
    line += (i == 0 ? "" : "; ") + report.leftovers[i];
  }
  return line + ".";
}

bool LeavesFilesHalfDone(const RecoveryReport& report) {
  return report.outcome == RecoveryOutcome::kRefused;
}

}  // namespace memopack
