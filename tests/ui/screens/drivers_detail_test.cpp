// Tests of the Drivers tab's race analysis of one driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drivers_test_support.hpp"
#include "models/records.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/format.hpp"
#include "ui/common/styles.hpp"
#include "ui/screens/calendar.hpp"
#include "ui/screens/drivers.hpp"
#include "ui/screens/race.hpp"

namespace lapdeck::ui {
namespace {

using driver_test::hasLine;
using driver_test::lines;
using driver_test::rep;

// The driver most of these tests open. His number is the one positionsOf() writes, and his session
// key is the one the detail view uses when no race was chosen.
models::Driver hamilton() {
  models::Driver d;
  d.DriverNumber = 44;
  d.FullName = "Lewis HAMILTON";
  d.NameAcronym = "HAM";
  d.TeamName = "Mercedes";
  d.TeamColour = "27F4D2";
  d.SessionKey = 9165;
  return d;
}

// The second row of the list opened() loads, so "down" from the first row reaches him. He shares
// the other driver's session key, which leaves the driver number as the only thing that tells
// their answers apart.
models::Driver norris() {
  models::Driver d;
  d.DriverNumber = 4;
  d.FullName = "Lando NORRIS";
  d.NameAcronym = "NOR";
  d.TeamName = "McLaren";
  d.TeamColour = "FF8000";
  d.SessionKey = 9165;
  return d;
}

// A model in the detail view of `d` (first row), the detail loads asked for but not answered.
DriverModel opened(models::Driver d, int w = 100, int h = 40) {
  // No client is passed: what the model knows comes from the messages a test sends or the fields
  // it sets.
  DriverModel m = NewDriverModel(nullptr);
  m.Update(tui::WindowSizeMsg{w, h});
  // The list has to be in before Enter, which opens the selected row. Opening norris() himself
  // puts him in the list twice, which does no harm to the first row.
  m.Update(driverListLoadedMsg{std::vector<models::Driver>{d, norris()}, std::nullopt});
  m.Update(tui::KeyFromName("enter"));
  return m;
}

// Sends a successful answer stamped with the session and driver the model holds at that moment, so
// it counts as the open driver's. Msg cannot be deduced and is named by the caller; it must be an
// aggregate in the order list, error, session key, driver number. To imitate an answer for some
// other driver, build the message by hand.
template <class Msg, class List>
void answer(DriverModel& m, List list) {
  m.Update(Msg{std::move(list), std::nullopt, m.detailSessionKey, m.detailDriverNumber});
}

// One sample per place, in order and a minute apart: the first at 15:00, the fourth at 15:03.
// Repeated places are kept, as are zero and negative ones, which stand for samples without a
// position.
std::vector<models::Position> positionsOf(const std::vector<int64_t>& ps) {
  std::vector<models::Position> out;
  for (size_t i = 0; i < ps.size(); ++i) {
    models::Position p;
    p.Position = ps[i];
    p.DriverNumber = 44;
    // The minute wraps after 60 samples, so a longer list would no longer have rising times.
    p.Date = Sprintf("2024-03-02T15:%02zu:00+00:00", i % 60);
    out.push_back(p);
  }
  return out;
}

// A lap with no start time, which is enough for the lap chart and its figures. Pass std::nullopt
// for a lap that was not timed.
models::Lap lap(int64_t n, std::optional<double> t, bool pitOut = false) {
  models::Lap l;
  l.LapNumber = n;
  l.LapDuration = t;
  l.IsPitOutLap = pitOut;
  return l;
}

// Either time may be std::nullopt, which differs from 0.0: a missing time shows dashes, a zero
// shows as a time.
models::Pit pit(int64_t lapNo, std::optional<double> stop, std::optional<double> lane) {
  models::Pit p;
  p.LapNumber = lapNo;
  p.StopDuration = stop;
  p.LaneDuration = lane;
  return p;
}

// The lap range includes both ends, and the compound is passed on exactly as spelled; the stint
// bar tells "SOFT" from "soft".
models::Stint stint(std::string compound, int64_t from, int64_t to) {
  models::Stint s;
  s.Compound = {std::move(compound)};
  s.LapStart = from;
  s.LapEnd = to;
  return s;
}

// The index is both the second of the clip's time and the number in its address, so an expected
// line shows which clip it is: clip 14 is at 15:04:14 and ends in r14.mp3. Above 60 clips the
// seconds would stop being a valid time.
std::vector<models::TeamRadio> radios(int n) {
  std::vector<models::TeamRadio> out;
  for (int i = 0; i < n; ++i) {
    models::TeamRadio r;
    r.Date = Sprintf("2024-03-02T15:04:%02d.123000+00:00", i);
    r.RecordingURL = Sprintf("https://x.test/r%02d.mp3", i);
    out.push_back(r);
  }
  return out;
}

// Compares bytes, escape sequences included, so it can look for styled text in raw output as well
// as for plain words.
bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// Builds the expected bytes with the same style renderer the screen uses. A match therefore needs
// the same colour, the same boldness and the same extent of text, and depends on the colour
// profile in force when it is called.
std::string fg(std::string_view color, std::string_view text, bool bold = false) {
  return tui::Style().Foreground(color).Bold(bold).Render(text);
}

class DriverDetailTest : public ::testing::Test {
 protected:
  // The profile is shared by the whole process. Setting it before each test makes the colour
  // checks independent of the terminal and of a test that changed it.
  void SetUp() override { tui::SetColorProfile(tui::ColorProfile::TrueColor); }
};

TEST_F(DriverDetailTest, HeaderStripeAndLoadingUntilStintsArrive) {
  DriverModel m = opened(hamilton());
  auto ls = lines(m.View());
  // Stops the test here if the view is shorter, since the lines below index into it.
  ASSERT_GE(ls.size(), 6u);
  EXPECT_EQ(ls[0], "");
  EXPECT_EQ(ls[1], "    #44    Lewis HAMILTON  HAM  Mercedes");
  EXPECT_EQ(ls[2], "  " + rep("━", 60));
  EXPECT_EQ(ls[3], "");
  EXPECT_EQ(ls[4], "  " + tui::StripAnsi(m.spinner.View()) + "  Loading driver data...");
  // No clips yet: no clip keys, and room for the clock key.
  EXPECT_EQ(
      ls[5],
      " ↑/↓ scroll  │  g/G top/bottom  │  ^d/^u page  │  t local/track  │  b back  │  q quit");
  const std::string v = m.View();
  // 27F4D2 in decimal: 0x27 is 39, 0xF4 is 244 and 0xD2 is 210, after the 48;2 that starts a
  // true-colour background.
  EXPECT_TRUE(contains(v, "48;2;39;244;210")) << "badge on the team colour";
  EXPECT_TRUE(contains(v, fg("#27F4D2", "Lewis HAMILTON", true)));

  // Laps come first on purpose: they must create the viewport without ending the loading state,
  // which waits for the stints.
  answer<driverLapsLoadedMsg>(m, std::vector<models::Lap>{lap(1, 90)});
  EXPECT_TRUE(m.loading) << "only the stints answer ends the loading state";
  EXPECT_TRUE(m.detailViewReady) << "any answer creates the viewport";
  answer<driverStintsLoadedMsg>(m, std::vector<models::Stint>{stint("SOFT", 1, 20)});
  EXPECT_FALSE(m.loading);
  ls = lines(m.View());
  EXPECT_EQ(ls[3], "") << "viewport starts with its blank line";
  EXPECT_EQ(ls[4], "   POSITION HISTORY");
  // The 37 rows the frame leaves: header 3, viewport 32, percentage, help.
  ASSERT_EQ(ls.size(), 37u);
  // Rows 0 to 2 are the header, 3 to 34 the viewport, 35 the percentage and 36 the help, which
  // makes the 37 rows left of a 40-row window.
  EXPECT_EQ(ls[3 + 32], "  100%") << "after a viewport of 32 lines; everything fits";
  EXPECT_NE(ls[36].find("b back"), std::string::npos);

  // The stripe is the window's width less 6, at most 60: 30 gives 24, 200 is capped at 60, and a
  // width of 3 leaves nothing to draw, so the row is empty.
  struct Case {
    int width;
    int stripe;
  };
  for (const Case& c : {Case{30, 24}, Case{3, 0}, Case{200, 60}}) {
    DriverModel n = opened(norris(), c.width, 40);
    EXPECT_EQ(lines(n.View())[2], c.stripe ? "  " + rep("━", c.stripe) : "") << c.width;
  }
  // With the colour field emptied, the badge must still get the same RGB values, this time looked
  // up by "Mercedes".
  DriverModel noColour = opened([] {
    auto d = hamilton();
    d.TeamColour = "";
    return d;
  }());
  EXPECT_TRUE(contains(noColour.View(), "48;2;39;244;210")) << "colour from the team name";
}

// A place that never changes gives the two summary lines and a blank one, with neither chart nor
// sequence.
TEST_F(DriverDetailTest, OnePositionAllRace) {
  DriverModel m = opened(hamilton());
  m.positions = positionsOf({5, 5, 5, 5, 5, 5});
  auto ls = lines(m.renderPositionChart());
  EXPECT_EQ(ls, (std::vector<std::string>{"  Start: P5  Finish: P5  ─ no change",
                                          "  Best: P5  Worst: P5", ""}));
  // No samples at all and samples without a usable position must read the same: the -1 entries are
  // dropped before the list is tested for emptiness.
  for (const auto& none : {std::vector<int64_t>{}, std::vector<int64_t>{-1, -1}}) {
    m.positions = positionsOf(none);
    EXPECT_EQ(lines(m.renderPositionChart()),
              (std::vector<std::string>{"  No position data available.", ""}))
        << none.size() << " samples";
  }
}

// Each case checks the plain first line and, separately, that the movement part wears the style
// for a gain, a loss or no change.
TEST_F(DriverDetailTest, MovementText) {
  struct Case {
    std::vector<int64_t> ps;
    std::string line;
    std::string colored;
  };
  // The movement is the first usable place less the last: 5 - 2 gives 3 gained, 2 - 7 gives 5
  // lost. What lies between does not count, so {4, 9, 4} is no change.
  const Case cases[] = {
      {{5, 3, 3, 2}, "  Start: P5  Finish: P2  ▲3 gained", styleDeltaUp.Render("▲3 gained")},
      {{2, 7}, "  Start: P2  Finish: P7  ▼5 lost", styleDeltaDown.Render("▼5 lost")},
      {{4, 9, 4}, "  Start: P4  Finish: P4  ─ no change", styleDeltaEqual.Render("─ no change")},
      // A served value at the end of the integer range: the difference still comes out exact.
      {{1, INT64_MAX},
       "  Start: P1  Finish: P9223372036854775807  ▼9223372036854775806 lost",
       styleDeltaDown.Render("▼9223372036854775806 lost")},
      // Samples without a position (null reads as 0, or below) are left out.
      {{0, 4, 0, INT64_MIN, 2},
       "  Start: P4  Finish: P2  ▲2 gained",
       styleDeltaUp.Render("▲2 gained")},
  };
  for (const auto& c : cases) {
    DriverModel m = opened(hamilton());
    m.positions = positionsOf(c.ps);
    const std::string out = m.renderPositionChart();
    // The line is compared without styles, so the next check is the one that catches a wrong
    // colour.
    EXPECT_EQ(lines(out)[0], c.line);
    EXPECT_TRUE(contains(out, c.colored)) << c.line;
  }
}

TEST_F(DriverDetailTest, ChartSpreadsChangesOverTheColumns) {
  DriverModel m = opened(hamilton(), 26, 40);  // chart width 20
  m.positions = positionsOf({1, 1, 3});
  std::string out = m.renderPositionChart();
  auto ls = lines(out);
  // The five lines are the movement, best and worst, the chart, the sequence of places and a
  // blank.
  ASSERT_EQ(ls.size(), 5u);
  EXPECT_EQ(ls[1], "  Best: P1  Worst: P3");
  EXPECT_EQ(ls[2], "  " + rep("█", 19) + "▁  P1-P3") << "without laps: the places in order";
  EXPECT_EQ(ls[3], "  P1 > P3") << "every place labelled";
  // The colour follows the place's rank within the range shown: the best place is green and the
  // worst red.
  EXPECT_TRUE(contains(out, fg("#00D26A", "█")));
  EXPECT_TRUE(contains(out, fg("#FF6A5C", "▁")));
  EXPECT_TRUE(contains(out, styleDeltaDown.Render(" > "))) << "a lost place";
  // The digit is styled apart from the "P" before it, so the search is for "1" alone.
  EXPECT_TRUE(contains(out, fg("#00D26A", "1", true))) << "best position bold green";

  // Five levels: each band gets its glyph height and colour.
  m.positions = positionsOf({1, 2, 3, 4, 5});
  out = m.renderPositionChart();
  // A column shows the place at index column * 4 / 19, rounded down: columns 0 to 4 give index 0,
  // 5 to 9 index 1, 10 to 14 index 2, 15 to 18 index 3, and only column 19 reaches index 4. The
  // last place therefore gets a single cell.
  EXPECT_EQ(lines(out)[2],
            "  " + rep("█", 5) + rep("▆", 5) + rep("▅", 5) + rep("▃", 4) + "▁  P1-P5");
  EXPECT_TRUE(contains(out, fg("#FFD700", "▆")));
  EXPECT_TRUE(contains(out, fg("#FF8700", "▅")));
  // The fourth band shares its red with the fifth, so it is the glyph's height that separates the
  // two.
  EXPECT_TRUE(contains(out, fg("#FF6A5C", "▃")));

  // Columns are the width less 6, kept between 20 and 60: 10 is raised to 20, 50 gives 44 and 200
  // is capped at 60.
  struct Case {
    int width;
    int columns;
  };
  for (const Case& c : {Case{10, 20}, Case{50, 44}, Case{200, 60}}) {
    DriverModel w = opened(hamilton(), c.width, 40);
    w.positions = positionsOf({2, 1});
    // The 2 is the left margin and the 7 the label after the chart, "  P1-P2".
    EXPECT_EQ(tui::VisibleWidth(lines(w.renderPositionChart())[2]), 2 + c.columns + 7) << c.width;
  }
}

TEST_F(DriverDetailTest, SequenceLineUpToTwentyChanges) {
  DriverModel m = opened(hamilton());
  m.positions = positionsOf({5, 3, 2, 1, 4});
  const std::string out = m.renderPositionChart();
  EXPECT_EQ(lines(out)[3], "  P5 > P3 > P2 > P1 > P4");
  // Each separator is coloured by the step it stands for, so this line of gains and one loss must
  // contain the style of a gain.
  EXPECT_TRUE(contains(out, styleDeltaUp.Render(" > ")));
  EXPECT_TRUE(contains(out, stylePositionFirst.Render("1")));

  std::vector<int64_t> twenty, twentyOne;
  // Alternates 10 and 11, so that no sample repeats the one before it and all twenty count as
  // changes. The list ends on 11, which makes the 12 added below a 21st change.
  for (int i = 0; i < 20; ++i) twenty.push_back(10 + i % 2);
  twentyOne = twenty;
  twentyOne.push_back(12);
  m.positions = positionsOf(twenty);
  auto ls = lines(m.renderPositionChart());
  ASSERT_EQ(ls.size(), 5u);
  // The whole sequence would take 20 * 3 + 19 * 3 = 117 cells, more than the 100-cell window, so
  // only its first 16 characters are compared.
  EXPECT_EQ(ls[3].substr(0, 16), "  P10 > P11 > P1");

  m.positions = positionsOf(twentyOne);
  ls = lines(m.renderPositionChart());
  ASSERT_EQ(ls.size(), 4u) << "21 changes: the chart, no sequence";
  EXPECT_EQ(ls[1], "  Best: P10  Worst: P12");
  // The label "  P10-P12" is 9 bytes of plain ASCII, so counting bytes from the end is exact
  // although the bars before it take several bytes each.
  EXPECT_EQ(tui::StripAnsi(ls[2]).substr(tui::StripAnsi(ls[2]).size() - 9), "  P10-P12");
}

TEST_F(DriverDetailTest, TeamRadioListsAtMostFifteen) {
  DriverModel m = opened(hamilton());
  // Set directly rather than through an answer: renderTeamRadio() draws from this field and needs
  // no viewport.
  m.teamRadios = radios(16);
  auto ls = lines(m.renderTeamRadio());
  // The count, 15 clips, the line for the one left out and a blank.
  ASSERT_EQ(ls.size(), 18u);
  EXPECT_EQ(ls[0], "  16 audio messages (open URL in browser to listen)");
  EXPECT_EQ(ls[1], "  📻 [15:04:00]  https://x.test/r00.mp3");
  EXPECT_EQ(ls[15], "  📻 [15:04:14]  https://x.test/r14.mp3");
  EXPECT_EQ(ls[16], "  ... and 1 more messages");
  EXPECT_EQ(ls[17], "");

  m.teamRadios = radios(15);
  ls = lines(m.renderTeamRadio());
  // Exactly 15 clips is the edge: all are listed and the "more messages" line is gone, hence one
  // line fewer for one clip fewer.
  ASSERT_EQ(ls.size(), 17u);
  EXPECT_EQ(ls[15], "  📻 [15:04:14]  https://x.test/r14.mp3");

  m.teamRadios.clear();
  EXPECT_EQ(lines(m.renderTeamRadio())[0], "  No team radio messages available.");
}

TEST_F(DriverDetailTest, ClipKeysChooseAmongTheListedClipsAndEnterSaysWhatPlays) {
  DriverModel m = opened(hamilton());
  // Goes through the message, unlike the tests that set teamRadios, because the keys below act on
  // an open detail view with its clips loaded.
  answer<driverTeamRadioLoadedMsg>(m, radios(16));
  // The clips whose time wears the selected row's style (lines() drops the styles).
  auto chosen = [&m] {
    std::vector<std::string> marked;
    std::stringstream styled(m.renderTeamRadio());
    for (std::string l; std::getline(styled, l);) {
      const std::string plain = tui::StripAnsi(l);
      // The count line and the "more messages" line have no bracket and are skipped; searching the
      // plain text keeps the bracket of a hyperlink sequence out of the way.
      const size_t open = plain.find('[');
      if (open == std::string::npos) continue;
      // The brackets belong to the styled text, so the closing one is included; without it the
      // rendered bytes would not match.
      const std::string time = plain.substr(open, plain.find(']') - open + 1);
      if (contains(l, styleSelected.Render(time))) marked.push_back(plain);
    }
    return marked;
  };
  // A clip is chosen as soon as the list arrives, before any key is pressed, and exactly one line
  // is marked.
  ASSERT_EQ(chosen(), std::vector<std::string>{"  📻 [15:04:00]  https://x.test/r00.mp3"});
  struct Step {
    const char* key;
    int cursor;
  };
  // p stops at the first clip, n at the last one listed (15 of 16); j scrolls, never moves it.
  const Step steps[] = {{"p", 0}, {"n", 1}, {"j", 1}, {"n", 2}, {"p", 1}};
  for (const Step& s : steps) {
    m.Update(tui::KeyFromName(s.key));
    EXPECT_EQ(m.radioCursor, s.cursor) << s.key;
  }
  // The cursor stands at 1, so 13 presses reach index 14, the last listed clip, and the other 7
  // must leave it there. The 16th clip is loaded but cannot be chosen.
  for (int i = 0; i < 20; ++i) m.Update(tui::KeyFromName("n"));
  EXPECT_EQ(m.radioCursor, 14);
  EXPECT_EQ(chosen(), std::vector<std::string>{"  📻 [15:04:14]  https://x.test/r14.mp3"});

  // Nothing on PATH plays: the line under the clips says what to install.
  const char* path = std::getenv("PATH");
  // A copy is needed because setenv may invalidate the pointer getenv returned.
  const std::string saved = path ? path : "";
  ::setenv("PATH", "/nonexistent-lapdeck-bin", 1);
  // The lookup of a player happens during this call, so PATH is changed just around it and the
  // rest of the process gets its own value back.
  m.Update(tui::KeyFromName("enter"));
  ::setenv("PATH", saved.c_str(), 1);
  const auto ls = lines(m.renderTeamRadio());
  // One line more than the 18 of the plain list: the message about the player stands between the
  // clips and the closing blank.
  ASSERT_EQ(ls.size(), 19u);
  EXPECT_EQ(ls[16], "  ... and 1 more messages");
  EXPECT_EQ(tui::StripAnsi(ls[17]), "  No audio player found: install mpv, ffmpeg or vlc");
  EXPECT_TRUE(contains(m.View(), "No audio player found")) << "the viewport shows the line";

  // Another driver starts on the first clip, with no line.
  m.Update(tui::KeyFromName("b"));
  // The list still has its first row selected, so this opens the same row again. Opening a detail
  // is thus what resets the cursor and the message, whichever driver it is.
  m.Update(tui::KeyFromName("enter"));
  answer<driverTeamRadioLoadedMsg>(m, radios(2));
  EXPECT_EQ(m.radioCursor, 0);
  // The count, two clips and a blank, so the message about the player is gone.
  EXPECT_EQ(lines(m.renderTeamRadio()).size(), 4u);
}

// n, p and Enter are offered only while there are clips to choose and play; at 80 columns the
// help line with them takes a second row, which the viewport gives up.
TEST_F(DriverDetailTest, HelpOffersTheClipKeysOnlyWithClips) {
  // Each case takes a model that is already open, with its stints in, to one state of the clips;
  // the checks after it are the same for all.
  struct Case {
    const char* state;
    std::function<void(DriverModel&)> reach;
    bool clipKeys;
  };
  const Case cases[] = {
      {"loading", [](DriverModel&) {}, false},
      {"no clips", [](DriverModel& m) { answer<driverTeamRadioLoadedMsg>(m, radios(0)); }, false},
      {"clips failed",
       [](DriverModel& m) {
         // Built by hand because answer() cannot carry an error. The keys must still be the open
         // driver's, or the message would be dropped and the case would test nothing.
         m.Update(driverTeamRadioLoadedMsg{{},
                                           Error("openf1 API returned status 500"),
                                           m.detailSessionKey,
                                           m.detailDriverNumber});
       },
       false},
      {"one clip", [](DriverModel& m) { answer<driverTeamRadioLoadedMsg>(m, radios(1)); }, true},
      {"more than are listed",
       [](DriverModel& m) { answer<driverTeamRadioLoadedMsg>(m, radios(16)); }, true},
      {"back and into a driver without clips",
       [](DriverModel& m) {
         // The first driver has clips, the second has none: the clip keys must not linger from the
         // driver just left.
         answer<driverTeamRadioLoadedMsg>(m, radios(3));
         m.Update(tui::KeyFromName("b"));
         m.Update(tui::KeyFromName("down"));
         m.Update(tui::KeyFromName("enter"));
         answer<driverStintsLoadedMsg>(m, std::vector<models::Stint>{stint("SOFT", 1, 20)});
         answer<driverTeamRadioLoadedMsg>(m, radios(0));
       },
       false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.state);
    DriverModel m = opened(hamilton(), 80, 30);
    // The stints end the loading state and create the viewport, whose height is checked below.
    answer<driverStintsLoadedMsg>(m, std::vector<models::Stint>{stint("SOFT", 1, 20)});
    tc.reach(m);
    const auto ls = lines(m.View());
    size_t at = 0;
    while (at < ls.size() && !contains(ls[at], "↑/↓ scroll")) ++at;
    // Without this, a help line that was not found would leave an empty text, and the cases that
    // expect no clip keys could pass on that check.
    ASSERT_LT(at, ls.size());
    std::string help;
    // The rows are joined because a hint may stand on either of them.
    for (size_t i = at; i < ls.size(); ++i) help += ls[i] + "\n";
    for (const char* hint : {"n/p clip", "enter play"}) {
      EXPECT_EQ(contains(help, hint), tc.clipKeys) << hint << "\n" << help;
    }
    EXPECT_TRUE(contains(help, "b back") && contains(help, "q quit")) << help;
    EXPECT_EQ(ls.size() - at, tc.clipKeys ? 2u : 1u) << help;
    // The frame's 27 rows less the blank, header and rule above, the percentage and the help.
    EXPECT_EQ(m.detailView.height(), 27 - 4 - (tc.clipKeys ? 2 : 1));
  }
}

TEST_F(DriverDetailTest, TeamRadioTimesAndAddresses) {
  struct Case {
    std::string date;
    std::string shown;
  };
  // Three ways to get a time: a date that parses is converted to the local clock, so 15:04:07 at
  // +02:00 shows as 13:04:07; one that does not parse shows the characters where the time would
  // stand; one too short for that shows dashes.
  const Case cases[] = {
      {"2024-03-02T15:04:07.123000+00:00", "15:04:07"},
      {"2024-03-02T15:04:07+02:00", "13:04:07"},  // the local clock (UTC here)
      {"2024-03-02 xx:yy:zz", "xx:yy:zz"},        // unparsable but long enough
      {"2024-03-02", "--:--:--"},
      {"", "--:--:--"},
  };
  for (const auto& c : cases) {
    DriverModel m = opened(hamilton());
    models::TeamRadio r;
    r.Date = c.date;
    r.RecordingURL = "u";
    m.teamRadios = {r};
    EXPECT_EQ(lines(m.renderTeamRadio())[1], "  📻 [" + c.shown + "]  u") << c.date;
  }
  DriverModel narrow = opened(hamilton(), 40, 40);  // the rest of a 40-cell line: 22 cells
  models::TeamRadio r;
  r.Date = "2024-03-02T15:04:07Z";
  r.RecordingURL = "https://example.com/radio/VER_1.mp3";
  narrow.teamRadios = {r};
  const std::string out = narrow.renderTeamRadio();
  // The address has 35 characters and room for 22, so 21 of them are kept and the ellipsis takes
  // the last cell.
  EXPECT_EQ(lines(out)[1], "  📻 [15:04:07]  https://example.com/r…");
  EXPECT_TRUE(contains(out, fg("#FF8700", "📻")));
  // The whole address is a terminal hyperlink around the part shown.
  EXPECT_TRUE(contains(out, "\x1b]8;;https://example.com/radio/VER_1.mp3\x1b\\" +
                                fg("#00BFFF", "https://example.com/r…") + "\x1b]8;;\x1b\\"));

  // Only a web address without control characters becomes a link.
  for (const char* bad : {"javascript:alert(1)", "https://x.test/\x1b]8;;evil\x07", "file:///etc",
                          "https://x.test/a\nb"}) {
    // One address has a scheme that is no web address, one is a file, and two hold control
    // characters. The second contains the searched sequence itself, so the check also requires
    // that its escape character is not passed through to the text shown.
    r.RecordingURL = bad;
    narrow.teamRadios = {r};
    EXPECT_FALSE(contains(narrow.renderTeamRadio(), "\x1b]")) << "nor a sequence of its own";
  }
}

// Finds the lap legend in the whole detail content, together with any figures that follow it on
// the same line. The fallback text is there to be readable when a comparison fails.
std::string lapLine(const DriverModel& m) {
  for (const auto& l : lines(m.renderDetailContent())) {
    if (l.rfind("  █ fast", 0) == 0) return l;
  }
  return "(no legend)";
}

// The first four blocks look the same here because the colours are stripped; on screen the colour
// tells them apart.
const std::string kLegend = "  █ fast  █ mid  █ slow  █ best  ░ slow lap  ▾ pit";

TEST_F(DriverDetailTest, LapFiguresTakeALineOfTheirOwnWhenTheLegendLineWouldBeCut) {
  // Legend and figures take 50 + 51 = 101 cells. That fits the 118 a 120-column window leaves, but
  // not the 78 of an 80-column one, so there the figures move down a line.
  for (int width : {120, 80}) {
    DriverModel m = opened(hamilton(), width, 40);
    // Lap 1 has the longest time but is not the slowest named below: a first lap counts as a slow
    // lap, which leaves lap 3 with 92.2 s, or 1:32.200.
    m.laps = {lap(1, 95.0), lap(2, 89.1), lap(3, 92.2)};
    std::vector<std::string> ls = lines(tui::StripAnsi(m.renderDetailContent()));
    auto legend = std::find_if(ls.begin(), ls.end(),
                               [](const std::string& l) { return l.starts_with("  █ fast"); });
    ASSERT_NE(legend, ls.end()) << width;
    const std::string figures = "  Best: 1:29.100 (Lap 2)  Slowest: 1:32.200 (Lap 3)";
    if (width == 120) {
      EXPECT_EQ(*legend, kLegend + figures);
    } else {
      EXPECT_EQ(*legend, kLegend);
      ASSERT_NE(legend + 1, ls.end());
      EXPECT_EQ(*(legend + 1), figures);
    }
    // The content is laid out for the window's width less 2, with a floor of 40, and no line of it
    // may be wider.
    for (const auto& l : ls) EXPECT_LE(tui::VisibleWidth(l), std::max(width - 2, 40)) << l;
  }
}

// The scale is the racing laps': a start, a safety-car lap or a pit lap draws apart, so the
// spread of the green-flag laps shows; the best lap has its own colour.
TEST_F(DriverDetailTest, PitAndSlowLapsDrawApartFromTheRacingScale) {
  DriverModel m = opened(hamilton(), 120, 40);
  // A null, a negative and a zero duration (laps 4, 5 and 9) all count as laps without a time and
  // draw a dot; none of them may become the best lap.
  m.laps = {lap(1, 100.5), lap(2, 89.1, true), lap(3, 120.0), lap(4, std::nullopt), lap(5, -1.0),
            lap(6, 101.2), lap(7, 89.3),       lap(8, 91.2),  lap(9, 0.0),          lap(10, 90.25)};
  // Lap 3 has no pit-out flag, so this record is what makes it a pit lap. Lap 2 is one through its
  // flag alone.
  m.pits = {pit(3, 2.4, 22.0)};  // lap 3 ends in the pit lane
  EXPECT_EQ(lapLine(m), kLegend + "  Best: 1:29.100 (Lap 2)  Slowest: 1:31.200 (Lap 8)")
      << "the pit-out lap can be the best but a slow lap is never the slowest";
  // Lap 1 and the 101.2 s lap are slow laps, 2 and 3 pit laps; 7, 8 and 10 span the scale.
  EXPECT_EQ(tui::StripAnsi(m.renderLapChart()), "  ░▾▾··░█▁·▅");
  const std::string chart = m.renderLapChart();
  EXPECT_TRUE(contains(chart, fg("#00BFFF", "▾")));
  EXPECT_TRUE(contains(chart, fg("#00D26A", "█")));
  EXPECT_TRUE(contains(chart, fg("#FF6A5C", "▁")));
  const std::string out = m.renderDetailContent();
  EXPECT_TRUE(contains(out, fg("#C084FC", "1:29.100", true)));
  EXPECT_TRUE(contains(out, fg("#FF6A5C", "1:31.200")));

  // With no pit records left, the pit-out flag alone decides. Lap 2 is then both a racing lap and
  // the best one, so its bar takes the best lap's colour.
  m.pits.clear();
  m.laps = {lap(1, 95.0, true), lap(2, 90.0)};
  EXPECT_TRUE(contains(m.renderLapChart(), fg("#C084FC", "█", true))) << "the best lap marked";
  m.laps = {lap(1, 95.0, true)};
  // With one timed lap, and that one not a racing lap, there is a best but no slowest to name.
  EXPECT_EQ(lapLine(m), kLegend + "  Best: 1:35.000 (Lap 1)");
  m.laps = {lap(1, std::nullopt), lap(2, std::nullopt)};
  // Without any timed lap the legend stands alone, with no figures after it.
  EXPECT_EQ(lapLine(m), kLegend);
}

TEST_F(DriverDetailTest, WithoutColourTheLapLegendShowsTheBarsHeights) {
  DriverModel m = opened(hamilton());
  m.laps = {lap(1, 95.0), lap(2, 99.0)};
  // The profile is read while rendering, so it is switched for this one call and put back before
  // the check. Without colours the fast, mid and slow samples would all be the same block, so the
  // legend shows them by height.
  tui::SetColorProfile(tui::ColorProfile::None);
  const std::string plain = tui::StripAnsi(m.renderDetailContent());
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  EXPECT_NE(plain.find("  █ fast  ▄ mid  ▁ slow  █ best  ░ slow lap  ▾ pit"), std::string::npos)
      << plain;
}

TEST_F(DriverDetailTest, LapStripWidth) {
  struct Case {
    int width;
    int dots;
  };
  // No laps are loaded, so the strip is all dots: at most 70 of them, the width less 6 at 40
  // columns, and 40 for a window as narrow as 12.
  for (const Case& c : {Case{100, 70}, Case{40, 34}, Case{12, 40}}) {
    DriverModel m = opened(hamilton(), c.width, 40);
    const auto ls = lines(m.renderDetailContent());
    bool found = false;
    // Stops one line early because the strip is read from the line after the title.
    for (size_t i = 0; i + 1 < ls.size(); ++i) {
      if (ls[i] == "   LAP TIMES") {
        EXPECT_EQ(ls[i + 1], "  " + rep("·", c.dots)) << c.width;
        found = true;
      }
    }
    // If the title were missing, the loop would compare nothing; this makes that a failure.
    EXPECT_TRUE(found);
  }
}

TEST_F(DriverDetailTest, PitStopTable) {
  DriverModel m = opened(hamilton());
  EXPECT_EQ(lines(m.renderPitStops())[0], "  No pit stop data available.");
  // The stop times sit on both sides of each limit: 2.4 is below 2.5 and green, 2.5 and 3.499 are
  // yellow, and 3.5 is the first red one.
  m.pits = {pit(23, 2.4, 21.345), pit(45, 2.5, 20.0), pit(50, 3.499, 19.5), pit(60, 3.5, 25.25)};
  const std::string out = m.renderPitStops();
  auto ls = lines(out);
  // The header, the rule, four stops and a blank.
  ASSERT_EQ(ls.size(), 7u);
  EXPECT_EQ(ls[0], "  STOP    LAP   STOP TIME    PIT LANE");
  EXPECT_EQ(ls[1], "  " + rep("─", 35));
  EXPECT_EQ(ls[2], "  #1       23      2.400s     21.345s");
  EXPECT_EQ(ls[5], "  #4       60      3.500s     25.250s");
  EXPECT_TRUE(contains(out, fg("#00D26A", "2.400s", true)));
  EXPECT_TRUE(contains(out, fg("#FFD700", "2.500s"))) << "exactly 2.5 s is yellow";
  EXPECT_TRUE(contains(out, fg("#FFD700", "3.499s")));
  EXPECT_TRUE(contains(out, fg("#FF6A5C", "3.500s"))) << "exactly 3.5 s is red";
}

// Nulls (a lane time not taken, a lap without a number) and numbers too wide for their column
// show "--" in their cells.
TEST_F(DriverDetailTest, AbsentAndAbsurdPitNumbersShowDashes) {
  DriverModel m = opened(hamilton());
  // Each cell is judged by itself: the first row keeps its stop time although its lap and lane are
  // missing, while the second has nothing that fits.
  m.pits = {pit(0, 2.4, std::nullopt), pit(123456, 1e300, 1e12)};
  const auto ls = lines(m.renderPitStops());
  ASSERT_EQ(ls.size(), 5u);
  EXPECT_EQ(ls[2], "  #1       --      2.400s          --");
  EXPECT_EQ(ls[3], "  #2       --          --          --");
}

// OpenF1 sends "stop_duration": null for stops it did not time (every stop of Miami 2026).
TEST_F(DriverDetailTest, UntimedPitStopShowsDashesUnstyled) {
  DriverModel m = opened(hamilton());
  // An absent time, a timed zero and an ordinary stop. The first two must not be confused, or an
  // untimed stop would show as the fastest of all.
  m.pits = {pit(6, std::nullopt, 22.5), pit(27, 0.0, 22.5), pit(30, 3.1, 17.1)};
  const std::string out = m.renderPitStops();
  const auto ls = lines(out);
  ASSERT_EQ(ls.size(), 6u);
  EXPECT_EQ(ls[2], "  #1        6          --     22.500s");
  EXPECT_EQ(ls[3], "  #2       27      0.000s     22.500s") << "a timed zero is kept";
  EXPECT_EQ(ls[4], "  #3       30      3.100s     17.100s");
  // Searching the raw output for one unbroken run from the lap number to the dashes shows that no
  // escape sequence stands between them.
  EXPECT_TRUE(contains(out, "     6  " + std::string(8, ' ') + "--  ")) << "no colour codes";
  EXPECT_FALSE(contains(out, fg("#00D26A", "--", true)));
  EXPECT_TRUE(contains(out, fg("#00D26A", "0.000s", true)));
  EXPECT_TRUE(contains(out, fg("#FFD700", "3.100s")));
}

TEST_F(DriverDetailTest, StintBar) {
  DriverModel m = opened(hamilton());
  EXPECT_EQ(tui::StripAnsi(m.renderStintBar()),
            "  " + tui::StripAnsi(m.spinner.View()) + " Loading...");
  // An empty stint list means "loading" or "no data" depending on this flag alone, so the test
  // switches it by hand.
  m.loading = false;
  EXPECT_EQ(tui::StripAnsi(m.renderStintBar()), "  No stint data available.");

  m.stints = {stint("MEDIUM", 1, 30)};
  EXPECT_EQ(tui::StripAnsi(m.renderStintBar()), "   M L1-30 ");
  // The lower-case "soft" is there to show that compounds are matched exactly: it gets a "?" in
  // place of its letter.
  m.stints = {stint("SOFT", 1, 20), stint("HARD", 21, 70), stint("soft", 71, 72)};
  const std::string out = m.renderStintBar();
  EXPECT_EQ(tui::StripAnsi(out), "   S L1-20  >  H L21-70  >  ? L71-72 ");
  EXPECT_TRUE(contains(out, tyreBgStyle({"SOFT"}).Render(" S L1-20 ")));
  EXPECT_TRUE(contains(out, styleMuted.Render(" > ")));
}

TEST_F(DriverDetailTest, ScrollKeysAndWheel) {
  // The 5 are the three header rows, the percentage and the help line. The page and half-page
  // steps below, 12 and 6, follow from this height.
  DriverModel m = opened(hamilton(), 100, 20);  // viewport 12 lines: 17 rows less 5
  m.Update(tui::KeyFromName("j"));
  EXPECT_FALSE(m.detailViewReady) << "no viewport before the first answer; keys do nothing";

  answer<driverTeamRadioLoadedMsg>(m, radios(16));
  answer<driverStintsLoadedMsg>(m, std::vector<models::Stint>{});
  ASSERT_TRUE(m.detailViewReady);
  // The content must be well over two pages long, or the jumps below would be cut short at the
  // bottom and give other offsets.
  ASSERT_GT(m.detailView.TotalLines(), 30);
  // Presses a key and returns the offset after it. The checks build on one another, so their order
  // matters.
  auto key = [&](const std::string& k) {
    m.Update(tui::KeyFromName(k));
    return m.detailView.YOffset();
  };
  EXPECT_EQ(key("j"), 1);
  EXPECT_EQ(key("down"), 2);
  EXPECT_EQ(key("k"), 1);
  EXPECT_EQ(key("up"), 0);
  EXPECT_EQ(key("ctrl+u"), 0) << "half up at the top does nothing";
  EXPECT_EQ(key("ctrl+d"), 6);
  EXPECT_EQ(key("ctrl+u"), 0);
  EXPECT_EQ(key("pgdown"), 12) << "a page is the viewport's height";
  EXPECT_EQ(key("pgup"), 0);
  EXPECT_EQ(key(" "), 12);
  EXPECT_EQ(key("pgup"), 0);
  for (const char* unused : {"d", "u", "f", "l", "r"}) {
    EXPECT_EQ(key(unused), 0) << unused << " is not a key of the detail view";
  }
  // None of the keys above may have left the detail view, the unused letters included.
  EXPECT_EQ(m.view, driverDetailView);

  key("G");
  EXPECT_TRUE(m.detailView.AtBottom());
  auto ls = lines(m.View());
  EXPECT_TRUE(hasLine(ls, "  100%"));
  key("g");
  EXPECT_EQ(m.detailView.YOffset(), 0);
  EXPECT_TRUE(hasLine(lines(m.View()), "  0%"));
  // The largest offset puts the last line on the viewport's bottom row, hence the total less its
  // 12 lines.
  EXPECT_EQ(key("end"), m.detailView.TotalLines() - 12);
  EXPECT_EQ(key("home"), 0);

  tui::MouseMsg wheel;
  wheel.button = tui::MouseButton::WheelDown;
  m.Update(wheel);
  // One notch of the wheel moves three lines.
  EXPECT_EQ(m.detailView.YOffset(), 3);
  wheel.button = tui::MouseButton::WheelUp;
  m.Update(wheel);
  EXPECT_EQ(m.detailView.YOffset(), 0);

  // Scrolling survives later answers.
  key("ctrl+d");
  answer<driverLapsLoadedMsg>(m, std::vector<models::Lap>{lap(1, 90)});
  // A new answer renders the content again; the offset of 6 from the half page down must outlast
  // that.
  EXPECT_EQ(m.detailView.YOffset(), 6);
}

TEST_F(DriverDetailTest, LateAnswersForAnotherDriverAreDropped) {
  DriverModel m = opened(hamilton());  // HAM, session 9165 (his own)
  // Kept before leaving the first driver, for the messages built by hand below.
  const int64_t session = m.detailSessionKey;
  ASSERT_EQ(session, 9165);
  m.Update(tui::KeyFromName("b"));
  m.Update(tui::KeyFromName("down"));
  m.Update(tui::KeyFromName("enter"));  // NOR
  ASSERT_EQ(m.selectedDriver->NameAcronym, "NOR");

  // These five name driver 44 while driver 4 is open. answer() would stamp them with the open
  // driver, so they are written out. The session is the right one, so it is the number that gets
  // them dropped.
  m.Update(driverLapsLoadedMsg{{lap(1, 90)}, std::nullopt, session, 44});
  m.Update(driverPositionsLoadedMsg{positionsOf({1}), std::nullopt, session, 44});
  m.Update(driverPitsLoadedMsg{{pit(1, 2, 20)}, std::nullopt, session, 44});
  m.Update(driverTeamRadioLoadedMsg{radios(1), std::nullopt, session, 44});
  m.Update(driverStintsLoadedMsg{{stint("SOFT", 1, 2)}, std::nullopt, session, 44});
  EXPECT_TRUE(m.laps.empty());
  EXPECT_TRUE(m.positions.empty());
  EXPECT_TRUE(m.pits.empty());
  EXPECT_TRUE(m.teamRadios.empty());
  EXPECT_TRUE(m.stints.empty());
  EXPECT_TRUE(m.loading) << "Hamilton's stints do not end Norris's load";

  // The reverse case: the right driver with a session that is not his. Both keys have to match.
  m.Update(driverStintsLoadedMsg{{stint("HARD", 1, 70)}, std::nullopt, 1234, 4});
  EXPECT_TRUE(m.stints.empty()) << "another session's answer is dropped too";

  // With both keys right the answers are taken, which shows the earlier ones were dropped for
  // their keys and not because the view had stopped listening.
  m.Update(driverStintsLoadedMsg{{stint("HARD", 1, 70)}, std::nullopt, session, 4});
  m.Update(driverLapsLoadedMsg{{lap(1, 91)}, std::nullopt, session, 4});
  EXPECT_FALSE(m.loading);
  ASSERT_EQ(m.stints.size(), 1u);
  ASSERT_EQ(m.laps.size(), 1u);
  EXPECT_EQ(*m.laps[0].LapDuration, 91);
}

TEST_F(DriverDetailTest, BackBeforeStintsShowsLoadingUntilTheyArrive) {
  DriverModel m = opened(hamilton());
  m.Update(tui::KeyFromName("esc"));
  EXPECT_EQ(m.view, driverListView);
  EXPECT_TRUE(m.loading) << "going back leaves loading as it was";
  EXPECT_EQ(lines(m.View())[1], "  " + tui::StripAnsi(m.spinner.View()) + "  Loading drivers...");
  answer<driverLapsLoadedMsg>(m, std::vector<models::Lap>{lap(1, 90)});
  EXPECT_TRUE(m.laps.empty()) << "nothing is kept for a closed driver";
  EXPECT_TRUE(m.loading);
  // The stints of the driver just left still end the loading state, or the list would show its
  // spinner for good; their data is not stored.
  answer<driverStintsLoadedMsg>(m, std::vector<models::Stint>{stint("SOFT", 1, 2)});
  EXPECT_FALSE(m.loading);
  EXPECT_TRUE(m.stints.empty());
  EXPECT_FALSE(m.detailViewReady);
  EXPECT_EQ(lines(m.View())[0], "  DRIVER LOOKUP");
}

// A failure that follows data keeps the data shown; one without data shows its error, one line
// in place of the section's "no data" text.
TEST_F(DriverDetailTest, FailedLoadsShowTheirErrorUnlessDataIsShown) {
  DriverModel m = opened(hamilton());
  // Turns any of the five answer types into a failed one for the open driver. It is generic
  // because the types share these three field names.
  auto tag = [&](auto msg) {
    msg.err = Error("boom");
    msg.sessionKey = m.detailSessionKey;
    msg.driverNumber = m.detailDriverNumber;
    m.Update(msg);
  };
  answer<driverLapsLoadedMsg>(m, std::vector<models::Lap>{lap(1, 90)});
  // The failed message carries a list too, with 95 s in it, so the check below proves that a
  // failure's list is not taken over.
  tag(driverLapsLoadedMsg{{lap(1, 95)}, std::nullopt});
  ASSERT_EQ(m.laps.size(), 1u);
  EXPECT_EQ(*m.laps[0].LapDuration, 90) << "an error leaves the list as it was";
  tag(driverPitsLoadedMsg{});
  tag(driverPositionsLoadedMsg{});
  tag(driverTeamRadioLoadedMsg{});
  tag(driverStintsLoadedMsg{});
  EXPECT_FALSE(m.loading) << "a failed stints load still ends the loading state";
  auto ls = lines(m.renderDetailContent());
  for (const char* none :
       {"  No position data available.", "  No stint data available.",
        "  No pit stop data available.", "  No team radio messages available."}) {
    EXPECT_FALSE(hasLine(ls, none)) << none;
  }
  int errors = 0;
  // Each comparison adds 0 or 1, which counts the sections showing exactly this line.
  for (const auto& l : ls) errors += l == "  Error: boom  r retry";
  // Pits, positions, radio and stints. Laps failed as well but had data, so that section keeps its
  // chart and shows no error.
  EXPECT_EQ(errors, 4);
  EXPECT_TRUE(hasLine(ls, "  ░")) << "the laps shown stay (lap 1, a slow lap)";
}

TEST_F(DriverDetailTest, MeetingSelectedWhileADetailIsOpen) {
  DriverModel m = opened(hamilton());
  answer<driverStintsLoadedMsg>(m, std::vector<models::Stint>{stint("SOFT", 1, 2)});
  answer<driverLapsLoadedMsg>(m, std::vector<models::Lap>{lap(1, 90)});
  m.Update(meetingSelectedMsg{});
  models::Session race;
  race.SessionKey = 7777;
  race.SessionName = "Race";
  m.Update(sessionsLoadedMsg{{race}, std::nullopt, 0});
  EXPECT_TRUE(m.TriggerLoad()) << "the list is fetched again behind the open detail";
  // The loading row is back although the stints are in, because the list and the detail share one
  // loading flag. The laps stay in the model meanwhile.
  auto ls = lines(m.View());
  EXPECT_EQ(ls[1], "    #44    Lewis HAMILTON  HAM  Mercedes");
  EXPECT_EQ(ls[4], "  " + tui::StripAnsi(m.spinner.View()) + "  Loading driver data...");
  EXPECT_EQ(m.laps.size(), 1u);

  // Answers of the open driver's session still land; the new session is for the next driver.
  answer<driverPitsLoadedMsg>(m, std::vector<models::Pit>{pit(3, 2.2, 20)});
  EXPECT_EQ(m.pits.size(), 1u);
  // The list's answer clears that flag and must leave the detail open, with the stints it had
  // before.
  m.Update(driverListLoadedMsg{std::vector<models::Driver>{hamilton(), norris()}, std::nullopt});
  EXPECT_FALSE(m.loading);
  EXPECT_EQ(m.view, driverDetailView);
  EXPECT_TRUE(hasLine(lines(m.View()), "   S L1-2"));
  m.Update(tui::KeyFromName("b"));
  m.Update(tui::KeyFromName("enter"));
  // Opening a driver again picks up the chosen race's key, where the first opening had used the
  // driver's own 9165.
  EXPECT_EQ(m.detailSessionKey, 7777);
}

// Returns std::nullopt when the file cannot be opened, which lets a test skip itself where the
// fixtures are not there. LAPDECK_SHARED_DIR must be a string literal, as one message below joins
// it to another literal.
std::optional<std::string> readShared(const std::string& rel) {
  std::ifstream in(std::filesystem::path(LAPDECK_SHARED_DIR) / "fixtures" / rel);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parses a fixture's body. A parse error fails the test through EXPECT but does not stop it: the
// caller goes on with an empty list.
template <class T>
std::vector<T> records(const std::string& body) {
  auto r = models::ReadRecords<T>(body);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : std::vector<T>{};
}

// For fixtures that hold several cars. The model does not sort records by driver number here, so
// the tests pass it one car's rows, in their original order.
template <class T>
std::vector<T> onlyCar(std::vector<T> all, int64_t n) {
  std::vector<T> out;
  for (auto& x : all) {
    if (x.DriverNumber == n) out.push_back(x);
  }
  return out;
}

TEST_F(DriverDetailTest, HungaryNorrisFromRealRecords) {
  auto drivers = readShared("openf1/drivers_session_key-9566.json");
  auto laps = readShared("openf1/laps_session_key-9566_driver_number-4.json");
  auto stints = readShared("openf1/stints_session_key-9566_driver_number-4.json");
  auto pos = readShared("openf1/position_session_key-9566_driver_number-4_driver_number-81.json");
  auto pits = readShared("openf1/pit_session_key-9566_driver_number-4_driver_number-81.json");
  // All five files are needed; the test is skipped rather than failed when one is missing.
  if (!drivers || !laps || !stints || !pos || !pits) {
    GTEST_SKIP() << "shared OpenF1 fixtures (session 9566) not found under " LAPDECK_SHARED_DIR;
  }
  DriverModel m = NewDriverModel(nullptr);
  m.Update(tui::WindowSizeMsg{200, 60});
  m.Update(driverListLoadedMsg{records<models::Driver>(*drivers), std::nullopt});
  // The name arrives as a single key message and filters the list, so Enter opens the match. The
  // number checked after it confirms which driver that was.
  m.Update(tui::KeyMsg{"", "Lando", false, true});
  ASSERT_FALSE(m.filteredDrivers.empty());
  m.Update(tui::KeyFromName("enter"));
  ASSERT_EQ(m.detailDriverNumber, 4);
  ASSERT_EQ(m.detailSessionKey, 9566) << "the driver's own session when no race was chosen";
  answer<driverLapsLoadedMsg>(m, records<models::Lap>(*laps));
  answer<driverPositionsLoadedMsg>(m, onlyCar(records<models::Position>(*pos), 4));
  answer<driverPitsLoadedMsg>(m, onlyCar(records<models::Pit>(*pits), 4));
  answer<driverTeamRadioLoadedMsg>(m, std::vector<models::TeamRadio>{});
  // Sent last because the stints are what end the loading state.
  answer<driverStintsLoadedMsg>(m, records<models::Stint>(*stints));

  auto ls = lines(m.View());
  EXPECT_EQ(ls[1], "    #4    Lando NORRIS  NOR  McLaren");
  EXPECT_TRUE(hasLine(ls, "  Start: P1  Finish: P2  ▼1 lost"));
  EXPECT_TRUE(hasLine(ls, "  Best: P1  Worst: P5"));
  // 17 places in a row, under the limit of 20, so the sequence is still written out.
  EXPECT_TRUE(hasLine(
      ls, "  P1 > P2 > P3 > P4 > P3 > P2 > P3 > P4 > P5 > P3 > P2 > P3 > P4 > P3 > P2 > P1 > P2"));
  EXPECT_TRUE(hasLine(ls, "   M L1-17  >  H L18-45  >  M L46-70"));
  EXPECT_TRUE(hasLine(ls, kLegend + "  Best: 1:21.712 (Lap 50)  Slowest: 1:26.787 (Lap 68)"))
      << "the slowest racing lap: neither lap 1 (1:29.812) nor lap 18 out of the pits (1:41.807)";
  EXPECT_TRUE(hasLine(ls, "  #1       17          --     21.800s")) << "no stationary time";
  EXPECT_TRUE(hasLine(ls, "  #2       45          --     21.200s"));
  EXPECT_TRUE(hasLine(ls, "  No team radio messages available."));
  EXPECT_TRUE(hasLine(ls, "  100%"));
}

// Leclerc's Miami 2026 race: the places by lap, and the lap chart on his racing laps.
TEST_F(DriverDetailTest, MiamiLeclercChartsOnTheLapAxisAndTheRacingScale) {
  auto laps = readShared("openf1-2026/laps_session_key-11280_driver_number-16.json");
  auto pos = readShared("openf1-2026/position_session_key-11280_driver_number-16.json");
  auto pits = readShared("openf1-2026/pit_session_key-11280.json");
  if (!laps || !pos || !pits) GTEST_SKIP() << "shared openf1-2026 fixtures not found";
  models::Driver leclerc = hamilton();
  // Only the number is changed: the name in the header plays no part in this test.
  leclerc.DriverNumber = 16;
  DriverModel m = opened(leclerc, 120, 50);
  answer<driverLapsLoadedMsg>(m, records<models::Lap>(*laps));
  answer<driverPositionsLoadedMsg>(m, records<models::Position>(*pos));
  answer<driverPitsLoadedMsg>(m, onlyCar(records<models::Pit>(*pits), 16));

  // 56 laps have a start (lap 2 has none): a column each, first and last lap under the ends.
  const auto byLap = m.positionByLap();
  // One pair of lap number and place for each lap that has a start time.
  ASSERT_EQ(byLap.size(), 56u);
  EXPECT_EQ(byLap.front(), (std::pair<int64_t, int64_t>{1, 1}))
      << "P3 off the grid, P1 after lap 1";
  EXPECT_EQ(byLap.back().first, 57);
  EXPECT_EQ(byLap.back().second, 6);
  const auto chart = lines(m.renderPositionChart());
  ASSERT_GE(chart.size(), 4u);
  // Margin, one column per lap, and 8 cells for the label "  P1-P11". With 56 laps the chart stays
  // below its cap of 60 columns, so nothing has to be squeezed.
  EXPECT_EQ(tui::VisibleWidth(chart[2]), 2 + 56 + 8) << chart[2];
  EXPECT_TRUE(tui::StripAnsi(chart[2]).ends_with("  P1-P11")) << chart[2];
  // "Lap 1" and "Lap 57" take 5 + 6 = 11 cells; filling up to 56 puts the end of the second label
  // under the last column.
  EXPECT_EQ(chart[3], "  Lap 1" + std::string(56 - 11, ' ') + "Lap 57");

  // Lap 1, the safety-car laps (6 to 11, up to 151.9 s) and the stop on lap 21 stand apart; on
  // the racing laps' scale (92.5 to 95.5 s) laps 28 to 53 spread over several heights, where
  // the whole range would draw them all as one or two.
  const std::string plain = tui::StripAnsi(m.renderLapChart());
  ASSERT_EQ(codePointCount(plain), 2 + 56);
  // Counted in code points, since each block takes several bytes. From lap 3 on a cell's index is
  // the lap number less 2, so lap 21 is at 19, and indexes 26 to 51 are laps 28 to 53.
  const std::string cells = codePointSlice(plain, 2, 56);
  EXPECT_EQ(codePointSlice(cells, 0, 1), "░") << "lap 1";
  EXPECT_EQ(codePointSlice(cells, 19, 1), "▾") << "lap 21, into the pits";
  std::set<std::string> heights;
  for (int i = 26; i < 52; ++i) heights.insert(codePointSlice(cells, i, 1));
  // The mark of a slow lap is not a height on the scale and must not help to reach the four.
  heights.erase("░");
  EXPECT_GE(heights.size(), 4u) << cells;
}

TEST_F(DriverDetailTest, TitleNamesTheMeetingAndTheSession) {
  DriverModel m = NewDriverModel(nullptr);
  m.Update(tui::WindowSizeMsg{100, 40});
  models::Meeting miami;
  miami.MeetingKey = 1284;
  miami.MeetingName = "Miami Grand Prix";
  // The list's own session first: its meeting comes from the season's meetings.
  m.Update(meetingsLoadedMsg{{miami}, std::nullopt, 2026});
  models::Driver d = hamilton();
  d.MeetingKey = 1284;
  // The driver's meeting key is what links him to the meeting loaded above; no meeting has been
  // chosen yet.
  m.Update(driverListLoadedMsg{std::vector<models::Driver>{d}, std::nullopt});
  m.Update(tui::KeyFromName("enter"));
  // The title takes row 2, where the stripe stands when no meeting is known.
  EXPECT_EQ(lines(m.View())[2], "  Miami Grand Prix · Race");
  m.Update(tui::KeyFromName("b"));

  // A meeting chosen in the calendar, and its sessions' race.
  miami.MeetingName = "Japanese Grand Prix";
  m.Update(meetingSelectedMsg{miami});
  // Qualifying comes first in the list, so the race has to be found by its name and not by its
  // place.
  models::Session q, r;
  q.SessionName = "Qualifying";
  r.SessionName = "Race";
  r.SessionKey = 11280;
  m.Update(sessionsLoadedMsg{{q, r}, std::nullopt, 1284});
  m.Update(driverListLoadedMsg{std::vector<models::Driver>{d}, std::nullopt});
  m.Update(tui::KeyFromName("enter"));
  // The chosen meeting has the same key as the one in the season's list but another name, which
  // shows that the choice is what the title uses.
  EXPECT_EQ(lines(m.View())[2], "  Japanese Grand Prix · Race");
}

TEST_F(DriverDetailTest, SingaporeTeamRadioFromRealRecords) {
  auto body = readShared("openf1/supplementary-singapore-2023/team_radio_session_key-9165.json");
  if (!body) GTEST_SKIP() << "shared OpenF1 fixture (team radio 9165) not found";
  DriverModel m = opened(hamilton());
  // Set directly, so the clips need not belong to the driver whose detail is open.
  m.teamRadios = onlyCar(records<models::TeamRadio>(*body), 1);
  auto ls = lines(m.renderTeamRadio());
  ASSERT_EQ(ls.size(), 4u);
  EXPECT_EQ(ls[0], "  2 audio messages (open URL in browser to listen)");
  EXPECT_EQ(ls[1].rfind("  📻 [11:56:04]  https://livetiming.formula1.com/", 0), 0u) << ls[1];
  // Margin 2, symbol 2, space 1, the bracketed time 10, gap 2, then 80 cells of address.
  EXPECT_EQ(tui::VisibleWidth(ls[1]), 2 + 2 + 1 + 10 + 2 + 80)
      << "the address takes the rest of the viewport's 98 cells";
  // The text shown may be cut, but the link has to carry the whole address.
  EXPECT_TRUE(contains(m.renderTeamRadio(), "\x1b]8;;" + m.teamRadios[0].RecordingURL + "\x1b\\"));
}

}  // namespace
}  // namespace lapdeck::ui
