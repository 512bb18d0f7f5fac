// Measures the whole program on a pseudo-terminal against the loopback fixture season:
//   app_probe startup [runs]   exec to first frame written, cache warm, live service refused
//   app_probe idle [seconds]   on Home: CPU time, threads alive, bytes written per second
//   app_probe memory           peak RSS after visiting every tab with a season loaded
//   app_probe threads [steps]  threads made over a session of tab switches and season reloads
//                              and a live replay (counted by strace)
//   app_probe compare [runs]   exec to first frame: live service refused, live service that
//                              accepts and never answers, and htop when installed
//   app_probe cpu [runs]       CPU from exec to the Home tab's data on screen, cold and warm cache
//   app_probe rss [runs]       peak RSS once Home's data shows (warm cache), and htop's
//   app_probe resident [runs]  RSS on Home with the live service refused and connected idle,
//                              and htop's; the smaps breakdown by library of both (and with
//                              LAPDECK_PROBE_HTTPS=1, after a cold start whose loads used TLS)
//   app_probe reloads          RSS back on Home after one and after eight loads of a race with
//                              10,000 race-control messages
//   app_probe live [seconds] [rate[,live|,home]]
//                              CPU % and context switches per live message at 10, 100 and 1,000
//                              messages a second, one message per frame, on the Live tab and Home
//   app_probe keys [count]     CPU per key and per resize on the Race tab, 100 and 10,000
//                              race-control messages
//   app_probe ticks [seconds]  bytes written per countdown tick on Home
// LAPDECK_PROBE_EXE names another build of lapdeck-test to measure (an older one, say);
// LAPDECK_PROBE_HTTPS=1 serves the season over TLS, as the real service is, with a certificate the
// program is told to trust.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e/e2e_fixture.hpp"
#include "support/live_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the whole program, or htop, as a child on a pseudo-terminal and prints one line of
// measurements for the mode named on the command line. A Pty forks the child and its reader thread
// drains the terminal, recording the output, the byte count and the time of the first frame. The
// mode in main waits for text in that output, sends keys, and reads CPU time, memory or thread
// counts from /proc while the child is alive. The fixture server lives in main, so it outlasts the
// children. The modes called warm need a run that fills the cache directory first.
constexpr std::string_view kTerminalReply = "\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?62;22c";
using namespace lapdeck::testing;

// The trust file of the TLS season, when there is one.
std::string trustFile;
TestCertificate certificate;
// The program's clock: Saturday of the Miami weekend, before the sprint.
std::string probeNow = "2026-05-02T12:00:00Z";

std::string ProgramUnderTest() {
  const char* exe = std::getenv("LAPDECK_PROBE_EXE");
  return exe != nullptr && *exe != '\0' ? exe : LapdeckTestExe();
}

class Pty {
 public:
  // `wrap` goes before the program on its command line (a tracer).
  Pty(const std::string& base, const std::string& cacheDir,
      const std::vector<std::string>& wrap = {}, const std::string& live = "http://127.0.0.1:9",
      const std::string& program = "") {
    winsize ws{};
    ws.ws_col = 120;
    ws.ws_row = 40;
    start_ = Clock::now();
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      setenv("XDG_CACHE_HOME", cacheDir.c_str(), 1);
      // Recordings of the live stream and the remembered delay stay out of the real home.
      setenv("XDG_DATA_HOME", (cacheDir + "/.data").c_str(), 1);
      setenv("XDG_STATE_HOME", (cacheDir + "/.state").c_str(), 1);
      setenv("TZ", "UTC", 1);
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      if (!trustFile.empty()) setenv("SSL_CERT_FILE", trustFile.c_str(), 1);
      std::vector<std::string> args = wrap;
      if (!program.empty()) {
        args.push_back(program);
      } else {
        for (std::string a : {ProgramUnderTest(), std::string("--openf1"), base,
                              std::string("--live"), live, std::string("--now"), probeNow}) {
          args.push_back(a);
        }
      }
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    reader_ = std::thread([this, program] {
      char buf[65536];
      while (true) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mu_);
        if (!firstFrame_ && (!program.empty() || std::string_view(buf, n).find("\x1b[?2026h") !=
                                                      std::string_view::npos)) {
          firstFrame_ = Clock::now() - start_;
        }
        // Answer the background query as a dark terminal does, so start-up does not wait for
        // a reply that a real terminal sends at once.
        if (std::string_view(buf, n).find("\x1b]11;?") != std::string_view::npos) {
          (void)!write(master_, kTerminalReply.data(), kTerminalReply.size());
        }
        bytes_ += n;
        output_.append(buf, n);
        if (output_.size() > (1 << 20)) output_.erase(0, output_.size() - (1 << 19));
      }
    });
  }
  ~Pty() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    reader_.join();
  }

  void Send(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
  bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(15)) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      {
        std::lock_guard lock(mu_);
        if (output_.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string Output() {
    std::lock_guard lock(mu_);
    return output_;
  }
  void ClearOutput() {
    std::lock_guard lock(mu_);
    output_.clear();
  }
  std::optional<Clock::duration> FirstFrame() {
    std::lock_guard lock(mu_);
    return firstFrame_;
  }
  long long Bytes() {
    std::lock_guard lock(mu_);
    return bytes_;
  }
  int pid() const { return pid_; }
  // The kernel sends SIGWINCH to the program.
  void Resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  // A key first, in case the splash still shows (it would take the "q").
  int Quit() {
    Send(" ");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Send("q");
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;  // the destructor kills it
  }

 private:
  int master_ = -1;
  int pid_ = -1;
  Clock::time_point start_;
  std::thread reader_;
  // Guards output_, bytes_ and firstFrame_, which the reader thread writes and the measuring
  // thread reads.
  std::mutex mu_;
  std::string output_;
  long long bytes_ = 0;
  std::optional<Clock::duration> firstFrame_;
};

// Finds the line that starts with the key and a colon and returns the rest without leading blanks
// but with its unit: "VmHWM:   20480 kB" gives "20480 kB". A missing key or a process that is gone
// gives "?".
std::string StatusField(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      std::string v = line.substr(key.size() + 1);
      v.erase(0, v.find_first_not_of(" \t"));
      return v;
    }
  }
  return "?";
}

double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or a ")", so splitting
  // starts after the last one.
  size_t close = stat.rfind(')');
  std::vector<std::string> fields;
  size_t pos = close + 2;
  while (pos < stat.size()) {
    size_t sp = stat.find(' ', pos);
    fields.push_back(stat.substr(pos, sp - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
  double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
  // At 100 ticks per second, 7 ticks are 0.07 s; no finer step can be seen.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One untimed run that fills cacheDir. The 3 s after the first frame give its loads time to finish
// and be stored before it quits.
void WarmCache(const std::string& base, const std::string& cacheDir) {
  Pty p(base, cacheDir);
  p.WaitFor("\x1b[?2026h");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  p.Quit();
}

// A port that takes connections (the kernel completes them) and never answers.
class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which makes the kernel pick a free one; getsockname below reads
    // back which.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 64);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPort() { close(fd_); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Takes a copy, so the caller's samples keep their order. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3. No samples give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// An empty result means htop is not installed. Callers must test for that, since Pty takes an
// empty program name as a request to run the app itself.
std::string Htop() {
  for (const char* p : {"/usr/bin/htop", "/usr/local/bin/htop"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return "";
}

// atof stops at the unit, so "20480 kB" gives 20480, and the "?" of a missing field gives 0.
double KiB(const std::string& field) { return std::atof(field.c_str()); }

double RssKiB(int pid) { return KiB(StatusField(pid, "VmRSS")); }

// Voluntary and involuntary switches of every thread alive now.
long long ContextSwitches(int pid) {
  long long sum = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        sum += std::atoll(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return sum;
}

// Resident KiB of one mapped file (or the heap, a stack, anonymous memory): all of it, what of it
// is code, and what of it the process wrote (relocations, data, heap) and so owns alone.
struct Pages {
  double rss = 0;
  double code = 0;
  double dirty = 0;
};

// The name smaps gives one mapping's header line (address perms offset dev inode [path]), and
// whether it is executable; nothing for other lines.
std::optional<std::pair<std::string, bool>> MappingHeader(const std::string& line) {
  if (line.empty() || line.find(':') == std::string::npos || std::isupper(line[0]) ||
      line.find('-') > 16) {
    return std::nullopt;
  }
  size_t fields = 0, pos = 0;
  while (fields < 5 && pos != std::string::npos) {
    pos = line.find_first_not_of(' ', line.find(' ', pos));
    ++fields;
  }
  const size_t perms = line.find(' ') + 1;
  const bool exec = perms + 2 < line.size() && line[perms + 2] == 'x';
  std::string path = pos == std::string::npos ? "" : line.substr(pos);
  if (path.empty()) return std::pair{std::string("[anonymous]"), exec};
  if (path[0] == '[') return std::pair{path, exec};
  return std::pair{std::filesystem::path(path).filename().string(), exec};
}

std::map<std::string, Pages> SmapsByLibrary(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, Pages> out;
  std::string line, name;
  bool exec = false;
  while (std::getline(in, line)) {
    if (line.starts_with("Rss:")) {
      double kib = std::atof(line.c_str() + 4);
      out[name].rss += kib;
      if (exec) out[name].code += kib;
    } else if (line.starts_with("Private_Dirty:")) {
      out[name].dirty += std::atof(line.c_str() + 14);
    } else if (auto header = MappingHeader(line)) {
      std::tie(name, exec) = *header;
    }
  }
  return out;
}

void PrintSmaps(const char* who, const std::map<std::string, Pages>& by) {
  std::vector<std::pair<Pages, std::string>> rows;
  Pages total;
  for (const auto& [name, r] : by) {
    rows.emplace_back(r, name);
    total.rss += r.rss;
    total.code += r.code;
    total.dirty += r.dirty;
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.first.rss > b.first.rss;
  });
  std::printf("  smaps of %s, total %.0f KiB (code %.0f, written %.0f); by mapping, KiB (code/"
              "written):",
              who, total.rss, total.code, total.dirty);
  int shown = 0;
  for (const auto& [r, name] : rows) {
    if (r.rss < 40 || ++shown > 16) break;
    std::printf(" %s %.0f (%.0f/%.0f),", name.c_str(), r.rss, r.code, r.dirty);
  }
  std::printf("\n");
}

// Home after the splash, its data on screen.
bool OnHome(Pty& p) {
  if (!p.WaitFor("NEXT RACE")) return false;
  p.Send(" ");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return true;
}

// RSS on Home after a start with an empty cache, the live service refused: with the season served
// over TLS, its loads have made handshakes (and so mapped OpenSSL) by then.
double ResidentAfterColdStart(const std::string& base, const std::string& cacheDir,
                              std::map<std::string, Pages>& maps) {
  const std::string cold = cacheDir + "-cold";
  std::filesystem::remove_all(cold);
  double rss = 0;
  {
    Pty p(base, cold);
    if (!OnHome(p)) return 0;
    rss = RssKiB(p.pid());
    maps = SmapsByLibrary(p.pid());
    p.Quit();
  }
  std::filesystem::remove_all(cold);
  return rss;
}

int Resident(const std::string& base, const std::string& cacheDir, int runs) {
  WarmCache(base, cacheDir);
  // Over TLS the live service is too, as the real one is.
  LiveServerOptions liveOptions;
  std::string liveScheme = "http://127.0.0.1:";
  if (!trustFile.empty()) {
    liveOptions.certPem = certificate.certPem;
    liveOptions.keyPem = certificate.keyPem;
    liveScheme = "https://localhost:";
  }
  std::vector<double> refused, connected, htop, cold;
  std::map<std::string, Pages> refusedMaps, ourMaps, htopMaps, coldMaps;
  for (int i = 0; i < runs; ++i) {
    if (!trustFile.empty()) cold.push_back(ResidentAfterColdStart(base, cacheDir, coldMaps));
    {
      Pty p(base, cacheDir);
      if (!OnHome(p)) return 1;
      refused.push_back(RssKiB(p.pid()));
      refusedMaps = SmapsByLibrary(p.pid());
      p.Quit();
    }
    {
      LiveServer live(liveOptions);  // takes the subscription, then sends nothing
      Pty p(base, cacheDir, {}, liveScheme + std::to_string(live.port()));
      if (!OnHome(p)) return 1;
      p.Send("6");
      if (!live.WaitScriptDone(std::chrono::seconds(10))) std::fprintf(stderr, "no subscribe\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      p.Send("1");
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      connected.push_back(RssKiB(p.pid()));
      ourMaps = SmapsByLibrary(p.pid());
      p.Quit();
    }
    if (!Htop().empty()) {
      Pty p(base, cacheDir, {}, "", Htop());
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      htop.push_back(RssKiB(p.pid()));
      htopMaps = SmapsByLibrary(p.pid());
    }
  }
  std::printf("resident: RSS on Home, median of %d: live refused %.1f MB, live connected idle "
              "%.1f MB%s",
              runs, Median(refused) / 1024, Median(connected) / 1024,
              trustFile.empty() ? "" : " (both services over TLS)");
  if (!htop.empty()) {
    std::printf(", htop %.1f MB (lapdeck/htop %.2f refused, %.2f connected)", Median(htop) / 1024,
                Median(refused) / Median(htop), Median(connected) / Median(htop));
  }
  std::printf("\n");
  if (!cold.empty()) {
    std::printf("resident: after a cold start over TLS, median of %d: %.1f MB", runs,
                Median(cold) / 1024);
    if (!htop.empty()) std::printf(" (lapdeck/htop %.2f)", Median(cold) / Median(htop));
    std::printf("\n");
    PrintSmaps("lapdeck (cold start over TLS, on Home)", coldMaps);
  }
  PrintSmaps("lapdeck (live refused, on Home)", refusedMaps);
  PrintSmaps("lapdeck (live connected, on Home)", ourMaps);
  if (!htopMaps.empty()) PrintSmaps("htop", htopMaps);
  return 0;
}

// `count` race-control messages of the Miami race, half a second apart.
std::string RaceControlBody(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    std::time_t at = 1777825201 + i / 2;  // 2026-05-03T16:20:01Z
    std::tm tm{};
    gmtime_r(&at, &tm);
    char rec[512];
    std::snprintf(rec, sizeof rec,
                  "%s{\"meeting_key\":1284,\"session_key\":11280,\"date\":\"%04d-%02d-%02dT%02d:%02d:"
                  "%02d+00:00\",\"driver_number\":44,\"lap_number\":%d,\"category\":\"Other\","
                  "\"flag\":null,\"scope\":null,\"sector\":null,\"qualifying_phase\":null,"
                  "\"message\":\"PROBE MESSAGE %05d CAR 44 (HAM) TIME 1:31.234 DELETED - TRACK "
                  "LIMITS AT TURN 7 LAP %d\"}",
                  i == 0 ? "" : ",", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, 1 + i / 200, i, 1 + i / 200);
    out += rec;
  }
  return out + "]";
}

// Text on screen: the renderer writes only changed cells, so the screen is repainted whole
// (ctrl+l) until the text shows in one piece.
bool Shown(Pty& p, const std::string& text) {
  for (int i = 0; i < 15; ++i) {
    p.ClearOutput();
    p.Send("\x0c");
    if (p.WaitFor(text, std::chrono::seconds(1))) return true;
  }
  return false;
}

// The Miami race on the Race tab, its race control loaded.
bool OpenMiamiRace(Pty& p) {
  if (!p.WaitFor("\x1b[?2026h")) return false;
  p.Send(" ");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  p.Send("3");
  if (!p.WaitFor("Miami")) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The calendar opens on the meeting under way.
  p.Send("\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the sessions, from the cache
  // The pills open on the session last started; the race is the last one.
  for (int i = 0; i < 6; ++i) p.Send("]");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  p.Send("\r");
  bool shown = Shown(p, "PROBE MESSAGE");
  if (!shown) {
    std::string out = p.Output();
    std::fprintf(stderr, "no race-control message on screen:\n%s\n", out.c_str());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return shown;
}

int Reloads(HttpServer& server, const std::string& cacheDir) {
  if (SharedFixture("openf1-2026/race_control_session_key-11280.json").empty()) {
    std::printf("reloads: skipped, the shared openf1-2026 fixtures are absent\n");
    return 0;
  }
  server.Serve("/v1/race_control?session_key=11280", RaceControlBody(10000));
  probeNow = "2026-05-03T18:30:00Z";  // the race under way: the Race tab opens on it
  Pty p(server.base(), cacheDir);
  if (!OpenMiamiRace(p)) return 1;
  // Back on Home, the program hands back what the Race tab's work left once its size holds still
  // (a check a second), so the size is read after a few seconds.
  p.Send("1");
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  double once = RssKiB(p.pid());
  for (int i = 1; i < 8; ++i) {
    p.Send("4");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.ClearOutput();
    p.Send("\r");
    if (!p.WaitFor("PROBE MESSAGE")) std::fprintf(stderr, "reload %d not shown\n", i + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  p.Send("1");
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  double eight = RssKiB(p.pid());
  std::printf("reloads: RSS back on Home after a race with 10,000 race-control messages loaded "
              "once %.1f MB, eight times %.1f MB (+%.1f MB), peak %s\n",
              once / 1024, eight / 1024, (eight - once) / 1024,
              StatusField(p.pid(), "VmHWM").c_str());
  p.Quit();
  return 0;
}

struct LiveCost {
  double cpuPercent = 0;
  double switchesPerMessage = 0;
  double rate = 0;  // messages a second as delivered
};

LiveCost StreamAt(Pty& p, LiveServer& live, const std::vector<std::string>& frames, int rate,
                  int seconds) {
  const int n = rate * seconds;
  const auto period = std::chrono::milliseconds(1000 / rate);
  double cpu0 = CpuSeconds(p.pid());
  long long sw0 = ContextSwitches(p.pid());
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    live.Push(LiveAction::Send(frames[1 + static_cast<size_t>(i) % (frames.size() - 1)]));
    live.Push(LiveAction::Pause(period));
  }
  live.WaitScriptDone(std::chrono::seconds(seconds * 4 + 10));
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  LiveCost c;
  c.cpuPercent = 100.0 * (CpuSeconds(p.pid()) - cpu0) / wall;
  c.switchesPerMessage = static_cast<double>(ContextSwitches(p.pid()) - sw0) / n;
  c.rate = n / wall;
  return c;
}

// `only` (as "100" or "100,live") limits the runs to one rate, and to one tab when named.
int LiveMessages(const std::string& base, const std::string& cacheDir, int seconds,
                 const std::string& only) {
  std::string capture = SharedFixture("livetiming/capture_2025-11-08_sao_paulo_sprint.txt");
  if (capture.empty()) {
    std::printf("live: skipped, the shared live-timing capture is absent\n");
    return 0;
  }
  std::vector<std::string> frames = CoreFramesFromClassic(ClassicFramesFromCapture(capture));
  WarmCache(base, cacheDir);
  for (const char* tab : {"6", "1"}) {
    for (int rate : {10, 100, 1000}) {
      if (!only.empty() && std::atoi(only.c_str()) != rate) continue;
      if (only.ends_with(",live") && tab[0] != '6') continue;
      if (only.ends_with(",home") && tab[0] != '1') continue;
      LiveServer live;
      live.SetScript({LiveAction::Send(frames.front())});
      Pty p(base, cacheDir, {}, "http://127.0.0.1:" + std::to_string(live.port()));
      if (!OnHome(p)) return 1;
      p.Send("6");  // the Live tab opened once, so that the stream is read in both cases
      live.WaitScriptDone(std::chrono::seconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      p.Send(tab);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      LiveCost c = StreamAt(p, live, frames, rate, seconds);
      std::printf("live: on %s at %d messages/s (%.0f delivered): CPU %.2f%%, %.2f context "
                  "switches per message\n",
                  tab[0] == '6' ? "Live" : "Home", rate, c.rate, c.cpuPercent,
                  c.switchesPerMessage);
      p.Quit();
    }
  }
  return 0;
}

// CPU milliseconds per step, `count` steps `gap` apart.
template <class Step>
double CpuPerStep(Pty& p, int count, std::chrono::milliseconds gap, Step step) {
  double cpu0 = CpuSeconds(p.pid());
  for (int i = 0; i < count; ++i) {
    step(i);
    std::this_thread::sleep_for(gap);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return 1000.0 * (CpuSeconds(p.pid()) - cpu0) / count;
}

int RaceKeys(HttpServer& server, const std::string& cacheDir, int count) {
  if (SharedFixture("openf1-2026/race_control_session_key-11280.json").empty()) {
    std::printf("keys: skipped, the shared openf1-2026 fixtures are absent\n");
    return 0;
  }
  probeNow = "2026-05-03T18:30:00Z";
  for (int messages : {100, 10000}) {
    server.Serve("/v1/race_control?session_key=11280", RaceControlBody(messages));
    std::filesystem::remove_all(cacheDir);
    Pty p(server.base(), cacheDir);
    if (!OpenMiamiRace(p)) return 1;
    double key = CpuPerStep(p, count, std::chrono::milliseconds(25),
                            [&](int i) { p.Send(i % 2 == 0 ? "j" : "k"); });
    double resize = CpuPerStep(p, count / 2, std::chrono::milliseconds(50),
                               [&](int i) { p.Resize(120 + i % 2, 40); });
    std::printf("keys: Race tab with %d race-control messages: CPU %.2f ms per key, %.2f ms per "
                "resize (%d keys, %d resizes)\n",
                messages, key, resize, count, count / 2);
    p.Quit();
  }
  return 0;
}

int Ticks(const std::string& base, const std::string& cacheDir, int seconds) {
  WarmCache(base, cacheDir);
  Pty p(base, cacheDir);
  if (!OnHome(p)) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  long long b0 = p.Bytes();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::printf("ticks: %.1f bytes written per second on Home (one countdown tick a second, %d s)\n",
              static_cast<double>(p.Bytes() - b0) / seconds, seconds);
  p.Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "startup";
  std::string cacheDir = (std::filesystem::temp_directory_path() / "lapdeck-probe").string();
  std::filesystem::remove_all(cacheDir);
  std::unique_ptr<HttpServer> season;
  if (const char* tls = std::getenv("LAPDECK_PROBE_HTTPS"); tls != nullptr && *tls == '1') {
    certificate = MakeSelfSignedCertificate("localhost");
    trustFile = cacheDir + ".pem";
    std::ofstream(trustFile) << certificate.certPem;
    season = std::make_unique<HttpServer>(ServerTls{certificate.certPem, certificate.keyPem});
  } else {
    season = std::make_unique<HttpServer>();
  }
  HttpServer& server = *season;
  ServeSeason2026(server);

  if (mode == "startup") {
    int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    WarmCache(server.base(), cacheDir);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      Pty p(server.base(), cacheDir);
      if (!p.WaitFor("\x1b[?2026h")) {
        std::fprintf(stderr, "no frame\n");
        return 1;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(*p.FirstFrame()).count());
      p.Quit();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("startup: exec to first frame, median %.1f ms (min %.1f, max %.1f, %d runs)\n",
                ms[ms.size() / 2], ms.front(), ms.back(), runs);
  } else if (mode == "idle") {
    int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    Pty p(server.base(), cacheDir);
    p.WaitFor("\x1b[?2026h");
    p.Send(" ");
    std::this_thread::sleep_for(std::chrono::seconds(3));  // loads finished, splash gone
    double cpu0 = CpuSeconds(p.pid());
    long long bytes0 = p.Bytes();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double cpu = CpuSeconds(p.pid()) - cpu0;
    long long bytes = p.Bytes() - bytes0;
    std::printf("idle on Home for %d s: CPU %.3f s (%.2f%%), threads %s, %.0f bytes/s written\n",
                seconds, cpu, 100.0 * cpu / seconds, StatusField(p.pid(), "Threads").c_str(),
                static_cast<double>(bytes) / seconds);
    p.Quit();
  } else if (mode == "memory") {
    Pty p(server.base(), cacheDir);
    p.WaitFor("\x1b[?2026h");
    p.Send(" ");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const char* steps[] = {"2", "c", "d", "3", "k", "\r", "5", "\r", "b", "6", "1"};
    for (const char* key : steps) {
      p.Send(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    std::printf("memory: peak RSS %s, peak virtual %s after visiting every tab (threads %s)\n",
                StatusField(p.pid(), "VmHWM").c_str(), StatusField(p.pid(), "VmPeak").c_str(),
                StatusField(p.pid(), "Threads").c_str());
    p.Quit();
  } else if (mode == "threads") {
    int steps = argc > 2 ? std::atoi(argv[2]) : 50;
    std::string trace = cacheDir + ".strace";
    // Every live snapshot arrives while the keys are pressed.
    LiveServer live;
    size_t frames = 0;
    if (std::string capture = SharedFixture("livetiming/capture_2025-11-08_sao_paulo_sprint.txt");
        !capture.empty()) {
      std::vector<LiveAction> script;
      for (const std::string& f :
           CoreFramesFromClassic(GroupClassicFrames(ClassicFramesFromCapture(capture), 4))) {
        script.push_back(LiveAction::Send(f));
        script.push_back(LiveAction::Pause(std::chrono::milliseconds(5)));
        ++frames;
      }
      live.SetScript(std::move(script));
    }
    {
      Pty p(server.base(), cacheDir,
            {"strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", trace},
            "http://127.0.0.1:" + std::to_string(live.port()));
      if (!p.WaitFor("\x1b[?2026h")) {
        std::fprintf(stderr, "no frame (is strace installed?)\n");
        return 1;
      }
      p.Send(" ");
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const char* keys[] = {"2", "y", "3", "5", "1", "\t", "4", "y", "6", "5"};
      for (int i = 0; i < steps; ++i) {
        p.Send(keys[i % 10]);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
      p.Quit();
    }
    std::ifstream in(trace);
    std::string line;
    int threads = 0;
    while (std::getline(in, line)) {
      if (line.find("CLONE_THREAD") != std::string::npos) ++threads;
    }
    std::filesystem::remove(trace);
    std::printf("threads: %d made over %d tab switches and season reloads and a live replay of "
                "%zu frames\n",
                threads, steps, frames);
  } else if (mode == "compare") {
    int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    WarmCache(server.base(), cacheDir);
    SilentPort silent;
    std::vector<double> refused, stalled, htop;
    for (int i = 0; i < runs; ++i) {
      for (auto* v : {&refused, &stalled}) {
        Pty p(server.base(), cacheDir, {}, v == &refused ? "http://127.0.0.1:9" : silent.base());
        if (!p.WaitFor("\x1b[?2026h")) {
          std::fprintf(stderr, "no frame\n");
          return 1;
        }
        v->push_back(Ms(*p.FirstFrame()));
        p.Quit();
      }
      if (!Htop().empty()) {
        Pty p(server.base(), cacheDir, {}, "", Htop());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (auto f = p.FirstFrame()) htop.push_back(Ms(*f));
      }
    }
    std::printf("compare: exec to first frame, medians of %d runs: live refused %.1f ms, live "
                "never answering %.1f ms (ratio %.2f)",
                runs, Median(refused), Median(stalled), Median(stalled) / Median(refused));
    if (!htop.empty()) {
      std::printf(", htop %.1f ms (lapdeck/htop %.2f)", Median(htop),
                  Median(refused) / Median(htop));
    }
    std::printf("\n");
  } else if (mode == "cpu") {
    int runs = argc > 2 ? std::atoi(argv[2]) : 9;
    std::vector<double> cold, warm;
    for (int i = 0; i < runs; ++i) {
      for (auto* v : {&cold, &warm}) {
        if (v == &cold) std::filesystem::remove_all(cacheDir);
        Pty p(server.base(), cacheDir);
        if (!p.WaitFor("NEXT RACE")) {
          std::fprintf(stderr, "no Home data\n");
          return 1;
        }
        v->push_back(CpuSeconds(p.pid()) * 1000);
        p.Quit();
      }
    }
    std::printf("cpu: exec to Home data on screen, medians of %d runs: cold %.0f ms, warm %.0f ms "
                "(clock ticks of %.0f ms)\n",
                runs, Median(cold), Median(warm), 1000.0 / sysconf(_SC_CLK_TCK));
  } else if (mode == "rss") {
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    WarmCache(server.base(), cacheDir);
    std::vector<double> ours, htop;
    for (int i = 0; i < runs; ++i) {
      {
        Pty p(server.base(), cacheDir);
        if (!p.WaitFor("NEXT RACE")) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ours.push_back(KiB(StatusField(p.pid(), "VmHWM")));
        p.Quit();
      }
      if (!Htop().empty()) {
        Pty p(server.base(), cacheDir, {}, "", Htop());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        htop.push_back(KiB(StatusField(p.pid(), "VmHWM")));
      }
    }
    std::printf("rss: peak RSS after start-up, warm cache, median of %d: %.1f MB", runs,
                Median(ours) / 1024);
    if (!htop.empty()) std::printf(", htop %.1f MB", Median(htop) / 1024);
    std::printf("\n");
  } else if (mode == "resident") {
    if (int rc = Resident(server.base(), cacheDir, argc > 2 ? std::atoi(argv[2]) : 5)) return rc;
  } else if (mode == "reloads") {
    if (int rc = Reloads(server, cacheDir)) return rc;
  } else if (mode == "live") {
    if (int rc = LiveMessages(server.base(), cacheDir, argc > 2 ? std::atoi(argv[2]) : 10,
                              argc > 3 ? argv[3] : "")) {
      return rc;
    }
  } else if (mode == "keys") {
    if (int rc = RaceKeys(server, cacheDir, argc > 2 ? std::atoi(argv[2]) : 200)) return rc;
  } else if (mode == "ticks") {
    if (int rc = Ticks(server.base(), cacheDir, argc > 2 ? std::atoi(argv[2]) : 20)) return rc;
  } else {
    std::fprintf(stderr, "usage: %s startup [runs] | idle [seconds] | memory | threads [steps] | "
                 "compare [runs] | cpu [runs] | rss [runs] | resident [runs] | reloads | live [seconds] | "
                 "keys [count] | ticks [seconds]\n",
                 argv[0]);
    return 2;
  }
  std::filesystem::remove_all(cacheDir);
  if (!trustFile.empty()) std::filesystem::remove(trustFile);
  return 0;
}
