// The output of a run for cron and scripts (`-q`/`--quiet`, `--json`): no screen is drawn and
// nothing pauses; the lines a run writes go to standard error, and standard output is left for
// the JSON object alone (cli/json_report.h), or for nothing at all.
//
//   neither         the screen or plain lines on standard output, as always
//   --json          every line on standard error; the object on standard output at the end
//   --quiet         on standard error only what went wrong: the boxes' texts, their cause lines
//                   and every line that is not a step line (screen/show_line.h); nothing on
//                   standard output
//   both            what went wrong on standard error; the object on standard output
#ifndef MEMOPACK_CLI_SCRIPT_OUTPUT_H_
#define MEMOPACK_CLI_SCRIPT_OUTPUT_H_

#include <string_view>

#include "platform/terminal.h"

namespace memopack {

// The terminal of a run for a script, over the terminal in use: what the screen kit writes goes
// to its standard error as plain lines (it is not a terminal and has no size, so the kit writes
// plain lines and no box pauses); standard error is never a log of its own, so a cause line is
// written there once; keys never wait; the real terminal is never prepared (its modes, colours
// and cursor stay as they are). WriteReport writes to the real standard output.
class ScriptTerminal : public platform::Terminal {
 public:
  explicit ScriptTerminal(platform::Terminal& real) : real_(real) {}

  bool OutputIsTerminal() override { return false; }
  bool WindowSize(int* /*columns*/, int* /*rows*/) override { return false; }
  bool ErrorIsSeparateLog() override { return false; }
  void WriteError(std::string_view bytes) override { real_.WriteError(bytes); }
  void Prepare(std::string_view /*restore*/) override {}
  void Restore() override {}
  void Write(std::string_view bytes) override { real_.WriteError(bytes); }
  bool KeyWaiting() override { return true; }
  void WaitForKey() override {}

  // The report, on the real standard output.
  void WriteReport(std::string_view text) { real_.Write(text); }

 private:
  platform::Terminal& real_;
};

}  // namespace memopack

#endif  // MEMOPACK_CLI_SCRIPT_OUTPUT_H_
