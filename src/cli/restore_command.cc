#include "cli/restore_command.h"

#include <string_view>

#include "screen/exit_code.h"
#include "screen/next_command.h"
#include "screen/recovery_lines.h"
#include "screen/show_line.h"
#include "journal/recovery.h"
#include "platform/signals.h"

namespace memopack {

int RunRestore() {
  // Ended part-way, the files are neither as they were nor as the journal had them.
  platform::SetInterruptExit(kExitHalfDone, StoppedAtOnceRestoreLine());
  const RecoveryReport report = RestoreInterruptedRun();
  platform::SetInterruptExit(kExitNotPacked, "");
  ShowLine(RestoreLine(report));
  switch (report.outcome) {
    case RecoveryOutcome::kRestored:
    case RecoveryOutcome::kCleanedUp: {
      const std::string left = LeftoverLine(report);
      if (!left.empty()) ShowLine(left);
      return kExitCommitted;
    }
    case RecoveryOutcome::kNoJournal:
    case RecoveryOutcome::kForeignJournal: return kExitNotPacked;
    case RecoveryOutcome::kRefused: break;
  }
  return kExitHalfDone;
}

}  // namespace memopack
