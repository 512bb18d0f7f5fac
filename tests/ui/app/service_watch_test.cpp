// Tests of watching OpenF1's state: the loads made ahead of a session (what they fetch, and that
// the tabs then find it all in the cache), and the program's half-minute look at the service.
#include "ui/app/service_watch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/http_server.hpp"
#include "support/temp_dir.hpp"
#include "ui/app/app.hpp"
#include "ui/common/clock.hpp"
#include "ui/screens/calendar.hpp"
#include "ui/screens/home.hpp"
#include "ui/screens/race.hpp"
#include "ui/screens/standings.hpp"

namespace lapdeck::ui {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNow = "2026-04-01T12:00:00Z";

// Runs a command and every command of a batch, as the program would, each on this thread; returns
// how many timers it held (they are not run).
int runAll(const tui::Cmd& cmd) {
  int timers = 0;
  if (cmd.kind() == tui::Cmd::Kind::Batch) {
    for (const tui::Cmd& c : cmd.children()) timers += runAll(c);
  } else if (cmd.kind() == tui::Cmd::Kind::Run) {
    (void)cmd();
  } else if (cmd.kind() == tui::Cmd::Kind::Timer) {
    ++timers;
  }
  return timers;
}

class ServiceWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockForTesting([this] { return clock; });
    server.SetFallback([](const testing::ServedRequest&) { return testing::Reply::Ok("[]"); });
    // The season's last race run is 11270; the meeting 1281 has had its first practice and its
    // sprint starts in half an hour.
    server.Serve("/v1/sessions?session_name=Race&year=2026",
                 R"([{"session_key": 11270, "meeting_key": 1280, "session_name": "Race",)"
                 R"(  "date_start": "2026-03-29T14:00:00+00:00",)"
                 R"(  "date_end": "2026-03-29T16:00:00+00:00"}])");
    server.Serve("/v1/sessions?meeting_key=1281",
                 R"([{"session_key": 11279, "meeting_key": 1281, "session_name": "Practice 1",)"
                 R"(  "date_start": "2026-04-01T08:00:00+00:00",)"
                 R"(  "date_end": "2026-04-01T09:00:00+00:00"},)"
                 R"( {"session_key": 11280, "meeting_key": 1281, "session_name": "Sprint",)"
                 R"(  "date_start": "2026-04-01T12:30:00+00:00",)"
                 R"(  "date_end": "2026-04-01T13:30:00+00:00"}])");
    server.Serve("/v1/championship_drivers?session_key=11270",
                 R"([{"session_key": 11270, "driver_number": 12, "position_current": 1}])");
    api::ClientOptions o;
    o.limits = {{1000, 1s}};
    o.now = [this] { return clock; };
    client = std::make_shared<api::OpenF1Client>(
        server.base(), 2s, std::make_shared<api::FileCache>(dir.path.string()), o);
  }
  void TearDown() override { SetClockForTesting({}); }

  std::set<std::string> asked() const {
    std::set<std::string> out;
    for (const auto& r : server.Received()) out.insert(r.target);
    return out;
  }

  TimePoint clock = *parseRFC3339(kNow);
  testing::HttpServer server;
  testing::TempDir dir;
  std::shared_ptr<api::OpenF1Client> client;
};

// Before the session: what Home, Standings, Calendar and the meeting's Race tab show, the session
// that has not started aside (nothing of it exists yet).
TEST_F(ServiceWatch, FetchesWhatTheTabsShowOfTheSeasonAndTheMeeting) {
  runAll(prefetchForSession(client, 2026, 1281));
  const std::set<std::string> want = {
      "/v1/meetings?year=2026",
      "/v1/sessions?session_name=Race&year=2026",
      "/v1/championship_drivers?session_key=11270",
      "/v1/championship_teams?session_key=11270",
      "/v1/drivers?session_key=11270",
      "/v1/sessions?meeting_key=1281",
      "/v1/session_result?session_key=11279",
      "/v1/drivers?session_key=11279",
      "/v1/race_control?session_key=11279",
      "/v1/weather?session_key=11279",
      "/v1/overtakes?session_key=11279",
  };
  EXPECT_EQ(asked(), want);
}

// The tabs' own loads after the prefetch send nothing: every answer is in the cache, so they keep
// their data while the service is closed during the session.
TEST_F(ServiceWatch, TheTabsThenLoadFromTheCacheAlone) {
  runAll(prefetchForSession(client, 2026, 1281));
  const int64_t before = server.Requests();
  ASSERT_GT(before, 0);
  runAll(fetchDashboardMeetings(client, 2026));
  runAll(fetchDashboardSessions(client, 1281));
  runAll(fetchDashboardChampion(client, 2026));
  runAll(fetchDriverChampionship(client, 2026));
  runAll(fetchTeamChampionship(client, 2026));
  runAll(fetchStandingsDrivers(client, 11270, 2026));
  runAll(fetchMeetings(client, 2026));
  runAll(fetchSessionData(client, 11279));
  EXPECT_EQ(server.Requests(), before);
}

AppModel appOn(api::ClientRef client) {
  return NewAppModel(
      std::move(client),
      NewOfficialLiveModel(api::LiveConfig{
          .endpoint = *api::ParseLiveEndpoint("http://127.0.0.1:9"), .logLine = {}}));
}

// services.md "Lock-out during sessions": each half-minute tick looks whether a new look is due;
// when it is, the tabs' loads go again by themselves, once, and the tick always comes back.
TEST_F(ServiceWatch, WhileLockedOutTheTabsAskAgainEveryFiveMinutes) {
  AppModel app = appOn(client);
  testing::TodaysOpenF1 today;
  today.lockOut = true;
  server.SetToday(today);
  ASSERT_FALSE(client->GetWeather(11279));
  ASSERT_TRUE(client->Service().lockedOut);
  auto meetingsAsked = [&] { return server.Requests("/v1/meetings?year=2026"); };
  const struct {
    std::chrono::seconds at;  // after the lock-out began
    bool asked;
  } ticks[] = {{30s, false}, {270s, false}, {300s, true}, {330s, false}, {600s, true}};
  const TimePoint t0 = clock;
  for (const auto& tick : ticks) {
    clock = t0 + tick.at;
    const int64_t before = meetingsAsked();
    EXPECT_EQ(runAll(app.Update(serviceTickMsg{})), 1) << "the next tick, at " << tick.at.count();
    EXPECT_EQ(meetingsAsked() > before, tick.asked) << tick.at.count() << " s";
  }
}

// A session within the hour is fetched ahead once, not at every tick.
TEST_F(ServiceWatch, TheTickFetchesAheadOncePerSession) {
  AppModel app = appOn(client);
  ASSERT_TRUE(client->GetSessionsForMeeting(1281));  // what Home reads: the sprint is 30 min away
  runAll(app.Update(serviceTickMsg{}));
  EXPECT_EQ(server.Requests("/v1/session_result?session_key=11279"), 1);
  EXPECT_EQ(server.Requests("/v1/meetings?year=2026"), 1);
  // Every answer is still fresh: a second prefetch would only read the cache, so the cache is
  // emptied to tell one from none.
  std::filesystem::remove_all(dir.path);
  clock += 1min;
  runAll(app.Update(serviceTickMsg{}));
  EXPECT_EQ(server.Requests("/v1/session_result?session_key=11279"), 1);
  EXPECT_EQ(server.Requests("/v1/meetings?year=2026"), 1);
}

}  // namespace
}  // namespace lapdeck::ui
