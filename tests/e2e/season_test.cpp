// The Home, Standings and Calendar tabs as a user sees them in tmux, against a loopback server.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

// These fixtures lie in the source tree, found through a path set at build time, so the tests here
// need no check for shared files and no skip.
std::string SeasonFile(const std::string& name) {
  return std::string(LAPDECK_SOURCE_DIR) + "/tests/fixtures/season/" + name;
}

// The first captured line holding `needle`, or "".
std::string LineWith(const std::string& screen, const std::string& needle) {
  // Colour checks use this to look at a single row: the sequence must be on the line holding the
  // text, not just somewhere on the screen. A missing line gives "", in which no colour is found,
  // so the check fails as it should.
  std::stringstream in(screen);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(needle) != std::string::npos) return line;
  }
  return "";
}

TEST(SeasonE2E, HomeCountsDownToTheNextSessionThenShowsLive) {
  Lapdeck app;
  app.ServeSeason2026();
  // The clock starts six seconds before the Sprint at 16:00, so the same run shows the countdown
  // and then the session going live.
  app.Start(100, 30, "2026-05-02T15:59:54Z");
  ASSERT_TRUE(app.SkipSplash());
  std::string screen;
  // The match stops at the minutes, which stay at 00 for the six seconds left; the seconds after
  // them change all the time.
  ASSERT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) { return Has(s, "  Sprint starts in 0d 00h 00m"); }, &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "  NEXT RACE: FORMULA 1 CRYPTO.COM MIAMI GRAND PRIX 2026")) << screen;
  EXPECT_TRUE(Has(screen, "  \U0001F1FA\U0001F1F8 • Miami Gardens")) << screen;
  EXPECT_TRUE(Has(screen, "  WEEKEND SCHEDULE (Local Time · UTC)")) << screen;
  EXPECT_TRUE(Has(screen, "  Practice 1      Fri 01 May   16:30")) << screen;
  EXPECT_TRUE(Has(screen, "  Sprint Qualifying Fri 01 May   20:30")) << screen;
  EXPECT_TRUE(Has(screen, "  Race            Sun 03 May   17:00")) << screen;
  EXPECT_TRUE(Has(Lines(screen).back(), "NEXT Sprint · Miami Grand Prix in 0h 0m")) << screen;
  // Once the Sprint has started it is LIVE, here and in the status bar, until its end.
  EXPECT_TRUE(app.tmux().WaitFor([](const std::string& s) { return Has(s, " LIVE · Sprint"); },
                                 &screen, std::chrono::seconds(20)))
      << screen;
  EXPECT_TRUE(Has(screen, "  Sprint          Sat 02 May   16:00  ● LIVE")) << screen;
  EXPECT_TRUE(Has(Lines(screen).back(), "LIVE Sprint · Miami Grand Prix")) << screen;
  const std::string escaped = app.tmux().Capture(true);
  EXPECT_TRUE(Has(LineWith(escaped, "Practice 1"), "38;2;152;152;166")) << "started: grey";
  // The two spaces after "Qualifying" are needed: "Sprint Qualifying" fills its column and has one
  // space before the day, so it doesn't match, and the later session's row is found.
  EXPECT_TRUE(Has(LineWith(escaped, "Qualifying  "), "38;2;255;255;255")) << "upcoming: white";

  // A second program is started with its own clock, an hour into the Race that begins at 17:00,
  // because the first one's clock is still on Saturday.
  Lapdeck live;
  live.ServeSeason2026();
  live.Start(100, 30, "2026-05-03T18:00:00Z");
  ASSERT_TRUE(live.SkipSplash());
  ASSERT_TRUE(
      live.tmux().WaitFor([](const std::string& s) { return Has(s, "   LIVE · Race"); }, &screen))
      << screen;
  // The banner's background is checked on the line with "· Race", since a plain capture shows the
  // words but not the red, RGB 255, 51, 51.
  EXPECT_TRUE(Has(LineWith(live.tmux().Capture(true), "· Race"), "48;2;255;51;51"));
}

TEST(SeasonE2E, HomeAfterTheWeekendAndAtTheSeasonsEnd) {
  struct Case {
    const char* now;
    std::vector<std::string> texts;
  };
  // Miami ends at 19:00 on 3 May, so the first two times lie on either side of the day for which a
  // finished weekend stays up. "17d 22h 2" stops inside the minutes, so that the countdown can
  // move on while the program starts without failing the match.
  const std::vector<Case> cases = {
      {"2026-05-04T18:00:00Z",  // 23 hours after Miami's end
       {"  NEXT RACE: FORMULA 1 CRYPTO.COM MIAMI GRAND PRIX 2026", "  Weekend Finished"}},
      {"2026-05-04T19:00:05Z",  // a day after the end: the next meeting
       {"  NEXT RACE: FORMULA 1 PIRELLI GRAND PRIX DU CANADA 2026", "Starts in: 17d 22h 2"}},
      {"2026-06-09T00:00:00Z", {"  No upcoming races found for 2026."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    // The clock is given at the start, so each case needs a program of its own.
    Lapdeck app;
    app.ServeSeason2026();
    app.Start(100, 30, c.now);
    ASSERT_TRUE(app.SkipSplash());
    std::string screen;
    EXPECT_TRUE(app.tmux().WaitFor(
        [&](const std::string& s) {
          for (const auto& t : c.texts) {
            if (!Has(s, t)) return false;
          }
          return true;
        },
        &screen))
        << screen;
  }
}

TEST(SeasonE2E, StandingsTablesKeysAndShowingLine) {
  Lapdeck app;
  app.ServeSeason2026();
  // These answers replace the season's own. The file served for 2026 leads the program to session
  // 9999, so the championship and driver requests must be served under that key for the tables to
  // fill.
  app.ServeFile("/v1/sessions?session_name=Race&year=2026",
                SeasonFile("sessions_session_name-Race_year-2025.json"));
  app.ServeFile("/v1/championship_drivers?session_key=9999",
                SeasonFile("championship_drivers_session_key-9999.json"));
  app.ServeFile("/v1/championship_teams?session_key=9999",
                SeasonFile("championship_teams_session_key-9999.json"));
  app.ServeFile("/v1/drivers?session_key=9999", SeasonFile("drivers_session_key-9999.json"));
  app.Start(110, 30);  // 100 columns would put the help on two lines
  ASSERT_TRUE(app.SkipSplash());
  auto& t = app.tmux();
  t.SendKeys("2");
  std::string screen;
  // Eighteen of the 25 drivers fit in 30 rows. The cursor steps below are worked out from that
  // number.
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return Has(s, "Showing 1-18 of 25"); }, &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "  FORMULA 1 2026 CHAMPIONSHIP")) << screen;
  EXPECT_TRUE(Has(screen, "  POS          DRV   DRIVER                TEAM                     PTS"))
      << screen;
  EXPECT_TRUE(Has(screen,
                  "  1     ─   ┃  VER   Max VERSTAPPEN        Red Bull Racing          "
                  "421  ━━━━━━━━━━━━━━━━━━━━━━━━━"))
      << screen;
  // The leader has a dash for no change of place, and the second row an arrow with the number of
  // places gained.
  EXPECT_TRUE(Has(screen, "  2     ▲1  ┃  NOR   Lando NORRIS")) << screen;
  const std::string escaped = t.Capture(true);
  EXPECT_TRUE(Has(LineWith(escaped, "Max VERSTAPPEN"), "48;2;45;45;68")) << "cursor on the leader";
  EXPECT_TRUE(Has(LineWith(escaped, "Max VERSTAPPEN"), "38;2;114;156;215")) << "team colour";

  struct Step {
    const char* key;
    const char* showing;
    const char* cursorRow;
  };
  // Each step starts where the last one ended. With 18 rows shown, G puts the window at 25 - 18 +
  // 1 = 8. From row 1, C-d moves half a page, 9 rows, to row 10, which is still in view; the next
  // reaches row 19 and pulls the window down by one, to 2-19. C-u returns to row 10 without moving
  // the window, and k and j step to 9 and back.
  const std::vector<Step> steps = {
      {"G", "Showing 8-25 of 25", "Unknown"},
      {"g", "Showing 1-18 of 25", "Max VERSTAPPEN"},
      {"C-d", "Showing 1-18 of 25", "Fernando ALONSO"},
      {"C-d", "Showing 2-19 of 25", "Nico HULKENBERG"},
      {"C-u", "Showing 2-19 of 25", "Fernando ALONSO"},
      {"k", "Showing 2-19 of 25", "Carlos SAINZ"},
      {"j", "Showing 2-19 of 25", "Fernando ALONSO"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    t.SendKeys(s.key);
    // The line counter and the cursor row must both be right on the same capture, since the
    // counter alone does not change in several of the steps.
    EXPECT_TRUE(t.WaitFor(
        [&](const std::string& e) {
          // The cursor row is bold white; its background is not checked because tmux
          // leaves it out when the line above ends in the same colour (the empty bar cells).
          return Has(e, s.showing) && Has(LineWith(e, s.cursorRow), "38;2;255;255;255");
        },
        &screen, std::chrono::seconds(5), true))
        << screen;
  }

  t.SendKeys("c");
  ASSERT_TRUE(t.WaitForText("CONSTRUCTOR")) << t.Capture();
  screen = t.Capture();
  EXPECT_TRUE(Has(screen, "  1     ─   ┃  McLaren                          833  ")) << screen;
  // The constructors all fit, so the line that tells which part of a table is shown must be gone.
  EXPECT_FALSE(Has(screen, "Showing")) << screen;
  t.SendKeys("d");
  // The drivers' window stood at 2-19 before "c", so 1-18 shows that coming back starts at the
  // top.
  EXPECT_TRUE(t.WaitForText("Showing 1-18 of 25")) << t.Capture();
}

TEST(SeasonE2E, CalendarOpensOnTheNextRaceAndEnterOpensTheRaceTab) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(100, 30, "2026-05-02T12:00:00Z");  // Miami is under way: the current meeting
  ASSERT_TRUE(app.SkipSplash());
  auto& t = app.tmux();
  t.SendKeys("3");
  std::string screen;
  ASSERT_TRUE(t.WaitForText("FORMULA 1 2026 RACE CALENDAR")) << t.Capture();
  screen = t.Capture();
  EXPECT_TRUE(
      Has(screen, "  RD   S  GRAND PRIX                      CIRCUIT                 COUNTRY"))
      << screen;
  // The three marks cover a finished, a current and a coming meeting, which the clock set inside
  // the Miami weekend makes possible on one screen.
  EXPECT_TRUE(Has(screen, "  R1   ✓  Australian Grand Prix")) << screen;
  EXPECT_TRUE(Has(screen, "  R2   ●  Miami Grand Prix")) << screen;
  EXPECT_TRUE(Has(screen, "  R3   ○  Canadian Grand Prix")) << screen;
  EXPECT_TRUE(Has(screen, "May 22-24")) << screen;
  std::string escaped = t.Capture(true);
  EXPECT_TRUE(Has(LineWith(escaped, "Miami Grand Prix"), "48;2;45;45;68")) << "cursor";
  EXPECT_TRUE(Has(LineWith(escaped, "Miami Grand Prix"), "38;2;255;106;92")) << "red round";

  t.SendKeys("j");
  // The wait asks for captures with colours and leaves the matching one in `escaped`, so the check
  // on Miami's row reads the frame in which the cursor had already moved.
  ASSERT_TRUE(t.WaitFor(
      [](const std::string& e) { return Has(LineWith(e, "Canadian Grand Prix"), "48;2;45;45;68"); },
      &escaped, std::chrono::seconds(5), true));
  EXPECT_TRUE(Has(LineWith(escaped, "Miami Grand Prix"), "38;2;255;255;255"))
      << "the current meeting bold white off the cursor";
  // Back up to Miami, so that Enter opens the meeting whose sessions the last check names.
  t.SendKeys("k");
  t.SendKeys("Enter");
  EXPECT_TRUE(t.WaitFor([](const std::string& s) { return Has(s, "Race Sun 3"); }, &screen))
      << "Miami's sessions on the Race tab\n"
      << screen;
}

TEST(SeasonE2E, FailedLoadsShowTheErrorAndRetry) {
  Lapdeck app;
  app.ServeSeason2026();
  // Both failures are set after the season's answers, which they replace. Different status codes
  // tell the meetings error from the standings error in the texts below.
  app.server().Serve("/v1/meetings?year=2026", Reply::Status(500));
  app.server().Serve("/v1/sessions?session_name=Race&year=2026", Reply::Status(503));
  app.Start(100, 30);
  ASSERT_TRUE(app.SkipSplash());
  auto& t = app.tmux();
  // The message quotes the full address asked for, so the expected text has to be built from this
  // server's own base.
  const std::string base = app.server().base();
  EXPECT_TRUE(t.WaitForText("  Error: openf1 API returned status 500 for " + base +
                            "/v1/meetings?year=2026"))
      << "Home\n"
      << t.Capture();
  t.SendKeys("3");
  // The help follows the error block's padded last line, so a long error pushes it right.
  EXPECT_TRUE(t.WaitForText(" r retry")) << t.Capture();
  // The good answers come back while the program runs, but errors already shown stay until "r"
  // asks again.
  app.ServeSeason2026();
  t.SendKeys("r");
  EXPECT_TRUE(t.WaitForText("R3   ●  Canadian Grand Prix")) << t.Capture();

  t.SendKeys("2");
  // Standings first look for the latest race session, so the status appears inside that step's
  // message. The error is still up although the server has recovered, because the failed load is
  // kept until its own retry.
  EXPECT_TRUE(
      t.WaitForText("Error: could not resolve latest race session for year 2026: openf1 "
                    "API returned status 503 for"))
      << t.Capture();
  t.SendKeys("r");
  EXPECT_TRUE(t.WaitForText("FORMULA 1 2026 CHAMPIONSHIP")) << t.Capture();
}

TEST(SeasonE2E, TwoQuickYearPressesNeverShowTheSkippedSeason) {
  Lapdeck app;
  app.ServeSeason2026();
  // The name occurs in no other answer of this test, so a single "Stale" on the screen betrays the
  // skipped season.
  const std::string stale =
      R"([{"meeting_key":1,"meeting_name":"Stale Grand Prix","meeting_official_name":"STALE",)"
      R"("location":"Nowhere","country_code":"XX","country_name":"Nowhere","circuit_short_name":"Old",)"
      R"("date_start":"2026-12-01T10:00:00+00:00","date_end":"2026-12-03T10:00:00+00:00","year":2023}])";
  // At 2.5 seconds this answer arrives well after 2024 has been shown, which is the moment a late
  // reply could overwrite the newer season.
  app.server().Serve("/v1/meetings?year=2023",
                     Reply::Delayed(std::chrono::milliseconds(2500), stale));
  // The standings get a late 2023 answer as well, with real sessions in it, so both tabs are put
  // to the same test.
  app.server().Serve(
      "/v1/sessions?session_name=Race&year=2023",
      Reply::Delayed(std::chrono::milliseconds(2500),
                     ReadFile(E2EFixture("sessions_session_name-Race_year-2026.json"))));
  // The content is that of 2025; only the year in the heading is checked, so any valid list of
  // meetings will do.
  app.ServeFile("/v1/meetings?year=2024", E2EFixture("meetings_year-2025.json"));
  app.Start(100, 30);
  ASSERT_TRUE(app.SkipSplash());
  auto& t = app.tmux();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitForText("FORMULA 1 2026 RACE CALENDAR")) << t.Capture();
  // The first press goes from 2026 to 2023 and the second on to 2024, so 2023 is asked for and
  // left before its answer can come.
  t.SendKeys("y");
  t.SendKeys("y");
  ASSERT_TRUE(t.WaitForText("FORMULA 1 2024 RACE CALENDAR")) << t.Capture();
  // Wait past the slow 2023 answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  // The calendar is read again because the check before the sleep was made while the 2023 answers
  // were still on their way.
  std::string screen = t.Capture();
  EXPECT_TRUE(Has(screen, "FORMULA 1 2024 RACE CALENDAR")) << screen;
  EXPECT_FALSE(Has(screen, "Stale")) << screen;
  t.SendKeys("2");
  // The message must name 2024: the late sessions of 2023 would otherwise have given the standings
  // a race to resolve.
  EXPECT_TRUE(t.WaitForText("no Race sessions found for year 2024")) << t.Capture();
  EXPECT_FALSE(Has(t.Capture(), "2023")) << t.Capture();
}

}  // namespace
}  // namespace lapdeck::testing
