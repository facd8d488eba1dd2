// `memopack --restore`: puts the database back as it was before an interrupted run, whatever
// changed since, keeping each table it overwrites (journal/recovery.h, RestoreInterruptedRun). It runs
// where the recovery and the pack would, after the screen is set up, so that whatever guards a
// run (the run lock) guards it too.
#ifndef MEMOPACK_CLI_RESTORE_COMMAND_H_
#define MEMOPACK_CLI_RESTORE_COMMAND_H_

#include <optional>

#include "journal/recovery.h"

namespace memopack {

// The restore, its one line, and the exit code: 0 when the files are back as before the
// interrupted run (or it had committed and only its clean-up was left), 1 when there is no
// journal (nothing touched), 3 when it was refused or stopped (the journal kept; the line says
// what to run). The line of a restore that went well is a step line (screen/show_line.h). The
// report is kept in *kept when one is given.
int RunRestore(std::optional<RecoveryReport>* kept = nullptr);

}  // namespace memopack

#endif  // MEMOPACK_CLI_RESTORE_COMMAND_H_
