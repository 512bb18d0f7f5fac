// Lines for standard error that must not scribble over the screen being drawn: held while
// standard error is the terminal the program draws on, written once that terminal is given back.
#include "api/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace lapdeck::api {
namespace {

struct Held {
  std::mutex mu;
  std::vector<std::string> lines;
  bool flushed = false;
};

// Never destroyed: a thread may still log while the process runs its exit handlers.
Held& held() {
  static Held* h = new Held;
  return *h;
}

// The runtime draws on standard output; standard error on the same terminal would scribble on it.
bool stderrIsDrawTerminal() {
  if (::isatty(STDERR_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return false;
  struct stat err {
  }, out{};
  if (::fstat(STDERR_FILENO, &err) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  return err.st_rdev == out.st_rdev;
}

void writeStderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void LogLine(std::string line) {
  if (!line.ends_with('\n')) line += '\n';
  Held& h = held();
  {
    std::lock_guard lock(h.mu);
    if (!h.flushed && stderrIsDrawTerminal()) {
      h.lines.push_back(std::move(line));
      return;
    }
  }
  writeStderr(line);
}

void FlushLog() {
  Held& h = held();
  std::vector<std::string> lines;
  {
    std::lock_guard lock(h.mu);
    h.flushed = true;
    lines.swap(h.lines);
  }
  for (const std::string& line : lines) writeStderr(line);
}

}  // namespace lapdeck::api
