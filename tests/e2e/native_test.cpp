// The program as a terminal expects it: what it writes for the terminal type it is given, the
// mouse left alone on request, ctrl+l, the help overlay, mouse clicks and the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

// The cells before byte `at` of a line (emoji are two cells wide).
int CellsBefore(const std::string& line, size_t at) {
  int cells = 0;
  for (size_t i = 0; i < at;) {
    auto c = static_cast<unsigned char>(line[i]);
    size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    cells += len == 4 ? 2 : 1;
    i += len;
  }
  return cells;
}

// Every SGR parameter list of an escaped capture.
std::vector<std::string> SgrParams(const std::string& escaped) {
  std::vector<std::string> out;
  for (size_t at = escaped.find("\x1b["); at != std::string::npos;
       at = escaped.find("\x1b[", at + 2)) {
    size_t end = escaped.find_first_not_of("0123456789;:", at + 2);
    if (end != std::string::npos && escaped[end] == 'm') {
      out.push_back(escaped.substr(at + 2, end - at - 2));
    }
  }
  return out;
}

// Whether any SGR sets a colour (30-38, 40-48, 90-97, 100-107).
bool HasColour(const std::string& escaped) {
  for (const std::string& params : SgrParams(escaped)) {
    size_t start = 0;
    while (start <= params.size()) {
      size_t end = params.find_first_of(";:", start);
      std::string p = params.substr(start, end == std::string::npos ? end : end - start);
      int n = p.empty() ? 0 : std::stoi(p);
      if ((n >= 30 && n <= 38) || (n >= 40 && n <= 48) || (n >= 90 && n <= 97) ||
          (n >= 100 && n <= 107)) {
        return true;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return false;
}

bool HasFlagEmoji(const std::string& s) { return s.find("\xF0\x9F\x87") != std::string::npos; }

// Home at the Miami weekend, then the calendar, whose rows carry flags.
std::string HomeAndCalendar(Lapdeck& app, const std::string& env) {
  app.ServeSeason2026();
  app.Start(120, 30, "2026-05-02T12:00:00Z", env);
  if (!app.SkipSplash()) return "no frame: " + app.tmux().Capture();
  std::string screens;
  app.tmux().WaitForText("Miami Gardens");
  screens += app.tmux().Capture(true);
  app.tmux().SendKeys("3");
  app.tmux().WaitForText("Australian Grand Prix");
  screens += app.tmux().Capture(true);
  return screens;
}

TEST(NativeE2E, WhatIsWrittenFollowsTheTerminalType) {
  {
    Lapdeck app;
    std::string s = HomeAndCalendar(app, "TERM=vt100");
    EXPECT_TRUE(Has(s, "Australian Grand Prix")) << s;
    EXPECT_FALSE(HasColour(s)) << s;
    EXPECT_FALSE(HasFlagEmoji(s)) << s;
  }
  {
    // GNU screen with COLORTERM inherited from the terminal around it.
    Lapdeck app;
    std::string s = HomeAndCalendar(app, "TERM=screen.xterm-256color COLORTERM=truecolor");
    EXPECT_TRUE(Has(s, "Australian Grand Prix")) << s;
    EXPECT_EQ(s.find("38;2;"), std::string::npos) << s;
    EXPECT_EQ(s.find("48;2;"), std::string::npos) << s;
    EXPECT_NE(s.find("38;5;"), std::string::npos) << s;
  }
  {
    Lapdeck app;
    std::string s = HomeAndCalendar(app, "TERM=linux");
    EXPECT_FALSE(HasFlagEmoji(s)) << s;
    EXPECT_TRUE(Has(s, "US • Miami Gardens")) << s;
    EXPECT_TRUE(Has(s, "AU Australia")) << s;
    EXPECT_TRUE(HasColour(s)) << s;
  }
  {
    // The terminal tmux gives, as it is: 24-bit colour and flags.
    Lapdeck app;
    std::string s = HomeAndCalendar(app, "");
    EXPECT_NE(s.find("38;2;"), std::string::npos) << s;
    EXPECT_TRUE(HasFlagEmoji(s)) << s;
  }
}

TEST(NativeE2E, NoMouseLeavesMouseReportingOff) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(100, 30, "2026-05-02T12:00:00Z");
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  EXPECT_EQ(app.tmux().Format("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "111");
  app.tmux().SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0);

  Lapdeck plain;
  plain.ServeSeason2026();
  plain.Start(100, 30, "2026-05-02T12:00:00Z --no-mouse");
  ASSERT_TRUE(plain.SkipSplash()) << plain.tmux().Capture();
  EXPECT_EQ(plain.tmux().Format("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000");
}

TEST(NativeE2E, CtrlLDrawsTheWholeScreenAgain) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(100, 30);
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  ASSERT_TRUE(app.tmux().WaitForText("Miami Gardens"));
  const std::string before = app.tmux().Capture();
  // Another program writes over the screen.
  std::ofstream(app.tmux().Format("#{pane_tty}"))
      << "\x1b[2J\x1b[5;5HGARBAGE GARBAGE" << std::flush;
  ASSERT_TRUE(app.tmux().WaitForText("GARBAGE"));
  app.tmux().SendKeys("C-l");
  std::string screen;
  EXPECT_TRUE(app.tmux().WaitFor(
      [&](const std::string& s) {
        return !Has(s, "GARBAGE") && Has(s, "Miami Gardens") && Has(s, "1 Home") &&
               Has(s, "q quit");
      },
      &screen))
      << screen;
}

TEST(NativeE2E, QuestionMarkListsTheKeysOfTheTabAndEscCloses) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(80, 24);
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  auto& t = app.tmux();
  t.SendKeys("4");
  t.SendKeys("?");
  std::string screen;
  const std::vector<std::string> keys = {"[  previous session", "]  next session",
                                         "K  scroll race control up",
                                         "J  scroll race control down", "q/ctrl+c        quit"};
  // A capture can catch the overlay half drawn, so the wait is for its last line as well.
  ASSERT_TRUE(t.WaitFor(
      [](const std::string& s) {
        return Has(s, "Keys (?/f1 or esc closes)") && Has(s, "q/ctrl+c        quit");
      },
      &screen))
      << screen;
  for (const auto& line : keys) EXPECT_TRUE(Has(screen, line)) << line << "\n" << screen;
  EXPECT_FALSE(Has(screen, "drivers' championship")) << "another tab's keys";
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return !Has(s, "Keys (?/f1"); }, &screen))
      << screen;
  // F1 opens it on another tab, with that tab's keys; "?" closes it.
  t.SendKeys("2");
  t.SendKeys("F1");
  ASSERT_TRUE(
      t.WaitFor([](const std::string& s) { return Has(s, "d  drivers' championship"); }, &screen))
      << screen;
  EXPECT_FALSE(Has(screen, "previous session")) << screen;
  t.SendKeys("?");
  EXPECT_TRUE(t.WaitFor([](const std::string& s) { return Has(s, "CHAMPIONSHIP"); }, &screen))
      << screen;
}

std::string SeasonFile(const std::string& name) {
  return std::string(LAPDECK_SOURCE_DIR) + "/tests/fixtures/season/" + name;
}

void ServeStandings(Lapdeck& app) {
  app.ServeSeason2026();
  app.ServeFile("/v1/sessions?session_name=Race&year=2026",
                SeasonFile("sessions_session_name-Race_year-2025.json"));
  app.ServeFile("/v1/championship_drivers?session_key=9999",
                SeasonFile("championship_drivers_session_key-9999.json"));
  app.ServeFile("/v1/championship_teams?session_key=9999",
                SeasonFile("championship_teams_session_key-9999.json"));
  app.ServeFile("/v1/drivers?session_key=9999", SeasonFile("drivers_session_key-9999.json"));
}

TEST(NativeE2E, PageKeysHomeAndEndMoveTheStandings) {
  Lapdeck app;
  ServeStandings(app);
  app.Start(110, 30);
  ASSERT_TRUE(app.SkipSplash());
  auto& t = app.tmux();
  t.SendKeys("2");
  ASSERT_TRUE(t.WaitForText("Showing 1-18 of 25")) << t.Capture();
  // 18 rows are shown: a page moves the cursor 18 rows.
  const std::pair<const char*, const char*> steps[] = {
      {"NPage", "Showing 2-19 of 25"}, {"Space", "Showing 8-25 of 25"},
      {"Home", "Showing 1-18 of 25"},  {"End", "Showing 8-25 of 25"},
      {"PPage", "Showing 7-24 of 25"},
  };
  for (const auto& [key, showing] : steps) {
    t.SendKeys(key);
    EXPECT_TRUE(t.WaitForText(showing, std::chrono::seconds(5))) << key << "\n" << t.Capture();
  }
}

std::string LineWith(const std::string& screen, const std::string& needle) {
  for (const auto& l : Lines(screen)) {
    if (Has(l, needle)) return l;
  }
  return "";
}

TEST(NativeE2E, TheSettingsFileMarksTheFavouriteAndReportsABadLineOnce) {
  Lapdeck app;
  ServeStandings(app);
  std::filesystem::create_directories(app.cacheDir() + "/lapdeck");
  std::ofstream(app.cacheDir() + "/lapdeck/config")
      << "# mine\nfavourite_driver = nor\ncolour = red\nstart_tab = standings\n";
  app.Start(110, 30);
  auto& t = app.tmux();
  ASSERT_TRUE(app.SkipSplash()) << t.Capture();
  std::string screen;
  // The start tab came from the file; the bad line is shown until the next key.
  ASSERT_TRUE(t.WaitFor(
      [](const std::string& s) {
        return Has(s, "Showing 1-18 of 25") && Has(s, "config:3: unknown key 'colour'");
      },
      &screen))
      << screen;
  const std::string gold = "38;2;255;215;0m";  // bold gold; tmux writes the bold apart
  std::string escaped = t.Capture(true);
  EXPECT_TRUE(Has(LineWith(escaped, "Lando NORRIS"), gold + "NOR")) << LineWith(escaped, "NORRIS");
  EXPECT_FALSE(Has(LineWith(escaped, "Oscar PIASTRI"), gold)) << LineWith(escaped, "PIASTRI");
  t.SendKeys("j");
  EXPECT_TRUE(t.WaitFor([](const std::string& s) { return !Has(s, "config:3"); }, &screen))
      << screen;
  // The file is only read.
  EXPECT_EQ(ReadFile(app.cacheDir() + "/lapdeck/config"),
            "# mine\nfavourite_driver = nor\ncolour = red\nstart_tab = standings\n");
}

// An SGR mouse report at 0-based (x, y): button 0 is the left one, 64 and 65 the wheel.
std::string Mouse(int button, int x, int y) {
  return "\x1b[<" + std::to_string(button) + ";" + std::to_string(x + 1) + ";" +
         std::to_string(y + 1) + "M";
}

TEST(NativeE2E, ClicksPickTabsAndRowsAndTheWheelScrollsTheStandings) {
  Lapdeck app;
  ServeStandings(app);
  app.Start(120, 30);
  auto& t = app.tmux();
  ASSERT_TRUE(app.SkipSplash()) << t.Capture();
  std::string screen = t.Capture();
  const size_t at = Lines(screen)[1].find("3 Calendar");
  ASSERT_NE(at, std::string::npos) << screen;
  // Columns count cells; the icons before it are two cells wide but more bytes.
  const int x = CellsBefore(Lines(screen)[1], at) + 2;
  t.SendKeys(Mouse(0, x, 1), true);
  ASSERT_TRUE(t.WaitForText("RACE CALENDAR")) << t.Capture();
  // R3 sits on the third row under the column names and the rule.
  t.SendKeys(Mouse(0, 10, 8), true);
  EXPECT_TRUE(t.WaitFor(
      [](const std::string& e) {
        for (const auto& l : Lines(e)) {
          if (Has(l, "Canadian Grand Prix")) return Has(l, "48;2;45;45;68");
        }
        return false;
      },
      &screen, std::chrono::seconds(5), true))
      << screen;
  // A double click on another row opens that meeting, as Enter does.
  t.SendKeys(Mouse(0, 10, 7) + Mouse(0, 10, 7), true);
  EXPECT_TRUE(
      t.WaitFor([](const std::string& s) { return !Has(s, "RACE CALENDAR") && Has(s, "Miami"); },
                &screen, std::chrono::seconds(5)))
      << screen;

  t.SendKeys("2");
  ASSERT_TRUE(t.WaitForText("Showing 1-18 of 25")) << t.Capture();
  for (int i = 0; i < 7; ++i) t.SendKeys(Mouse(65, 40, 12), true);  // three rows a notch
  EXPECT_TRUE(t.WaitForText("Showing 5-22 of 25", std::chrono::seconds(5))) << t.Capture();
  for (int i = 0; i < 7; ++i) t.SendKeys(Mouse(64, 40, 12), true);
  EXPECT_TRUE(t.WaitForText("Showing 1-18 of 25", std::chrono::seconds(5))) << t.Capture();
}

// The row of a capture that shows `needle`, or -1.
int RowWith(const std::string& screen, const std::string& needle) {
  const std::vector<std::string> lines = Lines(screen);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Has(lines[i], needle)) return static_cast<int>(i);
  }
  return -1;
}

// The background ("48;2;R;G;B", "" for the default) the terminal draws at cell (x, y) of an
// escaped capture. tmux writes a colour where it changes, so one set on a line may hold on the
// next: the lines above count too.
std::string BackgroundAt(const std::string& escaped, int x, int y) {
  std::string bg;
  const std::vector<std::string> lines = Lines(escaped);
  for (int row = 0; row <= y && row < static_cast<int>(lines.size()); ++row) {
    const std::string& l = lines[static_cast<size_t>(row)];
    int cell = 0;
    for (size_t i = 0; i < l.size();) {
      if (l[i] == '\x1b' && i + 1 < l.size() && l[i + 1] == '[') {
        const size_t end = l.find_first_not_of("0123456789;:", i + 2);
        if (end == std::string::npos) break;
        std::vector<std::string> p;
        std::stringstream in(l.substr(i + 2, end - i - 2));
        for (std::string part; std::getline(in, part, ';');) p.push_back(part);
        if (l[end] == 'm' && p.empty()) bg.clear();
        for (size_t k = 0; l[end] == 'm' && k < p.size(); ++k) {
          if (p[k] == "0" || p[k] == "49") bg.clear();
          const bool rgb = k + 4 < p.size() && p[k + 1] == "2";
          if (p[k] == "48" && rgb) bg = "48;2;" + p[k + 2] + ";" + p[k + 3] + ";" + p[k + 4];
          if ((p[k] == "48" || p[k] == "38") && k + 1 < p.size()) k += rgb ? 4 : 2;
        }
        i = end + 1;
        continue;
      }
      if (row == y && cell == x) return bg;
      const auto c = static_cast<unsigned char>(l[i]);
      const size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      cell += len == 4 ? 2 : 1;
      i += len;
    }
  }
  // The capture leaves out the blanks at a line's end: they have no colour.
  return "";
}

// The shipped program on the real clock: the standings and the calendar of whatever season it
// starts in are those of the fixtures, so that a standings row and Miami's pills can be clicked.
void ServeAnySeason(Lapdeck& app) {
  ServeStandings(app);
  const std::string races = ReadFile(SeasonFile("sessions_session_name-Race_year-2025.json"));
  const std::string meetings = ReadFile(E2EFixture("meetings_year-2026.json"));
  app.server().SetFallback([races, meetings](const ServedRequest& r) {
    if (r.target.starts_with("/v1/sessions?session_name=Race&year=")) return Reply::Ok(races);
    if (r.target.starts_with("/v1/meetings?year=")) return Reply::Ok(meetings);
    return Reply::Ok("[]");
  });
}

TEST(NativeE2E, ClicksSelectAStandingsRowAndARacePill) {
  const std::string selected = "48;2;45;45;68";  // the cursor row's background
  const std::string active = "48;2;225;6;0";     // the session shown
  for (auto [w, h] : {std::pair{80, 24}, std::pair{130, 40}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Lapdeck app;
    ServeAnySeason(app);
    app.StartShipped(w, h);
    auto& t = app.tmux();
    ASSERT_TRUE(app.SkipSplash()) << t.Capture();
    t.SendKeys("2");
    ASSERT_TRUE(t.WaitForText("PIA")) << t.Capture();
    std::string screen = t.Capture();
    const int row = RowWith(screen, "PIA ");
    ASSERT_GT(row, 0) << screen;
    t.SendKeys(Mouse(0, 20, row), true);
    // The row's background is the cursor's, and no other row has it.
    auto selectedRows = [&](const std::string& e) {
      std::vector<int> rows;
      const int lines = static_cast<int>(Lines(e).size());
      for (int y = RowWith(e, "POS") + 2; y > 1 && y < lines; ++y) {
        if (BackgroundAt(e, 3, y) == selected) rows.push_back(y);
      }
      return rows;
    };
    EXPECT_TRUE(
        t.WaitFor([&](const std::string& e) { return selectedRows(e) == std::vector<int>{row}; },
                  &screen, std::chrono::seconds(5), true))
        << screen;

    // Miami opens on a double click in the calendar, on its race; a click on the qualifying's
    // pill shows that session.
    t.SendKeys("3");
    ASSERT_TRUE(t.WaitForText("RACE CALENDAR")) << t.Capture();
    t.SendKeys("g");
    ASSERT_TRUE(t.WaitForText("Miami Grand Prix")) << t.Capture();
    const int miami = RowWith(t.Capture(), "Miami Grand Prix");
    t.SendKeys(Mouse(0, 10, miami) + Mouse(0, 10, miami), true);
    ASSERT_TRUE(t.WaitFor([](const std::string& s) { return Has(s, "Race Sun 3 "); }, &screen))
        << screen;
    const size_t pills = static_cast<size_t>(RowWith(screen, "Race Sun 3 "));
    const std::string line = Lines(screen)[pills];
    const size_t at = line.find("Qualifying Sat 2 ");
    ASSERT_NE(at, std::string::npos) << line;
    const int x = CellsBefore(line, at) + 3;
    ASSERT_NE(BackgroundAt(t.Capture(true), x, static_cast<int>(pills)), active);
    t.SendKeys(Mouse(0, x, static_cast<int>(pills)), true);
    EXPECT_TRUE(t.WaitFor(
        [&](const std::string& e) { return BackgroundAt(e, x, static_cast<int>(pills)) == active; },
        &screen, std::chrono::seconds(5), true))
        << screen;
    EXPECT_TRUE(t.WaitFor(
        [&](const std::string&) {
          return app.server().Requests("/v1/session_result?session_key=11276") == 1;
        },
        &screen))
        << "the qualifying's results were asked for";
  }
}

}  // namespace
}  // namespace lapdeck::testing
