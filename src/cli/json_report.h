// The report of `memopack --json`: one JSON object, on one line, that says what a pack, a
// --restore or a --check came to. Its keys are those below and never change meaning; a value
// that does not apply is null (or an empty list), never left out.
//
//   command               "pack", "restore" or "check"
//   dir                   the directory the run worked in, as an absolute path when the run
//                         entered it (as given otherwise); bytes that are not UTF-8 (an old DOS
//                         name) each replaced by U+FFFD
//   dir_hex               the same path's bytes in lower-case hex, exactly as the system has them
//   outcome               pack: "packed", "cleaned_up" (only a committed run's clean-up was
//                         finished), "not_packed", "half_done"; restore: "restored",
//                         "cleaned_up", "no_journal", "not_ours", "not_restored" (it did not
//                         run: another run, no run lock, no memory), "half_done"; check:
//                         "would_pack", "would_stop", "pack_running"; any of them: "no_directory"
//                         (DIR cannot be entered)
//   exit_code             the exit code the run ends with (0, 1 or 3)
//   seconds               the time the run took, in seconds (to the millisecond)
//   interrupted           whether an interrupt (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) stopped it
//   records_kept, records_removed, records_without_memo
//                         a committed pack's totals (check: what a pack would leave); else null
//   memo_bytes_before, memo_bytes_after
//                         the memo file's size before and after the pack (check: now and after a
//                         pack); null when there is none to give
//   stopped               null when the run did what it was asked (check: a pack would succeed);
//                         else {"code", "message", "file", "cause", "line", "record"}: the code,
//                         the message, the file named and the cause line of the error box that
//                         stopped it (null when no box did), the line that says what became of
//                         the files, and for a check the record at which the pack would stop
//   recovery              pack: what the start-up did with an interrupted run's journal: null
//                         (none), "undone", "cleaned_up", "not_ours", "refused"
//   kept_copies           restore: the copies of the tables it made (.C00 ...)
//   left_behind           what the end sequence left, each with why ("Q5MEMO.B00 (error 5)")
//   boxes                 every error box shown, in order: {"code", "message", "file", "cause"}
//                         (a pack that commits may have shown some: a memo that cannot be read)
//   lines                 the lines that said what happened, in order (not the step lines)
//   check                 check: its figures and findings (below); null for the others
//
// The check's object: "lock" ("none", "free", "unknown"; a held lock is the outcome
// "pack_running"), "journal" (what the next run does with one: "none", "undo", "clean_up",
// "not_ours", "refused"), "temp" and "stale_temp" (the work memo file's name, and whether one of
// an earlier run stands), "older_backup" (or null), "walked" (the data files were opened and
// walked), "walk_finished", the figures "main_records", "memo_records", "main_held",
// "memo_held", "main_marked", "memo_marked", "marked_in_main_only", "main_beyond_memo",
// "removed", "kept", "kept_without_memo", "memo_bytes", "memo_bytes_after_pack", the tallies
// "blank_memo", "not_a_block", "past_end", "unreadable_memo", "no_end_mark" (each {"count",
// "first", "detail"}: how many records, the first one's number and what it holds), and
// "findings", the check's lines as its plain output gives them.
#ifndef MEMOPACK_CLI_JSON_REPORT_H_
#define MEMOPACK_CLI_JSON_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_command.h"
#include "journal/recovery.h"
#include "outcome/run_outcome.h"

namespace memopack {

// What the command line knows of a run besides its outcome.
struct RunFacts {
  std::string command;    // "pack", "restore", "check"
  std::string directory;  // the path of the directory, as bytes
  std::string outcome;
  int exit_code = 0;
  uint64_t elapsed_ms = 0;
  bool interrupted = false;
  std::optional<RecoveryReport> recovery;  // pack: a journal found at the start
  std::optional<RecoveryReport> restore;   // restore: its report
  std::optional<CheckReport> check;        // check: its report
};

// The object's keys, in the order written: what the manual page and README list.
const std::vector<std::string_view>& JsonReportKeys();

// The object on one line, followed by a line feed.
std::string JsonReport(const RunFacts& facts, const RunOutcome& outcome);

// The bytes in lower-case hex: "\xE9t" -> "e974".
std::string HexBytes(std::string_view bytes);

}  // namespace memopack

#endif  // MEMOPACK_CLI_JSON_REPORT_H_
