// Where a click lands on a screen (which list row, which of a line's spans), the double click,
// and the wheel over a list; every screen reads its clicks through these.
#pragma once

#include <chrono>
#include <climits>
#include <optional>
#include <vector>

#include "tui/runtime.hpp"

namespace lapdeck::ui {

// A second click on the same thing within this time opens it, as Enter does.
inline constexpr std::chrono::milliseconds kDoubleClickTime{500};
// Rows a notch of the wheel moves a list's cursor by.
inline constexpr int kWheelStep = 3;

// A list as a screen draws it: `shown` of its `count` items from item `first` on, one a line from
// the screen line `top`, between columns `left` and `right` (excluded).
struct ListArea {
  int top = 0;
  int first = 0;
  int shown = 0;
  int count = 0;
  int left = 0;
  int right = INT_MAX;
};

// The item drawn on line `y` at column `x`; nothing outside the list's rows or columns.
std::optional<int> itemAt(const ListArea& area, int x, int y);

// Columns [start, end) of one thing on a line, such as a pill.
struct Span {
  int start = 0;
  int end = 0;
};
// The index of the span under column `x`, if any.
std::optional<int> spanAt(const std::vector<Span>& spans, int x);

// A press of the left button (no release, motion or wheel).
bool isLeftClick(const tui::MouseMsg& m);
// +kWheelStep for a notch down, -kWheelStep up, 0 for anything else.
int wheelRows(const tui::MouseMsg& m);
// A notch of the wheel moves a list's cursor as the arrow keys do (moveListCursor); false for
// anything but the wheel.
bool wheelList(const tui::MouseMsg& m, int& cursor, int& scroll, int rows, int visible);

// Tells the second click of a double click: on the same target, soon after the first. A third
// click starts a new pair.
class DoubleClick {
 public:
  using Clock = std::chrono::steady_clock;
  bool Click(int target, Clock::time_point now = Clock::now());

 private:
  int last_ = -1;
  Clock::time_point at_{};
};

}  // namespace lapdeck::ui
