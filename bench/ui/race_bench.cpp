// The Race tab redraws its whole frame after every message (each spinner tick, each wheel step);
// this shows what one frame with a full classification and a long, wrapped feed costs, narrow
// (80x24) and wide (200x60), and what a resize (which counts the feed's lines anew) costs.
#include <benchmark/benchmark.h>

#include <string>

#include "tui/style.hpp"
#include "ui/screens/race.hpp"

namespace {

using namespace lapdeck;

ui::RaceDetailModel loadedModel(int width, int height, int messages = 300) {
  ui::RaceDetailModel m = ui::NewRaceDetailModel(nullptr);
  m.SetSize(width, height);
  models::Meeting meeting;
  meeting.MeetingKey = 1241;
  meeting.MeetingName = "Hungarian Grand Prix";
  meeting.MeetingOfficialName = "FORMULA 1 HUNGARIAN GRAND PRIX 2024";
  meeting.Location = "Budapest";
  meeting.CountryCode = "HU";
  meeting.DateStart = "2024-07-19T11:30:00+00:00";
  meeting.DateEnd = "2024-07-21T15:00:00+00:00";
  m.Update(ui::meetingSelectedMsg{meeting});

  models::Session race;
  race.SessionKey = 9566;
  race.SessionName = "Race";
  race.SessionType = "Race";
  race.DateStart = "2024-07-21T13:00:00+00:00";
  models::Session practice = race;
  practice.SessionKey = 9559;
  practice.SessionName = "Practice 1";
  practice.SessionType = "Practice";
  m.Update(ui::sessionsLoadedMsg{{practice, race}, std::nullopt, 1241});

  const char* teams[] = {"McLaren", "Red Bull Racing", "Ferrari",      "Mercedes", "Aston Martin",
                         "Alpine",  "Williams",        "Haas F1 Team", "RB",       "Kick Sauber"};
  std::vector<models::Driver> drivers;
  std::vector<models::SessionResult> results;
  for (int i = 0; i < 20; ++i) {
    models::Driver d;
    d.DriverNumber = i + 1;
    d.NameAcronym = "D" + std::to_string(i + 10);
    d.TeamName = teams[i / 2];
    drivers.push_back(d);
    models::SessionResult r;
    r.Position = i + 1;
    r.DriverNumber = i + 1;
    r.NumberOfLaps = 70;
    r.GapToLeader = i == 0 ? models::DynValue::Num(0) : models::DynValue::Num(i * 1.731);
    r.Points = i < 10 ? 25 - i * 2 : 0;
    r.DNF = i == 19;
    results.push_back(r);
  }
  m.Update(ui::sessionDriversLoadedMsg{drivers, std::nullopt, 9566});
  m.Update(ui::sessionResultsLoadedMsg{results, std::nullopt, 9566});

  const char* flags[] = {"BLUE", "GREEN", "YELLOW", "", "CHEQUERED", "RED"};
  std::vector<models::RaceControl> rc;
  for (int i = 0; i < messages; ++i) {
    models::RaceControl r;
    r.Date = "2024-07-21T13:" + std::to_string(10 + i % 50) + ":00+00:00";
    r.Category.value = i % 25 == 0 ? "SafetyCar" : i % 30 == 0 ? "Drs" : "Flag";
    r.Flag.value = flags[i % 6];
    // Every third message is long enough to wrap even in the wide feed.
    r.Message = "WAVED BLUE FLAG FOR CAR " + std::to_string(i % 20 + 1) +
                " (PÉR) TIMED AT 15:" + std::to_string(10 + i % 50);
    if (i % 3 == 0) {
      r.Message +=
          " - FIA STEWARDS: INCIDENT INVOLVING CARS 16 (LEC) AND 63 (RUS) WILL BE "
          "INVESTIGATED AFTER THE RACE - CAUSING A COLLISION";
    }
    rc.push_back(r);
  }
  m.Update(ui::raceControlLoadedMsg{rc, std::nullopt, 9566});

  models::Weather w;
  w.AirTemperature = 28.4;
  w.TrackTemperature = 51.2;
  w.Humidity = 41;
  w.Rainfall = 1;
  w.WindDirection = 225;
  w.WindSpeed = 1.8;
  m.Update(ui::weatherLoadedMsg{{w}, std::nullopt, 9566});

  std::vector<models::Overtake> overtakes;
  for (int i = 0; i < 80; ++i) {
    models::Overtake o;
    o.OvertakingDriverNumber = i % 20 + 1;
    o.OvertakenDriverNumber = (i * 7) % 20 + 1;
    overtakes.push_back(o);
  }
  m.Update(ui::overtakesLoadedMsg{overtakes, std::nullopt, 9566});
  return m;
}

void BM_RaceDetailView(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  const ui::RaceDetailModel m =
      loadedModel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(m.View());
}
BENCHMARK(BM_RaceDetailView)
    ->Args({80, 24})
    ->Args({200, 60})
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// A resize to the other size and back, no frame drawn: the lines of the feed's 300 messages are
// counted twice.
void BM_RaceDetailResize(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  ui::RaceDetailModel m = loadedModel(80, 24);
  for (auto _ : state) {
    m.SetSize(200, 60);
    m.SetSize(80, 24);
    benchmark::DoNotOptimize(m.rcView.TotalLines());
  }
}
BENCHMARK(BM_RaceDetailResize)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Two key presses at 80x24 (the results cursor down and back up), each with its frame, with a
// short and a very long race-control feed: a key press costs half an iteration.
void BM_RaceKeyPress(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  ui::RaceDetailModel m = loadedModel(80, 24, static_cast<int>(state.range(0)));
  const tui::KeyMsg down = tui::KeyFromName("j");
  const tui::KeyMsg up = tui::KeyFromName("k");
  for (auto _ : state) {
    m.Update(down);
    benchmark::DoNotOptimize(m.View());
    m.Update(up);
    benchmark::DoNotOptimize(m.View());
  }
}
BENCHMARK(BM_RaceKeyPress)
    ->Arg(100)
    ->Arg(10000)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Two resizes (to 200x60 and back to 80x24), each with its frame, with a short and a very long
// feed: a resize costs half an iteration.
void BM_RaceResizeMessages(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  ui::RaceDetailModel m = loadedModel(80, 24, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    m.SetSize(200, 60);
    benchmark::DoNotOptimize(m.View());
    m.SetSize(80, 24);
    benchmark::DoNotOptimize(m.View());
  }
}
BENCHMARK(BM_RaceResizeMessages)
    ->Arg(100)
    ->Arg(10000)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
