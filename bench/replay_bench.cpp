// Replay of a recording: messages folded per second while a replay plays at 60x (ticks of 100 ms),
// and the time a seek takes that folds a two-hour session from its start to its end.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "api/replay.hpp"
#include "support/live_server.hpp"

namespace {

using namespace lapdeck;

// The São Paulo sprint capture as recorded (1 h 25 min from its first message); `hours` > 1.4
// plays its feed again after it, shifted, until the session lasts that long.
std::shared_ptr<const api::Recording> recording(double hours) {
  auto timed = testing::TimedClassicFramesFromCapture(std::string(LAPDECK_SHARED_DIR) +
                                                      "/fixtures/livetiming/"
                                                      "capture_2025-11-08_sao_paulo_sprint.txt");
  auto r = std::make_shared<api::Recording>();
  if (timed.empty()) return r;
  int64_t first = timed.front().first, span = timed.back().first - first + 1000;
  int64_t end = hours <= 0 ? timed.back().first : first + static_cast<int64_t>(hours * 3'600'000);
  bool full = false;
  for (int64_t shift = 0; !full; shift += span) {
    for (size_t i = shift == 0 ? 0 : 1; i < timed.size() && !full; ++i) {
      int64_t at = timed[i].first + shift;
      full = at > end;
      if (!full) r->messages.push_back({at, api::LiveWire::Classic, timed[i].second});
    }
    full = full || hours <= 0;
  }
  return r;
}

void BM_ReplayAt60x(benchmark::State& state) {
  auto rec = recording(0);
  if (rec->messages.empty()) {
    state.SkipWithError("shared live-timing fixtures not found");
    return;
  }
  for (auto _ : state) {
    api::ReplayCursor c(rec);
    for (int64_t at = 0; !c.atEnd(); at += 100 * 60) c.SeekTo(at);
    benchmark::DoNotOptimize(c.state().Drivers.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rec->messages.size()));
  state.counters["frames"] = static_cast<double>(rec->messages.size());
}
BENCHMARK(BM_ReplayAt60x)->Unit(benchmark::kMillisecond);

// From the end 30 s back: everything before folded again.
void BM_SeekBackNearTheEndOfTwoHours(benchmark::State& state) {
  auto rec = recording(2.0);
  if (rec->messages.empty()) {
    state.SkipWithError("shared live-timing fixtures not found");
    return;
  }
  api::ReplayCursor c(rec);
  for (auto _ : state) {
    state.PauseTiming();
    c.SeekTo(c.durationMs());
    state.ResumeTiming();
    c.SeekTo(c.durationMs() - 30'000);
    benchmark::DoNotOptimize(c.state().Drivers.size());
  }
  state.counters["frames"] = static_cast<double>(rec->messages.size());
  state.counters["session_s"] = static_cast<double>(c.durationMs()) / 1000.0;
}
BENCHMARK(BM_SeekBackNearTheEndOfTwoHours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
