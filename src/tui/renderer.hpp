// Turns successive frames into the bytes that bring the terminal from one to the next. Pure: it
// remembers the last frame it drew and writes nothing itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lapdeck::tui {

// Synchronized update (DEC private mode 2026): the terminal shows the frame all at once.
inline constexpr std::string_view kSyncBegin = "\x1b[?2026h";
inline constexpr std::string_view kSyncEnd = "\x1b[?2026l";

class Renderer {
 public:
  // The terminal's size; the next frame repaints every line.
  void Resize(int width, int height);

  // The bytes that draw `frame` (lines split at "\n") over the previous one: each line cut at
  // the width by visible width (tabs drawn as kTabWidth blanks, other control bytes dropped), only
  // the bottom `height` lines of a taller frame, and only the lines that differ from the previous
  // frame, all inside one synchronized update. Empty when nothing changed or no size is known yet.
  std::string Render(std::string_view frame);

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  bool repaint_ = true;
  std::vector<std::string> lines_;              // what the screen shows, already cut
  std::string frame_;                           // the last frame as given
  std::vector<std::pair<size_t, size_t>> raw_;  // its shown lines (offset, length), uncut
};

}  // namespace lapdeck::tui
