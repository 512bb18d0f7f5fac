// The controlling terminal while a program runs: raw mode, the alternate screen, mouse and paste
// reporting, and the signals that concern the run; all undone on every way out.
#pragma once

#include <csignal>
#include <expected>
#include <memory>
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

// At most one Terminal is open at a time. While it is open, SIGWINCH, SIGINT, SIGTERM and SIGHUP
// arrive as one byte each (the signal number) on SignalFd(), and an uncaught exception restores
// the terminal before the program ends.
class Terminal {
 public:
  // Fails when either descriptor is not a terminal, or the terminal cannot be set up.
  static std::expected<std::unique_ptr<Terminal>, Error> Open(int inFd, int outFd,
                                                              TerminalModes modes);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Writes all of `bytes`.
  std::expected<void, Error> Write(std::string_view bytes);
  // Columns and rows.
  std::expected<std::pair<int, int>, Error> Size() const;

  int InputFd() const { return in_; }
  int SignalFd() const;

  // Modes off, cursor shown, main screen back, original termios, signal handlers back.
  // Safe to call more than once.
  void Restore();

 private:
  Terminal(int in, int out) : in_(in), out_(out) {}
  int in_;
  int out_;
  bool restored_ = false;
};

}  // namespace lapdeck::tui
