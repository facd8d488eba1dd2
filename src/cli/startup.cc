
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/json_report.h"
#include "cli/script_output.h"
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
#include "outcome/run_outcome.h"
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
  ShowStepLine(kBell);
  ShowLine(kNotEnoughMemory);
  ShowStepLine(kBell);
  ShowStepLine(kPressAnyKey);
  WaitForKey();
  return ExitCodeForNotEnoughMemory();
}

// Answers --help, --version and the usage error; -1 when the program is to pack, restore or
// check as *parsed says.
int AnswerArguments(int argc, char** argv, ParsedArguments* parsed_out) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  *parsed_out = ParseArguments(arguments);
  const ParsedArguments& parsed = *parsed_out;
  switch (parsed.action) {
    case ArgumentAction::kRun:
    case ArgumentAction::kRestore:
    case ArgumentAction::kCheck:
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
// The report is kept in *kept when one is given.
int RecoverBeforeThePass(const PassState& pass, std::optional<RecoveryReport>* kept) {
  // A first interrupt waits for the recovery to end (the pass then stops before it changes
  // anything); a second leaves the journal, which the next run takes up again.
  RecoveryReport report;
  {
    const platform::ScopedInterruptDeferral deferral;
    platform::SetInterruptExit(kExitHalfDone, StoppedAtOncePackLine());
    report = RecoverInterruptedRun();
    platform::SetInterruptExit(kExitNotPacked, kStoppedAtOnceNothingChanged);
  }
  if (kept != nullptr) *kept = report;
  switch (report.outcome) {
    case RecoveryOutcome::kNoJournal: return -1;
    case RecoveryOutcome::kRestored:
      ShowLine(RecoveryLine(report));
      return -1;
    case RecoveryOutcome::kCleanedUp: {
      ShowLine(RecoveryLine(report));
      ShowLeftovers(report);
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
  NoteOutcomeLine(directory + ": " + problem);
  platform::WriteStandardError("memopack: " + directory + ": " + problem + "\n");
  return false;
}

// --check for a script: the report's lines on standard error (with --quiet only when a pack
// would stop), the report kept for the object.
int CheckForScript(bool quiet, RunFacts* facts) {
  facts->check = CheckDataDirectory();
  const int code = CheckExitCode(*facts->check);
  if (!quiet || code != kExitCommitted) {
    std::string text;
    for (const std::string& line : CheckLines(*facts->check)) text += line + "\n";
    platform::CurrentTerminal().WriteError(text);
  }
  return code;
}

// The name of what the run came to, for the object (cli/json_report.h).
std::string OutcomeName(const RunFacts& facts) {
  if (facts.check) {
    if (facts.check->lock == RunLockSeen::kHeld) return "pack_running";
    return facts.exit_code == kExitCommitted ? "would_pack" : "would_stop";
  }
  if (facts.exit_code == kExitHalfDone) return "half_done";
  if (facts.command == "restore") {
    if (!facts.restore) return "not_restored";
    switch (facts.restore->outcome) {
      case RecoveryOutcome::kRestored: return "restored";
      case RecoveryOutcome::kCleanedUp: return "cleaned_up";
      case RecoveryOutcome::kNoJournal: return "no_journal";
      case RecoveryOutcome::kForeignJournal: return "not_ours";
      case RecoveryOutcome::kRefused: return "half_done";
    }
  }
  if (facts.exit_code != kExitCommitted) return "not_packed";
  if (facts.recovery && facts.recovery->outcome == RecoveryOutcome::kCleanedUp) {
    return "cleaned_up";
  }
  return "packed";
}

const char* CommandName(ArgumentAction action) {
  switch (action) {
    case ArgumentAction::kRestore: return "restore";
    case ArgumentAction::kCheck: return "check";
    default: return "pack";
  }
}

// The pack, the restore or the check that the arguments ask for; what a script's report needs
// is kept in *facts when one is given.
int RunCommand(const ParsedArguments& command, PassState& pass, RunFacts* facts) {
  const std::string& directory = command.directory;
  if (!directory.empty() && !EnterDataDirectory(directory)) {
    if (facts != nullptr) {
      facts->directory = directory;
      facts->outcome = "no_directory";
    }
    return kExitNotPacked;
  }
  if (facts != nullptr) {
    facts->directory = platform::CurrentDirectoryPath();
    if (facts->directory.empty()) facts->directory = directory.empty() ? "." : directory;
  }
  // Every line that says what to run next names the DIR the user gave.
  SetCommandDirectory(directory);
  // Plain lines, no screen, and nothing written: it needs neither the kit nor the run lock.
  if (command.action == ArgumentAction::kCheck) {
    return facts != nullptr ? CheckForScript(command.quiet, facts) : RunCheck();
  }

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
  ShowStepLine(kBanner);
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
  if (command.action == ArgumentAction::kRestore) {
    return RunRestore(facts != nullptr ? &facts->restore : nullptr);
  }
  if (const int recovered =
          RecoverBeforeThePass(pass, facts != nullptr ? &facts->recovery : nullptr);
      recovered >= 0) {
    return recovered;
  }
  const int code = ExitCodeFor(PackMemos(pass));
  if (facts != nullptr) facts->interrupted = pass.StoppedForInterrupt;
  return code;
}

// The run for cron or a script (cli/script_output.h): every line on standard error, or only
// what went wrong; then, with --json, the object on standard output.
int RunForScript(const ParsedArguments& command, PassState& pass) {
  const uint64_t started = platform::CurrentEnv().clock->NowMs();
  ResetRunOutcome();
  ScriptTerminal terminal(platform::CurrentTerminal());
  const platform::ScopedTerminal scoped(terminal);
  SetStepLinesShown(!command.quiet);
  RunFacts facts;
  facts.command = CommandName(command.action);
  facts.exit_code = RunCommand(command, pass, &facts);
  SetStepLinesShown(true);
  facts.elapsed_ms = platform::CurrentEnv().clock->NowMs() - started;
  if (facts.outcome.empty()) facts.outcome = OutcomeName(facts);
  if (command.json) terminal.WriteReport(JsonReport(facts, CurrentRunOutcome()));
  return facts.exit_code;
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
  ParsedArguments command;
  if (const int answered = AnswerArguments(argc, argv, &command); answered >= 0) return answered;
  if (command.quiet || command.json) return RunForScript(command, pass);
  return RunCommand(command, pass, nullptr);
}

}  // namespace memopack
