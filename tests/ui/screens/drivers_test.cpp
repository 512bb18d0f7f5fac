// Tests of the Drivers tab: the list, the fuzzy search and opening a driver.
#include "ui/screens/drivers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/cache.hpp"
#include "api/openf1.hpp"
#include "click_test_support.hpp"
#include "drivers_test_support.hpp"
#include "favourite_test_support.hpp"
#include "support/http_server.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/clock.hpp"
#include "ui/common/format.hpp"
#include "ui/common/styles.hpp"
#include "ui/screens/calendar.hpp"
#include "ui/screens/race.hpp"

namespace lapdeck::ui {
namespace {

using driver_test::hasLine;
using driver_test::lines;
using driver_test::rep;

// Fills in just the fields the list draws and searches. The defaults are meaningful: an empty
// colour makes the list take the bar colour from the team name, and session 0 means the record
// names no session of its own. The strings are taken by value so they can be moved into the
// record.
models::Driver drv(int64_t number, std::string full, std::string code, std::string team,
                   std::string colour = "", int64_t session = 0) {
  models::Driver d;
  d.DriverNumber = number;
  d.FullName = std::move(full);
  d.NameAcronym = std::move(code);
  d.TeamName = std::move(team);
  d.TeamColour = std::move(colour);
  d.SessionKey = session;
  return d;
}

std::vector<models::Driver> grid() {
  return {
      drv(1, "Max VERSTAPPEN", "VER", "Red Bull Racing", "3671C6"),
      drv(44, "Lewis HAMILTON", "HAM", "Mercedes", "27F4D2"),
      drv(4, "Lando NORRIS", "NOR", "McLaren", "FF8000"),
      drv(16, "Charles LECLERC", "LEC", "Ferrari", "E80020"),
      drv(81, "Oscar PIASTRI", "PIA", "McLaren", "FF8000"),
      drv(27, "Nico HULKENBERG", "HUL", "Haas F1 Team", ""),
      drv(77, "Valtteri BOTTAS", "BOT", "Kick Sauber", "52e252"),
  };
}

// 20 drivers named D00..D19 so that positions in the list are easy to read.
std::vector<models::Driver> twenty() {
  std::vector<models::Driver> out;
  for (int i = 0; i < 20; ++i) {
    // Number, name and code all follow i, so a rendered row tells its index: row 2 reads 102, D02,
    // Driver D02. The two-digit padding also decides what a search finds: "D1" matches D01 and D10
    // to D19, eleven drivers.
    out.push_back(drv(100 + i, Sprintf("Driver D%02d", i), Sprintf("D%02d", i), "Williams"));
  }
  return out;
}

// Brings a model to the loaded state without any network. A null client is enough because the
// tests using this helper inspect or drop the returned commands instead of running them.
// TriggerLoad is skipped, so loading stays false and the list arrives as if its answer had just
// come in.
DriverModel withDrivers(std::vector<models::Driver> drivers, int w = 100, int h = 30) {
  DriverModel m = NewDriverModel(nullptr);
  m.Update(tui::WindowSizeMsg{w, h});
  m.Update(driverListLoadedMsg{std::move(drivers), std::nullopt});
  return m;
}

// Returns the command the key produced without running it, so a test can check that a key asks for
// work (the command is true) or does nothing (false).
tui::Cmd press(DriverModel& m, const std::string& key) { return m.Update(tui::KeyFromName(key)); }

// Sends one key press per byte, so it suits ASCII text only; a multi-byte character would be
// split. Being real key presses, the letters act as shortcuts whenever the search box is not
// taking text.
void type(DriverModel& m, const std::string& text) {
  for (char c : text) press(m, std::string(1, c));
}

// Delivers the whole text as one message marked as a paste. The model takes it as search text even
// when the box is unfocused, so a query may begin with a letter that is a shortcut when typed,
// such as "r".
void paste(DriverModel& m, const std::string& text) {
  tui::KeyMsg k;
  k.runes = text;
  k.paste = true;
  m.Update(k);
}

// Keeps the order of the filtered rows, so comparing the result with a list checks the ranking as
// well as the matches.
std::vector<std::string> codes(const DriverModel& m) {
  std::vector<std::string> out;
  for (const auto& d : m.filteredDrivers) out.push_back(d.NameAcronym);
  return out;
}

// Every Run command inside a (possibly batched) command.
void collectRuns(const tui::Cmd& c, std::vector<tui::Cmd>& out) {
  // Walks the batch depth first, so the commands come out in the order they were batched. The
  // spinner's tick is of another kind and is left out, which is why a list load counts as one run
  // and opening a driver as five.
  if (c.kind() == tui::Cmd::Kind::Run) out.push_back(c);
  for (const auto& child : c.children()) collectRuns(child, out);
}
std::vector<tui::Cmd> runs(const tui::Cmd& c) {
  std::vector<tui::Cmd> out;
  collectRuns(c, out);
  return out;
}

class DriverListTest : public ::testing::Test {
 protected:
  // The tests look for 24-bit colour codes such as 38;2;r;g;b in the output. Fixing the profile
  // makes those appear whatever terminal the tests run in.
  void SetUp() override { tui::SetColorProfile(tui::ColorProfile::TrueColor); }
};

TEST_F(DriverListTest, NewModelStartsEmptyWithTheSearchBoxIdle) {
  DriverModel m = NewDriverModel(nullptr);
  EXPECT_EQ(m.view, driverListView);
  EXPECT_FALSE(m.loading);
  // No value means that no list has been received, which differs from a list that came back empty:
  // the first makes TriggerLoad fetch, the second does not.
  EXPECT_FALSE(m.drivers.has_value());
  EXPECT_EQ(m.sessionKey, 0);
  EXPECT_FALSE(m.input.Focused());
  EXPECT_FALSE(m.input.Focused());
  EXPECT_EQ(m.input.placeholder, "Search drivers...");
  EXPECT_EQ(m.input.charLimit, 50);
  EXPECT_EQ(m.input.width, 30);
  EXPECT_EQ(m.input.prompt, "> ");
  EXPECT_NE(m.input.View().find("38;2;255;106;92"), std::string::npos) << "prompt in #E10600";
  EXPECT_TRUE(m.Init());
}

TEST_F(DriverListTest, TriggerLoadFetchesOnceAndAgainAfterAMeetingIsSelected) {
  DriverModel m = NewDriverModel(nullptr);
  tui::Cmd first = m.TriggerLoad();
  EXPECT_TRUE(m.loading);
  EXPECT_EQ(runs(first).size(), 1u) << "one list fetch beside the spinner tick";
  EXPECT_FALSE(m.TriggerLoad()) << "a load is already running";
  // The expected frame is read from the model's own spinner, so the check holds whichever frame is
  // being shown.
  EXPECT_EQ(lines(m.View())[1], "  " + tui::StripAnsi(m.spinner.View()) + "  Loading drivers...");

  m.Update(driverListLoadedMsg{grid(), std::nullopt});
  EXPECT_FALSE(m.loading);
  EXPECT_FALSE(m.TriggerLoad()) << "a held list is kept across tab switches";

  // Selecting a meeting drops the held list, and that is what lets the next TriggerLoad through.
  // The filtered rows are left as they were until a new list replaces them.
  m.Update(meetingSelectedMsg{});
  EXPECT_FALSE(m.drivers.has_value());
  EXPECT_EQ(m.filteredDrivers.size(), grid().size()) << "only the list is forgotten";
  EXPECT_TRUE(m.TriggerLoad());

  // A present but empty list is kept and not refetched.
  DriverModel e = withDrivers({});
  EXPECT_FALSE(e.TriggerLoad());
}

TEST_F(DriverListTest, LoadErrorShowsTheErrorAndRetryReloads) {
  DriverModel m = NewDriverModel(nullptr);
  m.TriggerLoad();
  // A failed answer carries the error and no list. The model ends its loading state but still
  // holds no drivers, so both "r" and a later TriggerLoad may ask again.
  m.Update(driverListLoadedMsg{std::nullopt, Error("openf1 API returned status 500 for x")});
  EXPECT_FALSE(m.loading);
  auto ls = lines(m.View());
  ASSERT_GE(ls.size(), 4u);
  EXPECT_EQ(ls[1], "  Error: openf1 API returned status 500 for x");
  EXPECT_EQ(ls[3], " r retry  │  q quit") << "help bar, padded by its style";
  EXPECT_NE(m.View().find("38;2;255;106;92"), std::string::npos);

  // The retry clears the old error and sets loading before any answer arrives, so the spinner
  // replaces the error at once and a second "r" is refused by the same running-load rule that
  // guards TriggerLoad.
  tui::Cmd retry = press(m, "r");
  EXPECT_TRUE(m.loading);
  EXPECT_FALSE(m.err.has_value());
  EXPECT_EQ(runs(retry).size(), 1u);
  EXPECT_FALSE(press(m, "r")) << "no second load while one runs";

  // A failed load followed by the next visit's successful one shows the list, not the old error.
  DriverModel again = NewDriverModel(nullptr);
  again.TriggerLoad();
  again.Update(driverListLoadedMsg{std::nullopt, Error("boom")});
  ASSERT_TRUE(again.TriggerLoad()) << "no list is held, so the next visit loads again";
  again.Update(driverListLoadedMsg{grid(), std::nullopt});
  EXPECT_FALSE(again.err.has_value());
  EXPECT_EQ(lines(again.View())[0], "  DRIVER LOOKUP");
}

TEST_F(DriverListTest, EmptyListShowsTheCalendarHintAndRetryWorks) {
  DriverModel m = withDrivers({});
  auto ls = lines(m.View());
  EXPECT_EQ(ls[1], "  No driver data. Select a race from Calendar first.");
  EXPECT_TRUE(hasLine(ls, " 3 calendar  │  r retry  │  q quit"));
  // Retry goes further than TriggerLoad here. A held empty list stops TriggerLoad from fetching on
  // a tab switch, but an explicit "r" still reloads it; once the list has rows, "r" loads nothing.
  EXPECT_TRUE(press(m, "r"));
  EXPECT_TRUE(m.loading);

  DriverModel full = withDrivers(grid());
  EXPECT_FALSE(press(full, "r")) << "retry does nothing once drivers are shown";
  EXPECT_FALSE(full.loading);
}

TEST_F(DriverListTest, WideListDrawsHeaderRuleAndRowsWithTeamBars) {
  DriverModel m = withDrivers(grid(), 100, 30);
  auto ls = lines(m.View());
  // The fixed lines of the view are the title at 0, the search box at 2, the column names at 4,
  // the rule at 5 and the first driver at 6. With seven drivers the rows end at 12, leaving a
  // blank line at 13 and the help at 14. Other tests use the same offsets.
  ASSERT_GE(ls.size(), 14u);
  EXPECT_EQ(ls[0], "  DRIVER LOOKUP");
  EXPECT_EQ(ls[1], "");
  EXPECT_EQ(ls[2].substr(0, 4), "  > ");
  EXPECT_NE(ls[2].find("Search drivers..."), std::string::npos);
  EXPECT_EQ(ls[4], "  #       DRV   NAME                      TEAM");
  // Header is 2+3+2+1+2+4+2+24+2+22 = 64 cells, below w - 6.
  EXPECT_EQ(ls[5], "  " + rep("─", 64));
  EXPECT_EQ(ls[6], "  1    ┃  VER   Max VERSTAPPEN            Red Bull Racing");
  EXPECT_EQ(ls[11], "  27   ┃  HUL   Nico HULKENBERG           Haas F1 Team");
  EXPECT_EQ(ls[13], "") << "7 rows fit: no count line";
  EXPECT_NE(ls[14].find("↑/↓ navigate"), std::string::npos);
  EXPECT_NE(ls[14].find("/ search"), std::string::npos);

  const std::string v = m.View();
  // The record holds the colour without its hash sign, so the expected bar is built with one added
  // and passed through ReadableColor. Rendering it with the same Style class gives the exact bytes
  // to look for, escape codes included.
  EXPECT_NE(v.find(tui::Style().Foreground(ReadableColor("#3671C6")).Render("┃")),
            std::string::npos)
      << "TeamColour gives the bar";
  EXPECT_NE(v.find(tui::Style().Foreground("#B6BABD").Render("┃")), std::string::npos)
      << "no TeamColour: the colour from the team name";
  EXPECT_NE(v.find("48;2;45;45;68"), std::string::npos) << "the cursor row is highlighted";
}

// The favourite's code and name, or those of the favourite team's drivers with the team's name,
// are marked; the cursor row too.
TEST_F(DriverListTest, TheFavouriteIsMarkedInTheList) {
  struct Case {
    const char *driver, *team;
    std::vector<std::string> marked, plain;
    bool teamMarked;
  } cases[] = {
      {"VER", "", {"VER ", "Max VERSTAPPEN"}, {"NOR ", "HAM "}, false},  // on the cursor row
      {"16", "", {"LEC ", "Charles LECLERC"}, {"VER "}, false},
      {"", "McLaren", {"NOR ", "PIA ", "Oscar PIASTRI"}, {"VER ", "LEC "}, true},
      {"", "", {}, {"VER ", "NOR "}, false},
  };
  // The favourite driver can be given by code ("VER") or by number ("16"). The space after a code
  // in the expected texts ties the check to the padded code column: "VER " cannot match inside
  // "VERSTAPPEN".
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + "/" + c.team);
    // Set before the model is drawn, and scoped to the loop body so that one case's favourites do
    // not outlive its checks.
    favourite_test::Favourites f(c.driver, c.team);
    const std::string v = withDrivers(grid(), 100, 30).View();
    for (const auto& t : c.marked) EXPECT_TRUE(favourite_test::ShownAsFavourite(v, t)) << t;
    for (const auto& t : c.plain) EXPECT_FALSE(favourite_test::ShownAsFavourite(v, t)) << t;
    EXPECT_EQ(favourite_test::ShownAsFavourite(v, "McLaren"), c.teamMarked);
  }
}

TEST_F(DriverListTest, LayoutFollowsTheWidth) {
  struct Case {
    int width;
    std::string header;
    std::string row;  // Lando NORRIS, 3rd row
  };
  // The layout changes at 80 and at 120 columns. Below 80 there is no TEAM column; from 80 to 119
  // the name column is 24 cells wide; from 120 it is 28. Both sides of each edge are tested, so a
  // comparison that is off by one shows up here.
  const Case cases[] = {
      {60, "  #       DRV   NAME", "  4    ┃  NOR   Lando NORRIS"},
      {20, "  #       DRV   NAME", "  4    ┃  NOR   Lando NORRIS"},
      {130, "  #       DRV   NAME                          TEAM",
       "  4    ┃  NOR   Lando NORRIS                  McLaren"},
      // The edges of the three layouts.
      {79, "  #       DRV   NAME", "  4    ┃  NOR   Lando NORRIS"},
      {80, "  #       DRV   NAME                      TEAM",
       "  4    ┃  NOR   Lando NORRIS              McLaren"},
      {119, "  #       DRV   NAME                      TEAM",
       "  4    ┃  NOR   Lando NORRIS              McLaren"},
      {120, "  #       DRV   NAME                          TEAM",
       "  4    ┃  NOR   Lando NORRIS                  McLaren"},
  };
  for (const auto& c : cases) {
    DriverModel m = withDrivers(grid(), c.width, 30);
    auto ls = lines(m.View());
    EXPECT_EQ(ls[4], c.header) << c.width;
    EXPECT_EQ(ls[8], c.row) << c.width;
  }
  // Narrow: the rule is the smaller of w - 6 (w at least 40) and the header's 32 cells.
  DriverModel narrow = withDrivers(grid(), 20, 30);
  // At width 20 the screen is treated as 40 wide, which would allow a rule of 34 cells, so the
  // header's 32 is the smaller and decides.
  EXPECT_EQ(lines(narrow.View())[5], "  " + rep("─", 32));
  // The narrow name column is 16 cells, the last part of the header's 2+3+2+1+2+4+2+16 = 32. A
  // 26-letter name is cut to 15 letters plus the ellipsis, which takes the sixteenth cell.
  DriverModel names = withDrivers({drv(7, "Abcdefghijklmnopqrstuvwxyz", "ABC", "T")}, 50, 30);
  EXPECT_EQ(lines(names.View())[6], "  7    ┃  ABC   Abcdefghijklmno…");
}

TEST_F(DriverListTest, SearchesRankTheBestMatchFirst) {
  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  // A query matches when its letters occur in order, not necessarily side by side, and the team
  // name is searched too. That is why "mcl" finds both McLaren drivers, while the loose matches
  // for "ham" and "ver" rank below the names that hold the letters together.
  const Case cases[] = {
      {"ham", {"HAM", "HUL"}},  // Hulkenberg's "Haas F1 Team" holds h, a, m in order too
      {"ver", {"VER", "BOT"}},  // "Valtteri" holds v, e, r
      {"mcl", {"NOR", "PIA"}},
      {"HAM", {"HAM", "HUL"}},  // letters compare without case
      {"xyz", {}},
  };
  for (const auto& c : cases) {
    DriverModel m = withDrivers(grid());
    // Pasted, because "r" typed on its own is the retry key.
    paste(m, c.query);
    EXPECT_EQ(m.input.Value(), c.query);
    EXPECT_EQ(codes(m), c.want) << c.query;
  }
  DriverModel m = withDrivers(grid());
  // Here "r" may be typed, because "v" has already given the box the keyboard by the time "r"
  // arrives. Typed first, it would be the retry key.
  type(m, "ver");
  EXPECT_EQ(m.input.Value(), "ver") << "a letter starts the search and the rest follow it";
}

// With the box focused every printable key is text; only the arrows, enter and esc act.
TEST_F(DriverListTest, FocusedSearchBoxTypesEveryKeyAndArrowsMoveTheList) {
  struct Case {
    std::string keys;  // typed after "/"
    std::string want;  // the first row
  };
  // The digits show that the driver number is searched as well: no name or team in the grid
  // contains 44 or 16. The last case is a run of letters that has to land in the box whole and
  // match nobody, hence the empty first row.
  const Case cases[] = {
      {"hamilton", "HAM"}, {"kimi", "VER"}, {"bot", "BOT"},
      {"44", "HAM"},       {"16", "LEC"},   {"jgGkyqrb", ""},
  };
  std::vector<models::Driver> drivers = grid();
  drivers[0].FullName = "Kimi VERSTAPPEN";  // a k and an i the old keys would have eaten
  for (const auto& c : cases) {
    DriverModel m = withDrivers(drivers);
    // A fresh model is used for each case, since text left in the box would be joined to the next
    // query.
    press(m, "/");
    EXPECT_TRUE(m.input.Focused());
    EXPECT_EQ(m.input.Value(), "") << "the slash only focuses";
    type(m, c.keys);
    EXPECT_EQ(m.input.Value(), c.keys);
    const auto got = codes(m);
    EXPECT_EQ(got.empty() ? "" : got.front(), c.want) << c.keys;
  }

  DriverModel m = withDrivers(grid());
  press(m, "/");
  type(m, "a/");
  EXPECT_EQ(m.input.Value(), "a/") << "in the box the slash is text";
  std::string help;
  for (const auto& l : lines(m.View())) {
    if (l.find("↑/↓ navigate") != std::string::npos) help = l;
  }
  EXPECT_NE(help.find("esc done"), std::string::npos) << help;
  EXPECT_EQ(help.find("/ search"), std::string::npos) << "no key the box would type: " << help;
  // Two backspaces remove the slash and the "a" while the box keeps its focus, so the next letters
  // make a new query without another "/".
  press(m, "backspace");
  press(m, "backspace");
  type(m, "an");  // NORRIS, HAMILTON, ...
  ASSERT_GE(m.filteredDrivers.size(), 2u);
  press(m, "down");
  EXPECT_EQ(m.cursor, 1);
  // Left moves the text cursor and leaves the text alone, so the rows are not filtered again. A
  // change to the text would put the list cursor back to 0.
  press(m, "left");
  EXPECT_EQ(m.cursor, 1) << "moving the text cursor keeps the list";
  EXPECT_EQ(m.input.Value(), "an");
  // The code is read before Enter, so the test checks that the highlighted row is opened without
  // fixing which driver the ranking puts second.
  const std::string second = m.filteredDrivers[1].NameAcronym;
  press(m, "enter");
  EXPECT_EQ(m.view, driverDetailView);
  ASSERT_TRUE(m.selectedDriver);
  EXPECT_EQ(m.selectedDriver->NameAcronym, second);
  EXPECT_FALSE(m.CapturesKey(tui::KeyFromName("q"))) << "the detail has its own keys";

  // An answer names the session and the driver it was requested for. Passing the model's own
  // detail keys makes this one belong to the open detail; rows carrying another driver's number
  // would not be shown.
  m.Update(driverStintsLoadedMsg{{}, std::nullopt, m.detailSessionKey, m.detailDriverNumber});
  press(m, "b");
  press(m, "/");
  press(m, "esc");
  EXPECT_FALSE(m.input.Focused());
  EXPECT_EQ(m.input.Value(), "") << "esc clears the box";
  EXPECT_EQ(m.filteredDrivers.size(), grid().size());
  press(m, "down");
  EXPECT_EQ(m.cursor, 1) << "unfocused and empty, the arrows move the list";
  EXPECT_NE(tui::StripAnsi(m.View()).find("/ search"), std::string::npos);
}

TEST_F(DriverListTest, NoMatchShowsTheTableFrameWithoutRowsOrCount) {
  DriverModel m = withDrivers(twenty(), 100, 20);
  type(m, "xyz");
  auto ls = lines(m.View());
  ASSERT_EQ(ls.size(), 8u);
  EXPECT_EQ(ls[0], "  DRIVER LOOKUP");
  EXPECT_EQ(ls[4], "  #       DRV   NAME                      TEAM");
  // substr counts bytes, and the rule character takes three in UTF-8, so five bytes are the two
  // spaces of indent and one piece of the rule.
  EXPECT_EQ(ls[5].substr(0, 5), "  ─");
  EXPECT_EQ(ls[6], "");
  EXPECT_NE(ls[7].find("navigate"), std::string::npos);
}

TEST_F(DriverListTest, CountLineOnlyWhenRowsDoNotFit) {
  // In these tests the visible rows are the height less 13: 21 gives 8 and 20 gives 7. The floor
  // of 5 takes over on very low screens, as the height of 5 at the end of this test shows.
  DriverModel m = withDrivers(twenty(), 100, 21);  // 8 visible rows
  EXPECT_EQ(m.visibleRows(), 8);
  auto ls = lines(m.View());
  EXPECT_TRUE(hasLine(ls, "  20 of 20 drivers"));
  EXPECT_EQ(ls[6 + 8], "") << "rows stop after the visible ones";

  // Eleven matches still exceed the eight visible rows, so the count line stays and gives the
  // matches before the total.
  type(m, "D1");  // D01, D10..D19
  EXPECT_TRUE(hasLine(lines(m.View()), "  11 of 20 drivers"));
  press(m, "backspace");
  press(m, "backspace");
  type(m, "D0");
  type(m, "3");  // "D03" and nothing else
  EXPECT_EQ(codes(m), std::vector<std::string>{"D03"});
  // A single match fits, so the count has to go. Searching for the lower-case word is enough: the
  // title is in capitals, and the placeholder that contains it gives way to the typed text.
  for (const auto& l : lines(m.View())) EXPECT_EQ(l.find("drivers"), std::string::npos) << l;

  DriverModel small = withDrivers(twenty(), 100, 5);
  EXPECT_EQ(small.visibleRows(), 5) << "at least 5 rows";
}

TEST_F(DriverListTest, CursorMovesAndScrollFollows) {
  DriverModel m = withDrivers(twenty(), 100, 21);  // 8 visible rows, half page 4
  press(m, "up");
  EXPECT_EQ(m.cursor, 0) << "not above the first row";
  // Nine steps put the cursor at 9. With eight rows visible the scroll moves just far enough to
  // keep it on the last one, 9 - 8 + 1 = 2, so D02 becomes the first row drawn.
  for (int i = 0; i < 9; ++i) press(m, "down");
  EXPECT_EQ(m.cursor, 9);
  EXPECT_EQ(m.scroll, 2);
  EXPECT_EQ(lines(m.View())[6], "  102  ┃  D02   Driver D02                Williams");

  // The end of the list is the last index, 19, and the scroll stops at 20 - 8 = 12, so the last
  // page is full.
  press(m, "end");
  EXPECT_EQ(m.cursor, 19);
  EXPECT_EQ(m.scroll, 12);
  press(m, "down");
  EXPECT_EQ(m.cursor, 19) << "not past the last row";
  // Half a page up from 19 is 15. That row is still inside the shown range of 12 to 19, so the
  // scroll does not change.
  press(m, "ctrl+u");
  EXPECT_EQ(m.cursor, 15);
  EXPECT_EQ(m.scroll, 12);
  press(m, "home");
  EXPECT_EQ(m.cursor, 0);
  EXPECT_EQ(m.scroll, 0);
  press(m, "end");
  EXPECT_EQ(m.cursor, 19);
  press(m, "home");
  EXPECT_EQ(m.cursor, 0);
  // Two half pages from the top reach 8, one past the last visible row, so the scroll becomes 1.
  // Five more would reach 28 and are held at 19.
  press(m, "ctrl+d");
  press(m, "ctrl+d");
  EXPECT_EQ(m.cursor, 8);
  EXPECT_EQ(m.scroll, 1);
  for (int i = 0; i < 5; ++i) press(m, "ctrl+d");
  EXPECT_EQ(m.cursor, 19);
  press(m, "up");
  EXPECT_EQ(m.cursor, 18);
  EXPECT_TRUE(m.input.Value().empty()) << "no movement key reached the search box";

  DriverModel none = withDrivers({}, 100, 20);
  // With no rows, the last index would come out as -1; the cursor has to stay at 0 for both kinds
  // of jump.
  press(none, "ctrl+d");
  press(none, "end");
  EXPECT_EQ(none.cursor, 0);
}

TEST_F(DriverListTest, WhichKeysReachTheSearchBox) {
  DriverModel m = withDrivers(grid());
  // CapturesKey says whether the list claims a key as search text. These keys are refused while
  // the box is unfocused, and "[" is among them although it is printable. Each is then pressed as
  // well, to show that handling it agrees with that answer and leaves the box empty.
  for (const char* k : {"up", "down", "home", "end", "ctrl+u", "ctrl+d", "esc", "[", "alt+x"}) {
    EXPECT_FALSE(m.CapturesKey(tui::KeyFromName(k))) << k;
    press(m, k);
  }
  EXPECT_EQ(m.input.Value(), "") << "unfocused, these are the list's keys";
  EXPECT_FALSE(m.input.Focused());
  // Letters are claimed even before the box has focus, because a letter starts a search; otherwise
  // "q" could not begin one. The keys are merely asked about here, not pressed, so the box is
  // still unfocused for the digit check that follows.
  for (const char* k : {"q", "y", "j", "G", "r"}) EXPECT_TRUE(m.CapturesKey(tui::KeyFromName(k)));
  EXPECT_FALSE(m.CapturesKey(tui::KeyFromName("4"))) << "unfocused, digits stay the tab keys";

  // A letter starts the search; from then on home and end edit it.
  type(m, "bgG");
  EXPECT_EQ(m.view, driverListView);
  EXPECT_EQ(m.input.Value(), "bgG");
  // With the box focused the answer for a digit turns round: "4" is now text for the search, not a
  // tab key.
  EXPECT_TRUE(m.CapturesKey(tui::KeyFromName("4")));
  // The same key that jumped to the first row now moves the text cursor, so the "x" goes in front
  // of "bgG".
  press(m, "home");
  type(m, "x");
  EXPECT_EQ(m.input.Value(), "xbgG");
  press(m, "end");
  type(m, "y");
  EXPECT_EQ(m.input.Value(), "xbgGy");
  // Going to the start and deleting removes the "x"; going to the end and pressing backspace
  // removes the "y". What remains is the text from before the two insertions.
  press(m, "ctrl+a");
  press(m, "delete");
  press(m, "ctrl+e");
  press(m, "backspace");
  EXPECT_EQ(m.input.Value(), "bgG");
  // The text has no space in it, so deleting the last word empties the box.
  press(m, "ctrl+w");
  EXPECT_EQ(m.input.Value(), "");
  EXPECT_EQ(m.filteredDrivers.size(), grid().size()) << "an emptied box shows every driver";
  EXPECT_TRUE(m.input.Focused()) << "an emptied box keeps the keyboard until esc";

  // Without a list, letters are the keys they always were.
  DriverModel none = NewDriverModel(nullptr);
  EXPECT_FALSE(none.CapturesKey(tui::KeyFromName("q")));
  EXPECT_TRUE(press(none, "r")) << "r retries";
}

TEST_F(DriverListTest, EveryKeystrokeInTheBoxResetsCursorAndScroll) {
  DriverModel m = withDrivers(twenty(), 100, 20);
  press(m, "end");
  ASSERT_EQ(m.cursor, 19);
  // A "d" matches all twenty drivers, so the list keeps its size. The return to row 0 therefore
  // comes from the keystroke itself and not from the cursor being limited to a shorter list.
  type(m, "d");
  EXPECT_EQ(m.cursor, 0);
  EXPECT_EQ(m.scroll, 0);
  EXPECT_EQ(m.filteredDrivers.size(), 20u);
  press(m, "down");
  press(m, "backspace");
  EXPECT_EQ(m.cursor, 0);
  auto ls = lines(m.View());
  EXPECT_EQ(ls[6], "  100  ┃  D00   Driver D00                Williams") << "redrawn at once";
}

TEST_F(DriverListTest, EnterOpensTheHighlightedDriverWithTheRightSession) {
  struct Case {
    int64_t learnt;  // sessionKey from a sessions list, 0 = none seen
    int64_t own;     // the driver record's SessionKey
    int64_t want;
  };
  // A session learnt from a sessions list comes first, then the one in the driver's own record.
  // With neither the key stays 0, and Enter opens the detail and issues its loads all the same.
  const Case cases[] = {{9165, 9566, 9165}, {0, 9566, 9566}, {0, 0, 0}};
  for (const auto& c : cases) {
    auto g = grid();
    for (auto& d : g) d.SessionKey = c.own;
    DriverModel m = withDrivers(g);
    m.sessionKey = c.learnt;
    // The query leaves Norris and Piastri in that order, so one step down highlights Piastri,
    // number 81. Opening a row other than the first shows that the cursor indexes the filtered
    // rows and not the full list.
    type(m, "mcl");
    press(m, "down");
    tui::Cmd cmd = press(m, "enter");
    ASSERT_TRUE(m.selectedDriver.has_value());
    EXPECT_EQ(m.selectedDriver->NameAcronym, "PIA");
    EXPECT_EQ(m.view, driverDetailView);
    EXPECT_TRUE(m.loading);
    // Opening a driver starts the loads but has no rows yet, so the view has switched while its
    // content is still marked as not ready.
    EXPECT_FALSE(m.detailViewReady);
    EXPECT_EQ(runs(cmd).size(), 5u) << "five detail loads";
    EXPECT_EQ(m.detailSessionKey, c.want);
    EXPECT_EQ(m.detailDriverNumber, 81);
  }
  DriverModel empty = withDrivers(grid());
  type(empty, "xyz");
  EXPECT_FALSE(press(empty, "enter"));
  EXPECT_EQ(empty.view, driverListView);
}

TEST_F(DriverListTest, ClicksSelectRowsADoubleClickOpensTheDriverAndTheWheelScrolls) {
  using namespace click_test;
  DriverModel m = withDrivers(twenty(), 100, 20);
  ASSERT_EQ(m.visibleRows(), 7);
  // The row of the column names is taken from the rendered view and serves as the anchor: the
  // search box is two lines above it, the rule one below, and the first driver two below.
  const int names = CellOf(m.View(), "NAME").y;
  ASSERT_GT(names, 0);
  // The order matters. The first click puts the cursor on 3, and the clicks beside the rows must
  // then leave it there. The last is on the seventh visible row, index 6. No row is clicked twice
  // in succession, as that would open the driver.
  const struct {
    const char* what;
    int y;
    int cursor;
  } clicks[] = {
      {"a row", CellOf(m.View(), "Driver D03").y, 3},
      {"the column names", names, 3},
      {"the rule", names + 1, 3},
      {"the search box", names - 2, 3},
      {"the count under the rows", CellOf(m.View(), "20 of 20 drivers").y, 3},
      {"the last row shown", names + 2 + 6, 6},
  };
  for (const auto& c : clicks) {
    EXPECT_FALSE(m.Update(LeftClick(10, c.y))) << c.what;
    EXPECT_EQ(m.cursor, c.cursor) << c.what;
  }
  // The wheel moves the cursor three rows, the rows follow; a click counts from the first shown.
  m.Update(Wheel(true));
  EXPECT_EQ(m.cursor, 9);
  EXPECT_EQ(m.scroll, 3);
  m.Update(LeftClick(CellOf(m.View(), "Driver D03")));
  EXPECT_EQ(m.cursor, 3);
  EXPECT_EQ(m.view, driverListView);

  // The second click opens the driver as Enter does; in the detail the list's rows are gone.
  tui::Cmd open = m.Update(LeftClick(CellOf(m.View(), "Driver D03")));
  ASSERT_EQ(m.view, driverDetailView);
  EXPECT_EQ(m.selectedDriver->NameAcronym, "D03");
  EXPECT_EQ(runs(open).size(), 5u) << "five detail loads";
  // This position held the first driver row while the list was shown. In the detail it must not
  // reach the list, so both the cursor and the open driver stay as they were.
  m.Update(LeftClick(10, names + 2));
  EXPECT_EQ(m.cursor, 3);
  EXPECT_EQ(m.selectedDriver->NameAcronym, "D03");
}

TEST_F(DriverListTest, ADoubleClickOnASearchedRowLeavesTheBoxAndOpensIt) {
  using namespace click_test;
  DriverModel m = withDrivers(grid());
  type(m, "mcl");
  // Piastri's place is looked up in the results, so the test does not depend on how the two
  // McLaren drivers are ranked.
  const std::vector<std::string> found = codes(m);
  const auto pia = std::find(found.begin(), found.end(), "PIA");
  ASSERT_NE(pia, found.end());
  const Cell piastri = CellOf(m.View(), "Oscar PIASTRI");
  m.Update(LeftClick(piastri));
  EXPECT_EQ(m.cursor, pia - found.begin());
  EXPECT_TRUE(m.input.Focused()) << "a click keeps the search going";
  // The row is already under the cursor, so this second click opens it. Opening takes the focus
  // from the box, which leaves the keys to the detail.
  m.Update(LeftClick(piastri));
  ASSERT_EQ(m.view, driverDetailView);
  EXPECT_EQ(m.selectedDriver->NameAcronym, "PIA");
  EXPECT_FALSE(m.input.Focused());
}

TEST_F(DriverListTest, BackKeepsSearchRowsAndCursor) {
  for (const char* back : {"b", "esc"}) {
    DriverModel m = withDrivers(twenty(), 100, 20);
    type(m, "D1");
    // Nine steps through eleven matches with seven visible rows leave both the cursor and the
    // scroll above zero. Going back with either of them reset would therefore be noticed.
    for (int i = 0; i < 9; ++i) press(m, "down");
    const auto rows = codes(m);
    const int cursor = m.cursor, scroll = m.scroll;
    press(m, "enter");
    m.Update(driverStintsLoadedMsg{{}, std::nullopt, m.detailSessionKey, m.detailDriverNumber});
    ASSERT_EQ(m.view, driverDetailView);
    press(m, back);
    EXPECT_EQ(m.view, driverListView) << back;
    EXPECT_FALSE(m.selectedDriver.has_value());
    EXPECT_FALSE(m.detailViewReady);
    EXPECT_EQ(m.input.Value(), "D1");
    EXPECT_EQ(codes(m), rows);
    EXPECT_EQ(m.cursor, cursor);
    EXPECT_EQ(m.scroll, scroll);
    EXPECT_TRUE(hasLine(lines(m.View()), "  11 of 20 drivers"));
  }
}

TEST_F(DriverListTest, SessionsListSetsTheDetailSession) {
  auto session = [](int64_t key, std::string name) {
    models::Session s;
    s.SessionKey = key;
    s.SessionName = std::move(name);
    return s;
  };
  DriverModel m = NewDriverModel(nullptr);
  // The last field is the meeting the sessions belong to. No meeting has been chosen yet, so the
  // answer is accepted with 0 there.
  m.Update(sessionsLoadedMsg{
      {session(1, "Practice 1"), session(2, "Race"), session(3, "Race")}, std::nullopt, 0});
  EXPECT_EQ(m.sessionKey, 2) << "the first session named Race";
  // The name is compared with its case, so "race" does not count and the last session, 7, is used.
  m.Update(sessionsLoadedMsg{
      {session(5, "Sprint"), session(6, "race"), session(7, "Qualifying")}, std::nullopt, 0});
  EXPECT_EQ(m.sessionKey, 7) << "no exact Race: the last session";
  m.Update(sessionsLoadedMsg{{}, std::nullopt, 0});
  // The list in this message does contain a Race, but the error beside it makes the model ignore
  // the whole answer.
  m.Update(sessionsLoadedMsg{{session(8, "Race")}, Error("boom"), 0});
  EXPECT_EQ(m.sessionKey, 7) << "empty or failed lists change nothing";

  // After a calendar choice only that meeting's sessions count: a late answer for the meeting
  // chosen before must not set the detail session.
  models::Meeting chosen;
  chosen.MeetingKey = 1284;
  m.Update(meetingSelectedMsg{chosen});
  // This answer is for meeting 1241 while 1284 is chosen, so its Race is dropped and the key from
  // before the choice is kept.
  m.Update(sessionsLoadedMsg{{session(9, "Race")}, std::nullopt, 1241});
  EXPECT_EQ(m.sessionKey, 7);
  m.Update(sessionsLoadedMsg{{session(11280, "Race")}, std::nullopt, 1284});
  EXPECT_EQ(m.sessionKey, 11280);
}

TEST_F(DriverListTest, SpinnerAdvancesOnlyWhileLoading) {
  DriverModel m = NewDriverModel(nullptr);
  // A tick carries the id of the spinner it was made for. When it is accepted during a load, the
  // model answers with the next tick, which keeps the animation going; when idle it returns
  // nothing and the chain ends.
  const tui::Msg tick = tui::SpinnerTickMsg{m.spinner.id(), {}};
  EXPECT_FALSE(m.Update(tick));
  EXPECT_EQ(m.spinner.frame(), 0);
  m.TriggerLoad();
  EXPECT_TRUE(m.Update(tick));
  EXPECT_EQ(m.spinner.frame(), 1);
  EXPECT_FALSE(m.Update(tui::SpinnerTickMsg{m.spinner.id() + 1000, {}})) << "another spinner's";
}

// The list load against a loopback server.
class DriverFetchTest : public DriverListTest {
 protected:
  void SetUp() override {
    // This override replaces the base set-up, so it has to be called by hand to get the fixed
    // colour profile.
    DriverListTest::SetUp();
    api::GlobalHttpInit();
    // The process id and the test name keep the cache directories apart, so tests running at the
    // same time do not read or delete each other's answers.
    cacheDir_ = std::filesystem::temp_directory_path() /
                ("lapdeck-driver-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fresh();
  }
  // A new client over an empty cache, so that earlier answers are not served from it.
  void fresh() {
    // The old cache files are removed before the new client is made on the same directory. Routes
    // are cleared too, so a test that calls this midway has to serve again whatever it needs.
    // Models made earlier keep the client they were given.
    server_.ClearRoutes();
    std::filesystem::remove_all(cacheDir_);
    client_ = std::make_shared<api::OpenF1Client>(server_.base(), std::chrono::seconds(5),
                                                  std::make_shared<api::FileCache>(cacheDir_));
  }
  void TearDown() override { std::filesystem::remove_all(cacheDir_); }

  // The race list the driver list reads first.
  static std::string racesThisYear() {
    // Built from the current year, as the request itself is, so the route keeps matching when the
    // year changes.
    return "/v1/sessions?session_name=Race&year=" + std::to_string(currentYear());
  }

  driverListLoadedMsg load() {
    // Calling the command runs the fetch right here and returns its message. The message is kept
    // in a local because As gives a pointer into it. A fatal assertion cannot be used in a
    // function that returns a value, hence the soft check and the empty result.
    tui::Msg msg = fetchDriverList(client_)();
    const auto* m = tui::As<driverListLoadedMsg>(msg);
    EXPECT_NE(m, nullptr);
    return m ? *m : driverListLoadedMsg{};
  }

  static constexpr const char* kDrivers9999 =
      R"([{"driver_number":44,"full_name":"Lewis HAMILTON","name_acronym":"HAM",)"
      R"("team_name":"Mercedes","team_colour":"27F4D2","session_key":9999}])";
  // Two races in order, so a test can tell that the driver list asked for is that of the last one,
  // 9165, and not of the first.
  static constexpr const char* kRaces =
      R"([{"session_key":9100,"session_name":"Race"},{"session_key":9165,"session_name":"Race"}])";
  static constexpr const char* kDrivers9165 =
      R"([{"driver_number":1,"full_name":"Max VERSTAPPEN","name_acronym":"VER",)"
      R"("team_name":"Red Bull Racing","team_colour":"3671C6","session_key":9165},)"
      R"({"driver_number":55,"full_name":"Carlos SAINZ","name_acronym":"SAI",)"
      R"("team_name":"Ferrari","team_colour":"F91536","session_key":9165}])";

  testing::HttpServer server_;
  std::filesystem::path cacheDir_;
  api::ClientRef client_;
};

TEST_F(DriverFetchTest, Session9999AnswersDirectly) {
  server_.Serve("/v1/drivers?session_key=9999", kDrivers9999);
  auto msg = load();
  EXPECT_FALSE(msg.err.has_value());
  ASSERT_TRUE(msg.drivers.has_value());
  ASSERT_EQ(msg.drivers->size(), 1u);
  EXPECT_EQ(msg.drivers->front().NameAcronym, "HAM");
  EXPECT_EQ(server_.Requests("/v1/sessions?session_name=Race"), 0);
}

// The last race run names the grid; session 9999 is not asked then.
TEST_F(DriverFetchTest, TheLastRaceRunNamesTheGrid) {
  server_.Serve(racesThisYear(), kRaces);
  server_.Serve("/v1/drivers?session_key=9165", kDrivers9165);

  DriverModel m = NewDriverModel(client_);
  m.Update(tui::WindowSizeMsg{100, 30});
  auto cmds = runs(m.TriggerLoad());
  ASSERT_EQ(cmds.size(), 1u);
  // Does by hand what the program's loop does: runs the command and feeds its message back to the
  // model. Until then the model stays in its loading state.
  m.Update(cmds[0]());
  EXPECT_FALSE(m.loading);
  auto ls = lines(m.View());
  EXPECT_EQ(ls[6], "  1    ┃  VER   Max VERSTAPPEN            Red Bull Racing");
  EXPECT_EQ(ls[7], "  55   ┃  SAI   Carlos SAINZ              Ferrari");
  EXPECT_EQ(server_.Requests("/v1/drivers?session_key=9999"), 0);
}

TEST_F(DriverFetchTest, FallbackFailures) {
  // As the fallback, this makes each route that is not served explicitly succeed with no rows, so
  // the only failure in a step is the one it sets up.
  auto empty = [](const testing::ServedRequest&) { return testing::Reply::Ok("[]"); };
  // No race run yet and 9999 fails: its error is shown.
  server_.SetFallback(empty);
  server_.Serve("/v1/drivers?session_key=9999", testing::Reply::Status(500));
  auto msg = load();
  ASSERT_TRUE(msg.err.has_value());
  EXPECT_NE(msg.err->Message().find("status 500"), std::string::npos) << msg.err->Message();
  EXPECT_FALSE(msg.drivers.has_value());

  // No race and 9999 empty: no list and no error, so the hint shows and "r" retries.
  fresh();
  server_.SetFallback(empty);
  msg = load();
  EXPECT_FALSE(msg.err.has_value()) << msg.err->Message();
  EXPECT_FALSE(msg.drivers.has_value());
  DriverModel m = NewDriverModel(client_);
  // The command is dropped, since the answer is already at hand from the direct fetch; this call
  // just puts the model into the loading state that the message then ends.
  m.TriggerLoad();
  m.Update(msg);
  EXPECT_EQ(lines(m.View())[1], "  No driver data. Select a race from Calendar first.");
  EXPECT_TRUE(m.TriggerLoad()) << "no list is held, so the next visit loads again";

  // 9999 empty and the race lookup fails: its error is shown, not the empty hint.
  fresh();
  server_.SetFallback(empty);
  server_.Serve(racesThisYear(), testing::Reply::Status(502));
  msg = load();
  ASSERT_TRUE(msg.err.has_value());
  EXPECT_NE(msg.err->Message().find("openf1 API returned status 502"), std::string::npos)
      << msg.err->Message();

  // The race's driver list fails: that error is shown.
  fresh();
  server_.SetFallback(empty);
  server_.Serve(racesThisYear(), kRaces);
  // Both earlier steps work here: the race list is found and names 9165. The error can then come
  // only from the last request in the chain.
  server_.Serve("/v1/drivers?session_key=9165", testing::Reply::Status(503));
  msg = load();
  ASSERT_TRUE(msg.err.has_value());
  EXPECT_NE(msg.err->Message().find("status 503"), std::string::npos);
}

// Each detail load asks for the whole session (every driver's rows in one request) and shows
// the driver's.
TEST_F(DriverFetchTest, DetailLoadsAskForTheSessionAndKeepOnlyTheDriversRows) {
  // Each answer but the team radio mixes rows of cars 4 and 55, and the radio has a clip of car 55
  // alone. Opening Norris must therefore keep two stints and one lap, pit stop and position, and
  // end with no radio at all.
  server_.Serve("/v1/stints?session_key=9165",
                R"([{"driver_number":4,"lap_start":1,"lap_end":20,"compound":"SOFT"},)"
                R"({"driver_number":55,"lap_start":1,"lap_end":30,"compound":"HARD"},)"
                R"({"driver_number":4,"lap_start":21,"lap_end":62,"compound":"HARD"}])");
  server_.Serve("/v1/laps?session_key=9165",
                R"([{"driver_number":55,"lap_number":1,"lap_duration":99.5},)"
                R"({"driver_number":4,"lap_number":1,"lap_duration":100.5}])");
  server_.Serve("/v1/pit?session_key=9165",
                R"([{"driver_number":55,"lap_number":20,"stop_duration":2.4,"lane_duration":20.1},)"
                R"({"driver_number":4,"lap_number":21,"stop_duration":3.1,"lane_duration":22.0}])");
  server_.Serve("/v1/position?session_key=9165",
                R"([{"driver_number":4,"position":5,"date":"2023-09-17T12:03:00+00:00"},)"
                R"({"driver_number":55,"position":1,"date":"2023-09-17T12:03:00+00:00"}])");
  server_.Serve("/v1/team_radio?session_key=9165",
                R"([{"driver_number":55,"recording_url":"https://x/a.mp3"}])");

  DriverModel m = NewDriverModel(client_);
  m.Update(tui::WindowSizeMsg{100, 40});
  m.Update(driverListLoadedMsg{grid(), std::nullopt});
  // Set directly, as if a sessions list had been seen; it decides the session in the five request
  // addresses.
  m.sessionKey = 9165;
  paste(m, "Lando");
  auto cmds = runs(press(m, "enter"));
  ASSERT_EQ(cmds.size(), 5u);
  for (const auto& c : cmds) m.Update(c());
  // The total is checked beside the count for each address, so an extra request to some other
  // address would be noticed too.
  EXPECT_EQ(server_.Requests(), 5);
  for (const char* t :
       {"/v1/stints?session_key=9165", "/v1/laps?session_key=9165", "/v1/pit?session_key=9165",
        "/v1/position?session_key=9165", "/v1/team_radio?session_key=9165"}) {
    EXPECT_EQ(server_.Requests(t), 1) << t;
  }
  EXPECT_FALSE(m.loading);
  ASSERT_EQ(m.stints.size(), 2u);
  // His second stint is the third row of the answer, with car 55's in between. Finding it at index
  // 1 shows that the filter drops the other car and keeps the order.
  EXPECT_EQ(m.stints[1].LapEnd, 62);
  ASSERT_EQ(m.pits.size(), 1u);
  EXPECT_EQ(m.pits[0].LapNumber, 21);
  ASSERT_EQ(m.laps.size(), 1u);
  EXPECT_EQ(*m.laps[0].LapDuration, 100.5);
  ASSERT_EQ(m.positions.size(), 1u);
  EXPECT_EQ(m.positions[0].Position, 5);
  EXPECT_TRUE(m.teamRadios.empty());
  auto ls = lines(m.View());
  EXPECT_TRUE(hasLine(ls, "   S L1-20  >  H L21-62"));
  EXPECT_TRUE(hasLine(ls, "  No team radio messages available."));
}

// A tour of three drivers of one race: the first detail sends five requests, the next ones none
// and open at once from the rows held; another session, or rows held over 15 minutes, are asked
// for again.
TEST_F(DriverFetchTest, LaterDriversOfTheSessionSendNoRequest) {
  server_.Serve("/v1/stints?session_key=9165",
                R"([{"driver_number":4,"lap_start":1,"lap_end":2,"compound":"SOFT"},)"
                R"({"driver_number":81,"lap_start":1,"lap_end":2,"compound":"HARD"}])");
  server_.Serve("/v1/laps?session_key=9165",
                R"([{"driver_number":4,"lap_number":1,"lap_duration":95.1},)"
                R"({"driver_number":4,"lap_number":2,"lap_duration":93.2},)"
                R"({"driver_number":81,"lap_number":1,"lap_duration":94.0},)"
                R"({"driver_number":81,"lap_number":2,"lap_duration":92.5}])");
  server_.Serve("/v1/pit?session_key=9165", "[]");
  server_.Serve("/v1/position?session_key=9165",
                R"([{"driver_number":81,"position":2,"date":"2023-09-17T12:03:00+00:00"}])");
  server_.Serve("/v1/team_radio?session_key=9165",
                R"([{"driver_number":81,"recording_url":"https://x/p.mp3"}])");
  TimePoint now = Now();
  // The clock reads now by reference, so adding to that variable later moves the model's time
  // without waiting.
  SetClockForTesting([&now] { return now; });
  DriverModel m = NewDriverModel(client_);
  m.Update(tui::WindowSizeMsg{100, 40});
  m.Update(driverListLoadedMsg{grid(), std::nullopt});
  m.sessionKey = 9165;
  // Opens a driver from whichever view is showing and returns how many loads that took. The box is
  // emptied first because going back keeps the old query, and a paste would be added to it.
  auto open = [&](const std::string& name) {
    if (m.view == driverDetailView) press(m, "b");
    press(m, "/");
    press(m, "esc");  // the search box cleared
    paste(m, name);
    auto cmds = runs(press(m, "enter"));
    for (const auto& c : cmds) m.Update(c());
    return cmds.size();
  };
  EXPECT_EQ(open("Lando"), 5u);
  EXPECT_EQ(server_.Requests(), 5);
  EXPECT_EQ(open("Oscar"), 0u) << "the same race: no command at all";
  EXPECT_EQ(open("Charles"), 0u);
  EXPECT_EQ(server_.Requests(), 5);
  EXPECT_EQ(server_.Requests("/v1/laps?session_key=9165"), 1);
  // Leclerc has no rows in the session; Piastri's come from the held rows, whole.
  EXPECT_TRUE(m.laps.empty());
  open("Oscar");
  ASSERT_EQ(m.selectedDriver->NameAcronym, "PIA");
  EXPECT_FALSE(m.loading) << "nothing is on its way";
  EXPECT_EQ(m.laps.size(), 2u);
  EXPECT_EQ(m.stints.size(), 1u);
  ASSERT_EQ(m.teamRadios.size(), 1u);
  EXPECT_EQ(m.teamRadios[0].RecordingURL, "https://x/p.mp3");
  EXPECT_TRUE(hasLine(lines(m.View()), "   H L1-2")) << "shown without a load";

  // No route is served for this session. What counts is that the five commands are issued at all,
  // since rows are held per session.
  m.sessionKey = 9100;
  EXPECT_EQ(open("Oscar"), 5u) << "another session";
  m.sessionKey = 9165;
  EXPECT_EQ(open("Oscar"), 0u) << "both sessions held";
  // Sixteen minutes is just past the 15 for which rows are reused, so the session that needed no
  // load a moment ago needs all five again.
  now += std::chrono::minutes(16);
  EXPECT_EQ(open("Oscar"), 5u) << "held rows grow old";
  // Puts the real clock back. The test clock refers to a local variable of this test and must not
  // be called after it ends.
  SetClockForTesting({});
}

const std::string kLapLegend = "  █ fast  █ mid  █ slow  █ best  ░ slow lap  ▾ pit";

// No time at all is different from a time of 0, and tests use both. The start stays empty unless a
// case depends on which of two equal laps was set first.
models::Lap carLap(int64_t car, int64_t n, std::optional<double> t, bool pitOut = false,
                   std::string start = "") {
  models::Lap l;
  l.DriverNumber = car;
  l.LapNumber = n;
  l.LapDuration = t;
  l.IsPitOutLap = pitOut;
  l.DateStart = std::move(start);
  return l;
}

// The session's laps as the laps load answers them: the shown driver's and everybody's.
driverLapsLoadedMsg sessionLaps(const DriverModel& m, const std::vector<models::Lap>& all) {
  // The message carries both the shown driver's rows and a shared copy of everybody's. It reads
  // the detail's session and driver from the model, so it has to be built after the driver is
  // opened.
  std::vector<models::Lap> mine;
  for (const auto& l : all) {
    if (l.DriverNumber == m.detailDriverNumber) mine.push_back(l);
  }
  return {mine, std::nullopt, m.detailSessionKey, m.detailDriverNumber,
          std::make_shared<const std::vector<models::Lap>>(all)};
}

// The line under the lap legend names the session's fastest lap, whoever drove it; pit-out laps
// and laps without a time never count. The shown driver's own gets a mark under its column.
TEST_F(DriverListTest, TheSessionsFastestLapIsNamedAndMarked) {
  struct Case {
    const char* what;
    std::vector<models::Lap> laps;
    std::string session;
    std::string line, mark;
  };
  const std::string t = "2023-09-17T12:";
  // The first case would give Norris's 90.0 if pit-out laps counted; without it, Piastri's 93.0
  // reads 1:33.000. In the tie Norris is listed first but started at 12:10, so Piastri's 12:08
  // wins. Car 99 has no driver record and is shown by number. Race and Sprint are named in the
  // text, while Qualifying becomes "session". The mark for lap 2 stands after two cells of indent
  // and one for lap 1.
  const Case cases[] = {
      {"a pit-out lap is left out",
       {carLap(4, 1, 95.0), carLap(4, 2, 90.0, true), carLap(81, 1, 93.0)},
       "Race",
       "  Fastest of the race: PIA lap 1 1:33.000",
       ""},
      {"laps without a time are left out",
       {carLap(4, 1, std::nullopt), carLap(4, 2, 0.0), carLap(4, 3, -5.0), carLap(81, 3, 93.0)},
       "Race",
       "  Fastest of the race: PIA lap 3 1:33.000",
       ""},
      {"a tie goes to the lap set first",
       {carLap(4, 5, 92.0, false, t + "10:00+00:00"),
        carLap(81, 4, 92.0, false, t + "08:00+00:00")},
       "Sprint",
       "  Fastest of the sprint: PIA lap 4 1:32.000",
       ""},
      {"the shown driver's own",
       {carLap(4, 1, 95.0), carLap(4, 2, 91.5), carLap(4, 3, 93.0), carLap(81, 2, 92.0)},
       "Race",
       "  ▲ Fastest of the race: NOR lap 2 1:31.500",
       "   ▲"},
      {"a car not in the list",
       {carLap(99, 7, 90.0), carLap(4, 1, 95.0)},
       "Qualifying",
       "  Fastest of the session: #99 lap 7 1:30.000",
       ""},
      {"no timed lap", {carLap(4, 1, std::nullopt), carLap(81, 2, 99.0, true)}, "Race", "", ""},
  };
  for (const Case& c : cases) {
    DriverModel m = withDrivers(grid(), 100, 40);
    m.sessionKey = 9165;
    m.sessionName = c.session;
    paste(m, "Lando");
    press(m, "enter");
    m.Update(sessionLaps(m, c.laps));
    EXPECT_EQ(tui::StripAnsi(m.fastestLine()), c.line) << c.what;
    EXPECT_EQ(tui::StripAnsi(m.fastestMark()), c.mark) << c.what;
    // In the detail: the mark right under the chart, the line under the legend.
    const auto ls = lines(m.renderDetailContent());
    auto at = std::find(ls.begin(), ls.end(), "   LAP TIMES");
    ASSERT_NE(at, ls.end()) << c.what;
    ASSERT_GE(ls.end() - at, 5) << c.what;
    if (!c.mark.empty()) EXPECT_EQ(*(at + 2), c.mark) << c.what;
    // Under the heading come the chart, then the mark if there is one, then the legend, so a mark
    // pushes the legend from the second line to the third.
    auto figures = at + (c.mark.empty() ? 2 : 3);
    EXPECT_TRUE(figures->starts_with("  █ fast")) << c.what << ": " << *figures;
    // The lap figures take their own line at this width.
    if ((figures + 1)->starts_with("  Best:")) ++figures;
    EXPECT_EQ(*(figures + 1), c.line) << c.what;
  }

  // Another driver's answer brings the session's laps too; only the driver's rows are shown.
  DriverModel m = withDrivers(grid(), 100, 40);
  m.sessionKey = 9165;
  paste(m, "Lando");
  press(m, "enter");
  // The helper fills in the open driver, Norris, so the number and rows are changed to Piastri's
  // to imitate an answer requested for him. The session's laps in it are still of use: they serve
  // whichever driver is open.
  driverLapsLoadedMsg other = sessionLaps(m, {carLap(81, 1, 93.0), carLap(4, 1, 94.0)});
  other.driverNumber = 81;
  other.laps = {carLap(81, 1, 93.0)};
  m.Update(other);
  EXPECT_TRUE(m.laps.empty());
  EXPECT_EQ(tui::StripAnsi(m.fastestLine()), "  Fastest of the session: PIA lap 1 1:33.000");
  // Without the session's rows (a driver's rows alone) nothing is claimed for the session.
  DriverModel alone = withDrivers(grid(), 100, 40);
  paste(alone, "Lando");
  press(alone, "enter");
  // The last field, the session's laps, is left out and so is a null pointer. One driver's best
  // lap does not show who was fastest, so the line stays empty although his lap is held.
  alone.Update(driverLapsLoadedMsg{{carLap(4, 1, 94.0)}, std::nullopt, alone.detailSessionKey, 4});
  EXPECT_EQ(alone.laps.size(), 1u);
  EXPECT_EQ(alone.fastestLine(), "");
}

// A missing file gives no value instead of a failure, which lets the caller skip its test where
// the shared recordings are not present.
std::optional<std::string> readShared(const std::filesystem::path& rel) {
  std::ifstream in(std::filesystem::path(LAPDECK_SHARED_DIR) / "fixtures" / rel);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One session's records as the service answers them for every driver: the recorded files hold
// them split by driver, each an array.
std::optional<std::string> wholeSession(const std::string& prefix,
                                        const std::vector<models::Driver>& drivers) {
  std::string out;
  for (const auto& d : drivers) {
    auto part = readShared("openf1-2026/" + prefix + "_driver_number-" +
                           std::to_string(d.DriverNumber) + ".json");
    if (!part) return std::nullopt;
    // Takes what lies between the outermost brackets of each file and joins it with commas:
    // "[a,b]" and "[c]" become "[a,b,c]". The last closing bracket is searched for from the end,
    // so arrays inside the records do no harm.
    const size_t open = part->find('['), close = part->rfind(']');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    std::string inner = part->substr(open + 1, close - open - 1);
    // A driver without records has an empty array. Adding it would leave a stray comma and make
    // the joined text invalid JSON.
    if (inner.find_first_not_of(" \n\r\t") == std::string::npos) continue;
    out += (out.empty() ? "" : ",") + inner;
  }
  return "[" + out + "]";
}

// Miami 2026, the race: Norris's lap 35 (1:31.869) is the fastest, 0.080 s ahead of Piastri's
// lap 30. Leclerc's detail names it; Norris's, opened next without a request, marks it under
// its column of his chart (he has no lap 2, so lap 35 is the 34th).
TEST_F(DriverFetchTest, MiamiRaceFastestLapIsNorrisLap35) {
  auto driversBody = readShared("openf1-2026/drivers_session_key-11280.json");
  auto stints = readShared("openf1-2026/stints_session_key-11280.json");
  auto pits = readShared("openf1-2026/pit_session_key-11280.json");
  if (!driversBody || !stints || !pits) GTEST_SKIP() << "shared openf1-2026 fixtures not found";
  auto drivers = models::ReadRecords<models::Driver>(*driversBody);
  ASSERT_TRUE(drivers.has_value());
  // The laps and positions are put together from one file per driver, so the driver list has to be
  // parsed first to know which files to read.
  auto laps = wholeSession("laps_session_key-11280", *drivers);
  auto positions = wholeSession("position_session_key-11280", *drivers);
  if (!laps || !positions) GTEST_SKIP() << "shared openf1-2026 laps or positions not found";
  server_.Serve("/v1/drivers?session_key=11280", *driversBody);
  server_.Serve("/v1/stints?session_key=11280", *stints);
  server_.Serve("/v1/pit?session_key=11280", *pits);
  server_.Serve("/v1/laps?session_key=11280", *laps);
  server_.Serve("/v1/position?session_key=11280", *positions);
  server_.Serve("/v1/team_radio?session_key=11280", "[]");

  DriverModel m = NewDriverModel(client_);
  m.Update(tui::WindowSizeMsg{120, 50});
  m.Update(driverListLoadedMsg{*drivers, std::nullopt});
  paste(m, "Charles");
  // No sessions list has been seen, so the session, 11280, comes from the driver's own record, as
  // the next check confirms.
  for (const auto& c : runs(press(m, "enter"))) m.Update(c());
  ASSERT_EQ(m.detailSessionKey, 11280);
  EXPECT_EQ(server_.Requests("/v1/laps?session_key=11280"), 1);
  EXPECT_EQ(m.laps.size(), 56u) << "Leclerc's laps of the 1,020";
  EXPECT_EQ(tui::StripAnsi(m.fastestLine()), "  Fastest of the race: NOR lap 35 1:31.869");
  EXPECT_EQ(m.fastestMark(), "");
  EXPECT_TRUE(
      hasLine(lines(m.renderDetailContent()), "  Fastest of the race: NOR lap 35 1:31.869"));

  press(m, "b");
  press(m, "/");
  press(m, "esc");
  paste(m, "Lando");
  EXPECT_TRUE(runs(press(m, "enter")).empty()) << "Norris opens from the held rows";
  // The total still stands at the five requests of Leclerc's detail.
  EXPECT_EQ(server_.Requests(), 5);
  // Norris carries number 1 in these recordings, not the 4 he has in the small grid above.
  ASSERT_EQ(m.detailDriverNumber, 1);
  const auto ls = lines(m.renderDetailContent());
  EXPECT_TRUE(hasLine(ls, "  ▲ Fastest of the race: NOR lap 35 1:31.869"));
  // Two cells of indent and then one per lap he has: his lap 35 is the 34th, so 33 blanks come
  // before the mark.
  EXPECT_TRUE(hasLine(ls, "  " + std::string(33, ' ') + "▲"));
  // At 120 columns the figures fit behind the legend on one line; at 100, as in the earlier test,
  // they may take a line of their own.
  EXPECT_TRUE(hasLine(ls, kLapLegend + "  Best: 1:31.869 (Lap 35)  Slowest: 1:33.842 (Lap 5)"))
      << "his best is the race's fastest";
}

// The detail's help line lists t (the clock) wherever that takes no row from the viewport.
TEST_F(DriverListTest, DetailHelpNamesTheClockKeyWhereItTakesNoRow) {
  struct Case {
    int width;
    bool listed;
    size_t rows;
  };
  // With a clip, so that the clip keys are in the line too.
  models::TeamRadio clip;
  clip.Date = "2024-03-02T15:04:00+00:00";
  clip.RecordingURL = "https://x.test/r.mp3";
  // At 80 columns the help already needs two rows, so the key fits in without cost. At 100 it
  // fills one row and the key would start a second, so it is left out. At 140 there is room for it
  // in the single row.
  for (const Case& c : {Case{80, true, 2}, Case{100, false, 1}, Case{140, true, 1}}) {
    DriverModel m = withDrivers(grid(), c.width, 30);
    press(m, "enter");
    m.Update(
        driverTeamRadioLoadedMsg{{clip}, std::nullopt, m.detailSessionKey, m.detailDriverNumber});
    const auto ls = lines(m.View());
    size_t at = ls.size();
    for (size_t i = 0; i < ls.size(); ++i) {
      if (ls[i].find("↑/↓ scroll") != std::string::npos) at = i;
    }
    ASSERT_LT(at, ls.size()) << c.width;
    // The help starts at the line with the scroll keys and runs to the end of the view, so what is
    // left from there is its height.
    const size_t rows = ls.size() - at;
    EXPECT_EQ(rows, c.rows) << c.width;
    std::string help;
    for (size_t i = at; i < ls.size(); ++i) help += ls[i] + "\n";
    EXPECT_EQ(help.find("t local/track") != std::string::npos, c.listed) << c.width << "\n" << help;
    EXPECT_NE(help.find("q quit"), std::string::npos) << c.width;
  }
}

// Opened from the list's own race (no meeting chosen), t shows the team radio in that race's
// track time, from the season's meetings.
TEST_F(DriverListTest, TheListsOwnRaceHasItsTrackClock) {
  DriverModel m = NewDriverModel(nullptr);
  m.Update(tui::WindowSizeMsg{100, 30});
  models::Meeting miami;
  miami.MeetingKey = 1284;
  miami.MeetingName = "Miami Grand Prix";
  miami.GMTOffset = "-04:00:00";
  m.Update(meetingsLoadedMsg{{miami}, std::nullopt, 2026});
  auto d = drv(44, "Lewis HAMILTON", "HAM", "Ferrari", "", 11280);
  // The driver's record is what ties the list to a meeting here, as none was chosen. Its key finds
  // the Miami entry, whose offset of -04:00:00 is shown as UTC-4.
  d.MeetingKey = 1284;
  m.Update(driverListLoadedMsg{std::vector<models::Driver>{d}, std::nullopt});
  press(m, "enter");
  // The shown clock is shared by the whole program, so it is set back to local straight after
  // rendering and before the check, and a failing check cannot leave it changed.
  setShownClock(ShownClock::Track);
  const std::string track = tui::StripAnsi(m.renderDetailContent());
  setShownClock(ShownClock::Local);
  EXPECT_NE(track.find("TEAM RADIO (Track Time · UTC-4)"), std::string::npos) << track;
}

// A driver whose session's stints are held shows them at once, while a load that failed for
// the driver before is asked for again.
TEST_F(DriverListTest, HeldRowsShowWhileTheOthersLoad) {
  DriverModel m = withDrivers(grid(), 100, 40);
  m.sessionKey = 9165;
  paste(m, "Lando");
  press(m, "enter");
  models::Stint hard;
  hard.DriverNumber = 81;
  hard.Compound = {"HARD"};
  hard.LapStart = 1;
  hard.LapEnd = 57;
  // An answer to Norris's request in which he has no stints himself, but whose session rows
  // include Piastri's. Those rows are what Piastri's detail can be drawn from later.
  m.Update(driverStintsLoadedMsg{
      {},
      std::nullopt,
      9165,
      4,
      std::make_shared<const std::vector<models::Stint>>(std::vector<models::Stint>{hard})});
  // A failed load leaves no session rows to hold, so the laps have to be requested again for the
  // next driver even though they were asked for once.
  m.Update(driverLapsLoadedMsg{{}, Error("status 502"), 9165, 4, {}});
  press(m, "b");
  press(m, "/");
  press(m, "esc");
  paste(m, "Oscar");
  const auto cmds = runs(press(m, "enter"));
  EXPECT_EQ(cmds.size(), 4u) << "laps, pit stops, places and team radio; the stints are held";
  // Four loads are still running, yet the detail is not in its loading state: the held stints are
  // enough to draw it, and the other sections fill in as their answers arrive.
  EXPECT_FALSE(m.loading);
  EXPECT_TRUE(m.detailViewReady);
  EXPECT_TRUE(hasLine(lines(m.View()), "   H L1-57")) << m.View();
}

// Each detail load that fails shows its error in its own section instead of "no data" (for the
// laps, instead of the row of dots); "r" in the detail view asks again for what failed only.
TEST_F(DriverFetchTest, AFailedDetailLoadShowsItsErrorAndRetryFillsIt) {
  struct Case {
    const char* target;
    const char* good;
    const char* noData;  // what a silent failure would show
    const char* filled;
  };
  // Each case pairs one address with an answer, the text its section shows without data, and a
  // piece of text that can come only from that answer, such as 3.1 seconds drawn as "3.100s".
  const Case cases[] = {
      {"/v1/stints?session_key=9165", R"([{"driver_number":4,"lap_start":1,"lap_end":20}])",
       "No stint data available.", "L1-20"},
      {"/v1/laps?session_key=9165", R"([{"driver_number":4,"lap_number":7,"lap_duration":100.5}])",
       "·····", "(Lap 7)"},
      {"/v1/pit?session_key=9165", R"([{"driver_number":4,"lap_number":21,"stop_duration":3.1}])",
       "No pit stop data available.", "3.100s"},
      {"/v1/position?session_key=9165",
       R"([{"driver_number":4,"position":5,"date":"2023-09-17T12:03:00+00:00"}])",
       "No position data available.", "Start: P5"},
      {"/v1/team_radio?session_key=9165",
       R"([{"driver_number":4,"recording_url":"https://x/a.mp3"}])",
       "No team radio messages available.", "https://x/a.mp3"},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty cache; otherwise answers stored in the case before could be
    // used where this one needs a request to fail.
    fresh();
    server_.SetFallback([](const testing::ServedRequest&) { return testing::Reply::Ok("[]"); });
    server_.Serve(c.target, testing::Reply::Status(502, "<html>Bad Gateway</html>"));
    DriverModel m = NewDriverModel(client_);
    m.Update(tui::WindowSizeMsg{100, 40});
    m.Update(driverListLoadedMsg{grid(), std::nullopt});
    m.sessionKey = 9165;
    paste(m, "Lando");
    for (const auto& cmd : runs(press(m, "enter"))) m.Update(cmd());
    EXPECT_FALSE(m.loading) << c.target;
    std::string content = tui::StripAnsi(m.renderDetailContent());
    size_t at = content.find("  Error: openf1 API returned status 502 for ");
    ASSERT_NE(at, std::string::npos) << c.target << "\n" << content;
    std::string line = content.substr(at, content.find('\n', at) - at);
    EXPECT_NE(line.find("r retry"), std::string::npos) << line;
    // The screen is 100 wide, so the error line, retry hint included, has to stay two cells short
    // of the edge.
    EXPECT_LE(tui::VisibleWidth(line), 98) << line;
    EXPECT_EQ(content.find(c.noData), std::string::npos) << c.target << "\n" << content;
    // Starting ten characters on skips the error just found, which begins with two spaces and
    // "Error:", so any further hit would be a second one.
    EXPECT_EQ(content.find("Error:", at + 10), std::string::npos) << "one failure, one error";

    server_.Serve(c.target, c.good);
    // The first five requests are forgotten here, so the counts that follow belong to the retry
    // alone.
    server_.ResetCounts();
    for (const auto& cmd : runs(press(m, "r"))) m.Update(cmd());
    EXPECT_EQ(server_.Requests(c.target), 1) << c.target;
    EXPECT_EQ(server_.Requests(), 1) << c.target << ": only the failed load is asked again";
    EXPECT_FALSE(m.loading) << c.target;
    content = tui::StripAnsi(m.renderDetailContent());
    EXPECT_NE(content.find(c.filled), std::string::npos) << c.target << "\n" << content;
    EXPECT_EQ(content.find("Error:"), std::string::npos) << c.target << "\n" << content;
    // With the failure filled there is nothing left to repeat, and the sections that came back
    // empty do not count as failed.
    EXPECT_TRUE(runs(press(m, "r")).empty()) << "without a failure r asks for nothing";
  }
}

}  // namespace
}  // namespace lapdeck::ui
