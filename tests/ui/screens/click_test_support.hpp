// Clicks for the screens' tests: the cell where a view draws a text, and the mouse reports, so
// that a test clicks where the user sees a row instead of where the code thinks it is.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "tui/runtime.hpp"
#include "tui/text.hpp"

namespace lapdeck::click_test {

struct Cell {
  int x = -1;
  int y = -1;
};

// The first cell of `text` on the first line of the view (colours stripped) that shows it;
// {-1, -1} when none does.
inline Cell CellOf(const std::string& view, std::string_view text) {
  std::stringstream in(tui::StripAnsi(view));
  std::string line;
  for (int y = 0; std::getline(in, line); ++y) {
    const size_t at = line.find(text);
    if (at != std::string::npos) return {tui::VisibleWidth(line.substr(0, at)), y};
  }
  return {};
}

inline tui::MouseMsg Press(tui::MouseButton button, int x, int y) {
  tui::MouseMsg m;
  m.x = x;
  m.y = y;
  m.button = button;
  m.action = tui::MouseAction::Press;
  return m;
}

inline tui::MouseMsg LeftClick(int x, int y) { return Press(tui::MouseButton::Left, x, y); }
inline tui::MouseMsg LeftClick(Cell c) { return LeftClick(c.x, c.y); }
inline tui::MouseMsg Wheel(bool down, int x = 10, int y = 10) {
  return Press(down ? tui::MouseButton::WheelDown : tui::MouseButton::WheelUp, x, y);
}

}  // namespace lapdeck::click_test
