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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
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

class Pty {
 public:
  // `wrap` goes before the program on its command line (a tracer).
  Pty(const std::string& base, const std::string& cacheDir,
      const std::vector<std::string>& wrap = {}, const std::string& live = "http://127.0.0.1:9",
      const std::string& program = "") {
    winsize ws{};
    ws.ws_col = 120;
    ws.ws_row = 40;
    // The clock starts before the fork, so the first-frame time includes process creation and exec
    // as well as the program's own start-up.
    start_ = Clock::now();
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      // These run only in the child, so the probe's own environment stays as it was.
      setenv("XDG_CACHE_HOME", cacheDir.c_str(), 1);
      setenv("TZ", "UTC", 1);
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      std::vector<std::string> args = wrap;
      if (!program.empty()) {
        args.push_back(program);
      } else {
        for (std::string a : {LapdeckTestExe(), std::string("--openf1"), base,
                              std::string("--live"), live, std::string("--now"),
                              std::string("2026-05-02T12:00:00Z")}) {
          args.push_back(a);
        }
      }
      // The pointers refer into the strings of args, so this list is built only once args is
      // complete: a later push_back could move the strings. The null at the end is required by
      // execvp.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      // Reached only when exec fails. _exit leaves without running the parent's exit handlers or
      // flushing its copied stdio buffers a second time; 127 is the shell's status for a command
      // that was not found.
      _exit(127);
    }
    // Drains the terminal for the child's whole life; without it the child would block once the
    // terminal's buffer was full.
    reader_ = std::thread([this, program] {
      char buf[65536];
      while (true) {
        ssize_t n = read(master_, buf, sizeof buf);
        // On Linux a read from the master fails with EIO once no process holds the other end, so
        // the child's death also ends this loop.
        if (n <= 0) break;
        std::lock_guard lock(mu_);
        // For the app a frame counts from the sequence that opens a synchronized update. Another
        // program may not send that, so its first output of any kind counts instead.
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
        // Past 1 MiB only the newest 512 KiB are kept, which bounds memory and the cost of each
        // search in WaitFor. bytes_ still counts everything.
        if (output_.size() > (1 << 20)) output_.erase(0, output_.size() - (1 << 19));
      }
    });
  }
  ~Pty() {
    // Skipped when Quit has already reaped the child, because its pid may by then belong to
    // another process.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // The kill comes before the join, since the reader leaves its loop only when read stops
    // delivering data.
    close(master_);
    reader_.join();
  }

  void Send(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
  // Polls every 10 ms and searches all the output kept so far, so text that arrived before the
  // call matches at once. The lock is released before each sleep to let the reader append. Returns
  // false when the limit passes.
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
  void ClearOutput() {
    std::lock_guard lock(mu_);
    output_.clear();
  }
  // Empty until the reader has seen a first frame; measured from just before the fork.
  std::optional<Clock::duration> FirstFrame() {
    std::lock_guard lock(mu_);
    return firstFrame_;
  }
  long long Bytes() {
    std::lock_guard lock(mu_);
    return bytes_;
  }
  int pid() const { return pid_; }
  // A key first, in case the splash still shows (it would take the "q").
  int Quit() {
    Send(" ");
    // The pause lets the first key be handled on its own before the "q" arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Send("q");
    int status = 0;
    // Up to 100 polls 50 ms apart, so about 5 s for the program to leave by itself.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Marks the child as reaped, so that the destructor neither kills nor waits for this pid
        // again.
        pid_ = -1;
        // Death by a signal gives -1, the same value as a child that did not leave in time.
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

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "startup";
  HttpServer server;
  ServeSeason2026(server);
  std::string cacheDir = (std::filesystem::temp_directory_path() / "lapdeck-probe").string();
  // Every mode starts without a cache, even if an earlier run returned early and left one behind.
  std::filesystem::remove_all(cacheDir);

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
    // Both baselines are taken after start-up, so the differences below hold only what idling
    // costs: 0.6 s of CPU over 60 s prints as 1.00%.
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
    // VmHWM and VmPeak are high-water marks kept by the kernel, so one reading at the end covers
    // the whole visit.
    std::printf("memory: peak RSS %s, peak virtual %s after visiting every tab (threads %s)\n",
                StatusField(p.pid(), "VmHWM").c_str(), StatusField(p.pid(), "VmPeak").c_str(),
                StatusField(p.pid(), "Threads").c_str());
    p.Quit();
  } else if (mode == "threads") {
    int steps = argc > 2 ? std::atoi(argv[2]) : 50;
    std::string trace = cacheDir + ".strace";
    // Every live snapshot arrives while the keys are pressed.
    LiveServer live;
    // Stays 0 when the capture is not found; the run then goes on without a replay script.
    size_t frames = 0;
    if (std::string capture = SharedFixture("livetiming/capture_2025-11-08_sao_paulo_sprint.txt");
        !capture.empty()) {
      std::vector<LiveAction> script;
      for (const std::string& f : GroupClassicFrames(ClassicFramesFromCapture(capture), 4)) {
        script.push_back(LiveAction::Send(f));
        script.push_back(LiveAction::Pause(std::chrono::milliseconds(5)));
        ++frames;
      }
      live.SetScript(std::move(script));
    }
    {
      // With a wrapper the child is strace, and the app is its child. -f follows new threads and
      // processes, and the filter keeps only the calls that create them.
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
        // The ten keys repeat in order, so 50 steps go round five times.
        p.Send(keys[i % 10]);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
      p.Quit();
    }
    std::ifstream in(trace);
    std::string line;
    int threads = 0;
    while (std::getline(in, line)) {
      // The same calls also create processes; only those with this flag create a thread.
      if (line.find("CLONE_THREAD") != std::string::npos) ++threads;
    }
    // The trace lies beside cacheDir, not inside it, so removing that directory would leave it.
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
      // The two cases take turns within each run, so a slow spell of the machine does not fall on
      // one of them alone.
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
        // If htop wrote nothing within the 300 ms, this run adds no sample for it. It is not asked
        // to quit; the destructor kills it.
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
        // The order of the pair matters: the cold run starts with no cache and fills it, and the
        // warm run right after uses what was stored.
        if (v == &cold) std::filesystem::remove_all(cacheDir);
        Pty p(server.base(), cacheDir);
        if (!p.WaitFor("NEXT RACE")) {
          std::fprintf(stderr, "no Home data\n");
          return 1;
        }
        // Read before Quit, because the /proc entry disappears once the child is reaped.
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
        // The extra 500 ms let memory use settle after the text appears; the peak is in KiB and is
        // divided by 1024 when printed.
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
  } else {
    std::fprintf(stderr, "usage: %s startup [runs] | idle [seconds] | memory | threads [steps] | "
                 "compare [runs] | cpu [runs] | rss [runs]\n",
                 argv[0]);
    return 2;
  }
  std::filesystem::remove_all(cacheDir);
  return 0;
}
