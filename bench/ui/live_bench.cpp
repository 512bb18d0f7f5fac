// Frames folded per second by the live reader on the real recordings (every subscribed topic), the
// time from a frame's arrival at the client to the redrawn Live table with all its columns, and a
// connection to a loopback service that answers as today's does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/client.hpp"
#include "support/live_server.hpp"
#include "tui/style.hpp"
#include "ui/screens/live.hpp"

namespace {

using namespace lapdeck;
const std::string kDir = std::string(LAPDECK_SHARED_DIR) + "/fixtures/livetiming/";

struct Recording {
  const char* name;
  std::vector<std::string> (*read)(const std::string&);
  const char* file;
};
const Recording kRecordings[] = {
    {"monaco_fp2_raw", testing::ClassicFramesFromRawFile,
     "classic_frames_2023-05-26_monaco_fp2.txt"},
    {"sao_paulo_sprint", testing::ClassicFramesFromCapture,
     "capture_2025-11-08_sao_paulo_sprint.txt"},
    {"miami_sprint_2025", testing::ClassicFramesFromJsonStream,
     "static_2025-05-03_Miami_Sprint_TimingData.jsonStream"},
    {"azerbaijan_2018", testing::ClassicFramesFromJsonStream,
     "static_2018-04-29_Azerbaijan_Race_TimingData.jsonStream"},
};

const std::vector<std::string>& frames(int i, bool core) {
  static std::vector<std::string> cache[2][4];
  auto& f = cache[core][i];
  if (f.empty() && std::filesystem::exists(kDir + kRecordings[i].file)) {
    f = kRecordings[i].read(kDir + kRecordings[i].file);
    if (core) f = testing::CoreFramesFromClassic(f);
  }
  return f;
}

// One iteration folds a whole recording into a fresh table, as the reader does.
void BM_FoldRecording(benchmark::State& state) {
  int i = static_cast<int>(state.range(0));
  bool core = state.range(1) != 0;
  const auto& f = frames(i, core);
  if (f.empty()) {
    state.SkipWithError("shared live-timing fixtures not found");
    return;
  }
  size_t bytes = 0;
  for (const auto& s : f) bytes += s.size();
  for (auto _ : state) {
    api::LiveStreamData table;
    size_t merged = 0;
    for (const auto& frame : f) {
      merged +=
          core ? api::foldCoreFrame(table, frame).merged : api::foldClassicFrame(table, frame);
    }
    benchmark::DoNotOptimize(merged);
  }
  state.SetLabel(std::string(kRecordings[i].name) + (core ? "/current" : "/classic"));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FoldRecording)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same, and then a snapshot copied after every frame that changed the state, as the reader
// offers one to the queue.
void BM_FoldRecordingWithSnapshots(benchmark::State& state) {
  const auto& f = frames(1, false);
  if (f.empty()) {
    state.SkipWithError("shared live-timing fixtures not found");
    return;
  }
  for (auto _ : state) {
    api::LiveStreamData table;
    for (const auto& frame : f) {
      if (api::foldClassicFrame(table, frame)) {
        api::LiveStreamData snapshot = table;
        benchmark::DoNotOptimize(snapshot);
      }
    }
  }
  state.SetLabel("sao_paulo_sprint/classic");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}
BENCHMARK(BM_FoldRecordingWithSnapshots)->Unit(benchmark::kMillisecond);

// The three sectors of a car, with 7, 8 and 6 mini-sectors as at Interlagos.
std::string sectorsOf(int car) {
  std::string sectors;
  for (int i = 0; i < 3; ++i) {
    std::string segments;
    for (int j = 0; j < 7 + (i == 1) - (i == 2); ++j) {
      segments += std::string(j ? "," : "") + R"({"Status":)" + (j % 3 ? "2048" : "2049") + "}";
    }
    sectors += std::string(i ? "," : "") + R"({"Value":"1)" + std::to_string(8 + i) + "." +
               std::to_string(100 + car) + R"(","PersonalFastest":)" +
               (car % 2 ? "true" : "false") + R"(,"OverallFastest":)" +
               (car == 3 ? "true" : "false") + R"(,"Segments":[)" + segments + "]}";
  }
  return "[" + sectors + "]";
}

// A session's worth of race-control messages, stewards' decisions among them.
std::string raceControlMessages() {
  std::string messages;
  for (int i = 0; i < 36; ++i) {
    std::string text =
        i % 6 == 0 ? "FIA STEWARDS: TURN 4 INCIDENT INVOLVING CARS " + std::to_string(i % 20 + 1) +
                         " (D" + std::to_string(i % 20 + 11) + ") UNDER INVESTIGATION"
        : i % 6 == 3 ? "FIA STEWARDS: 5 SECOND TIME PENALTY FOR CAR " + std::to_string(i % 20 + 1) +
                           " (D" + std::to_string(i % 20 + 11) + ") - CAUSING A COLLISION"
                     : "DOUBLE YELLOW IN TRACK SECTOR " + std::to_string(i);
    messages += std::string(i ? "," : "") + R"({"Utc":"2025-11-08T14:10:00","Lap":)" +
                std::to_string(i / 2 + 1) + R"(,"Category":")" + (i % 6 ? "Flag" : "Other") +
                R"(","Flag":"DOUBLE YELLOW","Message":")" + text + "\"}";
  }
  return messages;
}

// A feed frame leaves the loopback server; the reader folds it and queues a snapshot; the listen
// command takes it; the screen's Update and View draw the table (20 cars with codes, tyres, lap
// and sector times, mini-sectors, pit stops, marks and penalties, the session header with the
// weather, and the race-control feed), at 120x40 and 200x60.
void BM_FrameToRedrawnTable(benchmark::State& state) {
  api::GlobalHttpInit();
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  auto server = std::make_unique<testing::LiveServer>();
  std::string lines, drivers, app;
  for (int car = 1; car <= 20; ++car) {
    std::string key = "\"" + std::to_string(car) + "\"";
    std::string sep = car > 1 ? "," : "";
    lines += sep + key + R"(:{"Position":")" + std::to_string(car) + R"(","GapToLeader":"+)" +
             std::to_string(car) + R"(.123","IntervalToPositionAhead":{"Value":"+1.0"},)" +
             R"("LastLapTime":{"Value":"1:13.050"},"BestLapTime":{"Value":"1:12.)" +
             std::to_string(100 + car) + R"("},"InPit":false,"NumberOfPitStops":)" +
             std::to_string(car % 3) + R"(,"Sectors":)" + sectorsOf(car) + R"(,"Stopped":)" +
             (car > 18 ? "true" : "false") + "}";
    drivers +=
        sep + key + R"(:{"Tla":"D)" + std::to_string(10 + car) + R"(","TeamColour":"F47600"})";
    app += sep + key + R"(:{"Stints":[{"Compound":"SOFT","TotalLaps":3},)" +
           R"({"Compound":"MEDIUM","TotalLaps":)" + std::to_string(car) + "}]}";
  }
  std::string initial =
      R"({"R":{"SessionInfo":{"Meeting":{"Name":"São Paulo Grand Prix"},"Name":"Sprint"},)"
      R"("TrackStatus":{"Status":"2"},"LapCount":{"CurrentLap":12,"TotalLaps":24},)"
      R"("WeatherData":{"AirTemp":"22.4","TrackTemp":"24.5","Rainfall":"0"},)"
      R"("RaceControlMessages":{"Messages":[)" +
      raceControlMessages() + R"(]},"DriverList":{)" + drivers + R"(},"TimingAppData":{"Lines":{)" +
      app + R"(}},"TimingData":{"Lines":{)" + lines + "}}},\"I\":\"1\"}";
  server->SetScript({testing::LiveAction::Send(testing::CoreFramesFromClassic({initial})[0])});
  api::LiveConfig c;
  c.endpoint = {"127.0.0.1", server->port(), false};
  c.logLine = [](const std::string&) {};
  ui::OfficialLiveModel m = ui::NewOfficialLiveModel(c);
  m.Update(tui::WindowSizeMsg{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
  auto session = api::ConnectToF1LiveTiming(c);
  if (!session) {
    state.SkipWithError(session.error().Message().c_str());
    return;
  }
  // The reader runs on a thread of its own, as its command does in the program.
  tui::Cmd read = m.Update(ui::liveConnectResultMsg{m.attempt, *session, std::nullopt});
  std::thread reader([read] { read(); });
  // The snapshot is taken as the listen command takes it, without the command's wait for the next
  // frame: that pacing is no cost of the frame.
  auto take = [&m] {
    auto data = m.dataChan->Take();
    if (data) m.Update(ui::wsDataMsg{std::move(data->Drivers), std::move(data->Session)});
  };
  take();
  int n = 0;
  std::vector<double> micros;
  for (auto _ : state) {
    ++n;
    auto start = std::chrono::steady_clock::now();
    server->Push(testing::LiveAction::Send(
        R"({"type":1,"target":"feed","arguments":["TimingData",{"Lines":{"7":{"GapToLeader":"+)" +
        std::to_string(n) + R"(.5","Sectors":{"1":{"Segments":{"3":{"Status":)" +
        (n % 2 ? "2051" : "2048") + R"(}}}}}}},"2025-01-01T00:00:00Z"]})" + "\x1e"));
    take();
    benchmark::DoNotOptimize(m.View());
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (!micros.empty()) {
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
  }
  server.reset();  // ends the stream, and so the reader
  reader.join();
}
BENCHMARK(BM_FrameToRedrawnTable)
    ->Args({120, 40})
    ->Args({200, 60})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Negotiate, WebSocket and subscribe until the session is ready to read, on a loopback service that
// refuses the classic endpoint as the real one does today.
void BM_ConnectOnTodaysService(benchmark::State& state) {
  api::GlobalHttpInit();
  testing::LiveServer server;
  api::LiveConfig c;
  c.endpoint = {"127.0.0.1", server.port(), false};
  c.logLine = [](const std::string&) {};
  for (auto _ : state) {
    auto session = api::ConnectToF1LiveTiming(c);
    if (!session) {
      state.SkipWithError(session.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(session);
  }
  state.counters["requests_per_connect"] =
      static_cast<double>(server.Requests().size()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ConnectOnTodaysService)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
