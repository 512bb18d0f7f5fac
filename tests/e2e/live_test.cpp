#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/e2e_fixture.hpp"
#include "support/live_server.hpp"

namespace lapdeck::testing {
namespace {

using namespace std::chrono_literals;

// The subscribe answer of the classic endpoint: the initial table.
const char* kInitial =
    R"({"R":{"TimingData":{"Lines":{)"
    R"("1":{"RacingNumber":"1","Position":"1","GapToLeader":"","IntervalToPositionAhead":{"Value":""}},)"
    R"("44":{"RacingNumber":"44","Position":"2","GapToLeader":"+1.234","IntervalToPositionAhead":{"Value":"+1.234"}},)"
    R"("16":{"RacingNumber":"16","Position":"3","GapToLeader":"","IntervalToPositionAhead":{"Value":""}}}}},"I":"1"})";

// A feed message: 44 takes the lead.
const char* kOvertake =
    R"({"C":"d-1","M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":{)"
    R"("44":{"Position":"1"},"1":{"Position":"2","GapToLeader":"+0.512","IntervalToPositionAhead":{"Value":"+0.512"}}}},)"
    R"("2026-05-03T17:10:00.000Z"]}]})";

std::string Base(const LiveServer& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }

// Starts lapdeck on the 2026 season with `live` as its live-timing service.
void StartWithLive(Lapdeck& app, const LiveServer& live) {
  app.ServeSeason2026();
  app.SetLive(Base(live));
  app.Start(100, 30);
}

// The rows of the live table, as "POS NO" pairs in screen order.
std::string Order(const std::string& screen) {
  std::string out;
  size_t at = screen.find("──────────────────────────────");
  if (at == std::string::npos) return out;
  std::istringstream in(screen.substr(at));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string pos, no;
    if (!(row >> pos >> no) || pos.find_first_not_of("0123456789") != std::string::npos) break;
    out += pos + ":" + no + " ";
  }
  return out;
}

bool WaitOrder(TmuxSession& t, const std::string& want, std::string* last) {
  return t.WaitFor([&](const std::string& s) { return Order(s) == want; }, last, 15s);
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
}

TEST(LiveE2E, FramesThatArriveOnAnotherTabShowAtOnceOnTheLiveTab) {
  LiveServer live;
  live.SetScript(
      {LiveAction::Send(kInitial), LiveAction::Pause(300ms), LiveAction::Send(kOvertake)});
  Lapdeck app;
  StartWithLive(app, live);
  ASSERT_TRUE(app.SkipSplash());
  ASSERT_TRUE(live.WaitScriptDone(10s));
  std::this_thread::sleep_for(300ms);  // the last snapshot reaches the model
  app.tmux().SendKeys("6");
  std::string screen;
  EXPECT_TRUE(WaitOrder(app.tmux(), "1:44 2:1 3:16 ", &screen)) << screen;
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
  boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  Lapdeck app;
  app.ServeSeason2026();
  app.SetLive("http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()));
  app.Start(100, 30);
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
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
  EXPECT_EQ(Order(screen), "1:1 2:44 3:16 ") << screen;
  // Standard error is the terminal being drawn on: the error line waits for the way out.
  EXPECT_EQ(screen.find("WS Read Error"), std::string::npos) << screen;
  app.tmux().SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0);
  EXPECT_TRUE(app.tmux().WaitForText("WS Read Error:")) << app.tmux().Capture();
}

TEST(LiveE2E, QuittingTheShippedProgramDuringAStreamEndsItQuietly) {
  LiveServer live;
  live.SetScript({LiveAction::Send(kInitial), LiveAction::Repeat(kOvertake, 50ms)});
  Lapdeck app;
  app.ServeSeason2026();
  app.SetLive(Base(live));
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

}  // namespace
}  // namespace lapdeck::testing
