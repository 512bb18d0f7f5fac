// The Drivers tab runs the fuzzy matcher over every driver on each keystroke.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tui/fuzzy.hpp"

namespace {

using lapdeck::tui::FuzzyFind;

// 1,000 search texts in the shape "FullName NameAcronym TeamName", cycling a real grid.
std::vector<std::string> DriverTexts() {
  const char* grid[] = {
      "Max VERSTAPPEN VER Red Bull Racing",
      "Sergio PÉREZ PER Red Bull Racing",
      "Lewis HAMILTON HAM Mercedes",
      "George RUSSELL RUS Mercedes",
      "Charles LECLERC LEC Ferrari",
      "Carlos SAINZ SAI Ferrari",
      "Lando NORRIS NOR McLaren",
      "Oscar PIASTRI PIA McLaren",
      "Fernando ALONSO ALO Aston Martin",
      "Lance STROLL STR Aston Martin",
      "Pierre GASLY GAS Alpine",
      "Esteban OCON OCO Alpine",
      "Alexander ALBON ALB Williams",
      "Logan SARGEANT SAR Williams",
      "Yuki TSUNODA TSU RB",
      "Daniel RICCIARDO RIC RB",
      "Valtteri BOTTAS BOT Kick Sauber",
      "ZHOU Guanyu ZHO Kick Sauber",
      "Nico HULKENBERG HUL Haas F1 Team",
      "Kevin MAGNUSSEN MAG Haas F1 Team",
  };
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i) out.emplace_back(grid[i % 20]);
  return out;
}

// One keystroke's search; the argument picks the text typed so far.
void BM_FuzzyFind1000Drivers(benchmark::State& state) {
  const char* patterns[] = {"v", "ver", "nor", "mcl", "lando nor", "xyz"};
  const std::string pattern = patterns[state.range(0)];
  const auto texts = DriverTexts();
  state.SetLabel(pattern);
  std::size_t matched = 0;
  for (auto _ : state) {
    auto found = FuzzyFind(pattern, texts);
    matched = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  if (pattern != "xyz" && matched == 0) state.SkipWithError("nothing matched");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_FuzzyFind1000Drivers)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
