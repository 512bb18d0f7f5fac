// The whole program in tmux: the Live tab on both live-timing endpoints.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/e2e_fixture.hpp"
#include "support/live_server.hpp"

namespace lapdeck::testing {
namespace {

using namespace std::chrono_literals;

// The subscribe answer of the current endpoint: the initial table.
const char* kInitial =
    R"({"type":3,"invocationId":"1","result":{"TimingData":{"Lines":{)"
    R"("1":{"RacingNumber":"1","Position":"1","GapToLeader":"","IntervalToPositionAhead":{"Value":""}},)"
    R"("44":{"RacingNumber":"44","Position":"2","GapToLeader":"+1.234","IntervalToPositionAhead":{"Value":"+1.234"}},)"
    R"("16":{"RacingNumber":"16","Position":"3","GapToLeader":"","IntervalToPositionAhead":{"Value":""}}}}}})"
    "\x1e";

// A feed message: 44 takes the lead.
const char* kOvertake =
    R"({"type":1,"target":"feed","arguments":["TimingData",{"Lines":{)"
    R"("44":{"Position":"1"},"1":{"Position":"2","GapToLeader":"+0.512","IntervalToPositionAhead":{"Value":"+0.512"}}}},)"
    R"("2026-05-03T17:10:00.000Z"]})"
    "\x1e";

std::string Base(const LiveServer& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }

// Starts lapdeck on the 2026 season with `live` as its live-timing service.
void StartWithLive(Lapdeck& app, const LiveServer& live) {
  app.ServeSeason2026();
  // Must come before Start, which writes the address into the program's command line.
  app.SetLive(Base(live));
  app.Start(100, 30);
}

bool WaitOrder(TmuxSession& t, const std::string& want, std::string* last) {
  return t.WaitFor([&](const std::string& s) { return TowerOrder(s) == want; }, last, 15s);
}

TEST(LiveE2E, WaitingTextThenTheTableRefreshedAsFramesArrive) {
  LiveServer live;
  live.SetScript({LiveAction::Pause(1500ms), LiveAction::Send(kInitial)});
  Lapdeck app;
  StartWithLive(app, live);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  EXPECT_TRUE(app.tmux().WaitForText(
      "Connected to Official F1 Live Timing Stream, waiting for timing data..."))
      << app.tmux().Capture();

  std::string screen;
  ASSERT_TRUE(WaitOrder(app.tmux(), "1:1 2:44 3:16 ", &screen)) << screen;
  EXPECT_NE(screen.find("LIVE TIMING (Official Stream)"), std::string::npos);
  EXPECT_NE(screen.find("  POS  NO   GAP        INT"), std::string::npos);
  EXPECT_NE(screen.find("  1    1    Leader     -"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  2    44   +1.234     +1.234"), std::string::npos) << screen;
  // No gap yet: the service's empty texts stay blank.
  EXPECT_NE(screen.find("  3    16   " + std::string(21, ' ')), std::string::npos) << screen;

  live.Push(LiveAction::Send(kOvertake));
  ASSERT_TRUE(WaitOrder(app.tmux(), "1:44 2:1 3:16 ", &screen)) << screen;
  EXPECT_NE(screen.find("  2    1    +0.512     +0.512"), std::string::npos) << screen;
  // The first request went to the current endpoint, and the classic one was never asked.
  auto requests = live.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method + " " + requests[0].target,
            "POST /signalrcore/negotiate?negotiateVersion=1");
  for (const auto& r : requests) EXPECT_FALSE(r.target.starts_with("/signalr/")) << r.target;
}

// The stream opens with the Live tab; its frames keep coming while another tab is shown.
TEST(LiveE2E, FramesThatArriveOnAnotherTabShowAtOnceOnTheLiveTab) {
  LiveServer live;
  live.SetScript({LiveAction::Pause(1500ms), LiveAction::Send(kInitial), LiveAction::Pause(300ms),
                  LiveAction::Send(kOvertake)});
  Lapdeck app;
  StartWithLive(app, live);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  ASSERT_TRUE(app.tmux().WaitForText("F1 Live Timing Stream")) << app.tmux().Capture();
  app.tmux().SendKeys("1");
  ASSERT_TRUE(app.tmux().WaitForText("NEXT RACE")) << app.tmux().Capture();
  ASSERT_TRUE(live.WaitScriptDone(10s));
  std::this_thread::sleep_for(300ms);  // the last snapshot reaches the model
  app.tmux().SendKeys("6");
  std::string screen;
  EXPECT_TRUE(WaitOrder(app.tmux(), "1:44 2:1 3:16 ", &screen)) << screen;
}

// The lines of the live table from its header rule down.
std::string TowerRows(const std::string& screen) {
  size_t at = screen.find("──────────────────────────────");
  if (at == std::string::npos) return "";
  std::istringstream in(screen.substr(at));
  std::string line, rows;
  std::getline(in, line);
  while (std::getline(in, line) && !line.empty() && line.find_first_not_of(' ') != line.npos) {
    rows += line + "\n";
  }
  return rows;
}

// However the frames come (one a message, several a message, or while another tab is shown), the
// tower ends on the same rows: the fold of all of them.
TEST(LiveE2E, TheTowerEndsOnTheSameRowsForSingleFramesBurstsAndAnotherTab) {
  const char* orders[][3] = {{"44", "1", "16"}, {"44", "16", "1"}, {"16", "44", "1"},
                             {"16", "1", "44"}, {"1", "16", "44"}, {"16", "1", "44"}};
  std::vector<std::string> feeds;  // in the classic form, which the grouping reads
  for (int lap = 0; lap < 20; ++lap) {
    const auto& o = orders[lap % 6];
    std::string gap = "+" + std::to_string(lap) + ".5";
    feeds.push_back(
        std::string(R"({"C":"d-1","M":[{"H":"Streaming","M":"feed","A":["TimingData",)") +
        R"({"Lines":{")" + o[0] + R"(":{"Position":"1"},")" + o[1] +
        R"(":{"Position":"2","GapToLeader":")" + gap + R"("},")" + o[2] +
        R"(":{"Position":"3","NumberOfLaps":)" + std::to_string(lap) +
        R"(}}},"2026-05-03T17:10:00.000Z"]}]})");
  }
  auto onTheCurrentEndpoint = [](const std::vector<std::string>& classic) {
    std::vector<std::string> out = {kInitial};
    for (std::string& f : CoreFramesFromClassic(classic)) out.push_back(std::move(f));
    return out;
  };
  const std::vector<std::string> frames = onTheCurrentEndpoint(feeds);
  const std::vector<std::string> bursts = onTheCurrentEndpoint(GroupClassicFrames(feeds, 4));
  ASSERT_LT(bursts.size(), frames.size());
  struct Case {
    const char* name;
    const std::vector<std::string>* sent;
    bool elsewhere;  // Home is shown while the frames arrive
  } cases[] = {{"single frames", &frames, false},
               {"bursts", &bursts, false},
               {"single frames on another tab", &frames, true}};
  std::string first;
  for (const Case& c : cases) {
    LiveServer live;
    std::vector<LiveAction> script = {LiveAction::Pause(1500ms)};
    for (const std::string& f : *c.sent) {
      script.push_back(LiveAction::Send(f));
      script.push_back(LiveAction::Pause(5ms));
    }
    live.SetScript(script);
    Lapdeck app;
    StartWithLive(app, live);
    ASSERT_TRUE(app.SkipSplash()) << c.name;
    app.tmux().SendKeys("6");
    ASSERT_TRUE(app.tmux().WaitForText("F1 Live Timing Stream")) << c.name;
    if (c.elsewhere) {
      app.tmux().SendKeys("1");
      ASSERT_TRUE(app.tmux().WaitForText("NEXT RACE")) << c.name;
    }
    ASSERT_TRUE(live.WaitScriptDone(15s)) << c.name;
    if (c.elsewhere) app.tmux().SendKeys("6");
    std::string screen;
    ASSERT_TRUE(WaitOrder(app.tmux(), "1:44 2:16 3:1 ", &screen)) << c.name << "\n" << screen;
    ASSERT_TRUE(app.tmux().WaitFor(
        [](const std::string& s) { return s.find("+19.5") != std::string::npos; }, &screen, 5s))
        << c.name << "\n"
        << screen;
    std::string rows = TowerRows(screen);
    EXPECT_NE(rows.find("+19.5"), std::string::npos) << c.name << "\n" << screen;
    if (first.empty()) first = rows;
    EXPECT_EQ(rows, first) << c.name;
  }
}

TEST(LiveE2E, AConnectionFailureShowsItsError) {
  Lapdeck app;  // the live service is a refused port
  app.ServeSeason2026();
  app.Start(100, 30);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  EXPECT_TRUE(app.tmux().WaitForText("  Error connecting to F1 live stream: "))
      << app.tmux().Capture();
}

TEST(LiveE2E, AServiceThatNeverAnswersHoldsUpNeitherTheFrameNorQuit) {
  // The kernel completes the TCP connection on a listening socket; nobody ever answers on it.
  boost::asio::io_context ioc;
  // Port 0 lets the system pick a free port, which local_endpoint reports below. The io_context is
  // not run and no accept is issued.
  boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  Lapdeck app;
  app.ServeSeason2026();
  app.SetLive("http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()));
  app.Start(100, 30);
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  // The home screen has to fill from the OpenF1 server while the live connection is still pending.
  EXPECT_TRUE(app.tmux().WaitForText("NEXT RACE: FORMULA 1 CRYPTO.COM MIAMI GRAND PRIX 2026"))
      << app.tmux().Capture();
  app.tmux().SendKeys("6");
  EXPECT_TRUE(app.tmux().WaitForText("Connecting to Official F1 Live Timing Stream..."))
      << app.tmux().Capture();
  app.tmux().SendKeys("q");
  // Below the 5-second negotiate limit of the attempt still under way: quitting does not wait
  // for it.
  EXPECT_EQ(app.WaitExit(4s), 0) << app.tmux().Capture();
}

TEST(LiveE2E, ABrokenStreamKeepsTheLastTableAndTheScreenClean) {
  LiveServer live;
  live.SetScript({LiveAction::Send(kInitial), LiveAction::Pause(500ms), LiveAction::Drop()});
  Lapdeck app;
  StartWithLive(app, live);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  std::string screen;
  ASSERT_TRUE(WaitOrder(app.tmux(), "1:1 2:44 3:16 ", &screen)) << screen;
  // The connection is cut 500 ms after the table, and made again a second later without a key;
  // the next session sends nothing.
  EXPECT_TRUE(app.tmux().WaitForText("  Stream lost: websocket read: ")) << app.tmux().Capture();
  EXPECT_TRUE(app.tmux().WaitForText("  Reconnected, waiting for timing data..."))
      << app.tmux().Capture();
  screen = app.tmux().Capture();
  EXPECT_EQ(TowerOrder(screen), "1:1 2:44 3:16 ") << screen;
  // Standard error is the terminal being drawn on: the error line waits for the way out.
  EXPECT_EQ(screen.find("WS Read Error"), std::string::npos) << screen;
  app.tmux().SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0);
  EXPECT_TRUE(app.tmux().WaitForText("WS Read Error:")) << app.tmux().Capture();
}

TEST(LiveE2E, QuittingTheShippedProgramDuringAStreamEndsItQuietly) {
  LiveServer live;
  // A frame every 50 ms keeps the stream busy, so that quitting falls in the middle of it.
  live.SetScript({LiveAction::Send(kInitial), LiveAction::Repeat(kOvertake, 50ms)});
  Lapdeck app;
  app.ServeSeason2026();
  app.SetLive(Base(live));
  // Placed in the cache directory so that the fixture's destructor removes it too.
  std::string errors = app.cacheDir() + "/stderr.txt";
  app.StartShipped(100, 30, errors);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  ASSERT_TRUE(app.tmux().WaitForText("LIVE TIMING (Official Stream)")) << app.tmux().Capture();
  app.tmux().SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0) << app.tmux().Capture();
  // The stream ends because the program does: that is no read error to report.
  EXPECT_EQ(ReadFile(errors), "");
}

// A whole field under a red flag: the session's topics and 20 cars, the last three stopped.
std::string RedFlagInitial() {
  // The order matters: the car in position i gets codes[i - 1], so NOR leads and COL is last.
  const char* codes[] = {"NOR", "ANT", "RUS", "VER", "LEC", "ALO", "HAM", "GAS", "STR", "HAD",
                         "OCO", "BEA", "LAW", "TSU", "SAI", "HUL", "ALB", "BOR", "PIA", "COL"};
  std::string timing, drivers, app;
  for (int i = 1; i <= 20; ++i) {
    // Numbers run from 101 to 120, so a car's number cannot be mistaken for its position.
    std::string no = std::to_string(100 + i);
    // JSON allows no trailing comma, so each entry but the first brings its own in front.
    std::string sep = i > 1 ? "," : "";
    // The leader carries a lap text in place of a gap; the second car gets "+2.123".
    std::string gap = i == 1 ? "LAP 12" : "+" + std::to_string(i) + ".123";
    // For i = 5 this gives car 105 in position 5 with gap +5.123, last lap 1:13.105, best lap
    // 1:12.105, in the pit and not stopped. Stopped is true for 18, 19 and 20.
    timing += sep + "\"" + no + R"(":{"RacingNumber":")" + no + R"(","Position":")" +
              std::to_string(i) + R"(","GapToLeader":")" + gap +
              R"(","IntervalToPositionAhead":{"Value":"+1.000"},"LastLapTime":{"Value":"1:13.)" +
              std::to_string(100 + i) + R"("},"BestLapTime":{"Value":"1:12.)" +
              std::to_string(100 + i) + R"("},"InPit":)" + (i == 5 ? "true" : "false") +
              R"(,"Stopped":)" + (i > 17 ? "true" : "false") + "}";
    drivers += sep + "\"" + no + R"(":{"RacingNumber":")" + no + R"(","Tla":")" + codes[i - 1] +
               R"(","TeamColour":"F47600"})";
    app += sep + "\"" + no + R"(":{"Stints":[{"Compound":"MEDIUM","TotalLaps":)" +
           std::to_string(i) + "}]}";
  }
  return R"({"R":{"SessionInfo":{"Meeting":{"Name":"São Paulo Grand Prix"},"Name":"Sprint"},)"
         R"("TrackStatus":{"Status":"5","Message":"Red"},"SessionStatus":{"Status":"Aborted"},)"
         R"("LapCount":{"CurrentLap":12,"TotalLaps":24},)"
         R"("RaceControlMessages":{"Messages":[{"Utc":"2025-11-08T14:12:00","Lap":7,)"
         R"("Category":"Flag","Flag":"RED","Message":"RED FLAG"}]},)"
         R"("DriverList":{)" +
         drivers + R"(},"TimingAppData":{"Lines":{)" + app + R"(}},"TimingData":{"Lines":{)" +
         timing + R"(}}},"I":"1"})";
}

// The line of the screen that holds `text`, or "".
std::string LineWith(const std::string& screen, const std::string& text) {
  std::istringstream in(screen);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(text) != std::string::npos) return line;
  }
  // Searching this empty text for a badge finds nothing, so a row missing from the screen fails
  // the check too.
  return "";
}

TEST(LiveE2E, HeaderBadgeCodesColumnsDelayAndScrollingOnBothEndpoints) {
  struct Size {
    int width, height;
    bool scrolls;  // 20 cars do not fit
  } sizes[] = {{80, 24, true}, {120, 40, false}, {200, 60, false}};
  for (bool core : {false, true}) {
    for (const Size& size : sizes) {
      std::string name = std::string(core ? "current " : "classic ") + std::to_string(size.width) +
                         "x" + std::to_string(size.height);
      LiveServer live(core ? LiveServerOptions{} : ClassicOnlyService());
      std::string frame = RedFlagInitial();
      live.SetScript({LiveAction::Send(core ? CoreFramesFromClassic({frame})[0] : frame)});
      Lapdeck app;
      app.ServeSeason2026();
      app.SetLive(Base(live));
      app.StartShipped(size.width, size.height);
      ASSERT_TRUE(app.SkipSplash()) << name;
      // Keys reach the live screen only while its tab is active.
      app.tmux().SendKeys("+", true);
      app.tmux().SendKeys("6");
      std::string screen;
      ASSERT_TRUE(app.tmux().WaitFor(
          // The whole frame: on a loaded machine a capture can catch one half drawn.
          [](const std::string& s) {
            return s.find("RED FLAG  ") != std::string::npos &&
                   s.find("j/k scroll") != std::string::npos;
          },
          &screen,
          15s))
          << name << "\n"
          << screen;
      EXPECT_NE(screen.find("Sprint  LAP 12/24   RED FLAG   ABORTED"), std::string::npos)
          << name << "\n"
          << screen;
      EXPECT_NE(screen.find("  POS  NO   GAP        INT        DRV TYRE LAST     BEST"),
                std::string::npos)
          << name << "\n"
          << screen;
      EXPECT_NE(screen.find("  1    101  Leader     -          NOR M 1  1:13.101 1:12.101"),
                std::string::npos)
          << name << "\n"
          << screen;
      EXPECT_NE(LineWith(screen, "  5    105 ").find(" PIT"), std::string::npos) << name << screen;
      EXPECT_NE(screen.find("j/k scroll"), std::string::npos) << name << "\n" << screen;
      EXPECT_EQ(screen.find("DELAY"), std::string::npos) << name << "\n" << screen;
      if (size.scrolls) {
        EXPECT_NE(screen.find("P1–P12 of 20"), std::string::npos) << name << "\n" << screen;
        app.tmux().SendKeys("j");
        EXPECT_TRUE(app.tmux().WaitForText("P2–P13 of 20")) << name << app.tmux().Capture();
        app.tmux().SendKeys("G");
        EXPECT_TRUE(app.tmux().WaitForText("P9–P20 of 20")) << name << app.tmux().Capture();
        screen = app.tmux().Capture();
      } else {
        EXPECT_EQ(screen.find(" of 20"), std::string::npos) << name << "\n" << screen;
        EXPECT_NE(screen.find("  ●  RED FLAG"), std::string::npos) << name << "\n" << screen;
      }
      EXPECT_NE(LineWith(screen, "  20   120 ").find("COL"), std::string::npos) << name << screen;
      EXPECT_NE(LineWith(screen, "  20   120 ").find(" STOP"), std::string::npos) << name << screen;

      app.tmux().SendKeys("+", true);
      EXPECT_TRUE(app.tmux().WaitForText("DELAY 5 s")) << name << app.tmux().Capture();
      app.tmux().SendKeys("+", true);
      EXPECT_TRUE(app.tmux().WaitForText("DELAY 10 s")) << name << app.tmux().Capture();
      app.tmux().SendKeys("-", true);
      app.tmux().SendKeys("-", true);
      EXPECT_TRUE(app.tmux().WaitFor(
          [](const std::string& s) { return s.find("DELAY") == std::string::npos; }, &screen))
          << name << screen;
      app.tmux().SendKeys("q");
      EXPECT_EQ(app.WaitExit(), 0) << name;
    }
  }
}

// The São Paulo sprint of 2025 replayed whole on the current endpoint, with one penalty added after
// it in the feed's own shape.
TEST(LiveE2E, TheSaoPauloCaptureAsATimingTowerOnTheCurrentEndpoint) {
  std::string path = std::string(LAPDECK_SHARED_DIR) +
                     "/fixtures/livetiming/capture_2025-11-08_sao_paulo_sprint.txt";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared live-timing fixtures not found";
  std::vector<std::string> frames = GroupClassicFrames(ClassicFramesFromCapture(path), 25);
  frames.push_back(
      R"({"C":"d-2","M":[{"H":"Streaming","M":"feed","A":["RaceControlMessages",{"Messages":{"37":)"
      R"({"Utc":"2025-11-08T15:20:00","Lap":24,"Category":"Other","Message":"FIA STEWARDS: 5 )"
      R"(SECOND TIME PENALTY FOR CAR 87 (BEA) - CAUSING A COLLISION"}}},"2025-11-08T15:20:00Z"]}]})");
  LiveServer live;
  std::vector<LiveAction> script;
  for (const std::string& f : CoreFramesFromClassic(frames)) script.push_back(LiveAction::Send(f));
  // A snapshot that finds the queue full is dropped: a frame that changes nothing on screen keeps
  // coming, so the last state reaches the screen however slow the machine.
  script.push_back(LiveAction::Repeat(
      CoreFramesFromClassic({R"({"M":[{"H":"Streaming","M":"feed","A":["TimingData",)"
                             R"({"Lines":{"4":{"NumberOfLaps":24}}}]}]})"})[0],
      100ms));
  live.SetScript(std::move(script));
  Lapdeck app;
  app.ServeSeason2026();
  app.SetLive(Base(live));
  app.StartShipped(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  std::string screen;
  ASSERT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) { return s.find("38 of 38") != std::string::npos; }, &screen, 60s))
      << screen;
  // Every car's pit stops as the capture counts them: one under the red flag, HUL and ALB once
  // more, PIA and COL out before it; ALB ends in the pit lane.
  const std::pair<const char*, const char*> pits[] = {{"  1    4 ", "         1 "},
                                                      {"  16   27 ", "         2 "},
                                                      {"  17   23 ", " PIT     2 "},
                                                      {"  19   81 ", " STOP    0 "},
                                                      {"  20   43 ", " STOP    0 "}};
  for (const auto& [row, want] : pits) {
    EXPECT_NE(LineWith(screen, row).find(want), std::string::npos) << row << "\n" << screen;
  }
  // The penalty takes the place of BEA's investigation; LAW's goes on.
  auto trimmed = [](std::string line) { return line.erase(line.find_last_not_of(' ') + 1); };
  EXPECT_TRUE(trimmed(LineWith(screen, "  12   87 ")).ends_with(" 18.644 5s")) << screen;
  EXPECT_TRUE(trimmed(LineWith(screen, "  13   30 ")).ends_with(" 18.776 INV")) << screen;
  // The newest messages in view; K goes back through the session's feed, J forward again.
  EXPECT_NE(screen.find("RACE CONTROL  30–38 of 38 · K/J"), std::string::npos) << screen;
  EXPECT_NE(screen.find("CHEQUERED FLAG"), std::string::npos) << screen;
  EXPECT_NE(screen.find("FIA STEWARDS: 5 SECOND TIME PENALTY FOR CAR 87 (BEA)"), std::string::npos)
      << screen;
  for (int i = 0; i < 12; ++i) app.tmux().SendKeys("K");
  ASSERT_TRUE(app.tmux().WaitForText("RACE CONTROL  18–26 of 38")) << app.tmux().Capture();
  screen = app.tmux().Capture();
  EXPECT_NE(screen.find("SAFETY CAR DEPLOYED"), std::string::npos) << screen;
  EXPECT_NE(screen.find("RED FLAG"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("CHEQUERED FLAG"), std::string::npos) << screen;
  app.tmux().SendKeys("J");
  EXPECT_TRUE(app.tmux().WaitForText("RACE CONTROL  19–27 of 38")) << app.tmux().Capture();
  app.tmux().SendKeys("q");
  EXPECT_EQ(app.WaitExit(), 0);
}

// A service that closes each stream right after its snapshot is asked again after 1, 2, 4, 8 ...
// seconds, not every second: only an update after the snapshot shows the stream working.
TEST(LiveE2E, AStreamClosedRightAfterItsSnapshotBacksOff) {
  LiveServerOptions o;
  o.everySession = {LiveAction::Send(CoreFramesFromClassic({RedFlagInitial()})[0]),
                    LiveAction::Close()};
  LiveServer live(o);
  Lapdeck app;
  app.ServeSeason2026();
  app.SetLive(Base(live));
  app.StartShipped(100, 30);
  ASSERT_TRUE(app.SkipSplash());
  app.tmux().SendKeys("6");
  auto negotiations = [&] {
    int n = 0;
    for (const auto& r : live.Requests()) n += r.target.starts_with("/signalrcore/negotiate?");
    return n;
  };
  ASSERT_TRUE(app.tmux().WaitFor([&](const std::string&) { return negotiations() > 0; }));
  std::this_thread::sleep_for(30s);
  const int asked = negotiations();
  EXPECT_LE(asked, 7);
  EXPECT_GE(asked, 3) << "it reconnects by itself";
  app.tmux().SendKeys("q");
  EXPECT_EQ(app.WaitExit(), 0);
}

}  // namespace
}  // namespace lapdeck::testing
