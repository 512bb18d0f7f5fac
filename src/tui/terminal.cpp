#include "tui/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

namespace lapdeck::tui {
namespace {

constexpr std::array kSignals{SIGWINCH, SIGINT, SIGTERM, SIGHUP};

// What the signal and terminate handlers need, kept where they can reach it without locks.
struct Saved {
  std::atomic<bool> active{false};  // the terminal is in our modes
  std::atomic<bool> open{false};    // a Terminal object exists
  int in = -1;
  int out = -1;
  termios original{};
  std::array<char, 128> leave{};
  size_t leaveLen = 0;
  int pipe[2] = {-1, -1};
  std::array<struct sigaction, kSignals.size()> oldActions{};
  std::terminate_handler oldTerminate = nullptr;
};

Saved g;

// Async-signal-safe: only write and tcsetattr.
void RestoreModes() {
  if (!g.active.exchange(false)) return;
  size_t done = 0;
  while (done < g.leaveLen) {
    ssize_t n = ::write(g.out, g.leave.data() + done, g.leaveLen - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::tcsetattr(g.in, TCSANOW, &g.original);
}

void OnSignal(int sig) {
  int saved = errno;
  auto b = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g.pipe[1], &b, 1);
  errno = saved;
}

void OnTerminate() {
  RestoreModes();
  if (g.oldTerminate != nullptr) g.oldTerminate();
  std::abort();
}

Error SysError(const char* what) { return Error(std::string(what) + ": " + std::strerror(errno)); }

termios RawMode(termios t) {
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

void ClosePipe() {
  for (int& fd : g.pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

std::string EnterSequence(TerminalModes modes) {
  std::string s;
  if (modes.altScreen) s += "\x1b[?1049h";
  s += "\x1b[?25l";
  if (modes.mouseCellMotion) s += "\x1b[?1002h\x1b[?1006h";
  s += "\x1b[?2004h";
  if (modes.altScreen) s += "\x1b[2J\x1b[H";
  return s;
}

std::string LeaveSequence(TerminalModes modes) {
  // A frame cut off half-way must not leave the terminal holding its output.
  std::string s = "\x1b[?2026l\x1b[0m\x1b[?2004l";
  if (modes.mouseCellMotion) s += "\x1b[?1006l\x1b[?1002l";
  s += "\x1b[?25h";
  if (modes.altScreen) s += "\x1b[?1049l";
  return s;
}

std::expected<std::unique_ptr<Terminal>, Error> Terminal::Open(int inFd, int outFd,
                                                               TerminalModes modes) {
  if (::isatty(inFd) == 0) return std::unexpected(Error("standard input is not a terminal"));
  if (::isatty(outFd) == 0) return std::unexpected(Error("standard output is not a terminal"));
  if (g.open.exchange(true)) return std::unexpected(Error("the terminal is already in use"));
  auto fail = [](Error e) {
    ClosePipe();
    g.open = false;
    return std::unexpected(std::move(e));
  };
  if (::tcgetattr(inFd, &g.original) != 0) return fail(SysError("could not read terminal modes"));
  if (::pipe2(g.pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail(SysError("could not make a pipe"));
  g.in = inFd;
  g.out = outFd;
  std::string leave = LeaveSequence(modes);
  std::memcpy(g.leave.data(), leave.data(), leave.size());
  g.leaveLen = leave.size();

  termios raw = RawMode(g.original);
  if (::tcsetattr(inFd, TCSANOW, &raw) != 0) return fail(SysError("could not set raw mode"));
  g.active = true;

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &sa, &g.oldActions[i]);
  g.oldTerminate = std::set_terminate(OnTerminate);

  std::unique_ptr<Terminal> t(new Terminal(inFd, outFd));
  if (auto w = t->Write(EnterSequence(modes)); !w) {
    Error e = w.error();
    t->Restore();
    return std::unexpected(std::move(e));
  }
  return t;
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
  if (restored_) return;
  restored_ = true;
  RestoreModes();
  for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &g.oldActions[i], nullptr);
  std::set_terminate(g.oldTerminate);
  ClosePipe();
  g.open = false;
}

int Terminal::SignalFd() const { return g.pipe[0]; }

std::expected<void, Error> Terminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{.fd = out_, .events = POLLOUT, .revents = 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return std::unexpected(SysError("could not write to the terminal"));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<std::pair<int, int>, Error> Terminal::Size() const {
  winsize ws{};
  if (::ioctl(out_, TIOCGWINSZ, &ws) != 0) {
    return std::unexpected(SysError("could not read the terminal size"));
  }
  return std::pair<int, int>{ws.ws_col, ws.ws_row};
}

}  // namespace lapdeck::tui
