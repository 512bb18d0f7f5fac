// Tests of the Home tab: the next weekend, the countdown and the schedule.
#include "ui/screens/home.hpp"

#include <gtest/gtest.h>

#include "season_test_support.hpp"
#include "tui/spinner.hpp"
#include "tui/style.hpp"

namespace lapdeck::ui {
namespace {

using namespace season_test;

// The expected texts carry the view's left indent, two spaces for the title and the place and one
// for the help line, because whole lines are compared and the indent is part of the layout under
// test.
const std::string kMiamiTitle = "  NEXT RACE: FORMULA 1 CRYPTO.COM MIAMI GRAND PRIX 2025";
// The flag is two regional indicator letters, U and S, that a terminal joins into one picture.
// They are written as escapes because the bare letters are hard to tell apart in an editor.
const std::string kMiamiPlace = "  \U0001F1FA\U0001F1F8 • Miami Gardens";  // OpenF1's "USA"
// The help line closes the view with no newline after it, so the expected line lists end with it
// and the whole-text case of the 2026 calendar ends in it too.
const std::string kHelp = " 1-6 tabs  │  t local/track time  │  q quit";

// googletest builds a new fixture object for each test, so replies served or times set in one test
// do not reach the next. The colour profile and the time zone live outside the object and are set
// again in SetUp.
class DashboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The colour checks look for 24-bit sequences such as 38;2;r;g;b in the raw view, which a
    // smaller profile would not write.
    tui::SetColorProfile(tui::ColorProfile::TrueColor);
    // Berlin is two hours ahead of UTC in May, so a session at 16:30 UTC must read 18:30 and the
    // schedule's title must say CEST. A zone equal to UTC would hide a missing conversion.
    SetZone("Europe/Berlin");
    backend.server.Serve("/v1/meetings?year=2025", SeasonFixture("meetings_year-2025.json"));
    // 1259 is the key of the Miami meeting in the season's list. The model asks for these sessions
    // after it has chosen that meeting, so the reply must be in place before Loaded runs.
    backend.server.Serve("/v1/sessions?meeting_key=1259",
                         SeasonFixture("sessions_meeting_key-1259.json"));
  }
  // The zone belongs to the process, so it goes back to UTC for whatever test runs next.
  void TearDown() override { SetZone("UTC"); }

  // Loads at the current test time through the model's own commands.
  DashboardModel Loaded() {
    // The model is driven by hand: a command is executed here and its answer passed to Update,
    // with no event loop or thread in between.
    DashboardModel m = NewDashboardModel(backend.client, 2025);
    tui::Cmd init = m.Init();
    // The children are picked by position below, so their number is checked first. Child 1 loads
    // the meetings and child 2 is the one-second tick; neither the tick nor child 0 is needed to
    // fill the screen.
    EXPECT_EQ(init.children().size(), 3u);
    tui::Cmd sessions = m.Update(Exec(init.children().at(1)));
    // The answer to the meetings may bring no follow-up command, for example after a failed load,
    // and then there is nothing to execute.
    if (sessions) m.Update(Exec(sessions));
    return m;
  }

  Backend backend;
  // The test time lies 1 day, 2 hours, 3 minutes and 4 seconds before the first session at 16:30
  // UTC. The four different numbers show up a swapped field in the countdown.
  FixedClock clock{At("2025-05-01T14:26:56Z")};
};

TEST_F(DashboardTest, CountdownToTheFirstSessionAndTheLocalSchedule) {
  DashboardModel m = Loaded();
  ASSERT_FALSE(m.loading);
  // The assertion ends the test here when no meeting was chosen, because the next line
  // dereferences the optional.
  ASSERT_TRUE(m.next);
  EXPECT_EQ(m.next->MeetingKey, 1259);
  // Session names are padded to 15 cells and followed by a space. "Sprint Qualifying" has 17
  // letters, so its date starts two cells further right than the others. The countdown drops its 4
  // seconds and reads 1d 02h 03m.
  const std::vector<std::string> want = {
      kMiamiTitle,
      kMiamiPlace,
      "",
      "  Practice 1 starts in 1d 02h 03m",
      "",
      "  WEEKEND SCHEDULE (Local Time · CEST)",
      "  Practice 1      Fri 02 May   18:30",
      "  Sprint Qualifying Fri 02 May   22:30",  // a longer name is not cut
      "  Sprint          Sat 03 May   18:00",
      "  Qualifying      Sat 03 May   22:00",
      "  Race            Sun 04 May   22:00",
      "",
      kHelp,
  };
  EXPECT_EQ(Trimmed(m.View()), want);
  const std::string view = m.View();
  // The leading 1 in the sequence is bold, so this checks the weight of the title together with
  // its colour.
  EXPECT_NE(RawLineWith(view, "NEXT RACE").find("1;38;2;255;106;92"), std::string::npos);
  // The trailing spaces select the padded schedule row. Without them the search could stop at the
  // countdown line, which also contains "Practice 1".
  EXPECT_NE(RawLineWith(view, "Practice 1    ").find("38;2;255;255;255"), std::string::npos);

  // The track's clock: the sessions' gmt_offset, -04:00:00 (the meeting's here says 00:00:00).
  setShownClock(ShownClock::Track);
  // The shown clock is a global switch, so the view is taken between the two calls and the switch
  // is back before anything is compared.
  const auto track = Trimmed(m.View());
  setShownClock(ShownClock::Local);
  EXPECT_EQ(track[5], "  WEEKEND SCHEDULE (Track Time · UTC-4)");
  // 16:30 UTC less four hours is 12:30, and the race at 20:00 UTC becomes 16:00. The indexes count
  // lines as in the list above: 5 is the schedule's title, 6 its first row and 10 its last.
  EXPECT_EQ(track[6], "  Practice 1      Fri 02 May   12:30");
  EXPECT_EQ(track[10], "  Race            Sun 04 May   16:00");
}

// The model is loaded once and then only the clock moves, so the status line has to be worked out
// anew whenever the view is drawn.
TEST_F(DashboardTest, StatusLineFollowsTheClockThroughTheWeekend) {
  DashboardModel m = Loaded();
  struct Case {
    const char* now;
    const char* status;
  };
  // A session includes its start and excludes its end: at 17:30 Practice 1 is over, and the race
  // is live from 20:00:00 up to 21:59:59. One second before the race the countdown has no whole
  // minute left and reads zero.
  const std::vector<Case> cases = {
      {"2025-05-02T17:00:00Z", "   LIVE · Practice 1"},
      {"2025-05-02T17:30:00Z", "  Sprint Qualifying starts in 0d 03h 00m"},  // FP1 has ended
      {"2025-05-03T17:00:00Z", "  Qualifying starts in 0d 03h 00m"},  // the Sprint has just ended
      {"2025-05-03T20:30:00Z", "   LIVE · Qualifying"},
      {"2025-05-04T19:59:59Z", "  Race starts in 0d 00h 00m"},
      {"2025-05-04T20:00:00Z", "   LIVE · Race"},
      {"2025-05-04T21:59:59Z", "   LIVE · Race"},
      {"2025-05-04T22:00:00Z", "  Weekend Finished"},
      {"2025-05-05T21:00:00Z", "  Weekend Finished"},  // 23 hours after the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    clock.Set(At(c.now));
    auto lines = Trimmed(m.View());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], kMiamiTitle);
    EXPECT_EQ(lines[3], c.status);
  }

  clock.Set(At("2025-05-04T20:30:00Z"));
  const std::string live = RawLineWith(m.View(), "LIVE");
  // LIVE is drawn as a badge with its own background and text colour. Its left padding cell is the
  // third space in front of "LIVE" in the cases above.
  EXPECT_NE(live.find("48;2;255;51;51"), std::string::npos);
  EXPECT_NE(live.find("38;2;27;27;47"), std::string::npos);
  EXPECT_NE(tui::StripAnsi(live).find(" LIVE · Race"), std::string::npos) << "one cell of padding";
  // The schedule marks the session that runs, and only that one.
  EXPECT_NE(tui::StripAnsi(RawLineWith(m.View(), "Race   ")).find("22:00  ● LIVE"),
            std::string::npos);
  // The two trailing spaces pick the row of Qualifying itself; in the Sprint Qualifying row the
  // name is followed by a single space.
  EXPECT_EQ(RawLineWith(m.View(), "Qualifying  ").find("LIVE"), std::string::npos);

  clock.Set(At("2025-05-05T10:00:00Z"));
  EXPECT_NE(RawLineWith(m.View(), "Weekend Finished").find("38;2;152;152;166"), std::string::npos);
}

TEST_F(DashboardTest, StartedSessionsTurnGrey) {
  DashboardModel m = Loaded();
  // At 17:00 UTC on Saturday the Sprint has just ended and Qualifying is three hours away, which
  // splits the five sessions into three started and two to come.
  clock.Set(At("2025-05-03T17:00:00Z"));
  const std::string view = m.View();
  const std::string grey = "38;2;152;152;166", white = "38;2;255;255;255";
  // "Sprint" needs its trailing spaces, or it would also match the Sprint Qualifying row.
  // "Qualifying" below needs them for that row and for the status line "Qualifying starts in".
  for (const char* started : {"Practice 1", "Sprint Qualifying", "Sprint   "}) {
    SCOPED_TRACE(started);
    EXPECT_NE(RawLineWith(view, started).find(grey), std::string::npos);
    // Looking for the absence of white as well shows that no part of a started row keeps the
    // upcoming colour.
    EXPECT_EQ(RawLineWith(view, started).find(white), std::string::npos);
  }
  for (const char* upcoming : {"Qualifying  ", "Race  "}) {
    SCOPED_TRACE(upcoming);
    EXPECT_NE(RawLineWith(view, upcoming).find(white), std::string::npos);
  }
}

TEST_F(DashboardTest, UnreadableSessionStartIsTheZeroTimeInTheLocalZone) {
  // No client is needed: the messages are built by hand and the commands that Update returns are
  // not executed.
  DashboardModel m = NewDashboardModel(nullptr, 2025);
  dashboardMeetingsLoadedMsg meetings;
  meetings.meetings = models::ReadRecords<models::Meeting>(SeasonFixture("meetings_year-2025.json"))
                          .value_or(std::vector<models::Meeting>{});
  ASSERT_TRUE(m.Update(meetings));
  dashboardSessionsLoadedMsg sessions;
  // The key has to be that of the chosen meeting, since sessions of another meeting are ignored.
  sessions.meetingKey = 1259;
  sessions.sessions.resize(2);
  sessions.sessions[0].SessionName = "Mystery";
  // This text is not a time, so the start falls back to midnight UTC on the first day of year 1, a
  // Monday. Adding 0:53:28 gives 00:53 on Monday in Berlin; taking off 4:56:02 gives 19:03 on
  // Sunday in New York.
  sessions.sessions[0].DateStart = "soon";
  sessions.sessions[1].SessionName = "Race";
  sessions.sessions[1].DateStart = "2025-05-04T20:00:00+00:00";
  m.Update(sessions);
  // Before any rule of the zone, its local mean time applies (Berlin +0:53:28, New York -4:56:02).
  struct Case {
    const char* tz;
    const char* line;
  };
  for (const Case& c : {Case{"Europe/Berlin", "  Mystery         Mon 01 Jan   00:53"},
                        Case{"America/New_York", "  Mystery         Sun 31 Dec   19:03"},
                        Case{"UTC", "  Mystery         Mon 01 Jan   00:00"}}) {
    SCOPED_TRACE(c.tz);
    SetZone(c.tz);
    const std::string view = m.View();
    auto lines = Trimmed(view);
    ASSERT_GE(lines.size(), 8u);
    // From Thursday 14:26:56 to Sunday 20:00 UTC are 3 days, 5 hours, 33 minutes and 4 seconds.
    // The unreadable start lies far in the past, so the countdown passes over it to the race.
    EXPECT_EQ(lines[3], "  Race starts in 3d 05h 33m") << "a session without a start is not next";
    EXPECT_EQ(lines[6], c.line);
    EXPECT_NE(RawLineWith(view, "Mystery").find("38;2;152;152;166"), std::string::npos)
        << "counts as started";
  }
}

TEST_F(DashboardTest, NextMeetingOnceADayHasPassedSinceTheEnd) {
  backend.server.Serve("/v1/sessions?meeting_key=1260", "[]");
  // The clock must move before Loaded, because the meeting is chosen when the list arrives. At the
  // usual test time Miami would be picked.
  clock.Set(At("2025-05-05T23:00:00Z"));  // 25 hours after Miami's end
  DashboardModel m = Loaded();
  ASSERT_TRUE(m.next);
  EXPECT_EQ(m.next->MeetingName, "Emilia Romagna Grand Prix");
  const std::vector<std::string> want = {
      "  NEXT RACE: FORMULA 1 AWS GRAN PREMIO DEL MADE IN ITALY E DELL'EMILIA-ROMAGNA 2025",
      "  \U0001F1EE\U0001F1F9 • Imola",
      "",
      "  Starts in: 10d 12h 30m 00s",  // no sessions: to the meeting's own start
      "",
      "",
      kHelp,
  };
  EXPECT_EQ(Trimmed(m.View()), want);
}

TEST_F(DashboardTest, ChoosesTheFirstMeetingEndedLessThanADayAgo) {
  // An end counts while it is less than 24 hours old, so 23 hours passes and exactly a day does
  // not. In the case near the limit, a day added to the end would overflow a signed 64-bit count
  // of nanoseconds since 1970, which runs out within that same hour; the meeting must still be
  // chosen.
  struct Case {
    const char* name;
    std::vector<const char*> ends;  // DateEnd of each meeting, in list order
    int chosen;                     // index of `next`, -1 for none
  };
  // now = 2025-05-01T14:26:56Z
  const std::vector<Case> cases = {
      {"unreadable end is never chosen", {"", "2025-05-04", "2025-06-01T10:00:00Z"}, 2},
      {"ended 23 hours ago", {"2025-04-30T15:26:56Z", "2025-06-01T10:00:00Z"}, 0},
      {"ended exactly a day ago", {"2025-04-30T14:26:56Z", "2025-06-01T10:00:00Z"}, 1},
      {"list order, not date order", {"2025-07-01T10:00:00Z", "2025-06-01T10:00:00Z"}, 0},
      {"an end near the clock's limit", {"2262-04-11T23:00:00Z"}, 0},
      {"all long over", {"2025-03-16T06:00:00Z", ""}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardModel m = NewDashboardModel(nullptr, 2025);
    dashboardMeetingsLoadedMsg loaded;
    loaded.year = 2025;
    for (size_t i = 0; i < c.ends.size(); ++i) {
      models::Meeting meeting;
      // The key is 100 plus the list index, so the key of the chosen meeting tells which entry
      // won.
      meeting.MeetingKey = static_cast<int32_t>(100 + i);
      meeting.DateEnd = c.ends[i];
      loaded.meetings.push_back(meeting);
    }
    // The command is only tested for being there; with a null client it is not executed.
    const bool fetches = static_cast<bool>(m.Update(loaded));
    EXPECT_TRUE(fetches) << "the sessions, or else next season's meetings";
    EXPECT_TRUE(m.loading) << "loading until the sessions arrive";
    // With -1 nothing may be chosen. The assertion also guards the case where an index is expected
    // but the optional is empty, which the check below would pass over.
    ASSERT_EQ(m.next.has_value(), c.chosen >= 0);
    if (m.next) {
      EXPECT_EQ(m.next->MeetingKey, 100 + c.chosen);
    }
  }
}

// December: the 2025 season is over; what Home shows depends on the 2026 calendar.
TEST_F(DashboardTest, AfterTheSeasonTheNextSeasonsFirstRace) {
  // One second past the full day puts the last meeting just outside the limit, so the 2025 list
  // has no meeting left to choose.
  clock.Set(At("2025-12-08T15:00:01Z"));  // a day and a second after the last race ended
  const std::string noRaces = "\n  No upcoming races found for 2025.\n";
  // The two replies steer the path: a usable 2026 calendar leads to its first meeting, while an
  // empty or failing one leads to the 2025 champion, with the name left out when that cannot be
  // read either.
  struct Case {
    const char* name;
    testing::Reply next;       // the 2026 calendar
    testing::Reply standings;  // 2025's drivers' championship
    std::string view;
  } cases[] = {
      {"next season published", testing::Reply::Ok(SeasonFixture("meetings_year-2026.json")),
       testing::Reply::Status(500),
       "  NEXT RACE: FORMULA 1 QATAR AIRWAYS AUSTRALIAN GRAND PRIX 2026\n"
       "  \U0001F1E6\U0001F1FA • Melbourne\n"
       "  First race of the 2026 season\n\n"
       "  Starts in: 87d 10h 29m 59s\n\n\n" +
           kHelp},
      {"nothing published yet", testing::Reply::Ok("[]"),
       testing::Reply::Ok(SeasonFixture("championship_drivers_session_key-9999.json")),
       noRaces + "  2025 champion: Max VERSTAPPEN\n"},
      {"next season fails", testing::Reply::Status(503),
       testing::Reply::Ok(SeasonFixture("championship_drivers_session_key-9999.json")),
       noRaces + "  2025 champion: Max VERSTAPPEN\n"},
      {"champion unreadable", testing::Reply::Ok("[]"), testing::Reply::Status(500), noRaces},
      {"nobody leads", testing::Reply::Ok("[]"), testing::Reply::Ok("[]"), noRaces},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Backend fresh;  // an empty cache for each case
    fresh.server.Serve("/v1/sessions?session_name=Race&year=2025",
                       SeasonFixture("sessions_session_name-Race_year-2025.json"));
    fresh.server.Serve("/v1/drivers?session_key=9999",
                       SeasonFixture("drivers_session_key-9999.json"));
    // The first 2026 meeting has no sessions here, so the countdown runs to the meeting's own
    // start and shows seconds.
    fresh.server.Serve("/v1/sessions?meeting_key=1279", "[]");
    fresh.server.Serve("/v1/meetings?year=2025", SeasonFixture("meetings_year-2025.json"));
    fresh.server.Serve("/v1/meetings?year=2026", c.next);
    fresh.server.Serve("/v1/championship_drivers?session_key=9999", c.standings);
    DashboardModel m = NewDashboardModel(fresh.client, 2025);
    tui::Cmd cmd = m.Update(Exec(m.Init().children().at(1)));
    ASSERT_TRUE(cmd) << "the 2026 calendar is asked for";
    EXPECT_TRUE(m.loading);
    // Then the first race's sessions, or the champion; each answer is fed back.
    for (int i = 0; cmd && i < 3; ++i) cmd = m.Update(Exec(cmd));
    // The loop above stops after three answers at the latest, so this check fails if the model
    // keeps asking for more.
    EXPECT_FALSE(cmd);
    EXPECT_FALSE(m.loading);
    // Failures of the 2026 calendar or of the standings must not turn the screen into an error
    // page.
    EXPECT_FALSE(m.err);
    EXPECT_EQ(Trim(m.View()), c.view);
  }
}

TEST_F(DashboardTest, ChampionAnswerOfAnotherSeasonIsDropped) {
  DashboardModel m = NewDashboardModel(nullptr, 2025);
  // A new model starts out loading; clearing the flag by hand brings up the text for a season
  // without races.
  m.loading = false;
  dashboardChampionLoadedMsg other;
  // The model is for 2025, so a name that arrives for 2024 must leave the text without a champion
  // line.
  other.year = 2024;
  other.name = "Max VERSTAPPEN";
  m.Update(other);
  EXPECT_EQ(Trim(m.View()), "\n  No upcoming races found for 2025.\n");
  EXPECT_NE(m.View().find("38;2;152;152;166"), std::string::npos);
}

TEST_F(DashboardTest, FailedSessionsLoadShowsTheMeetingWithoutSchedule) {
  // Serving the same path again replaces the reply that SetUp put there.
  backend.server.Serve("/v1/sessions?meeting_key=1259", testing::Reply::Status(500));
  DashboardModel m = Loaded();
  EXPECT_FALSE(m.loading);
  EXPECT_FALSE(m.err) << "the schedule's error is not kept";
  const std::vector<std::string> want = {
      kMiamiTitle, kMiamiPlace, "", "  Starts in: 1d 02h 03m 04s", "", "", kHelp,
  };
  EXPECT_EQ(Trimmed(m.View()), want);
  // Without sessions the meeting's start is the only one: the weekend shows LIVE until its end.
  clock.Set(At("2025-05-03T17:00:00Z"));
  // With no session to name, the badge stands alone.
  EXPECT_EQ(Trimmed(m.View())[3], "   LIVE");
}

TEST_F(DashboardTest, FailedMeetingsLoad) {
  // With this reply no meeting is known and Loaded has no sessions to fetch, so the error is the
  // whole page.
  backend.server.Serve("/v1/meetings?year=2025", testing::Reply::Status(502));
  DashboardModel m = Loaded();
  EXPECT_FALSE(m.loading);
  ASSERT_TRUE(m.err);
  const std::string view = m.View();
  // The test server's base address differs between runs, so the expected text takes it from the
  // server.
  EXPECT_EQ(Trim(view), "\n  Error: openf1 API returned status 502 for " + backend.server.base() +
                            "/v1/meetings?year=2025\n");
  EXPECT_NE(RawLineWith(view, "Error:").find("1;38;2;255;106;92"), std::string::npos);
}

TEST_F(DashboardTest, LoadingSpinnerTickAndKeys) {
  DashboardModel m = NewDashboardModel(backend.client, 2025);
  EXPECT_EQ(tui::StripAnsi(m.View()), "\n  ∙∙∙  Loading dashboard...");
  tui::Cmd init = m.Init();
  ASSERT_EQ(init.children().size(), 3u);
  const tui::Cmd& tick = init.children().at(2);
  ASSERT_EQ(tick.kind(), tui::Cmd::Kind::Timer);
  EXPECT_EQ(tick.delay(), std::chrono::seconds(1));
  // Fire builds the timer's message for a given time at once, so the test does not wait out the
  // second.
  tui::Msg fired = tick.Fire(At("2025-05-01T14:26:57Z"));
  ASSERT_NE(tui::As<tickCountdownMsg>(fired), nullptr);
  tui::Cmd again = m.Update(fired);
  EXPECT_EQ(again.kind(), tui::Cmd::Kind::Timer) << "the tick repeats for ever";

  // The spinner keeps turning while the sessions load, and stops after.
  EXPECT_TRUE(m.Update(Exec(m.spinner.Tick())));
  // One turn of the spinner moves the filled dot to the first place, which shows that the tick
  // changed the model and not just asked for another tick.
  EXPECT_EQ(tui::StripAnsi(m.View()), "\n  ●∙∙  Loading dashboard...");
  tui::Cmd sessions = m.Update(Exec(init.children().at(1)));
  ASSERT_TRUE(sessions);
  EXPECT_TRUE(m.loading);
  EXPECT_TRUE(m.Update(Exec(m.spinner.Tick())));

  // An answer for another meeting is not this screen's schedule.
  dashboardSessionsLoadedMsg stray;
  stray.meetingKey = 1;
  m.Update(stray);
  EXPECT_TRUE(m.loading);

  // The answer is kept in a variable so that its contents can be checked before the same message
  // goes to Update.
  tui::Msg answer = Exec(sessions);
  auto* loaded = tui::As<dashboardSessionsLoadedMsg>(answer);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->meetingKey, 1259);
  ASSERT_EQ(loaded->sessions.size(), 5u);
  EXPECT_EQ(loaded->sessions.front().SessionName, "Practice 1");
  EXPECT_EQ(loaded->sessions.back().SessionName, "Race");
  m.Update(answer);
  // After loading, a spinner tick returns no command, which ends its chain; otherwise it would
  // redraw the screen for as long as the program runs.
  EXPECT_FALSE(m.Update(Exec(m.spinner.Tick())));

  const std::string before = m.View();
  // These keys have no action on this tab, so they must return no command, and the view is
  // compared with the one from before.
  for (const char* key : {"j", "enter", "r", "G"}) EXPECT_FALSE(m.Update(tui::KeyFromName(key)));
  m.Update(tui::WindowSizeMsg{120, 40});
  EXPECT_EQ(m.width, 120);
  EXPECT_EQ(m.View(), before);
}

TEST(DashboardRealData, MiamiRace2026IsLive) {
  auto meeting = SharedFixture("openf1-2026/meeting_raw_session-11280.json");
  auto session = SharedFixture("openf1-2026/session_raw_session-11280.json");
  // The shared recordings may be absent from a checkout, and then the test is skipped instead of
  // failing.
  if (!meeting || !session)
    GTEST_SKIP() << "shared fixtures not found under " << LAPDECK_SHARED_DIR;
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  SetZone("Europe/Berlin");
  // The race starts at 19:00 in Berlin, which is 17:00 UTC, so this time is one hour into it.
  FixedClock clock(At("2026-05-03T18:00:00Z"));
  Backend backend;
  backend.server.Serve("/v1/meetings?year=2026", *meeting);
  backend.server.Serve("/v1/sessions?meeting_key=1284", *session);
  DashboardModel m = NewDashboardModel(backend.client, 2026);
  tui::Cmd sessions = m.Update(Exec(m.Init().children().at(1)));
  ASSERT_TRUE(sessions);
  m.Update(Exec(sessions));
  const std::vector<std::string> want = {
      "  NEXT RACE: FORMULA 1 CRYPTO.COM MIAMI GRAND PRIX 2026",
      kMiamiPlace,
      "",
      "   LIVE · Race",
      "",
      "  WEEKEND SCHEDULE (Local Time · CEST)",
      "  Race            Sun 03 May   19:00  ● LIVE",
      "",
      kHelp,
  };
  EXPECT_EQ(Trimmed(m.View()), want);
  // This test has no fixture whose TearDown would put the zone back.
  SetZone("UTC");
}

}  // namespace
}  // namespace lapdeck::ui
