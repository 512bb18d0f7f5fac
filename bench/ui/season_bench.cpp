// Frame cost of the Home, Standings and Calendar screens with a full season at 200x60.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "models/records.hpp"
#include "tui/style.hpp"
#include "ui/screens/calendar.hpp"
#include "ui/screens/home.hpp"
#include "ui/screens/standings.hpp"
#include "ui/common/format.hpp"

namespace lapdeck::ui {
namespace {

// Reads a season fixture whole through the stream buffer. A file that cannot be opened yields an
// empty string, not an error.
std::string Fixture(const std::string& name) {
  std::ifstream f(std::string(LAPDECK_SOURCE_DIR) + "/tests/fixtures/season/" + name);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A failed read becomes an empty list, so a missing or broken fixture surfaces only in the checks
// each benchmark makes before its timed loop.
template <class T>
std::vector<T> Records(const std::string& name) {
  auto r = models::ReadRecords<T>(Fixture(name));
  return r ? *r : std::vector<T>{};
}

// Mid-season, so that past, next and later meetings and sessions are all drawn.
void Setup() {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  // Parsed once and kept static, so the captureless clock function can return it. With time
  // frozen, every iteration draws against the same instant.
  static const TimePoint now = *parseRFC3339("2025-05-03T17:00:00Z");
  SetClockForTesting([] { return now; });
}

void BM_DashboardView(benchmark::State& state) {
  Setup();
  // The client is null because the records are handed in as messages; whatever Update returns is
  // dropped, so nothing is fetched.
  DashboardModel m = NewDashboardModel(nullptr, 2025);
  m.Update(tui::WindowSizeMsg{200, 60});
  dashboardMeetingsLoadedMsg meetings;
  meetings.year = 2025;
  meetings.meetings = Records<models::Meeting>("meetings_year-2025.json");
  m.Update(meetings);
  dashboardSessionsLoadedMsg sessions;
  // The key comes from the model, so the meetings must be applied first; 0 stands in when the
  // model found no next meeting.
  sessions.meetingKey = m.next ? m.next->MeetingKey : 0;
  sessions.sessions = Records<models::Session>("sessions_meeting_key-1259.json");
  m.Update(sessions);
  // There is no return here, but a range-for over a skipped state runs zero iterations, so View is
  // not timed on an unloaded screen.
  if (m.loading || m.sessions.empty()) state.SkipWithError("fixture not loaded");
  for (auto _ : state) benchmark::DoNotOptimize(m.View());
}

void BM_StandingsView(benchmark::State& state) {
  Setup();
  StandingsModel m = NewStandingsModel(nullptr, 2025);
  m.Update(tui::WindowSizeMsg{200, 60});
  driverChampionshipLoadedMsg drivers;
  drivers.year = 2025;
  drivers.standings =
      Records<models::ChampionshipDriver>("championship_drivers_session_key-9999.json");
  m.Update(drivers);
  standingsDriversLoadedMsg names;
  names.year = 2025;
  names.drivers = Records<models::Driver>("drivers_session_key-9999.json");
  m.Update(names);
  teamChampionshipLoadedMsg teams;
  teams.year = 2025;
  teams.standings = Records<models::ChampionshipTeam>("championship_teams_session_key-9999.json");
  m.Update(teams);
  // Argument 1 presses c once all three lists are in; argument 0 times the view the screen opens
  // with.
  if (state.range(0) == 1) m.Update(tui::KeyFromName("c"));
  if (m.loading || m.itemCount() == 0) state.SkipWithError("fixture not loaded");
  for (auto _ : state) benchmark::DoNotOptimize(m.View());
}

void BM_CalendarView(benchmark::State& state) {
  Setup();
  CalendarModel m = NewCalendarModel(nullptr, 2025);
  m.Update(tui::WindowSizeMsg{200, 60});
  meetingsLoadedMsg meetings;
  meetings.year = 2025;
  meetings.meetings = Records<models::Meeting>("meetings_year-2025.json");
  m.Update(meetings);
  // The exact count also rejects a partly loaded season, whose shorter table would make the frame
  // look cheaper.
  if (m.meetings.size() != 24) state.SkipWithError("fixture not loaded");
  for (auto _ : state) benchmark::DoNotOptimize(m.View());
}

BENCHMARK(BM_DashboardView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandingsView)->Arg(0)->Arg(1)->ArgName("constructors")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalendarView)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lapdeck::ui

BENCHMARK_MAIN();
