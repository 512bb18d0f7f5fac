// The shipped program in tmux: a live session recorded as it arrives and played again with
// --replay or from the Live tab's list, with pause, speed and seeks; the delay kept for the next
// run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "api/recording.hpp"
#include "e2e/e2e_fixture.hpp"
#include "support/live_server.hpp"

namespace lapdeck::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The path is relative to the shared fixtures and is resolved by SharedFixture, which gives an
// empty string when the file is not there.
const std::string kCapture = "livetiming/capture_2025-11-08_sao_paulo_sprint.txt";

// The port belongs to one LiveServer, so a test that starts a second server must pass its new
// address to SetLive before starting the program again.
std::string Base(const LiveServer& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }

// A frame drawn to its help line: on a loaded machine a capture can catch one half drawn.
bool Whole(const std::string& screen) { return screen.find("│  q quit") != std::string::npos; }

// "0:00:12" of the header's "REPLAY 0:00:12 / 0:01:00", in seconds; -1 when absent.
int Position(const std::string& screen) {
  // The slash in the pattern ties the match to the elapsed time, not the total after it. "REPLAY
  // 0:01:30 / 0:02:00" gives 0 * 3600 + 1 * 60 + 30 = 90. Zero is a valid position at the start,
  // so absence needs the separate value -1, and callers test for >= 0.
  std::smatch m;
  if (!std::regex_search(screen, m, std::regex(R"(REPLAY (\d+):(\d\d):(\d\d) /)"))) return -1;
  return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

// The header's "LAP n"; -1 when absent.
int Lap(const std::string& screen) {
  // A digit must follow "LAP ", so the column heading of the laps table, where spaces and TIME
  // follow, is not taken for a lap number.
  std::smatch m;
  if (!std::regex_search(screen, m, std::regex(R"(LAP (\d+))"))) return -1;
  return std::stoi(m[1]);
}

// The program writes its recordings here and lists them from here, so a file a test puts in this
// folder before the start shows up on the Live tab.
std::string RecordingsOf(const Lapdeck& app) { return app.dataDir() + "/lapdeck/recordings"; }

// The capture recorded with its times squeezed into `seconds`, as the recorder writes it.
std::string WriteSqueezedRecording(const std::string& dir, int seconds) {
  // The first and last frame times set the scale, so the capture must hold at least two frames
  // with different times; a span of zero would divide by zero below.
  auto frames = TimedClassicFramesFromCapture(SharedFixture(kCapture));
  int64_t first = frames.front().first, span = frames.back().first - first;
  int64_t now = 0;
  // The recorder reads its clock through this lambda, which refers to `now`. The loop must
  // therefore set `now` before each Note, or the frame would be stamped with the time of the one
  // before.
  api::Recorder rec(dir, {}, [&] { return now; });
  api::LiveStreamData state;
  for (const auto& [at, frame] : frames) {
    // Times are scaled linearly from the first frame, which keeps its own time. With 60 seconds, a
    // frame halfway through the span lands 30000 ms after the first and the last one 60000 ms
    // after it. Multiplying before dividing keeps the integer arithmetic from rounding the
    // fraction to zero.
    now = first + (at - first) * seconds * 1000 / span;
    // The frame is folded in first, so the state handed to Note already includes it.
    api::foldClassicFrame(state, frame);
    rec.Note(api::LiveWire::Classic, frame, state);
  }
  return dir + "/" + rec.status().fileName;
}

// A new fixture object, and with it a new Lapdeck, is made for each test. Within a test the same
// `app` may be started several times, and its data and state folders carry over, which the
// recording and delay tests rely on.
class ReplayE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the bodies may open
    // the capture without checking again.
    if (SharedFixture(kCapture).empty()) GTEST_SKIP() << "shared live-timing fixtures not found";
    app.ServeSeason2026();
  }
  // Starts the shipped program on `file` and waits for the replay's table.
  void StartReplay(const std::string& file) {
    // The helper returns void because the ASSERT_ macros leave with a plain return. The --replay
    // option brings up the replay without the "6" key that the live tests need.
    app.StartShipped(120, 40, "", "", "--replay " + file);
    ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
    ASSERT_TRUE(app.tmux().WaitFor([](const std::string& s) {
      return Position(s) >= 0 && Whole(s);
    })) << app.tmux().Capture();
  }
  // The spaces around END keep it from matching inside a longer word. The limit is the caller's,
  // since the time needed depends on the recording's length and on the speed chosen.
  bool WaitEnd(std::chrono::milliseconds limit, std::string* screen) {
    return app.tmux().WaitFor(
        [](const std::string& s) { return s.find(" END ") != std::string::npos && Whole(s); },
        screen, limit);
  }
  Lapdeck app;
};

TEST_F(ReplayE2E, ALiveSessionIsRecordedAndReplaysToTheSameFinalTower) {
  LiveServer live;
  std::vector<LiveAction> script;
  for (const std::string& f : CoreFramesFromClassic(
           GroupClassicFrames(ClassicFramesFromCapture(SharedFixture(kCapture)), 50))) {
    script.push_back(LiveAction::Send(f));
  }
  // The script and the address are both set before the program starts, so the session is ready
  // when "6" opens the stream.
  live.SetScript(std::move(script));
  app.SetLive(Base(live));
  app.StartShipped(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  // This only says that the server has sent everything. The program may still be working through
  // it, so the wait for FINALISED on the screen follows.
  ASSERT_TRUE(live.WaitScriptDone(30s));
  std::string screen;
  ASSERT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) { return s.find("FINALISED") != std::string::npos; }, &screen, 30s))
      << screen;
  std::this_thread::sleep_for(500ms);  // the last snapshots reach the table
  screen = app.tmux().Capture();
  std::string tower = TowerOrder(screen);
  // Thirteen characters is exactly the length of the first three entries. Fixed values here make
  // sure the replay is later compared with a correct order, not just with the same one.
  EXPECT_EQ(tower.substr(0, 13), "1:4 2:12 3:63") << screen;
  app.tmux().SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0);

  // A live recording is named after the time of the run, not the 2025 date of the capture, so the
  // expected name is built from the system clock with the program's own naming function.
  std::string file = RecordingsOf(app) + "/" +
                     api::RecordingFileName(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count(),
                                            "São Paulo Grand Prix", "Sprint");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
  // The mask drops the file type bits from st_mode. What is left must be read and write for the
  // owner alone, and 0700 for the folder, which needs the execute bit to be entered.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(RecordingsOf(app).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  StartReplay(file);
  ASSERT_TRUE(WaitEnd(15s, &screen)) << screen;
  EXPECT_NE(screen.find("LIVE TIMING (Recording)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("São Paulo Grand Prix · Sprint"), std::string::npos) << screen;
  // The whole order is compared, not only the top three checked above.
  EXPECT_EQ(TowerOrder(screen), tower) << screen;
}

TEST_F(ReplayE2E, PauseHoldsTheTowerAndSixteenTimesEndsSoonerThanOnce) {
  std::string file = WriteSqueezedRecording(RecordingsOf(app), 60);
  StartReplay(file);
  std::string screen;
  // Once: after three seconds the replay is a few seconds in and still going.
  std::this_thread::sleep_for(3s);
  screen = app.tmux().Capture();
  // At ×1 three seconds of sleep should move the replay about three seconds. The range is wider
  // because playing began before StartReplay returned and the capture itself takes time.
  EXPECT_GE(Position(screen), 2) << screen;
  EXPECT_LE(Position(screen), 6) << screen;
  EXPECT_NE(screen.find("×1"), std::string::npos) << screen;

  app.tmux().SendKeys("Space");
  ASSERT_TRUE(app.tmux().WaitForText("PAUSED")) << app.tmux().Capture();
  // The pause gets a moment to settle before the reference capture. At ×1 the two seconds that
  // follow would move the position by about 2 if it were still running.
  std::this_thread::sleep_for(300ms);
  std::string paused = app.tmux().Capture();
  std::this_thread::sleep_for(2s);
  std::string later = app.tmux().Capture();
  EXPECT_EQ(Position(later), Position(paused)) << later;
  EXPECT_EQ(TowerOrder(later), TowerOrder(paused)) << later;

  // Sixteen times: the remaining ~55 s of the session play in under four seconds.
  app.tmux().SendKeys("Space");
  app.tmux().SendKeys(">", true);
  app.tmux().SendKeys(">", true);
  ASSERT_TRUE(app.tmux().WaitForText("×16")) << app.tmux().Capture();
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitEnd(10s, &screen)) << screen;
  // About 55 s at sixteen times is roughly 3.4 s. Six seconds leaves room for a slow machine and
  // is still far below what ×1 would need.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  // The recording was squeezed to 60 seconds, so a replay that reaches its end must stand at
  // exactly 60, on the sprint's last lap, 24.
  EXPECT_EQ(Position(screen), 60) << screen;
  EXPECT_EQ(Lap(screen), 24) << screen;
}

TEST_F(ReplayE2E, SeekingBackShowsAnEarlierLap) {
  std::string file = WriteSqueezedRecording(RecordingsOf(app), 120);
  StartReplay(file);
  for (int i = 0; i < 3; ++i) app.tmux().SendKeys(">", true);
  std::string screen;
  ASSERT_TRUE(WaitEnd(10s, &screen)) << screen;
  ASSERT_EQ(Lap(screen), 24) << screen;
  app.tmux().SendKeys("Space");  // paused: the position stays where the seek puts it
  app.tmux().SendKeys("Left");
  // One press of Left goes back 30 seconds, from 120 to 90. An exact value can be waited for
  // because the replay is paused.
  ASSERT_TRUE(app.tmux().WaitFor([](const std::string& s) { return Position(s) == 90; }, &screen))
      << screen;
  int lap = Lap(screen);
  // The lower bound also catches a missing lap, which Lap reports as -1.
  EXPECT_GT(lap, 0) << screen;
  EXPECT_LT(lap, 24) << screen;
  // Still on the Live tab: the arrow went to the replay, not to the tabs.
  EXPECT_NE(screen.find("LIVE TIMING (Recording)"), std::string::npos) << screen;
  app.tmux().SendKeys("Right");
  ASSERT_TRUE(app.tmux().WaitFor([](const std::string& s) { return Position(s) == 120; }, &screen))
      << screen;
  // Seeking forward again must bring back the final lap, so the state has to be right after a move
  // in either direction.
  EXPECT_EQ(Lap(screen), 24) << screen;
}

TEST_F(ReplayE2E, TheLiveTabListsRecordingsAndPlaysOne) {
  // The file is written before the start so that the list finds it. Squeezing keeps the first
  // frame's time, which is why the list shows the capture's own date, 2025-11-08.
  WriteSqueezedRecording(RecordingsOf(app), 30);
  app.StartShipped(120, 40);  // the live service is a refused port: no session is on
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");  // which opens the stream: the refusal shows above the list
  std::string screen;
  ASSERT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) {
        return s.find("RECORDINGS") != std::string::npos &&
               s.find("> 2025-11-08  São Paulo Grand Prix · Sprint") != std::string::npos &&
               s.find("Error connecting to F1 live stream") != std::string::npos;
      },
      &screen))
      << screen;
  app.tmux().SendKeys("Enter");
  ASSERT_TRUE(app.tmux().WaitFor([](const std::string& s) { return Position(s) >= 0 && Whole(s); },
                                 &screen))
      << screen;
  EXPECT_NE(screen.find("esc back"), std::string::npos) << screen;
  app.tmux().SendKeys("Escape");
  ASSERT_TRUE(app.tmux().WaitForText("RECORDINGS")) << app.tmux().Capture();
  // The list alone would not prove that the replay has stopped; a position of -1 shows that its
  // header is gone too.
  EXPECT_EQ(Position(app.tmux().Capture()), -1);
}

TEST_F(ReplayE2E, AnUnusableRecordingsFolderLeavesTheLiveTabRunning) {
  // Only the parent is created, because the next line puts an ordinary file where the data folder
  // belongs. Creating a folder beneath a file fails even for root, which removing permissions
  // would not ensure.
  fs::create_directories(fs::path(app.dataDir()).parent_path());
  std::ofstream(app.dataDir()) << "a file where the folder should be";
  LiveServer live;
  // The first frame alone is enough to fill the table, which is all the last check needs.
  live.SetScript({LiveAction::Send(
      CoreFramesFromClassic({ClassicFramesFromCapture(SharedFixture(kCapture)).front()})[0])});
  app.SetLive(Base(live));
  app.StartShipped(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  std::string screen;
  ASSERT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) {
        return s.find("Recording off: cannot create") != std::string::npos;
      },
      &screen))
      << screen;
  // The warning must not replace the timing: a tower that is not empty shows the stream is still
  // followed.
  EXPECT_NE(TowerOrder(screen), "") << screen;
}

TEST_F(ReplayE2E, AFileThatIsNoRecordingOrIsCutSaysSo) {
  fs::create_directories(app.dataDir());
  // The raw capture holds real timing data but not in the recorder's format, so it has to be
  // refused for its format and not for being empty.
  std::string other = app.dataDir() + "/other.txt";
  fs::copy_file(SharedFixture(kCapture), other);
  app.StartShipped(120, 40, "", "", "--replay " + other);
  ASSERT_TRUE(app.SkipSplash());
  EXPECT_TRUE(app.tmux().WaitForText("Cannot play the recording: not a lapdeck recording"))
      << app.tmux().Capture();
  app.tmux().SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0);

  // Cut in the middle of a line: what comes before it plays.
  std::string whole = WriteSqueezedRecording(RecordingsOf(app), 10);
  std::string cut = app.dataDir() + "/cut.lapdeck";
  std::ifstream in(whole, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  // The temporary stream closes at the end of the statement, so the cut file is complete on disk
  // before the program opens it. Binary mode on both sides keeps the byte count exact.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  StartReplay(cut);
  for (int i = 0; i < 3; ++i) app.tmux().SendKeys(">", true);
  std::string screen;
  ASSERT_TRUE(WaitEnd(10s, &screen)) << screen;
  // Half of a ten-second recording must stop below ten seconds, so one digit is left open in the
  // time. The line number depends on where the cut falls and is left open too.
  EXPECT_TRUE(
      std::regex_search(screen, std::regex(R"(Replay stopped at 0:00:0\d: cut off in line \d+)")))
      << screen;
  EXPECT_NE(TowerOrder(screen), "") << screen;
}

TEST_F(ReplayE2E, OneDriversLapsAndTheGapBetweenTwoMarkedCars) {
  StartReplay(WriteSqueezedRecording(RecordingsOf(app), 10));
  for (int i = 0; i < 3; ++i) app.tmux().SendKeys(">", true);
  std::string screen;
  // The gap and the laps checked below are those of the finish, so the replay must have ended
  // before any car is marked.
  ASSERT_TRUE(WaitEnd(10s, &screen)) << screen;
  // The third row (RUS), then the fourth (VER): marked with m, space pausing a replay.
  app.tmux().SendKeys("Down");
  app.tmux().SendKeys("Down");
  app.tmux().SendKeys("m");
  app.tmux().SendKeys("Down");
  app.tmux().SendKeys("m");
  ASSERT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) { return s.find("RUS ↔ VER  +2.1 s") != std::string::npos; },
      &screen))
      << screen;
  // The laps are listed with the gap at each, and the one for lap 24 has to agree with the +2.1 s
  // in the heading.
  EXPECT_TRUE(std::regex_search(screen, std::regex(R"(L20 \+2\.\d  L21 .*L24 \+2\.1)"))) << screen;

  // The cursor is still on the fourth row after the second mark, so Enter opens VER.
  app.tmux().SendKeys("Enter");
  ASSERT_TRUE(app.tmux().WaitForText("LIVE TIMING · VER")) << app.tmux().Capture();
  screen = app.tmux().Capture();
  EXPECT_NE(screen.find("  LAP  TIME      S1      S2      S3      TYRE  POS  GAP"),
            std::string::npos)
      << screen;
  EXPECT_TRUE(std::regex_search(screen, std::regex(R"(\n  24   1:15\.069 .* P4 )"))) << screen;
  EXPECT_NE(screen.find("best"), std::string::npos) << screen;
  app.tmux().SendKeys("Escape");
  // The marks must outlive the visit to the driver's laps: the pair is shown again without
  // pressing "m".
  ASSERT_TRUE(app.tmux().WaitForText("RUS ↔ VER")) << app.tmux().Capture();
  EXPECT_NE(app.tmux().Capture().find("LIVE TIMING (Recording)"), std::string::npos);
}

TEST_F(ReplayE2E, TheDelayChosenInOneRunIsTheNextRunsToo) {
  LiveServer live;
  std::string first =
      CoreFramesFromClassic({ClassicFramesFromCapture(SharedFixture(kCapture)).front()})[0];
  live.SetScript({LiveAction::Send(first)});
  app.SetLive(Base(live));
  app.StartShipped(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  // The table has to be up before the delay is raised; the first run starts without one, and two
  // presses make it 10 s.
  ASSERT_TRUE(app.tmux().WaitFor([](const std::string& s) { return TowerOrder(s) != ""; }));
  app.tmux().SendKeys("+", true);
  app.tmux().SendKeys("+", true);
  ASSERT_TRUE(app.tmux().WaitForText("DELAY 10 s")) << app.tmux().Capture();
  app.tmux().SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0);
  // The file is read only after the program has exited, when the chosen delay must have been
  // stored.
  std::ifstream in(app.stateDir() + "/lapdeck/state");
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("live_delay = 10"), std::string::npos) << text;

  LiveServer again;  // a fresh service: the first one's ended session could take the script
  again.SetScript({LiveAction::Send(first)});
  app.SetLive(Base(again));
  app.StartShipped(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  // Held back by the delay: the table shows ten seconds after the frame arrived.
  EXPECT_TRUE(app.tmux().WaitForText("Connected to Official F1 Live Timing Stream"))
      << app.tmux().Capture();
  // The limit must exceed the ten seconds of delay. The connection message checked before it shows
  // that the stream is already open, so the table is late because of the delay and not for want of
  // a connection.
  EXPECT_TRUE(app.tmux().WaitForText("DELAY 10 s", std::chrono::seconds(20)))
      << app.tmux().Capture();
}

}  // namespace
}  // namespace lapdeck::testing
