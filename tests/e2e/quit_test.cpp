// The shipped binary, quit in every way while its first loads are still on the wire: it must end
// with its status and give the terminal back, with nothing reported on standard error.
#include <fcntl.h>

#include <cstring>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.hpp"
#include "support/live_server.hpp"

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

// ctrl+c is a key while the terminal is raw: it ends the program as the quit key does, during the
// splash as after it.
TEST(QuitE2E, CtrlCEndsTheProgramDuringTheSplashAndAfterIt) {
  if (RunCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  for (bool splash : {true, false}) {
    SCOPED_TRACE(splash ? "during the splash" : "after it");
    Lapdeck app;
    app.ServeSeason2026();
    const std::string errFile = app.cacheDir() + "/stderr";
    app.StartShipped(100, 30, errFile);
    if (splash) {
      ASSERT_TRUE(app.tmux().WaitForText("██"));
    } else {
      ASSERT_TRUE(app.SkipSplash());
    }
    app.tmux().SendKeys("C-c");
    EXPECT_EQ(app.WaitExit(10s), 0) << ReadFile(errFile);
    EXPECT_EQ(app.tmux().Format("#{alternate_on}"), "0");
  }
}

// A trust bundle that is not a plain file of sane size is never read (a FIFO would block the
// network thread in open() for good): the default store answers, the reason is said once after
// the terminal is back, and quitting ends the program at once.
TEST(QuitE2E, ATrustBundleThatIsNoPlainFileNeitherBlocksNorHoldsUpTheQuit) {
  if (RunCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("lapdeck-bundle-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(dir);
  ASSERT_EQ(mkfifo((dir + "/fifo.pem").c_str(), 0600), 0);
  {
    std::ofstream big(dir + "/big.pem");
    big << std::string(17u << 20, 'x');
  }
  struct Case {
    std::string bundle;
    std::string why;
  };
  const Case cases[] = {
      {dir + "/fifo.pem", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir + "/big.pem", "larger than 16 MiB"},
  };
  const auto cert = MakeSelfSignedCertificate("localhost");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    HttpServer https(ServerTls{cert.certPem, cert.keyPem});
    Lapdeck app;
    const std::string errFile = app.cacheDir() + "/stderr";
    TmuxSession tmux("env XDG_CACHE_HOME=" + app.cacheDir() + " XDG_DATA_HOME=" + app.cacheDir() +
                         " XDG_STATE_HOME=" + app.cacheDir() + " SSL_CERT_FILE=" + c.bundle +
                         " TZ=UTC TERM=xterm-256color LAPDECK_OPENF1_URL=" + https.base() +
                         " LAPDECK_LIVE_URL=http://127.0.0.1:9 " + LapdeckExe() + " 2>" + errFile +
                         "; echo LAPDECK-EXIT=$?; sleep 600",
                     100, 30);
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return https.Connections() > 0; }));
    std::this_thread::sleep_for(300ms);  // the handshake has asked the trust store by now
    tmux.SendKeys("q");
    std::this_thread::sleep_for(50ms);
    tmux.SendKeys("q");
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor(
        [](const std::string& s) { return s.find("LAPDECK-EXIT=0") != std::string::npos; }, &screen,
        10s))
        << screen;
    EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
    const std::string said = "SSL_CERT_FILE " + c.bundle + ": " + c.why + "; using ";
    const std::string err = ReadFile(errFile);
    ASSERT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << "said once: " << err;
  }
  std::filesystem::remove_all(dir);
}

// The start-up tidy-up of a big stale cache is stopped when the program ends, not waited for: the
// end comes at once and the files it had not reached yet are still there.
TEST(QuitE2E, SigtermDuringTheTidyUpOfManyStaleFilesEndsAtOnce) {
  if (RunCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  constexpr int kFiles = 150'000;
  Lapdeck app;
  app.ServeSeason2026();
  const std::string dir = app.cacheDir() + "/lapdeck/openf1";
  std::filesystem::create_directories(dir);
  const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};  // 2001
  for (int i = 0; i < kFiles; ++i) {
    char name[80];
    std::snprintf(name, sizeof name, "%048d%016x.json", 0, i);
    int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << dir << "/" << name << ": " << std::strerror(errno);
    ::futimens(fd, old);
    ::close(fd);
  }
  app.StartShipped(100, 30);
  ASSERT_TRUE(app.tmux().WaitFor(
      [&](const std::string&) { return app.tmux().Format("#{alternate_on}") == "1"; }));
  app.Signal(SIGTERM);
  EXPECT_EQ(app.WaitExit(10s), 0);
  EXPECT_EQ(app.tmux().Format("#{alternate_on}"), "0");
  size_t left = 0;  // of the stale files planted above
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(std::string(48, '0'))) ++left;
  }
  EXPECT_GT(left, 0u) << "the tidy-up ran to its end before the program could";
}

// A stream that never pauses, read as it comes on the Live tab and held back between reads off it,
// ends with the quit at once and cleanly: exit 0, the terminal given back, and nothing on standard
// error (no sanitizer report, no read error).
TEST(QuitE2E, QuittingWhileTheStreamSendsEndsCleanlyOnTheLiveTabAndOffIt) {
  if (RunCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  // As the current endpoint sends them: the subscribe answer, then feed records.
  const std::string initial =
      R"({"type":3,"invocationId":"1","result":{"TimingData":{"Lines":{)"
      R"("1":{"RacingNumber":"1","Position":"1"},"44":{"RacingNumber":"44","Position":"2"}}}}})"
      "\x1e";
  const std::string feed =
      R"({"type":1,"target":"feed","arguments":["TimingData",{"Lines":{)"
      R"("44":{"GapToLeader":"+1.2"}}},"2026-05-03T17:10:00.000Z"]})"
      "\x1e";
  for (const char* tab : {"6", "1"}) {
    SCOPED_TRACE(tab);
    LiveServer live;
    live.SetScript({LiveAction::Send(initial), LiveAction::Repeat(feed, 5ms)});
    Lapdeck app;
    app.ServeSeason2026();
    app.SetLive("http://127.0.0.1:" + std::to_string(live.port()));
    const std::string errFile = app.cacheDir() + "/stderr";
    app.StartShipped(100, 30, errFile);
    ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
    app.tmux().SendKeys("6");
    ASSERT_TRUE(app.tmux().WaitForText("+1.2")) << app.tmux().Capture();
    if (tab[0] == '1') {
      app.tmux().SendKeys("1");
      ASSERT_TRUE(app.tmux().WaitFor(
          [](const std::string& s) { return s.find("LIVE TIMING") == std::string::npos; }))
          << app.tmux().Capture();
    }
    std::this_thread::sleep_for(500ms);
    app.tmux().SendKeys("q");
    EXPECT_EQ(app.WaitExit(5s), 0) << app.tmux().Capture();
    EXPECT_EQ(app.tmux().Format("#{alternate_on}"), "0");
    EXPECT_EQ(ReadFile(errFile), "");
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
