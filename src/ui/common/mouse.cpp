// Where a click lands on a screen, the double click, and the wheel over a list.
#include "ui/common/mouse.hpp"

#include <algorithm>
#include <cstdlib>

#include "ui/common/kit.hpp"

namespace lapdeck::ui {

// Turns mouse messages into list rows, span indexes, cursor steps and double clicks. The two
// lookups are half-open on the right, so neighbouring spans never share a column. The wheel is
// replayed as arrow keys, and only the double click keeps state between calls.
std::optional<int> itemAt(const ListArea& area, int x, int y) {
  if (x < area.left || x >= area.right) return std::nullopt;
  const int row = y - area.top;
  const int item = area.first + row;
  if (row < 0 || row >= area.shown || item < 0 || item >= area.count) return std::nullopt;
  return item;
}

std::optional<int> spanAt(const std::vector<Span>& spans, int x) {
  for (size_t i = 0; i < spans.size(); ++i) {
    if (x >= spans[i].start && x < spans[i].end) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool isLeftClick(const tui::MouseMsg& m) {
  return m.button == tui::MouseButton::Left && m.action == tui::MouseAction::Press;
}

int wheelRows(const tui::MouseMsg& m) {
  if (m.action != tui::MouseAction::Press) return 0;
  if (m.button == tui::MouseButton::WheelDown) return kWheelStep;
  if (m.button == tui::MouseButton::WheelUp) return -kWheelStep;
  return 0;
}

bool wheelList(const tui::MouseMsg& m, int& cursor, int& scroll, int rows, int visible) {
  const int step = wheelRows(m);
  if (step == 0) return false;
  const tui::KeyMsg key = tui::KeyFromName(step > 0 ? "down" : "up");
  // One notch is replayed as three key presses, so the scroll follows the cursor by the same rules
  // as on the keyboard.
  for (int i = 0; i < std::abs(step); ++i) moveListCursor(key, cursor, scroll, rows, visible);
  return true;
}

bool DoubleClick::Click(int target, Clock::time_point now) {
  const bool second = target == last_ && now - at_ <= kDoubleClickTime;
  // Forgetting the target ends the pair: clicks on item 4 at 0, 300 and 600 ms give false, true,
  // false.
  last_ = second ? -1 : target;
  at_ = now;
  return second;
}

}  // namespace lapdeck::ui
