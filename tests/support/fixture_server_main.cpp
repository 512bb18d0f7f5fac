// Serves recorded data on loopback for trying lapdeck by hand: an OpenF1 stand-in answering from
// fixture folders (file names spell the address: "laps?session_key=1&driver_number=4" is
// laps_session_key-1_driver_number-4.json) and a live-timing stand-in replaying a capture.
// Prints the two base addresses, then serves until killed.
//   lapdeck-fixture-server [--delay MS] [--live-pause MS] [--capture FILE] [--today]
//                          [--lock-out] DIR...
// --today answers as OpenF1 does now (empty selections as 404, 3 requests a second);
// --lock-out as it does while a session runs (401 to anonymous requests); SIGUSR1 toggles it.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.hpp"
#include "support/live_server.hpp"

namespace {

using namespace lapdeck::testing;

// "/v1/laps?session_key=1&driver_number=4" -> "laps_session_key-1_driver_number-4.json"
std::string fileNameFor(const std::string& target) {
  std::string t = target;
  if (t.starts_with("/v1/")) t = t.substr(4);
  std::string out;
  for (char c : t) {
    if (c == '?' || c == '&') {
      out += '_';
    } else if (c == '=') {
      out += '-';
    } else {
      out += c;
    }
  }
  return out + ".json";
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Recordings split by driver (laps_session_key-1_driver_number-4.json, ...) answer a request for
// the whole session (laps?session_key=1) as one array; "" when there are none.
std::string joinedByDriver(const std::filesystem::path& dir, const std::string& name) {
  const std::string stem = name.substr(0, name.size() - 5) + "_driver_number-";
  std::vector<std::filesystem::path> parts;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string f = e.path().filename().string();
    if (f.starts_with(stem) && f.ends_with(".json") &&
        f.find("_driver_number-", stem.size()) == std::string::npos) {
      parts.push_back(e.path());
    }
  }
  std::sort(parts.begin(), parts.end());
  std::string all;
  for (const auto& p : parts) {
    const std::string body = readFile(p);
    const size_t open = body.find('['), close = body.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) continue;
    all += (all.empty() ? "" : ",") + body.substr(open + 1, close - open - 1);
  }
  return parts.empty() ? "" : "[" + all + "]";
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before the servers start their threads, so that sigwait below receives them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::vector<std::filesystem::path> dirs;
  std::string capture;
  int delayMs = 0;
  int livePauseMs = 200;
  TodaysOpenF1 today;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--delay" || a == "--live-pause" || a == "--capture") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--delay") delayMs = std::atoi(v.c_str());
      if (a == "--live-pause") livePauseMs = std::atoi(v.c_str());
      if (a == "--capture") capture = v;
    } else if (a == "--today") {
      // services.md "Empty selections" and "Anonymous limits".
      today.emptyAs404 = true;
      today.limitRequests = 3;
      today.limitPer = std::chrono::seconds(1);
    } else if (a == "--lock-out") {
      today.lockOut = true;  // services.md "Lock-out during sessions"
    } else if (a.starts_with("--")) {
      std::fprintf(stderr,
                   "usage: %s [--delay MS] [--live-pause MS] [--capture FILE] [--today] [--lock-out] DIR...\n", argv[0]);
      return 2;
    } else {
      dirs.emplace_back(a);
    }
  }

  HttpServer http;
  http.SetFallback([&](const ServedRequest& req) {
    std::string name = fileNameFor(req.target);
    for (const auto& d : dirs) {
      if (std::filesystem::exists(d / name)) {
        return Reply::Delayed(std::chrono::milliseconds(delayMs), readFile(d / name));
      }
    }
    if (req.target.find("driver_number=") == std::string::npos) {
      for (const auto& d : dirs) {
        if (std::string joined = joinedByDriver(d, name); !joined.empty()) {
          return Reply::Delayed(std::chrono::milliseconds(delayMs), joined);
        }
      }
    }
    return Reply::Delayed(std::chrono::milliseconds(delayMs), "[]");
  });

  http.SetToday(today);

  // Every connection replays the capture from its snapshot, as the service sends one to each
  // subscriber: a second run of the program would otherwise join half-way with no snapshot.
  LiveServerOptions liveOptions;
  if (!capture.empty()) {
    for (const std::string& frame :
         CoreFramesFromClassic(GroupClassicFrames(ClassicFramesFromCapture(capture), 20))) {
      liveOptions.everySession.push_back(LiveAction::Send(frame));
      liveOptions.everySession.push_back(LiveAction::Pause(std::chrono::milliseconds(livePauseMs)));
    }
  }
  LiveServer live(std::move(liveOptions));

  std::printf("openf1 %s\nlive http://127.0.0.1:%u\n", http.base().c_str(), live.port());
  std::fflush(stdout);
  // SIGUSR1 switches the lock-out on and off, so that one server (one address, one cache) can
  // stand for the service before, during and after a session.
  int sig = 0;
  while (sigwait(&set, &sig) == 0 && sig == SIGUSR1) {
    today.lockOut = !today.lockOut;
    http.SetToday(today);
  }
  return 0;
}
