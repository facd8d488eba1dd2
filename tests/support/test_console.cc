#include "support/test_console.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/kit.h"
#include "platform/terminal.h"

namespace memopack::testing {

// A terminal that records what is written and answers from scripted keystrokes. It is the
// terminal in use for its lifetime.
class ScriptedTerminal : public platform::Terminal {
 public:
  explicit ScriptedTerminal(bool terminal) : terminal_(terminal), scope_(*this) {}

  bool OutputIsTerminal() override { return terminal_; }
  bool WindowSize(int* columns, int* rows) override {
    // Without a size set, even a fixture built with terminal = true reports none, and the caller's
    // outputs stay untouched.
    if (!terminal_ || columns_ == 0) return false;
    *columns = columns_;
    *rows = rows_;
    return true;
  }
  bool ErrorIsSeparateLog() override { return separate_error_log_; }
  void WriteError(std::string_view bytes) override { error_output_.append(bytes); }
  void Prepare(std::string_view /*restore*/) override { restored_ = false; }
  void Restore() override { restored_ = true; }
  void Write(std::string_view bytes) override { output_.append(bytes); }
  bool KeyWaiting() override { return keys_ > 0; }
  void WaitForKey() override {
    // Returns at once instead of blocking, so a missing key press shows up as a test failure
    // rather than a hang.
    if (keys_ == 0) ADD_FAILURE() << "the program waits for a key that the test never pressed";
  }

  void SetSize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
  }
  void SetSeparateErrorLog(bool separate) { separate_error_log_ = separate; }
  const std::string& error_output() const { return error_output_; }
  const std::string& output() const { return output_; }
  void ClearOutput() { output_.clear(); }
  // The count only grows: nothing here consumes a key, so after one press KeyWaiting stays true
  // for the rest of the fixture's life.
  void PressKey() { ++keys_; }
  int keys() const { return keys_; }
  bool restored() const { return restored_; }

 private:
  bool terminal_;
  platform::ScopedTerminal scope_;
  std::string output_;
  std::string error_output_;
  int columns_ = 0;  // 0: the terminal reports no size
  int rows_ = 0;
  bool separate_error_log_ = false;
  int keys_ = 0;
  bool restored_ = false;
};

ScopedTestConsole::ScopedTestConsole(bool terminal)
    : terminal_(std::make_unique<ScriptedTerminal>(terminal)) {
  StartConsole();
}

ScopedTestConsole::ScopedTestConsole(int columns, int rows)
    : terminal_(std::make_unique<ScriptedTerminal>(true)) {
  // The size goes in before the start, so a size query made while the console starts already gets
  // it.
  terminal_->SetSize(columns, rows);
  StartConsole();
}

void ScopedTestConsole::Resize(int columns, int rows) {
  terminal_->SetSize(columns, rows);
  // Comes after the new size is stored, so whoever reacts to the notice reads the new values.
  platform::NoteResized();
}

void ScopedTestConsole::SetSeparateErrorLog(bool separate) {
  terminal_->SetSeparateErrorLog(separate);
}

const std::string& ScopedTestConsole::ErrorOutput() const { return terminal_->error_output(); }

ScopedTestConsole::~ScopedTestConsole() {
  // Members are destroyed after this body, so the terminal still exists during the reset.
  ResetConsole();
  // TextAttribute outlives the fixture; setting it here keeps one test's colours from leaking into
  // the next.
  TextAttribute = 0x07;
}

std::string ScopedTestConsole::Text() const {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) text += Row(row) + "\n";
  return text;
}

std::string ScopedTestConsole::Row(int row) const {
  std::string text;
  // Columns count from 1 to kScreenColumns inclusive, so the string always has kScreenColumns
  // bytes, and column c is at index c - 1.
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(Character(row, column));
  }
  return text;
}

uint8_t ScopedTestConsole::Character(int row, int column) const {
  return CurrentScreen().At(row, column).character;
}

uint8_t ScopedTestConsole::Attribute(int row, int column) const {
  return CurrentScreen().At(row, column).attribute;
}

int ScopedTestConsole::CursorRow() const { return CurrentScreen().CursorRow(); }
int ScopedTestConsole::CursorColumn() const { return CurrentScreen().CursorColumn(); }
bool ScopedTestConsole::CursorVisible() const { return CurrentScreen().CursorVisible(); }
int ScopedTestConsole::Bells() const { return CurrentScreen().Bells(); }
const std::string& ScopedTestConsole::Output() const { return terminal_->output(); }
void ScopedTestConsole::ClearOutput() { terminal_->ClearOutput(); }
void ScopedTestConsole::PressKey() { terminal_->PressKey(); }
int ScopedTestConsole::KeysWaiting() const { return terminal_->keys(); }
bool ScopedTestConsole::Restored() const { return terminal_->restored(); }

}  // namespace memopack::testing
