// The whole program in tmux through a race weekend: the session that runs or comes next, the
// driver search, the clock the times are read in, the race tab's rows and the team radio.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

// The escaped line holding `text` and the cursor's background.
std::string HighlightedLine(const std::string& escaped, const std::string& text) {
  for (const auto& l : Lines(escaped)) {
    if (Has(l, "48;2;45;45;68") && Has(l, text)) return l;
  }
  return "";
}

// One moment of the Miami weekend and what every screen says of it.
struct Moment {
  const char* now;
  const char* home;    // Home's status line
  const char* status;  // the status bar, from the session on
  const char* pill;    // the race tab's live pill, "" for none
  bool miamiCurrent;   // the Calendar's cursor on Miami, else on Canada
};

// Home, the status bar, the Calendar's cursor and the race tab's pills agree on the session.
TEST(WeekendE2E, EveryScreenAgreesOnTheSessionThroughTheWeekend) {
  const Moment moments[] = {
      {"2026-05-01T17:00:00Z", "LIVE · Practice 1", "LIVE Practice 1 · Miami Grand Prix",
       "● Practice 1 Fri 1", true},
      // The clock runs on from the start: 20 s before the minute the countdown shows.
      {"2026-05-01T17:59:40Z", "Sprint Qualifying starts in 0d 02h 30m",
       "Sprint Qualifying · Miami Grand Prix in 2h 30m", "", true},
      {"2026-05-02T20:30:00Z", "LIVE · Qualifying", "LIVE Qualifying · Miami Grand Prix",
       "● Qualifying Sat 2", true},
      {"2026-05-03T14:59:40Z", "Race starts in 0d 02h 00m", "Race · Miami Grand Prix in 2h 0m", "",
       true},
      {"2026-05-03T18:00:00Z", "LIVE · Race", "LIVE Race · Miami Grand Prix", "● Race Sun 3", true},
      {"2026-05-04T12:00:00Z", "Weekend Finished", "Canadian Grand Prix in 18d 5h", "", false},
  };
  for (int w : {80, 160}) {
    for (const Moment& m : moments) {
      SCOPED_TRACE(std::string(m.now) + " at " + std::to_string(w));
      Lapdeck app;
      app.ServeSeason2026();
      app.Start(w, w == 80 ? 24 : 50, m.now);
      ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
      auto& t = app.tmux();
      std::string screen;
      ASSERT_TRUE(t.WaitFor(
          [&](const std::string& s) { return Has(s, m.home) && Has(s, m.status); }, &screen))
          << screen;

      t.SendKeys("3");
      const char* current = m.miamiCurrent ? "Miami Grand Prix" : "Canadian Grand Prix";
      std::string escaped;
      ASSERT_TRUE(
          t.WaitFor([&](const std::string& e) { return Has(HighlightedLine(e, current), "●"); },
                    &escaped, std::chrono::seconds(15), true))
          << t.Capture();

      if (!m.miamiCurrent) t.SendKeys("k");
      t.SendKeys("Enter");
      ASSERT_TRUE(t.WaitFor(
          [](const std::string& s) {
            return Has(s, "Miami Gardens") && Has(s, "RESULTS") && !Has(s, "Loading");
          },
          &screen))
          << screen;
      if (*m.pill) {
        EXPECT_TRUE(Has(screen, m.pill)) << screen;
      } else {
        EXPECT_FALSE(Has(screen, "● ")) << "no session runs\n" << screen;
      }
      EXPECT_TRUE(Has(screen, m.status)) << "the status bar on every tab";
    }
  }
}

// Race-control times read in the local clock and the feed's title names it; t turns every time
// to the track's clock (Miami's gmt_offset, -04:00:00) and back.
TEST(WeekendE2E, RaceControlTimesInTheNamedClockAndTToTrackTime) {
  if (SharedFixture("openf1-2026/race_control_session_key-11280.json").empty()) {
    GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  }
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(160, 50, "2026-05-04T12:00:00Z", "TZ=Asia/Tokyo");
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  auto& t = app.tmux();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitForText("Canadian Grand Prix")) << t.Capture();
  t.SendKeys("k");
  t.SendKeys("Enter");
  std::string screen;
  // The newest message, 18:55 UTC: 03:55 the next morning in Tokyo.
  ASSERT_TRUE(
      t.WaitFor([](const std::string& s) { return Has(s, "[03:55] INCIDENT INVOLVING"); }, &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "RACE CONTROL (Local Time · JST)")) << screen;
  EXPECT_TRUE(Has(screen, "Race Mon 4")) << "the pill's day is Tokyo's too\n" << screen;
  t.SendKeys("t");
  ASSERT_TRUE(
      t.WaitFor([](const std::string& s) { return Has(s, "[14:55] INCIDENT INVOLVING"); }, &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "RACE CONTROL (Track Time · UTC-4)")) << screen;
  EXPECT_TRUE(Has(screen, "Race Sun 3")) << screen;
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitForText("WEEKEND SCHEDULE (Track Time · UTC-4)")) << t.Capture();
  EXPECT_TRUE(Has(t.Capture(), "Race            Sun 03 May   13:00")) << t.Capture();
  t.SendKeys("t");
  ASSERT_TRUE(t.WaitForText("WEEKEND SCHEDULE (Local Time · JST)")) << t.Capture();
  EXPECT_TRUE(Has(t.Capture(), "Race            Mon 04 May   02:00")) << t.Capture();
}

// The detail names its race and labels every place it went through; the chart runs by lap.
TEST(WeekendE2E, DriverDetailNamesItsRaceAndLabelsEveryPlace) {
  if (SharedFixture("openf1-2026/position_session_key-11280_driver_number-44.json").empty()) {
    GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  }
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(80, 24);
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  auto& t = app.tmux();
  t.SendKeys("5");
  ASSERT_TRUE(t.WaitForText("Charles LECLERC")) << t.Capture();
  t.SendKeys("hamilton", true);
  ASSERT_TRUE(t.WaitForText("> hamilton")) << t.Capture();
  t.SendKeys("Enter");
  std::string screen;
  // The places and the laps come in separate answers: the lap axis needs both.
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return Has(s, "Start: P6") && Has(s, "Lap 1"); },
                        &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "Miami Grand Prix · Race")) << screen;
  EXPECT_TRUE(Has(screen, "  P6 > P7 > P5 > P6 > P7 > P6")) << screen;
  EXPECT_TRUE(Has(screen, "Lap 1")) << "the chart's axis is laps\n" << screen;
}

// At 80x24 the results take the rows: eight at least, the feed and its newest message below.
TEST(WeekendE2E, RaceTabShowsEightResultRowsAt80x24) {
  if (SharedFixture("openf1-2026/session_result_session_key-11280.json").empty()) {
    GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  }
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(80, 24);
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  auto& t = app.tmux();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitForText("Canadian Grand Prix")) << t.Capture();
  t.SendKeys("k");
  t.SendKeys("Enter");
  std::string screen;
  ASSERT_TRUE(t.WaitFor(
      [](const std::string& s) { return Has(s, "LEADER") && Has(s, "INCIDENT INVOLVING"); },
      &screen))
      << screen;
  int rows = 0;
  for (const auto& l : Lines(screen)) {
    const size_t bar = l.find("┃");
    if (bar != std::string::npos && l.find_first_not_of(' ') < bar &&
        std::isdigit(static_cast<unsigned char>(l[l.find_first_not_of(' ')]))) {
      ++rows;
    }
  }
  EXPECT_GE(rows, 8) << screen;
  EXPECT_TRUE(Has(screen, "  1    ┃  ANT")) << screen;
  EXPECT_TRUE(Has(screen, "  8    ┃")) << screen;
}

// Letters and digits typed over the driver list are the search's: neither the season key, the
// quit key nor the tab keys fire.
TEST(WeekendE2E, SearchFindsNamesAndCarNumbersWithoutSwitchingSeasonOrTab) {
  for (int w : {80, 160}) {
    Lapdeck app;
    app.ServeSeason2026();
    // The list is the grid of the last race run (Miami's on 4 May).
    app.ServeFile("/v1/drivers?session_key=11280", E2EFixture("drivers_session_key-9999.json"));
    app.Start(w, w == 80 ? 24 : 50);
    ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
    auto& t = app.tmux();
    t.SendKeys("5");
    ASSERT_TRUE(t.WaitForText("Yuki TSUNODA")) << t.Capture();
    struct Case {
      const char* typed;
      const char* first;
    } cases[] = {{"gasly", "GAS"}, {"kimi", "ANT"}, {"yuki", "TSU"}, {"/44", "HAM"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.typed) + " at " + std::to_string(w));
      t.SendKeys(c.typed, true);
      const std::string box = std::string("> ") + (c.typed[0] == '/' ? c.typed + 1 : c.typed);
      std::string screen;
      ASSERT_TRUE(t.WaitFor([&](const std::string& s) { return Has(s, box); }, &screen)) << screen;
      ASSERT_TRUE(t.WaitFor([&](const std::string& s) { return Has(HighlightedRow(s), c.first); },
                            &screen, std::chrono::seconds(5), true))
          << t.Capture();
      const std::vector<std::string> lines = Lines(t.Capture());
      EXPECT_TRUE(Has(lines[1], "2026")) << lines[1];
      EXPECT_TRUE(Has(lines[1], "5 Drivers")) << lines[1];
      t.SendKeys("Escape");
      ASSERT_TRUE(t.WaitForText("Search drivers...")) << t.Capture();
    }
    t.SendKeys("1");
    ASSERT_TRUE(t.WaitForText("NEXT RACE")) << "with the box left, digits are tabs again";
  }
}

}  // namespace
}  // namespace lapdeck::testing
