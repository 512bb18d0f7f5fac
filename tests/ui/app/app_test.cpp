// Tests of the root model: tabs, routing, global keys, the chrome and its sizes.
#include "ui/app/app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <tuple>
#include <typeinfo>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/config.hpp"
#include "ui/common/format.hpp"

namespace lapdeck::ui {
namespace {

using tui::KeyFromName;

// The parse result is dereferenced unchecked, so pass only well-formed times with a zone.
TimePoint At(const char* rfc3339) { return *parseRFC3339(rfc3339); }

// Splits text into the rows a terminal would show. getline() yields nothing after a final newline,
// so "a\n" would count as one row; the extra empty entry makes it two, which the exact row counts
// below depend on. Empty text gives no rows.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string line;
  while (std::getline(ss, line, '\n')) out.push_back(line);
  if (!s.empty() && s.back() == '\n') out.push_back("");
  return out;
}

// Gives each test a fresh root model under a fixed clock, time zone and colour profile. Tests feed
// messages to Update() and inspect the model's fields or the returned command, which they mostly
// leave unrun, so no load is ever started.
class AppTest : public ::testing::Test {
 protected:
  // The clock is set before the model is built, because the model takes its starting year from it.
  void SetUp() override {
    tui::SetColorProfile(tui::ColorProfile::TrueColor);
    setenv("TZ", "UTC", 1);
    tzset();
    SetClock("2026-05-02T12:00:00Z");
    // Never contacted: no command is run in these tests.
    client =
        std::make_shared<api::OpenF1Client>("http://127.0.0.1:9", std::chrono::seconds(1),
                                            std::make_shared<api::FileCache>("/nonexistent/x"));
    app = NewAppModel(
        client, NewOfficialLiveModel(api::LiveConfig{
                    .endpoint = *api::ParseLiveEndpoint("http://127.0.0.1:9"), .logLine = {}}));
  }
  // The clock override is shared by the process, so it is removed here to keep it from reaching
  // later tests.
  void TearDown() override { SetClockForTesting({}); }

  // The time is captured by value, so the clock stands still until the next call.
  void SetClock(const char* t) {
    TimePoint now = At(t);
    SetClockForTesting([now] { return now; });
  }
  // Sends the key through the root model's Update() and hands back the command without running it.
  tui::Cmd Key(const std::string& name) { return app.Update(KeyFromName(name)); }
  // Clears the flag directly, since while the splash shows, the first key would be swallowed
  // instead of doing its work.
  void Dismiss() { app.showSplash = false; }

  std::shared_ptr<api::OpenF1Client> client;
  AppModel app;
};

TEST_F(AppTest, StartsOnHomeWithTheCurrentYearAndSplash) {
  EXPECT_EQ(app.activeTab, tabDashboard);
  // The year comes from the fixed clock, 2026-05-02, not from the day the test runs.
  EXPECT_EQ(app.year, 2026);
  EXPECT_EQ(app.standings.year, 2026);
  EXPECT_EQ(app.calendar.year, 2026);
  EXPECT_EQ(app.dashboard.year, 2026);
  EXPECT_TRUE(app.showSplash);
}

TEST_F(AppTest, AKeyDuringTheSplashOnlyDismissesIt) {
  EXPECT_FALSE(Key("q"));
  EXPECT_FALSE(app.showSplash);
  app.showSplash = true;
  // The splash takes this key as well: it goes away, but the tab does not change to Standings.
  Key("2");
  EXPECT_EQ(app.activeTab, tabDashboard);
  EXPECT_FALSE(app.showSplash);
  // After the splash "q" quits.
  tui::Cmd quit = Key("q");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit.kind(), tui::Cmd::Kind::Quit);
}

// "ctrl+c" is the exception to the rule that the splash swallows a key.
TEST_F(AppTest, CtrlCDuringTheSplashQuits) {
  ASSERT_TRUE(app.showSplash);
  tui::Cmd quit = Key("ctrl+c");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit.kind(), tui::Cmd::Kind::Quit);
}

// Init ends with the splash spinner's tick and the 2-second splash timer; the splash spinner
// turns on its ticks only while the splash shows.
TEST_F(AppTest, InitStartsTheSplashAndItsSpinnerTurnsOnlyWhileItShows) {
  tui::Cmd init = app.Init();
  ASSERT_EQ(init.kind(), tui::Cmd::Kind::Batch);
  // This refers into the batch command, so init must stay alive while the children are read.
  const auto& cmds = init.children();
  ASSERT_GE(cmds.size(), 2u);
  const tui::Cmd& timer = cmds.back();
  ASSERT_EQ(timer.kind(), tui::Cmd::Kind::Timer);
  EXPECT_EQ(timer.delay(), std::chrono::seconds(2));
  EXPECT_TRUE(tui::As<splashDoneMsg>(timer.Fire(Now())));
  // The tick sits just before the timer at the end of the batch. Only these two are touched, as
  // the children before them could be loads.
  tui::Msg tick = cmds[cmds.size() - 2]();
  const auto* t = tui::As<tui::SpinnerTickMsg>(tick);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->id, app.splashSpinner.id());

  tui::Cmd next = app.Update(tick);
  EXPECT_EQ(app.splashSpinner.frame(), 1);
  ASSERT_TRUE(next);
  ASSERT_EQ(next.kind(), tui::Cmd::Kind::Timer);
  // One second divided by seven, cut to whole nanoseconds: the splash spinner shows seven frames a
  // second.
  EXPECT_EQ(next.delay(), std::chrono::nanoseconds(142'857'142));
  app.Update(splashDoneMsg{});
  // The tick was already scheduled when the splash ended. It still arrives, but turns nothing and
  // returns no command, so the chain stops by itself.
  EXPECT_FALSE(app.Update(next.Fire(Now())));
  EXPECT_EQ(app.splashSpinner.frame(), 1);
}

TEST_F(AppTest, SplashDoneMessageEndsTheSplash) {
  app.Update(splashDoneMsg{});
  EXPECT_FALSE(app.showSplash);
}

TEST_F(AppTest, TabKeysSwitchAndWrapBothWays) {
  Dismiss();
  struct Case {
    // Tabs are numbered from 0 while the digit keys start at 1, so key "6" leads to index 5. The
    // step keys wrap at both ends: from 5 forward to 0, from 0 back to 5.
    int from;
    std::string key;
    int to;
  } cases[] = {
      {0, "2", 1},    {0, "3", 2},    {0, "4", 3},         {0, "6", 5},     {3, "1", 0},
      {0, "tab", 1},  {5, "tab", 0},  {0, "right", 1},     {5, "right", 0}, {0, "shift+tab", 5},
      {0, "left", 5}, {1, "left", 0}, {2, "shift+tab", 1},
  };
  for (const auto& c : cases) {
    // The starting tab is set directly, so the rows do not depend on one another.
    app.activeTab = static_cast<tabIndex>(c.from);
    Key(c.key);
    EXPECT_EQ(app.activeTab, c.to) << "from " << c.from << " with " << c.key;
  }
}

TEST_F(AppTest, LandingOnDriversTriggersTheDriverListLoad) {
  Dismiss();
  tui::Cmd cmd = Key("5");
  EXPECT_EQ(app.activeTab, tabDriver);
  EXPECT_TRUE(cmd);
  // The loading flag is set as soon as the command is made, before any answer, and it is what
  // makes the second press return nothing.
  EXPECT_TRUE(app.driver.loading);
  // Already loading: pressing "5" again asks the driver screen, which starts nothing.
  EXPECT_FALSE(Key("5"));
  app.activeTab = tabRaceDetail;
  Key("tab");
  EXPECT_EQ(app.activeTab, tabDriver);
}

TEST_F(AppTest, NextAndPrevTabLandingOnDriversTriggerTheLoadToo) {
  Dismiss();
  struct Case {
    tabIndex from;
    const char* key;
  } cases[] = {
      {tabRaceDetail, "tab"}, {tabRaceDetail, "right"}, {tabLive, "shift+tab"}, {tabLive, "left"}};
  for (const auto& c : cases) {
    // A new driver model for each row, because one that is already loading returns no command and
    // the check below would fail.
    app.driver = NewDriverModel(client);
    app.activeTab = c.from;
    tui::Cmd cmd = Key(c.key);
    EXPECT_EQ(app.activeTab, tabDriver) << c.key;
    EXPECT_TRUE(cmd) << c.key;
    EXPECT_TRUE(app.driver.loading) << c.key;
  }
}

TEST_F(AppTest, TheDriverSearchTakesEveryKeyButCtrlCAndTab) {
  Dismiss();
  Key("5");
  // The search box opens only on a loaded list, so two blank drivers are delivered first. The
  // arrows at the end of the key list move within the text and add nothing to it.
  app.driver.Update(driverListLoadedMsg{std::vector<models::Driver>(2), std::nullopt});
  for (const char* k : {"y", "q", "4", "b", "1", "left", "right"}) {
    EXPECT_NE(Key(k).kind(), tui::Cmd::Kind::Quit) << k;
  }
  EXPECT_EQ(app.driver.input.Value(), "yq4b1") << "y starts the search; then digits are text";
  EXPECT_EQ(app.activeTab, tabDriver) << "neither digits nor arrows switch tabs";
  EXPECT_EQ(app.year, 2026) << "y is a letter";
  // The quit command is only returned and never run, so the test can carry on with the same model.
  EXPECT_EQ(Key("ctrl+c").kind(), tui::Cmd::Kind::Quit);
  Key("tab");
  EXPECT_EQ(app.activeTab, tabLive);
  // Coming back finds the search box still focused; "esc" is what leaves it and gives the digits
  // and "q" back to the global keys.
  Key("shift+tab");
  Key("esc");
  EXPECT_FALSE(app.driver.input.Focused());
  Key("1");
  EXPECT_EQ(app.activeTab, tabDashboard) << "with the box left, digits are tabs again";
  EXPECT_EQ(Key("q").kind(), tui::Cmd::Kind::Quit) << "q quits outside the drivers list";
}

TEST_F(AppTest, BackReturnsFromRaceToCalendarOnly) {
  Dismiss();
  for (const char* key : {"b", "esc"}) {
    app.activeTab = tabRaceDetail;
    Key(key);
    EXPECT_EQ(app.activeTab, tabCalendar) << key;
  }
  // Outside the race tab "b" goes nowhere; there is no general history of tabs.
  app.activeTab = tabStandings;
  Key("b");
  EXPECT_EQ(app.activeTab, tabStandings);
}

TEST_F(AppTest, YearKeyCyclesFrom2023ToTheCurrentYear) {
  Dismiss();
  // The model starts at 2026, the last season on offer, so the first press already wraps to 2023
  // and the fifth does so again.
  int expected[] = {2023, 2024, 2025, 2026, 2023};
  for (int want : expected) {
    // An old error and a cleared loading flag are planted in each round, so the checks below prove
    // that the key press itself resets them.
    app.standings.err = Error("old");
    app.calendar.loading = false;
    tui::Cmd cmd = Key("y");
    EXPECT_TRUE(cmd);
    EXPECT_EQ(app.year, want);
    EXPECT_EQ(app.standings.year, want);
    EXPECT_EQ(app.calendar.year, want);
    EXPECT_EQ(app.dashboard.year, 2026) << "the dashboard keeps the start-up season";
    EXPECT_FALSE(app.standings.err);
    EXPECT_TRUE(app.calendar.loading);
    EXPECT_TRUE(app.standings.loading);
  }
}

TEST_F(AppTest, AltKeysAndPastedTextMatchNoGlobalBinding) {
  Dismiss();
  EXPECT_FALSE(Key("alt+q"));
  // The brackets make this a paste of "2", which must not act as the tab key "2".
  Key("[2]");
  EXPECT_EQ(app.activeTab, tabDashboard);
}

TEST_F(AppTest, MeetingsReplaceTheStatusBarListOnlyWithoutErrorAndForTheSelectedSeason) {
  models::Meeting m;
  m.MeetingName = "Canadian Grand Prix";
  m.DateStart = "2026-05-22T17:30:00+00:00";
  app.Update(meetingsLoadedMsg{{m}, std::nullopt, 2026});
  ASSERT_EQ(app.meetings.size(), 1u);
  app.Update(meetingsLoadedMsg{{}, Error("boom"), 2026});
  EXPECT_EQ(app.meetings.size(), 1u);
  // This answer has no error, so only its season, 2024 against the selected 2026, can keep its
  // empty list from replacing the one shown.
  app.Update(meetingsLoadedMsg{{}, std::nullopt, 2024});
  EXPECT_EQ(app.meetings.size(), 1u) << "an answer for an older season is dropped";
}

// Loads, ticks and live data reach the screen that owns them while another tab is shown.
TEST_F(AppTest, AnswersReachTheirScreenWhateverTabIsActive) {
  Dismiss();
  models::Meeting meeting;
  meeting.MeetingKey = 1284;
  // The meeting is selected first, because the sessions answer below is tied to meeting key 1284.
  // Selecting also switches to the race tab, which the loop undoes for each row.
  app.Update(meetingSelectedMsg{meeting});
  api::LiveDrivers snapshot;
  snapshot["1"].RacingNumber = "1";
  // The function tells from the owning screen's state whether the message arrived. The rows share
  // one model, so the live ones must keep their order: attempt 0 fails, its retry tick starts
  // attempt 1, and the later messages carry that number.
  struct Case {
    const char* name;
    tui::Msg msg;
    std::function<bool(const AppModel&)> received;
  } cases[] = {
      {"dashboard meetings", dashboardMeetingsLoadedMsg{{}, Error("dash"), 2026},
       [](const AppModel& a) { return a.dashboard.err.has_value(); }},
      {"championship", driverChampionshipLoadedMsg{{}, Error("champ"), 2026},
       [](const AppModel& a) { return a.standings.err.has_value(); }},
      {"driver list", driverListLoadedMsg{std::nullopt, Error("list")},
       [](const AppModel& a) { return a.driver.err.has_value(); }},
      {"sessions", sessionsLoadedMsg{{}, Error("sessions"), 1284},
       [](const AppModel& a) { return a.raceDetail.errSessions.has_value(); }},
      {"live snapshot", wsDataMsg{snapshot},
       [](const AppModel& a) { return a.live.drivers.size() == 1; }},
      // The live rows follow one attempt: it fails, the countdown ends, the next one connects
      // and its stream ends.
      {"live failure", liveConnectResultMsg{0, nullptr, Error("no live")},
       [](const AppModel& a) { return a.live.err.has_value(); }},
      {"live retry tick", liveRetryTickMsg{0},
       [](const AppModel& a) { return a.live.state == LiveState::Connecting; }},
      {"live connected", liveConnectResultMsg{1, nullptr, std::nullopt},
       [](const AppModel& a) { return a.live.state == LiveState::Connected; }},
      {"live stream ended", liveStreamEndedMsg{1, Error("gone"), false},
       [](const AppModel& a) { return a.live.streamLost; }},
  };
  for (const auto& c : cases) {
    app.activeTab = tabCalendar;
    // The condition must be false beforehand, or a state left by an earlier row could pass for
    // this message's effect.
    ASSERT_FALSE(c.received(app)) << c.name;
    app.Update(c.msg);
    EXPECT_TRUE(c.received(app)) << c.name;
    EXPECT_EQ(app.activeTab, tabCalendar) << c.name;
  }
}

// Builds a value of any message type for routing, where the type matters and the contents do not.
// The two special types get a real Error; with if constexpr the unused branches are discarded, so
// M{} need not compile for them.
template <class M>
M Sample() {
  if constexpr (std::is_same_v<M, Error>) {
    return Error("sample");
  } else if constexpr (std::is_same_v<M, liveStreamEndedMsg>) {
    return liveStreamEndedMsg{0, Error("sample"), false};
  } else {
    return M{};
  }
}

// Every message a screen declares, owned or broadcast, is routed to that screen from every tab.
template <class... Ms>
void ExpectRoutedToOwner(tabIndex owner, std::tuple<Ms...>* /*declared*/) {
  // The fold expression runs the lambda once for each type in the tuple, and the loop repeats that
  // for each active tab. The tuple pointer serves only to deduce the types: callers pass null and
  // it is never read.
  for (const TabInfo& active : kTabs) {
    (
        [&] {
          std::vector<tabIndex> tabs = RouteTabs(tui::Msg(Sample<Ms>()), active.tab);
          EXPECT_NE(std::find(tabs.begin(), tabs.end(), owner), tabs.end())
              << typeid(Ms).name() << " from tab " << active.name;
        }(),
        ...);
  }
}

TEST_F(AppTest, LiveMessagesRedrawOnlyTheLiveTab) {
  // Live data can arrive often, so a hidden Live tab should cost no redraw. The countdown and a
  // new window size count as changes on the other tabs too.
  const tui::Msg live[] = {wsDataMsg{}, liveClockTickMsg{}, liveRetryTickMsg{1}};
  for (tabIndex tab : {tabDashboard, tabRaceDetail, tabLive}) {
    app.activeTab = tab;
    for (const tui::Msg& msg : live) EXPECT_EQ(app.ViewChangedBy(msg), tab == tabLive) << tab;
    EXPECT_TRUE(app.ViewChangedBy(tickCountdownMsg{})) << tab;
    EXPECT_TRUE(app.ViewChangedBy(tui::WindowSizeMsg{80, 24})) << tab;
  }
}

// The live service is contacted only once it can matter: the Live tab shown, or a session of the
// next meeting running or starting within the hour (the clock is 2026-05-02T12:00Z).
TEST_F(AppTest, TheLiveStreamStartsWhenItsTabShowsOrASessionIsNear) {
  Dismiss();
  app.Init();
  EXPECT_FALSE(app.live.started);
  // Moving between other tabs must not open the connection; only the "6" further down does.
  Key("2");
  Key("1");
  EXPECT_FALSE(app.live.started);
  EXPECT_TRUE(Key("6"));
  EXPECT_TRUE(app.live.started);
  // The second key is pressed only if the first returns an empty command. Both must be empty for
  // the check to pass, and the Live tab is then active again.
  EXPECT_FALSE(Key("1") || Key("6"));  // one connection, however often the tab shows

  struct Case {
    const char* start;
    const char* end;
    bool starts;
  } cases[] = {
      {"2026-05-02T13:30:00Z", "2026-05-02T14:30:00Z", false},  // 90 minutes away
      {"2026-05-02T12:45:00Z", "2026-05-02T13:45:00Z", true},   // within the hour
      {"2026-05-02T11:00:00Z", "2026-05-02T13:00:00Z", true},   // running
      {"2026-05-02T10:00:00Z", "2026-05-02T11:00:00Z", false},  // over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    // Both messages lead to the check for a near session: the regular tick catches a session
    // drawing closer, and the loaded answer catches one that is near already.
    for (const tui::Msg& msg : {tui::Msg(tickCountdownMsg{}), tui::Msg(dashboardSessionsLoadedMsg{})}) {
      // A new model for each round, because started stays set once the stream has begun. Live is
      // still the active tab here, so the rows expecting false also show that neither message
      // starts the stream merely because that tab is open.
      app.live = NewOfficialLiveModel();
      app.live.connectAtInit = false;
      models::Session s;
      s.DateStart = c.start;
      s.DateEnd = c.end;
      app.dashboard.sessions = {s};
      app.Update(msg);
      EXPECT_EQ(app.live.started, c.starts);
    }
  }
}

// "live_connect = start" connects at start-up, on Home and with no session near.
TEST_F(AppTest, TheLiveStreamStartsAtStartUpWhenTheSettingsSaySo) {
  for (LiveConnect when : {LiveConnect::Auto, LiveConnect::Start}) {
    Settings s;
    s.liveConnect = when;
    // Settings are shared by the process, so they are set before the model is built and put back
    // to the defaults after the loop.
    SetCurrentSettings(s);
    AppModel fresh = NewAppModel(
        client, NewOfficialLiveModel(api::LiveConfig{
                    .endpoint = *api::ParseLiveEndpoint("http://127.0.0.1:9"), .logLine = {}}));
    fresh.Init();
    EXPECT_EQ(fresh.live.started, when == LiveConnect::Start);
  }
  SetCurrentSettings({});
}

// Each screen type lists its messages in two tuples, OwnedMessages and BroadcastMessages. Null
// pointers of those tuple types carry the lists to the check without building a tuple, so a
// message added to a screen's list is covered with no change here.
template <class Screen>
void ExpectScreenRoutedTo(tabIndex owner) {
  ExpectRoutedToOwner(owner, static_cast<typename Screen::OwnedMessages*>(nullptr));
  ExpectRoutedToOwner(owner, static_cast<typename Screen::BroadcastMessages*>(nullptr));
}

// RouteTabs() is a free function of message and active tab, so this suite needs no model or
// fixture. A new screen needs its own line here.
TEST(RouteTabsTest, EveryDeclaredMessageReachesItsScreenWhateverTabIsActive) {
  ExpectScreenRoutedTo<DashboardModel>(tabDashboard);
  ExpectScreenRoutedTo<StandingsModel>(tabStandings);
  ExpectScreenRoutedTo<CalendarModel>(tabCalendar);
  ExpectScreenRoutedTo<RaceDetailModel>(tabRaceDetail);
  ExpectScreenRoutedTo<DriverModel>(tabDriver);
  ExpectScreenRoutedTo<OfficialLiveModel>(tabLive);
}

// Standings is the active tab in all rows. A row that names other tabs shows routing by type; the
// mouse and the plain number 42 have no owner and fall back to the active tab. An empty list means
// that no screen gets the message.
TEST(RouteTabsTest, SharedMessagesGoToEveryReaderInTabOrderAndTheRestToTheActiveTab) {
  struct Case {
    const char* name;
    tui::Msg msg;
    std::vector<tabIndex> tabs;
  } cases[] = {
      {"meeting selected", meetingSelectedMsg{}, {tabRaceDetail, tabDriver}},
      {"sessions", sessionsLoadedMsg{}, {tabRaceDetail, tabDriver}},
      {"meetings", meetingsLoadedMsg{}, {tabCalendar, tabDriver}},
      {"window size",
       tui::WindowSizeMsg{},
       {tabDashboard, tabStandings, tabCalendar, tabRaceDetail, tabDriver, tabLive}},
      {"spinner tick",
       tui::SpinnerTickMsg{},
       {tabDashboard, tabStandings, tabCalendar, tabRaceDetail, tabDriver}},
      {"splash done, the chrome's own", splashDoneMsg{}, {}},
      {"overtakes", overtakesLoadedMsg{}, {tabRaceDetail}},
      {"countdown", tickCountdownMsg{}, {tabDashboard}},
      {"live stream ended", liveStreamEndedMsg{1, Error("x"), false}, {tabLive}},
      {"mouse", tui::MouseMsg{}, {tabStandings}},
      {"unknown", 42, {tabStandings}},
  };
  for (const auto& c : cases) EXPECT_EQ(RouteTabs(c.msg, tabStandings), c.tabs) << c.name;
}

// A spinner tick reaches every screen, whatever tab is shown, and the one screen whose spinner it
// belongs to gives back its next tick; a window size reaches every screen too.
TEST_F(AppTest, BroadcastsReachEveryScreenAndTheirCommandsAreReturned) {
  Dismiss();
  // Each screen is put in its loading state first, the state in which its spinner is expected to
  // turn and to ask for the next tick.
  app.dashboard.loading = app.standings.loading = app.calendar.loading = true;
  app.driver.loading = app.raceDetail.loadingSessions = true;
  for (const TabInfo& active : kTabs) {
    SCOPED_TRACE(active.name);
    app.activeTab = active.tab;
    std::apply(
        [&](auto&... screen) {
          (
              [&](auto& s) {
                // The requires test is made at compile time for each screen type, so a screen
                // without a spinner member is skipped rather than breaking the build.
                if constexpr (requires { s.spinner; }) {
                  const int before = s.spinner.frame();
                  tui::Cmd next = app.Update(tui::SpinnerTickMsg{s.spinner.id(), Now()});
                  // ASSERT_TRUE returns from this inner lambda only; the remaining screens are
                  // still checked.
                  ASSERT_TRUE(next) << typeid(s).name();
                  EXPECT_EQ(next.kind(), tui::Cmd::Kind::Timer) << typeid(s).name();
                  // Compared with the frame just before, not with a fixed number, because the
                  // spinners keep turning from one active tab to the next.
                  EXPECT_NE(s.spinner.frame(), before) << typeid(s).name();
                }
              }(screen),
              ...);
        },
        app.screens());
    // The width changes with the active tab, 120 to 125, so a size left over from the previous
    // round cannot satisfy the checks.
    const int width = 120 + active.tab;
    app.Update(tui::WindowSizeMsg{width, 30});
    for (int seen : {app.dashboard.width, app.standings.width, app.calendar.width,
                     app.raceDetail.width, app.driver.width, app.live.width}) {
      EXPECT_EQ(seen, width);
    }
    // Whole-number arithmetic, cut after the division: for width 120 it is 116 * 45 / 100 = 52,
    // minus 8 = 44.
    EXPECT_EQ(app.raceDetail.rcView.width(), (width - 4) * 45 / 100 - 8);
  }
}

TEST_F(AppTest, MeetingSelectedOpensTheRaceTabFromAnyTab) {
  Dismiss();
  // Starts from Live, so the switch cannot be an effect of being on the calendar, where a meeting
  // is normally chosen.
  app.activeTab = tabLive;
  models::Meeting m;
  m.MeetingKey = 1284;
  tui::Cmd cmd = app.Update(meetingSelectedMsg{m});
  EXPECT_EQ(app.activeTab, tabRaceDetail);
  EXPECT_TRUE(cmd);
  ASSERT_TRUE(app.raceDetail.meeting);
  EXPECT_EQ(app.raceDetail.meeting->MeetingKey, 1284);
}

TEST_F(AppTest, WindowSizeGivesTheRaceScreenTheAreaInsideTheChrome) {
  app.Update(tui::WindowSizeMsg{120, 40});
  EXPECT_EQ(app.width, 120);
  EXPECT_EQ(app.height, 40);
  EXPECT_TRUE(app.raceDetail.rcReady);
  // 116 columns: wide layout, 116 * 0.45 = 52, minus 8.
  EXPECT_EQ(app.raceDetail.rcView.width(), 44);
  // These screens are given the full terminal size; the four columns taken off for the chrome show
  // up in the race screen's view alone among the fields checked here.
  EXPECT_EQ(app.dashboard.width, 120);
  EXPECT_EQ(app.standings.height, 40);
}

TEST_F(AppTest, SplashIsCentredInEightyByTwentyFourBeforeTheFirstSize) {
  // The colour codes are stripped first, since they could stand between the words searched for and
  // would add to the offsets found.
  std::vector<std::string> lines = Lines(tui::StripAnsi(app.View()));
  ASSERT_EQ(lines.size(), 24u);
  int subtitleRow = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(tui::VisibleWidth(lines[i]), 80) << i;
    if (lines[i].find("Formula 1 Terminal Dashboard") != std::string::npos) subtitleRow = i;
  }
  // 13 lines centred in 24: the banner from row 5 or 6, the subtitle 8 lines below it.
  EXPECT_TRUE(subtitleRow == 13 || subtitleRow == 14) << subtitleRow;
  // find() counts bytes, which equal columns here because only blanks come before the text. The
  // subtitle has 28 characters, so centred in 80 it starts at (80 - 28) / 2 = 26.
  size_t col = lines[subtitleRow].find("Formula");
  EXPECT_TRUE(col == 26 || col == 25) << col;
  EXPECT_NE(lines[subtitleRow + 2].find("Loading data..."), std::string::npos);
  EXPECT_NE(lines[subtitleRow + 4].find("press any key to skip"), std::string::npos);
}

TEST_F(AppTest, FrameBeforeTheFirstSizeIsFortyWideWithFiveContentLines) {
  Dismiss();
  std::vector<std::string> lines = Lines(tui::StripAnsi(app.View()));
  // Stripe and tab bar, the minimum of five content rows, and the status bar.
  ASSERT_EQ(lines.size(), 2u + 5u + 1u);
  std::string stripe;
  // The glyph takes several bytes, so the stripe is built by appending it 40 times; a string of 40
  // repeated chars could not hold it.
  for (int i = 0; i < 40; ++i) stripe += "▔";
  EXPECT_EQ(lines[0], stripe);
  // The status bar is one line of 40 cells, the last one.
  const std::string& bar = lines.back();
  EXPECT_EQ(tui::VisibleWidth(bar), 40);
  // rfind() with position 0 looks only at the very start, so a result of 0 means that the bar
  // begins with this text.
  EXPECT_EQ(bar.rfind(" LAPDECK", 0), 0u) << bar;
}

TEST_F(AppTest, ContentFillsTheRowsBetweenTabBarAndStatusBar) {
  Dismiss();
  app.activeTab = tabCalendar;
  app.calendar.loading = false;
  for (int i = 0; i < 24; ++i) {
    models::Meeting m;
    m.MeetingName = "Grand Prix " + std::to_string(i + 1);
    m.DateStart = "2026-06-01T12:00:00+00:00";
    m.DateEnd = "2026-06-03T12:00:00+00:00";
    app.calendar.meetings.push_back(m);
  }
  // height - 3 rows of content, never fewer than 5: a taller screen is cut, a shorter one
  // padded, so that the status bar is the terminal's last line.
  for (auto [h, kept] : {std::pair{30, 27}, std::pair{12, 9}, std::pair{9, 6}, std::pair{6, 5}}) {
    // Height 30 keeps 30 - 3 = 27 rows. Height 6 would keep 3 and is raised to 5, so that frame
    // has 8 lines, more than the terminal.
    app.Update(tui::WindowSizeMsg{100, h});
    std::vector<std::string> screen = Lines(app.calendar.View());
    std::vector<std::string> frame = Lines(app.View());
    ASSERT_EQ(static_cast<int>(frame.size()), 2 + kept + 1) << h;
    for (int i = 0; i < kept; ++i) {
      // Content starts at frame row 2. Where the screen's own text has ended, the frame must hold
      // an empty row.
      EXPECT_EQ(frame[2 + i], i < static_cast<int>(screen.size()) ? screen[i] : "")
          << h << " line " << i;
    }
    EXPECT_EQ(tui::StripAnsi(frame.back()).rfind(" LAPDECK", 0), 0u) << h;
  }
  // The home screen is shorter than its rows: blank rows come before the status bar.
  app.activeTab = tabDashboard;
  app.Update(tui::WindowSizeMsg{100, 40});
  std::vector<std::string> frame = Lines(app.View());
  ASSERT_EQ(frame.size(), 40u);
  // Rows 0 and 1 are the chrome, 2 to 38 the content and 39 the status bar, so this is the last
  // padded row.
  EXPECT_EQ(frame[38], "");
  EXPECT_EQ(tui::StripAnsi(frame[39]).rfind(" LAPDECK", 0), 0u);
}

// A mouse report of the frame: the terminal's column and row.
tui::MouseMsg Click(int x, int y, tui::MouseButton button = tui::MouseButton::Left) {
  // Both coordinates count from 0: row 0 is the stripe and row 1 the tab bar.
  return {.x = x, .y = y, .button = button, .action = tui::MouseAction::Press};
}

TEST_F(AppTest, ClicksReachTheActiveScreenCountedFromItsFirstLine) {
  Dismiss();
  app.Update(tui::WindowSizeMsg{100, 30});
  app.activeTab = tabCalendar;
  app.calendar.loading = false;
  for (int i = 0; i < 24; ++i) {
    models::Meeting m;
    m.MeetingName = "Grand Prix " + std::to_string(i + 1);
    app.calendar.meetings.push_back(m);
  }
  // The calendar's fourth row under the stripe, the tab bar and its four lines above the rows.
  const std::vector<std::string> frame = Lines(tui::StripAnsi(app.View()));
  // Frame row 9 is 2 rows of chrome, 4 lines above the list and list index 3. Checking the text
  // first ties the click below to what is really drawn there.
  ASSERT_NE(frame[2 + 4 + 3].find("Grand Prix 4"), std::string::npos) << frame[2 + 4 + 3];
  app.Update(Click(10, 2 + 4 + 3));
  EXPECT_EQ(app.calendar.cursor, 3);
  // Under the help overlay the screen gets no click.
  app.showHelp = true;
  // Without the overlay this click would move the cursor to index 5.
  app.Update(Click(10, 2 + 4 + 5));
  EXPECT_EQ(app.calendar.cursor, 3);
  app.showHelp = false;
  // A row the frame leaves out (under the status bar of a short terminal) is no row.
  app.Update(tui::WindowSizeMsg{100, 9});
  ASSERT_EQ(Lines(app.View()).size(), 9u);
  // Nine rows leave 9 - 3 = 6 for content, frame rows 2 to 7. Row 8 is the status bar, although
  // the uncut list would have its index 2 there. The click on row 7 is the last valid one and
  // gives 7 - 6 = 1.
  app.Update(Click(10, 8));
  EXPECT_EQ(app.calendar.cursor, 3);
  app.Update(Click(10, 7));
  EXPECT_EQ(app.calendar.cursor, 1);

  // The tab bar's tabs: a click on one switches to it, a click on the stripe does nothing.
  const std::string bar = tui::StripAnsi(Lines(app.View())[1]);
  const size_t at = bar.find("Standings");
  ASSERT_NE(at, std::string::npos) << bar;
  // find() returns a byte offset, but a click needs a column. The two can differ where the text
  // before the name holds icons or other multi-byte characters, so the width of that text is
  // measured.
  const int x = tui::VisibleWidth(bar.substr(0, at));
  app.Update(Click(x, 0));
  EXPECT_EQ(app.activeTab, tabCalendar);
  // Right column and row but the wrong button: only the left one switches tabs.
  app.Update(Click(x, 1, tui::MouseButton::Right));
  EXPECT_EQ(app.activeTab, tabCalendar);
  app.Update(Click(x, 1));
  EXPECT_EQ(app.activeTab, tabStandings);
}

TEST_F(AppTest, TabBarFitsExactlyAt114Cells) {
  std::string bar = tui::StripAnsi(renderTabBar(tabStandings, 2026, 114));
  EXPECT_EQ(tui::VisibleWidth(bar), 114);
  EXPECT_EQ(bar.rfind(" F1 ", 0), 0u);
  EXPECT_NE(bar.find("  🏆 2 Standings  "), std::string::npos);
  // The year with two blanks on each side takes the last eight cells, and being plain ASCII also
  // the last eight bytes.
  EXPECT_EQ(bar.substr(bar.size() - 8), "  2026  ");
  // In a wider terminal the bar is filled up to the full width rather than ending early.
  EXPECT_EQ(tui::VisibleWidth(renderTabBar(tabDashboard, 2026, 150)), 150);
  // The active tab is drawn in the accent background.
  std::string raw = renderTabBar(tabStandings, 2026, 114);
  // The code 48;2 sets a true-colour background and 225;6;0 is the accent; it has to come before
  // the name it colours.
  size_t red = raw.find("48;2;225;6;0");
  ASSERT_NE(red, std::string::npos);
  EXPECT_LT(red, raw.find("Standings"));
}

// Narrower than 114 cells the bar sheds, in turn, the icons, a cell of padding a side, the other
// tabs' names (for their initials) and then padding and initials; the year always stays.
TEST_F(AppTest, TabBarShortensStepByStep) {
  struct Case {
    int width;
    tabIndex active;
    const char* has;
    const char* hasNot;
  } cases[] = {
      {114, tabStandings, "  🏠 1 Home  ", ""},
      {113, tabStandings, "   1 Home   ", "🏠"},
      {96, tabStandings, "   1 Home      2 Standings   ", "🏠"},
      {95, tabStandings, "  1 Home    2 Standings  ", "Home      2"},
      {84, tabStandings, "  1 Home    2 Standings  ", "Home      2"},
      {83, tabStandings, "  1 H    2 Standings    3 C  ", "Home"},
      {62, tabStandings, "  1 H    2 Standings    3 C  ", "Home"},
      {61, tabStandings, " 1  2 Standings  3  4  5  6 ", " 1 H "},
      {40, tabStandings, " 1  2 Standings  3  4  5  6 ", " 1 H "},
      {40, tabLive, " 1  2  3  4  5  6 Live ", "Home"},
      {80, tabLive, "  5 D    6 Live  ", "Drivers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    std::string bar = tui::StripAnsi(renderTabBar(c.active, 2026, c.width));
    EXPECT_EQ(tui::VisibleWidth(bar), c.width) << bar;
    EXPECT_EQ(bar.rfind(" F1 ", 0), 0u) << bar;
    EXPECT_EQ(bar.substr(bar.size() - 8), "  2026  ") << bar;
    EXPECT_NE(bar.find(c.has), std::string::npos) << bar;
    // An empty hasNot means there is nothing to rule out; find() would report an empty string as
    // present in any bar.
    if (*c.hasNot) {
      EXPECT_EQ(bar.find(c.hasNot), std::string::npos) << bar;
    }
  }
}

// Too long for its width, the status bar shortens the key hints down to the help key, drops them,
// drops the cache counters, then the NEXT label, then cuts the meeting's name; it is always one
// line.
TEST_F(AppTest, StatusBarShortensInsteadOfWrapping) {
  Dismiss();
  models::Meeting soon;
  soon.MeetingName = "Canadian Grand Prix";
  soon.CountryCode = "CA";
  soon.DateStart = "2026-05-06T15:59:00+00:00";
  app.meetings = {soon};
  const std::string full = " LAPDECK │ NEXT 🇨🇦 Canadian Grand Prix in 4d 3h";
  const std::string noLabel = " LAPDECK │ 🇨🇦 Canadian Grand Prix in 4d 3h";
  // The widths are exact limits: left part, right part and at least one blank between them. The
  // full left part takes 47 cells and the full right part 47, so 95 is the least for both. With
  // only "cache 0/0 " on the right it is 47 + 10 + 1 = 58, and at 57 the counters go.
  struct Case {
    int width;
    std::string left, right;
  } cases[] = {
      {95, full, "cache 0/0  1-6 tabs · y year · ? help · q quit "},
      {94, full, "cache 0/0  ? help · q quit "},
      {75, full, "cache 0/0  ? help · q quit "},
      {74, full, "cache 0/0  ? help "},
      {66, full, "cache 0/0  ? help "},
      {65, full, "cache 0/0 "},
      {58, full, "cache 0/0 "},
      {57, full, ""},
      {48, full, ""},
      {47, noLabel, ""},
      {43, noLabel, ""},
      {42, " LAPDECK │ 🇨🇦 Canadian Grand Pr… in 4d 3h", ""},
      {40, " LAPDECK │ 🇨🇦 Canadian Grand … in 4d 3h", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    std::string bar = tui::StripAnsi(app.renderStatusBar(c.width));
    EXPECT_EQ(bar.find('\n'), std::string::npos) << bar;
    EXPECT_EQ(tui::VisibleWidth(bar), c.width) << bar;
    EXPECT_EQ(bar.rfind(c.left, 0), 0u) << bar;
    // With nothing expected on the right, the counters must be gone; since the key hints are
    // dropped before them, looking for "cache" is enough.
    if (c.right.empty()) {
      EXPECT_EQ(bar.find("cache"), std::string::npos) << bar;
    } else {
      EXPECT_TRUE(bar.ends_with(c.right)) << bar;
    }
  }
}

TEST_F(AppTest, StatusBarShowsTheNextMeetingCountdownAndCacheCounters) {
  Dismiss();
  models::Meeting past, soon, later;
  past.MeetingName = "Miami Grand Prix";
  past.DateStart = "2026-05-01T16:30:00+00:00";
  soon.MeetingName = "Canadian Grand Prix";
  soon.CountryCode = "CA";
  soon.DateStart = "2026-05-06T15:59:00+00:00";
  later.MeetingName = "Monaco Grand Prix";
  later.DateStart = "2026-06-05T11:30:00+00:00";
  // The meeting before the clock's time is passed over and the earlier of the two coming ones is
  // taken. From 2 May 12:00 to 6 May 15:59 is 4 days, 3 hours and 59 minutes; the minutes are cut,
  // not rounded.
  app.meetings = {past, soon, later};
  std::string bar = tui::StripAnsi(app.renderStatusBar(120));
  EXPECT_EQ(tui::VisibleWidth(bar), 120);
  EXPECT_EQ(bar.rfind(" LAPDECK │ NEXT 🇨🇦 Canadian Grand Prix in 4d 3h", 0), 0u) << bar;
  EXPECT_NE(bar.find("cache 0/0  1-6 tabs · y year · ? help · q quit "), std::string::npos) << bar;
  EXPECT_EQ(bar.substr(bar.size() - 1), " ");

  // Twenty minutes ahead still counts as coming and shows zero days and hours instead of
  // vanishing.
  soon.DateStart = "2026-05-02T12:20:00+00:00";
  app.meetings = {soon};
  EXPECT_NE(tui::StripAnsi(app.renderStatusBar(120)).find("in 0d 0h"), std::string::npos);

  // A date-only start is chosen but shows no countdown; all in the past shows nothing.
  soon.DateStart = "2026-05-10";
  // A complete later meeting stands behind it, so the missing label shows that the choice does not
  // move on to the next meeting with a usable time.
  app.meetings = {soon, later};
  EXPECT_EQ(tui::StripAnsi(app.renderStatusBar(120)).find("NEXT"), std::string::npos);
  app.meetings = {past};
  EXPECT_EQ(tui::StripAnsi(app.renderStatusBar(120)).find("NEXT"), std::string::npos);
}

// December: the season's meetings are all past, and Home has found next season's first race.
TEST_F(AppTest, StatusBarAfterTheSeasonCountsDownToNextSeasonsFirstRace) {
  Dismiss();
  // Only the clock moves; the model was built in May, so the seasons are set by hand for each row
  // below.
  SetClock("2026-12-20T12:00:00Z");
  models::Meeting last, first;
  last.MeetingName = "Abu Dhabi Grand Prix";
  last.DateStart = "2026-12-04T09:30:00+00:00";
  first.MeetingName = "Australian Grand Prix";
  // A three-letter code here and the two-letter "CA" above: the flag is found from either form.
  first.CountryCode = "AUS";
  first.DateStart = "2027-03-05T01:30:00+00:00";
  app.meetings = {last};
  // From 20 December 12:00 to 5 March 01:30 is 74 days and 13.5 hours, shown with the half hour
  // cut.
  const std::string kNext = " LAPDECK │ NEXT 🇦🇺 Australian Grand Prix in 74d 13h";
  struct Case {
    const char* name;
    int seasonShown;  // the year key's season
    int nextSeason;   // the dashboard's, 0 while it has none
    bool shown;
  } cases[] = {
      {"next season found", 2026, 2027, true},
      {"no next season", 2026, 0, false},
      {"an earlier season selected", 2025, 2027, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.year = c.seasonShown;
    app.dashboard.year = 2026;
    // The next race is filled in for all rows, so only the season numbers decide. It shows when
    // the selected year is the dashboard's own and nextSeason is not 0.
    app.dashboard.next = first;
    app.dashboard.nextSeason = c.nextSeason;
    const std::string bar = tui::StripAnsi(app.renderStatusBar(120));
    // Compares the outcome with the expected flag, so one line covers the rows where the countdown
    // appears and those where it must not.
    EXPECT_EQ(bar.rfind(kNext, 0) == 0, c.shown) << bar;
    EXPECT_EQ(tui::VisibleWidth(bar), 120);
  }
}

}  // namespace
}  // namespace lapdeck::ui
