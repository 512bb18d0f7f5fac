// Drives a program inside a private tmux server, for end-to-end tests of what a user sees.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace lapdeck::testing {

class TmuxSession {
 public:
  // Starts `command` (run by /bin/sh) in a detached session of width x height on a tmux server
  // of its own. The pane stays after the command ends so its last screen can be read.
  TmuxSession(const std::string& command, int width, int height);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names ("q", "Enter", "BTab", "C-d") or literal text with `literal`.
  void SendKeys(const std::string& keys, bool literal = false);
  void Resize(int width, int height);
  // The pane's screen; with `escapes`, SGR sequences included.
  std::string Capture(bool escapes = false) const;
  // Polls the screen until pred holds or the deadline passes; returns the last screen.
  bool WaitFor(const std::function<bool(const std::string&)>& pred, std::string* last = nullptr,
               std::chrono::milliseconds deadline = std::chrono::seconds(15),
               bool escapes = false) const;
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds deadline = std::chrono::seconds(15)) const;
  // A tmux format of the pane, e.g. "#{alternate_on}" or "#{pane_dead_status}".
  std::string Format(const std::string& format) const;
  bool Dead() const;
  // Waits for the command to end; its exit status, or -1 at the deadline.
  int WaitExit(std::chrono::milliseconds deadline = std::chrono::seconds(15)) const;
  // The pid of the pane's own process, and of its child process called `name`.
  int PanePid() const;
  int ChildPid(const std::string& name) const;

 private:
  std::string Tmux(const std::string& args) const;
  std::string socket_;
  std::string config_;
};

// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string& command);

}  // namespace lapdeck::testing
