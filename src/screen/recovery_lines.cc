#include "screen/recovery_lines.h"

#include <string>

#include "outcome/run_outcome.h"
#include "screen/next_command.h"
#include "screen/show_line.h"

namespace memopack {

namespace {

std::string ErrorText(const RecoveryReport& report) {
  return "error " + std::to_string(CodeNumber(report.error)) + ", " + report.file;
}

}  // namespace

std::string ForeignJournalLine(const RecoveryReport& report) {
  return report.file + " is not a journal of memopack: nothing changed. Move it out of the way.";
}

std::string OtherWritersLine(const std::string& file, const RecoveryReport& report) {
  if (report.outcome == RecoveryOutcome::kRefused) return UndoLine(report);
  if (report.kept.empty()) return file + " changed during the pack: undone, nothing of theirs lost.";
  return file + " changed during the pack: undone; theirs kept as " + report.kept.front() + ".";
}

std::string RestoreLine(const RecoveryReport& report) {
  std::string kept;
  for (const std::string& name : report.kept) kept += (kept.empty() ? "" : ", ") + name;
  switch (report.outcome) {
    case RecoveryOutcome::kNoJournal:
      return "No interrupted pack (no Q5PACK.JNL): nothing to restore, nothing changed.";
    case RecoveryOutcome::kRestored:
      return "Restored as before the pack; the tables as they were: " + kept + ".";
    case RecoveryOutcome::kCleanedUp:
      return "The last pack had finished: nothing to restore; its clean-up is done.";
    case RecoveryOutcome::kForeignJournal: return ForeignJournalLine(report);
    case RecoveryOutcome::kRefused: break;
  }
  switch (report.reason) {
    case RefusalReason::kFilesChanged:
      return report.file + " does not match the journal: nothing changed; restore from a copy.";
    case RefusalReason::kNotOurs:
      return report.file + ": not a file the pack made: nothing changed. Move it away first.";
    case RefusalReason::kNoKeepName:
      return report.file + ": .C00 to .C99 all taken, nothing changed. Move some away first.";
    case RefusalReason::kJournalUnreadable:
    case RefusalReason::kOutOfMemory:
    case RefusalReason::kTwoSpellings:
      return RecoveryLine(report);
    case RefusalReason::kRestoreFailed:
    case RefusalReason::kNone: break;
  }
  return "Not yet restored (" + ErrorText(report) + "): run " + NextCommand("--restore") + " again." +
         (kept.empty() ? "" : " Kept: " + kept + ".");
}

// Every line fits one row of the screen (79 characters) with the program's file names; a DIR
// given on the command line lengthens the command it names, and the line wraps.
std::string RecoveryLine(const RecoveryReport& report) {
  switch (report.outcome) {
    case RecoveryOutcome::kNoJournal: return "";
    case RecoveryOutcome::kRestored:
      return "An interrupted pack was undone: the files are as they were before it.";
    case RecoveryOutcome::kCleanedUp:
      return "The last pack had finished: its clean-up is done, nothing more to do.";
    case RecoveryOutcome::kForeignJournal: return ForeignJournalLine(report);
    case RecoveryOutcome::kRefused: break;
  }
  switch (report.reason) {
    case RefusalReason::kJournalUnreadable:
      return report.file + " is damaged and kept: nothing restored; restore from your copy.";
    case RefusalReason::kFilesChanged:
      return report.file + " changed: not undone. Run " + NextCommand("--restore") +
             " (tables kept as .C00).";
    case RefusalReason::kOutOfMemory:
      return "Not enough memory to undo the interrupted pack: run " + NextCommand() + " again.";
    case RefusalReason::kNotOurs:
      return report.file + ": not a file the pack made, kept. Move it away, then run " + NextCommand() + ".";
    case RefusalReason::kTwoSpellings:
      return report.file + ": two journals, nothing restored. Move the wrong one away.";
    case RefusalReason::kNoKeepName:
    case RefusalReason::kRestoreFailed:
    case RefusalReason::kNone: break;
  }
  return "Interrupted pack not yet undone (" + ErrorText(report) + "): run " + NextCommand() + " again.";
}

std::string UndoLine(const RecoveryReport& report) {
  if (report.outcome != RecoveryOutcome::kRefused) {
    return "Nothing was changed: the files are as they were before the run.";
  }
  switch (report.reason) {
    case RefusalReason::kJournalUnreadable:
      return report.file + " is damaged and kept: nothing restored; restore from your copy.";
    case RefusalReason::kFilesChanged:
      return report.file + " changed meanwhile: not undone. Run " + NextCommand("--restore") + ".";
    case RefusalReason::kOutOfMemory:
      return "Not enough memory for the undo: run " + NextCommand() + " again to finish it.";
    case RefusalReason::kNotOurs:
      return report.file + ": not a file this run made, kept. Move it away, run " + NextCommand() + ".";
    case RefusalReason::kTwoSpellings:
    case RefusalReason::kNoKeepName:
    case RefusalReason::kRestoreFailed:
    case RefusalReason::kNone: break;
  }
  return "The undo stopped (" + ErrorText(report) + "): run " + NextCommand() + " again to finish it.";
}

std::string LeftoverLine(const RecoveryReport& report) {
  if (report.leftovers.empty()) return "";
  std::string line = "Left behind: ";
  for (size_t i = 0; i < report.leftovers.size(); ++i) {
    line += (i == 0 ? "" : "; ") + report.leftovers[i];
  }
  return line + ".";
}

void ShowLeftovers(const RecoveryReport& report) {
  if (report.leftovers.empty()) return;
  NoteLeftBehind(report.leftovers);
  ShowLine(LeftoverLine(report));
}

}  // namespace memopack
