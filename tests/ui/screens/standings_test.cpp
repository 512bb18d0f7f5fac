// Tests of the Standings tab: both championships, changes and points bars.
#include "ui/screens/standings.hpp"

#include <gtest/gtest.h>

#include "click_test_support.hpp"
#include "favourite_test_support.hpp"
#include "season_test_support.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace lapdeck::ui {
namespace {

using namespace season_test;

// Drives the standings model without a running program: a test feeds messages to Update, runs the
// returned commands itself with Exec, and compares the text View draws. Each fixture test gets its
// own backend, filled with season answers before the test body starts, so a test may replace an
// answer as long as it does so before the command that asks for it runs. Most tests go through
// Loaded, which sizes the model and then plays the load chain in order: drivers' championship,
// driver names, teams. Messages carry the season they were asked for, and the model compares that
// with its own year before taking them.
class StandingsTest : public ::testing::Test {
 protected:
  // The colour profile is fixed because several tests search the raw view for 24-bit codes such as
  // 38;2;255;215;0, which a lower profile would not write.
  void SetUp() override {
    tui::SetColorProfile(tui::ColorProfile::TrueColor);
    ServeSeason();
  }

  void ServeSeason() {
    auto& s = backend.server;
    // The model first looks up the year's Race sessions. The other paths carry session_key=9999,
    // so they are only reached if the lookup on this answer picks that session as the latest.
    s.Serve("/v1/sessions?session_name=Race&year=2025",
            SeasonFixture("sessions_session_name-Race_year-2025.json"));
    s.Serve("/v1/championship_drivers?session_key=9999",
            SeasonFixture("championship_drivers_session_key-9999.json"));
    s.Serve("/v1/championship_teams?session_key=9999",
            SeasonFixture("championship_teams_session_key-9999.json"));
    s.Serve("/v1/drivers?session_key=9999", SeasonFixture("drivers_session_key-9999.json"));
  }

  // Runs the whole chain: both championships, then the names the drivers' answer asks for.
  void Load(StandingsModel& m, const tui::Cmd& init) {
    // Init and the retry key both return a batch of three commands. Child 1 fetches the drivers'
    // championship and child 2 the teams'; child 0 is never run by these tests. The position in
    // the batch matters, so reordering it breaks every test that uses at(1) or at(2). A failed
    // ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_EQ(init.children().size(), 3u);
    // Update turns the drivers' championship answer into a second command for the names, which is
    // why loading must still be true after it.
    tui::Cmd names = m.Update(Exec(init.children().at(1)));
    EXPECT_TRUE(m.loading) << "names still missing";
    ASSERT_TRUE(names);
    m.Update(Exec(names));
    m.Update(Exec(init.children().at(2)));
  }

  StandingsModel Loaded(int width, int height) {
    StandingsModel m = NewStandingsModel(backend.client, 2025);
    // With both sizes 0 no resize is sent at all, which leaves the model as it is before the
    // terminal has reported its size. A width with height 0 does send one.
    if (width || height) m.Update(tui::WindowSizeMsg{width, height});
    Load(m, m.Init());
    return m;
  }

  Backend backend;
};

TEST_F(StandingsTest, DriversChainLoadsNamesOfTheLatestRace) {
  StandingsModel m = NewStandingsModel(backend.client, 2025);
  // The spinner text is there before Init is called, so a new model starts out loading.
  EXPECT_EQ(tui::StripAnsi(m.View()), "\n  ⠋  Loading 2025 championship standings...");
  tui::Cmd init = m.Init();
  ASSERT_EQ(init.children().size(), 3u);

  tui::Cmd names = m.Update(Exec(init.children().at(1)));
  ASSERT_TRUE(names);
  EXPECT_TRUE(m.loading);
  // The championship answer is stored at once, but the view keeps the spinner until the names
  // arrive.
  EXPECT_EQ(m.driverStandings.size(), 25u);
  EXPECT_NE(tui::StripAnsi(m.View()).find("Loading"), std::string::npos);
  m.Update(Exec(names));
  EXPECT_FALSE(m.loading);
  EXPECT_EQ(backend.server.Requests("/v1/drivers?session_key=9999"), 1);
  // The standings hold 25 drivers and the names only 24. The one left over is the row that
  // UnknownDriverIsGreyWithPlaceholderNames looks at.
  EXPECT_EQ(m.drivers.size(), 24u);
  EXPECT_EQ(m.drivers.at(81).NameAcronym, "PIA");

  // The team answer may come after the chain: it fills the table without a spinner.
  m.Update(Exec(init.children().at(2)));
  EXPECT_FALSE(m.loading);
  EXPECT_EQ(m.teamStandings.size(), 10u);
}

TEST_F(StandingsTest, DriversViewFullScreen) {
  StandingsModel m = Loaded(110, 30);
  auto lines = Trimmed(m.View());
  // Six lines stand above the rows (title, blank, view labels, blank, column names, rule) and
  // three below (Showing, blank, help). With 18 rows at height 30 that makes 27, and the first row
  // is lines[6] in the other tests too.
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "  FORMULA 1 2025 CHAMPIONSHIP");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "    d Drivers        c Constructors");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], Row({"POS ", "  ", " ", "DRV ", P("DRIVER", 20), P("TEAM", 20), "   PTS"}));
  EXPECT_EQ(lines[5], "  " + Repeat("─", 98));
  EXPECT_EQ(lines[6], Row({"1   ", "─ ", "┃", "VER ", P("Max VERSTAPPEN", 20),
                           P("Red Bull Racing", 20), "   421", Repeat("━", 25)}));
  // The second cell is the change of place: ▲1 for a driver one place up, ▼1 for one place down,
  // and a dash for no change.
  EXPECT_EQ(lines[7], Row({"2   ", "▲1", "┃", "NOR ", P("Lando NORRIS", 20), P("McLaren", 20),
                           "   410", Repeat("━", 25)}));
  EXPECT_EQ(lines[8], Row({"3   ", "▼1", "┃", "PIA ", P("Oscar PIASTRI", 20), P("McLaren", 20),
                           "   392", Repeat("━", 25)}));
  // The bar has the same 25 characters for 0 points as for the leader's 421, so these text checks
  // prove its length but not how much of it is coloured as filled.
  EXPECT_EQ(lines[23], Row({"18  ", "─ ", "┃", "COL ", P("Franco COLAPINTO", 20), P("Alpine", 20),
                            "     0", Repeat("━", 25)}));
  EXPECT_EQ(lines[24], "  Showing 1-18 of 25");
  EXPECT_EQ(lines[25], "");
  const std::string help =
      " y season  │  d drivers  │  c constructors  │  j/k navigate  │  g/G top/bottom  │  ^d/^u "
      "page  │  q quit";
  EXPECT_EQ(lines[26], help);
}

// Checks the widths on both sides of each layout change: 79 and 80 for the short table without
// names and bars, 129 and 130 for the wider columns.
TEST_F(StandingsTest, DriverWidthBands) {
  struct Case {
    int width;
    std::string header;
    int rule;
    std::string leader;
  };
  // The rule is six cells shorter than the screen while space is tight (93 gives 87, 80 gives 74)
  // and otherwise stops at the full row, as 98 does at both 110 and 129. From 93 down to 80 the
  // row loses 13 cells: six from each name column and the last one from the bar, 20 to 19. "Red
  // Bull Raci…" is 13 letters and the ellipsis, 14 cells in all.
  const std::vector<Case> cases = {
      {79, Row({"POS", "  ", " ", "DRV ", P("TEAM", 14), "  PTS"}), 41,
       Row({"1  ", "─ ", "┃", "VER ", "Red Bull Raci…", "  421"})},
      {0, Row({"POS", "  ", " ", "DRV ", P("TEAM", 14), "  PTS"}), 34,
       Row({"1  ", "─ ", "┃", "VER ", "Red Bull Raci…", "  421"})},
      {93, Row({"POS ", "  ", " ", "DRV ", P("DRIVER", 20), P("TEAM", 20), "   PTS"}), 87,
       Row({"1   ", "─ ", "┃", "VER ", P("Max VERSTAPPEN", 20), P("Red Bull Racing", 20), "   421",
            Repeat("━", 20)})},
      // Narrower than its 93 cells the table gives up name cells (to 14), then bar cells.
      {80, Row({"POS ", "  ", " ", "DRV ", P("DRIVER", 14), P("TEAM", 14), "   PTS"}), 74,
       Row({"1   ", "─ ", "┃", "VER ", "Max VERSTAPPEN", "Red Bull Raci…", "   421",
            Repeat("━", 19)})},
      {129, Row({"POS ", "  ", " ", "DRV ", P("DRIVER", 20), P("TEAM", 20), "   PTS"}), 98,
       Row({"1   ", "─ ", "┃", "VER ", P("Max VERSTAPPEN", 20), P("Red Bull Racing", 20), "   421",
            Repeat("━", 25)})},
      {130, Row({"POS ", "  ", " ", "DRV ", P("DRIVER", 24), P("TEAM", 24), "   PTS"}), 116,
       Row({"1   ", "─ ", "┃", "VER ", P("Max VERSTAPPEN", 24), P("Red Bull Racing", 24), "   421",
            Repeat("━", 35)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    StandingsModel m = Loaded(c.width, 0);
    auto lines = Trimmed(m.View());
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[4], c.header);
    // The rule's line starts with a two-cell indent, which the table's numbers leave out.
    EXPECT_EQ(tui::VisibleWidth(lines[5]), 2 + c.rule);
    EXPECT_EQ(lines[6], c.leader);
    // Before the first resize (and at any small height) five rows are drawn.
    EXPECT_EQ(lines[11], "  Showing 1-5 of 25");
  }
}

TEST_F(StandingsTest, ConstructorWidthBands) {
  struct Case {
    int width;
    int name, bar, rule;
  };
  // At 83 the row just fits with a name of 28 and a bar of 30. At 80 the missing three cells all
  // come from the name, 28 to 25, and the bar stays whole. The rule again ends six cells before
  // the screen edge at 80 and 83, and with the row at the other widths.
  const std::vector<Case> cases = {
      {79, 18, 15, 58}, {83, 28, 30, 77}, {80, 25, 30, 74}, {100, 28, 40, 93}, {130, 28, 50, 103}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    StandingsModel m = Loaded(c.width, 40);
    m.Update(tui::KeyFromName("c"));
    EXPECT_EQ(m.view, standingsViewConstructor);
    auto lines = Trimmed(m.View());
    ASSERT_GE(lines.size(), 17u);
    EXPECT_EQ(lines[2], "    d Drivers        c Constructors");
    EXPECT_EQ(lines[4], Row({"POS ", "  ", " ", P("CONSTRUCTOR", c.name), "   PTS"}));
    EXPECT_EQ(tui::VisibleWidth(lines[5]), 2 + c.rule);
    EXPECT_EQ(lines[6],
              Row({"1   ", "─ ", "┃", P("McLaren", c.name), "   833", Repeat("━", c.bar)}));
    EXPECT_EQ(lines[7],
              Row({"2   ", "▲1", "┃", P("Mercedes", c.name), "   469", Repeat("━", c.bar)}));
    // The full name is 27 cells, so it fits in 28. In 25 it keeps 24 letters and the ellipsis, in
    // 18 it keeps 17. The cut text fills its column exactly.
    const std::string aston = c.name == 18   ? "Aston Martin Aram…"
                              : c.name == 25 ? "Aston Martin Aramco F1 T…"
                                             : "Aston Martin Aramco F1 Team";
    EXPECT_EQ(lines[12], Row({"7   ", "─ ", "┃", P(aston, c.name), "    89", Repeat("━", c.bar)}));
    EXPECT_EQ(lines[16], "");  // ten rows fit: no Showing line
  }
}

TEST_F(StandingsTest, ColoursOfMarksPositionsAndTheViewToggle) {
  StandingsModel m = Loaded(100, 40);
  const std::string view = m.View();
  // Colours are searched in the raw line, escape codes included, because stripped text would lose
  // them. The cursor starts at row 0, so the leader's line also carries the cursor background.
  const std::string leader = RawLineWith(view, "Max VERSTAPPEN");
  EXPECT_NE(leader.find("48;2;45;45;68"), std::string::npos) << "cursor row";
  EXPECT_NE(leader.find("38;2;114;156;215"), std::string::npos) << "Red Bull mark and bar";
  EXPECT_NE(leader.find("38;2;255;215;0"), std::string::npos) << "gold first place";
  EXPECT_NE(RawLineWith(view, "Lando NORRIS").find("38;2;0;210;106"), std::string::npos)
      << "green ▲";
  EXPECT_NE(RawLineWith(view, "Oscar PIASTRI").find("38;2;255;106;92"), std::string::npos)
      << "red ▼";
  // An empty team colour falls back to the colour of the team name.
  EXPECT_NE(RawLineWith(view, "Oliver BEARMAN").find("38;2;182;186;189"), std::string::npos);
  // The active view label is white on red; the other grey on the dark bar.
  const std::string toggle = RawLineWith(view, "d Drivers");
  EXPECT_LT(toggle.find("48;2;225;6;0"), toggle.find("d Drivers"));
  EXPECT_GT(toggle.find("48;2;27;27;47"), toggle.find("d Drivers"));
}

// The favourite driver (by code or number) or the favourite team's drivers are marked in the
// drivers' table, the team's name in both tables; no one else.
TEST_F(StandingsTest, TheFavouriteIsMarkedInBothTables) {
  struct Case {
    const char *driver, *team;
    std::vector<std::string> marked, plain;
    bool teamMarked;
  } cases[] = {
      {"PIA", "", {"PIA ", "Oscar PIASTRI"}, {"NOR ", "Lando NORRIS", "VER "}, false},
      {"81", "", {"PIA ", "Oscar PIASTRI"}, {"NOR ", "VER "}, false},
      {"", "mclaren", {"PIA ", "NOR ", "Lando NORRIS"}, {"VER ", "Max VERSTAPPEN"}, true},
      {"ver", "McLaren", {"PIA ", "NOR ", "VER "}, {"LEC "}, true},
      {"", "", {}, {"PIA ", "NOR ", "VER "}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + "/" + c.team);
    // The object is named so that it lives to the end of the loop step; both views below are drawn
    // while it exists.
    favourite_test::Favourites f(c.driver, c.team);
    StandingsModel m = Loaded(110, 30);
    const std::string drivers = m.View();
    for (const auto& t : c.marked) EXPECT_TRUE(favourite_test::ShownAsFavourite(drivers, t)) << t;
    for (const auto& t : c.plain) EXPECT_FALSE(favourite_test::ShownAsFavourite(drivers, t)) << t;
    EXPECT_EQ(favourite_test::ShownAsFavourite(drivers, "McLaren"), c.teamMarked);
    // Holds for "ver" too: a marked driver's own team name stays plain unless that team is the
    // favourite.
    EXPECT_FALSE(favourite_test::ShownAsFavourite(drivers, "Red Bull"));
    m.Update(tui::KeyFromName("c"));
    const std::string teams = m.View();
    EXPECT_EQ(favourite_test::ShownAsFavourite(teams, "McLaren"), c.teamMarked);
    EXPECT_FALSE(favourite_test::ShownAsFavourite(teams, "Mercedes"));
  }
}

TEST_F(StandingsTest, UnknownDriverIsGreyWithPlaceholderNames) {
  StandingsModel m = Loaded(110, 30);
  // G puts the cursor on index 24 and scrolls by 25 - 18 = 7, so the last driver lands on the
  // lowest row drawn, lines[23].
  m.Update(tui::KeyFromName("G"));
  const std::string view = m.View();
  auto lines = Trimmed(view);
  EXPECT_EQ(lines[23], Row({"25  ", "─ ", "┃", "--- ", P("Unknown", 20), P("Unknown", 20), "     0",
                            Repeat("━", 25)}));
  EXPECT_EQ(lines[24], "  Showing 8-25 of 25");
  EXPECT_NE(RawLineWith(view, "--- ").find("38;2;152;152;166"), std::string::npos);
}

TEST_F(StandingsTest, KeysMoveCursorAndScroll) {
  StandingsModel m = Loaded(110, 30);  // 18 rows of 25
  struct Step {
    const char* key;
    int cursor, scroll;
  };
  // The steps build on each other. A half page is 9 of the 18 rows, and the scroll moves only as
  // far as needed to keep the cursor in view: from 10 to 19 it becomes 19 - 17 = 2, and the next
  // step would reach 28 but stops at 24 with scroll 7. Going up, 15 is still in view so 7 stays,
  // while 6 pulls the scroll to 6. Switching the view resets both numbers, and the ten teams fit
  // without scrolling.
  const std::vector<Step> steps = {
      {"j", 1, 0},       {"ctrl+d", 10, 0}, {"ctrl+d", 19, 2}, {"ctrl+d", 24, 7}, {"j", 24, 7},
      {"ctrl+u", 15, 7}, {"ctrl+u", 6, 6},  {"k", 5, 5},       {"g", 0, 0},       {"k", 0, 0},
      {"G", 24, 7},      {"home", 0, 0},    {"end", 24, 7},    {"c", 0, 0},       {"G", 9, 0},
      {"d", 0, 0},       {"down", 1, 0},    {"up", 0, 0},      {"ctrl+u", 0, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    // None of these keys may return a command: moving and switching views need no request, as both
    // championships are already in the model.
    EXPECT_FALSE(m.Update(tui::KeyFromName(s.key)));
    EXPECT_EQ(m.cursor, s.cursor);
    EXPECT_EQ(m.scroll, s.scroll);
  }
  // The steps end at cursor 0, so two half pages reach 18 and the scroll becomes 1. The Showing
  // line counts from one, hence 2-19.
  m.Update(tui::KeyFromName("ctrl+d"));
  m.Update(tui::KeyFromName("ctrl+d"));
  EXPECT_EQ(Trimmed(m.View())[24], "  Showing 2-19 of 25");
}

TEST_F(StandingsTest, EmptyChampionshipEndsLoadingWithoutNames) {
  // Replaces the answer set in SetUp. This works because nothing has been requested yet.
  backend.server.Serve("/v1/championship_drivers?session_key=9999", "[]");
  StandingsModel m = NewStandingsModel(backend.client, 2025);
  tui::Cmd init = m.Init();
  // With no drivers there are no names to ask for, so the chain ends here and this answer itself
  // must clear loading, or the spinner would stay forever.
  EXPECT_FALSE(m.Update(Exec(init.children().at(1)))) << "no names request";
  EXPECT_FALSE(m.loading);
  auto lines = Trimmed(m.View());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[4], "  No standings data available.");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6].substr(0, 9), " y season");
  EXPECT_EQ(backend.server.Requests("/v1/drivers?session_key=9999"), 0);
  // With no rows the last index would be -1; the cursor must stay at 0.
  m.Update(tui::KeyFromName("ctrl+d"));
  EXPECT_EQ(m.cursor, 0);
}

TEST_F(StandingsTest, LeaderWithoutPointsDrawsNoBars) {
  // A null client is enough, since the names command that Update returns is only checked and never
  // run; the messages are built by hand.
  StandingsModel m = NewStandingsModel(nullptr, 2025);
  m.Update(tui::WindowSizeMsg{100, 30});
  driverChampionshipLoadedMsg champ;
  champ.year = 2025;
  champ.standings = {{1, 1, 0, 0, 1, 1, 9999}, {4, 1, 0, 0, 2, 2, 9999}};
  EXPECT_TRUE(m.Update(champ));
  // An empty names answer still ends the chain, and without names the drivers fall back to the
  // placeholders.
  standingsDriversLoadedMsg names;
  names.year = 2025;
  m.Update(names);
  EXPECT_EQ(Trimmed(m.View())[6],
            Row({"1   ", "─ ", "┃", "--- ", P("Unknown", 20), P("Unknown", 20), "     0"}));
  // The mark before the code is the vertical ┃, a different character from the bar's ━, so this
  // search finds bars only.
  EXPECT_EQ(tui::StripAnsi(m.View()).find("━"), std::string::npos);
}

TEST_F(StandingsTest, ErrorsAndRetry) {
  // Not a 200 answer, so nothing is cached and the retry asks again.
  backend.server.Serve("/v1/sessions?session_name=Race&year=2025", testing::Reply::Status(500));
  StandingsModel m = NewStandingsModel(backend.client, 2025);
  tui::Cmd init = m.Init();
  // Both championship commands need the session lookup, so each runs into the 500 answer; the
  // model ends up not loading and with an error.
  m.Update(Exec(init.children().at(1)));
  m.Update(Exec(init.children().at(2)));
  EXPECT_FALSE(m.loading);
  ASSERT_TRUE(m.err);
  const std::string message =
      "could not resolve latest race session for year 2025: openf1 API returned status 500 for " +
      backend.server.base() + "/v1/sessions?session_name=Race&year=2025";
  EXPECT_EQ(m.err->Message(), message);
  auto lines = Trimmed(m.View());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "  Error: " + message);
  const std::string help = " r retry  │  q quit";
  EXPECT_EQ(lines[3], help);
  EXPECT_NE(RawLineWith(m.View(), "Error:").find("38;2;255;106;92"), std::string::npos);

  ServeSeason();
  tui::Cmd retry = m.Update(tui::KeyFromName("r"));
  EXPECT_TRUE(m.loading);
  EXPECT_FALSE(m.err);
  // Running the retry through Load also proves that it has the same shape as the command from
  // Init.
  Load(m, retry);
  EXPECT_FALSE(m.loading);
  EXPECT_FALSE(m.err);
  EXPECT_EQ(Trimmed(m.View())[0], "  FORMULA 1 2025 CHAMPIONSHIP");
  EXPECT_FALSE(m.Update(tui::KeyFromName("r"))) << "retry only acts on a kept error";
}

TEST_F(StandingsTest, LateTeamFailureAndFailedNamesShowTheError) {
  // A failed names request ends the chain with the error kept.
  StandingsModel n = NewStandingsModel(backend.client, 2025);
  tui::Cmd init = n.Init();
  // The names path is switched to 503 before its command runs in Exec below; the championship
  // answer before it is still good.
  backend.server.Serve("/v1/drivers?session_key=9999", testing::Reply::Status(503));
  tui::Cmd names = n.Update(Exec(init.children().at(1)));
  n.Update(Exec(names));
  EXPECT_FALSE(n.loading);
  EXPECT_EQ(Trimmed(n.View())[1], "  Error: openf1 API returned status 503 for " +
                                      backend.server.base() + "/v1/drivers?session_key=9999");

  ServeSeason();
  StandingsModel m = Loaded(110, 30);
  teamChampionshipLoadedMsg failed;
  failed.year = 2025;
  failed.err = Error("team boom");
  m.Update(failed);
  EXPECT_EQ(Trimmed(m.View())[1], "  Error: team boom");
  // An error takes over the view but clears no data: the ten teams from the first load are kept.
  EXPECT_EQ(m.teamStandings.size(), 10u) << "the old table stays behind the error";
}

TEST_F(StandingsTest, AnswersForAnOlderSeasonAreDropped) {
  StandingsModel m = NewStandingsModel(backend.client, 2025);
  // Both answers for 2025 are fetched before the year changes, so they reach the model late, as
  // slow requests would.
  tui::Cmd init2025 = m.Init();
  tui::Msg drivers2025 = Exec(init2025.children().at(1));
  tui::Msg teams2025 = Exec(init2025.children().at(2));
  // What the app does on the year key.
  m.year = 2026;
  m.err.reset();
  m.loading = true;
  EXPECT_FALSE(m.Update(drivers2025)) << "no names request for the old season";
  m.Update(teams2025);
  // Loading must stay true, because it now belongs to the 2026 chain. A dropped answer that
  // cleared it would hide the spinner too early.
  EXPECT_TRUE(m.loading);
  EXPECT_TRUE(m.driverStandings.empty());
  EXPECT_TRUE(m.teamStandings.empty());

  backend.server.Serve("/v1/sessions?session_name=Race&year=2026", "[]");
  tui::Cmd init2026 = m.Init();
  tui::Msg drivers2026 = Exec(init2026.children().at(1));
  ASSERT_NE(tui::As<driverChampionshipLoadedMsg>(drivers2026), nullptr);
  // The failed message carries its year as well. Without it the model would take the failure for
  // an old answer and go on loading.
  EXPECT_EQ(tui::As<driverChampionshipLoadedMsg>(drivers2026)->year, 2026);
  m.Update(drivers2026);
  EXPECT_FALSE(m.loading);
  EXPECT_EQ(Trimmed(m.View())[1],
            "  Error: could not resolve latest race session for year 2026: no Race sessions found "
            "for year 2026");

  // A late names answer of the old season neither ends nor feeds the new chain.
  standingsDriversLoadedMsg oldNames;
  oldNames.year = 2025;
  // One driver is put in so that an accepted answer would show up as a map that is no longer
  // empty.
  oldNames.drivers = {models::Driver{}};
  m.Update(oldNames);
  EXPECT_TRUE(m.drivers.empty());
}

TEST_F(StandingsTest, YearSwitchKeepsCursorAndScroll) {
  StandingsModel m = Loaded(110, 30);
  m.Update(tui::KeyFromName("G"));
  // The year is set directly, so nothing resets the cursor (24) or the scroll (7) left by G,
  // although the new table has one row.
  m.year = 2026;
  m.loading = true;
  driverChampionshipLoadedMsg shorter;
  shorter.year = 2026;
  shorter.standings = {{1, 1, 10, 0, 1, 1, 1}};
  m.Update(shorter);
  standingsDriversLoadedMsg names;
  names.year = 2026;
  m.Update(names);
  EXPECT_EQ(m.cursor, 24);
  EXPECT_EQ(m.scroll, 7);
  auto lines = Trimmed(m.View());
  // The old scroll lies past the new table's end: only the header is drawn.
  EXPECT_EQ(lines[0], "  FORMULA 1 2026 CHAMPIONSHIP");
  EXPECT_EQ(lines[5].substr(0, 5), "  ─");
  EXPECT_EQ(lines[6], "");
  m.Update(tui::KeyFromName("g"));
  // The names answer for 2026 was empty, so VER comes from the names loaded for 2025: a new answer
  // leaves the earlier entries in place.
  EXPECT_NE(Trimmed(m.View())[6].find("VER"), std::string::npos);
}

// Each step clicks where the view shows `text` (or its line at column `x` when given), with the
// mouse button `button`; the cursor, the first row shown and the view that follow.
TEST_F(StandingsTest, ClicksSelectRowsAndViewsWheelMovesTheCursor) {
  using namespace click_test;
  StandingsModel m = Loaded(110, 30);
  ASSERT_EQ(m.visibleRows(), 18);
  struct Step {
    const char* what;
    const char* text;
    tui::MouseButton button;
    int cursor, scroll;
    standingsView view;
    int x = -1;
  };
  constexpr auto L = tui::MouseButton::Left;
  // The steps share one model, so a click that must do nothing repeats the numbers before it. The
  // wheel moves three rows: 17 to 20 pulls the scroll to 20 - 17 = 3, and going back to 17 leaves
  // it there, since 17 is still in view. A cursor of -2 means Ferrari's index, looked up below.
  // Clicking the label of the view already shown keeps the cursor, while changing views resets it.
  const Step steps[] = {
      {"a row", "Oscar PIASTRI", L, 2, 0, standingsViewDriver},
      {"the column names", "DRIVER", L, 2, 0, standingsViewDriver},
      {"the rule", "────", L, 2, 0, standingsViewDriver},
      {"the line under the rows", "Showing", L, 2, 0, standingsViewDriver},
      {"the title", "CHAMPIONSHIP", L, 2, 0, standingsViewDriver},
      {"a right click", "Lando NORRIS", tui::MouseButton::Right, 2, 0, standingsViewDriver},
      {"the last row shown", "Franco COLAPINTO", L, 17, 0, standingsViewDriver},
      {"the wheel down", "Showing", tui::MouseButton::WheelDown, 20, 3, standingsViewDriver},
      {"the wheel up", "Showing", tui::MouseButton::WheelUp, 17, 3, standingsViewDriver},
      {"beside the view labels", "Constructors", L, 17, 3, standingsViewDriver, 40},
      {"the constructors' label", "c Constructors", L, 0, 0, standingsViewConstructor},
      {"a team's row", "Ferrari", L, -2, 0, standingsViewConstructor},
      {"the label of the view shown", "c Constructors", L, -2, 0, standingsViewConstructor},
      {"the drivers' label", "d Drivers", L, 0, 0, standingsViewDriver},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The view is drawn again for every step, because scrolling and view changes move the text to
    // other cells.
    Cell at = CellOf(m.View(), s.text);
    ASSERT_GE(at.y, 0) << tui::StripAnsi(m.View());
    if (s.x >= 0) at.x = s.x;
    m.Update(Press(s.button, at.x, at.y));
    int cursor = s.cursor;
    if (cursor == -2) {
      // The team's place in the answer, which the table keeps.
      cursor = 0;
      while (cursor < 10 && m.teamStandings[cursor].TeamName != "Ferrari") ++cursor;
      ASSERT_LT(cursor, 10);
    }
    EXPECT_EQ(m.cursor, cursor);
    EXPECT_EQ(m.scroll, s.scroll);
    EXPECT_EQ(m.view, s.view);
  }
}

// A label takes the clicks on every cell of its background, up to the next label's.
TEST_F(StandingsTest, ViewLabelsTakeClicksOnTheirWholeBackground) {
  StandingsModel m = Loaded(110, 30);
  const std::string line = RawLineWith(m.View(), "d Drivers");
  // Each label's colours end where its cells do.
  auto cellsTo = [&](const char* text) {
    const size_t end = line.find("\x1b[", line.find(text));
    return tui::VisibleWidth(tui::StripAnsi(line.substr(0, end)));
  };
  const int drivers = cellsTo("d Drivers"), constructors = cellsTo("c Constructors");
  ASSERT_LT(drivers, constructors);
  const int y = click_test::CellOf(m.View(), "d Drivers").y;
  // The indent before the first label counts as part of it, so column 0 already selects the
  // drivers. The three columns past the second label must leave the view alone.
  for (int x = 0; x < constructors + 3; ++x) {
    for (standingsView from : {standingsViewDriver, standingsViewConstructor}) {
      // Setting the view directly gives each column both starting points, so a click that does
      // nothing can be told from one that picks the view already shown.
      m.view = from;
      m.Update(click_test::LeftClick(x, y));
      const standingsView want = x < drivers        ? standingsViewDriver
                                 : x < constructors ? standingsViewConstructor
                                                    : from;
      EXPECT_EQ(m.view, want) << "column " << x;
    }
  }
}

// Rows scrolled out of view keep their place: a click on the first row drawn selects it.
TEST_F(StandingsTest, ClickCountsRowsFromTheFirstShown) {
  StandingsModel m = Loaded(110, 30);
  m.Update(tui::KeyFromName("G"));
  ASSERT_EQ(m.scroll, 7);
  const click_test::Cell names = click_test::CellOf(m.View(), "DRIVER");
  // The rule lies between the column names and the rows, so the first row is two lines down. With
  // scroll 7 that row is index 7, and the cursor comes there from 24.
  m.Update(click_test::LeftClick(10, names.y + 2));
  EXPECT_EQ(m.cursor, 7);
  EXPECT_EQ(m.scroll, 7);
  // Loading, nothing is clicked.
  StandingsModel loading = NewStandingsModel(backend.client, 2025);
  loading.Update(tui::WindowSizeMsg{110, 30});
  loading.Update(click_test::LeftClick(10, 8));
  EXPECT_EQ(loading.cursor, 0);
}

// A plain TEST gets no SetUp and no backend, so it sets the colour profile itself and takes its
// data from a shared file; it is skipped when that file is not there.
TEST(StandingsRealData, SingaporeConstructors2023) {
  auto body =
      SharedFixture("openf1/supplementary-singapore-2023/championship_teams_session_key-9165.json");
  if (!body) GTEST_SKIP() << "shared fixtures not found under " << LAPDECK_SHARED_DIR;
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  auto teams = models::ReadRecords<models::ChampionshipTeam>(*body);
  ASSERT_TRUE(teams.has_value());
  StandingsModel m = NewStandingsModel(nullptr, 2023);
  m.Update(tui::WindowSizeMsg{130, 40});
  // Cleared by hand because the drivers' chain, which normally ends loading, is not run here.
  m.loading = false;
  teamChampionshipLoadedMsg msg;
  msg.year = 2023;
  msg.standings = *teams;
  m.Update(msg);
  m.Update(tui::KeyFromName("c"));
  const std::string view = m.View();
  auto lines = Trimmed(view);
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[6],
            Row({"1   ", "─ ", "┃", P("Red Bull Racing", 28), "   597", Repeat("━", 50)}));
  EXPECT_EQ(lines[7], Row({"2   ", "─ ", "┃", P("Mercedes", 28), "   289", Repeat("━", 50)}));
  EXPECT_NE(RawLineWith(view, "Mercedes").find("38;2;39;244;210"), std::string::npos);
}

}  // namespace
}  // namespace lapdeck::ui
