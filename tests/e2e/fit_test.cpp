// Every tab and state of the real program laid out in terminals from 80x24 to 200x60, and across
// resizes: the chrome on its rows, the help line on screen, panels whole, the newest race-control
// message in view.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

int Count(const std::string& s, const std::string& part) {
  int n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
  return n;
}

// The runs of "─" after each "╭" (top borders) or "╰" (bottom borders) of a line.
std::vector<int> BorderRuns(const std::string& line, const std::string& corner,
                            const std::string& end) {
  std::vector<int> runs;
  for (size_t at = line.find(corner); at != std::string::npos; at = line.find(corner, at + 1)) {
    size_t p = at + corner.size();
    int run = 0;
    while (line.compare(p, 3, "─") == 0) {
      p += 3;
      ++run;
    }
    runs.push_back(line.compare(p, end.size(), end) == 0 ? run : -1);
  }
  return runs;
}

struct Screen {
  const char* name;
  const char* tab;   // the active tab's name
  const char* help;  // a hint only this screen's help line has
};

// What every frame must hold; the failures name the screen and the size.
void ExpectFits(const std::string& screen, const Screen& s, int w, int h) {
  SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(w) + "x" + std::to_string(h) + "\n" +
               screen);
  std::vector<std::string> lines = Lines(screen);
  ASSERT_EQ(static_cast<int>(lines.size()), h);
  // The status bar: the last line, and only there.
  EXPECT_TRUE(Has(lines.back(), "LAPDECK"));
  EXPECT_EQ(Count(screen, "LAPDECK"), 1);
  EXPECT_TRUE(Has(lines[1], s.tab));
  EXPECT_TRUE(Has(lines[1], "2026"));
  EXPECT_TRUE(Has(lines[1], "6"));  // the last tab
  // The help line, to its last hint, above the status bar.
  std::string body;
  for (int i = 2; i + 1 < h; ++i) body += lines[i] + "\n";
  EXPECT_TRUE(Has(body, s.help));
  // "q quit", or "ctrl+c quit" where letters are a search.
  EXPECT_TRUE(Has(body, " quit"));
  // Each panel's top border is closed on its line and has a bottom border of its width.
  std::vector<int> tops, bottoms;
  for (const auto& l : lines) {
    for (int r : BorderRuns(l, "╭", "╮")) tops.push_back(r);
    for (int r : BorderRuns(l, "╰", "╯")) bottoms.push_back(r);
  }
  EXPECT_EQ(tops, bottoms);
  for (int r : tops) {
    EXPECT_GT(r, 0);
    EXPECT_LE(r + 2, w);
  }
}

bool HaveMiami() {
  return !SharedFixture("openf1-2026/race_control_session_key-11280.json").empty();
}

// The fixture's last race-control message.
const char* kNewest = "[18:55] FIA STEWARDS:";

// Waits for a frame that holds every part, starts with the stripe and ends in the status bar
// (after a resize: a frame drawn for the new size, not one for the old height).
// The frame must also be the same on two captures in a row: a capture taken while a frame is
// being written, or while the last loads land, is not the layout under test.
std::string WaitScreen(Lapdeck& app, const std::vector<std::string>& parts) {
  std::string screen;
  std::string previous;
  app.tmux().WaitFor(
      [&](const std::string& s) {
        std::vector<std::string> lines = Lines(s);
        bool whole =
            !lines.empty() && lines.front().starts_with("▔") && Has(lines.back(), "LAPDECK");
        for (const auto& p : parts) whole = whole && Has(s, p);
        bool stable = whole && s == previous;
        previous = whole ? s : "";
        return stable;
      },
      &screen);
  return screen;
}

constexpr Screen kHome{"home", "Home", "1-6 tabs  │"};
constexpr Screen kDrivers{"standings drivers", "Standings", "c constructors"};
constexpr Screen kTeams{"standings constructors", "Standings", "c constructors"};
constexpr Screen kCalendar{"calendar", "Calendar", "enter select"};
constexpr Screen kRace{"race", "Race", "K/J scroll RC"};
constexpr Screen kList{"drivers list", "Drivers", "/ search"};
constexpr Screen kDetail{"driver detail", "Drivers", "b back"};

TEST(FitE2E, EveryScreenFitsFrom80x24To200x60) {
  if (!HaveMiami()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  struct Size {
    int w, h;
  };
  for (Size size : {Size{80, 24}, Size{100, 30}, Size{120, 40}, Size{160, 50}, Size{200, 60}}) {
    const int w = size.w, h = size.h;
    Lapdeck app;
    app.ServeSeason2026();
    app.Start(w, h);
    ASSERT_TRUE(app.SkipSplash());
    ExpectFits(WaitScreen(app, {"NEXT RACE"}), kHome, w, h);

    app.tmux().SendKeys("2");
    ExpectFits(WaitScreen(app, {"CHAMPIONSHIP", "ANT"}), kDrivers, w, h);
    app.tmux().SendKeys("c");
    ExpectFits(WaitScreen(app, {"CONSTRUCTOR", "Mercedes"}), kTeams, w, h);

    app.tmux().SendKeys("3");
    ExpectFits(WaitScreen(app, {"RACE CALENDAR", "Miami"}), kCalendar, w, h);

    // Miami (above the next race) with its race loaded: the newest message is in view.
    app.tmux().SendKeys("k");
    app.tmux().SendKeys("Enter");
    std::string race = WaitScreen(app, {"LEADER", kNewest});
    ExpectFits(race, kRace, w, h);
    EXPECT_TRUE(Has(race, kNewest)) << race;
    EXPECT_EQ(Has(race, "╭"), w >= 104) << "wide layout from 104 columns\n" << race;

    app.tmux().SendKeys("5");
    ExpectFits(WaitScreen(app, {"DRIVER LOOKUP", "┃"}), kList, w, h);
    app.tmux().SendKeys("Enter");
    std::string detail = WaitScreen(app, {"POSITION HISTORY", "%"});
    ExpectFits(detail, kDetail, w, h);
  }
}

// 120x40, then 80x24, then 200x60: each screen is laid out anew at once.
TEST(FitE2E, ResizesRelayOutAtOnce) {
  if (!HaveMiami()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{80, 24}, {200, 60}};
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(120, 40);
  ASSERT_TRUE(app.SkipSplash());

  // The calendar with the cursor on the last meeting.
  app.tmux().SendKeys("3");
  WaitScreen(app, {"RACE CALENDAR"});
  app.tmux().SendKeys("G");
  for (Size s : sizes) {
    app.tmux().Resize(s.w, s.h);
    std::string screen = WaitScreen(app, {"Monaco Grand Prix", "enter select"});
    ExpectFits(screen, kCalendar, s.w, s.h);
    EXPECT_TRUE(Has(screen, "Monaco Grand Prix"));
  }

  // The race: the newest message stays in view, with no blank rows above the panel's foot.
  app.tmux().Resize(120, 40);
  app.tmux().SendKeys("g");
  app.tmux().SendKeys("j");
  app.tmux().SendKeys("Enter");
  ASSERT_TRUE(Has(WaitScreen(app, {"LEADER", kNewest}), kNewest));
  for (Size s : sizes) {
    app.tmux().Resize(s.w, s.h);
    std::string screen = WaitScreen(app, {kNewest, "K/J scroll RC"});
    ExpectFits(screen, kRace, s.w, s.h);
    EXPECT_TRUE(Has(screen, kNewest));
    // The feed fills its rows: the message before the newest is there too, but for 24 rows,
    // where eight result rows leave the feed two lines.
    if (s.h > 24) EXPECT_TRUE(Has(screen, "[18:55] INCIDENT INVOLVING")) << screen;
  }

  // The driver detail follows the size at once: its foot is on screen and G reaches 100%.
  app.tmux().Resize(120, 40);
  app.tmux().SendKeys("5");
  WaitScreen(app, {"DRIVER LOOKUP", "┃"});
  app.tmux().SendKeys("Enter");
  WaitScreen(app, {"POSITION HISTORY", "%"});
  for (Size s : sizes) {
    app.tmux().Resize(s.w, s.h);
    ExpectFits(WaitScreen(app, {"b back"}), kDetail, s.w, s.h);
    app.tmux().SendKeys("G");
    std::string bottom = WaitScreen(app, {"100%", "b back"});
    ExpectFits(bottom, kDetail, s.w, s.h);
    EXPECT_TRUE(Has(bottom, "100%")) << bottom;
    EXPECT_TRUE(Has(bottom, "TEAM RADIO")) << bottom;
    app.tmux().SendKeys("g");
    WaitScreen(app, {"POSITION HISTORY"});
  }
}

}  // namespace
}  // namespace lapdeck::testing
