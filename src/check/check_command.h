// The check room (src/check/): `memopack --check`, the report of what a pack would do (this
// file), the figures that the pack's own walk gives when it is told to only look
// (check/check_figures.h), the file layer under which that walk changes nothing
// (check/check_files.h), and the files of an interrupted pack as its undo will leave them
// (check/undone_files.h). It includes the walk room and everything below it, never the pass or
// the command line.
//
// memopack --check [DIR]: what a pack of the database would do, without doing it.
//
// It looks in the order a pack works, and stops where the pack would:
//   the run lock      a pack holding Q5PACK.LCK: "a pack is running", nothing else looked at
//                     (the lock file is opened for reading only when it exists; never created,
//                     locked or waited for)
//   the names         a name in two spellings: the pack's refusal (journal/run_names.h)
//   the journal       what the next run does with a journal left by an interrupted run, decided
//                     by the recovery's own checks (ForeseeRecovery, journal/recovery.h); when it
//                     undoes that run first, everything below looks at the files as the undo
//                     leaves them (check/undone_files.h), since that is what the run then packs
//   own files         a left-over Temp.DBT, an older backup, what is in the way (OwnFilesInTheWay)
//   the data files    opened as the pack opens them, MEMOFLD's width, then the pack's own walk
//                     (walk/linear_pass.h) with an observer (check/check_figures.h): figures,
//                     references, memos, tables out of step
//
// Everything runs through a file system that cannot change anything (check/check_files.h, over
// platform/read_only_files.h): no journal, no Temp.DBT, no lock file is made, every file is
// opened for reading only, the walk's writes are dropped and its header locks granted without a
// lock call, so the check also runs on read-only media and in directories the user may not
// write, and never waits.
#ifndef MEMOPACK_CHECK_CHECK_COMMAND_H_
#define MEMOPACK_CHECK_CHECK_COMMAND_H_

#include <optional>
#include <string>
#include <vector>

#include "check/check_figures.h"
#include "journal/recovery.h"
#include "lock/run_lock.h"
#include "platform/error.h"

namespace memopack {

struct CheckReport {
  RunLockSeen lock = RunLockSeen::kNoLockFile;
  platform::Error lock_error = platform::kOk;  // kUnknown: why
  RecoveryReport journal;                      // what the next run does with a journal
  std::string temp;          // the work memo file's name, as the directory spells it
  bool stale_temp = false;   // a work memo file of an earlier run stands: the pack deletes it
  std::string older_backup;  // a backup of an earlier pack, which the pack replaces; or empty
  bool walked = false;       // the data files were opened and walked (figures hold the result)
  CheckFigures figures;
  std::optional<PassStop> stop;  // where the pack would stop; empty when it would succeed
};

// Checks the database in the current directory, writing nothing. Shows nothing.
CheckReport CheckDataDirectory();

// The report as plain lines, the last one saying whether a pack would succeed or where it would
// stop (the code and the box's message).
std::vector<std::string> CheckLines(const CheckReport& report);

// 0 when a pack would succeed; 1 when it would stop, or a pack is running.
int CheckExitCode(const CheckReport& report);

// The command: checks, writes the lines to standard output, and answers the exit code.
int RunCheck();

}  // namespace memopack

#endif  // MEMOPACK_CHECK_CHECK_COMMAND_H_
