// The whole program in tmux: the Race tab, its sessions, results and feeds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

using namespace std::chrono_literals;

// Tests call this first and skip when SharedFixture finds no path for the file, so a checkout
// without the shared fixtures reports skips instead of failures. This one file stands for the
// whole set; the other session files are not checked separately.
bool HaveMiami() {
  return !SharedFixture("openf1-2026/session_result_session_key-11280.json").empty();
}

// Calendar, then Miami (the row above the next race, Canada), then Enter.
bool OpenMiami(Lapdeck& app) {
  // Each step waits for the screen the next key acts on: "k" moves the cursor up from Canada only
  // once the calendar rows are drawn. A true result means the session pills are shown, not that
  // results or feeds have arrived, so callers wait for those themselves.
  if (!app.SkipSplash()) return false;
  app.tmux().SendKeys("3");
  if (!app.tmux().WaitForText("Miami Grand Prix")) return false;
  app.tmux().SendKeys("k");
  app.tmux().SendKeys("Enter");
  return app.tmux().WaitForText("Race Sun 3");
}

TEST(RaceDetailE2E, MeetingOpensWithTheRacePreselectedNarrowAndWide) {
  if (!HaveMiami()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  struct Size {
    int w, h;
    const char* title;
  };
  // The two widths lie on either side of the 104 columns tested below: 99 gives the stacked layout
  // with the short meeting name, 160 the boxed layout with the official one.
  for (Size size : {Size{99, 40, "Miami Grand Prix"},
                    Size{160, 50, "FORMULA 1 CRYPTO.COM MIAMI GRAND PRIX 2026"}}) {
    Lapdeck app;
    app.ServeSeason2026();
    app.Start(size.w, size.h);
    ASSERT_TRUE(OpenMiami(app)) << app.tmux().Capture();
    std::string screen;
    // All three texts must be on the same capture. The checks after the wait read that one screen
    // and don't wait again, so a block still loading would fail them.
    auto filled = [](const std::string& s) {
      return s.find("LEADER") != std::string::npos && s.find("Air: 25.8°C") != std::string::npos &&
             s.find("Total: 267") != std::string::npos;
    };
    ASSERT_TRUE(app.tmux().WaitFor(filled, &screen)) << screen;
    EXPECT_NE(screen.find(size.title), std::string::npos) << screen;
    EXPECT_NE(screen.find("Miami Gardens  ·  May 1-3"), std::string::npos) << screen;
    EXPECT_NE(screen.find("┃  ANT"), std::string::npos) << screen;
    if (size.w >= 104) {
      EXPECT_NE(screen.find("╭"), std::string::npos) << screen;
      EXPECT_NE(screen.find("[18:53] FIA STEWARDS"), std::string::npos) << screen;
    } else {
      // Stacked: the race-control feed lies below the 36 rows the frame keeps.
      EXPECT_EQ(screen.find("╭"), std::string::npos) << screen;
    }
    // The race's pill is the active (red) one.
    std::string escaped = app.tmux().Capture(true);
    // The capture keeps its escape sequences here. 48;2;225;6;0 sets a 24-bit background of RGB
    // 225, 6, 0, and rfind looks backwards from the label because a colour is set before the text
    // it paints.
    size_t race = escaped.find("Race Sun 3");
    ASSERT_NE(race, std::string::npos);
    EXPECT_NE(escaped.rfind("48;2;225;6;0", race), std::string::npos);

    // "[" three times and "]" once move to the Sprint pill without loading; Enter loads it.
    for (const char* k : {"[", "[", "[", "]"}) app.tmux().SendKeys(k);
    // An absence of change has no text to wait for, so the test gives a wrong load 300 ms to show
    // up. The cursor is then on the Sprint pill: three left of Race is Sprint Qualifying, and one
    // right of that is Sprint.
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(app.tmux().Capture().find("┃  ANT"), std::string::npos) << "[ loads nothing";
    app.tmux().SendKeys("Enter");
    // ANT led the race and NOR the sprint, so the new leader, the new air temperature and the new
    // total together show that each block was replaced, not just the results table.
    EXPECT_TRUE(app.tmux().WaitFor(
        [](const std::string& s) {
          return s.find("┃  NOR") != std::string::npos &&
                 s.find("Air: 32.4°C") != std::string::npos &&
                 s.find("Total: 72") != std::string::npos;
        },
        &screen))
        << screen;
    EXPECT_NE(screen.find("LEADER     8"), std::string::npos) << "the sprint winner's points\n"
                                                              << screen;

    // Going back is part of the loop, so it is tried from both layouts.
    app.tmux().SendKeys("b");
    EXPECT_TRUE(app.tmux().WaitForText("RACE CALENDAR")) << app.tmux().Capture();
  }
}

TEST(RaceDetailE2E, ResultsCursorAndRaceControlScrolling) {
  if (!HaveMiami()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(160, 50);
  ASSERT_TRUE(OpenMiami(app)) << app.tmux().Capture();
  // The keys below act on both the results table and the feed, so both must be filled before the
  // first one is sent.
  ASSERT_TRUE(app.tmux().WaitFor([](const std::string& s) {
    return s.find("LEADER") != std::string::npos &&
           s.find("[18:53] FIA STEWARDS") != std::string::npos;
  })) << app.tmux().Capture();

  // The highlight exists only as colour, so this wait passes true to get captures with their
  // escape sequences, which HighlightedRow needs. It polls for up to 5 s because a key press shows
  // only after the next redraw.
  auto highlightedHas = [&](const std::string& text) {
    return app.tmux().WaitFor(
        [&](const std::string& s) { return HighlightedRow(s).find(text) != std::string::npos; },
        nullptr, 5s, true);
  };
  EXPECT_TRUE(highlightedHas("ANT")) << app.tmux().Capture(true);
  app.tmux().SendKeys("j");
  EXPECT_TRUE(highlightedHas("NOR"));
  app.tmux().SendKeys("k");
  EXPECT_TRUE(highlightedHas("ANT"));
  app.tmux().SendKeys("G");
  EXPECT_TRUE(highlightedHas("HAD")) << "the last row (a DNF)";
  app.tmux().SendKeys("g");
  EXPECT_TRUE(highlightedHas("ANT"));
  app.tmux().SendKeys("C-d");  // 45 - 18 = 27 rows: half a page is 13, onto P14
  EXPECT_TRUE(highlightedHas("LIN")) << app.tmux().Capture();

  // The feed opens at its bottom; K scrolls it up, J back down, and so does the wheel.
  const std::string newest = "[18:55] FIA STEWARDS";
  // The [18:55] message is the last line of the feed, so it is the first to leave the view on
  // scrolling up and the sign of being back at the bottom.
  for (int i = 0; i < 4; ++i) app.tmux().SendKeys("K");
  EXPECT_TRUE(app.tmux().WaitFor([&](const std::string& s) {
    return s.find(newest) == std::string::npos;
  })) << app.tmux().Capture();
  for (int i = 0; i < 4; ++i) app.tmux().SendKeys("J");
  EXPECT_TRUE(app.tmux().WaitForText(newest)) << app.tmux().Capture();
  // SGR mouse reports: button 64 wheel up, 65 wheel down, over the feed.
  for (int i = 0; i < 4; ++i) app.tmux().SendKeys("\x1b[<64;120;30M", true);
  EXPECT_TRUE(app.tmux().WaitFor([&](const std::string& s) {
    return s.find(newest) == std::string::npos;
  })) << app.tmux().Capture();
  // As many steps down as up return the feed to its end. The report reads button, column, row:
  // column 120 of 160 and row 30 of 50 put the pointer on the right-hand side.
  for (int i = 0; i < 4; ++i) app.tmux().SendKeys("\x1b[<65;120;30M", true);
  EXPECT_TRUE(app.tmux().WaitForText(newest)) << app.tmux().Capture();
}

TEST(RaceDetailE2E, FailedResultsLoadThenRetry) {
  if (!HaveMiami()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  Lapdeck app;
  app.ServeSeason2026();
  // This has to follow ServeSeason2026, which sets up the season's answers; only the results
  // request is then replaced, so the meeting and its pills still load and the error is confined to
  // the results.
  app.server().Serve("/v1/session_result?session_key=11280", Reply::Status(500, "down"));
  app.Start(160, 50);
  ASSERT_TRUE(OpenMiami(app)) << app.tmux().Capture();
  ASSERT_TRUE(app.tmux().WaitForText("Error: openf1 API returned status 500 for"))
      << app.tmux().Capture();
  // The good answer is put in place while the program runs and before "r" is pressed, so the retry
  // is the first request to meet it.
  app.ServeFile("/v1/session_result?session_key=11280",
                SharedFixture("openf1-2026/session_result_session_key-11280.json"));
  app.tmux().SendKeys("r");
  EXPECT_TRUE(app.tmux().WaitForText("LEADER")) << app.tmux().Capture();
  EXPECT_EQ(app.tmux().Capture().find("Error:"), std::string::npos);
}

TEST(RaceDetailE2E, NoSessionsNoResultsAndAnswersInReverseOrder) {
  if (!HaveMiami()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  Lapdeck app;
  app.ServeSeason2026();
  // The five answers of the race arrive last-asked first.
  const char* kinds[] = {"session_result", "drivers", "race_control", "weather", "overtakes"};
  // The delays fall by 300 ms a step: 1500 for session_result, then 1200, 900, 600 and 300 for
  // overtakes. An answer stored by order of arrival instead of by kind would land in the wrong
  // block.
  for (int i = 0; i < 5; ++i) {
    std::string body =
        ReadFile(SharedFixture(std::string("openf1-2026/") + kinds[i] + "_session_key-11280.json"));
    app.server().Serve(std::string("/v1/") + kinds[i] + "?session_key=11280",
                       Reply::Delayed(std::chrono::milliseconds(1500 - 300 * i), body));
  }
  app.Start(160, 50);
  ASSERT_TRUE(OpenMiami(app)) << app.tmux().Capture();
  std::string screen;
  EXPECT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) {
        return s.find("┃  ANT") != std::string::npos &&
               s.find("Air: 25.8°C") != std::string::npos &&
               s.find("Total: 267") != std::string::npos &&
               s.find("[18:53] FIA STEWARDS") != std::string::npos;
      },
      &screen))
      << screen;

  // Practice 1 has no results (the server answers an empty list).
  for (int i = 0; i < 4; ++i) app.tmux().SendKeys("[");
  // Moving along the pills loads nothing, so Enter is needed. Four steps left of Race is the first
  // of Miami's five sessions.
  app.tmux().SendKeys("Enter");
  EXPECT_TRUE(app.tmux().WaitForText("No results available.")) << app.tmux().Capture();
  EXPECT_TRUE(app.tmux().WaitForText("No race control messages.")) << app.tmux().Capture();

  // Canada has no sessions: an empty pill line and nothing selected.
  app.tmux().SendKeys("b");
  // Without this wait "j" could still reach the Race tab. The calendar comes back with its cursor
  // on Miami, so one step down is Canada.
  ASSERT_TRUE(app.tmux().WaitForText("RACE CALENDAR"));
  app.tmux().SendKeys("j");
  app.tmux().SendKeys("Enter");
  // The absence of "Loading" matters as much as the prompt: with no session to ask for, no request
  // may be left pending on the screen.
  EXPECT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) {
        return s.find("Canadian Grand Prix") != std::string::npos &&
               s.find("Press Enter to load session results.") != std::string::npos &&
               s.find("Loading") == std::string::npos;
      },
      &screen))
      << screen;
}

}  // namespace
}  // namespace lapdeck::testing
