// A tmux session a test drives: start, send keys, read the screen.
#include "e2e/tmux_session.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <atomic>
#include <cstdio>
#include <thread>

namespace lapdeck::testing {
namespace {

// Inside single quotes the shell treats nothing as special, so only the quote itself needs care:
// it is closed, escaped and reopened, which turns it's into 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // A failed start gives the same empty string as a command that prints nothing. The exit status
  // is dropped too, so callers judge by the output alone.
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

TmuxSession::TmuxSession(const std::string& command, int width, int height) {
  static std::atomic<int> counter{0};
  // The pid separates test processes running at once and the counter separates sessions within one
  // process, so a new session can start before the old one is destroyed.
  socket_ = "lapdeck-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // Our own config, set before the command starts: a fast command must not take the server
  // with it before remain-on-exit is on.
  config_ = "/tmp/" + socket_ + ".conf";
  // With the status line off, the pane gets all `height` rows, which tests that compare whole
  // screens rely on.
  if (FILE* f = std::fopen(config_.c_str(), "w")) {
    std::fputs("set -g remain-on-exit on\nset -g status off\nset -g escape-time 0\n", f);
    std::fclose(f);
  }
  Tmux("-f " + config_ + " new-session -d -x " + std::to_string(width) + " -y " +
       std::to_string(height) + " -s main " + Quote(command));
}

TmuxSession::~TmuxSession() {
  Tmux("kill-server");
  std::remove(config_.c_str());
}

std::string TmuxSession::Tmux(const std::string& args) const {
  // `args` reaches the shell as it is, so callers must pass free text through Quote. Errors are
  // discarded, and a failed tmux command usually looks like empty output.
  return RunCommand("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxSession::SendKeys(const std::string& keys, bool literal) {
  Tmux("send-keys -t main " + std::string(literal ? "-l " : "") + Quote(keys));
}

void TmuxSession::Resize(int width, int height) {
  Tmux("resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::string TmuxSession::Capture(bool escapes) const {
  // -N keeps the spaces at the ends of lines, which tmux would otherwise trim.
  return Tmux(std::string("capture-pane -p -N -t main") + (escapes ? " -e" : ""));
}

bool TmuxSession::WaitFor(const std::function<bool(const std::string&)>& pred,
                          std::string* last, std::chrono::milliseconds deadline,
                          bool escapes) const {
  auto end = std::chrono::steady_clock::now() + deadline;
  std::string screen;
  while (true) {
    // The screen is tested before the clock, so pred runs at least once even with a zero deadline.
    // `last` is filled on success and on timeout alike, for failure messages.
    screen = Capture(escapes);
    if (pred(screen)) {
      if (last) *last = screen;
      return true;
    }
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (last) *last = screen;
  return false;
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds deadline) const {
  return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; },
                 nullptr, deadline);
}

std::string TmuxSession::Format(const std::string& format) const {
  // Unquoted, the '#' of a format would start a shell comment. The trailing newline is stripped
  // below so that results can be compared with ==.
  std::string out = Tmux("display-message -p -t main " + Quote(format));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// This works because remain-on-exit keeps the pane after its command ends.
bool TmuxSession::Dead() const { return Format("#{pane_dead}") == "1"; }

int TmuxSession::WaitExit(std::chrono::milliseconds deadline) const {
  auto end = std::chrono::steady_clock::now() + deadline;
  // Unlike WaitFor, this looks at the clock first, so a zero deadline returns -1 without asking
  // tmux.
  while (std::chrono::steady_clock::now() < end) {
    if (Dead()) return std::atoi(Format("#{pane_dead_status}").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

int TmuxSession::PanePid() const {
  std::string pid = Format("#{pane_pid}");
  return pid.empty() ? -1 : std::atoi(pid.c_str());
}

int TmuxSession::ChildPid(const std::string& name) const {
  // -x demands the exact process name. If several children match, atoi stops at the first newline
  // and the first pid is returned.
  std::string out = RunCommand("pgrep -P " + std::to_string(PanePid()) + " -x " + Quote(name));
  return out.empty() ? -1 : std::atoi(out.c_str());
}

}  // namespace lapdeck::testing
