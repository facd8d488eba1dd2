// The checks that come before any restore: the journal must be intact, and the data files must be
// in a state that the journaled run itself could have left. Only then may the recovery write.
#ifndef MEMOPACK_JOURNAL_RECOVERY_CHECK_H_
#define MEMOPACK_JOURNAL_RECOVERY_CHECK_H_

#include <memory>
#include <string>

#include "journal/undo_files.h"
#include "journal/undo_format.h"
#include "platform/error.h"
#include "platform/file.h"

namespace memopack::undo {

// How far the swap of the close-out got. Each rename is flushed before the next one starts, so
// the durable state is always one of these, told apart by the names that exist:
//   kBeforeSwap    the old memo file under its name, an older backup (if any) under the backup name
//   kOlderAside    the older backup under the aside name; the old memo file under its name
//   kMemoAtBackup  the old memo file under the backup name; its own name free
//   kNewInPlace    the old memo file under the backup name; the new one under the memo name
enum class SwapState { kBeforeSwap, kOlderAside, kMemoAtBackup, kNewInPlace };

enum class CheckResult {
  kPassed,
  kUnreadable,  // the journal is damaged or not one that this program writes
  kChanged,     // a data file is in a state the run could not have left
  kIoError,     // a file operation failed; nothing can be said yet
};

struct CheckFinding {
  CheckResult result = CheckResult::kPassed;
  std::string file;               // the file concerned, for every result but kPassed
  platform::Error error = platform::kOk;  // kIoError only
};

// Reads and validates the journal under exactly that name (of this version or the first),
// including the checksums of both table images. *journal holds
// the open journal when the result is kPassed; *present is false when there is no journal.
CheckFinding OpenJournal(std::string_view name, std::unique_ptr<platform::File>* journal,
                         JournalHeader* header, ChunkBuffer& buffer, bool* present);

// The swap state from the names present (exactly as the journal spells them); *memo_at is where
// the old memo file must stand in it.
SwapState SwapStateOf(const JournalHeader& header, const DirectoryListing& listing,
                      std::string* memo_at);

// Whether the old memo file stands under `name` as the journal's fingerprint knows it: kPassed,
// kChanged, or kIoError.
CheckFinding CheckMemoFile(const JournalHeader& header, std::string_view name);

// Whether each table whose image leaves out bytes between its head and its tail still reaches
// where its tail starts (else those bytes are gone, and the journal cannot bring them back):
// kPassed, kChanged, or kIoError.
CheckFinding CheckTablesCoverGaps(const JournalHeader& header);

// Checks both tables and the old memo file against the journal and finds the swap state.
// A table is acceptable when it is no longer than before (nor shorter than where its image's
// tail starts, when the image leaves bytes out), its header and field descriptors are
// as before apart from the record count, and that count is the one before or lies between 0 and
// it (a negative count before cannot have changed: no record is removed from such a table).
// The old memo file must match its fingerprint wherever the swap state puts it. In the walking
// phase no rename may have happened. Names are the journal's, exactly as spelled.
CheckFinding CheckDataFiles(const JournalHeader& header, platform::File& journal,
                            ChunkBuffer& buffer, const DirectoryListing& listing,
                            SwapState* state);

}  // namespace memopack::undo

#endif  // MEMOPACK_JOURNAL_RECOVERY_CHECK_H_
