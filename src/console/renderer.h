// A renderer turns the screen kit's operations into the bytes for standard output. Each call
// gets the screen as it stands after the operation and returns what brings the output up to date;
// the kit writes those bytes at once. Renderers only compute bytes: they never write.
#ifndef MEMOPACK_CONSOLE_RENDERER_H_
#define MEMOPACK_CONSOLE_RENDERER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace memopack {

class Renderer {
 public:
  virtual ~Renderer() = default;

  virtual std::string Cleared(const Screen& screen) = 0;
  // Standard output of `text` in `attribute`.
  virtual std::string WroteOutput(const Screen& screen, std::string_view text,
                                  uint8_t attribute) = 0;
  virtual std::string WroteAt(const Screen& screen, std::string_view text, int row,
                              int column) = 0;
  virtual std::string CursorMoved(const Screen& screen) = 0;
  virtual std::string CursorVisibilityChanged(const Screen& screen) = 0;

  // Everything again, after the terminal was given back to the shell for a while (Ctrl-Z and
  // fg): whatever the shell wrote there is gone and the screen stands as the program left it.
  virtual std::string Repainted(const Screen& screen) = 0;

  // What ends the output at the program's end and leaves the terminal as the user had it.
  virtual std::string Finish(const Screen& screen) = 0;

  // The fixed bytes that put the terminal back when the program ends abruptly (a signal).
  virtual std::string EmergencyRestore() const = 0;
};

// For a terminal: ANSI/VT escapes, code page 437 glyphs in UTF-8.
std::unique_ptr<Renderer> MakeTerminalRenderer();

// For a file or a pipe: plain lines.
std::unique_ptr<Renderer> MakePlainRenderer();

}  // namespace memopack

#endif  // MEMOPACK_CONSOLE_RENDERER_H_
