// Drivers tab: one search keystroke over a large list, and drawing a full race analysis.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tui/style.hpp"
#include "ui/screens/drivers.hpp"
#include "ui/common/format.hpp"

namespace {

using namespace lapdeck;

// Measures the driver screen by feeding its model the messages it handles and then timing either a
// key press or the drawing. madeUpDrivers() supplies a long list for the search benchmark.
// bigDetail() goes through a fixed sequence for the other two: window size, driver list, Enter to
// open the detail, then the five answers that fill it. The models get a null client, so all data
// comes from these messages.
std::vector<models::Driver> madeUpDrivers(int n) {
  static const char* const first[] = {"Max",     "Lewis",   "Lando",  "Oscar",
                                      "Charles", "Carlos",  "George", "Fernando",
                                      "Pierre",  "Esteban", "Yuki",   "Nico"};
  static const char* const last[] = {"VERSTAPPEN", "HAMILTON", "NORRIS",  "PIASTRI",
                                     "LECLERC",    "SAINZ",    "RUSSELL", "ALONSO",
                                     "GASLY",      "OCON",     "TSUNODA", "HULKENBERG"};
  static const char* const teams[] = {"Red Bull Racing", "Mercedes",     "McLaren",
                                      "Ferrari",         "Aston Martin", "Alpine",
                                      "Williams",        "Haas F1 Team", "Kick Sauber"};
  std::vector<models::Driver> out;
  for (int i = 0; i < n; ++i) {
    models::Driver d;
    d.DriverNumber = i + 1;
    // The first name changes with every driver and the last name every twelve; the index at the
    // end keeps full names unique. i = 13 gives "Lewis HAMILTON13".
    d.FullName = std::string(first[i % 12]) + " " + last[(i / 12) % 12] + std::to_string(i);
    // Two letters of the last name and one that cycles from A to Z: i = 13 gives "HAN".
    d.NameAcronym = std::string(last[(i / 12) % 12]).substr(0, 2) + char('A' + i % 26);
    d.TeamName = teams[i % 9];
    out.push_back(d);
  }
  return out;
}

// One keystroke each iteration: typing "ham" and deleting it again, so the query goes through
// lengths 1, 2, 3, 2, 1, 0 and each step refilters all drivers.
void BM_SearchKeystroke1000Drivers(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  ui::DriverModel m = ui::NewDriverModel(nullptr);
  m.Update(tui::WindowSizeMsg{120, 40});
  m.Update(ui::driverListLoadedMsg{madeUpDrivers(1000), std::nullopt});
  // As many deletions as letters, so the query is empty again after six keys and the cycle can
  // repeat without growing.
  const std::vector<tui::KeyMsg> keys = {
      tui::KeyFromName("h"),         tui::KeyFromName("a"),         tui::KeyFromName("m"),
      tui::KeyFromName("backspace"), tui::KeyFromName("backspace"), tui::KeyFromName("backspace")};
  size_t i = 0;
  for (auto _ : state) {
    // One key per iteration, so the reported time is an average over query lengths that may differ
    // in cost.
    m.Update(keys[i]);
    benchmark::DoNotOptimize(m.filteredDrivers.data());
    i = (i + 1) % keys.size();
  }
}
// Ten repetitions, reported only as aggregates such as mean and standard deviation, which show how
// much the runs vary.
BENCHMARK(BM_SearchKeystroke1000Drivers)->Repetitions(10)->ReportAggregatesOnly(true);

ui::DriverModel bigDetail() {
  ui::DriverModel m = ui::NewDriverModel(nullptr);
  m.Update(tui::WindowSizeMsg{200, 60});
  models::Driver d;
  d.DriverNumber = 4;
  d.FullName = "Lando NORRIS";
  d.NameAcronym = "NOR";
  d.TeamName = "McLaren";
  d.TeamColour = "FF8000";
  d.SessionKey = 9566;
  // The list holds a single driver, so the Enter that follows can only open this one.
  m.Update(ui::driverListLoadedMsg{std::vector<models::Driver>{d}, std::nullopt});
  m.Update(tui::KeyFromName("enter"));
  // Read back after Enter, because the answers below carry the session and driver of the detail
  // that is open.
  const int64_t s = m.detailSessionKey, n = m.detailDriverNumber;

  std::vector<models::Lap> laps;
  for (int i = 1; i <= 70; ++i) {
    models::Lap l;
    l.LapNumber = i;
    // The middle term spreads laps over 80.0 to 87.0 s in steps of 0.7, and two laps get 20 s
    // more: lap 1 is 82.8, lap 18 is 104.2.
    l.LapDuration = 80.0 + (i * 37 % 11) * 0.7 + (i == 18 || i == 45 ? 20 : 0);
    l.IsPitOutLap = i == 18 || i == 45;
    laps.push_back(l);
  }
  std::vector<models::Position> positions;
  for (int i = 0; i < 60; ++i) {
    models::Position p;
    // Positions stay within 1 to 9 and differ from one entry to the next: 1, 8, 6, 4 and so on.
    p.Position = 1 + (i * 7 % 9);
    // i doubles as the minute, so the loop can't go past 60 entries without making invalid times.
    p.Date = ui::Sprintf("2024-07-21T13:%02d:00+00:00", i);
    positions.push_back(p);
  }
  std::vector<models::TeamRadio> radios;
  for (int i = 0; i < 20; ++i) {
    models::TeamRadio r;
    r.Date = ui::Sprintf("2024-07-21T13:%02d:07.123000+00:00", i);
    r.RecordingURL = ui::Sprintf(
        "https://livetiming.formula1.com/static/2024/Race/TeamRadio/LANNOR01_4_%02d.mp3", i);
    radios.push_back(r);
  }
  std::vector<models::Stint> stints(3);
  // Values are given by position and so depend on the field order of models::Stint. The pairs
  // 17/1, 45/18 and 70/46 split the 70 laps into adjoining ranges.
  stints[0] = {{"MEDIUM"}, 4, 17, 1, 0, s, 1, 0};
  stints[1] = {{"HARD"}, 4, 45, 18, 0, s, 2, 1};
  stints[2] = {{"MEDIUM"}, 4, 70, 46, 0, s, 3, 1};
  std::vector<models::Pit> pits(2);
  pits[0].LapNumber = 17;
  pits[0].StopDuration = 2.4;
  pits[0].LaneDuration = 21.8;
  pits[1].LapNumber = 45;
  pits[1].StopDuration = 3.1;
  pits[1].LaneDuration = 21.2;

  // In these messages the empty optional stands where an error would go, and the session and
  // driver come last.
  m.Update(ui::driverLapsLoadedMsg{laps, std::nullopt, s, n});
  m.Update(ui::driverPositionsLoadedMsg{positions, std::nullopt, s, n});
  m.Update(ui::driverTeamRadioLoadedMsg{radios, std::nullopt, s, n});
  m.Update(ui::driverPitsLoadedMsg{pits, std::nullopt, s, n});
  m.Update(ui::driverStintsLoadedMsg{stints, std::nullopt, s, n});
  return m;
}

void BM_DetailView200x60(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  // The model is const, so each pass draws the same state and the time is that of View() alone.
  const ui::DriverModel m = bigDetail();
  for (auto _ : state) {
    std::string v = m.View();
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_DetailView200x60)->Repetitions(10)->ReportAggregatesOnly(true);

// What one detail answer costs: the content rebuilt into the viewport, then the frame drawn.
void BM_DetailAnswerAndView200x60(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  ui::DriverModel m = bigDetail();
  for (auto _ : state) {
    // The data doesn't change between iterations, so comparing with BM_DetailView200x60 shows
    // roughly what the rebuild adds.
    m.updateDetailViewport();
    std::string v = m.View();
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_DetailAnswerAndView200x60)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
