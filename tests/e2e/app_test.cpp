// The whole program in tmux: tabs, keys, status bar and chrome.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.hpp"
#include "support/live_server.hpp"

namespace lapdeck::testing {
namespace {

std::vector<std::string> FrameLines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string line;
  while (std::getline(ss, line, '\n')) out.push_back(line);
  // The frame ends where its status bar ends; the rest of the terminal is blank.
  while (!out.empty() && out.back().find_first_not_of(' ') == std::string::npos) out.pop_back();
  return out;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& l : lines) {
    if (l.rfind(start, 0) == 0) return true;
  }
  return false;
}

// The name of the tab drawn on the accent background in the captured tab bar.
std::string ActiveTab(const std::string& escapedScreen) {
  std::vector<std::string> lines = FrameLines(escapedScreen);
  if (lines.size() < 2) return "";
  const std::string& bar = lines[1];
  size_t at = bar.find("48;2;225;6;0");
  if (at == std::string::npos) return "";
  size_t m = bar.find('m', at);
  size_t end = bar.find('\x1b', m);
  std::string text = bar.substr(m + 1, end == std::string::npos ? std::string::npos : end - m - 1);
  for (const char* name : {"Home", "Standings", "Calendar", "Race", "Drivers", "Live"}) {
    if (text.find(name) != std::string::npos) return name;
  }
  return text;
}

std::string ActiveTabNow(TmuxSession& t) { return ActiveTab(t.Capture(true)); }

bool WaitActive(TmuxSession& t, const std::string& name) {
  return t.WaitFor([&](const std::string& s) { return ActiveTab(s) == name; }, nullptr,
                   std::chrono::seconds(10), true);
}

struct Size {
  int w, h;
};

TEST(AppE2E, SplashIsCentredThenTheFrameAppearsAtEverySize) {
  for (Size size : {Size{40, 20}, Size{80, 24}, Size{120, 40}, Size{200, 60}}) {
    Lapdeck app;
    app.ServeSeason2026();
    app.Start(size.w, size.h);
    std::string screen;
    ASSERT_TRUE(app.tmux().WaitFor(
        [](const std::string& s) { return s.find("press any key to skip") != std::string::npos; },
        &screen))
        << screen;
    std::vector<std::string> lines = FrameLines(screen);
    int row = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("Formula 1 Terminal") != std::string::npos) row = i;
    }
    ASSERT_GE(row, 0) << screen;
    // A 13-line block, 56 cells wide; wider than the terminal it stays at the left edge.
    int top = (size.h - 13) / 2;
    EXPECT_LE(std::abs(row - (top + 8)), 1) << size.w << "x" << size.h << "\n" << screen;
    int left = size.w >= 56 ? (size.w - 56) / 2 : 0;
    size_t col = lines[row].find("Formula");
    EXPECT_LE(std::abs(static_cast<int>(col) - (left + 14)), 1) << size.w << "\n" << screen;

    ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
    lines = FrameLines(app.tmux().Capture());
    ASSERT_GE(lines.size(), 4u);
    std::string stripe;
    for (int i = 0; i < std::max(size.w, 40) && i < size.w; ++i) stripe += "▔";
    EXPECT_EQ(lines[0], stripe);
    EXPECT_NE(lines[1].find("F1"), std::string::npos);
    EXPECT_TRUE(HasLineStarting(lines, " LAPDECK")) << app.tmux().Capture();
  }
}

TEST(AppE2E, AKeyDuringTheSplashOnlyDismissesIt) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(120, 40);
  ASSERT_TRUE(app.tmux().WaitForText("press any key to skip"));
  app.tmux().SendKeys("q");
  ASSERT_TRUE(app.tmux().WaitForText("LAPDECK"));
  EXPECT_EQ(app.tmux().Capture().find("LAPDECK-EXIT"), std::string::npos)
      << "q during the splash must not quit";
  EXPECT_EQ(ActiveTabNow(app.tmux()), "Home");

  Lapdeck again;
  again.ServeSeason2026();
  again.Start(120, 40);
  ASSERT_TRUE(again.tmux().WaitForText("press any key to skip"));
  again.tmux().SendKeys("2");
  ASSERT_TRUE(again.tmux().WaitForText("LAPDECK"));
  EXPECT_EQ(ActiveTabNow(again.tmux()), "Home");
}

TEST(AppE2E, TabKeysAndArrowsWrapBothWays) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  struct Step {
    const char* key;
    const char* tab;
  } steps[] = {{"2", "Standings"}, {"3", "Calendar"},   {"6", "Live"},     {"Tab", "Home"},
               {"BTab", "Live"},   {"Left", "Drivers"}, {"Right", "Live"}, {"Right", "Home"},
               {"Left", "Live"},   {"1", "Home"},       {"4", "Race"}};
  for (const auto& s : steps) {
    app.tmux().SendKeys(s.key);
    EXPECT_TRUE(WaitActive(app.tmux(), s.tab)) << s.key << " -> " << s.tab << "\n"
                                               << app.tmux().Capture();
  }
}

TEST(AppE2E, YearKeyCyclesFrom2023UpToTheCurrentYear) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  auto yearShown = [&](const std::string& year) {
    return app.tmux().WaitFor([&](const std::string& s) {
      std::vector<std::string> lines = FrameLines(s);
      return lines.size() > 1 && lines[1].find(" " + year + " ") != std::string::npos;
    });
  };
  EXPECT_TRUE(yearShown("2026"));
  for (const char* year : {"2023", "2024", "2025", "2026", "2023"}) {
    app.tmux().SendKeys("y");
    EXPECT_TRUE(yearShown(year)) << year << "\n" << app.tmux().Capture();
  }
}

TEST(AppE2E, StatusBarShowsTheNextRaceAndCountsCacheLookups) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  std::string screen;
  // At 2026-05-04 12:00 UTC, Miami over, the Canadian GP starts in 18 days and 5 hours.
  EXPECT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) {
        return s.find("NEXT \U0001F1E8\U0001F1E6 Canadian Grand Prix in 18d 5h") !=
               std::string::npos;
      },
      &screen))
      << screen;
  // Start-up makes ten lookups of seven addresses: meetings twice, the dashboard's sessions,
  // two race lookups, both championships, the standings' names, then the race and the meetings
  // again for the title's "after Round". The title's two are answered from the files; the second
  // meetings lookup may be too when it comes after the first one's answer was written.
  EXPECT_TRUE(app.tmux().WaitFor([](const std::string& s) {
    for (const char* hits : {"1", "2", "3"}) {
      if (s.find(std::string("cache ") + hits + "/10  1-6 tabs · y year · ? help · q quit") !=
          std::string::npos) {
        return true;
      }
    }
    return false;
  })) << app.tmux().Capture();
  // The two addresses asked twice go to the network once.
  EXPECT_EQ(app.server().Requests("/v1/meetings?year=2026"), 1);
  EXPECT_EQ(app.server().Requests("/v1/sessions?session_name=Race&year=2026"), 1);

  // A second run against the same server and cache answers every one of them from the files.
  app.tmux().SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0);
  app.server().ResetCounts();
  app.Start(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  EXPECT_TRUE(app.tmux().WaitForText("cache 10/10")) << app.tmux().Capture();
  EXPECT_EQ(app.server().Requests(), 0);
}

TEST(AppE2E, QuitSigtermAndSigintRestoreTheTerminal) {
  struct Case {
    const char* how;
    int status;
  } cases[] = {{"q", 0}, {"C-c", 0}, {"TERM", 0}, {"INT", 1}};
  for (const auto& c : cases) {
    Lapdeck app;
    app.ServeSeason2026();
    app.Start(100, 30);
    ASSERT_TRUE(app.SkipSplash());
    EXPECT_EQ(app.tmux().Format("#{alternate_on}"), "1");
    // ctrl+c typed in the raw terminal is a key (Quit), not a signal.
    if (std::string(c.how) == "q" || std::string(c.how) == "C-c") {
      app.tmux().SendKeys(c.how);
    } else {
      app.Signal(std::string(c.how) == "TERM" ? SIGTERM : SIGINT);
    }
    EXPECT_EQ(app.WaitExit(), c.status) << c.how;
    EXPECT_EQ(app.tmux().Format("#{alternate_on}"), "0") << c.how;
    EXPECT_EQ(app.tmux().Format("#{cursor_flag}"), "1") << c.how;
    EXPECT_EQ(app.tmux().Format("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000")
        << c.how;
    if (c.status == 1) {
      EXPECT_TRUE(app.tmux().WaitForText("lapdeck: program was interrupted"))
          << app.tmux().Capture();
    }
  }
}

TEST(AppE2E, ThirtyColumnsStillGetTheWholeFrameCutAtTheEdge) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(30, 20);
  ASSERT_TRUE(app.SkipSplash());
  std::vector<std::string> lines = FrameLines(app.tmux().Capture());
  ASSERT_GE(lines.size(), 3u);
  std::string stripe;
  for (int i = 0; i < 30; ++i) stripe += "▔";
  EXPECT_EQ(lines[0], stripe);
  EXPECT_TRUE(HasLineStarting(lines, " LAPDECK"));
}

TEST(AppE2E, ControlCharactersInServedTextsNeverReachTheTerminal) {
  Lapdeck app;
  app.ServeSeason2026();
  app.ServeFile("/v1/meetings?year=2026", E2EFixture("meetings_evil.json"));
  app.Start(140, 30);
  std::string before = app.tmux().Format("#{pane_title}");
  ASSERT_TRUE(app.SkipSplash());
  ASSERT_TRUE(app.tmux().WaitForText("GP"));
  app.tmux().SendKeys("3");
  ASSERT_TRUE(app.tmux().WaitForText("Evil"));
  std::string screen = app.tmux().Capture();
  EXPECT_EQ(app.tmux().Format("#{pane_title}"), before);
  EXPECT_NE(screen.find("Evil\uFFFD]0;pwned\uFFFD GP"), std::string::npos) << screen;
  // The frame is still there: nothing cleared it.
  EXPECT_NE(screen.find("LAPDECK"), std::string::npos);
}

// OpenSSL is mapped by the first TLS connection, not at start-up: over plain HTTP the program
// never loads it; over HTTPS it loads it and the season is asked for through a verified
// handshake.
TEST(AppE2E, OpenSslIsLoadedByTheFirstTlsConnectionOnly) {
  if (RunCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  const auto cert = MakeSelfSignedCertificate("localhost");
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpServer https(ServerTls{cert.certPem, cert.keyPem});
    lapdeck::testing::ServeSeason2026(https);
    Lapdeck app;
    app.ServeSeason2026();
    const std::string bundle = app.cacheDir() + "/trust.pem";
    std::ofstream(bundle) << cert.certPem;
    app.StartShipped(100, 30, "",
                     tls ? "LAPDECK_OPENF1_URL=" + https.base() + " SSL_CERT_FILE=" + bundle : "");
    HttpServer& used = tls ? https : app.server();
    ASSERT_TRUE(app.tmux().WaitFor([&](const std::string&) { return used.Requests() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int pid = app.tmux().ChildPid("lapdeck");
    ASSERT_GT(pid, 0);
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    EXPECT_EQ(maps.find("/libssl.so") != std::string::npos, tls) << maps;
    EXPECT_EQ(maps.find("/libcrypto.so") != std::string::npos, tls) << maps;
    EXPECT_EQ(https.Requests() > 0, tls);
    app.tmux().SendKeys("q");
    app.tmux().SendKeys("q");
    EXPECT_EQ(app.WaitExit(), 0);
  }
}

}  // namespace
}  // namespace lapdeck::testing
