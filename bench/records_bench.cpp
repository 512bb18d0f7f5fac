// Reading response bodies into records, against simdjson parsing the same bytes without records.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "models/records.hpp"
#include "support/record_readers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lapdeck::models;

using lapdeck::testing::RecordReader;

// Measures how fast JSON bodies become records, and what that costs beside a bare simdjson parse.
// The input is either the largest fixture on disk that has a record reader, or about 10 MB of
// generated laps. Both are built on first use and kept in function-local statics, so later runs
// reuse the same bytes. readVersusParse() does the timing for the two reading benchmarks, and the
// last benchmark times the plain parse alone for a direct throughput figure.
struct Body {
  std::string name;
  std::string bytes;
  RecordReader read;
};

const Body& largestFixture() {
  static const Body body = [] {
    Body best;
    const fs::path root = fs::path(LAPDECK_SHARED_DIR) / "fixtures";
    std::error_code ec;
    for (const char* set : {"openf1", "openf1-2026"}) {
      // A missing set is passed over; with neither present the returned Body stays empty, which
      // the benchmark checks.
      if (!fs::is_directory(root / set)) continue;
      for (const auto& e : fs::recursive_directory_iterator(root / set, ec)) {
        if (!e.is_regular_file() || e.path().extension() != ".json") continue;
        // The reader is picked by file name alone, and files without one are skipped below.
        RecordReader r = lapdeck::testing::recordReaderForFile(e.path().filename().string());
        // Only a strictly larger file replaces the best so far, so the first of equal size stays
        // and an empty file is never chosen.
        if (!r || e.file_size() <= best.bytes.size()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        best = {e.path().filename().string(), ss.str(), r};
      }
    }
    return best;
  }();
  return body;
}

// About 10 MB of laps in the API's shape and key order.
const std::string& madeUpLaps() {
  static const std::string body = [] {
    std::string s = "[";
    for (int i = 0; s.size() < 10 * 1000 * 1000; ++i) {
      // Laps run 1 to 70 for one driver before the next: i = 70 is lap 1 of driver 2. After 20
      // drivers the numbers start over.
      int lap = i % 70 + 1;
      if (i) s += ',';
      // 10 + lap % 50 stays within 10 to 59, which keeps the minute valid and two digits wide: lap
      // 49 gives 59, lap 50 gives 10.
      s += R"({"date_start":"2024-07-21T13:)" + std::to_string(10 + lap % 50) +
           R"(:21.123000+00:00","driver_number":)" + std::to_string(i / 70 % 20 + 1) +
           R"(,"duration_sector_1":)" + std::to_string(28 + i % 7) +
           R"(.531,"duration_sector_2":)" +
           (i % 13 ? std::to_string(30 + i % 5) + ".118" : std::string("null")) +
           R"(,"duration_sector_3":23.907,"i1_speed":)" + std::to_string(260 + i % 40) +
           R"(,"i2_speed":)" + std::to_string(250 + i % 30) + R"(,"is_pit_out_lap":)" +
           (lap == 1 ? "true" : "false") + R"(,"lap_duration":82.556,"lap_number":)" +
           std::to_string(lap) +
           R"(,"meeting_key":1241,"segments_sector_1":[2049,2049,null,2051,2049,2048],)"
           R"("segments_sector_2":[2049,2049,2049,2049,2049,2064,2049],)"
           R"("segments_sector_3":[2048,2049,2049,2049,2049,2049,2049,2049],)"
           R"("session_key":9566,"st_speed":)" +
           std::to_string(290 + i % 30) + "}";
    }
    s += "]";
    return s;
  }();
  return body;
}

// Reads in the timed loop, then times as many plain simdjson parses of the same bytes, so the
// counter "x_plain_parse" says how much building records costs over parsing alone.
void readVersusParse(benchmark::State& state, std::string_view bytes, const RecordReader& read) {
  size_t records = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A failed read counts as 0 records, so a zero in the "records" counter can mean an error.
    records = read(bytes).value_or(0);
    benchmark::DoNotOptimize(records);
  }
  auto readTime = std::chrono::steady_clock::now() - start;
  // One parser serves the whole loop, so its buffers are reused rather than allocated for each
  // parse.
  simdjson::dom::parser parser;
  start = std::chrono::steady_clock::now();
  // This loop runs after the timed one has ended, so it adds nothing to the reported time; it only
  // feeds the ratio.
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    auto doc = parser.parse(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(doc.error());
  }
  auto parseTime = std::chrono::steady_clock::now() - start;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["records"] = static_cast<double>(records);
  // 30 ms of reading against 10 ms of parsing gives 3. The cast avoids integer division, and the
  // test avoids dividing by zero.
  state.counters["x_plain_parse"] =
      parseTime.count() > 0 ? static_cast<double>(readTime.count()) / parseTime.count() : 0;
}

void BM_ReadLargestFixture(benchmark::State& state) {
  const Body& body = largestFixture();
  // Without a fixture there is no reader to call either, so this has to come before
  // readVersusParse().
  if (body.bytes.empty()) {
    state.SkipWithError("shared fixtures not found; nothing to read");
    return;
  }
  // The label shows which file won, as that depends on the fixtures present.
  state.SetLabel(body.name);
  readVersusParse(state, body.bytes, body.read);
}
BENCHMARK(BM_ReadLargestFixture);

void BM_ReadMadeUpLaps10MB(benchmark::State& state) {
  // The arguments are evaluated before the call, so building the laps stays out of the timed loop.
  readVersusParse(state, madeUpLaps(), lapdeck::testing::recordReaderFor<Lap>());
}
BENCHMARK(BM_ReadMadeUpLaps10MB)->Unit(benchmark::kMillisecond);

void BM_PlainParseMadeUpLaps10MB(benchmark::State& state) {
  const std::string& bytes = madeUpLaps();
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto doc = parser.parse(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(doc.error());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainParseMadeUpLaps10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
