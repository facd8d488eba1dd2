#include "console/console.h"

#include <memory>
#include <optional>
#include <string>

#include "console/kit.h"
#include "console/plain_renderer.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal_renderer.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace memopack {

namespace {

constexpr uint8_t kStartAttribute = 0x07;
constexpr uint8_t kIntensity = 0x08;
constexpr uint8_t kDimMask = 0x77;
constexpr int kShortTerminalRows = 24;  // the one height below 25 that still gets the screen

struct Session {
  Screen screen;
  platform::Terminal* terminal = nullptr;
  std::unique_ptr<Renderer> renderer;
  bool terminal_output = false;
  bool drawn = false;    // the terminal renderer draws the screen
  bool cleared = false;  // a ClearScreen has put the screen on the terminal's rows
  bool stopped = false;  // StopConsole ran: the next operation starts a new session
};

std::optional<Session> session;

void Emit(Session& s, const std::string& bytes) {
  if (!bytes.empty()) s.terminal->Write(bytes);
}

// The screen's rows on a terminal of that size, or 0 when the screen does not fit it. A terminal
// that reports no size is taken to fit.
int RowsFor(platform::Terminal& terminal) {
  int columns = 0;
  int rows = 0;
  if (!terminal.WindowSize(&columns, &rows)) return kScreenRows;
  if (columns < kScreenColumns || rows < kShortTerminalRows) return 0;
  return rows == kShortTerminalRows ? kShortTerminalRows : kScreenRows;
}

// The drawn screen gives way to plain lines for the rest of the session: the terminal gets its
// own colours and cursor back, and what the screen shows is written again as lines.
void SwitchToPlainLines(Session& s) {
  Emit(s, s.renderer->Finish(s.screen));
  auto plain = std::make_unique<PlainRenderer>();
  if (s.cleared) {
    std::string out(kEscHome);
    out += kEscEraseDisplay;
    const int last = s.screen.Rows();
    out += plain->Replayed(s.screen, s.screen.CursorRow() < last ? last : 0);
    Emit(s, out);
  }
  s.renderer = std::move(plain);
  s.drawn = false;
}

// Back from Ctrl-Z and fg: the shell has written over the screen, so all of it is drawn again.
// After a resize: the same, or plain lines when the screen no longer fits.
void CatchUp(Session& s) {
  if (platform::TakeResumed()) Emit(s, s.renderer->Repainted(s.screen));
  if (!platform::TakeResized() || !s.drawn) return;
  const int rows = RowsFor(*s.terminal);
  if (rows < s.screen.Rows()) {
    SwitchToPlainLines(s);
  } else if (s.cleared) {
    Emit(s, s.renderer->Repainted(s.screen));
  }
}

Session& Current() {
  if (!session || session->stopped) StartConsole();
  CatchUp(*session);
  return *session;
}

}  // namespace

void StartConsole() {
  session.emplace();
  session->terminal = &platform::CurrentTerminal();
  session->terminal_output = session->terminal->OutputIsTerminal();
  static_cast<void>(platform::TakeResized());  // the size is read now
  const int rows = session->terminal_output ? RowsFor(*session->terminal) : 0;
  session->drawn = rows > 0;
  if (session->drawn) session->screen.SetRows(rows);
  session->renderer = session->drawn ? MakeTerminalRenderer() : MakePlainRenderer();
  TextAttribute = kStartAttribute;
  session->terminal->Prepare(session->renderer->EmergencyRestore());
}

void StopConsole() {
  if (!session || session->stopped) return;
  Emit(*session, session->renderer->Finish(session->screen));
  session->terminal->Restore();
  session->stopped = true;
}

void ResetConsole() { session.reset(); }

const Screen& CurrentScreen() {
  if (!session) StartConsole();
  return session->screen;
}

void ClearScreen() {
  Session& s = Current();
  s.screen.Clear(TextAttribute);
  s.cleared = true;
  Emit(s, s.renderer->Cleared(s.screen));
}

void BrightText() { TextAttribute |= kIntensity; }

void DimText() { TextAttribute &= kDimMask; }

void WriteAt(std::string_view text, int row, int column, uint8_t attribute) {
  Session& s = Current();
  s.screen.WriteAt(text, row, column, attribute);
  Emit(s, s.renderer->WroteAt(s.screen, text, row, column));
}

void MoveCursor(int column, int row) {
  Session& s = Current();
  if (!s.screen.MoveCursor(column, row)) return;
  Emit(s, s.renderer->CursorMoved(s.screen));
}

void HideCursor() {
  Session& s = Current();
  s.screen.SetCursorVisible(false);
  Emit(s, s.renderer->CursorVisibilityChanged(s.screen));
}

void RestoreCursor() {
  Session& s = Current();
  s.screen.SetCursorVisible(true);
  Emit(s, s.renderer->CursorVisibilityChanged(s.screen));
}

bool KeyWaiting() { return Current().terminal->KeyWaiting(); }

void WaitForKey() {
  Session& s = Current();
  for (;;) {
    s.terminal->WaitForKey();
    if (!platform::TakeResumed()) return;
    Emit(s, s.renderer->Repainted(s.screen));
  }
}

void WaitMs(uint16_t ms) { platform::CurrentEnv().clock->SleepMs(ms); }

void WriteStandardOutput(std::string_view text) {
  Session& s = Current();
  s.screen.Write(text, TextAttribute);
  Emit(s, s.renderer->WroteOutput(s.screen, text, TextAttribute));
}

bool ScreenIsTerminal() { return Current().terminal_output; }

bool ScreenIsDrawn() { return Current().drawn; }

int ScreenRows() { return Current().screen.Rows(); }

std::string ScreenRowText(int row) {
  const Screen& screen = Current().screen;
  std::string text(kScreenColumns, ' ');
  if (!screen.OnScreen(row, 1)) return text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text[column - 1] = static_cast<char>(screen.At(row, column).character);
  }
  return text;
}

void LogToStandardError(std::string_view line) {
  Session& s = Current();
  if (!s.terminal->ErrorIsSeparateLog()) return;
  std::string bytes(line);
  bytes += '\n';
  s.terminal->WriteError(bytes);
}

}  // namespace memopack
