// Costs of the runtime: drawing a frame in which one line changed, serving many timer ticks, and
// running many commands on the worker pool.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "tui/program.hpp"
#include "tui/renderer.hpp"
#include "tui/runtime.hpp"

namespace lapdeck::tui {
namespace {

// A 200-cell line in the shape the screens draw: a few coloured, bold runs.
std::string StyledLine(int row, char fill) {
  std::string line;
  int cells = 0;
  // Eight parts of 25 cells make up the 200. Only visible characters are counted, not the escape
  // sequences.
  for (int part = 0; cells < 200; ++part) {
    int n = std::min(25, 200 - cells);
    line += "\x1b[38;2;" + std::to_string(part * 30 % 256) + ";6;0m";
    if (part % 2 == 0) line += "\x1b[1m";
    // The row's last digit opens each part, so neighbouring rows differ; the fill takes the other
    // n - 1 cells.
    line += static_cast<char>('0' + row % 10);
    line.append(static_cast<size_t>(n - 1), fill);
    line += "\x1b[0m";
    cells += n;
  }
  return line;
}

// Two frames that differ only in row 30 are drawn in turn, so every timed call has exactly one
// changed line to deal with.
void BM_RenderFrameOneLineChanged(benchmark::State& state) {
  constexpr int kWidth = 200, kHeight = 60, kChanged = 30;
  std::string frames[2];
  std::string changed[2] = {StyledLine(kChanged, 'a'), StyledLine(kChanged, 'b')};
  for (int f = 0; f < 2; ++f) {
    for (int row = 0; row < kHeight; ++row) {
      if (row > 0) frames[f] += "\n";
      frames[f] += row == kChanged ? changed[f] : StyledLine(row, '.');
    }
  }
  Renderer r;
  r.Resize(kWidth, kHeight);
  // Draws the full screen once outside the timing. It uses frames[1] because the loop starts with
  // frames[0]; the same frame twice would leave nothing changed.
  r.Render(frames[1]);
  size_t written = 0;
  int64_t n = 0;
  for (auto _ : state) {
    std::string out = r.Render(frames[n % 2]);
    written += out.size();
    ++n;
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes_written"] = static_cast<double>(written) / static_cast<double>(n);
  state.counters["line_bytes"] = static_cast<double>(changed[0].size());
  // Near 1 means that about one line's bytes are written per frame; redrawing all 60 rows would
  // come out near 60.
  state.counters["written_per_line_byte"] = static_cast<double>(written) / static_cast<double>(n) /
                                            static_cast<double>(changed[0].size());
}
BENCHMARK(BM_RenderFrameOneLineChanged);

// Reads the kernel's count for this process; stoi skips the blanks after the colon. 0 means the
// line was not found.
int ThreadsAlive() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return 0;
}

// Counts the CPU time of all threads in the process, so the runtime's workers and timers are
// included.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct BenchTickMsg {
  int chain;
};

// 100 spinner-like chains, each re-arming its timer after every tick, until 10,000 ticks.
class TickingModel : public Model {
 public:
  static constexpr int kChains = 100, kTicks = 10'000;
  int ticks = 0;
  int maxThreads = 0;

  // Starts all the chains together, so up to 100 timers are pending at once.
  Cmd Init() override {
    std::vector<Cmd> cmds;
    for (int c = 0; c < kChains; ++c) cmds.push_back(Next(c));
    return Batch(std::move(cmds));
  }
  Cmd Update(const Msg& msg) override {
    const auto* t = As<BenchTickMsg>(msg);
    // Other messages, such as the window size sent before the run, must not count as ticks or arm
    // another timer.
    if (t == nullptr) return {};
    // Reading /proc costs far more than a tick, so the threads are sampled only ten times in a
    // run.
    if (++ticks % 1000 == 0) maxThreads = std::max(maxThreads, ThreadsAlive());
    if (ticks >= kTicks) return Quit();
    return Next(t->chain);
  }
  std::string View() const override { return "ticks " + std::to_string(ticks); }

 private:
  // One timer of 1 ms that carries its chain's number back, so Update can arm the same chain
  // again.
  static Cmd Next(int chain) {
    return Tick(std::chrono::milliseconds(1),
                [chain](Clock::time_point) { return BenchTickMsg{chain}; });
  }
};

void BM_TenThousandTimerTicks(benchmark::State& state) {
  int maxThreads = 0;
  double cpu = 0;
  for (auto _ : state) {
    TickingModel m;
    // The output function accepts every frame and drops it, so no terminal cost enters the
    // figures.
    Program p(m, [](std::string_view) -> std::expected<void, Error> { return {}; });
    p.Send(WindowSizeMsg{80, 24});
    double before = CpuSeconds();
    // A run that ends early, or with a different number of ticks, would give figures that cannot
    // be compared, so it is marked failed.
    if (!p.Run() || m.ticks != TickingModel::kTicks) state.SkipWithError("run failed");
    cpu += CpuSeconds() - before;
    maxThreads = std::max(maxThreads, m.maxThreads);
  }
  state.counters["threads_alive"] = maxThreads;
  state.counters["cpu_ms"] = cpu * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TenThousandTimerTicks)->Unit(benchmark::kMillisecond)->UseRealTime();

struct BenchDoneMsg {};

// 10,000 commands in batches of 20 (a screen's loads), each batch after the last one answered.
class CommandModel : public Model {
 public:
  static constexpr int kBatch = 20, kCommands = 10'000;
  int done = 0;

  Cmd Init() override { return NextBatch(); }
  Cmd Update(const Msg& msg) override {
    if (As<BenchDoneMsg>(msg) == nullptr) return {};
    // Tested before the batch rule, because 10,000 is also a multiple of 20 and would otherwise
    // start another batch.
    if (++done >= kCommands) return Quit();
    // No more than 20 commands are out at a time, so a count of 20, 40 and so on means the whole
    // batch has answered.
    return done % kBatch == 0 ? NextBatch() : Cmd();
  }
  std::string View() const override { return "done " + std::to_string(done); }

 private:
  static Cmd NextBatch() {
    std::vector<Cmd> cmds;
    for (int i = 0; i < kBatch; ++i) cmds.push_back(Cmd([] { return Msg(BenchDoneMsg{}); }));
    return Batch(std::move(cmds));
  }
};

void BM_TenThousandCommands(benchmark::State& state) {
  int64_t created = 0;
  for (auto _ : state) {
    CommandModel m;
    Program p(m, [](std::string_view) -> std::expected<void, Error> { return {}; });
    if (!p.Run() || m.done != CommandModel::kCommands) state.SkipWithError("run failed");
    // Keeps the worst run, since each Program counts its own workers.
    created = std::max(created, p.WorkersCreated());
  }
  state.counters["threads_made"] = static_cast<double>(created);
  // The inverted rate is time per command in seconds, which the library prints with a unit prefix:
  // 2 s for 10,000 commands show as 200u.
  state.counters["us_per_command"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * CommandModel::kCommands,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenThousandCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lapdeck::tui
BENCHMARK_MAIN();
