// Tests of the clicks' pieces every screen shares: the row under a click and the double click.
#include "ui/common/mouse.hpp"

#include <gtest/gtest.h>

namespace lapdeck::ui {
namespace {

TEST(Mouse, ItemAtCountsFromTheFirstRowShown) {
  // Rows 10..14 of a list of 12 drawn from line 4, between columns 2 and 40.
  const ListArea area{.top = 4, .first = 10, .shown = 5, .count = 12, .left = 2, .right = 40};
  const struct {
    int x, y;
    std::optional<int> item;
  } cases[] = {
      {2, 4, 10},           {39, 5, 11},            // first column, last column
      {5, 3, std::nullopt},                         // the line above the rows
      {5, 6, std::nullopt},                         // under the last item, though inside `shown`
      {1, 4, std::nullopt}, {40, 4, std::nullopt},  // either side
  };
  for (const auto& c : cases) {
    EXPECT_EQ(itemAt(area, c.x, c.y), c.item) << c.x << "," << c.y;
  }
  EXPECT_EQ(itemAt({.top = 0, .first = 0, .shown = 3, .count = 0}, 0, 0), std::nullopt);
}

TEST(Mouse, SpanAtTakesItsStartAndNotItsEnd) {
  const std::vector<Span> spans = {{2, 5}, {6, 9}};
  EXPECT_EQ(spanAt(spans, 2), 0);
  EXPECT_EQ(spanAt(spans, 4), 0);
  EXPECT_EQ(spanAt(spans, 5), std::nullopt);  // the gap
  EXPECT_EQ(spanAt(spans, 8), 1);
  EXPECT_EQ(spanAt(spans, 9), std::nullopt);
}

TEST(Mouse, DoubleClickIsTheSameTargetSoonAfter) {
  using namespace std::chrono_literals;
  const DoubleClick::Clock::time_point t0{};
  struct Step {
    int target;
    std::chrono::milliseconds at;
    bool second;
  };
  // A third click starts a new pair; another target or a late click is a first click again.
  const Step steps[] = {{3, 0ms, false},   {3, 200ms, true},   {3, 300ms, false}, {4, 400ms, false},
                        {3, 500ms, false}, {3, 1001ms, false}, {3, 1500ms, true}};
  DoubleClick clicks;
  for (const Step& s : steps) {
    EXPECT_EQ(clicks.Click(s.target, t0 + s.at), s.second) << s.target << " at " << s.at.count();
  }
}

TEST(Mouse, OnlyALeftPressIsAClickAndTheWheelMovesTheCursorThreeRows) {
  tui::MouseMsg m{.x = 0, .y = 0, .button = tui::MouseButton::Left};
  EXPECT_TRUE(isLeftClick(m));
  m.action = tui::MouseAction::Release;
  EXPECT_FALSE(isLeftClick(m));
  m = {.button = tui::MouseButton::Right};
  EXPECT_FALSE(isLeftClick(m));

  int cursor = 0, scroll = 0;
  m = {.button = tui::MouseButton::WheelDown};
  EXPECT_TRUE(wheelList(m, cursor, scroll, 5, 2));
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(scroll, 2);  // the cursor stays in view
  EXPECT_TRUE(wheelList(m, cursor, scroll, 5, 2));
  EXPECT_EQ(cursor, 4);  // stops at the last row
  m.button = tui::MouseButton::WheelUp;
  EXPECT_TRUE(wheelList(m, cursor, scroll, 5, 2));
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(scroll, 1);
  m.button = tui::MouseButton::Left;
  EXPECT_FALSE(wheelList(m, cursor, scroll, 5, 2));
  EXPECT_EQ(cursor, 1);
}

}  // namespace
}  // namespace lapdeck::ui
