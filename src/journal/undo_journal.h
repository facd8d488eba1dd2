// The undo journal of one pack run, from before its first change to a data file until it has
// committed and retired (the on-disk layout is in journal/undo_format.h).
//
// The run's order of work:
//   PrepareOwnFiles (below)   a stale work file removed, the older backup checked, the new work
//                             memo file made, none wider than the old memo file
//   Begin                     before the first change to Q5MAIN.DBF, Q5MEMO.DBF or the memo files
//   ... the walk ...
//   GiveWorkFileTheMemoRights the work file takes the old memo file's owner, group and bits
//   BeginSwap                 instead of deleting an older backup
//   RenameDurably x 2         the old memo file to the backup name, the work file to the memo name
//   ... the new memo file opens ...
//   Commit                    the run has committed when it answers 0
//   FinishCleanUp             the end sequence: the older backup goes (best effort), then the
//                             journal is retired whatever that did
// After any failure before Commit answered 0: release every handle on the data files and the
// work memo file without writing anything more, then Undo. A failure before any data file was
// changed may Discard instead.
//
// The journal's states. The phase is the word the journal records (journal/undo_format.h); the
// swap state is read from the names that stand in the directory (journal/recovery_check.h,
// SwapStateOf): before the swap, the older backup aside, the old memo file under the backup
// name, the new memo file in place.
//
//   from (phase x swap state)    to                          made by
//   no journal                   kWalking x kBeforeSwap      Begin (draft flushed, then named)
//   kWalking x kBeforeSwap       kSwapping x kBeforeSwap     BeginSwap (the phase, flushed)
//   kSwapping x kBeforeSwap      kSwapping x kOlderAside     BeginSwap (older backup aside)
//   kSwapping x kBeforeSwap or   kSwapping x kMemoAtBackup   RenameDurably (memo to backup)
//               kOlderAside
//   kSwapping x kMemoAtBackup    kSwapping x kNewInPlace     RenameDurably (work file to memo)
//   kSwapping x kNewInPlace      kCommitted x kNewInPlace    Commit (all flushed, then phase)
//   kCommitted x kNewInPlace     no journal                  FinishCleanUp (FinishCommittedRun)
//
// Back to "no journal" with every file as it was (Undo = UndoThisRun, or RecoverInterruptedRun
// at the next start-up, or RestoreInterruptedRun for --restore):
//   kWalking x kBeforeSwap                 GiveBackAdded, RestoreTable x 2, RemoveJournal
//   kSwapping x any swap state             the same, with UnwindSwap between the tables and the
//                                          journal: each rename undone in reverse, flushed
//   kCommitted (this run's own undo only)  SetBackCommit to kSwapping first, then as above
//   kWalking or kSwapping x kBeforeSwap   UndoAfterOtherWriters: the same, changed tables kept
// Discard ends kWalking x kBeforeSwap while no data file has been changed yet.
// A start-up that finds kCommitted only runs FinishCommittedRun. A kWalking journal whose names
// say the swap has begun was not left by the run: the recovery refuses it (CheckDataFiles).
//
// Every name is used exactly as given (the run resolved them once, journal/run_names.h); the undo
// and the clean-up delete only files this run made or moved, recognised by their identity.
// None of these calls shows anything or touches LastStatus.
#ifndef MEMOPACK_JOURNAL_UNDO_JOURNAL_H_
#define MEMOPACK_JOURNAL_UNDO_JOURNAL_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "journal/recovery.h"
#include "journal/undo_files.h"
#include "journal/undo_format.h"
#include "platform/file_info.h"
#include "platform/status.h"

namespace memopack {

enum class PrepareResult {
  kReady,           // the work memo file stands, new and empty, under the temp name
  kRefused,         // something in the way; the line says what; nothing was changed
  kWorkFileFailed,  // the work memo file could not be made; the code says why
};

struct Preparation {
  PrepareResult result = PrepareResult::kReady;
  std::string line;                   // kRefused
  StatusCode code = StatusCode::kOk;  // kWorkFileFailed
  platform::FileIdentity temp_identity;  // kReady: the work memo file made
};

// Before the journal: a work memo file left by an earlier run (a regular file under the temp
// name) is deleted; one that is not a regular file (a symbolic link included), or cannot be
// deleted, is refused; an older backup, a journal draft or a name of the .B00 .. .B99 series
// that is not a regular file is refused (the run never reaches one of its own names through a
// link, and an older backup that is not a file could never be deleted after the commit).
// Then the work memo file is made new under the temp name with no wider permission bits than
// the old memo file's (read and write bits only).
[[nodiscard]] Preparation PrepareOwnFiles(const undo::UndoNames& names);

// What PrepareOwnFiles finds in the way before it changes anything: the line it refuses with,
// or empty when nothing is; *stale_temp tells whether a work memo file of an earlier run (a
// regular file) stands under the temp name, to be deleted. Looks only, changes nothing.
[[nodiscard]] std::string OwnFilesInTheWay(const undo::UndoNames& names, bool* stale_temp);

// The journal also bounds the pass's changes (HoldsMainRecordsFrom): the main table's records
// before the first one that was marked when the journal was written are not in it, so a record
// there that another program marked since may not be removed; the pass refuses it with
// kUndoNotWritten, so that the undo can always put the table back exactly.
class UndoJournal {
 public:
  // Renames a closed file: the caller's own way of making a change (DirectRename by default).
  using RenameCall = std::function<StatusCode(std::string_view from, std::string_view to)>;

  // The file layer's exact-name rename, its number as a code.
  static StatusCode DirectRename(std::string_view from, std::string_view to);

  // Fingerprints the memo file, copies both tables into a draft journal (made new, with no wider
  // permission bits than the two tables'; a stale draft of that name is deleted first), flushes
  // it, gives it its name and flushes the directory. Records the identity of the work memo file,
  // which must already stand under names.temp (PrepareOwnFiles), and of the older backup: the
  // file under names.older_backup, or under the backup name when that is empty. An unused aside
  // name is chosen for the older backup, in the backup name's spelling. On success *journal is
  // set. Otherwise kUndoNotWritten: no data file was touched, no journal is left behind, *journal
  // is null. A journal that already exists (an interrupted run not yet recovered) gives
  // kUndoNotWritten and is left as it is. `stop`, when set, is asked between the draft's pieces
  // (ChunkBuffer sizes) and before its header, its flush and its naming: once it answers true,
  // the draft, the file of its identity, is deleted and the answer is kUndoNotWritten.
  // `progress`, when set, is told once before the first piece and after every piece.
  [[nodiscard]] static StatusCode Begin(const undo::UndoNames& names,
                                        std::unique_ptr<UndoJournal>* journal,
                                        const undo::StopAsked& stop = nullptr,
                                        const undo::CopyProgress& progress = nullptr);

  // The names of the run, the aside name included.
  const undo::UndoNames& Names() const { return header_.names; }
  bool HadOlderBackup() const { return header_.had_older_backup; }
  // The old memo file's size when the run began: it never writes it.
  int64_t MemoFileSize() const { return header_.memo_file.size; }
  // The main table's entry: its image holds bytes [0, Head()) and [TailFrom(), size).
  const undo::TableEntry& MainTableEntry() const { return header_.main_table; }

  // The first main-table record from which on the image holds every byte: removing a record
  // before it would rewrite bytes the undo could not put back. 1 when the image holds them all.
  int64_t HoldsMainRecordsFrom() const;

  // The closed work memo file takes the old memo file's owner and group (the group alone when
  // the system refuses the owner; nothing when it refuses both: not a failure), then exactly its
  // permission bits. 0, or the code of the step that failed.
  [[nodiscard]] StatusCode GiveWorkFileTheMemoRights();

  // Records the swap phase, flushed, then moves an older backup to the aside name with `rename`
  // and flushes the directory. 0, or the code of the step that failed.
  [[nodiscard]] StatusCode BeginSwap(const RenameCall& rename = DirectRename);

  // Renames a closed file with `rename` and flushes the directory: 0, or the code of the rename
  // or of the flush. A rename whose flush failed has happened all the same.
  [[nodiscard]] static StatusCode RenameDurably(std::string_view from, std::string_view to,
                                                const RenameCall& rename = DirectRename);

  // Flushes both tables, the memo file now under the memo name and the directory, then records
  // the commit, flushed. 0 means the run has committed. A table whose open file is given is
  // flushed through it (the caller holds its header lock: a second open's close could drop a
  // classic record lock); one given as null is opened by its name.
  [[nodiscard]] StatusCode Commit(platform::File* main_table = nullptr,
                                  platform::File* memo_table = nullptr);

  // After the commit, the end sequence (FinishCommittedRun): the moved-aside older backup is
  // deleted, best effort; the journal is retired whatever that did. The report lists what was
  // left. A journal that could not be retired is finished by the next run, which does only that.
  [[nodiscard]] RecoveryReport FinishCleanUp();

  // After a failure in this run: UndoThisRun. The journal object is spent afterwards.
  [[nodiscard]] RecoveryReport Undo();

  // Only while no data file has been changed: deletes the work memo file this run made and the
  // journal, and flushes the directory. A journal that stays would only restore the same bytes
  // at the next start-up.
  [[nodiscard]] StatusCode Discard();

 private:
  UndoJournal(const undo::JournalHeader& header, const platform::FileInfo& memo_file,
              const platform::FileIdentity& journal)
      : header_(header), memo_file_(memo_file), journal_identity_(journal) {}

  [[nodiscard]] platform::Error RecordPhase(undo::JournalPhase phase);

  undo::JournalHeader header_;             // as written; the phase is the last one recorded
  platform::FileInfo memo_file_;           // the old memo file as Begin found it
  platform::FileIdentity journal_identity_;  // the journal file itself
  int64_t main_header_length_ = 0;  // the main table's layout when the journal was written
  int64_t main_record_length_ = 0;
};

}  // namespace memopack

#endif  // MEMOPACK_JOURNAL_UNDO_JOURNAL_H_
