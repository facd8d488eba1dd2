#include "screen/next_command.h"

namespace memopack {

namespace {

std::string& Directory() {
  static std::string directory;
  return directory;
}

std::string& PackLine() {
  static std::string line;
  return line;
}

std::string& RestoreLine() {
  static std::string line;
  return line;
}

bool PlainWord(std::string_view word) {
  for (const char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("/._,:@%+=-").find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

std::string ShellWord(std::string_view word) {
  if (PlainWord(word)) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void BuildLines() {
  PackLine() = "\r\nStopped at once: the pack is not yet undone. Run " + NextCommand() +
               " again to undo it.\r\n";
  RestoreLine() = "\r\nStopped at once: not yet restored. Run " + NextCommand("--restore") +
                  " again.\r\n";
}

}  // namespace

void SetCommandDirectory(std::string_view directory) {
  Directory() = std::string(directory);
  BuildLines();
}

std::string NextCommand(std::string_view option) {
  std::string command = "memopack";
  if (!option.empty()) command += " " + std::string(option);
  const std::string& directory = Directory();
  if (directory.empty()) return command;
  if (directory.front() == '-') command += " --";
  return command + " " + ShellWord(directory);
}

std::string_view StoppedAtOncePackLine() {
  if (PackLine().empty()) BuildLines();
  return PackLine();
}

std::string_view StoppedAtOnceRestoreLine() {
  if (RestoreLine().empty()) BuildLines();
  return RestoreLine();
}

}  // namespace memopack
