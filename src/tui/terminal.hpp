// The controlling terminal while a program runs: raw mode, the alternate screen, mouse and paste
// reporting, and the signals that concern the run; all undone on every way out.
#pragma once

#include <chrono>
#include <csignal>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tui/error.hpp"

namespace lapdeck::tui {

struct TerminalModes {
  bool altScreen = true;
  bool mouseCellMotion = true;  // presses, releases, wheel, motion with a button held; SGR form
};

// The bytes that switch the modes on (alternate screen, cursor hidden, mouse, bracketed paste)
// and off again.
std::string EnterSequence(TerminalModes modes);
std::string LeaveSequence(TerminalModes modes);

// Whether the background is light: from COLORFGBG ("fg;bg", bg 7 or 15 is light), nothing when
// unset or unreadable.
std::optional<bool> LightFromColorFgBg(const char* colorfgbg);
// From an OSC 11 reply ("ESC ] 11 ; rgb:RRRR/GGGG/BBBB" ended by BEL or ST): its luminance.
std::optional<bool> LightFromOsc11(std::string_view reply);
// Asks a raw-mode terminal for its background colour (OSC 11, then a device-attributes query that
// every terminal answers, so one without OSC 11 answers at once); nothing at the time-out.
std::optional<bool> QueryLightBackground(int inFd, int outFd, std::chrono::milliseconds timeout);

// At most one Terminal is open at a time. While it is open, SIGWINCH, SIGINT, SIGTERM, SIGHUP,
// SIGTSTP and SIGCONT arrive as one byte each (the signal number) on SignalFd(). An uncaught
// exception, and every signal whose default action ends the process (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL, SIGSYS, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU; not
// those the process was started ignoring), restore the terminal first; the signal then meets the
// action it had before (the default, or a sanitizer's report).
class Terminal {
 public:
  // Fails when either descriptor is not a terminal, TERM is unset, its terminfo entry has no
  // cursor addressing ("dumb"), or the terminal cannot be set up. Tells the styling layer whether the background is light (COLORFGBG, else asked).
  static std::expected<std::unique_ptr<Terminal>, Error> Open(int inFd, int outFd,
                                                              TerminalModes modes);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Writes all of `bytes`; while suspended (or after Restore) drops them.
  std::expected<void, Error> Write(std::string_view bytes);
  // Columns and rows.
  std::expected<std::pair<int, int>, Error> Size() const;

  int InputFd() const { return in_; }
  int SignalFd() const;

  // Modes off, cursor shown, main screen back, original termios, signal handlers back.
  // Safe to call more than once.
  void Restore();

  // Leaves the terminal as it was found and stops the process group as ctrl+z does in a cooked
  // terminal; returns once continued. Frames written meanwhile are dropped.
  void Suspend();
  // After a stop: raw mode and the modes again, on a cleared screen, unless the terminal is still
  // as we left it. True when the caller must repaint.
  std::expected<bool, Error> Resume();

 private:
  Terminal(int in, int out) : in_(in), out_(out) {}
  std::expected<void, Error> WriteAll(std::string_view bytes);
  int in_;
  int out_;
  bool restored_ = false;
  bool suspended_ = false;
  std::mutex writeMu_;
};

}  // namespace lapdeck::tui
