// The shipped binary, quit in every way while its first loads are still on the wire: it must end
// with its status and give the terminal back, with nothing reported on standard error.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

using namespace std::chrono_literals;

struct Way {
  const char* name;
  int signal;  // 0: the quit key
  int status;
  const char* stderrText;
};

struct Outcome {
  int moment = 0;  // ms after the program took the terminal
  bool started = false;
  int status = -2;
  std::string alternate, cursor, screen, stderrText;
  int64_t requests = 0;  // seen by the loopback server
};

Outcome QuitAt(const Way& way, std::chrono::milliseconds moment) {
  Outcome o;
  o.moment = static_cast<int>(moment.count());
  Lapdeck app;
  // Every reply takes a while, so that quitting finds requests in flight.
  app.ServeSeason2026(300ms);
  std::string errFile = app.cacheDir() + "/stderr";
  app.StartShipped(100, 30, errFile);
  o.started = app.tmux().WaitFor(
      [&](const std::string&) { return app.tmux().Format("#{alternate_on}") == "1"; });
  if (!o.started) return o;
  std::this_thread::sleep_for(moment);
  if (way.signal == 0) {
    // The first key may only end the splash.
    app.tmux().SendKeys("q");
    std::this_thread::sleep_for(50ms);
    app.tmux().SendKeys("q");
  } else {
    app.Signal(way.signal);
  }
  o.status = app.WaitExit(30s);
  o.alternate = app.tmux().Format("#{alternate_on}");
  o.cursor = app.tmux().Format("#{cursor_flag}");
  o.screen = app.tmux().Capture();
  o.stderrText = ReadFile(errFile);
  o.requests = app.server().Requests();
  return o;
}

TEST(QuitE2E, QuittingDuringStartUpEndsWithItsStatusAndRestoresTheTerminal) {
  if (RunCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  const Way ways[] = {
      {"q", 0, 0, ""},
      {"SIGTERM", SIGTERM, 0, ""},
      {"SIGINT", SIGINT, 1, "lapdeck: program was interrupted\n"},
      {"SIGHUP", SIGHUP, 0, ""},
  };
  constexpr int kMoments = 20;  // every 100 ms over the first 2 s
  for (const Way& way : ways) {
    std::vector<Outcome> outcomes(kMoments);
    std::vector<std::thread> runs;
    for (int i = 0; i < kMoments; ++i) {
      runs.emplace_back([&, i] { outcomes[i] = QuitAt(way, std::chrono::milliseconds(100 * i)); });
    }
    for (std::thread& t : runs) t.join();
    for (const Outcome& o : outcomes) {
      std::string at = std::string(way.name) + " at " + std::to_string(o.moment) + " ms";
      ASSERT_TRUE(o.started) << at;
      EXPECT_EQ(o.status, way.status) << at << "\n" << o.screen << o.stderrText;
      EXPECT_EQ(o.alternate, "0") << at;
      EXPECT_EQ(o.cursor, "1") << at;
      EXPECT_NE(o.screen.find("LAPDECK-EXIT="), std::string::npos) << at << "\n" << o.screen;
      EXPECT_EQ(o.stderrText, way.stderrText) << at;
      // LAPDECK_OPENF1_URL took it to the loopback server.
      if (o.moment >= 500) {
        EXPECT_GT(o.requests, 0) << at;
      }
    }
  }
}

TEST(QuitE2E, ABadLiveAddressInTheEnvironmentEndsAtOnceWithItsReason) {
  std::string out = RunCommand("LAPDECK_LIVE_URL=ftp://127.0.0.1:1 " + LapdeckExe() +
                               " </dev/null 2>&1; echo \"status=$?\"");
  EXPECT_EQ(out,
            "lapdeck: LAPDECK_LIVE_URL: live-timing address must start with http:// or "
            "https://\nstatus=1\n");
}

}  // namespace
}  // namespace lapdeck::testing
