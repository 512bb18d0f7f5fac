// The numbers of real OpenF1 shapes as a user sees them in tmux: retired cars, untimed pit
// stops, qualifying phases, country flags and the off-season.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

std::vector<std::string> LinesWith(const std::string& screen, const std::string& needle) {
  std::vector<std::string> out;
  std::stringstream in(screen);
  std::string line;
  while (std::getline(in, line)) {
    if (Has(line, needle)) out.push_back(line);
  }
  return out;
}

int Count(const std::string& screen, const std::string& needle) {
  int n = 0;
  for (size_t at = screen.find(needle); at != std::string::npos; at = screen.find(needle, at + 1))
    ++n;
  return n;
}

bool HaveMiami() {
  return !SharedFixture("openf1-2026/session_result_session_key-11280.json").empty() &&
         !SharedFixture("openf1-2026/pit_session_key-11280.json").empty();
}

const std::string kUS = "\U0001F1FA\U0001F1F8";
const std::string kAU = "\U0001F1E6\U0001F1FA";

// Calendar, then Miami (the row above the next race, Canada), then Enter.
bool OpenMiami(Lapdeck& app) {
  if (!app.SkipSplash()) return false;
  app.tmux().SendKeys("3");
  if (!app.tmux().WaitForText("Miami Gr")) return false;  // cut to the column at some widths
  app.tmux().SendKeys("k");
  app.tmux().SendKeys("Enter");
  return app.tmux().WaitForText("Race Sun 3");
}

// Miami 2026: four cars retired ("position": null, "gap_to_leader": null).
TEST(NumbersE2E, RetiredCarsReadDashesAndTheTitleHasAFlag) {
  if (!HaveMiami()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(99, 50);
  ASSERT_TRUE(OpenMiami(app)) << app.tmux().Capture();
  std::string screen;
  ASSERT_TRUE(app.tmux().WaitFor([](const std::string& s) { return Has(s, "DNF"); }, &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "  " + kUS + " Miami Grand Prix")) << screen;
  EXPECT_EQ(Count(screen, "LEADER"), 1) << "only the winner\n" << screen;
  const auto dnf = LinesWith(screen, "DNF  ┃");
  ASSERT_EQ(dnf.size(), 4u) << screen;
  for (const auto& line : dnf) {
    EXPECT_TRUE(Has(line, "            --     0")) << line;
  }
}

// Every stop of Miami 2026 arrives with "stop_duration": null; Hamilton stopped on lap 27.
TEST(NumbersE2E, UntimedPitStopsReadDashes) {
  if (!HaveMiami()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  Lapdeck app;
  app.ServeSeason2026();
  app.ServeFile("/v1/sessions?session_name=Race",
                E2EFixture("sessions_session_name-Race_year-2026.json"));
  app.Start(120, 70);
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  auto& t = app.tmux();
  t.SendKeys("5");
  ASSERT_TRUE(t.WaitForText("Lewis HAMILTON")) << t.Capture();
  t.SendKeys("ham", true);
  ASSERT_TRUE(t.WaitForText("> ham")) << t.Capture();
  t.SendKeys("Enter");
  std::string screen;
  EXPECT_TRUE(t.WaitFor([](const std::string& s) { return Has(s, "23.700s"); }, &screen)) << screen;
  EXPECT_TRUE(Has(screen, "  #1       27          --     23.700s")) << screen;
  EXPECT_FALSE(Has(screen, "0.000s")) << screen;
}

// A hand-made qualifying classification: pole, out in Q2, out in Q1, no time at all.
TEST(NumbersE2E, QualifyingShowsATimeForEveryDriverWhoSetOne) {
  struct Size {
    int w;
    bool phases;
  };
  // The phases wherever they fit beside the team; narrower, the time names its phase.
  for (Size size : {Size{160, true}, Size{92, true}, Size{66, false}}) {
    SCOPED_TRACE(size.w);
    Lapdeck app;
    app.ServeSeason2026();
    app.ServeFile("/v1/session_result?session_key=11276",
                  E2EFixture("session_result_session_key-11276.json"));
    app.ServeFile("/v1/drivers?session_key=11276", E2EFixture("drivers_session_key-11276.json"));
    app.Start(size.w, 50);
    ASSERT_TRUE(OpenMiami(app)) << app.tmux().Capture();
    app.tmux().SendKeys("[");  // from the Race pill to Qualifying
    app.tmux().SendKeys("Enter");
    std::string screen;
    const struct {
      const char* driver;
      const char* best;
    } rows[] = {
        {"┃  ANT", "1:26.917"}, {"┃  ALB", "1:28.104"}, {"┃  STR", "1:28.955"}, {"┃  GAS", "--"}};
    // The names come with the session's driver list, which may answer after the results; a
    // capture can also catch the race's rows still below a frame half drawn.
    ASSERT_TRUE(app.tmux().WaitFor(
        [&](const std::string& s) {
          if (!Has(s, "1:26.917")) return false;
          for (const auto& r : rows) {
            if (LinesWith(s, r.driver).size() != 1) return false;
          }
          return true;
        },
        &screen))
        << screen;
    for (const auto& r : rows) {
      const auto line = LinesWith(screen, r.driver);
      ASSERT_EQ(line.size(), 1u) << screen;
      // The time may end the line, whose trailing blanks the capture drops.
      EXPECT_TRUE(Has(line[0] + " ", std::string(r.best) + " ")) << line[0];
    }
    EXPECT_EQ(Has(screen, "Q1         Q2         Q3          TIME"), size.phases) << screen;
    if (size.phases) {
      EXPECT_TRUE(
          Has(LinesWith(screen, "┃  ALB")[0], "1:28.412   1:28.104         --      1:28.104"))
          << screen;
      EXPECT_TRUE(
          Has(LinesWith(screen, "┃  STR")[0], "1:28.955         --         --      1:28.955"))
          << screen;
    } else {
      EXPECT_TRUE(Has(LinesWith(screen, "┃  ANT")[0], "Q3 1:26.917")) << screen;
      EXPECT_TRUE(Has(LinesWith(screen, "┃  ALB")[0], "Q2 1:28.104")) << screen;
    }
  }
}

// December 2026: the season's last meeting (in the fixture, Monaco) is long over.
TEST(NumbersE2E, DecemberShowsNextSeasonsFirstRace) {
  Lapdeck app;
  app.ServeSeason2026();
  app.ServeFile("/v1/meetings?year=2027", E2EFixture("meetings_year-2027.json"));
  app.Start(120, 40, "2026-12-20T12:00:00Z");
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  std::string screen;
  ASSERT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) { return Has(s, "First race of the 2027 season"); }, &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "  NEXT RACE: FORMULA 1 AUSTRALIAN GRAND PRIX 2027")) << screen;
  EXPECT_TRUE(Has(screen, "  " + kAU + " • Melbourne")) << screen;
  EXPECT_TRUE(Has(screen, "  Starts in: 74d 13h 2")) << screen;  // the clock runs on from --now
  EXPECT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) {
        return Has(s, "NEXT " + kAU + " Australian Grand Prix in 74d 13h");
      },
      &screen))
      << screen;
  EXPECT_FALSE(Has(screen, "No upcoming races")) << screen;
}

TEST(NumbersE2E, DecemberWithoutNextSeasonNamesTheChampion) {
  if (SharedFixture("openf1-2026/drivers_session_key-11280.json").empty())
    GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  Lapdeck app;
  app.ServeSeason2026();  // the 2027 calendar is answered with an empty list
  app.Start(120, 40, "2026-12-20T12:00:00Z");
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  std::string screen;
  ASSERT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) { return Has(s, "2026 champion: Kimi ANTONELLI"); }, &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "  No upcoming races found for 2026.")) << screen;
  EXPECT_FALSE(Has(screen, "NEXT ")) << "no next race in the status bar\n" << screen;
}

}  // namespace
}  // namespace lapdeck::testing
