// Starts lapdeck in tmux against loopback servers that serve the test seasons.
#include "e2e/e2e_fixture.hpp"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lapdeck::testing {

// Sets up end-to-end runs: fixture files become canned answers of a loopback server, and the
// program starts in a tmux pane with its URLs pointed there. The server, cache folder and session
// belong to one Lapdeck object, so a second start reuses the same server and cache. Answers must
// be registered before a start that needs them. Tests then read screens through the text helpers,
// and the exit status comes from a marker that the pane's shell prints after the program ends.
std::string E2EFixture(const std::string& name) {
  return std::string(LAPDECK_SOURCE_DIR) + "/tests/fixtures/e2e/" + name;
}

std::string SharedFixture(const std::string& relative) {
  std::string path = std::string(LAPDECK_SHARED_DIR) + "/fixtures/" + relative;
  // The empty string is the signal for absence: ServeSeason2026 checks for it and registers
  // nothing for that target.
  return std::filesystem::exists(path) ? path : "";
}

// A missing file and an empty one both give "", with no error raised.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Lapdeck::Lapdeck() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lapdeck-e2e-XXXXXX").string();
  // mkdtemp replaces the six X characters in the string's own buffer, so tmpl holds the real
  // folder name afterwards.
  cacheDir_ = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
}

Lapdeck::~Lapdeck() {
  // Members are destroyed only after this body has run, so without the reset the session would
  // still exist while its cache folder is being deleted.
  tmux_.reset();
  // The error_code overload reports filesystem errors without throwing; an exception leaving a
  // destructor would end the test process.
  std::error_code ec;
  std::filesystem::remove_all(cacheDir_, ec);
}

// The file is read during this call, so later changes to it do not reach the server.
void Lapdeck::ServeFile(const std::string& target, const std::string& path) {
  server_.Serve(target, ReadFile(path));
}

// A final newline adds no empty last line: "a\nb\n" gives two lines, and "" gives none.
std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> out;
  std::stringstream ss(screen);
  std::string line;
  while (std::getline(ss, line, '\n')) out.push_back(line);
  return out;
}

bool Has(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

std::string TowerOrder(const std::string& screen) {
  std::string out;
  // The first run of 30 rule characters marks the top of the tower; the rows start on the line
  // after it.
  size_t at = screen.find("──────────────────────────────");
  if (at == std::string::npos) return out;
  std::istringstream in(screen.substr(at));
  std::string line;
  // Drops the rest of the rule's own line.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string pos, no;
    // The first line with fewer than two words, or whose first word is not all digits, ends the
    // tower. A line starting "1 44" adds "1:44 ".
    if (!(row >> pos >> no) || pos.find_first_not_of("0123456789") != std::string::npos) break;
    out += pos + ":" + no + " ";
  }
  return out;
}

std::string HighlightedRow(const std::string& escaped) {
  for (const auto& l : Lines(escaped)) {
    // 48;2;r;g;b is the true-colour background sequence, so this matches only in a capture that
    // keeps its escapes. Both marks must be on the same line, and the first such line wins.
    if (Has(l, "48;2;45;45;68") && Has(l, "┃")) return l;
  }
  return "";
}

std::string LapdeckTestExe() { return LAPDECK_TEST_EXE; }
std::string LapdeckExe() { return LAPDECK_EXE; }

void ServeSeason2026(HttpServer& server, std::chrono::milliseconds delay) {
  // The delay is captured by value because the fallback at the end keeps a copy of this lambda
  // after the function has returned.
  auto reply = [delay](std::string body) { return Reply::Delayed(delay, std::move(body)); };
  auto ServeFile = [&](const std::string& target, const std::string& path) {
    server.Serve(target, reply(ReadFile(path)));
  };
  ServeFile("/v1/meetings?year=2026", E2EFixture("meetings_year-2026.json"));
  ServeFile("/v1/meetings?year=2025", E2EFixture("meetings_year-2025.json"));
  server.Serve("/v1/meetings?year=2023", reply("[]"));
  server.Serve("/v1/meetings?year=2024", reply("[]"));
  ServeFile("/v1/sessions?meeting_key=1284", E2EFixture("sessions_meeting_key-1284.json"));
  ServeFile("/v1/sessions?session_name=Race&year=2026",
            E2EFixture("sessions_session_name-Race_year-2026.json"));
  // The driver list asks for session 9999, which lists nobody, then falls back to the latest
  // championship's session.
  server.Serve("/v1/drivers?session_key=9999", reply("[]"));
  // The same list under a second target, this one without the year.
  ServeFile("/v1/sessions?session_name=Race",
            E2EFixture("sessions_session_name-Race_year-2026.json"));
  // The last race run is 11245 (Melbourne) until Miami's ends on 3 May; the one championship
  // fixture stands for the tables after either.
  for (const char* race : {"11245", "11280"}) {
    ServeFile(std::string("/v1/championship_drivers?session_key=") + race,
              E2EFixture("championship_drivers_session_key-11280.json"));
    ServeFile(std::string("/v1/championship_teams?session_key=") + race,
              E2EFixture("championship_teams_session_key-11280.json"));
  }
  // Race data of the Miami weekend, when the shared recordings are there.
  const char* kinds[] = {"drivers",   "session_result", "race_control", "weather",
                         "overtakes", "stints",         "pit"};
  // Only these numbers are merged below; a recording of another driver would be left out of the
  // whole-session answer.
  const char* drivers[] = {"1",  "3",  "5",  "6",  "10", "11", "12", "14", "16", "18", "23",
                           "27", "30", "31", "41", "43", "44", "55", "63", "77", "81", "87"};
  for (const char* session : {"11275", "11280"}) {
    for (const char* kind : kinds) {
      std::string file =
          SharedFixture(std::string("openf1-2026/") + kind + "_session_key-" + session + ".json");
      // Without the recording no target is registered, and the fallback answers with an empty
      // list.
      if (!file.empty()) {
        ServeFile(std::string("/v1/") + kind + "?session_key=" + session, file);
      }
    }
    // The recordings hold laps and positions split by driver; the program asks for the whole
    // session's at once.
    for (const char* kind : {"laps", "position"}) {
      std::string all;
      for (const char* number : drivers) {
        std::string file = SharedFixture(std::string("openf1-2026/") + kind + "_session_key-" +
                                         session + "_driver_number-" + number + ".json");
        if (file.empty()) continue;
        const std::string body = ReadFile(file);
        const size_t open = body.find('['), close = body.rfind(']');
        // Skips a body without brackets and the empty list: "[]" has open 0 and close 1, and
        // splicing it in would leave a stray comma.
        if (open == std::string::npos || close == std::string::npos || close <= open + 1) continue;
        // Keeps what stands between the outer brackets, so "[{a}]" and "[{b}]" are served as
        // "[{a},{b}]".
        all += (all.empty() ? "" : ",") + body.substr(open + 1, close - open - 1);
      }
      if (!all.empty()) {
        server.Serve(std::string("/v1/") + kind + "?session_key=" + session,
                     reply("[" + all + "]"));
      }
    }
  }
  // The driver list names the grid of the last race run, Melbourne's until 3 May: Miami's stands
  // for it.
  if (std::string grid = SharedFixture("openf1-2026/drivers_session_key-11280.json");
      !grid.empty()) {
    ServeFile("/v1/drivers?session_key=11245", grid);
  }
  server.SetFallback([reply](const ServedRequest&) { return reply("[]"); });
}

void Lapdeck::Start(int width, int height, const std::string& now, const std::string& extraEnv) {
  // Unpaced unless a test sets LAPDECK_OPENF1_RATE itself in `extraEnv` (the later one wins).
  std::string cmd = "env XDG_CACHE_HOME=" + cacheDir_ + " XDG_CONFIG_HOME=" + cacheDir_ +
                    xdgHomes() +
                    " TZ=UTC COLORTERM=truecolor TERM=xterm-256color LAPDECK_OPENF1_RATE=1000/1 " +
                    extraEnv + " " +
                    LAPDECK_TEST_EXE + " --openf1 " + server_.base() + " --live " + liveBase_ +
                    " --now " + now;
  // Signal finds the process by this name, so it has to match the executable just started.
  exeName_ = "lapdeck-test";
  // The shell stays after the program so that the restored terminal can be inspected.
  tmux_ = std::make_unique<TmuxSession>(cmd + "; echo LAPDECK-EXIT=$?; sleep 600", width, height);
}

std::string Lapdeck::xdgHomes() const {
  // The leading space lets both callers append this directly to the XDG_CONFIG_HOME value.
  return " XDG_DATA_HOME=" + dataDir() + " XDG_STATE_HOME=" + stateDir();
}

void Lapdeck::StartShipped(int width, int height, const std::string& stderrFile,
                           const std::string& env, const std::string& args) {
  // The server addresses travel as variables here, where Start passes them as options, and no
  // --now is given.
  std::string cmd =
      "env XDG_CACHE_HOME=" + cacheDir_ + " XDG_CONFIG_HOME=" + cacheDir_ + xdgHomes() +
      " TZ=UTC COLORTERM=truecolor TERM=xterm-256color LAPDECK_OPENF1_RATE=1000/1"
      " LAPDECK_OPENF1_URL=" + server_.base() +
      " LAPDECK_LIVE_URL=" + liveBase_ + " " + env + " " + LAPDECK_EXE + " " + args;
  // Added before the echo is joined on, so only the program's standard error is redirected.
  if (!stderrFile.empty()) cmd += " 2>" + stderrFile;
  exeName_ = "lapdeck";
  // The echo must come straight after the program, since any command between them would replace
  // $?.
  tmux_ = std::make_unique<TmuxSession>(cmd + "; echo LAPDECK-EXIT=$?; sleep 600", width, height);
}

int Lapdeck::WaitExit(std::chrono::milliseconds deadline) {
  std::string screen;
  if (!tmux_->WaitFor(
          [](const std::string& s) { return s.find("LAPDECK-EXIT=") != std::string::npos; },
          &screen, deadline)) {
    // An exit status in the shell is 0 to 255, so -1 cannot be mistaken for one.
    return -1;
  }
  // 13 is the length of "LAPDECK-EXIT="; atoi stops at the first character after the digits.
  return std::atoi(screen.c_str() + screen.find("LAPDECK-EXIT=") + 13);
}

void Lapdeck::Signal(int sig) {
  int pid = tmux_->ChildPid(exeName_);
  // kill treats 0 and negative ids as process groups or as every process it may signal, so only a
  // real id is passed on.
  if (pid > 0) kill(pid, sig);
}

bool Lapdeck::SkipSplash() {
  // The banner shows at every size; the hint may be cut off on narrow terminals.
  if (!tmux_->WaitForText("██")) return false;
  // Sent only once the banner is on screen, so that the key comes after the splash has been drawn.
  tmux_->SendKeys("Space");
  return tmux_->WaitForText("LAPDECK");
}

}  // namespace lapdeck::testing
