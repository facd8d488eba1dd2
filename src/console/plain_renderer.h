// Output for a file or a pipe: plain lines, no escapes and no bells. Standard output is passed on
// with its line feeds (carriage returns, backspaces and bells dropped); every WriteAt text is a
// line of its own, so the error box comes out as its three texts on three lines. Characters are
// code page 437 glyphs in UTF-8.
#ifndef MEMOPACK_CONSOLE_PLAIN_RENDERER_H_
#define MEMOPACK_CONSOLE_PLAIN_RENDERER_H_

#include <string>
#include <string_view>

#include "console/renderer.h"

namespace memopack {

class PlainRenderer : public Renderer {
 public:
  std::string Cleared(const Screen&) override { return ""; }
  std::string WroteOutput(const Screen& screen, std::string_view text,
                          uint8_t attribute) override;
  std::string WroteAt(const Screen& screen, std::string_view text, int row, int column) override;
  std::string CursorMoved(const Screen&) override { return ""; }
  std::string CursorVisibilityChanged(const Screen&) override { return ""; }
  std::string Repainted(const Screen&) override { return ""; }
  // Ends an unfinished line.
  std::string Finish(const Screen& screen) override;
  std::string EmergencyRestore() const override { return ""; }

 private:
  bool line_open_ = false;  // something stands on the current output line
};

}  // namespace memopack

#endif  // MEMOPACK_CONSOLE_PLAIN_RENDERER_H_
