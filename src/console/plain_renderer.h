// Output for a file, a pipe or a terminal too small for the screen: plain lines, no escapes and
// no bells. Standard output is passed on with its line feeds (carriage returns, backspaces and
// bells dropped); every WriteAt text is a line of its own, so the error box comes out as its
// texts on lines of their own. No line ends in a blank. Characters are code page 437 glyphs in
// UTF-8.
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

  // The screen as it stands, as plain lines: every row from the first to the last one that holds
  // anything but blanks, skipping `skip_row` (0 for none), with each run of empty rows as one
  // empty line. Used when a drawn screen gives way to plain lines.
  std::string Replayed(const Screen& screen, int skip_row);

 private:
  // Appends one character of a line; blanks wait until something follows them on the line.
  void Put(std::string& out, uint8_t character);
  void EndLine(std::string& out);

  bool line_open_ = false;  // something stands on the current output line
  size_t pending_blanks_ = 0;  // blanks written but not yet passed on
};

}  // namespace memopack

#endif  // MEMOPACK_CONSOLE_PLAIN_RENDERER_H_
