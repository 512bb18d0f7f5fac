// The controlling terminal while a program runs: raw mode, the alternate screen, mouse and paste
// reporting, and the signals that concern the run; all undone on every way out.
#include "tui/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "tui/style.hpp"
#include "tui/terminfo.hpp"

namespace lapdeck::tui {
namespace {

constexpr std::array kSignals{SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};
// Signals whose default action ends the process (with or without a core dump).
constexpr std::array kFatal{SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGSYS, SIGQUIT,
                            SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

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
  std::string enter;
  std::array<struct sigaction, kSignals.size()> oldActions{};
  std::array<struct sigaction, kFatal.size()> oldFatal{};
  std::array<bool, kFatal.size()> fatalInstalled{};
  std::terminate_handler oldTerminate = nullptr;
  bool ownAltStack = false;
  std::atomic<unsigned> continued{0};  // SIGCONTs seen; lock-free, so safe in the handler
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
  if (sig == SIGCONT) g.continued.fetch_add(1);
  auto b = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g.pipe[1], &b, 1);
  errno = saved;
}

// Restores the terminal, then lets the action that was there before ours (the default, or a
// sanitizer's reporter) handle the signal. A fault returns to the faulting instruction, which
// faults again under the old action; a sent signal is raised again and arrives once we return.
void OnFatal(int sig, siginfo_t* info, void*) {
  int saved = errno;
  RestoreModes();
  for (size_t i = 0; i < kFatal.size(); ++i) {
    if (kFatal[i] == sig) ::sigaction(sig, &g.oldFatal[i], nullptr);
  }
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) ::raise(sig);
  errno = saved;
}

// A handler for a stack overflow needs a stack of its own.
void EnsureAltStack() {
  static std::array<char, 64 * 1024> stack;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ss{};
  ss.ss_sp = stack.data();
  ss.ss_size = stack.size();
  g.ownAltStack = ::sigaltstack(&ss, nullptr) == 0;
}

void InstallFatalHandlers() {
  EnsureAltStack();
  struct sigaction sa {};
  sa.sa_sigaction = OnFatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (size_t i = 0; i < kFatal.size(); ++i) {
    g.fatalInstalled[i] = false;
    if (::sigaction(kFatal[i], nullptr, &g.oldFatal[i]) != 0) continue;
    // An ignored signal stays ignored (nohup and friends rely on that).
    if ((g.oldFatal[i].sa_flags & SA_SIGINFO) == 0 && g.oldFatal[i].sa_handler == SIG_IGN) {
      continue;
    }
    g.fatalInstalled[i] = ::sigaction(kFatal[i], &sa, nullptr) == 0;
  }
}

void RemoveFatalHandlers() {
  for (size_t i = 0; i < kFatal.size(); ++i) {
    if (g.fatalInstalled[i]) ::sigaction(kFatal[i], &g.oldFatal[i], nullptr);
    g.fatalInstalled[i] = false;
  }
  if (g.ownAltStack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    g.ownAltStack = false;
  }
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

std::optional<bool> LightFromColorFgBg(const char* colorfgbg) {
  if (colorfgbg == nullptr) return std::nullopt;
  std::string_view v = colorfgbg;
  size_t semi = v.rfind(';');
  if (semi == std::string_view::npos) return std::nullopt;
  std::string_view bg = v.substr(semi + 1);
  if (bg.empty() || bg.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return bg == "7" || bg == "15";
}

std::optional<bool> LightFromOsc11(std::string_view reply) {
  constexpr std::string_view kStart = "\x1b]11;rgb:";
  size_t at = reply.find(kStart);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = reply.substr(at + kStart.size());
  double channel[3];
  for (int i = 0; i < 3; ++i) {
    size_t end = rest.find_first_not_of("0123456789abcdefABCDEF");
    std::string_view hex = rest.substr(0, end);
    if (hex.empty() || hex.size() > 4 || end == std::string_view::npos) return std::nullopt;
    unsigned long v = std::strtoul(std::string(hex).c_str(), nullptr, 16);
    channel[i] = static_cast<double>(v) / static_cast<double>((1ul << (4 * hex.size())) - 1);
    char sep = rest[end];
    if (i < 2 && sep != '/') return std::nullopt;
    rest.remove_prefix(end + 1);
  }
  double luminance = 0.2126 * channel[0] + 0.7152 * channel[1] + 0.0722 * channel[2];
  return luminance > 0.5;
}

std::optional<bool> QueryLightBackground(int inFd, int outFd, std::chrono::milliseconds timeout) {
  constexpr std::string_view kQuery = "\x1b]11;?\x1b\\\x1b[c";
  if (::write(outFd, kQuery.data(), kQuery.size()) != static_cast<ssize_t>(kQuery.size())) {
    return std::nullopt;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{.fd = inFd, .events = POLLIN, .revents = 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    char buf[256];
    ssize_t r = ::read(inFd, buf, sizeof buf);
    if (r <= 0) return std::nullopt;
    got.append(buf, static_cast<size_t>(r));
    size_t osc = got.find("\x1b]11;");
    if (osc != std::string::npos && got.find_first_of("\x07\\", osc) != std::string::npos) {
      return LightFromOsc11(got);
    }
    // The device attributes come after the OSC reply: without one before them, none is coming.
    size_t da = got.find("\x1b[?");
    if (da != std::string::npos && got.find('c', da) != std::string::npos) return std::nullopt;
  }
}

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
  // Drawing a frame needs cursor addressing, which the terminfo entry tells.
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return std::unexpected(Error("the terminal's type is unknown (TERM is not set)"));
  }
  // A type the system has no entry for is tried all the same; its name is all we know.
  if (auto info = LookUpTermInfo(term);
      (info && !info->cursorAddress) || std::strcmp(term, "dumb") == 0) {
    return std::unexpected(Error("terminal \"" + std::string(term) + "\" cannot move the cursor"));
  }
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
  auto light = LightFromColorFgBg(std::getenv("COLORFGBG"));
  if (!light) light = QueryLightBackground(inFd, outFd, std::chrono::milliseconds(100));
  SetLightBackground(light.value_or(false));

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &sa, &g.oldActions[i]);
  InstallFatalHandlers();
  g.oldTerminate = std::set_terminate(OnTerminate);
  g.enter = EnterSequence(modes);

  std::unique_ptr<Terminal> t(new Terminal(inFd, outFd));
  if (auto w = t->Write(g.enter); !w) {
    Error e = w.error();
    t->Restore();
    return std::unexpected(std::move(e));
  }
  return t;
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
  {
    std::lock_guard lock(writeMu_);
    if (restored_) return;
    restored_ = true;
    RestoreModes();
  }
  for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &g.oldActions[i], nullptr);
  RemoveFatalHandlers();
  std::set_terminate(g.oldTerminate);
  ClosePipe();
  g.open = false;
}

int Terminal::SignalFd() const { return g.pipe[0]; }

void Terminal::Suspend() {
  {
    std::lock_guard lock(writeMu_);
    if (restored_) return;
    suspended_ = true;
    RestoreModes();
  }
  // Stopped like ctrl+z in a cooked terminal stops the job: the whole process group, by the
  // default action. One signal only: a second one (to this thread) could stop the job again
  // right after it is continued. Our own action comes back once the job has been continued, so
  // that a stop still on its way to another thread is never taken for a new ctrl+z; an orphaned
  // group, whose stop signals are discarded, goes on after a short wait.
  const unsigned before = g.continued.load();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &dfl, &ours);
  ::kill(0, SIGTSTP);
  for (int i = 0; i < 200 && g.continued.load() == before; ++i) {
    timespec step{0, 1'000'000};
    ::nanosleep(&step, nullptr);
  }
  ::sigaction(SIGTSTP, &ours, nullptr);
}

std::expected<bool, Error> Terminal::Resume() {
  std::lock_guard lock(writeMu_);
  if (restored_) return false;
  // Stopped and continued with nobody touching the terminal (kill -STOP, kill -CONT): the
  // screen is still ours.
  termios now{};
  if (!suspended_ && ::tcgetattr(in_, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0) {
    return false;
  }
  termios raw = RawMode(g.original);
  if (::tcsetattr(in_, TCSANOW, &raw) != 0) {
    return std::unexpected(SysError("could not set raw mode"));
  }
  g.active = true;
  suspended_ = false;
  if (auto w = WriteAll(g.enter); !w) return std::unexpected(w.error());
  return true;
}

std::expected<void, Error> Terminal::Write(std::string_view bytes) {
  std::lock_guard lock(writeMu_);
  // Frames made while the program is stopped would land on the shell's screen; the repaint
  // after the resume draws them.
  if (suspended_ || restored_) return {};
  return WriteAll(bytes);
}

std::expected<void, Error> Terminal::WriteAll(std::string_view bytes) {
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
