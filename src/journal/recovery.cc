#include "journal/recovery.h"

#include <array>
#include <memory>
#include <string_view>

#include "io/transfer.h"
#include "journal/recovery_check.h"
#include "journal/run_names.h"
#include "journal/undo_files.h"
#include "journal/undo_format.h"
#include "platform/dos_names.h"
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
  // The head, then the tail where it stood; the bytes between were never rewritten.
  uint32_t crc = 0;
  steps.Run(name, [&] {
    return undo::CopyBytes(journal, entry.image_offset, *table, 0, entry.Head(), buffer, &crc);
  });
  steps.Run(name, [&] {
    return undo::CopyBytes(journal, entry.image_offset + entry.Head(), *table, entry.TailFrom(),
                           entry.size - entry.TailFrom(), buffer, &crc);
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
      if (!platform::SameNameIgnoringCase(entry, *name)) continue;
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

// Whether what stands under the journal's name is positively not a journal of this program: not
// a regular file, or one whose first bytes are not those every version of the journal begins
// with (an empty file included). A file that cannot be read is not taken for foreign.
bool NotOurJournal(std::string_view name) {
  platform::FileInfo info;
  if (Files().Stat(name, &info) != kOk) return false;
  if (info.kind != platform::FileKind::kRegular) return true;
  std::unique_ptr<platform::File> file;
  if (Files().OpenOwn(name, &file) != kOk) return false;
  std::array<uint8_t, undo::kJournalMagic.size()> magic{};
  size_t done = 0;
  const Error read = io::ReadAt(*file, 0, magic.data(), magic.size(), &done);
  static_cast<void>(undo::CloseFile(file));
  if (read != kOk && read != platform::kShortRead) return false;
  return done < magic.size() || magic != undo::kJournalMagic;
}

// Whether anything in the directory says that a pack run was interrupted: a journal draft, a work
// memo file, an older backup moved aside, the memo file missing from its name, or a backup newer
// than the memo file.
bool TraceOfAnInterruptedRun(const undo::DirectoryListing& listing) {
  const undo::UndoNames names;
  if (listing.Has(names.journal_draft) || listing.Has(names.temp)) return true;
  for (const std::string& entry : listing.Names()) {
    if (undo::IsAsideName(names.backup, entry)) return true;
  }
  if (!listing.Has(names.memo_file)) return true;
  if (!listing.Has(names.backup)) return false;
  platform::FileInfo memo;
  platform::FileInfo backup;
  if (Files().Stat(listing.SpellingOf(names.memo_file), &memo) != kOk ||
      Files().Stat(listing.SpellingOf(names.backup), &backup) != kOk) {
    return true;  // cannot be told: taken as a trace
  }
  return backup.modified_ns > memo.modified_ns;
}

// A journal under `name` that is not ours while nothing says a run was interrupted: left alone.
bool ForeignJournal(std::string_view name, const undo::DirectoryListing& listing,
                    RecoveryReport* report) {
  if (!NotOurJournal(name) || TraceOfAnInterruptedRun(listing)) return false;
  *report = Done(RecoveryOutcome::kForeignJournal);
  report->file = std::string(name);
  return true;
}

// With `foresee`, what it would do is answered before the first change (and what it read kept in
// *foreseen, when given).
RecoveryReport Recover(bool this_run, bool foresee = false, ForeseenJournal* foreseen = nullptr) {
  undo::DirectoryListing listing;
  if (const Error e = listing.Read(); e != kOk) {
    return Refused(RefusalReason::kRestoreFailed, undo::kDataDirectory, e);
  }
  undo::UndoNames own;
  RecoveryReport refusal;
  if (!ResolveJournalNames(listing, &own, &refusal)) return refusal;
  if (!listing.HasExact(own.journal)) {
    // A draft is never needed: no data file is changed before the journal has its name.
    if (foresee) {
      RecoveryReport none = Done(RecoveryOutcome::kNoJournal);
      if (listing.HasExact(own.journal_draft)) none.file = own.journal_draft;
      return none;
    }
    // Only a regular file: a link or anything else there is the pack's to refuse, untouched.
    platform::FileInfo draft;
    if (listing.HasExact(own.journal_draft) && Files().Stat(own.journal_draft, &draft) == kOk &&
        draft.kind == platform::FileKind::kRegular &&
        undo::RemoveIfPresent(own.journal_draft) == kOk) {
      static_cast<void>(undo::SyncDataDirectory());  // a draft that comes back is harmless
    }
    return Done(RecoveryOutcome::kNoJournal);
  }
  if (RecoveryReport foreign; ForeignJournal(own.journal, listing, &foreign)) return foreign;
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
    if (foresee) return Done(RecoveryOutcome::kCleanedUp);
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
  if (foresee) {
    if (foreseen != nullptr) {
      foreseen->header = header;
      foreseen->state = state;
      foreseen->journal = std::move(journal);
    }
    return Done(RecoveryOutcome::kRestored);
  }
  return Restore(header, journal, journal_info.identity, buffer, state);
}

// The first of stem.C00 .. stem.C99 of the table's name, in its spelling, that no file of the
// directory has in any spelling; empty when all are taken.
std::string KeepName(std::string_view table, const undo::DirectoryListing& listing) {
  const std::string stem(table.substr(0, table.find('.')));
  for (int i = 0; i < 100; ++i) {
    const std::string digits = (i < 10 ? "0" : "") + std::to_string(i);
    const std::string name = SpelledLike(table, stem + ".C" + digits);
    if (!listing.Has(name)) return name;
  }
  return "";
}

// The copy takes the table's owner and group where the system allows it (the group alone when it
// refuses the owner; nothing when it refuses both), then exactly the table's read and write bits,
// so that whoever could read the table can read what was kept of it.
void GiveKeptCopyTheTableRights(platform::File& copy, const platform::FileInfo& table) {
  platform::FileInfo made;
  if (copy.Describe(&made) != kOk) return;
  if (made.owner != table.owner || made.group != table.group) {
    if (copy.SetOwner(table.owner, table.group) != kOk) {
      static_cast<void>(copy.SetOwner(made.owner, table.group));
    }
  }
  static_cast<void>(copy.SetPermissions(table.permissions & platform::kReadWriteMask));
}

// A copy of the table as it is now under `keep`, made new with no wider bits, flushed, then given
// the table's rights (best effort).
Error KeepCopy(std::string_view table, std::string_view keep, undo::ChunkBuffer& buffer) {
  std::unique_ptr<platform::File> from;
  if (const Error e = Files().Open(table, &from); e != kOk) return e;
  platform::FileInfo info;
  int64_t size = 0;
  Error error = from->Describe(&info);
  if (error == kOk) error = from->Size(&size);
  std::unique_ptr<platform::File> to;
  if (error == kOk) {
    error = Files().CreateNew(keep, info.permissions & platform::kReadWriteMask, &to);
  }
  uint32_t crc = 0;
  if (error == kOk) error = undo::CopyBytes(*from, 0, *to, 0, size, buffer, &crc);
  if (error == kOk) GiveKeptCopyTheTableRights(*to, info);
  if (error == kOk) error = to->Sync();
  const Error closed_to = undo::CloseFile(to);
  const Error closed_from = undo::CloseFile(from);
  if (error == kOk) error = closed_to != kOk ? closed_to : closed_from;
  return error;
}

// Whether the file under `name`, if any, is the one the run made: kept (another file) refuses,
// and so does a file that cannot be looked at (the later removal would refuse it too).
bool MadeByTheRunOrAbsent(std::string_view name, const platform::FileIdentity& identity) {
  platform::FileInfo info;
  const Error looked = Files().Stat(name, &info);
  if (looked == platform::kFileNotFound) return true;
  if (looked != kOk) return false;
  return identity.Known() ? info.identity == identity
                          : info.kind == platform::FileKind::kRegular;
}

}  // namespace

namespace {

// A journal found, read, checked and open, with what a restore needs.
struct OpenedJournal {
  undo::DirectoryListing listing;
  undo::ChunkBuffer buffer;
  std::unique_ptr<platform::File> file;
  JournalHeader header;
  platform::FileIdentity identity;
};

// True with *opened filled; false with *report holding kNoJournal or a refusal.
bool OpenForRestore(OpenedJournal* opened, RecoveryReport* report) {
  if (const Error e = opened->listing.Read(); e != kOk) {
    *report = Refused(RefusalReason::kRestoreFailed, undo::kDataDirectory, e);
    return false;
  }
  undo::UndoNames own;
  if (!ResolveJournalNames(opened->listing, &own, report)) return false;
  if (!opened->listing.HasExact(own.journal)) {
    *report = Done(RecoveryOutcome::kNoJournal);
    return false;
  }
  if (ForeignJournal(own.journal, opened->listing, report)) return false;
  if (!opened->buffer.Obtain()) {
    *report = Refused(RefusalReason::kOutOfMemory, own.journal);
    return false;
  }
  bool present = false;
  const CheckFinding finding =
      undo::OpenJournal(own.journal, &opened->file, &opened->header, opened->buffer, &present);
  if (finding.result != CheckResult::kPassed) {
    *report = FromFinding(finding);
    return false;
  }
  if (!present) {
    *report = Done(RecoveryOutcome::kNoJournal);
    return false;
  }
  if (opened->header.version == undo::kFirstJournalVersion) {
    AdoptFirstVersionNames(opened->listing, &opened->header.names);
  }
  opened->header.names.journal = own.journal;
  opened->header.names.journal_draft = own.journal_draft;
  platform::FileInfo info;
  if (const Error e = opened->file->Describe(&info); e != kOk) {
    *report = Refused(RefusalReason::kRestoreFailed, own.journal, e);
    return false;
  }
  opened->identity = info.identity;
  return true;
}

// Copies each of the tables, as it is now, under its first free .Cnn name; the names made go to
// report->kept. False with *report a refusal when a name or a copy fails.
bool KeepTables(const std::vector<std::string>& tables, OpenedJournal& opened,
                RecoveryReport* report) {
  std::vector<std::string> keeps;
  for (const std::string& table : tables) {
    keeps.push_back(KeepName(table, opened.listing));
    if (keeps.back().empty()) {
      *report = Refused(RefusalReason::kNoKeepName, table);
      return false;
    }
  }
  for (size_t i = 0; i < keeps.size(); ++i) {
    if (const Error e = KeepCopy(tables[i], keeps[i], opened.buffer); e != kOk) {
      std::vector<std::string> kept = report->kept;
      *report = Refused(RefusalReason::kRestoreFailed, keeps[i], e);
      report->kept = kept;
      return false;
    }
    report->kept.push_back(keeps[i]);
  }
  if (const Error e = undo::SyncDataDirectory(); e != kOk) {
    std::vector<std::string> kept = report->kept;
    *report = Refused(RefusalReason::kRestoreFailed, undo::kDataDirectory, e);
    report->kept = kept;
    return false;
  }
  return true;
}

}  // namespace

RecoveryReport UndoAfterOtherWriters(const std::vector<std::string>& changed_tables) {
  OpenedJournal opened;
  RecoveryReport report;
  if (!OpenForRestore(&opened, &report)) return report;
  std::string memo_at;
  if (undo::SwapStateOf(opened.header, opened.listing, &memo_at) != SwapState::kBeforeSwap ||
      opened.header.phase == undo::JournalPhase::kCommitted) {
    return Refused(RefusalReason::kFilesChanged, memo_at);  // only before the swap
  }
  if (!MadeByTheRunOrAbsent(opened.header.names.temp, opened.header.temp_identity)) {
    return Refused(RefusalReason::kNotOurs, opened.header.names.temp);
  }
  if (const CheckFinding gaps = undo::CheckTablesCoverGaps(opened.header);
      gaps.result != CheckResult::kPassed) {
    return FromFinding(gaps);
  }
  RecoveryReport kept;
  if (!KeepTables(changed_tables, opened, &kept)) return kept;
  report = Restore(opened.header, opened.file, opened.identity, opened.buffer,
                   SwapState::kBeforeSwap);
  report.kept = kept.kept;
  return report;
}

RecoveryReport RestoreInterruptedRun() {
  OpenedJournal opened;
  RecoveryReport early;
  if (!OpenForRestore(&opened, &early)) return early;
  const JournalHeader& header = opened.header;
  undo::DirectoryListing& listing = opened.listing;
  std::unique_ptr<platform::File>& journal = opened.file;
  undo::ChunkBuffer& buffer = opened.buffer;
  if (header.phase == undo::JournalPhase::kCommitted) {
    static_cast<void>(undo::CloseFile(journal));
    return FinishCommittedRun(header, opened.identity);
  }
  CheckFinding finding;

  // Every check before the first write.
  const undo::UndoNames& names = header.names;
  std::string memo_at;
  const SwapState state = undo::SwapStateOf(header, listing, &memo_at);
  finding = undo::CheckMemoFile(header, memo_at);
  if (finding.result != CheckResult::kPassed) return FromFinding(finding);
  if (state == SwapState::kNewInPlace &&
      !MadeByTheRunOrAbsent(names.memo_file, header.temp_identity)) {
    return Refused(RefusalReason::kNotOurs, names.memo_file);
  }
  if (!MadeByTheRunOrAbsent(names.temp, header.temp_identity)) {
    return Refused(RefusalReason::kNotOurs, names.temp);
  }
  for (const std::string* table : {&names.main_table, &names.memo_table}) {
    if (!listing.HasExact(*table)) return Refused(RefusalReason::kFilesChanged, *table);
  }
  finding = undo::CheckTablesCoverGaps(header);
  if (finding.result != CheckResult::kPassed) return FromFinding(finding);

  // Each table as it is now, kept; then everything put back.
  RecoveryReport kept;
  if (!KeepTables({names.main_table, names.memo_table}, opened, &kept)) return kept;
  RecoveryReport report = Restore(header, journal, opened.identity, buffer, state);
  report.kept = kept.kept;
  return report;
}

RecoveryReport RecoverInterruptedRun() { return Recover(false); }

RecoveryReport UndoThisRun() { return Recover(true); }

RecoveryReport ForeseeRecovery() { return Recover(false, true); }

RecoveryReport ForeseeRecovery(ForeseenJournal* journal) { return Recover(false, true, journal); }

RecoveryReport FinishCommittedRun(const JournalHeader& header,
                                  const platform::FileIdentity& journal) {
  RecoveryReport report = Done(RecoveryOutcome::kCleanedUp);
  const auto left = [&](const std::string& name, Error error, bool kept) {
    if (kept) {
      report.leftovers.push_back(name + " (not the backup moved aside: kept)");
    } else if (error != kOk) {
      report.leftovers.push_back(name + " (error " + std::to_string(CodeNumber(error)) + ")");
    }
  };
  bool kept = false;
  if (header.had_older_backup) {
    const Error e = undo::RemoveOwnFile(header.names.aside, header.older_backup_identity, &kept);
    left(header.names.aside, e, kept);
    static_cast<void>(undo::SyncDataDirectory());  // a deleted backup that comes back is harmless
  }
  // Retired whatever the clean-up did. The removal is not flushed: a committed journal that comes
  // back after a power cut is only retired again by the next run, which changes nothing else.
  kept = false;
  const Error e = undo::RemoveOwnFile(header.names.journal, journal, &kept);
  if (e != kOk || kept) {
    report.leftovers.push_back(header.names.journal + " (error " +
                               std::to_string(CodeNumber(e != kOk ? e : platform::kAccessDenied)) +
                               "; the next run only finishes this)");
  }
  return report;
}

bool LeavesFilesHalfDone(const RecoveryReport& report) {
  return report.outcome == RecoveryOutcome::kRefused;
}

}  // namespace memopack
