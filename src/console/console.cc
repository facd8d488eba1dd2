#include "console/console.h"

#include <memory>
#include <optional>
#include <string>

#include "console/kit.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace memopack {

namespace {

constexpr uint8_t kStartAttribute = 0x07;
constexpr uint8_t kIntensity = 0x08;
constexpr uint8_t kDimMask = 0x77;

struct Session {
  Screen screen;
  platform::Terminal* terminal = nullptr;
  std::unique_ptr<Renderer> renderer;
  bool terminal_output = false;
  bool stopped = false;  // StopConsole ran: the next operation starts a new session
};

std::optional<Session> session;

void Emit(Session& s, const std::string& bytes) {
  if (!bytes.empty()) s.terminal->Write(bytes);
}

// Back from Ctrl-Z and fg: the shell has written over the screen, so all of it is drawn again.
void RepaintIfResumed(Session& s) {
  if (platform::TakeResumed()) Emit(s, s.renderer->Repainted(s.screen));
}

Session& Current() {
  if (!session || session->stopped) StartConsole();
  RepaintIfResumed(*session);
  return *session;
}

}  // namespace

void StartConsole() {
  session.emplace();
  session->terminal = &platform::CurrentTerminal();
  session->terminal_output = session->terminal->OutputIsTerminal();
  session->renderer = session->terminal_output ? MakeTerminalRenderer() : MakePlainRenderer();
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

}  // namespace memopack
