// The helpers run for every row of every frame; these show what one call costs.
#include <benchmark/benchmark.h>

#include "tui/style.hpp"
#include "ui/common/format.hpp"

namespace {

using namespace lapdeck;

// Times small formatting and drawing helpers one by one on fixed inputs. Values that need
// building, such as laps, hints or a parsed time, are made before the timed loop, so only the
// helper calls count. The benchmarks share no data; those that draw in colour set the colour
// profile themselves, so they can be run alone or in any order.
void BM_Sparkline60Laps(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  std::vector<models::Lap> laps(60);
  for (size_t i = 0; i < laps.size(); ++i) {
    // Indexes 5, 22, 39 and 56 keep the default duration, so the input has gaps; the others run
    // from 90.0 to 94.8.
    if (i % 17 != 5) laps[i].LapDuration = 90.0 + static_cast<double>(i % 7) * 0.8;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ui::sparkline(laps, 60));
}
BENCHMARK(BM_Sparkline60Laps);

void BM_HelpBar(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  const std::vector<std::string> hints = {"y season",   "j/k navigate", "g/G top/bottom",
                                          "^d/^u page", "enter select", "q quit"};
  for (auto _ : state) benchmark::DoNotOptimize(ui::helpBar(hints));
}
BENCHMARK(BM_HelpBar);

void BM_PadAndTruncate(benchmark::State& state) {
  for (auto _ : state) {
    // The name has 15 characters, so the cut to 12 really happens. The ü takes two bytes in UTF-8,
    // so byte length and width differ.
    benchmark::DoNotOptimize(ui::padRight(ui::truncate("Nico Hülkenberg", 12), 12));
    // Nine characters in eleven bytes, padded to a width of 15.
    benchmark::DoNotOptimize(ui::padLeft("Räikkönen", 15));
  }
}
BENCHMARK(BM_PadAndTruncate);

void BM_ParseRFC3339(benchmark::State& state) {
  for (auto _ : state) {
    // The long form, with a fraction and a numeric offset; BM_FormatLocal parses the short form
    // ending in Z.
    benchmark::DoNotOptimize(ui::parseRFC3339("2024-03-02T15:04:07.123000+00:00"));
  }
}
BENCHMARK(BM_ParseRFC3339);

void BM_FormatLocal(benchmark::State& state) {
  // Parsed once outside the loop, so only the formatting is timed.
  auto t = ui::parseRFC3339("2024-03-02T15:04:07Z").value();
  for (auto _ : state) benchmark::DoNotOptimize(ui::formatLocal(t, "%a %d %b %H:%M"));
}
BENCHMARK(BM_FormatLocal);

void BM_RenderPointsBar(benchmark::State& state) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  for (auto _ : state) benchmark::DoNotOptimize(ui::renderPointsBar(287, 437, 35, "#FF8000"));
}
BENCHMARK(BM_RenderPointsBar);

// A calendar's mix: OpenF1's three-letter codes, a two-letter one, an unknown one.
void BM_CountryFlag(benchmark::State& state) {
  const char* codes[] = {"JPN", "USA", "GBR", "MON", "UAE", "GB", "XYZ", ""};
  for (auto _ : state) {
    // One iteration covers all eight codes, so divide the reported time by eight for a single
    // lookup.
    for (const char* c : codes) benchmark::DoNotOptimize(ui::countryFlag(c));
  }
}
BENCHMARK(BM_CountryFlag);

// A race classification's gap kinds.
void BM_FormatGap(benchmark::State& state) {
  using models::DynValue;
  // Zero, a fractional number, text and a value left unset; one iteration formats all four.
  const DynValue gaps[] = {DynValue::Num(0), DynValue::Num(3.264), DynValue::Str("+1 LAP"),
                           DynValue{}};
  for (auto _ : state) {
    for (const auto& g : gaps) benchmark::DoNotOptimize(ui::formatGap(g));
  }
}
BENCHMARK(BM_FormatGap);

// A qualifying time list of a driver out in Q1: [t, null, null].
void BM_FormatDurationQ1Out(benchmark::State& state) {
  using models::DynValue;
  // Three entries with only the first set, built once so that the loop times formatting alone.
  const DynValue d = DynValue::Arr({DynValue::Num(88.955), DynValue{}, DynValue{}});
  for (auto _ : state) benchmark::DoNotOptimize(ui::formatDuration(d));
}
BENCHMARK(BM_FormatDurationQ1Out);

}  // namespace

BENCHMARK_MAIN();
