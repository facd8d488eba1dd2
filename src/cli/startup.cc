
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "check/check_command.h"
#include "screen/error_box.h"
#include "screen/exit_code.h"
#include "screen/messages.h"
#include "screen/next_command.h"
#include "pass/pack_memos.h"
#include "walk/pass_state.h"
#include "screen/recovery_lines.h"
#include "screen/show_line.h"
#include "cli/startup.h"
#include "journal/recovery.h"
#include "lock/run_lock.h"
#include "journal/undo_format.h"
#include "cli/restore_command.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "platform/descriptors.h"
#include "platform/directory.h"
#include "platform/env.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace memopack {

namespace {


// Starts the screen kit for the run and puts the terminal back on every way out of it.
class ConsoleSession {
 public:
  ConsoleSession() { StartConsole(); }
  ~ConsoleSession() { StopConsole(); }
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
};

// Bell line, the text, bell line, "Press any key.", then the wait. The keystroke stays unread.
int NotEnoughMemory() {
  ShowLine(kBell);
  ShowLine(kNotEnoughMemory);
  ShowLine(kBell);
  ShowLine(kPressAnyKey);
  WaitForKey();
  return ExitCodeForNotEnoughMemory();
}

// Answers --help, --version and the usage error; -1 when the program is to pack or, with
// *restore or *check set, to restore or check, with *directory the DIR given (empty for the
// current directory).
int AnswerArguments(int argc, char** argv, std::string* directory, bool* restore, bool* check) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const ParsedArguments parsed = ParseArguments(arguments);
  switch (parsed.action) {
    case ArgumentAction::kRun:
      *directory = parsed.directory;
      return -1;
    case ArgumentAction::kRestore:
      *directory = parsed.directory;
      *restore = true;
      return -1;
    case ArgumentAction::kCheck:
      *directory = parsed.directory;
      *check = true;
      return -1;
    case ArgumentAction::kHelp:
    case ArgumentAction::kVersion:
      platform::WriteStandardOutputRaw(parsed.text);
      return kExitCommitted;
    case ArgumentAction::kUsageError:
      platform::WriteStandardError(parsed.text);
      return kExitUsage;
  }
  return kExitUsage;
}

// The undo journal of an interrupted run, before anything else touches the data files: undone
// with one line saying so, and -1 (the pack follows); a committed run's end sequence finished,
// with its line, and the exit code of a clean run: the run does nothing else; a file under the
// journal's name that is not a journal of ours, with no trace of an interrupted run, left alone
// with one line and the exit code of files as they were; or refused with
// the box 552, a line saying what to run, and the exit code of files not yet as they were.
int RecoverBeforeThePass(const PassState& pass) {
  // A first interrupt waits for the recovery to end (the pass then stops before it changes
  // anything); a second leaves the journal, which the next run takes up again.
  RecoveryReport report;
  {
    const platform::ScopedInterruptDeferral deferral;
    platform::SetInterruptExit(kExitHalfDone, StoppedAtOncePackLine());
    report = RecoverInterruptedRun();
    platform::SetInterruptExit(kExitNotPacked, kStoppedAtOnceNothingChanged);
  }
  switch (report.outcome) {
    case RecoveryOutcome::kNoJournal: return -1;
    case RecoveryOutcome::kRestored:
      ShowLine(RecoveryLine(report));
      return -1;
    case RecoveryOutcome::kCleanedUp: {
      ShowLine(RecoveryLine(report));
      const std::string left = LeftoverLine(report);
      if (!left.empty()) ShowLine(left);
      return kExitCommitted;
    }
    case RecoveryOutcome::kForeignJournal:
      ShowLine(RecoveryLine(report));
      return kExitNotPacked;
    case RecoveryOutcome::kRefused: break;
  }
  LastStatus = report.code;
  ShowError(pass.Screen, LastStatus, kRecoveryRefusedBox, undo::kJournalName);
  MoveCursor(1, kErrorMessageRow + 2);
  ShowLine(RecoveryLine(report));
  return kExitHalfDone;
}

// Makes DIR the directory the run works in; a DIR that cannot be entered gets one line on
// standard error and false, with nothing touched.
bool EnterDataDirectory(const std::string& directory) {
  const char* problem = nullptr;
  switch (platform::EnterDirectory(directory)) {
    case platform::EnterResult::kEntered: return true;
    case platform::EnterResult::kMissing: problem = "no such directory"; break;
    case platform::EnterResult::kNotADirectory: problem = "not a directory"; break;
    case platform::EnterResult::kDenied: problem = "permission denied"; break;
    case platform::EnterResult::kFailed: problem = "cannot be entered"; break;
  }
  platform::WriteStandardError("memopack: " + directory + ": " + problem + "\n");
  return false;
}

}  // namespace

void InitSettings(PassState& pass) {
  SystemOpenMode = kOpenReadWriteDenyNone;
  pass.Screen.PassAttr = kPassAttribute;
  pass.Screen.ErrorAttr = kErrorAttribute;
}

int RunMain(int argc, char** argv) {
  PassState pass;
  return RunMain(argc, argv, pass);
}

int RunMain(int argc, char** argv, PassState& pass) {
  // Before anything else: no file opened later may take the number of a closed standard stream.
  if (!platform::OpenClosedStandardDescriptors()) return ExitCodeFor(PackOutcome::kNotPacked);
  std::string directory;
  bool restore = false;
  bool check = false;
  if (const int answered = AnswerArguments(argc, argv, &directory, &restore, &check);
      answered >= 0) {
    return answered;
  }
  if (!directory.empty() && !EnterDataDirectory(directory)) return kExitNotPacked;
  // Every line that says what to run next names the DIR the user gave.
  SetCommandDirectory(directory);
  // Plain lines, no screen, and nothing written: it needs neither the kit nor the run lock.
  if (check) return RunCheck();

  platform::InstallInterruptHandlers();
  // Until the recovery and the pass say otherwise, an interrupt ends the run at once, before it
  // has changed anything.
  platform::SetInterruptExit(kExitNotPacked, kStoppedAtOnceNothingChanged);
  ConsoleSession console;
  MaxMemoBytes = kMemoBufferBytes;
  if (platform::CurrentEnv().memory->LargestBlock() < kMemoBufferBytes) return NotEnoughMemory();
  pass.MemoBuffer.assign(kMemoBufferBytes, 0);

  ClearScreen();
  BrightText();
  ShowLine(kBanner);
  DimText();
  InitSettings(pass);

  // Held until the run has ended its last step; before the recovery and before any open.
  const RunLock run_lock = RunLock::Acquire();
  switch (run_lock.state()) {
    case RunLockState::kHeld: break;
    case RunLockState::kHeldElsewhere:
      ShowLine(kAnotherRunPacking);
      return ExitCodeFor(PackOutcome::kNotPacked);
    case RunLockState::kUnavailable:
      // Without the lock nothing keeps a second run out: no pack, recovery or restore at all.
      ShowLine(RunLockUnavailableLine(run_lock));
      return ExitCodeFor(PackOutcome::kNotPacked);
  }
  // In the place of the recovery and the pack, guarded as they are.
  if (restore) return RunRestore();
  if (const int recovered = RecoverBeforeThePass(pass); recovered >= 0) return recovered;
  return ExitCodeFor(PackMemos(pass));
}

}  // namespace memopack
