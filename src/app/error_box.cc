#include "app/error_box.h"

#include <string>

#include "app/messages.h"
#include "console/console.h"
#include "table/status.h"

namespace memopack {

std::string ErrorCodeText(int16_t code) {
  std::string number = std::to_string(code);
  // The test also keeps the unsigned subtraction from wrapping for numbers of more than three
  // characters.
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  return std::string(kErrorNumber) + number + ".";
}

void ShowError(std::string_view message) {
  WriteAt(kErrorTitle, kErrorTitleRow, kErrorTextColumn, ErrorAttr);
  MoveCursor(kErrorCodeColumn, kErrorCodeRow);
  WriteStandardOutput(std::string(kBell) + ErrorCodeText(CodeNumber(LastStatus)));
  WriteAt(message.substr(0, kMessageCapacity), kErrorMessageRow, kErrorTextColumn, ErrorAttr);
  WaitMs(kErrorPauseMs);
}

}  // namespace memopack
