// The frame the app draws around a screen, with a season loaded, at 200x60.
#include <benchmark/benchmark.h>

#include "tui/style.hpp"
#include "ui/app/app.hpp"
#include "ui/common/format.hpp"

namespace {

using namespace lapdeck;

// Times how long the app takes to build its frame, its status bar and its tab bar as values in
// memory. LoadedApp() runs before the timed loop and pins the colour profile and the clock, then
// builds the model, sizes it and fills in a season. Two benchmarks draw from that model; the tab
// bar one calls a free function and needs none.
ui::AppModel LoadedApp() {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  auto now = *ui::parseRFC3339("2026-05-02T12:00:00Z");
  // The lambda holds its own copy of now, because the clock stays installed after this function
  // returns.
  ui::SetClockForTesting([now] { return now; });
  auto client = std::make_shared<api::OpenF1Client>(
      "http://127.0.0.1:9", std::chrono::seconds(1),
      std::make_shared<api::FileCache>("/nonexistent/bench"));
  api::LiveConfig live;
  live.endpoint = *api::ParseLiveEndpoint("http://127.0.0.1:9");
  ui::AppModel app = ui::NewAppModel(client, ui::NewOfficialLiveModel(live));
  app.showSplash = false;
  app.Update(tui::WindowSizeMsg{200, 60});
  std::vector<models::Meeting> meetings;
  for (int i = 0; i < 24; ++i) {
    models::Meeting m;
    m.MeetingName = "Grand Prix " + std::to_string(i);
    m.CountryCode = "GB";
    // Three meetings a month on days 1, 10 and 19, March to October: i = 7 gives 2026-05-10, the
    // first after the pinned 2 May.
    m.DateStart = ui::Sprintf("2026-%02d-%02dT12:00:00+00:00", 3 + i / 3, 1 + (i % 3) * 9);
    m.DateEnd = m.DateStart;
    meetings.push_back(m);
  }
  app.meetings = meetings;
  return app;
}

void BM_AppViewChrome(benchmark::State& state) {
  ui::AppModel app = LoadedApp();
  app.activeTab = static_cast<ui::tabIndex>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(app.View());
}
// Tab 5 (Live) has the smallest screen: the chrome dominates there.
BENCHMARK(BM_AppViewChrome)->Arg(5)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_StatusBar(benchmark::State& state) {
  ui::AppModel app = LoadedApp();
  for (auto _ : state) benchmark::DoNotOptimize(app.renderStatusBar(200));
}
BENCHMARK(BM_StatusBar)->Unit(benchmark::kMicrosecond);

void BM_TabBar(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::renderTabBar(ui::tabCalendar, 2026, 200));
}
BENCHMARK(BM_TabBar)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
