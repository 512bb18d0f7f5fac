// Runs lapdeck-test (or the shipped lapdeck) in tmux against a loopback OpenF1 server that serves
// fixture files.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "e2e/tmux_session.hpp"
#include "support/http_server.hpp"

namespace lapdeck::testing {

// The project's own e2e fixtures (tests/fixtures/e2e/<name>).
std::string E2EFixture(const std::string& name);
// A file of ../shared/fixtures, or "" when the shared folder is absent.
std::string SharedFixture(const std::string& relative);
std::string ReadFile(const std::string& path);

// The 2026 season of tests/fixtures/e2e plus the Miami 2026 data of ../shared when present;
// anything else is answered with an empty list. Every reply waits `delay` first.
void ServeSeason2026(HttpServer& server,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0));

// A captured screen's lines, and whether it shows `text` anywhere.
std::vector<std::string> Lines(const std::string& screen);
bool Has(const std::string& screen, const std::string& text);
// The line of an escaped capture that carries the selected row's background and a team bar;
// empty when there is none.
std::string HighlightedRow(const std::string& escaped);

// The live tower's rows, as "POS:NO " pairs in screen order; empty when no tower is drawn.
std::string TowerOrder(const std::string& screen);

// The test-only executable, and the shipped one.
std::string LapdeckTestExe();
std::string LapdeckExe();

class Lapdeck {
 public:
  Lapdeck();
  ~Lapdeck();

  HttpServer& server() { return server_; }
  // The live-timing service the program connects to; by default a refused loopback port.
  void SetLive(const std::string& base) { liveBase_ = base; }
  // Serves `target` with the body of `path`.
  void ServeFile(const std::string& target, const std::string& path);
  void ServeSeason2026(std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    lapdeck::testing::ServeSeason2026(server_, delay);
  }

  // Starts the program (again, after an earlier run has ended: same server and cache) at `now` (RFC
  // 3339) in a width x height terminal with TZ=UTC. By default the Monday after the Miami weekend:
  // its race is the last session run, and Canada the next meeting.
  void Start(int width, int height, const std::string& now = "2026-05-04T12:00:00Z",
             const std::string& extraEnv = "");
  // Starts the shipped binary instead, pointed at the same servers through LAPDECK_OPENF1_URL
  // and LAPDECK_LIVE_URL, on the real clock; its standard error goes to `stderrFile` when given.
  // `env` comes after the default variables (so it may replace them), `args` after the program.
  void StartShipped(int width, int height, const std::string& stderrFile = "",
                    const std::string& env = "", const std::string& args = "");
  TmuxSession& tmux() { return *tmux_; }
  // Waits for the splash to go (presses a key) and the frame to show.
  bool SkipSplash();
  // The program's exit status once it has ended (the pane's shell stays), or -1 at the deadline.
  int WaitExit(std::chrono::milliseconds deadline = std::chrono::seconds(15));
  // Sends a signal to the running program.
  void Signal(int sig);
  std::string cacheDir() const { return cacheDir_; }
  // XDG_DATA_HOME and XDG_STATE_HOME of the program: folders of their own under the cache's.
  std::string dataDir() const { return cacheDir_ + "/data"; }
  std::string stateDir() const { return cacheDir_ + "/state"; }

 private:
  std::string xdgHomes() const;
  HttpServer server_;
  std::string cacheDir_;
  std::string liveBase_ = "http://127.0.0.1:9";
  std::string exeName_ = "lapdeck-test";
  std::unique_ptr<TmuxSession> tmux_;
};

}  // namespace lapdeck::testing
