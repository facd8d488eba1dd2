#include "check/check_command.h"

#include <memory>
#include <optional>
#include <utility>

#include "check/check_files.h"
#include "check/undone_files.h"
#include "walk/data_files.h"
#include "screen/error_box.h"
#include "screen/exit_code.h"
#include "screen/messages.h"
#include "screen/next_command.h"
#include "walk/working_record.h"
#include "screen/progress.h"
#include "screen/recovery_lines.h"
#include "journal/run_names.h"
#include "journal/undo_journal.h"
#include "walk/working_record.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace memopack {

namespace {

PassStop BoxStop(StatusCode code, std::string_view message, std::string_view file,
                 std::string cause = {}) {
  PassStop stop;
  stop.code = code;
  stop.message = std::string(message);
  stop.file = std::string(file);
  stop.cause = std::move(cause);
  return stop;
}

PassStop LineStop(std::string line) {
  PassStop stop;
  stop.line = std::move(line);
  return stop;
}

// The first stop found is the pack's: a later one could only follow it.
void NoteStop(CheckReport* report, const PassStop& stop) {
  if (!report->stop) report->stop = stop;
}

// The data files opened as the pack opens them, MEMOFLD's width, what stands in the way of the
// pack's own files, then the walk.
void LookAtDataFiles(const RunNames& names, CheckReport* report) {
  std::unique_ptr<TableHandle> main_table;
  std::unique_ptr<TableHandle> memo_table;
  std::unique_ptr<MemoHandle> memo_file;
  std::string_view failed;
  if (const StatusCode code = OpenDataFilesInto(main_table, memo_table, memo_file, &failed);
      Failed(code)) {
    NoteStop(report, BoxStop(code, kProblemOpening, failed, DataFileRefusal(failed)));
    return;
  }
  if (!MemoFieldHoldsBlockText(*memo_table, kFieldNameTexts[kMemoNameIndex])) {
    NoteStop(report, BoxStop(StatusCode::kMalformedTable, kNotPutBuffer, kMemoTableName,
                             "MEMOFLD is too narrow for a block number"));
  }
  bool stale_temp = false;
  if (const std::string in_the_way = OwnFilesInTheWay(names, &stale_temp); !in_the_way.empty()) {
    NoteStop(report, LineStop(in_the_way));
  }
  report->stale_temp = stale_temp;
  report->figures = WalkForCheck(std::move(main_table), std::move(memo_table), std::move(memo_file));
  report->walked = true;
  if (report->figures.stop) NoteStop(report, *report->figures.stop);
}

std::string Number(int64_t value) {
  return value < 0 ? "-" + GroupedNumber(static_cast<uint64_t>(-value))
                   : GroupedNumber(static_cast<uint64_t>(value));
}

// "1 record", "2 records".
std::string Records(int64_t count) { return Number(count) + (count == 1 ? " record" : " records"); }

// "2 (first: record 17, "abc")"
std::string Counted(const RecordTally& tally) {
  std::string text = Number(tally.count) + " (first: record " + Number(tally.first);
  if (!tally.detail.empty()) text += ", " + tally.detail;
  return text + ")";
}

std::string TableLine(std::string_view name, int64_t count, int64_t held, int64_t marked) {
  std::string line = std::string(name) + ": " + Records(count) + ", " + Number(marked) + " marked";
  if (held < count) line += "; the file holds " + Number(held);
  return line + ".";
}

void JournalLines(const CheckReport& report, std::vector<std::string>* lines) {
  const RecoveryReport& journal = report.journal;
  switch (journal.outcome) {
    case RecoveryOutcome::kNoJournal:
      if (!journal.file.empty()) {
        lines->push_back(journal.file + ": a journal never finished; the next run deletes it.");
      }
      break;
    case RecoveryOutcome::kRestored:
      lines->push_back(std::string(undo::kJournalName) +
                       ": an interrupted pack; the next run first undoes it, then packs.");
      lines->push_back("The figures below are of the files as that undo leaves them.");
      break;
    case RecoveryOutcome::kCleanedUp:
      lines->push_back(std::string(undo::kJournalName) +
                       ": the last pack had finished; the next run only does its clean-up.");
      lines->push_back("Run " + NextCommand() + " twice to pack: the figures are for the second.");
      break;
    case RecoveryOutcome::kForeignJournal:
    case RecoveryOutcome::kRefused:
      break;  // the stop names it
  }
}

void OwnFileLines(const CheckReport& report, std::vector<std::string>* lines) {
  if (report.stale_temp) {
    lines->push_back(report.temp + " of an earlier run: the pack deletes it first.");
  }
  if (!report.older_backup.empty()) {
    lines->push_back(report.older_backup + " of an earlier pack: replaced by this pack's backup.");
  }
}

// `stops`: the pack would stop before its walk; the figures are those of the walk past it.
void FigureLines(const CheckFigures& f, bool stops, std::vector<std::string>* lines) {
  lines->push_back(TableLine(kMainTableName, f.main_count, f.main_held, f.main_marked));
  lines->push_back(TableLine(kMemoTableName, f.memo_count, f.memo_held, f.memo_marked));
  if (f.walked) {
    lines->push_back((stops ? "Past that stop, a pack would remove " : "A pack removes ") +
                     Records(f.removed) + " from both tables and keep" +
                     (stops ? " " : "s ") + Number(f.kept) + ", " + Number(f.kept_without_memo) +
                     " without a memo.");
    lines->push_back(std::string(kMemoFileName) + ": " + Number(f.memo_size) + " bytes now, " +
                     Number(f.new_memo_size) + " after a pack.");
  } else {
    lines->push_back(std::string(kMemoFileName) + ": " + Number(f.memo_size) +
                     " bytes now. The counts above end where the pack stops.");
  }
  if (f.blank.count > 0) {
    lines->push_back("Live records whose MEMOFLD is blank (no memo): " + Number(f.blank.count) +
                     ".");
  }
  if (f.not_a_block.count > 0) {
    lines->push_back("MEMOFLD not a block number: " + Counted(f.not_a_block) +
                     "; each gets the box \"" + std::string(kCantGetMemo) +
                     "\" and keeps no memo.");
  }
  if (f.past_end.count > 0) {
    lines->push_back("MEMOFLD past the end of " + std::string(kMemoFileName) + ": " +
                     Counted(f.past_end) + "; kept without a memo.");
  }
  if (f.unreadable_memo.count > 0) {
    lines->push_back("Memos that cannot be read: " + Counted(f.unreadable_memo) +
                     "; each gets the box \"" + std::string(kCantGetMemo) +
                     "\" and keeps no memo.");
  }
  if (f.no_end_mark.count > 0) {
    lines->push_back("Memos without an end mark: " + Counted(f.no_end_mark) +
                     "; carried up to the end of " + std::string(kMemoFileName) + ".");
  }
  if (f.main_count != f.memo_count) {
    lines->push_back("Tables out of step: " + std::string(kMainTableName) + " counts " +
                     Number(f.main_count) + " records, " + std::string(kMemoTableName) + " " +
                     Number(f.memo_count) + ".");
  }
  if (f.main_beyond_memo > 0) {
    lines->push_back(std::string(kMainTableName) + ": " + Records(f.main_beyond_memo) +
                     " after " + std::string(kMemoTableName) +
                     "'s last; kept as they are.");
  }
  if (f.marked_in_main_only > 0) {
    lines->push_back("Marked in " + std::string(kMainTableName) +
                     " only: " + Number(f.marked_in_main_only) + "; kept (the pack goes by " +
                     std::string(kMemoTableName) + ").");
  }
}

void StopLines(const PassStop& stop, std::vector<std::string>* lines) {
  if (stop.message.empty()) {
    lines->push_back("A pack would stop: " + stop.line);
    return;
  }
  std::string where = stop.record > 0 ? " at record " + Number(stop.record) : "";
  lines->push_back("A pack would stop" + where + " with the box " +
                   ErrorCodeText(static_cast<int16_t>(stop.code)) + " \"" +
                   std::string(stop.message) + "\":");
  lines->push_back(CauseLine(static_cast<int16_t>(stop.code), stop.file, stop.cause));
  if (!stop.line.empty()) lines->push_back(stop.line);
}

}  // namespace

CheckReport CheckDataDirectory() {
  CheckReport report;
  CheckFileSystem check_files(platform::CurrentEnv().files);
  const platform::ScopedEnv env(&check_files);

  report.lock = LookAtRunLock(&report.lock_error);
  if (report.lock == RunLockSeen::kHeld) return report;

  ForeseenJournal foreseen;
  report.journal = ForeseeRecovery(&foreseen);
  if (report.journal.outcome == RecoveryOutcome::kRefused) {
    PassStop stop = BoxStop(report.journal.code, kRecoveryRefusedBox, undo::kJournalName);
    stop.line = RecoveryLine(report.journal);
    NoteStop(&report, stop);
  }
  if (report.journal.outcome == RecoveryOutcome::kForeignJournal) {
    NoteStop(&report, LineStop(RecoveryLine(report.journal)));
  }
  // The next run packs what its undo leaves: the rest looks at that.
  std::optional<UndoneFileSystem> undone;
  std::optional<CheckFileSystem> undone_check;
  std::optional<platform::ScopedEnv> undone_env;
  if (report.journal.outcome == RecoveryOutcome::kRestored) {
    undone.emplace(&check_files, std::move(foreseen));
    undone_check.emplace(&*undone);
    undone_env.emplace(&*undone_check);
  }
  RunNames names;
  std::string refusal;
  if (!ResolveRunNames(&names, &refusal)) {
    NoteStop(&report, LineStop(refusal));
    return report;
  }
  report.temp = names.temp;
  report.older_backup = names.older_backup;
  LookAtDataFiles(names, &report);
  return report;
}

std::vector<std::string> CheckLines(const CheckReport& report) {
  std::vector<std::string> lines;
  if (report.lock == RunLockSeen::kHeld) {
    lines.push_back("A pack is running in this directory (" + std::string(kRunLockName) +
                    " is locked): nothing checked.");
    return lines;
  }
  if (report.lock == RunLockSeen::kUnknown) {
    lines.push_back(std::string(kRunLockName) + " cannot be looked at (error " +
                    std::to_string(static_cast<int>(report.lock_error)) + "): a running pack would not be seen.");
  }
  JournalLines(report, &lines);
  OwnFileLines(report, &lines);
  if (report.walked) FigureLines(report.figures, report.stop.has_value(), &lines);
  if (report.stop) {
    StopLines(*report.stop, &lines);
  } else {
    lines.push_back("A pack would succeed. Nothing was written by this check.");
  }
  return lines;
}

int CheckExitCode(const CheckReport& report) {
  return report.lock == RunLockSeen::kHeld || report.stop ? kExitNotPacked : kExitCommitted;
}

int RunCheck() {
  const CheckReport report = CheckDataDirectory();
  std::string text;
  for (const std::string& line : CheckLines(report)) text += line + "\n";
  platform::WriteStandardOutputRaw(text);
  return CheckExitCode(report);
}

}  // namespace memopack
