// Measuring styled lines: the renderer and every layout helper ask for visible widths.
#include <benchmark/benchmark.h>

#include <string>

#include "tui/style.hpp"
#include "tui/text.hpp"

namespace {

using namespace lapdeck::tui;

// A status-bar-like line of 200 cells: twenty 10-cell pieces, each in its own 24-bit colours.
std::string StyledLine(const std::string& piece) {
  SetColorProfile(ColorProfile::TrueColor);
  const char* colours[] = {"#E10600", "#FFFFFF", "#6B6B7A", "#FFD700", "#00D26A"};
  std::string line;
  for (int i = 0; i < 20; ++i) {
    line += Style().Foreground(colours[i % 5]).Background("#1B1B2F").Bold(i % 2 == 0).Render(piece);
  }
  return Style().Background("#1B1B2F").Render(line);
}

void BM_VisibleWidthStyledAsciiLine(benchmark::State& state) {
  const std::string line = StyledLine("Hamilton 1");
  if (VisibleWidth(line) != 200) state.SkipWithError("line is not 200 cells");
  for (auto _ : state) benchmark::DoNotOptimize(VisibleWidth(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_VisibleWidthStyledAsciiLine);

// The same width made of emoji, flags, CJK and box drawing: the grapheme-cluster path.
void BM_VisibleWidthStyledUnicodeLine(benchmark::State& state) {
  const std::string line = StyledLine("🏁🇬🇧中文│━");
  if (VisibleWidth(line) != 200) state.SkipWithError("line is not 200 cells");
  for (auto _ : state) benchmark::DoNotOptimize(VisibleWidth(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_VisibleWidthStyledUnicodeLine);

void BM_CutVisibleStyledLine(benchmark::State& state) {
  const std::string line = StyledLine("Hamilton 1");
  for (auto _ : state) benchmark::DoNotOptimize(CutVisible(line, 120));
}
BENCHMARK(BM_CutVisibleStyledLine);

}  // namespace

BENCHMARK_MAIN();
