// A console for tests. While a ScopedTestConsole is alive the screen kit starts afresh (80x25
// blank cells in attribute 0x07, cursor at row 1 column 1 and visible, TextAttribute 0x07), the
// renderer's bytes are captured instead of reaching the terminal, and keystrokes are scripted.
// With terminal = false the kit behaves as when standard output is a file or a pipe. A terminal
// reports no size unless one is given (it is then taken to fit the screen).
#ifndef MEMOPACK_TESTS_SUPPORT_TEST_CONSOLE_H_
#define MEMOPACK_TESTS_SUPPORT_TEST_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <string>

namespace memopack::testing {

class ScriptedTerminal;

class ScopedTestConsole {
 public:
  explicit ScopedTestConsole(bool terminal = true);
  // A terminal of that size.
  ScopedTestConsole(int columns, int rows);
  ~ScopedTestConsole();
  ScopedTestConsole(const ScopedTestConsole&) = delete;
  ScopedTestConsole& operator=(const ScopedTestConsole&) = delete;

  // The 80 cell characters of a row (1-based), as stored: control characters included.
  std::string Row(int row) const;
  // Every row of the 80x25 screen, each followed by a newline.
  std::string Text() const;
  uint8_t Character(int row, int column) const;
  uint8_t Attribute(int row, int column) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const;

  // Every bell the screen has sounded since the console started.
  int Bells() const;

  // The bytes the renderer produced, in order, since the start or the last ClearOutput.
  const std::string& Output() const;
  void ClearOutput();

  // A keystroke now waits. Nothing in the kit reads keystrokes, so it keeps waiting.
  void PressKey();
  int KeysWaiting() const;

  // The terminal takes a new size and reports it as SIGWINCH does.
  void Resize(int columns, int rows);

  // Whether standard error is a log of its own (false at the start), and what was written there.
  void SetSeparateErrorLog(bool separate);
  const std::string& ErrorOutput() const;

  // Whether the kit has put the terminal back (the program's end ran).
  bool Restored() const;

 private:
  std::unique_ptr<ScriptedTerminal> terminal_;
};

}  // namespace memopack::testing

#endif  // MEMOPACK_TESTS_SUPPORT_TEST_CONSOLE_H_
