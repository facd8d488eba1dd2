#include "cli/restore_command.h"

#include <string_view>

#include "screen/exit_code.h"
#include "screen/next_command.h"
#include "screen/recovery_lines.h"
#include "screen/show_line.h"
#include "journal/recovery.h"
#include "outcome/run_outcome.h"
#include "platform/signals.h"

namespace memopack {

int RunRestore(std::optional<RecoveryReport>* kept) {
  // Ended part-way, the files are neither as they were nor as the journal had them.
  platform::SetInterruptExit(kExitHalfDone, StoppedAtOnceRestoreLine());
  const RecoveryReport report = RestoreInterruptedRun();
  platform::SetInterruptExit(kExitNotPacked, "");
  if (kept != nullptr) *kept = report;
  switch (report.outcome) {
    case RecoveryOutcome::kRestored:
    case RecoveryOutcome::kCleanedUp:
      // What a restore that went well did: hidden with the step lines, noted all the same.
      NoteOutcomeLine(RestoreLine(report));
      ShowStepLine(RestoreLine(report));
      ShowLeftovers(report);
      return kExitCommitted;
    case RecoveryOutcome::kNoJournal:
    case RecoveryOutcome::kForeignJournal:
      ShowLine(RestoreLine(report));
      return kExitNotPacked;
    case RecoveryOutcome::kRefused: break;
  }
  ShowLine(RestoreLine(report));
  return kExitHalfDone;
}

}  // namespace memopack
