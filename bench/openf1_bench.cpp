// The OpenF1 client: a cached get with reading, and connection reuse under concurrent rounds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "api/openf1.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lapdeck;

using lapdeck::testing::TempDir;

// Measures the client twice: reading laps out of a file cache filled beforehand, and sending
// concurrent requests to a loopback server. lapsBody() makes the cached answer, adding whole
// records until the text reaches the asked size, so the result is valid JSON that runs slightly
// over. Failures end the first benchmark, while the second counts them and goes on.
std::string lapsBody(size_t size) {
  std::string s = "[";
  for (int i = 0; s.size() < size; ++i) {
    if (i) s += ',';
    s += R"({"date_start":"2024-07-21T13:03:21.123000+00:00","driver_number":1,)"
         R"("duration_sector_1":28.531,"duration_sector_2":30.118,"duration_sector_3":23.907,)"
         R"("i1_speed":281,"i2_speed":262,"is_pit_out_lap":false,"lap_duration":82.556,)"
         R"("lap_number":)" +
         std::to_string(i + 1) +
         R"(,"meeting_key":1241,"segments_sector_1":[2049,2049,null,2051],)"
         R"("segments_sector_2":[2049,2049,2064],"segments_sector_3":[2048,2049],)"
         R"("session_key":9566,"st_speed":301})";
  }
  return s + "]";
}

void BM_CachedGetAndRead100KB(benchmark::State& state) {
  TempDir dir;
  auto cache = std::make_shared<api::FileCache>(dir.path.string());
  // Port 1 is never asked: every call must be answered from the cache.
  api::OpenF1Client client("http://127.0.0.1:1", 1s, cache);
  // The key in the next call has to agree with the client's base URL and with the session and
  // driver asked for in the loop; change them together.
  const std::string body = lapsBody(100 * 1000);
  (void)cache->Set("http://127.0.0.1:1/v1/laps?session_key=9566&driver_number=1", body);
  for (auto _ : state) {
    auto laps = client.GetLapsForDriver(9566, 1);
    if (!laps) {
      state.SkipWithError(laps.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(laps->data());
  }
  // Uses the real body size, since lapsBody() overshoots the size it is given.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["misses"] = static_cast<double>(client.CacheStats().Misses);
}
BENCHMARK(BM_CachedGetAndRead100KB)->Unit(benchmark::kMicrosecond);

// 100 requests in rounds of five concurrent ones, with a fresh client each iteration; the
// counter "connections" is the number the loopback server accepted per 100 requests.
void BM_HundredRequestsInRoundsOfFive(benchmark::State& state) {
  testing::HttpServer server;
  server.SetFallback([](const testing::ServedRequest&) { return testing::Reply::Ok("[]"); });
  int64_t connections = 0;
  // Atomic because the five threads of a round may add to it at once.
  std::atomic<int64_t> failures{0};
  for (auto _ : state) {
    state.PauseTiming();
    api::HttpClient client(5s);
    // Connections() is read once per iteration below, so the count has to start from zero here.
    server.ResetCounts();
    state.ResumeTiming();
    for (int round = 0; round < 20; ++round) {
      std::vector<std::thread> threads;
      for (int i = 0; i < 5; ++i) {
        // i is captured by value because the loop changes it while earlier threads still run; the
        // rest outlives the join.
        threads.emplace_back([&, i] {
          auto r = client.Get(server.base() + "/v1/weather?session_key=" + std::to_string(i));
          if (!r || r->status != 200) failures++;
        });
      }
      // Ends the round before the next begins, so no more than five requests are in flight.
      for (auto& t : threads) t.join();
    }
    connections += server.Connections();
  }
  // kAvgIterations divides the sum by the iterations: 15 connections over 3 iterations show as 5.
  state.counters["connections"] =
      benchmark::Counter(static_cast<double>(connections), benchmark::Counter::kAvgIterations);
  state.counters["failures"] = static_cast<double>(failures.load());
}
// Real time, because the requests run in other threads, whose CPU time the main thread's clock
// would miss.
BENCHMARK(BM_HundredRequestsInRoundsOfFive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
