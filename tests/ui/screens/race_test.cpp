// Tests of the Race tab: sessions, classification, race control, weather, overtakes.
#include "ui/screens/race.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "api/cache.hpp"
#include "api/openf1.hpp"
#include "click_test_support.hpp"
#include "favourite_test_support.hpp"
#include "support/http_server.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/clock.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/sprintf.hpp"
#include "ui/common/text.hpp"

namespace lapdeck::ui {
namespace {

using models::Driver;
using models::Meeting;
using models::Overtake;
using models::RaceControl;
using models::Session;
using models::SessionResult;
using models::Weather;

// Flattens a command tree into the messages it yields, running each leaf on the calling thread and
// in child order, so a caller can rely on positions such as the sessions answer coming before the
// spinner's tick. An empty command gives an empty vector. Timer commands are left out, which keeps
// a test from waiting on the spinner's repeats. The messages are only returned; passing them to
// Update is the caller's step.
std::vector<tui::Msg> runAll(const tui::Cmd& c) {
  std::vector<tui::Msg> out;
  if (!c) return out;
  if (c.kind() == tui::Cmd::Kind::Batch) {
    for (const auto& child : c.children()) {
      auto more = runAll(child);
      out.insert(out.end(), more.begin(), more.end());
    }
  } else if (c.kind() == tui::Cmd::Kind::Run || c.kind() == tui::Cmd::Kind::Immediate) {
    out.push_back(c());
  }
  return out;
}

// Commands that would reach the network (spinner ticks are Immediate, their repeats Timers).
int countRuns(const tui::Cmd& c) {
  // An empty command holds no work, so callers can count the result of an Update that returned
  // nothing without checking it first.
  if (!c) return 0;
  if (c.kind() == tui::Cmd::Kind::Batch) {
    int n = 0;
    // A batch counts as the sum of its leaves at whatever depth. The command of a newly selected
    // meeting, a sessions load beside a spinner tick, therefore counts 1, and a session load
    // counts 5.
    for (const auto& child : c.children()) n += countRuns(child);
    return n;
  }
  return c.kind() == tui::Cmd::Kind::Run ? 1 : 0;
}

tui::Msg key(const std::string& name) { return tui::KeyFromName(name); }

// Splits on newlines the way getline does: a newline at the end adds no empty last element, and an
// empty string gives no elements. A results table with its title, column names, rule and one row
// is therefore 4 elements, and the first row sits at index 3.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Reads in binary mode so that the bytes reach the parser unchanged. A file that cannot be opened
// gives an empty string rather than an error, so callers have to check for the file or for the
// parse result themselves.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The key 1241 ties the helpers together: session() writes it into each session and openMeeting()
// tags its answer with it. An answer tagged with another key than the shown meeting's is dropped,
// so a test that changes the key here must change the tag too. The GMT offset stays unset; the
// test that needs track time fills it in.
Meeting hungary() {
  Meeting m;
  m.MeetingKey = 1241;
  m.MeetingName = "Hungarian Grand Prix";
  m.MeetingOfficialName = "FORMULA 1 HUNGARIAN GRAND PRIX 2024";
  m.Location = "Budapest";
  m.CountryCode = "HU";
  m.DateStart = "2024-07-19T11:30:00+00:00";
  m.DateEnd = "2024-07-21T15:00:00+00:00";
  return m;
}

// Gives each session the meeting key 1241, whatever meeting the test is about. The model goes by
// the key on the message and not by this one: the stale-answer test has a session built here
// accepted for meeting 1242.
Session session(int64_t key, std::string name, std::string type, std::string start) {
  Session s;
  s.SessionKey = key;
  s.SessionName = std::move(name);
  s.SessionType = std::move(type);
  s.MeetingKey = 1241;
  s.DateStart = std::move(start);
  return s;
}

// In date order, with the race last at index 2. Once the weekend is over that is the session
// preselected, which is why many tests start from cursor 2 and tag their answers with 9566.
std::vector<Session> hungarySessions() {
  return {session(9559, "Practice 1", "Practice", "2024-07-19T11:30:00+00:00"),
          session(9562, "Qualifying", "Qualifying", "2024-07-20T14:00:00+00:00"),
          session(9566, "Race", "Race", "2024-07-21T13:00:00+00:00")};
}

// Position 0 and an empty gap stand for the nulls of the API. The lap count is fixed at 70, which
// is the number expected in the LAPS column, and the duration stays unset, so tests of timed
// sessions add it themselves.
SessionResult result(int64_t pos, int64_t num, models::DynValue gap, double pts = 0) {
  SessionResult r;
  r.Position = pos;
  r.DriverNumber = num;
  r.GapToLeader = std::move(gap);
  r.NumberOfLaps = 70;
  r.Points = pts;
  return r;
}

// The colour is six hex digits without a leading mark, and may be empty. With an empty one the
// results table draws the bar in the colour that belongs to the team name, as the LEC row of the
// cell test expects.
Driver driver(int64_t num, std::string acr, std::string team, std::string colour) {
  Driver d;
  d.DriverNumber = num;
  d.NameAcronym = std::move(acr);
  d.TeamName = std::move(team);
  d.TeamColour = std::move(colour);
  return d;
}

// Category and flag keep their text in a value member, so they are assigned through it, unlike the
// date and the message. The date is passed as raw text, which lets tests feed stamps without a
// time, without seconds or with another offset.
RaceControl rc(std::string date, std::string category, std::string flag, std::string message) {
  RaceControl r;
  r.Date = std::move(date);
  r.Category.value = std::move(category);
  r.Flag.value = std::move(flag);
  r.Message = std::move(message);
  return r;
}

// Drives a model that has no client: the loads it asks for are counted with countRuns and not run,
// and the tests hand it the answers as messages. Tests that do run the loads use the derived
// fixture, which supplies a client and a local server.
class RaceDetailTest : public ::testing::Test {
 protected:
  // The colour profile and the time zone belong to the whole process, so setting them here also
  // undoes what an earlier test chose, such as TrueColor. The zone is fixed because the expected
  // texts hold local times like 13:03, and tzset is needed for the C library to take up the
  // changed variable.
  void SetUp() override {
    tui::SetColorProfile(tui::ColorProfile::None);
    setenv("TZ", "UTC", 1);
    tzset();
    model = NewRaceDetailModel(nullptr);
  }

  // A meeting shown and its sessions answered; returns the command of the session load.
  tui::Cmd openMeeting(std::vector<Session> sessions = hungarySessions()) {
    // The meeting has to come first, since the sessions answer is accepted only when its key is
    // that of the meeting shown. The command of this first step is dropped; the returned one
    // counts 5 loads when a started session was preselected and 0 when the weekend is still ahead.
    model.Update(meetingSelectedMsg{hungary()});
    return model.Update(sessionsLoadedMsg{std::move(sessions), std::nullopt, 1241});
  }

  RaceDetailModel model;
};

// Compares the whole view, so the hint and a help line of two keys are all that a model without a
// meeting draws. The last line ends without a newline, which other tests rely on when they count
// the rows of the help line.
TEST_F(RaceDetailTest, WithoutMeetingShowsTheCalendarHint) {
  EXPECT_EQ(tui::StripAnsi(model.View()),
            "\n  Select a race from the Calendar tab (press 3).\n\n 3 calendar  │  q quit ");
}

// Nothing may be asked of the network before a meeting is chosen, so the count is 0 although the
// command is not empty. Running it is possible without a client because its one message is the
// spinner's own tick.
TEST_F(RaceDetailTest, InitIsOnlyTheSpinnerTick) {
  tui::Cmd c = model.Init();
  EXPECT_EQ(countRuns(c), 0);
  auto msgs = runAll(c);
  ASSERT_EQ(msgs.size(), 1u);
  const auto* tick = tui::As<tui::SpinnerTickMsg>(msgs[0]);
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->id, model.spinner.id());
}

// Fills one meeting with results and a driver and moves the cursor before choosing another, so
// that each reset has something to undo. Only the sessions are asked for at that point: the
// results need a session key, and none is known until the sessions answer.
TEST_F(RaceDetailTest, MeetingSelectedResetsAndLoadsSessions) {
  model.SetSize(99, 40);
  openMeeting();
  model.Update(sessionResultsLoadedMsg{{result(1, 81, {})}, std::nullopt, 9566});
  model.Update(
      sessionDriversLoadedMsg{{driver(81, "PIA", "McLaren", "FF8000")}, std::nullopt, 9566});
  model.Update(key("]"));  // nothing to move to: Race is last
  // Takes the cursor from 2 to 1, so that finding it at 0 after the second meeting proves a reset.
  model.Update(key("["));

  Meeting other = hungary();
  other.MeetingKey = 1242;
  other.MeetingName = "Belgian Grand Prix";
  tui::Cmd c = model.Update(meetingSelectedMsg{other});
  EXPECT_EQ(model.meeting->MeetingKey, 1242);
  EXPECT_TRUE(model.sessions.empty());
  EXPECT_FALSE(model.results.has_value());
  EXPECT_FALSE(model.selectedSession.has_value());
  EXPECT_EQ(model.sessionCursor, 0);
  EXPECT_TRUE(model.loadingSessions);
  EXPECT_FALSE(model.loadingResults);
  EXPECT_EQ(model.drivers.size(), 1u) << "the driver map is kept until a session loads";
  EXPECT_EQ(countRuns(c), 1);

  std::string view = tui::StripAnsi(model.View());
  EXPECT_NE(view.find("Loading sessions..."), std::string::npos);
  EXPECT_NE(view.find("  Press Enter to load session results."), std::string::npos);
  EXPECT_NE(view.find("  No session selected."), std::string::npos);
}

// The session running or run last is preselected; before the weekend, the first, which shows the
// schedule and asks for nothing.
TEST_F(RaceDetailTest, PreselectsTheLatestSessionThatHasStarted) {
  // One moment in time with the index of the session it should preselect, counted in response
  // order, and whether that session's data should be asked for.
  struct Case {
    const char* now;
    int want;
    bool loads;
  };
  // Response order is not date order: the race comes first.
  const std::vector<Session> sessions = {
      session(9566, "Race", "Race", "2024-07-21T13:00:00+00:00"),
      session(9559, "Practice 1", "Practice", "2024-07-19T11:30:00+00:00"),
      session(9562, "Qualifying", "Qualifying", "2024-07-20T14:00:00+00:00")};
  // A session counts as started at its exact start time: at 11:30 on the Friday practice is chosen
  // and loaded. Between sessions the latest one already begun wins, so at 20:00 on the Saturday it
  // is qualifying at index 2, although the race stands before it in the response.
  const Case cases[] = {
      {"2024-07-22T10:00:00Z", 0, true},   // the weekend is over: the race
      {"2024-07-20T14:30:00Z", 2, true},   // during qualifying
      {"2024-07-20T20:00:00Z", 2, true},   // between sessions: the last one run
      {"2024-07-19T11:30:00Z", 1, true},   // practice has just begun
      {"2024-07-18T09:00:00Z", 0, false},  // nothing run yet: the first, as the schedule
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.now);
    const TimePoint now = *parseRFC3339(tc.now);
    // The clock must be set before the sessions answer arrives, because the preselection is made
    // while that answer is handled. A new model for each case keeps the choice of the case before
    // from taking part.
    SetClockForTesting([now] { return now; });
    model = NewRaceDetailModel(nullptr);
    tui::Cmd c = openMeeting(sessions);
    EXPECT_EQ(model.sessionCursor, tc.want);
    ASSERT_TRUE(model.selectedSession.has_value());
    EXPECT_EQ(model.selectedSession->SessionKey, sessions[tc.want].SessionKey);
    EXPECT_EQ(model.loadingResults, tc.loads);
    // The five loads are results, drivers, race control, weather and overtakes. Before the weekend
    // none of them is sent, as the sessions alone are enough to draw the schedule.
    EXPECT_EQ(countRuns(c), tc.loads ? 5 : 0);
  }
  // Before the weekend: each session's start in the local clock, not an empty results page.
  model.SetSize(80, 45);
  // The clock still stands at the last case, the Thursday before the weekend, so this model shows
  // the schedule. Its rows keep the order of the response, with the race above the practice that
  // is run first.
  const std::string view = tui::StripAnsi(model.View());
  EXPECT_NE(view.find(" SCHEDULE (Local Time · UTC)\n"
                      "  Race                Sun 21 Jul  13:00\n"
                      "  Practice 1          Fri 19 Jul  11:30\n"
                      "  Qualifying          Sat 20 Jul  14:00\n"),
            std::string::npos)
      << view;
  EXPECT_EQ(view.find("Press Enter"), std::string::npos);
  // During qualifying its pill carries the live mark.
  const TimePoint during = *parseRFC3339("2024-07-20T14:30:00Z");
  // Only the clock changes here; the model gets no message. The live mark must therefore be worked
  // out each time the pills are drawn and not when the sessions load.
  SetClockForTesting([during] { return during; });
  EXPECT_NE(tui::StripAnsi(model.renderSessionPills()).find("● Qualifying Sat 20"),
            std::string::npos);
  EXPECT_EQ(tui::StripAnsi(model.renderSessionPills()).find("● Race"), std::string::npos);
  // Gives back the default clock. The override is global, so without this line the tests that
  // follow would run at a moment in July 2024.
  SetClockForTesting({});
}

// An empty sessions answer ends the loading state but selects nothing, and the pill line shrinks
// to its two-cell margin. Enter with the cursor at 0 must be a no-op here, since there is no first
// session to read.
TEST_F(RaceDetailTest, MeetingWithoutSessions) {
  model.Update(meetingSelectedMsg{hungary()});
  tui::Cmd c = model.Update(sessionsLoadedMsg{{}, std::nullopt, 1241});
  EXPECT_FALSE(c);
  EXPECT_FALSE(model.loadingSessions);
  EXPECT_FALSE(model.selectedSession.has_value());
  EXPECT_EQ(model.renderSessionPills(), "  ");
  EXPECT_FALSE(model.Update(key("enter")));
  EXPECT_FALSE(model.selectedSession.has_value());
  EXPECT_NE(tui::StripAnsi(model.View()).find("  Press Enter to load session results."),
            std::string::npos);
}

// An answer with no rows leaves an empty list in results, which is not the same as no value at
// all. The first reads as "No results available.", the second as still waiting for a session or
// its load, and the drawing depends on the difference.
TEST_F(RaceDetailTest, SessionWithoutResults) {
  openMeeting();
  model.Update(sessionResultsLoadedMsg{{}, std::nullopt, 9566});
  EXPECT_FALSE(model.loadingResults);
  ASSERT_TRUE(model.results.has_value());
  EXPECT_TRUE(model.results->empty());
  EXPECT_EQ(tui::StripAnsi(model.renderResults(80)), " RESULTS\n  No results available.\n");
  // Cursor keys on an empty list leave everything at 0.
  for (const char* k : {"j", "k", "G", "g", "ctrl+d", "ctrl+u"}) {
    model.Update(key(k));
    EXPECT_EQ(model.resultsCursor, 0) << k;
    EXPECT_EQ(model.resultsScroll, 0) << k;
  }
}

// The answers may arrive in whatever order the network gives. Each panel fills as its own answer
// comes, while the loading state waits for the results alone.
TEST_F(RaceDetailTest, FiveLoadsAnsweringInReverseOrder) {
  model.SetSize(99, 40);
  openMeeting();
  // The fields are given by position, with the car that was passed before the car that passed it:
  // 81 gained on 4 here, which the panel shows as PIA +1 -0. The driver names arrive later, so the
  // overtakes are kept by number and named only when drawn.
  model.Update(overtakesLoadedMsg{{Overtake{"", 1241, 4, 81, 1, 9566}}, std::nullopt, 9566});
  Weather w;
  w.AirTemperature = 24.0;
  model.Update(weatherLoadedMsg{{w}, std::nullopt, 9566});
  model.Update(raceControlLoadedMsg{
      {rc("2024-07-21T13:03:00+00:00", "Flag", "GREEN", "GO")}, std::nullopt, 9566});
  model.Update(sessionDriversLoadedMsg{
      {driver(81, "PIA", "McLaren", "FF8000"), driver(4, "NOR", "McLaren", "FF8000")},
      std::nullopt,
      9566});
  EXPECT_TRUE(model.loadingResults) << "only the results end the loading state";
  std::string view = tui::StripAnsi(model.View());
  EXPECT_NE(view.find("Loading results..."), std::string::npos);
  EXPECT_NE(view.find("Air: 24.0°C"), std::string::npos);
  EXPECT_NE(view.find("  ┃ PIA   +1 -0"), std::string::npos);
  EXPECT_NE(view.find("  🟢 [13:03] GO"), std::string::npos);

  // A gap of 0 at position 1 is the leader, and the second car's 2.141 is drawn with a sign and a
  // unit as +2.141s. The codes come from the drivers answer that arrived before these rows.
  model.Update(sessionResultsLoadedMsg{
      {result(1, 81, models::DynValue::Num(0), 25), result(2, 4, models::DynValue::Num(2.141), 18)},
      std::nullopt,
      9566});
  EXPECT_FALSE(model.loadingResults);
  view = tui::StripAnsi(model.View());
  EXPECT_NE(view.find("  1    ┃  PIA   McLaren"), std::string::npos);
  EXPECT_NE(view.find("  2    ┃  NOR   McLaren"), std::string::npos);
  EXPECT_NE(view.find("+2.141s"), std::string::npos);
}

// Each answer carries the key of what it was asked for, and the model compares it with what is
// shown now. Without that check a slow answer for the race would fill the panels of the qualifying
// session chosen in the meantime.
TEST_F(RaceDetailTest, StaleAnswersAreDropped) {
  model.SetSize(99, 40);
  openMeeting();
  // Another session is chosen while the race's answers are still under way.
  model.Update(key("["));
  model.Update(key("enter"));
  ASSERT_EQ(model.selectedSession->SessionKey, 9562);

  EXPECT_FALSE(model.Update(sessionResultsLoadedMsg{{result(1, 81, {})}, std::nullopt, 9566}));
  // A late failure has to be dropped like late data, or the panel would show an error for a load
  // that is still running. The loading flag must survive as well: only the answer for 9562 may end
  // it.
  model.Update(sessionResultsLoadedMsg{{}, Error("late failure"), 9566});
  model.Update(sessionDriversLoadedMsg{{driver(81, "PIA", "McLaren", "")}, std::nullopt, 9566});
  model.Update(raceControlLoadedMsg{{rc("", "Flag", "RED", "RED FLAG")}, std::nullopt, 9566});
  model.Update(weatherLoadedMsg{{Weather{}}, std::nullopt, 9566});
  model.Update(overtakesLoadedMsg{{Overtake{}}, std::nullopt, 9566});
  EXPECT_FALSE(model.results.has_value());
  EXPECT_FALSE(model.errResults.has_value());
  EXPECT_TRUE(model.loadingResults);
  EXPECT_TRUE(model.drivers.empty());
  EXPECT_TRUE(model.rcMsgs.empty());
  EXPECT_TRUE(model.weather.empty());
  EXPECT_TRUE(model.overtakes.empty());

  // The current session's answer is applied.
  model.Update(sessionResultsLoadedMsg{{result(1, 44, {})}, std::nullopt, 9562});
  ASSERT_TRUE(model.results.has_value());
  EXPECT_EQ((*model.results)[0].DriverNumber, 44);

  // A late sessions answer of the previous meeting neither replaces the sessions nor loads.
  Meeting other = hungary();
  // The same rule one level up: sessions are matched by meeting key. After the switch to 1242 both
  // the list and the error tagged 1241 are ignored, and the loading state goes on until the answer
  // for 1242 arrives.
  other.MeetingKey = 1242;
  model.Update(meetingSelectedMsg{other});
  EXPECT_FALSE(model.Update(sessionsLoadedMsg{hungarySessions(), std::nullopt, 1241}));
  EXPECT_TRUE(model.sessions.empty());
  EXPECT_TRUE(model.loadingSessions);
  EXPECT_FALSE(model.Update(sessionsLoadedMsg{{}, Error("late"), 1241}));
  EXPECT_FALSE(model.errSessions.has_value());
  // The tag on the message decides, not the meeting key inside the session. This session also has
  // an empty start time, and it is still selected and followed by a command.
  EXPECT_TRUE(
      model.Update(sessionsLoadedMsg{{session(7, "Race", "Race", "")}, std::nullopt, 1242}));
  EXPECT_EQ(model.selectedSession->SessionKey, 7);
}

// A terminal 44 wide leaves 40 cells to draw in. All three pills need 55, so a window is shown:
// Qualifying and Race with the "<" mark take 37. With the cursor on Practice 1, that pill and the
// ">" take 23, and Qualifying would add 20 more, so it stays alone.
TEST_F(RaceDetailTest, PillsThatDoNotFitShowAWindowAroundTheCursor) {
  openMeeting();
  model.SetSize(44, 40);
  ASSERT_EQ(model.sessionCursor, 2);
  const struct {
    const char* key;
    const char* pills;
  } steps[] = {
      {"", "  <  Qualifying Sat 20   Race Sun 21 "},
      {"[", "  <  Qualifying Sat 20   Race Sun 21 "},
      {"[", "   Practice 1 Fri 19  >"},
  };
  for (const auto& st : steps) {
    // The first step has no key and checks the window as it opens, with the cursor on the race.
    // The next two move the cursor to index 1 and then 0; the window changes only when the cursor
    // would leave it.
    if (*st.key) model.Update(key(st.key));
    std::string pills = tui::StripAnsi(model.renderSessionPills());
    EXPECT_EQ(pills, st.pills) << st.key;
    EXPECT_LE(tui::VisibleWidth(pills), 40);
  }
  // Room for all: the line as before.
  model.SetSize(99, 40);
  EXPECT_EQ(tui::StripAnsi(model.renderSessionPills()),
            "   Practice 1 Fri 19   Qualifying Sat 20   Race Sun 21 ");
}

// Separates the cursor from the selection: "[" and "]" move the first, Enter makes the second
// follow it. TrueColor is switched on because the two are told apart by background colour alone,
// and the label text is the same for both.
TEST_F(RaceDetailTest, PillCursorMovesAndEnterLoadsTheSessionUnderIt) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  openMeeting();
  ASSERT_EQ(model.sessionCursor, 2);
  EXPECT_FALSE(model.Update(key("]"))) << "no loading on the last pill";
  EXPECT_EQ(model.sessionCursor, 2);

  model.Update(key("["));
  EXPECT_FALSE(model.Update(key("[")));
  EXPECT_EQ(model.sessionCursor, 0);
  model.Update(key("["));
  EXPECT_EQ(model.sessionCursor, 0);
  EXPECT_EQ(model.selectedSession->SessionKey, 9566) << "[ and ] load nothing";

  // The cursor pill has the highlight background, the selected one the red one.
  std::string pills = model.renderSessionPills();
  EXPECT_EQ(tui::StripAnsi(pills), "   Practice 1 Fri 19   Qualifying Sat 20   Race Sun 21 ");
  const std::string cursorBg = "48;2;45;45;68";
  const std::string activeBg = "48;2;225;6;0";
  const std::string inactiveBg = "48;2;34;34;54";
  // Positions in the styled string, colour codes included. "Race Sun" is searched with its weekday
  // so that the match is the race's pill label.
  size_t p1 = pills.find("Practice 1"), q = pills.find("Qualifying"), r = pills.find("Race Sun");
  // Searching backwards from a label finds the last background opened before it. Requiring that
  // code to lie after the label of the pill before proves that it belongs to this pill and was not
  // left over from its neighbour.
  EXPECT_NE(pills.rfind(cursorBg, p1), std::string::npos);
  EXPECT_GT(pills.rfind(inactiveBg, q), p1);
  EXPECT_GT(pills.rfind(activeBg, r), q);

  // Results and a feed message are put in first so that Enter has something to clear. Only the
  // keys do the choosing here, and the five loads start at Enter.
  model.Update(sessionResultsLoadedMsg{{result(1, 81, {})}, std::nullopt, 9566});
  model.Update(raceControlLoadedMsg{{rc("", "", "", "x")}, std::nullopt, 9566});
  tui::Cmd c = model.Update(key("enter"));
  EXPECT_EQ(model.selectedSession->SessionKey, 9559);
  EXPECT_TRUE(model.loadingResults);
  EXPECT_FALSE(model.results.has_value());
  EXPECT_TRUE(model.rcMsgs.empty());
  EXPECT_EQ(countRuns(c), 5);

  // The selected pill keeps the active style with the cursor on it.
  pills = model.renderSessionPills();
  EXPECT_NE(pills.rfind(activeBg, pills.find("Practice 1")), std::string::npos);
  // Cursor and selection are on the same pill now and the selected style wins, so the cursor's
  // background must not occur anywhere in the line.
  EXPECT_EQ(pills.find(cursorBg), std::string::npos);

  // Enter on the session already selected loads it again.
  model.Update(sessionResultsLoadedMsg{{result(1, 81, {})}, std::nullopt, 9559});
  // Enter on the session already shown is a deliberate reload and clears the results. A click on
  // the selected pill differs: the click test expects it to load nothing.
  c = model.Update(key("enter"));
  EXPECT_EQ(countRuns(c), 5);
  EXPECT_FALSE(model.results.has_value());
}

// Loads `sessionKey` with ten drivers' results and 30 race-control messages.
void fillSession(RaceDetailModel& m, int64_t sessionKey) {
  // The numbering is made for lookups: car 100 + i finishes at position i under the code Di, so
  // D04 is the row at index 3. The messages run from M00 to M29, one a minute, which makes M29 the
  // newest. The session key must be the selected one, or the model drops all three answers.
  std::vector<SessionResult> rs;
  std::vector<Driver> ds;
  std::vector<RaceControl> feed;
  for (int i = 1; i <= 10; ++i) {
    rs.push_back(result(i, 100 + i, {}));
    ds.push_back(driver(100 + i, Sprintf("D%02d", i), "Team", "FF8000"));
  }
  for (int i = 0; i < 30; ++i) {
    feed.push_back(rc(Sprintf("2024-07-21T13:%02d:00+00:00", i), "Other", "", Sprintf("M%02d", i)));
  }
  m.Update(sessionResultsLoadedMsg{rs, std::nullopt, sessionKey});
  m.Update(sessionDriversLoadedMsg{ds, std::nullopt, sessionKey});
  m.Update(raceControlLoadedMsg{feed, std::nullopt, sessionKey});
}

// With results shown, the list's keys move its cursor only; the feed keeps its place, and K/J
// scroll it.
TEST_F(RaceDetailTest, ListKeysMoveTheResultsAndLeaveTheFeed) {
  model.SetSize(80, 45);
  openMeeting();
  fillSession(model, 9566);
  model.View();
  // The offset of a feed scrolled to its end is the value each later check compares with. It has
  // to be above 0, since at 0 an upward scroll could not show and the test would prove nothing.
  const int feedOffset = model.rcView.YOffset();
  ASSERT_GT(feedOffset, 0) << "the feed opens on its newest messages";
  model.Update(key("j"));
  EXPECT_EQ(model.resultsCursor, 1);
  // These keys include the paging ones a scrolling view would react to by itself. The offset is
  // compared after each key, so that a pair such as "pgdown" and "pgup" cannot cancel out unseen.
  for (const char* k : {"j", "down", "k", "up", "pgdown", " ", "pgup", "ctrl+d", "ctrl+u"}) {
    model.Update(key(k));
    EXPECT_EQ(model.rcView.YOffset(), feedOffset) << k;
  }
  model.Update(key("K"));
  EXPECT_EQ(model.rcView.YOffset(), feedOffset - 3);
}

TEST_F(RaceDetailTest, AClickOnAPillOpensItsSessionAndOnARowSelectsIt) {
  using namespace click_test;
  model.SetSize(80, 45);
  openMeeting();
  ASSERT_EQ(model.selectedSession->SessionKey, 9566);
  // The cell of the label's first letter. The pill is one cell wider than its label on each side,
  // so the cases that follow can be counted from here; a label that is not drawn would give a
  // negative row.
  const Cell quali = CellOf(model.View(), "Qualifying Sat 20");
  ASSERT_GE(quali.y, 0);
  const struct {
    const char* what;
    Cell at;
    int64_t session;
    int runs;
  } pills[] = {
      {"another pill", quali, 9562, 5},
      {"its last cell", {quali.x + 16, quali.y}, 9562, 0},  // already shown: no load again
      {"the blank between two pills", {quali.x - 2, quali.y}, 9562, 0},
      {"the line above", {quali.x, quali.y - 1}, 9562, 0},
      {"the first pill", CellOf(model.View(), "Practice 1"), 9559, 5},
  };
  // The cases build on each other. The first click opens qualifying; the next three must leave
  // 9562 selected and load nothing. The label has 17 cells, so x + 16 is its last one, while x - 1
  // is the pill's padding and x - 2 the gap before it.
  for (const auto& p : pills) {
    tui::Cmd c = model.Update(LeftClick(p.at));
    EXPECT_EQ(model.selectedSession->SessionKey, p.session) << p.what;
    EXPECT_EQ(countRuns(c), p.runs) << p.what;
  }
  EXPECT_EQ(model.sessionCursor, 0);

  fillSession(model, 9559);
  // The row of the column names. The rule is one line below it and the first result two lines
  // below, which is what the offsets names + 1 and names + 2 stand for.
  const int names = CellOf(model.View(), "DRV").y;
  const struct {
    const char* what;
    int y;
    int cursor;
  } rows[] = {
      {"a row", CellOf(model.View(), "D04").y, 3},
      {"the column names", names, 3},
      {"the rule", names + 1, 3},
      {"the results' title", CellOf(model.View(), "RESULTS").y, 3},
      {"a message of the feed", CellOf(model.View(), "M29").y, 3},
      {"the first row", names + 2, 0},
  };
  // The first click puts the cursor on index 3, and the four that follow hit lines that are not
  // results and have to leave it there. The click on the first row comes last, so that its change
  // to 0 shows clicks still being taken.
  for (const auto& r : rows) {
    model.Update(LeftClick(6, r.y));
    EXPECT_EQ(model.resultsCursor, r.cursor) << r.what;
  }
  // The wheel over the results moves their cursor and leaves the feed; over the feed the reverse.
  const int feedOffset = model.rcView.YOffset();
  // One notch moves three steps in either panel: down over the results takes the cursor from 0 to
  // 3, up over the feed takes the offset back by 3. The panel under the pointer is the only one
  // that may move.
  model.Update(Wheel(true, 6, names + 3));
  EXPECT_EQ(model.resultsCursor, 3);
  EXPECT_EQ(model.rcView.YOffset(), feedOffset);
  model.Update(Wheel(false, 6, CellOf(model.View(), "M29").y));
  EXPECT_EQ(model.resultsCursor, 3);
  EXPECT_EQ(model.rcView.YOffset(), feedOffset - 3);
}

// Side by side, a screen line crosses two panels, so the row of a click is not enough to name a
// result. The test clicks the same line once in each panel and expects only the left one to
// answer.
TEST_F(RaceDetailTest, ClicksInTheWideLayoutAndOnThePillsMarks) {
  using namespace click_test;
  model.SetSize(130, 45);  // results and the right panel side by side
  openMeeting();
  fillSession(model, 9566);
  const Cell d05 = CellOf(model.View(), "D05");
  ASSERT_GE(d05.y, 0);
  // D05 is index 4, and the line two above it is D03, index 2. That line is clicked first at
  // column 120, in the right panel, where the cursor has to stay at 4, and then in the results,
  // where it goes to 2.
  model.Update(LeftClick(d05));
  EXPECT_EQ(model.resultsCursor, 4);
  // The same line in the right-hand panel is no results row.
  model.Update(LeftClick(120, d05.y - 2));
  EXPECT_EQ(model.resultsCursor, 4);
  model.Update(LeftClick(d05.x, d05.y - 2));
  EXPECT_EQ(model.resultsCursor, 2);

  // Too narrow for every pill: "<" and ">" move along as [ and ] do, and load nothing.
  model.SetSize(44, 40);
  ASSERT_EQ(tui::StripAnsi(model.renderSessionPills()), "  <  Qualifying Sat 20   Race Sun 21 ");
  // The mark acts as the "[" key does: the cursor goes from 2 to 1 while the race stays selected.
  // A second click brings it to 0, where the window holds Practice 1 alone and only the ">" mark
  // is left to click.
  EXPECT_EQ(countRuns(model.Update(LeftClick(CellOf(model.View(), "<")))), 0);
  EXPECT_EQ(model.sessionCursor, 1);
  EXPECT_EQ(model.selectedSession->SessionKey, 9566);
  model.Update(LeftClick(CellOf(model.View(), "<")));
  ASSERT_EQ(model.sessionCursor, 0);
  ASSERT_EQ(tui::StripAnsi(model.renderSessionPills()), "   Practice 1 Fri 19  >");
  // Looked up together with the blank before it, so the cell found is the blank and the mark
  // itself is one to the right. That is why the click adds 1.
  const Cell more = CellOf(model.View(), " >");
  ASSERT_GE(more.y, 0) << tui::StripAnsi(model.renderSessionPills());
  model.Update(LeftClick(more.x + 1, more.y));
  EXPECT_EQ(model.sessionCursor, 1);
  EXPECT_EQ(model.selectedSession->SessionKey, 9566);
}

// The expected widths fit a drawn area four cells inside the terminal. Stacked, 84 gives 80 and a
// feed six narrower, 74. Side by side, 154 gives 150, whose 45 percent cut to a whole number is
// 67, and eight less is 59. At 34 columns the feed is still 34 wide, so very narrow terminals are
// drawn wider than they are.
TEST_F(RaceDetailTest, ViewportSizes) {
  struct Case {
    int w, h, vw, vh;
  };
  // The feed's rows are what the panels above it and the help line leave: in a short terminal
  // (15 or 20 rows; 25, where no results leave the help line one row at 104 columns) fewer than
  // h - 19 or 8.
  for (const Case& tc : {Case{124, 45, 46, 26}, Case{84, 35, 74, 8}, Case{34, 15, 34, 1},
                         Case{154, 20, 59, 1}, Case{104, 25, 37, 6}, Case{103, 55, 93, 8}}) {
    // A new model for each size, so that every case tests a first SetSize, the call that has to
    // make the feed's view ready.
    model = NewRaceDetailModel(nullptr);
    model.SetSize(tc.w, tc.h);
    EXPECT_TRUE(model.rcReady);
    EXPECT_EQ(model.width, tc.w);
    EXPECT_EQ(model.height, tc.h);
    EXPECT_EQ(model.rcView.width(), tc.vw) << tc.w << "x" << tc.h;
    EXPECT_EQ(model.rcView.height(), tc.vh) << tc.w << "x" << tc.h;
  }
}

// The list keys are offered only while a list of results is shown; the help line's rows, and
// with them the feed's, follow. At 104 columns the full help line takes two rows, the short one.
TEST_F(RaceDetailTest, HelpOffersTheListKeysOnlyOverAList) {
  const auto race = [] { return session(9566, "Race", "Race", "2024-07-21T13:00:00+00:00"); };
  // Each case names a state and holds the steps that reach it. The steps are stored and run later,
  // once the loop has put a new model in place; they reach it through the fixture, whose member is
  // the one being replaced.
  struct Case {
    const char* state;
    std::function<void()> reach;
    bool listKeys;
  };
  const Case cases[] = {
      {"loading the sessions", [this] { model.Update(meetingSelectedMsg{hungary()}); }, false},
      {"sessions failed",
       [this] {
         model.Update(meetingSelectedMsg{hungary()});
         model.Update(sessionsLoadedMsg{{}, Error("openf1 API returned status 500"), 1241});
       },
       false},
      {"no session selected",
       [this] {
         model.Update(meetingSelectedMsg{hungary()});
         model.Update(sessionsLoadedMsg{{}, std::nullopt, 1241});
       },
       false},
      {"loading the results", [this] { openMeeting(); }, false},
      {"results failed",
       [this] {
         openMeeting();
         model.Update(sessionResultsLoadedMsg{{}, Error("openf1 API returned status 500"), 9566});
       },
       false},
      {"no results",
       [this] {
         openMeeting();
         model.Update(sessionResultsLoadedMsg{{}, std::nullopt, 9566});
       },
       false},
      {"the schedule",
       [this, race] {
         // The clock must stand before the session's start when the sessions answer is handled, or
         // the race would be preselected and loaded. The loop puts the default clock back after
         // the steps of every case.
         const TimePoint before = *parseRFC3339("2024-07-18T09:00:00Z");
         SetClockForTesting([before] { return before; });
         openMeeting({race()});
       },
       false},
      {"results",
       [this] {
         openMeeting();
         model.Update(sessionResultsLoadedMsg{
             {result(1, 81, models::DynValue::Num(0), 25)}, std::nullopt, 9566});
       },
       true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.state);
    model = NewRaceDetailModel(nullptr);
    model.SetSize(104, 25);
    tc.reach();
    SetClockForTesting({});
    const std::string view = tui::StripAnsi(model.View());
    // The help line ends the view, so the last occurrence of its first hint marks where it starts.
    // Cutting there keeps a text in a panel above from being taken for a hint.
    const std::string help = view.substr(view.rfind(" [/] sessions"));
    for (const char* hint : {"j/k results", "g/G top/bottom"}) {
      EXPECT_EQ(help.find(hint) != std::string::npos, tc.listKeys) << hint << "\n" << help;
    }
    for (const char* hint : {"enter load", "K/J scroll RC", "b back", "q quit"}) {
      EXPECT_NE(help.find(hint), std::string::npos) << hint << "\n" << help;
    }
    // No newline ends the view, so the number of rows is one more than the newlines in between.
    // The help's rows and the feed's height add up to 7 in both cases, 2 + 5 with a list and 1 + 6
    // without.
    const int helpRows = static_cast<int>(std::count(help.begin(), help.end(), '\n')) + 1;
    EXPECT_EQ(helpRows, tc.listKeys ? 2 : 1) << help;
    EXPECT_EQ(model.rcView.height(), tc.listKeys ? 5 : 6);
  }
  // The results come and go on one model: the feed gives up its row and takes it back.
  model = NewRaceDetailModel(nullptr);
  // The loop set up each state on a new model; this part goes through the change on one. The
  // height has to be worked out again when the results arrive and once more when another session
  // clears them, with no SetSize in between.
  model.SetSize(104, 25);
  openMeeting();
  ASSERT_EQ(model.rcView.height(), 6);
  model.Update(
      sessionResultsLoadedMsg{{result(1, 81, models::DynValue::Num(0), 25)}, std::nullopt, 9566});
  EXPECT_EQ(model.rcView.height(), 5);
  EXPECT_NE(tui::StripAnsi(model.View()).find("j/k results"), std::string::npos);
  model.Update(key("["));
  model.Update(key("enter"));
  ASSERT_TRUE(model.loadingResults);
  EXPECT_EQ(model.rcView.height(), 6);
  EXPECT_EQ(tui::StripAnsi(model.View()).find("j/k results"), std::string::npos);
}

// The tab is laid out in the rows every screen gets: a terminal too short for the frame and
// five rows still leaves it five, as on any other tab.
TEST_F(RaceDetailTest, ATerminalShorterThanTheFrameLeavesTheFiveRowsOfEveryScreen) {
  openMeeting();
  model.Update(sessionResultsLoadedMsg{{result(1, 81, {}), result(2, 4, {})}, std::nullopt, 9566});
  model.Update(raceControlLoadedMsg{{rc("", "", "", "GREEN LIGHT")}, std::nullopt, 9566});
  model.SetSize(84, 8);
  // Eight rows serve as the reference, taken by value before the size changes. Comparing the whole
  // view as well as the two row counts also catches a change in a panel that neither count covers.
  const raceLayout five = model.layout();
  const std::string view = model.View();
  for (const int h : {1, 4, 6, 7}) {
    model.SetSize(84, h);
    EXPECT_EQ(model.layout().resultsRows, five.resultsRows) << h;
    EXPECT_EQ(model.layout().feedRows, five.feedRows) << h;
    EXPECT_EQ(model.View(), view) << h;
  }
}

// Traces one offset through two resizes. Sixty lines in a feed of 26 open at 34, and "K" gives 31.
// At 31 rows the largest offset is 29, so it is pulled back to that; "K" makes it 26, and the
// return to 26 rows leaves it there, as up to 34 is allowed.
TEST_F(RaceDetailTest, ResizeKeepsTheFeedAndItsScroll) {
  model.SetSize(124, 45);
  openMeeting();
  std::vector<RaceControl> msgs;
  for (int i = 0; i < 60; ++i) msgs.push_back(rc("", "", "", "M" + std::to_string(i)));
  model.Update(raceControlLoadedMsg{msgs, std::nullopt, 9566});
  model.Update(key("K"));
  int offset = model.rcView.YOffset();
  // From here the feed holds 31 rows instead of 26. The messages are not sent again, so the line
  // count of 60 shows that a resize keeps the content.
  model.SetSize(154, 50);
  EXPECT_EQ(model.rcView.TotalLines(), 60);
  EXPECT_EQ(model.rcView.height(), 31);
  // Taller, the feed keeps its offset but for the rows it would leave blank under its end.
  EXPECT_EQ(model.rcView.YOffset(), std::min(offset, 60 - 31));
  model.Update(key("K"));
  model.SetSize(124, 45);
  EXPECT_EQ(model.rcView.YOffset(), 60 - 31 - 3) << "shorter, nothing moves";
}

// A message longer than the feed wraps at blanks, its further lines under its text; the feed
// scrolls by lines and opens on the newest one, in the wide and the stacked layout alike.
TEST_F(RaceDetailTest, LongMessagesWrapUnderTheirText) {
  const std::string words =
      "FIA STEWARDS: TURN 17 INCIDENT INVOLVING CARS 16 (LEC) AND 63 (RUS) WILL BE INVESTIGATED "
      "AFTER THE RACE - CAUSING A COLLISION";
  struct Case {
    int w, h;
  };
  // One side-by-side size and two stacked ones, the 80 by 24 case with few rows left for the feed.
  // Each wraps the text at another width, so the checks on the lines are stated through the feed's
  // own width.
  for (Case c : {Case{120, 40}, Case{80, 24}, Case{99, 40}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    model = NewRaceDetailModel(nullptr);
    model.SetSize(c.w, c.h);
    openMeeting();
    std::vector<RaceControl> msgs;
    for (int i = 0; i < 30; ++i) msgs.push_back(rc("2024-07-21T13:10:00+00:00", "", "", words));
    // The last message is short and has its own time, so its line can be found in the view without
    // matching one of the thirty long ones.
    msgs.push_back(rc("2024-07-21T13:59:00+00:00", "", "CHEQUERED", "CHEQUERED FLAG"));
    model.Update(raceControlLoadedMsg{msgs, std::nullopt, 9566});

    const int width = model.rcView.width();
    auto feed = lines(tui::StripAnsi(model.renderRaceControlContent()));
    // More lines than messages proves that wrapping took place. Without it the check of the joined
    // text could pass on lines that were never split.
    ASSERT_GT(feed.size(), msgs.size());
    std::string joined;
    // Puts a wrapped message together again. A first line starts with five blanks, the stamp and
    // one blank, 13 cells in all, and further lines start with 13 blanks. Each first line restarts
    // the text, so what remains after the loop is the last long message; the chequered line
    // matches neither form and leaves it alone.
    for (size_t i = 0; i < feed.size(); ++i) {
      EXPECT_LE(tui::VisibleWidth(feed[i]), width) << feed[i];
      if (feed[i].starts_with("     [13:10] ")) {
        joined = feed[i].substr(13);
      } else if (feed[i].starts_with(std::string(13, ' '))) {
        joined += " " + feed[i].substr(13);
      }
    }
    EXPECT_EQ(joined, words) << "the last one whole, no word cut";

    // The newest message is in view; K scrolls it out, J back in.
    auto shown = [&] { return tui::StripAnsi(model.View()).find("[13:59] CHEQUERED FLAG"); };
    EXPECT_NE(shown(), std::string::npos) << tui::StripAnsi(model.View());
    const int bottom = model.rcView.YOffset();
    // Four presses of three lines each move the feed 12 lines up. The newest message is the last
    // line of the feed, so it leaves the view with the first press and comes back once the same
    // number of "J" has been pressed.
    for (int i = 0; i < 4; ++i) model.Update(key("K"));
    EXPECT_EQ(model.rcView.YOffset(), bottom - 12);
    EXPECT_EQ(shown(), std::string::npos);
    for (int i = 0; i < 4; ++i) model.Update(key("J"));
    EXPECT_NE(shown(), std::string::npos);
    // The view fits the rows the frame leaves it.
    EXPECT_LE(static_cast<int>(lines(model.View()).size()), screenRows(c.h));
  }
}

// Sixty lines in a window of 26 give a largest offset of 34, and the steps are counted from there:
// "K", "J" and one notch of the wheel move three lines, "k" one line, and "u" half the window, 13.
TEST_F(RaceDetailTest, RaceControlScrollsWithShiftKeysWheelAndDefaultKeys) {
  model.SetSize(124, 45);  // 26 lines high
  openMeeting();
  std::vector<RaceControl> msgs;
  for (int i = 0; i < 60; ++i) msgs.push_back(rc("", "", "", "M" + std::to_string(i)));
  model.Update(raceControlLoadedMsg{msgs, std::nullopt, 9566});
  EXPECT_EQ(model.rcView.YOffset(), 34) << "new content is scrolled to the bottom";

  model.Update(key("K"));
  EXPECT_EQ(model.rcView.YOffset(), 31);
  model.Update(key("K"));
  model.Update(key("J"));
  EXPECT_EQ(model.rcView.YOffset(), 31);

  // The wheel message keeps its default position and is not placed over a panel. With no results
  // loaded the feed is what it scrolls.
  tui::MouseMsg wheel;
  wheel.button = tui::MouseButton::WheelUp;
  model.Update(wheel);
  EXPECT_EQ(model.rcView.YOffset(), 28);
  wheel.button = tui::MouseButton::WheelDown;
  model.Update(wheel);
  EXPECT_EQ(model.rcView.YOffset(), 31);

  // Before results arrive "k"/"j" move only the feed.
  model.Update(key("k"));
  EXPECT_EQ(model.rcView.YOffset(), 30);
  EXPECT_EQ(model.resultsCursor, 0);
  model.Update(key("u"));
  EXPECT_EQ(model.rcView.YOffset(), 17);

  // At offset 17 the 26 rows hold M17 to M42, so M43 is the first message below the window.
  std::string view = tui::StripAnsi(model.View());
  EXPECT_NE(view.find("M17"), std::string::npos);
  EXPECT_NE(view.find("M42"), std::string::npos);
  EXPECT_EQ(view.find("M43"), std::string::npos);
  EXPECT_EQ(view.find("M16 "), std::string::npos);
}

// Thirty results with 22 visible rows. The cursor is held within 0 to 29, and the scroll moves
// only as far as needed to keep the cursor's row in view.
TEST_F(RaceDetailTest, ResultsCursorKeys) {
  model.SetSize(124, 45);  // 22 visible rows
  openMeeting();
  std::vector<SessionResult> rs;
  for (int i = 1; i <= 30; ++i) rs.push_back(result(i, i, {}));
  // Keys before the list arrives leave the cursor alone.
  for (const char* k : {"j", "G", "ctrl+d"}) model.Update(key(k));
  EXPECT_EQ(model.resultsCursor, 0);

  model.Update(sessionResultsLoadedMsg{rs, std::nullopt, 9566});
  struct Step {
    const char* key;
    int cursor, scroll;
  };
  // The half page is 11 rows. From 1, "ctrl+d" gives 12 and then 23, which needs scroll 2 to be
  // the last of 22 rows; the next would be 34 and stops at 29 with scroll 8. Upwards, 18 is still
  // inside the window and leaves scroll at 8, 7 pulls it along to 7, and the last step is held at
  // 0.
  const Step steps[] = {{"k", 0, 0},       {"j", 1, 0},       {"down", 2, 0},    {"up", 1, 0},
                        {"ctrl+d", 12, 0}, {"ctrl+d", 23, 2}, {"ctrl+d", 29, 8}, {"j", 29, 8},
                        {"ctrl+u", 18, 8}, {"g", 0, 0},       {"end", 29, 8},    {"home", 0, 0},
                        {"G", 29, 8},      {"ctrl+u", 18, 8}, {"ctrl+u", 7, 7},  {"ctrl+u", 0, 0}};
  for (const auto& s : steps) {
    model.Update(key(s.key));
    EXPECT_EQ(model.resultsCursor, s.cursor) << s.key;
    EXPECT_EQ(model.resultsScroll, s.scroll) << s.key;
  }

  // Five visible rows: the first drawn row follows the cursor, only the cursor row is selected.
  model.SetSize(124, 25);
  EXPECT_EQ(model.resultsVisibleRows(), 5);
  // A shorter list with five visible rows: the last index is 19 and the scroll 15, so the rows
  // drawn are positions 16 to 20. The three lines before them are the title, the column names and
  // the rule.
  std::vector<SessionResult> twenty(rs.begin(), rs.begin() + 20);
  model.Update(sessionResultsLoadedMsg{twenty, std::nullopt, 9566});
  model.Update(key("G"));
  EXPECT_EQ(model.resultsCursor, 19);
  EXPECT_EQ(model.resultsScroll, 15);
  std::vector<std::string> rows;
  for (const auto& l : lines(tui::StripAnsi(model.renderResults(66)))) rows.push_back(l);
  ASSERT_EQ(rows.size(), 3u + 5u);
  EXPECT_EQ(rows[3].substr(0, 4), "  16");
  EXPECT_EQ(rows[7].substr(0, 4), "  20");
}

TEST_F(RaceDetailTest, SelectedRowIsTheOnlyHighlightedOne) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  model.SetSize(124, 28);  // 5 visible rows
  openMeeting();
  std::vector<SessionResult> rs;
  for (int i = 1; i <= 30; ++i) rs.push_back(result(i, i, {}));
  model.Update(sessionResultsLoadedMsg{rs, std::nullopt, 9566});
  // Both fields are written directly to put the window in the middle of the list without a series
  // of keys. They have to agree, with the cursor inside the five rows from the scroll on: 12 lies
  // in 10 to 14, so the third row drawn, position 13, is the one to be highlighted.
  model.resultsScroll = 10;
  model.resultsCursor = 12;
  auto ls = lines(model.renderResults(66));
  ASSERT_EQ(ls.size(), 8u);
  const std::string highlight = "48;2;45;45;68";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tui::StripAnsi(ls[3 + i]).substr(0, 4), "  " + std::to_string(11 + i));
    EXPECT_EQ(ls[3 + i].find(highlight) != std::string::npos, i == 2) << i;
  }
}

// A failed results load is retried as a whole: "r" sends all five loads, not the results alone.
// Unlike Enter it empties none of the lists already shown, so the weather sample is still there
// while the answers are awaited.
TEST_F(RaceDetailTest, FailedResultsLoadAndRetry) {
  openMeeting();
  EXPECT_FALSE(model.Update(key("r"))) << "without an error r does nothing";
  model.Update(weatherLoadedMsg{{Weather{}}, std::nullopt, 9566});
  model.Update(sessionResultsLoadedMsg{{}, Error("openf1 API returned status 500 for x"), 9566});
  EXPECT_FALSE(model.loadingResults);
  EXPECT_EQ(tui::StripAnsi(model.renderResults(80)),
            " RESULTS\n  Error: openf1 API returned status 500 for x  r retry\n");

  tui::Cmd c = model.Update(key("r"));
  EXPECT_EQ(countRuns(c), 5);
  EXPECT_FALSE(model.errResults.has_value());
  EXPECT_TRUE(model.loadingResults);
  EXPECT_EQ(model.weather.size(), 1u) << "lists already shown stay";

  // Enter also clears a results error.
  model.Update(sessionResultsLoadedMsg{{}, Error("boom"), 9566});
  model.Update(key("["));
  model.Update(key("enter"));
  EXPECT_FALSE(model.errResults.has_value());
  EXPECT_EQ(model.selectedSession->SessionKey, 9562);
}

// When the sessions fail there is no session to load, so the error takes the place of the pills
// and "r" repeats only that one request. Its answer then goes the normal way and preselects the
// race.
TEST_F(RaceDetailTest, FailedSessionsLoadAndRetry) {
  model.Update(meetingSelectedMsg{hungary()});
  EXPECT_FALSE(model.Update(sessionsLoadedMsg{{}, Error("timeout"), 1241}));
  EXPECT_FALSE(model.loadingSessions);
  EXPECT_EQ(tui::StripAnsi(model.renderSessionPills()), "  Error: timeout  r retry");
  tui::Cmd c = model.Update(key("r"));
  EXPECT_EQ(countRuns(c), 1) << "only the sessions are loaded again";
  EXPECT_TRUE(model.loadingSessions);
  EXPECT_FALSE(model.errSessions.has_value());
  model.Update(sessionsLoadedMsg{hungarySessions(), std::nullopt, 1241});
  EXPECT_EQ(model.selectedSession->SessionKey, 9566);
}

// The animation keeps itself going: each tick handled during a load returns a timer for the next
// one. Once nothing is loading a tick returns no command and leaves the frame at 1, which ends the
// chain until a later load starts it again.
TEST_F(RaceDetailTest, SpinnerAnimatesOnlyWhileLoading) {
  tui::SpinnerTickMsg tick{model.spinner.id(), {}};
  EXPECT_FALSE(model.Update(tick));
  model.Update(meetingSelectedMsg{hungary()});
  tui::Cmd next = model.Update(tick);
  EXPECT_EQ(next.kind(), tui::Cmd::Kind::Timer);
  EXPECT_EQ(model.spinner.frame(), 1);
  model.Update(sessionsLoadedMsg{{}, std::nullopt, 1241});
  EXPECT_FALSE(model.Update(tick));
  EXPECT_EQ(model.spinner.frame(), 1);
}

// The width is the one passed to renderResults, and it decides which columns the table has. The
// header and the row are compared as whole lines without styling; the name only serves the failure
// messages.
struct ResultsCase {
  const char* name;
  std::string sessionType;
  int width;
  std::string header;
  std::string row;
};

// Nulls read as 0 and values no session produces show "--" in their cells: no "0" position,
// no "#0" car, no "LEADER" for a car without a gap, and no number wider than its column.
TEST_F(RaceDetailTest, AbsentAndAbsurdNumbersShowAPlaceholder) {
  openMeeting();
  model.Update(sessionDriversLoadedMsg{{driver(81, "PIA", "", "FF8000")}, std::nullopt, 9566});
  // Left as constructed, so it stands for a record in which every key was null. Its laps and
  // points still read as the number 0, and only the position, the car and the gap turn into
  // dashes.
  SessionResult none;  // every key null
  // Each number is too large for its column except the position. The position stays as 3 while the
  // other cells fall back to dashes, so the fallback is decided cell by cell and not for the row.
  SessionResult absurd = result(3, 123456, models::DynValue::Num(1.8e308), 1e300);
  absurd.NumberOfLaps = 123456;
  struct Case {
    const char* sessionType;
    int width;
    SessionResult r;
    std::string row;
  };
  const Case cases[] = {
      {"Race", 70, none, "  --   ┃  --                             0            --     0"},
      {"Race", 70, absurd, "  3    ┃  --                            --            --    --"},
      {"Race", 54, absurd, "  3    ┃  --            --    --"},
      {"Practice", 40, none, "  --   ┃  --              --"},
      {"Practice", 40,
       [] {
         SessionResult r = result(2, 81, {});
         r.Duration = models::DynValue::Num(1e300);
         return r;
       }(),
       "  2    ┃  PIA      --:--.---"},
  };
  for (const auto& c : cases) {
    // Changing the type on the selected session picks another set of columns without a new load.
    // The key stays 9566, so the answers sent afterwards are still accepted.
    model.selectedSession->SessionType = c.sessionType;
    model.Update(sessionResultsLoadedMsg{{c.r}, std::nullopt, 9566});
    auto ls = lines(tui::StripAnsi(model.renderResults(c.width)));
    ASSERT_EQ(ls.size(), 4u) << c.row;
    EXPECT_EQ(ls[3], c.row);
    EXPECT_LE(tui::VisibleWidth(ls[3]), c.width);
  }

  Weather empty;  // every reading null
  Weather wild;
  wild.AirTemperature = 1.8e308;
  wild.TrackTemperature = -1e9;
  wild.Humidity = std::nan("");
  wild.WindDirection = 90;
  wild.WindSpeed = 1e12;
  // Both samples end in the same text but for the arrow. The second one's readings are out of
  // range or not a number and are treated like missing ones, while its direction of 90 is valid
  // and keeps its arrow although the speed beside it is unknown.
  for (const auto& w : {empty, wild}) {
    model.Update(weatherLoadedMsg{{w}, std::nullopt, 9566});
    const std::string arrow = w.WindDirection ? "→" : "-";
    EXPECT_EQ(tui::StripAnsi(model.renderWeatherCard(80)),
              " WEATHER\n  ☀ Dry  Air: --  Track: --  Humidity: --  Wind: " + arrow + " --\n");
  }
}

TEST_F(RaceDetailTest, ResultsTableVariants) {
  openMeeting();
  SessionResult r = result(1, 81, models::DynValue::Num(0), 25);
  // Two phases for a table with room for three: Q3 has no entry and shows dashes. Where one time
  // is shown it is that of the last phase, 83.456 seconds as 1:23.456, although the first phase
  // was faster at 80.1.
  r.Duration = models::DynValue::Arr({models::DynValue::Num(80.1), models::DynValue::Num(83.456)});
  model.Update(sessionDriversLoadedMsg{
      {driver(81, "PIA", "McLaren Formula 1 Team", "FF8000")}, std::nullopt, 9566});
  // The widths lie on both sides of the points where columns change. The team column has 20 cells
  // at 70 and 16 at 55, cutting the name with a mark that counts as one of them, and at 54 the
  // team and the laps are dropped.
  const ResultsCase cases[] = {
      {"race full 20", "Race", 70, "  P       DRV   TEAM                  LAPS           GAP   PTS",
       "  1    ┃  PIA   McLaren Formula 1 T…    70        LEADER    25"},
      {"race full 16", "Race", 55, "  P       DRV   TEAM              LAPS           GAP   PTS",
       "  1    ┃  PIA   McLaren Formula…    70        LEADER    25"},
      {"race compact", "Race", 54, "  P       DRV          GAP   PTS",
       "  1    ┃  PIA       LEADER    25"},
      {"qualifying phases", "Qualifying", 69,
       "  P       DRV   TEAM                     Q1         Q2         Q3",
       "  1    ┃  PIA   McLaren Formula…   1:20.100   1:23.456         --"},
      // Too narrow for the phases: the time names the one it is of.
      {"qualifying named", "Qualifying", 64, "  P       DRV   TEAM                      TIME",
       "  1    ┃  PIA   McLaren Formula…   Q2 1:23.456"},
      {"other full", "Practice", 69, "  P       DRV   TEAM                      TIME",
       "  1    ┃  PIA   McLaren Formula…      1:23.456"},
      {"other compact", "Practice", 40, "  P       DRV           TIME",
       "  1    ┃  PIA       1:23.456"},
  };
  for (const auto& tc : cases) {
    model.selectedSession->SessionType = tc.sessionType;
    model.Update(sessionResultsLoadedMsg{{r}, std::nullopt, 9566});
    auto ls = lines(tui::StripAnsi(model.renderResults(tc.width)));
    ASSERT_EQ(ls.size(), 4u) << tc.name;
    EXPECT_EQ(ls[0], " RESULTS");
    EXPECT_EQ(ls[1], tc.header) << tc.name;
    // The rule follows the width of the column names but stops four cells short of the given
    // width. It is built dash by dash because the dash takes several bytes and a string cannot
    // repeat it from a single char.
    int rule = std::min(tc.width - 4, tui::VisibleWidth(tc.header));
    std::string want = "  ";
    for (int i = 0; i < rule; ++i) want += "─";
    EXPECT_EQ(ls[2], want) << tc.name;
    EXPECT_EQ(ls[3], tc.row) << tc.name;
  }
}

// Each record stands for one rule of the cells: a null gap at position 1 and one further down, a
// gap given as text, one as a number and one as an empty list. A car with both DNF and DSQ set is
// shown as DNF.
TEST_F(RaceDetailTest, ResultCellsAndDriverIdentity) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  openMeeting();
  SessionResult dnfDsq = result(0, 1, models::DynValue::Str("+1 LAP"), 0);
  dnfDsq.DNF = dnfDsq.DSQ = true;
  SessionResult dsq = result(0, 16, models::DynValue::Num(5.123), 0);
  dsq.DSQ = true;
  SessionResult dns = result(0, 55, models::DynValue::Arr({}), 0);
  dns.DNS = true;
  model.Update(sessionDriversLoadedMsg{
      {driver(1, "VER", "McLaren", "3671C6"), driver(16, "LEC", "McLaren", ""),
       driver(55, "SAI", "Scuderia Ferrari", "")},
      std::nullopt,
      9566});
  model.Update(sessionResultsLoadedMsg{
      {result(1, 81, {}, 25), result(11, 44, {}, 0), dnfDsq, dsq, dns}, std::nullopt, 9566});
  // The cursor is moved to the last row so that the highlight does not touch the other four, whose
  // colours are looked up as they are drawn without it.
  model.resultsCursor = 4;
  auto ls = lines(model.renderResults(66));
  ASSERT_EQ(ls.size(), 8u);
  struct Row {
    std::string plain, mustContain;
  };
  // The colour of the bar is found in steps. VER's own colour 3671C6 is used over the team's,
  // drawn lighter as 114;156;215. LEC has none and gets the colour of the team name, and a car
  // missing from the drivers answer gets grey.
  const Row rows[] = {
      // Leader: gold position and gold LEADER; the unknown driver 81 keeps the grey bar.
      {"  1    ┃  #81                       70        LEADER    25", "38;2;255;215;0"},
      // Not P1 and no gap: a retired or unclassified car, not a second leader.
      {"  11   ┃  #44                       70            --     0", "38;2;152;152;166m┃"},
      {"  DNF  ┃  VER   McLaren             70        +1 LAP     0", "38;2;114;156;215m┃"},
      {"  DSQ  ┃  LEC   McLaren             70       +5.123s     0", "38;2;255;128;0m┃"},
      {"  DNS  ┃  SAI   Scuderia Ferrari    70            --     0",
       "38;2;242;115;140"},  // Ferrari, made readable
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tui::StripAnsi(ls[3 + i]), rows[i].plain) << i;
    EXPECT_NE(ls[3 + i].find(rows[i].mustContain), std::string::npos) << i << ": " << ls[3 + i];
  }
  // DNF and DSQ marks in red bold.
  EXPECT_NE(ls[5].find("38;2;255;106;92"), std::string::npos);
  // The unstyled row 11 has no position colour: only its bar and the gap are coloured.
  EXPECT_EQ(ls[4].find("255;215;0m11"), std::string::npos);
  EXPECT_EQ(ls[4].find("255;215;0"), std::string::npos) << "its -- is not drawn as a leader";
}

// OpenF1 retirements: "position": null, "gap_to_leader": null, "dnf": true.
TEST_F(RaceDetailTest, RetiredCarsReadDashesNotLeader) {
  // A gap of 0 and a missing gap must not be mixed up: the winner's 0 reads LEADER, a null reads
  // as dashes. With position 0 the flag supplies the text of the first column. The lap counts do
  // not show, since a table 54 wide has no LAPS column.
  openMeeting();
  SessionResult winner = result(1, 12, models::DynValue::Num(0), 25);
  SessionResult second = result(2, 1, models::DynValue::Num(3.264), 18);
  SessionResult dnf = result(0, 27, {}, 0);
  dnf.DNF = true;
  dnf.NumberOfLaps = 7;
  SessionResult dns = result(0, 6, {}, 0);
  dns.DNS = true;
  dns.NumberOfLaps = 0;
  model.Update(sessionResultsLoadedMsg{{winner, second, dnf, dns}, std::nullopt, 9566});
  auto ls = lines(tui::StripAnsi(model.renderResults(54)));
  ASSERT_EQ(ls.size(), 7u);
  EXPECT_EQ(ls[3], "  1    ┃  #12       LEADER    25");
  EXPECT_EQ(ls[4], "  2    ┃  #1       +3.264s    18");
  EXPECT_EQ(ls[5], "  DNF  ┃  #27           --     0");
  EXPECT_EQ(ls[6], "  DNS  ┃  #6            --     0");
}

// Qualifying durations are [Q1, Q2, Q3] with null for the phases a driver did not reach.
TEST_F(RaceDetailTest, QualifyingShowsEveryDriversBestAndThePhasesWhenWide) {
  openMeeting();
  using models::DynValue;
  // Builds a qualifying result from its list of phase times. The gap is an empty list here, so
  // nothing in the row can come from it.
  auto q = [](int64_t pos, int64_t num, std::vector<DynValue> times) {
    SessionResult r = result(pos, num, DynValue::Arr({}), 0);
    r.Duration = DynValue::Arr(std::move(times));
    return r;
  };
  const DynValue none;
  model.Update(sessionDriversLoadedMsg{
      {driver(4, "NOR", "McLaren", "FF8000"), driver(23, "ALB", "Williams", "64C4FF"),
       driver(18, "STR", "Aston Martin", "229971"), driver(31, "OCO", "Haas F1 Team", "B6BABD")},
      std::nullopt,
      9566});
  model.Update(sessionResultsLoadedMsg{
      {q(1, 4, {DynValue::Num(87.101), DynValue::Num(86.72), DynValue::Num(86.2)}),
       q(11, 23, {DynValue::Num(87.9), DynValue::Num(87.512), none}),
       q(16, 18, {DynValue::Num(88.4), none, none}), q(20, 31, {none, none, none})},
      std::nullopt,
      9566});
  struct Case {
    const char* type;
    int width;
    std::vector<std::string> want;
  } cases[] = {
      {"Qualifying",
       85,
       {"  P       DRV   TEAM                         Q1         Q2         Q3          TIME",
        "  1    ┃  NOR   McLaren                1:27.101   1:26.720   1:26.200      1:26.200",
        "  11   ┃  ALB   Williams               1:27.900   1:27.512         --      1:27.512",
        "  16   ┃  STR   Aston Martin           1:28.400         --         --      1:28.400",
        "  20   ┃  OCO   Haas F1 Team                 --         --         --            --"}},
      // The phases without the best time beside them (the wide layout's panel at 120 columns).
      {"Qualifying",
       82,
       {"  P       DRV   TEAM                         Q1         Q2         Q3",
        "  1    ┃  NOR   McLaren                1:27.101   1:26.720   1:26.200",
        "  11   ┃  ALB   Williams               1:27.900   1:27.512         --",
        "  16   ┃  STR   Aston Martin           1:28.400         --         --",
        "  20   ┃  OCO   Haas F1 Team                 --         --         --"}},
      {"Qualifying",
       60,
       {"  P       DRV   TEAM                      TIME",
        "  1    ┃  NOR   McLaren            Q3 1:26.200",
        "  11   ┃  ALB   Williams           Q2 1:27.512",
        "  16   ┃  STR   Aston Martin       Q1 1:28.400",
        "  20   ┃  OCO   Haas F1 Team                --"}},
      {"Practice",
       120,
       {"  P       DRV   TEAM                          TIME",
        "  1    ┃  NOR   McLaren                   1:26.200",
        "  11   ┃  ALB   Williams                  1:27.512",
        "  16   ┃  STR   Aston Martin              1:28.400",
        "  20   ┃  OCO   Haas F1 Team                    --"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.width));
    model.selectedSession->SessionType = c.type;
    const std::string out = model.renderResults(c.width);
    auto ls = lines(tui::StripAnsi(out));
    ASSERT_EQ(ls.size(), 7u);
    EXPECT_EQ(ls[1], c.want[0]);
    // The first expected line is the column names at index 1 of the output. The rule at index 2 is
    // not compared, so the drivers' rows start one further along, at index 3.
    for (size_t i = 1; i < c.want.size(); ++i) EXPECT_EQ(ls[2 + i], c.want[i]);
    EXPECT_LE(tui::VisibleWidth(out), c.width - 2) << "fits the panel's padded width";
  }
}

TEST_F(RaceDetailTest, RaceControlLines) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  struct Case {
    RaceControl rec;
    std::string plain;
    std::string color;  // of the prefix
  };
  // The flag colour counts only in the category Flag: a DRS message with RED gets the arrow mark,
  // a safety car message with YELLOW the warning sign. Stamps are read with a blank instead of the
  // T, without seconds or with an offset, so 16:05 at +02:00 reads 14:05. A date without a time
  // gives dashes.
  const Case cases[] = {
      {rc("2024-03-02T14:05:33+00:00", "Flag", "YELLOW", "YELLOW IN TRACK SECTOR 4"),
       "  🟡 [14:05] YELLOW IN TRACK SECTOR 4", "38;2;255;215;0"},
      // In the local clock (UTC here), whatever offset the stamp has.
      {rc("2024-03-02T16:05:33+02:00", "Flag", "DOUBLE YELLOW", "DY"), "  🟡 [14:05] DY",
       "38;2;255;215;0"},
      {rc("2024-03-02", "Flag", "GREEN", "GREEN LIGHT"), "  🟢 [--:--] GREEN LIGHT",
       "38;2;0;210;106"},
      {rc("2024-03-02T14:05:33.55+00:00", "Drs", "RED", "DRS ENABLED"), "  ▸ [14:05] DRS ENABLED",
       "38;2;0;191;255"},
      {rc("2024-03-02T14:05:00+00:00", "SafetyCar", "YELLOW", "SAFETY CAR DEPLOYED"),
       "  ⚠ [14:05] SAFETY CAR DEPLOYED", "1;38;2;255;135;0m"},
      {rc("2024-03-02T14:59:00+00:00", "Flag", "CHEQUERED", "CHEQUERED FLAG"),
       "  🏁 [14:59] CHEQUERED FLAG", "1;38;2;255;255;255m"},
      {rc("2024-03-02T14:01:00+00:00", "Flag", "RED", "RED FLAG"), "  🔴 [14:01] RED FLAG",
       "38;2;255;106;92"},
      {rc("2024-03-02T14:02:00+00:00", "Flag", "BLUE", "BLUE FLAG FOR CAR 11 (PÉR)"),
       "  🔵 [14:02] BLUE FLAG FOR CAR 11 (PÉR)", "38;2;0;191;255"},
      {rc("2024-03-02 14:03:59", "Other", "", "INCIDENT NOTED"), "     [14:03] INCIDENT NOTED",
       "38;2;152;152;166"},
      {rc("2024-03-02T14:04", "Flag", "CLEAR", "CLEAR"), "     [14:04] CLEAR", "38;2;152;152;166"},
  };
  openMeeting();
  for (const auto& tc : cases) {
    model.Update(raceControlLoadedMsg{{tc.rec}, std::nullopt, 9566});
    std::string line = model.renderRaceControlContent();
    EXPECT_EQ(tui::StripAnsi(line), tc.plain);
    // The prefix is styled, the message is not.
    size_t msgAt = line.rfind(tc.rec.Message);
    EXPECT_LT(line.find(tc.color), msgAt) << tc.plain << ": " << line;
    EXPECT_EQ(line.substr(msgAt), tc.rec.Message);
  }
  model.Update(raceControlLoadedMsg{{}, std::nullopt, 9566});
  EXPECT_EQ(tui::StripAnsi(model.renderRaceControlContent()), "  No race control messages.");
}

// A window that would open on the second line of a wrapped message opens on the next message.
TEST_F(RaceDetailTest, FeedNeverOpensOnTheTailOfAWrappedMessage) {
  openMeeting();
  model.SetSize(54, 45);  // a feed 44 cells wide: each message takes three lines
  // Beside the 13 cells of mark and stamp 31 are left for the text, so these 68 characters need
  // three lines and the four messages twelve.
  const std::string words = "WAVED BLUE FLAG FOR CAR 11 (PER) TIMED AT 15:50:40 IN TURN 13 LAP 18";
  std::vector<RaceControl> msgs;
  for (int i = 0; i < 4; ++i) {
    msgs.push_back(rc("2024-07-21T13:0" + std::to_string(i) + ":00+00:00", "Flag", "BLUE", words));
  }
  model.Update(raceControlLoadedMsg{msgs, std::nullopt, 9566});
  ASSERT_GT(model.rcView.TotalLines(), 8);
  // Offsets 1 and 2 fall on the second and third line of the first message. A window starting
  // there would show text without its time, so each one has to begin with the stamp of a message
  // instead.
  for (int off = 0; off < 4; ++off) {
    model.rcView.SetYOffset(off);
    const auto shown = model.feedWindow();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(tui::StripAnsi(shown.front()).find("] WAVED"), std::string::npos)
        << off << ": " << tui::StripAnsi(shown.front());
  }
}

// The feed only counts its lines and wraps the messages in its window: at every offset the
// window is the whole feed's lines from there, padded to the feed's width, without the tail of a
// message begun above it. Wrapped and unwrapped messages, styled marks, a word wider than the
// line and a message of blanks alone, stacked and side by side.
// A feed of a few rows scrolled into a message longer than itself shows that message from its
// start, not an empty window.
TEST_F(RaceDetailTest, AShortFeedInsideALongMessageShowsItFromItsStart) {
  openMeeting();
  std::string longText;
  for (int i = 0; i < 100; ++i) longText += "WORD" + std::to_string(i) + " ";
  model.Update(raceControlLoadedMsg{{rc("2024-07-21T13:00:00+00:00", "Other", "", "FIRST"),
                                     rc("2024-07-21T13:01:00+00:00", "Other", "", longText),
                                     rc("2024-07-21T13:02:00+00:00", "Other", "", longText)},
                                    std::nullopt,
                                    9566});
  model.SetSize(84, 23);
  ASSERT_LT(model.rcView.height(), 6);
  ASSERT_GT(model.rcView.TotalLines(), 4 * model.rcView.height()) << "each long one outgrows it";
  // Goes over every line of the feed. The view may hold an offset back so that its last rows stay
  // filled, which is why the failure messages read the offset from the view and not from the loop.
  for (int at = 0; at < model.rcView.TotalLines(); ++at) {
    model.rcView.SetYOffset(at);
    const std::vector<std::string> shown = model.feedWindow();
    ASSERT_FALSE(shown.empty()) << "offset " << model.rcView.YOffset();
    // The end of the stamp appears only in the first line of a message, so finding it in the
    // window's first line proves that the window opens on a message's start.
    EXPECT_NE(tui::StripAnsi(shown.front()).find("] "), std::string::npos)
        << "offset " << model.rcView.YOffset() << ": " << shown.front();
  }
}

TEST_F(RaceDetailTest, FeedWindowIsTheWholeFeedAtItsOffset) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  openMeeting();
  const std::vector<RaceControl> kinds = {
      rc("2024-07-21T13:00:00+00:00", "Flag", "GREEN", "GREEN LIGHT - PIT EXIT OPEN"),
      rc("2024-07-21T13:05:00+00:00", "Flag", "BLUE",
         "WAVED BLUE FLAG FOR CAR 11 (PÉR) TIMED AT 15:50:40 IN TURN 13 LAP 18 🏎🏎"),
      rc("2024-07-21T13:06:00+00:00", "SafetyCar", "", "SAFETY CAR DEPLOYED"),
      rc("2024-07-21T13:07:00+00:00", "Other", "",
         "SEE-HTTPS://WWW.FIA.COM/DOCUMENTS/CHAMPIONSHIPS/FIA-FORMULA-ONE-WORLD-CHAMPIONSHIP"),
      rc("2024-07-21T13:08:00+00:00", "Drs", "", "DRS ENABLED"),
      rc("2024-07-21T13:09:00+00:00", "Other", "", std::string(70, ' ')),
      // More words than a mark keeps the widths of.
      rc("2024-07-21T13:10:00+00:00", "Other", "",
         "FIA STEWARDS: CAR 4 (NOR) AND CAR 16 (LEC) NOTED - TURN 4 LAP 12 - INCIDENT WILL BE "
         "INVESTIGATED AFTER THE RACE - CAUSING A COLLISION - REVIEWED - NO FURTHER ACTION"),
  };
  std::vector<RaceControl> msgs;
  // The set is repeated four times so that the feed is longer than its window and every kind of
  // message comes to stand at the top, in the middle and at the end of it.
  for (int i = 0; i < 4; ++i) msgs.insert(msgs.end(), kinds.begin(), kinds.end());
  model.Update(raceControlLoadedMsg{msgs, std::nullopt, 9566});
  // Every width, for lines that fill the feed to its last cell or one short of it.
  for (int width = 44; width <= 210; ++width) {
    model.SetSize(width, 45);
    // The view's total is counted without drawing the feed. If it differed from the lines really
    // drawn, scrolling would stop short of the end or run past it, so it is compared at each
    // width.
    ASSERT_EQ(model.rcView.TotalLines(), lineCount(model.renderRaceControlContent())) << width;
  }
  for (const int width : {50, 84, 124, 204}) {
    SCOPED_TRACE(width);
    model.SetSize(width, 45);
    // The whole feed drawn once per width. The expected window is cut out of these lines for each
    // offset, which makes the full drawing the standard for the shorter way that feedWindow takes.
    const std::vector<std::string> all = lines(model.renderRaceControlContent());
    ASSERT_GT(all.size(), msgs.size()) << "some messages wrap";
    const int feed = model.rcView.width();
    for (int at = 0; at < model.rcView.TotalLines(); ++at) {
      model.rcView.SetYOffset(at);
      const int off = model.rcView.YOffset();
      const int end = off + std::min(model.rcView.height(), model.rcView.TotalLines());
      std::vector<std::string> want;
      for (int i = off; i < end; ++i) {
        const std::string& line = all[static_cast<size_t>(i)];
        // Six leading blanks tell a continuation from a message's first line. Continuations start
        // with 13, while a first line without a mark has five and then the bracket of its stamp.
        const bool tail = tui::StripAnsi(line).starts_with(std::string(6, ' '));
        // Continuations are left out only until the first message has begun. After that they
        // belong to a message whose start is in the window and have to be kept.
        if (want.empty() && i > 0 && tail) continue;
        const int pad = std::max(feed - tui::VisibleWidth(line), 0);
        want.push_back(line + std::string(static_cast<size_t>(pad), ' '));
      }
      EXPECT_EQ(model.feedWindow(), want) << "offset " << off;
    }
  }
}

// The feed wraps from word widths measured when the messages load; its lines must be the ones
// wrapWords gives the text, at each width, for runs of spaces, wide characters and a word
// longer than the line.
TEST_F(RaceDetailTest, FeedWrapsAsWrapWordsDoes) {
  openMeeting();
  const std::vector<std::string> texts = {
      "CAR 16 (LEC)  TIME 1:21.245  DELETED - TRACK LIMITS AT TURN 4 LAP 12 15:10:01",
      "INCIDENT INVOLVING CARS 11 (PÉR) AND 22 (TSU) 🏎🏎 NOTED - FORCING ANOTHER DRIVER OFF",
      "SEE-HTTPS://WWW.FIA.COM/DOCUMENTS/CHAMPIONSHIPS/FIA-FORMULA-ONE-WORLD-CHAMPIONSHIP",
  };
  // Category and flag are left empty so that the prefix has no mark and is plain ASCII. The check
  // cuts 13 bytes off each line, which equals 13 cells only in that case.
  std::vector<RaceControl> msgs;
  for (const auto& t : texts) msgs.push_back(rc("2024-07-21T13:05:00+00:00", "", "", t));
  model.Update(raceControlLoadedMsg{msgs, std::nullopt, 9566});
  for (const int width : {50, 64, 81}) {
    SCOPED_TRACE(width);
    model.SetSize(width, 65);
    // Each line's text starts after "    [13:05] ", the continuations under it.
    const int indent = 13;
    const int room = std::max(model.rcView.width() - indent, 8);
    std::vector<std::string> want;
    for (const auto& t : texts) {
      // A text that fits beside the stamp is expected as it was given and is not passed through
      // wrapWords, so its double blanks have to survive.
      if (indent + tui::VisibleWidth(t) <= model.rcView.width()) {
        want.push_back(t);
        continue;
      }
      for (const auto& part : wrapWords(t, room)) want.push_back(part);
    }
    const auto got = lines(tui::StripAnsi(model.renderRaceControlContent()));
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(got[0].find("] "), size_t{indent - 2});
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].substr(indent), want[i]);
  }
}

// The feed reads in the clock the schedule uses, and its title names it.
TEST_F(RaceDetailTest, FeedTimesFollowTheShownClock) {
  Meeting m = hungary();
  m.GMTOffset = "02:00:00";
  model.Update(meetingSelectedMsg{m});
  model.Update(sessionsLoadedMsg{hungarySessions(), std::nullopt, 1241});
  model.Update(raceControlLoadedMsg{
      {rc("2024-07-21T13:03:00+00:00", "Flag", "GREEN", "GREEN LIGHT")}, std::nullopt, 9566});
  // The zone changes after the message was loaded, and the feed still reads the new time: 13:03
  // UTC is 22:03 in Tokyo and 15:03 at the track's +02:00. The stamps must therefore be kept as
  // received and converted when drawn.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  EXPECT_EQ(tui::StripAnsi(model.renderRaceControlContent()), "  🟢 [22:03] GREEN LIGHT");
  EXPECT_EQ(model.feedTitle(), "RACE CONTROL (Local Time · JST)");
  setShownClock(ShownClock::Track);
  EXPECT_EQ(tui::StripAnsi(model.renderRaceControlContent()), "  🟢 [15:03] GREEN LIGHT");
  EXPECT_EQ(model.feedTitle(), "RACE CONTROL (Track Time · UTC+2)");
  EXPECT_NE(tui::StripAnsi(model.renderSessionPills()).find("Race Sun 21"), std::string::npos);
  // The shown clock and the zone are both global, so they go back to the values the other tests
  // expect.
  setShownClock(ShownClock::Local);
  setenv("TZ", "UTC", 1);
  tzset();
}

// The favourite driver's code, or the codes of the favourite team's drivers and its name, are
// marked in the results; the selected row keeps its mark.
TEST_F(RaceDetailTest, TheFavouriteIsMarkedInTheResults) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  openMeeting();
  model.Update(sessionDriversLoadedMsg{
      {driver(81, "PIA", "McLaren", "FF8000"), driver(4, "NOR", "McLaren", "FF8000"),
       driver(1, "VER", "Red Bull Racing", "3671C6")},
      std::nullopt,
      9566});
  model.Update(sessionResultsLoadedMsg{
      {result(1, 81, {}, 25), result(2, 4, {}, 18), result(3, 1, {}, 15), result(4, 44, {}, 12)},
      std::nullopt,
      9566});
  // The driver may be given by code or by number, and the team in other letter case than the data
  // has. A favourite team marks its drivers and its name; a favourite driver marks only the
  // driver, even though the team's name stands in the same row.
  struct Case {
    const char *driver, *team;
    std::vector<std::string> marked, plain;
    bool teamMarked;
  } cases[] = {
      {"NOR", "", {"NOR "}, {"PIA ", "VER ", "#44 "}, false},
      {"1", "", {"VER "}, {"PIA ", "NOR "}, false},
      {"", "mclaren", {"PIA ", "NOR "}, {"VER ", "#44 "}, true},
      {"44", "", {"#44 "}, {"PIA "}, false},  // no code known: the number still names the car
      {"", "", {}, {"PIA ", "NOR ", "VER "}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + "/" + c.team);
    // Set after the results were loaded and before they are drawn. The marks have to appear
    // without another load, so the favourite is looked up while drawing.
    favourite_test::Favourites f(c.driver, c.team);
    const std::string out = model.renderResults(70);
    for (const auto& t : c.marked) EXPECT_TRUE(favourite_test::ShownAsFavourite(out, t)) << t;
    for (const auto& t : c.plain) EXPECT_FALSE(favourite_test::ShownAsFavourite(out, t)) << t;
    EXPECT_EQ(favourite_test::ShownAsFavourite(out, "McLaren"), c.teamMarked);
    EXPECT_FALSE(favourite_test::ShownAsFavourite(out, "Red Bull"));
    // Narrow, without the team column, the drivers are still marked.
    const std::string narrow = model.renderResults(54);
    for (const auto& t : c.marked) EXPECT_TRUE(favourite_test::ShownAsFavourite(narrow, t)) << t;
  }
}

// Settings read at start-up: °F and mph in the card, 12-hour times in the feed.
TEST_F(RaceDetailTest, WeatherAndFeedTimesFollowTheUnitsAndClockSettings) {
  ui::Settings s;
  s.imperial = true;
  s.clock12 = true;
  // The settings are global. The card and the feed are drawn into strings first and the defaults
  // restored before the first check, so that the settings are already back when a comparison
  // fails.
  SetCurrentSettings(s);
  openMeeting();
  Weather w;
  w.AirTemperature = 24.56;
  w.TrackTemperature = 41.04;
  w.Humidity = 54.5;
  w.WindDirection = 225;
  w.WindSpeed = 1.3;
  model.Update(weatherLoadedMsg{{w}, std::nullopt, 9566});
  model.Update(
      raceControlLoadedMsg{{rc("2024-07-21T13:03:00+00:00", "Flag", "GREEN", "GREEN LIGHT"),
                            rc("2024-07-21T00:30:00+00:00", "Other", "", "OVERNIGHT")},
                           std::nullopt,
                           9566});
  const std::string card = tui::StripAnsi(model.renderWeatherCard(90));
  const std::string feed = tui::StripAnsi(model.renderRaceControlContent());
  SetCurrentSettings({});
  // The readings are converted before they are rounded: 24.56 degrees give 76.208 and show as
  // 76.2, 41.04 give 105.872 and show as 105.9, and 1.3 m/s are 2.9 mph. The clock has both edge
  // cases: 13:03 becomes 01:03 PM and 00:30 becomes 12:30 AM.
  EXPECT_EQ(card,
            " WEATHER\n  ☀ Dry  Air: 76.2°F  Track: 105.9°F  Humidity: 54%  Wind: ↙ 2.9mph\n");
  EXPECT_NE(feed.find("[01:03 PM] GREEN LIGHT"), std::string::npos) << feed;
  EXPECT_NE(feed.find("[12:30 AM] OVERNIGHT"), std::string::npos) << feed;
}

TEST_F(RaceDetailTest, WeatherCard) {
  EXPECT_EQ(tui::StripAnsi(model.renderWeatherCard(80)), " WEATHER\n  No weather data.\n");
  openMeeting();
  Weather a, b, c;
  a.Rainfall = 1;
  c.AirTemperature = 24.56;
  c.TrackTemperature = 41.04;
  c.Humidity = 54.5;
  c.WindDirection = 225;
  c.WindSpeed = 1.3;
  // The card shows the last sample of the list: the first one has rain, yet the card reads dry.
  // The arrow points along the given bearing with north up, so 225 is down and to the left, and 0
  // in the next sample is straight up.
  model.Update(weatherLoadedMsg{{a, b, c}, std::nullopt, 9566});
  EXPECT_EQ(tui::StripAnsi(model.renderWeatherCard(80)),
            " WEATHER\n  ☀ Dry  Air: 24.6°C  Track: 41.0°C  Humidity: 54%  Wind: ↙ 1.3m/s\n");
  c.Rainfall = 1;
  c.WindDirection = 0;
  // A tie goes to the even number: 54.5 was shown as 54%, and 55.5 becomes 56%.
  c.Humidity = 55.5;
  model.Update(weatherLoadedMsg{{c}, std::nullopt, 9566});
  EXPECT_EQ(
      tui::StripAnsi(model.renderWeatherCard(80)),
      " WEATHER\n  🌧 Rain  Air: 24.6°C  Track: 41.0°C  Humidity: 56%  Wind: ↑ 1.3m/s\n");
  // An error keeps the samples shown.
  model.Update(weatherLoadedMsg{{}, Error("x"), 9566});
  EXPECT_EQ(model.weather.size(), 1u);
  // Narrower than its line, the card moves whole items onto a second line.
  EXPECT_EQ(
      tui::StripAnsi(model.renderWeatherCard(50)),
      " WEATHER\n  🌧 Rain  Air: 24.6°C  Track: 41.0°C\n  Humidity: 56%  Wind: ↑ 1.3m/s\n");
}

TEST_F(RaceDetailTest, OvertakesRanking) {
  EXPECT_EQ(tui::StripAnsi(model.renderOvertakes(50)), " OVERTAKES\n  No overtake data.\n");
  openMeeting();
  model.Update(sessionDriversLoadedMsg{
      {driver(1, "AAA", "", ""), driver(2, "BBB", "", ""), driver(3, "CCC", "", "")},
      std::nullopt,
      9566});
  auto pass = [](int64_t by, int64_t of) {
    Overtake o;
    o.OvertakingDriverNumber = by;
    o.OvertakenDriverNumber = of;
    return o;
  };
  // Each overtake counts for two cars. Car 1 passed twice, car 3 passed once and was passed once,
  // and car 2 was passed twice, which gives the order 1, 3, 2 by passes made.
  model.Update(overtakesLoadedMsg{{pass(1, 2), pass(1, 3), pass(3, 2)}, std::nullopt, 9566});
  EXPECT_EQ(tui::StripAnsi(model.renderOvertakes(50)),
            " OVERTAKES\n  Total: 3\n  ┃ AAA   +2 -0\n  ┃ CCC   +1 -1\n  ┃ BBB   +0 -2\n");

  std::vector<Overtake> many;
  // Cars 10 to 17 each pass the next one, and 14 passes a second time, so it leads with two made
  // and one suffered. The total counts all nine overtakes while only five cars are listed, which
  // makes seven lines with the title.
  for (int64_t d = 10; d < 18; ++d) many.push_back(pass(d, d + 1));
  many.push_back(pass(14, 10));
  model.Update(overtakesLoadedMsg{many, std::nullopt, 9566});
  auto ls = lines(tui::StripAnsi(model.renderOvertakes(50)));
  ASSERT_EQ(ls.size(), 7u);
  EXPECT_EQ(ls[1], "  Total: 9");
  EXPECT_EQ(ls[2], "  ┃ #14   +2 -1");
}

// The feed's rows come from the lines the weather card and the ranking take, worked out without
// drawing them: they must agree with what is drawn, at widths where the card wraps, and follow
// each answer that arrives after the size was set.
TEST_F(RaceDetailTest, FeedRowsFollowWhatThePanelsDraw) {
  Weather w;
  w.AirTemperature = 24.5;
  w.WindDirection = 90;
  std::vector<Overtake> passes;
  for (int64_t d = 1; d <= 8; ++d) {
    Overtake o;
    o.OvertakingDriverNumber = d;
    o.OvertakenDriverNumber = d + 1;
    passes.push_back(o);
  }
  // Each panel's text ends in a newline, which lineCount takes as the start of one more line;
  // subtracting 1 leaves the lines really drawn.
  auto drawn = [](const std::string& part) { return lineCount(part) - 1; };
  // Widths the screen draws in, four columns inside the terminal's.
  for (const int width : {100, 130, 200}) {
    SCOPED_TRACE(width);
    model = NewRaceDetailModel(nullptr);
    model.SetSize(width + 4, 45);
    openMeeting();
    // Repeats the arithmetic for the right panel's inner width, with the division cut to a whole
    // number: 130 gives 130 - 71 - 6 = 53. It has to agree with the model's own figure, or the
    // card drawn here could wrap differently from the one on the screen.
    const int right = width - width * 55 / 100 - 6;
    const int before = model.layout().feedRows;
    model.Update(weatherLoadedMsg{{w}, std::nullopt, 9566});
    // An empty panel already takes two lines, its title and the no-data line. Only what the data
    // adds beyond those two is taken from the feed.
    const int weatherAdded = drawn(model.renderWeatherCard(right)) - 2;
    EXPECT_EQ(model.layout().feedRows, before - weatherAdded);
    model.Update(overtakesLoadedMsg{passes, std::nullopt, 9566});
    const int rankingAdded = drawn(model.renderOvertakes(right)) - 2;
    // The total in place of the no-data line, and the first five of nine drivers.
    EXPECT_EQ(rankingAdded, 5);
    EXPECT_EQ(model.layout().feedRows, before - weatherAdded - rankingAdded);
    // A new session empties the panels, and the feed gets its rows back.
    model.Update(tui::KeyFromName("enter"));
    EXPECT_EQ(model.layout().feedRows, before);
  }
}

// A meeting is chosen but its sessions have not answered. The weather and overtakes panels then
// read as empty, while the feed says that no session is selected, because it tells that state
// apart from a session without messages.
TEST_F(RaceDetailTest, RightPanelWithoutSession) {
  model.SetSize(124, 45);
  model.Update(meetingSelectedMsg{hungary()});
  EXPECT_EQ(tui::StripAnsi(model.renderRightPanel(40)),
            " WEATHER\n  No weather data.\n\n OVERTAKES\n  No overtake data.\n\n RACE CONTROL "
            "(Local Time · UTC)\n"
            "  No session selected.\n");
}

TEST_F(RaceDetailTest, WideFeedTitleSaysWhereTheFeedStandsWhenItDoesNotAllFit) {
  model.SetSize(124, 45);
  openMeeting();
  // Draws the panel on every call and returns its title line, so the figure follows the feed's
  // present offset. If no title is found the returned text matches none of the expected ones.
  auto title = [&] {
    for (const auto& l : lines(tui::StripAnsi(model.renderRightPanel(48)))) {
      if (l.starts_with(" RACE CONTROL")) return l;
    }
    return std::string("(none)");
  };
  model.Update(raceControlLoadedMsg{
      {rc("2024-07-21T13:03:00+00:00", "Flag", "GREEN", "GREEN LIGHT")}, std::nullopt, 9566});
  EXPECT_EQ(title(), " RACE CONTROL (Local Time · UTC)") << "all of it fits";
  std::vector<RaceControl> many;
  for (int i = 0; i < 60; ++i) {
    many.push_back(rc("2024-07-21T13:03:00+00:00", "Flag", "GREEN", "MSG " + std::to_string(i)));
  }
  model.Update(raceControlLoadedMsg{many, std::nullopt, 9566});
  EXPECT_EQ(title(), " RACE CONTROL (Local Time · UTC)  100%");
  // Far more presses than the feed has lines, so the offset must stop at 0 and the title at 0%
  // instead of going below.
  for (int i = 0; i < 200; ++i) model.Update(key("K"));
  EXPECT_EQ(title(), " RACE CONTROL (Local Time · UTC)  0%");
}

TEST_F(RaceDetailTest, FeedEmptiesWhenAnotherSessionLoads) {
  model.SetSize(124, 45);
  openMeeting();
  model.Update(raceControlLoadedMsg{
      {rc("2024-07-21T13:03:00+00:00", "Flag", "RED", "RED FLAG")}, std::nullopt, 9566});
  ASSERT_NE(tui::StripAnsi(model.renderRightPanel(48)).find("RED FLAG"), std::string::npos);

  // Enter on the same session, then a failed race-control load: the feed shows the error rather
  // than the messages of the load before.
  model.Update(key("enter"));
  model.Update(raceControlLoadedMsg{{}, Error("openf1 API returned status 500 for x"), 9566});
  std::string panel = tui::StripAnsi(model.renderRightPanel(48));
  EXPECT_EQ(panel.find("RED FLAG"), std::string::npos) << panel;
  EXPECT_NE(
      panel.find(
          " RACE CONTROL (Local Time · UTC)\n  Error: openf1 API returned status …  r retry\n"),
      std::string::npos)
      << panel;
}

TEST_F(RaceDetailTest, NarrowLayout) {
  model.SetSize(99, 40);
  openMeeting({session(9559, "Practice 1", "Practice", "2024-07-19T11:30:00+00:00"),
               session(9566, "Race", "Race", "2024-07-21T13:00:00+00:00")});
  model.Update(sessionDriversLoadedMsg{
      {driver(81, "PIA", "McLaren", "FF8000"), driver(4, "NOR", "McLaren", "FF8000")},
      std::nullopt,
      9566});
  model.Update(sessionResultsLoadedMsg{
      {result(1, 81, models::DynValue::Num(0), 25), result(2, 4, models::DynValue::Num(2.141), 18)},
      std::nullopt,
      9566});
  Weather w;
  w.AirTemperature = 24.56;
  w.TrackTemperature = 41.0;
  w.Humidity = 54.5;
  w.WindDirection = 225;
  w.WindSpeed = 1.3;
  model.Update(weatherLoadedMsg{{w}, std::nullopt, 9566});
  // Twelve messages for a feed that has eight rows at this size. It opens at its end, so messages
  // 4 to 11 are shown and the line under them counts the four that are not.
  std::vector<RaceControl> msgs;
  for (int i = 0; i < 12; ++i) {
    msgs.push_back(
        rc("2024-07-21T13:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00+00:00",
           "Flag", "GREEN", "MSG " + std::to_string(i)));
  }
  model.Update(raceControlLoadedMsg{msgs, std::nullopt, 9566});

  // The complete stacked screen at 99 columns, which fixes the order of the parts and the blank
  // lines between them. This layout uses the meeting's short name and its location; the
  // side-by-side one has the official name instead.
  std::string want =
      "  🇭🇺 Hungarian Grand Prix\n"
      "  Budapest  ·  Jul 19-21\n"
      "\n"
      "   Practice 1 Fri 19   Race Sun 21 \n"
      "\n"
      " RESULTS\n"
      "  P       DRV   TEAM                  LAPS           GAP   PTS\n"
      "  ──────────────────────────────────────────────────────────────\n"
      "  1    ┃  PIA   McLaren                 70        LEADER    25\n"
      "  2    ┃  NOR   McLaren                 70       +2.141s    18\n"
      "\n"
      " WEATHER\n"
      "  ☀ Dry  Air: 24.6°C  Track: 41.0°C  Humidity: 54%  Wind: ↙ 1.3m/s\n"
      "\n"
      " OVERTAKES\n"
      "  No overtake data.\n"
      "\n"
      " RACE CONTROL (Local Time · UTC)\n";
  for (int i = 4; i < 12; ++i) {
    want += "  🟢 [13:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "] MSG " +
            std::to_string(i) + "\n";
  }
  want += "  ... 4 more messages (K/J scroll)\n";
  want +=
      " [/] sessions  │  enter load  │  j/k results  │  g/G top/bottom  │  K/J scroll RC \n"
      " t local/track  │  b back  │  q quit ";  // two lines in 99 columns, the clock key in them
  EXPECT_EQ(tui::StripAnsi(model.View()), want);

  // Eight messages or fewer: no "more" line.
  msgs.resize(8);
  model.Update(raceControlLoadedMsg{msgs, std::nullopt, 9566});
  EXPECT_EQ(tui::StripAnsi(model.View()).find("more messages"), std::string::npos);
}

// Every line of the side-by-side panels has one width and the left panel's right border sits in
// one column, whatever wide glyphs the lines hold.
void expectStraightPanels(const std::string& view, int W) {
  // Finds the first line that opens a panel and takes its widths as the measure for all lines down
  // to the help. Widths are counted in cells, since the borders take several bytes each and the
  // panels may hold colour codes and flags.
  auto ls = lines(view);
  size_t top = 0;
  while (top < ls.size() && tui::StripAnsi(ls[top]).find("╭") != 0) ++top;
  ASSERT_LT(top, ls.size()) << view;
  std::string first = tui::StripAnsi(ls[top]);
  // The first upper right corner closes the left panel. Its byte position plus its own length in
  // bytes gives the text of that panel's top edge, whose width in cells is the column where the
  // border has to stay.
  size_t corner = first.find("╮");
  ASSERT_NE(corner, std::string::npos);
  const int leftWidth = tui::VisibleWidth(first.substr(0, corner + std::string("╮").size()));
  const int total = tui::VisibleWidth(ls[top]);
  EXPECT_LE(total, W + 4) << "the frame cuts at the terminal width";
  size_t bottom = top;
  bool leftClosed = false;
  // The help line (two lines below 106 cells) ends the view.
  const size_t help = ls.size() - static_cast<size_t>(W < 106 ? 2 : 1);
  for (size_t i = top; i < help; ++i) {
    std::string plain = tui::StripAnsi(ls[i]);
    EXPECT_EQ(tui::VisibleWidth(ls[i]), total) << "line " << i << ": " << plain;
    // Cuts the line at the left panel's width. A wide glyph that pushed the border out, or that
    // lay across the cut, would show here as a wrong width or as a line not ending in a border.
    std::string left = tui::StripAnsi(tui::CutVisible(ls[i], leftWidth));
    EXPECT_EQ(tui::VisibleWidth(left), leftWidth) << plain;
    // The two panels may differ in height. Below the left one's lower edge its place has to be
    // filled with blanks to the full width, or the right panel's lines would slide to the left.
    if (leftClosed) {
      EXPECT_EQ(left, std::string(static_cast<size_t>(leftWidth), ' ')) << "line " << i;
    } else {
      EXPECT_TRUE(left.ends_with("│") || left.ends_with("╮") || left.ends_with("╯"))
          << "line " << i << ": " << plain;
      leftClosed = left.ends_with("╯");
    }
    EXPECT_TRUE(plain.ends_with("│") || plain.ends_with("╮") || plain.ends_with("╯"))
        << "line " << i << ": " << plain;
    if (plain.find("╯") != std::string::npos) bottom = i;
  }
  EXPECT_GT(bottom, top);
}

TEST_F(RaceDetailTest, WideLayoutFromFixtures) {
  const std::filesystem::path dir = std::filesystem::path(LAPDECK_SHARED_DIR) / "fixtures/openf1";
  // The recorded data lies outside the test tree and may be absent. The test then reports itself
  // as skipped instead of failing, and the other tests still cover the wide layout with made-up
  // records.
  if (!std::filesystem::exists(dir / "session_result_session_key-9566.json")) {
    GTEST_SKIP() << "shared OpenF1 fixtures (session 9566) are not available";
  }
  auto results =
      models::ReadRecords<SessionResult>(readFile(dir / "session_result_session_key-9566.json"));
  auto drivers = models::ReadRecords<Driver>(readFile(dir / "drivers_session_key-9566.json"));
  auto control =
      models::ReadRecords<RaceControl>(readFile(dir / "race_control_session_key-9566.json"));
  ASSERT_TRUE(results && drivers && control);

  // A terminal of 160 leaves 156 cells to draw in and a feed of 62, the width that the added
  // message with the flag at its end is measured for.
  model.SetSize(160, 50);
  openMeeting();
  model.Update(sessionResultsLoadedMsg{*results, std::nullopt, 9566});
  model.Update(sessionDriversLoadedMsg{*drivers, std::nullopt, 9566});
  std::vector<RaceControl> feed = *control;
  feed.push_back(rc("2024-07-21T14:45:00+00:00", "SafetyCar", "", "SAFETY CAR ⚠ FOR PÉREZ 🇲🇽"));
  // 13 cells of prefix and 48 of text: the flag straddles the 62-cell feed's edge.
  feed.push_back(rc("2024-07-21T14:46:00+00:00", "Other", "",
                    "FIA STEWARDS: CAR 11 (PÉR) TIME 1:17.501 DELETED🇲🇽"));
  model.Update(raceControlLoadedMsg{feed, std::nullopt, 9566});
  Weather w;
  w.Rainfall = 1;
  w.AirTemperature = 28.2;
  model.Update(weatherLoadedMsg{{w}, std::nullopt, 9566});
  // The third number is the car that was passed and the fourth the one that passed it, so car 4
  // leads the ranking with +1 -0.
  model.Update(overtakesLoadedMsg{{Overtake{"", 1241, 1, 4, 3, 9566}}, std::nullopt, 9566});

  std::string view = model.View();
  std::string plain = tui::StripAnsi(view);
  EXPECT_EQ(plain.find("  🇭🇺 FORMULA 1 HUNGARIAN GRAND PRIX 2024\n"), 0u);
  EXPECT_NE(plain.find("1    ┃  PIA   McLaren                 70        LEADER    25"),
            std::string::npos);
  EXPECT_NE(plain.find("┃  NOR   McLaren                 70       +2.141s    18"),
            std::string::npos);
  EXPECT_NE(plain.find("🌧 Rain"), std::string::npos);
  EXPECT_NE(plain.find("┃ NOR   +1 -0"), std::string::npos);
  // The feed opens at its bottom: the newest messages show, the first ones do not.
  EXPECT_NE(plain.find("⚠ [14:45] SAFETY CAR ⚠ FOR PÉREZ"), std::string::npos);
  EXPECT_NE(plain.find("[14:41] WAVED BLUE FLAG FOR CAR 20 (MAG)"), std::string::npos);
  EXPECT_EQ(plain.find("PIT EXIT CLOSED"), std::string::npos);
  // 45 - 18 = 27 rows: all 20 results fit.
  EXPECT_NE(plain.find("DNF  ┃  GAS"), std::string::npos);
  expectStraightPanels(view, 156);

  // The same check once more with colours on. The codes add bytes but no cells, so cutting or
  // padding by length instead of by visible width would break the borders only in this second run.
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  expectStraightPanels(model.View(), 156);
  // After scrolling the feed to its top the pre-race messages show (long ones take two lines).
  for (int i = 0; i < 60; ++i) model.Update(key("K"));
  EXPECT_NE(tui::StripAnsi(model.View()).find("PIT EXIT CLOSED"), std::string::npos);
}

TEST_F(RaceDetailTest, LayoutSwitchesAtWidth100) {
  // 103 columns leave 99 to draw in, one less than the side-by-side layout needs. The stacked
  // screen shows the short name and no frame, and from 104 on the official name and the framed
  // panels appear.
  model.SetSize(103, 45);
  openMeeting();
  model.Update(weatherLoadedMsg{{Weather{}}, std::nullopt, 9566});
  std::string narrow = tui::StripAnsi(model.View());
  EXPECT_EQ(narrow.find("  🇭🇺 Hungarian Grand Prix\n"), 0u);
  EXPECT_EQ(narrow.find("╭"), std::string::npos);

  // Widths the screen draws in, four columns inside the terminal's.
  for (int w : {100, 101, 120, 200}) {
    model.SetSize(w + 4, 45);
    std::string wide = model.View();
    EXPECT_EQ(tui::StripAnsi(wide).find("  🇭🇺 FORMULA 1 HUNGARIAN GRAND PRIX 2024\n"), 0u);
    expectStraightPanels(wide, w);
  }
}

// Runs the real commands against a local server, so requests, parsing, cache and the keys on the
// answers are all part of the test. Its SetUp and TearDown are also called by hand between the
// cases of a test; that renews the client, the model and the cache, while the server with its
// routes and counts stays.
class RaceDetailLoadTest : public RaceDetailTest {
 protected:
  void SetUp() override {
    // The base part comes first: it fixes colours and zone and builds a model without a client,
    // which the last line here replaces.
    RaceDetailTest::SetUp();
    // The process id and the test's name give each test its own directory, so tests running side
    // by side do not read each other's cached answers. It is removed before use as well, because a
    // run that ended early may have left one of the same name.
    cacheDir = std::filesystem::temp_directory_path() /
               ("lapdeck-race-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(cacheDir);
    client =
        std::make_shared<api::OpenF1Client>(server.base(), std::chrono::seconds(5),
                                            std::make_shared<api::FileCache>(cacheDir.string()));
    model = NewRaceDetailModel(client);
  }
  void TearDown() override { std::filesystem::remove_all(cacheDir); }

  testing::HttpServer server;
  std::filesystem::path cacheDir;
  api::ClientRef client;
};

TEST_F(RaceDetailLoadTest, CommandsAskForTheirKeysAndTagTheAnswers) {
  server.Serve(
      "/v1/sessions?meeting_key=1241",
      R"([{"session_key":9566,"session_name":"Race","session_type":"Race","meeting_key":1241}])");
  server.Serve("/v1/session_result?session_key=9566",
               R"([{"position":1,"driver_number":81,"gap_to_leader":0,"points":25}])");
  server.Serve("/v1/drivers?session_key=9566", R"([{"driver_number":81,"name_acronym":"PIA"}])");
  server.Serve("/v1/race_control?session_key=9566", R"([{"message":"GREEN LIGHT"}])");
  server.Serve("/v1/weather?session_key=9566", R"([{"air_temperature":20.5}])");
  server.Serve("/v1/overtakes?session_key=9566", testing::Reply::Status(500, "oops"));

  model.SetSize(99, 40);
  // Each step's command is run and its messages are handed back to the model, as the program's
  // loop would do. The routes hold one answer for each request, and the overtakes fail on purpose
  // so that one error arrives among the four good answers.
  tui::Cmd c = model.Update(meetingSelectedMsg{hungary()});
  std::vector<tui::Msg> msgs = runAll(c);
  ASSERT_EQ(msgs.size(), 2u);  // the sessions answer and the spinner's tick
  const auto* sessions = tui::As<sessionsLoadedMsg>(msgs[0]);
  ASSERT_NE(sessions, nullptr);
  EXPECT_EQ(sessions->meetingKey, 1241);
  ASSERT_EQ(sessions->sessions.size(), 1u);

  tui::Cmd load = model.Update(msgs[0]);
  std::set<std::string> kinds;
  // The kind of each message tells which load it came from; gathering the kinds in a set proves
  // that all five are there whatever their order. The spinner's tick matches no branch but is
  // still passed to Update.
  for (const auto& m : runAll(load)) {
    if (auto* r = tui::As<sessionResultsLoadedMsg>(m)) {
      EXPECT_EQ(r->sessionKey, 9566);
      EXPECT_FALSE(r->err.has_value());
      kinds.insert("results");
    } else if (auto* d = tui::As<sessionDriversLoadedMsg>(m)) {
      EXPECT_EQ(d->sessionKey, 9566);
      kinds.insert("drivers");
    } else if (auto* rcm = tui::As<raceControlLoadedMsg>(m)) {
      EXPECT_EQ(rcm->sessionKey, 9566);
      kinds.insert("rc");
    } else if (auto* w = tui::As<weatherLoadedMsg>(m)) {
      EXPECT_EQ(w->sessionKey, 9566);
      kinds.insert("weather");
    } else if (auto* o = tui::As<overtakesLoadedMsg>(m)) {
      EXPECT_EQ(o->sessionKey, 9566);
      ASSERT_TRUE(o->err.has_value());
      EXPECT_NE(o->err->Message().find("status 500"), std::string::npos);
      kinds.insert("overtakes");
    }
    model.Update(m);
  }
  EXPECT_EQ(kinds.size(), 5u);
  // One request for the sessions and one for each of the five loads. The failing overtakes count
  // once as well, so an error is not repeated until the user asks for it.
  EXPECT_EQ(server.Requests(), 6);
  EXPECT_FALSE(model.loadingResults);
  std::string view = tui::StripAnsi(model.View());
  EXPECT_NE(view.find("┃  PIA"), std::string::npos);
  EXPECT_NE(view.find("GREEN LIGHT"), std::string::npos);
  EXPECT_NE(view.find("Air: 20.5°C"), std::string::npos);
  EXPECT_NE(view.find(" OVERTAKES\n  Error: openf1 API returned status 500 for http://127.0.0.1:"),
            std::string::npos)
      << view;
}

TEST_F(RaceDetailLoadTest, RetryAfterAFailedResultsLoadAsksForAllFiveAgain) {
  // Loads without a route of their own get an empty list, which is a valid answer. The results are
  // then the only load that fails.
  server.SetFallback([](const testing::ServedRequest&) { return testing::Reply::Ok("[]"); });
  server.Serve("/v1/session_result?session_key=9566", testing::Reply::Status(503));
  for (const auto& m : runAll(openMeeting())) model.Update(m);
  ASSERT_TRUE(model.errResults.has_value());
  // 40 columns: the message is cut to the panel.
  EXPECT_NE(tui::StripAnsi(model.View()).find(" RESULTS\n  Error: openf1 API retu…  r retry\n"),
            std::string::npos)
      << tui::StripAnsi(model.View());

  server.Serve("/v1/session_result?session_key=9566", R"([{"position":1,"driver_number":4}])");
  // The counts start again here, so the single request expected for the results is the one sent by
  // "r".
  server.ResetCounts();
  std::vector<tui::Msg> msgs = runAll(model.Update(key("r")));
  int answers = 0;
  for (const auto& m : msgs) {
    // The batch also carries a spinner tick. Leaving it out gives the number of loads answered,
    // which is five although only the results had failed.
    if (!tui::As<tui::SpinnerTickMsg>(m)) ++answers;
    model.Update(m);
  }
  EXPECT_EQ(answers, 5);
  EXPECT_EQ(server.Requests("/v1/session_result?session_key=9566"), 1);
  ASSERT_TRUE(model.results.has_value());
  EXPECT_EQ(model.results->size(), 1u);
  EXPECT_FALSE(model.errResults.has_value());
  EXPECT_NE(tui::StripAnsi(model.View()).find("1    ┃  #4"), std::string::npos);
}

// Each of the four panel loads that fails shows its error in its panel, one line within the
// panel's width, instead of "no data"; "r" asks again for what failed and nothing else.
TEST_F(RaceDetailLoadTest, AFailedPanelShowsItsErrorAndRetryFillsIt) {
  // One panel load: the address it asks, a good body for the retry, and a text that appears only
  // when that body has been drawn.
  struct Case {
    const char* target;
    const char* good;
    const char* filled;  // what the panel shows once the retry answers
  };
  const Case cases[] = {
      {"/v1/drivers?session_key=9566", R"([{"driver_number":81,"name_acronym":"PIA"}])", "┃  PIA"},
      {"/v1/race_control?session_key=9566", R"([{"message":"GREEN LIGHT"}])", "GREEN LIGHT"},
      {"/v1/weather?session_key=9566", R"([{"air_temperature":20.5}])", "Air: 20.5°C"},
      {"/v1/overtakes?session_key=9566",
       R"([{"overtaking_driver_number":81,"overtaken_driver_number":4}])", "Total: 1"},
  };
  // Widths the screen draws in, four columns inside the terminal's.
  for (int width : {95, 120}) {
    for (const auto& c : cases) {
      // Starts each case with an empty cache and a new model. The four addresses are the same in
      // every case, so an answer cached by the case before could be used instead of the failure
      // set up here.
      SetUp();
      server.ClearRoutes();
      server.SetFallback([](const testing::ServedRequest&) { return testing::Reply::Ok("[]"); });
      server.Serve("/v1/session_result?session_key=9566",
                   R"([{"position":1,"driver_number":81,"gap_to_leader":0}])");
      server.Serve(c.target, testing::Reply::Status(502, "<html>Bad Gateway</html>"));
      model.SetSize(width + 4, 45);
      for (const auto& m : runAll(openMeeting())) model.Update(m);
      std::string view = tui::StripAnsi(model.View());
      const std::string error = "  Error: openf1 API returned status";
      EXPECT_NE(view.find(error), std::string::npos) << c.target << "\n" << view;
      EXPECT_NE(view.find("r retry"), std::string::npos) << c.target;
      EXPECT_EQ(view.find(c.filled), std::string::npos) << c.target;
      for (const char* none : {"No weather data.", "No overtake data."}) {
        // The failed panel does not claim to be empty (the others may).
        if (std::string(c.target).find(none[3] == 'w' ? "weather" : "overtakes") !=
            std::string::npos) {
          EXPECT_EQ(view.find(none), std::string::npos) << c.target;
        }
      }
      for (const auto& l : lines(view)) {
        // The error and its retry hint share one line. Requiring the hint on the same line and
        // within the drawn width proves that a long message is cut and not wrapped, and that the
        // cut spares the hint.
        if (l.find("Error:") != std::string::npos) {
          EXPECT_NE(l.find("r retry"), std::string::npos) << l;
          EXPECT_LE(tui::VisibleWidth(l), width) << l;
        }
      }

      server.Serve(c.target, c.good);
      server.ResetCounts();
      for (const auto& m : runAll(model.Update(key("r")))) model.Update(m);
      EXPECT_EQ(server.Requests(c.target), 1) << c.target;
      // Unlike a failed results load, which asks for all five again, a failed panel is retried
      // alone. The count was reset after the first load, so the total of 1 is that single request.
      EXPECT_EQ(server.Requests(), 1) << c.target << ": only the failed load is asked again";
      view = tui::StripAnsi(model.View());
      EXPECT_NE(view.find(c.filled), std::string::npos) << c.target << "\n" << view;
      EXPECT_EQ(view.find("Error:"), std::string::npos) << c.target << "\n" << view;
      // Without a failure "r" asks for nothing.
      EXPECT_TRUE(runAll(model.Update(key("r"))).empty()) << c.target;
      TearDown();
    }
  }
}

// What a cut connection or a proxy can hand over with status 200, as the results answer: the
// reader's error shows in the panel, nothing is cached, and "r" reaches the server again.
TEST_F(RaceDetailLoadTest, ABad200ResultsBodyShowsItsErrorAndRetryShowsTheData) {
  const std::string good = R"([{"position":1,"driver_number":4,"gap_to_leader":0}])";
  // All of these arrive with status 200, so only reading the body can reject them. They cover text
  // that is not JSON, JSON of the wrong shape, a value of the wrong type, bytes that JSON does not
  // allow in a string, and a number one above the largest unsigned 64-bit value.
  const std::pair<const char*, testing::Reply> cases[] = {
      {"cut off without a length", testing::Reply::Unframed(good, 20)},
      {"a proxy's page", testing::Reply::Ok("<html><body>502 Bad Gateway</body></html>")},
      {"invalid JSON", testing::Reply::Ok(R"([{"position":1,])")},
      {"an object", testing::Reply::Ok(R"({"detail":"busy"})")},
      {"a wrong type", testing::Reply::Ok(R"([{"position":"1"}])")},
      {"invalid UTF-8", testing::Reply::Ok("[{\"driver_number\":4,\"duration\":\"\xFF\"}]")},
      {"a raw control byte", testing::Reply::Ok("[{\"driver_number\":4,\"duration\":\"\x1b\"}]")},
      {"an integer beyond 64 bits", testing::Reply::Ok(R"([{"position":18446744073709551616}])")},
  };
  const std::string target = "/v1/session_result?session_key=9566";
  for (const auto& [what, reply] : cases) {
    SetUp();
    server.ClearRoutes();
    server.ResetCounts();
    server.SetFallback([](const testing::ServedRequest&) { return testing::Reply::Ok("[]"); });
    server.Serve(target, reply);
    model.SetSize(99, 40);
    for (const auto& m : runAll(openMeeting())) model.Update(m);
    ASSERT_TRUE(model.errResults.has_value()) << what;
    EXPECT_NE(tui::StripAnsi(model.View()).find(" RESULTS\n  Error: "), std::string::npos) << what;
    // Works out the file the client would use for this address, through a second cache object on
    // the same directory. The key is the full address with the server's base, so it has to be put
    // together as the client does it.
    const std::string file = api::FileCache(cacheDir.string()).getCachePath(server.base() + target);
    EXPECT_FALSE(std::filesystem::exists(file)) << what << ": the bad body was cached";

    server.Serve(target, good);
    for (const auto& m : runAll(model.Update(key("r")))) model.Update(m);
    // The counts were reset at the start of the case: one request brought the bad body, the second
    // is the retry. A cached bad body would have left the count at 1 and the error on the screen.
    EXPECT_EQ(server.Requests(target), 2) << what;
    EXPECT_NE(tui::StripAnsi(model.View()).find("┃  #4"), std::string::npos) << what;
    // The file exists now at the same path, which also shows that its absence before was not due
    // to looking in the wrong place.
    EXPECT_TRUE(std::filesystem::exists(file)) << what << ": the good body is cached";
    TearDown();
  }
}

}  // namespace
}  // namespace lapdeck::ui
