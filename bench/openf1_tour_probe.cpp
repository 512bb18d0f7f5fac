// Probe: the OpenF1 requests of a tour of every tab (Home, both Standings tables, Calendar, a
// race with every panel, the driver list, three driver details), made the way the tabs make them,
// against a loopback stand-in that enforces today's anonymous limit (3 a second) and answers
// empty selections as 404. Prints the requests, the 429s, the time until the last answer beside
// the floor the allowance sets, and the requests of the same tour warm.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "api/openf1.hpp"
#include "support/http_server.hpp"

namespace {

using namespace lapdeck;
using namespace std::chrono_literals;

void tour(const api::OpenF1Client& c) {
  std::vector<std::thread> tabs;
  // The tabs load at once at start-up, as the program's commands do.
  tabs.emplace_back([&] {
    (void)c.GetMeetingsForYear(2026);
    (void)c.GetSessionsForMeeting(1285);
  });
  tabs.emplace_back([&] { (void)c.GetMeetingsForYear(2026); });
  tabs.emplace_back([&] {
    (void)c.GetDriverChampionshipForYear(2026);
    (void)c.GetDriversForSession(11280);
  });
  tabs.emplace_back([&] { (void)c.GetTeamChampionshipForYear(2026); });
  for (auto& t : tabs) t.join();
  tabs.clear();
  // A race with every panel, then the driver list and three driver details.
  (void)c.GetSessionsForMeeting(1284);
  for (auto load : {+[](const api::OpenF1Client& k) { (void)k.GetSessionResult(11280); },
                    +[](const api::OpenF1Client& k) { (void)k.GetDriversForSession(11280); },
                    +[](const api::OpenF1Client& k) { (void)k.GetRaceControl(11280); },
                    +[](const api::OpenF1Client& k) { (void)k.GetWeather(11280); },
                    +[](const api::OpenF1Client& k) { (void)k.GetOvertakesForSession(11280); }}) {
    tabs.emplace_back([&c, load] { load(c); });
  }
  for (auto& t : tabs) t.join();
  tabs.clear();
  (void)c.GetLatestRace(2026);
  // The first driver detail asks for the session's rows of each kind, every driver's; the Drivers
  // tab keeps them, so the next two details (44 and 12) open without a call.
  tabs.emplace_back([&c] { (void)c.GetLapsForSession(11280); });
  tabs.emplace_back([&c] { (void)c.GetPositions(11280, 0); });
  tabs.emplace_back([&c] { (void)c.GetTeamRadioForSession(11280); });
  tabs.emplace_back([&c] { (void)c.GetStintsForSession(11280); });
  tabs.emplace_back([&c] { (void)c.GetPitStopsForSession(11280); });
  for (auto& t : tabs) t.join();
}

}  // namespace

int main() {
  testing::HttpServer server;
  server.SetFallback([](const testing::ServedRequest& r) {
    // Half the panels hold records, half have none.
    return testing::Reply::Ok(r.target.size() % 2 ? "[]" : R"([{"session_key": 11280}])");
  });
  // Records of the kind asked for, so that the warm tour reads them from the cache.
  server.Serve("/v1/meetings?year=2026",
               R"([{"meeting_key": 1284, "meeting_name": "Miami Grand Prix", "year": 2026,
                    "date_start": "2026-05-01T16:30:00Z", "date_end": "2026-05-03T19:00:00Z"}])");
  server.Serve("/v1/sessions?session_name=Race&year=2026",
               R"([{"session_key": 11245, "meeting_key": 1280, "date_end": "2026-03-08T06:00:00Z"},
                   {"session_key": 11280, "meeting_key": 1284, "date_end": "2026-05-03T19:00:00Z"}])");
  testing::TodaysOpenF1 today;
  today.emptyAs404 = true;
  today.limitRequests = 3;
  today.limitPer = 1s;
  server.SetToday(today);
  auto dir = std::filesystem::temp_directory_path() / "lapdeck-tour-probe";
  std::filesystem::remove_all(dir);
  auto cache = std::make_shared<api::FileCache>(dir.string());
  api::ClientOptions options;  // the anonymous allowance: 3 a second, 30 a minute
  const auto monday = api::ParseServiceTime("2026-05-04T12:00:00Z").value();
  options.now = [monday] { return monday; };
  api::OpenF1Client cold(server.base(), 15s, cache, options);
  auto t0 = std::chrono::steady_clock::now();
  tour(cold);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto requests = server.Requests();
  const auto refused = server.Refused();
  // The floor: the first three go at once, then three a second (and 30 a minute).
  const double floor = requests <= 3 ? 0.0 : (requests - 3) / 3.0 + (requests > 30 ? 60.0 : 0.0);
  server.ResetCounts();
  api::OpenF1Client warm(server.base(), 15s, cache, options);
  tour(warm);
  std::printf(
      "cold tour: %lld requests (%lld answered 429), all answered in %.1f s; floor %.1f s\n",
      static_cast<long long>(requests), static_cast<long long>(refused), took, floor);
  std::printf("warm tour: %lld requests\n", static_cast<long long>(server.Requests()));
  for (const auto& r : server.Received()) std::printf("  warm: %s\n", r.target.c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
