// The screen room (src/screen/): what the user reads and meets of a run, in words and on the
// screen: every text shown (this file), the run's attributes of the screen
// (screen/screen_attributes.h), the error box (screen/error_box.h) and the table of every code
// it shows and every exit code (screen/code_table.h, screen/exit_code.h), the lines
// (screen/show_line.h), the progress row and the totals (screen/progress.h), the lines after an
// undo or a recovery (screen/recovery_lines.h) and the command they tell the user to run
// (screen/next_command.h). It includes the journal's report, the memo handle, the console and the
// platform, never the walk, the pass, the check or the command line.
//
// Every text the packer shows, exactly as shown: the blanks at either end and the grave accent in
// "Can`t" belong to the texts.
#ifndef MEMOPACK_SCREEN_MESSAGES_H_
#define MEMOPACK_SCREEN_MESSAGES_H_

#include <string_view>

namespace memopack {

// Lines of standard output, each followed by a line break.
inline constexpr std::string_view kBanner = " ZORMEK MEMO (DBT) PACKER ";
inline constexpr std::string_view kBell = "\a";  // a line of its own on the not-enough-memory path
inline constexpr std::string_view kNotEnoughMemory = "Not enough memory to run program.";
inline constexpr std::string_view kPressAnyKey = "Press any key.";
inline constexpr std::string_view kOpeningFiles = " Please Wait - Opening Files ";
inline constexpr std::string_view kInProgress = " ....Memo packer in progress! ";
inline constexpr std::string_view kSuccess = "Success! ZORMEK3 Memo Fields Packed.";
inline constexpr std::string_view kClosingFiles = " Please Wait - Closing Files ";

// The error box: its title (row 13) and the code line's lead-in (row 15).
inline constexpr std::string_view kErrorTitle = " ERROR WITH DBF FILES ";
inline constexpr std::string_view kErrorNumber = "Error #";

// Messages on row 17 of the error box, one per failing step.
inline constexpr std::string_view kProblemOpening = "Problem Opening DBF's";
inline constexpr std::string_view kProblemClosing = "Problem Closing DBF's.";
inline constexpr std::string_view kTroubleTemp =
    " Trouble with Temp.DBT. Record Removal Started by Another! ";
inline constexpr std::string_view kCantGetRecord = " - Can`t Get the Record! ";
inline constexpr std::string_view kValuesNotGotten = " Values Not Gotten from Buffer!";
inline constexpr std::string_view kRecordNotRemoved = " Record marked but not removed! ";
inline constexpr std::string_view kCantGetMemo = " - Can`t Get the Memo Field! ";
inline constexpr std::string_view kNotGotPutDbt = " Values Not Got/Put into DBT! ";
inline constexpr std::string_view kNotPutBuffer = " Values Not Put into Buffer! ";
inline constexpr std::string_view kNotPutDbf = " Values Not Put into DBF! ";
inline constexpr std::string_view kTroubleCloseOut = " Trouble on the Close Out! ";

// Boxes of the undo journal: it cannot be written before the pass (551), or the journal of an
// interrupted run cannot be acted on at start-up (552).
inline constexpr std::string_view kJournalNotWritten = " Can`t Write the Undo File Q5PACK.JNL! ";
inline constexpr std::string_view kRecoveryRefusedBox = " Interrupted Pack Not Undone! ";

// The line of a run that found another run holding the run lock (lock/run_lock.h).
inline constexpr std::string_view kAnotherRunPacking =
    "Another memopack is packing this directory: nothing was changed.";

// The cause line's words under the box 540 when another program held a table's header lock for
// the whole of the run's patience (walk/final_check.h).
inline constexpr std::string_view kHeaderLockHeldTooLong =
    "another program held its header lock for 30 seconds";

// The line of a pass stopped by SIGINT or SIGTERM, before the line of the undo.
inline constexpr std::string_view kPassInterrupted = "Interrupted: the pack was stopped.";

// The one line of a run stopped by an interrupt before its first change to a data file, with
// what it made of its own (the journal's draft or the journal, Temp.DBT) deleted; and the same
// line as an interrupt that ends the program at once writes it (stable storage, for the signal
// handler).
inline constexpr std::string_view kStoppedNothingChanged = "Stopped: nothing was changed.";
inline constexpr std::string_view kStoppedAtOnceNothingChanged =
    "\r\nStopped: nothing was changed.\r\n";

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_MESSAGES_H_
