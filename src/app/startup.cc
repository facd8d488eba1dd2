#include "app/startup.h"

#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/error_box.h"
#include "app/exit_code.h"
#include "app/messages.h"
#include "app/pack_memos.h"
#include "app/recovery.h"
#include "app/restore_command.h"
#include "console/console.h"
#include "lock/lock.h"
#include "memo/memo_file.h"
#include "platform/env.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace memopack {

namespace {

constexpr uint8_t kPassAttribute = 0x71;   // blue on light grey
constexpr uint8_t kErrorAttribute = 0x6F;  // bright white on brown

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

// Answers --help, --version and the usage error; -1 when the program is to run.
int AnswerArguments(int argc, char** argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const ParsedArguments parsed = ParseArguments(arguments);
  switch (parsed.action) {
    case ArgumentAction::kRun:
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
// with its line, and the exit code of a clean run: the run does nothing else; or refused with
// the box 552, a line saying what to run, and the exit code of files not yet as they were.
int RecoverBeforeThePass() {
  const RecoveryReport report = RecoverInterruptedRun();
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
    case RecoveryOutcome::kRefused: break;
  }
  LastStatus = report.code;
  ShowError(kRecoveryRefusedBox);
  MoveCursor(1, kErrorMessageRow + 2);
  ShowLine(RecoveryLine(report));
  return kExitHalfDone;
}

}  // namespace

std::vector<uint8_t>& MemoBuffer() {
  static std::vector<uint8_t> buffer;
  return buffer;
}

void ShowLine(std::string_view text) {
  std::string line(text.substr(0, kLineCapacity));
  line += "\r\n";
  WriteStandardOutput(line);
}

void InitSettings() {
  SystemOpenMode = kOpenReadWriteDenyNone;
  PassAttr = kPassAttribute;
  ErrorAttr = kErrorAttribute;
}

int RunMain(int argc, char** argv) {
  const bool restore = AsksForRestore(argc, argv);
  if (!restore) {
    if (const int answered = AnswerArguments(argc, argv); answered >= 0) return answered;
  }

  platform::InstallInterruptHandlers();
  platform::SetInterruptExitCode(kExitNotPacked);
  ConsoleSession console;
  MaxMemoBytes = kMemoBufferBytes;
  if (platform::CurrentEnv().memory->LargestBlock() < kMemoBufferBytes) return NotEnoughMemory();
  MemoBuffer().assign(kMemoBufferBytes, 0);

  ClearScreen();
  BrightText();
  ShowLine(kBanner);
  DimText();
  InitSettings();
  // In the place of the recovery and the pack, guarded as they are.
  if (restore) return RunRestore();
  if (const int recovered = RecoverBeforeThePass(); recovered >= 0) return recovered;
  return ExitCodeFor(PackMemos());
}

}  // namespace memopack
