// The whole program in tmux: the Drivers tab, its search and a driver detail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.hpp"
#include "support/temp_dir.hpp"

namespace lapdeck::testing {
namespace {

constexpr const char* kList9999 = "/v1/drivers?session_key=9999";
// The list names the grid of the last race run: 11280 (Miami 2026) on the faked 4 May. Session
// 9999 is not asked while a race is known.
constexpr const char* kListLastRace = "/v1/drivers?session_key=11280";
void ServeDrivers(Lapdeck& app) {
  app.ServeSeason2026();
  app.ServeFile("/v1/sessions?session_name=Race",
                E2EFixture("sessions_session_name-Race_year-2026.json"));
}

bool HaveMiamiDrivers() {
  return !SharedFixture("openf1-2026/drivers_session_key-11280.json").empty() &&
         !SharedFixture("openf1-2026/position_session_key-11280_driver_number-44.json").empty();
}

TEST(DriverE2E, ListFallbackSearchesDetailAndBack) {
  if (!HaveMiamiDrivers()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  Lapdeck app;
  ServeDrivers(app);
  app.Start(120, 40);
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  auto& t = app.tmux();

  t.SendKeys("5");
  ASSERT_TRUE(t.WaitForText("DRIVER LOOKUP")) << t.Capture();
  ASSERT_TRUE(t.WaitForText("Kimi ANTONELLI")) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_TRUE(Has(screen, "Search drivers...")) << screen;
  EXPECT_TRUE(Has(screen, "┃  NOR   Lando NORRIS")) << screen;
  EXPECT_TRUE(Has(screen, "Red Bull Racing")) << "wide layout has the team column";
  EXPECT_EQ(app.server().Requests(kList9999), 0);
  EXPECT_EQ(app.server().Requests(kListLastRace), 1);

  // Tab switches keep the list.
  t.SendKeys("1");
  t.SendKeys("5");
  ASSERT_TRUE(t.WaitForText("Kimi ANTONELLI"));
  EXPECT_EQ(app.server().Requests(kListLastRace), 1);

  t.SendKeys("ham", true);
  ASSERT_TRUE(t.WaitForText("> ham")) << t.Capture();
  EXPECT_TRUE(Has(HighlightedRow(t.Capture(true)), "HAM")) << t.Capture();
  t.SendKeys("C-w");
  t.SendKeys("mcl", true);
  ASSERT_TRUE(t.WaitFor(
      [](const std::string& s) {
        return Has(s, "> mcl") && !Has(s, "HAMILTON") && Has(s, "NORRIS") && Has(s, "PIASTRI");
      },
      &screen))
      << screen;
  t.SendKeys("C-w");
  t.SendKeys("xzx", true);
  ASSERT_TRUE(t.WaitFor(
      [](const std::string& s) { return Has(s, "> xzx") && Has(s, "DRV") && !Has(s, "┃"); },
      &screen))
      << screen;

  // "ham" again, then open Hamilton: his Miami race from the position, lap and stint records.
  t.SendKeys("C-w");
  t.SendKeys("ham", true);
  ASSERT_TRUE(t.WaitForText("> ham"));
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForText("POSITION HISTORY")) << t.Capture();
  ASSERT_TRUE(t.WaitForText("Start: P6  Finish: P7  ▼1 lost")) << t.Capture();
  ASSERT_TRUE(
      t.WaitFor([](const std::string& s) { return Has(s, "Best:") && Has(s, "(Lap"); }, &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "#44")) << screen;
  EXPECT_TRUE(Has(screen, "Lewis HAMILTON  HAM  Ferrari")) << screen;
  EXPECT_TRUE(Has(screen, "  Best: P4  Worst: P9")) << screen;
  EXPECT_TRUE(Has(screen, "P6 > P7 > P5 > P6")) << "19 changes draw the sequence line";
  EXPECT_TRUE(Has(screen, "No team radio messages available.")) << screen;
  EXPECT_EQ(app.server().Requests("/v1/laps?session_key=11280"), 1);

  // Scroll with keys and the wheel (the frame is cut to the terminal, so the content's lines
  // tell where the viewport stands).
  t.Resize(120, 24);
  t.SendKeys("b");
  t.SendKeys("Enter");  // the viewport takes its size from the first answer after opening
  ASSERT_TRUE(t.WaitForText("Start: P6")) << t.Capture();
  t.SendKeys("G");
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return !Has(s, "POSITION HISTORY"); }, &screen))
      << screen;
  EXPECT_TRUE(Has(screen, "TEAM RADIO")) << screen;
  t.SendKeys("g");
  ASSERT_TRUE(t.WaitForText("POSITION HISTORY")) << t.Capture();
  t.SendKeys("\x1b[<65;20;12M", true);  // wheel down: three lines
  ASSERT_TRUE(t.WaitFor(
      [](const std::string& s) { return !Has(s, "Start: P6") && Has(s, "Best: P4  Worst: P9"); },
      &screen))
      << screen;
  t.SendKeys("\x1b[<64;20;12M", true);  // wheel up
  ASSERT_TRUE(t.WaitForText("Start: P6")) << t.Capture();
  t.SendKeys("j");
  t.SendKeys("j");
  t.SendKeys("j");
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return !Has(s, "Start: P6"); }, &screen))
      << screen;
  t.SendKeys("k");
  ASSERT_TRUE(t.WaitForText("Start: P6")) << t.Capture();

  // Back: the search text, the rows and the cursor are as they were.
  t.SendKeys("b");
  ASSERT_TRUE(t.WaitForText("DRIVER LOOKUP")) << t.Capture();
  screen = t.Capture();
  EXPECT_TRUE(Has(screen, "> ham")) << screen;
  EXPECT_TRUE(Has(HighlightedRow(t.Capture(true)), "HAM")) << screen;
}

TEST(DriverE2E, CalendarSelectionRefetchesOnTheNextVisit) {
  if (!HaveMiamiDrivers()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  Lapdeck app;
  ServeDrivers(app);
  app.Start(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  auto& t = app.tmux();
  t.SendKeys("5");
  ASSERT_TRUE(t.WaitForText("Kimi ANTONELLI")) << t.Capture();
  ASSERT_EQ(app.server().Requests(kListLastRace), 1);

  // Without cached answers, a new list load shows at the server.
  for (const auto& e : std::filesystem::recursive_directory_iterator(app.cacheDir())) {
    if (e.is_regular_file()) std::filesystem::remove(e.path());
  }
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitForText("Miami Grand Prix")) << t.Capture();
  t.SendKeys("k");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForText("Race Sun 3")) << t.Capture();
  t.SendKeys("5");
  ASSERT_TRUE(t.WaitForText("Kimi ANTONELLI")) << t.Capture();
  EXPECT_EQ(app.server().Requests(kListLastRace), 2);
  t.SendKeys("1");
  t.SendKeys("5");
  ASSERT_TRUE(t.WaitForText("Kimi ANTONELLI"));
  EXPECT_EQ(app.server().Requests(kListLastRace), 2) << "only the selection made it load again";

  // The race of the chosen meeting is the detail session now.
  t.SendKeys("antonelli", true);
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForText("POSITION HISTORY")) << t.Capture();
  ASSERT_TRUE(t.WaitForText("Start: P")) << t.Capture();
  // Hamilton's detail of the same race brought every driver's places: none is asked again.
  EXPECT_EQ(app.server().Requests("/v1/position?session_key=11280"), 1);
  EXPECT_EQ(app.server().Requests("/v1/position?session_key=11245"), 0);
}

// The program's PATH holds only a stand-in mpv that records its arguments and process id and
// then waits, as a player does while a clip plays.
TEST(DriverE2E, EnterOnAClipPlaysItWithThePlayerOnPath) {
  if (!HaveMiamiDrivers()) GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  TempDir bin, out;
  const std::string args = (out.path / "args").string();
  const std::string pidFile = (out.path / "pid").string();
  std::ofstream(bin.path / "mpv") << "#!/bin/sh\necho $$ > " << pidFile
                                  << ".tmp\nprintf '%s\\n' \"$@\" > " << args << ".tmp\n/bin/mv "
                                  << args << ".tmp " << args << "\n/bin/mv " << pidFile << ".tmp "
                                  << pidFile << "\nexec /bin/sleep 30\n";
  ::chmod((bin.path / "mpv").c_str(), 0755);
  const std::string second =
      "https://livetiming.formula1.com/static/2026/2026-05-03_Miami_Grand_Prix/2026-05-03_Race/"
      "TeamRadio/LEWHAM01_44_20260503_210247.mp3";

  Lapdeck app;
  ServeDrivers(app);
  app.ServeFile("/v1/team_radio?session_key=11280",
                E2EFixture("team_radio_session_key-11280_driver_number-44.json"));
  app.Start(120, 40, "2026-05-04T12:00:00Z", "PATH=" + bin.path.string());
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  auto& t = app.tmux();
  t.SendKeys("5");
  ASSERT_TRUE(t.WaitForText("Lewis HAMILTON")) << t.Capture();
  t.SendKeys("ham", true);
  ASSERT_TRUE(t.WaitForText("> ham")) << t.Capture();
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForText("POSITION HISTORY")) << t.Capture();

  // n chooses the second clip; Enter plays it and the detail scrolls to the line saying so.
  t.SendKeys("n");
  t.SendKeys("Enter");
  std::string screen;
  ASSERT_TRUE(t.WaitFor(
      [](const std::string& s) { return Has(s, "Playing with mpv") && Has(s, "2 audio messages"); },
      &screen))
      << screen;
  for (int i = 0; i < 500 && !std::filesystem::exists(pidFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::stringstream argsText;
  argsText << std::ifstream(args).rdbuf();
  EXPECT_EQ(argsText.str(), "--no-video\n--no-terminal\n--really-quiet\n--\n" + second + "\n");
  int pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), 0) << "the clip plays in the background";

  // Quitting stops the player.
  t.SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0) << t.Capture();
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the player outlived the program";
}

}  // namespace
}  // namespace lapdeck::testing
