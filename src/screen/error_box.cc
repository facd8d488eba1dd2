#include "screen/error_box.h"

#include <algorithm>
#include <string>

#include "screen/code_table.h"
#include "screen/messages.h"
#include "console/console.h"
#include "outcome/run_outcome.h"
#include "platform/status.h"

namespace memopack {

namespace {

constexpr uint8_t kCauseRowBlank = 0x07;  // the blank screen's own attribute

}  // namespace

std::string ErrorCodeText(int16_t code) {
  std::string number = std::to_string(code);
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  return std::string(kErrorNumber) + number + ".";
}

std::string CauseLine(int16_t code, std::string_view file, std::string_view cause) {
  std::string words(cause);
  if (words.empty()) {
    const CodeEntry* entry = FindCode(CodeKind::kBox, code);
    words = entry != nullptr ? std::string(entry->cause) : "error number " + std::to_string(code);
  }
  if (file.empty()) return words;
  return std::string(file) + ": " + words;
}

void ShowError(const ScreenAttributes& screen, StatusCode code, std::string_view message,
               std::string_view file, std::string_view cause) {
  WriteAt(kErrorTitle, kErrorTitleRow, kErrorTextColumn, screen.ErrorAttr);
  MoveCursor(kErrorCodeColumn, kErrorCodeRow);
  WriteStandardOutput(std::string(kBell) + ErrorCodeText(CodeNumber(code)));
  const std::string_view shown = message.substr(0, kMessageCapacity);
  WriteAt(shown, kErrorMessageRow, kErrorTextColumn, screen.ErrorAttr);

  const int message_end = kErrorTextColumn - 1 + static_cast<int>(std::max<size_t>(shown.size(), 1));
  const int cause_row = kErrorMessageRow + (message_end - 1) / kScreenColumns + 1;
  const std::string whole_cause = CauseLine(CodeNumber(code), file, cause);
  NoteBoxShown(BoxShown{CodeNumber(code), std::string(message), std::string(file), whole_cause});
  const std::string line = whole_cause.substr(0, kScreenColumns);
  const int column =
      std::min(kErrorTextColumn, kScreenColumns + 1 - static_cast<int>(line.size()));
  // The row holds this box's cause alone: what an earlier box left there goes first.
  if (ScreenIsDrawn()) WriteAt(std::string(kScreenColumns, ' '), cause_row, 1, kCauseRowBlank);
  WriteAt(line, cause_row, column, screen.ErrorAttr);
  LogToStandardError("memopack: " + line);
  MoveCursor(1, cause_row + 1);
  if (ScreenIsTerminal()) WaitMs(kErrorPauseMs);
}

}  // namespace memopack
