// The model-update-view runtime: messages, commands, the terminal's input events, and Run.
#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tui/error.hpp"

namespace lapdeck::tui {

// A message is a value of any (copyable) type; Update tests it with As<T>.
using Msg = std::any;

template <class T>
const T* As(const Msg& m) {
  return std::any_cast<T>(&m);
}

using Clock = std::chrono::system_clock;

class Signal;

// A command produces one message. An empty Cmd is "no command".
// Run-commands execute on the program's pool of worker threads (program.hpp: at most
// kMaxWorkers at once, the rest wait their turn) and may block, though a command that blocks for
// ever holds a thread for ever; batch, timer, watch and quit commands are interpreted by the
// runtime itself and cost no thread.
class Cmd {
 public:
  enum class Kind { None, Run, Immediate, Batch, Timer, Quit, Watch };

  Cmd() = default;
  // A command that runs off the update loop (network, waiting on a queue, ...).
  Cmd(std::function<Msg()> fn);  // NOLINT: implicit on purpose, like a function value

  // A cheap command the runtime may run on the update loop (for example a spinner's first tick).
  static Cmd Immediate(std::function<Msg()> fn);

  Kind kind() const { return kind_; }
  explicit operator bool() const { return kind_ != Kind::None; }

  // Runs a Run or Immediate command and returns its message; a Watch command waits for its
  // signal first. For tests and the runtime.
  Msg operator()() const;
  // Watch commands: the signal, and the message read once it was raised.
  const std::shared_ptr<Signal>& signal() const;
  Msg Read() const;

  // Children of a batch (empty for other kinds).
  const std::vector<Cmd>& children() const;
  // Timer commands: the delay, and the message made from the firing time.
  std::chrono::nanoseconds delay() const;
  Msg Fire(Clock::time_point at) const;

 private:
  friend Cmd Batch(std::vector<Cmd> cmds);
  friend Cmd Tick(std::chrono::nanoseconds d, std::function<Msg(Clock::time_point)> fn);
  friend Cmd Quit();
  friend Cmd Watch(std::shared_ptr<Signal> signal, std::function<Msg()> read);
  struct Node;
  Kind kind_ = Kind::None;
  std::shared_ptr<const Node> node_;
};

// Absent commands are dropped; none left is no command; one left is that command itself.
// The runtime runs a batch's commands concurrently and delivers each result on its own.
Cmd Batch(std::vector<Cmd> cmds);
// After d, delivers fn(the firing time). All timers share one timer thread.
Cmd Tick(std::chrono::nanoseconds d, std::function<Msg(Clock::time_point)> fn);
// Ends the run normally.
Cmd Quit();

// News from outside the update loop (a stream's latest state) told without a message per change:
// the Watch command waiting on it is answered once after any number of raises, from the loop's
// thread, at a frame, never sooner than its pace allows and not at all while it is held. So a
// source that changes a thousand times a second wakes the loop at most once a frame.
class Signal {
 public:
  using Steady = std::chrono::steady_clock;

  // Any thread; cheap. Raises before the answer are one.
  void Raise();
  // The loop's thread (Update). Answer at most once per `every` (a frame at least); nothing: hold
  // the raises until a pace is set again. A new signal answers once a frame.
  void SetPace(std::optional<std::chrono::milliseconds> every);
  // Any thread: the earliest time the next answer may come (a time past: as soon as raised);
  // nothing while held. A source may gather its changes until then.
  std::optional<Steady::time_point> NextAnswer();

  // Told by Raise when an answer is due at `due`; set by the program that watches the signal.
  struct Waker {
    virtual ~Waker() = default;
    virtual void Wake(Steady::time_point due) = 0;
  };
  // Shared with the runtime, which reads and writes it under `mu`.
  struct State {
    std::mutex mu;
    std::condition_variable raisedCv;  // for a Watch command run outside a program
    bool raised = false;
    bool early = false;   // raised before nextDue: the source changes faster than the pace
    bool expect = false;  // the last answer was to an early raise: another is likely soon
    bool armed = false;   // a program holds a Watch on it that has not been answered
    std::optional<std::chrono::milliseconds> pace{std::chrono::milliseconds(0)};
    Steady::time_point nextDue{};  // no answer before this
    std::shared_ptr<Waker> waker;
  };
  State& state() { return state_; }

 private:
  State state_;
};

// Waits for `signal`, then delivers read(). In a program, read runs on the loop's thread and must
// not block, and a read with nothing to say (an empty message) leaves the command watching; one
// Watch per signal at a time.
Cmd Watch(std::shared_ptr<Signal> signal, std::function<Msg()> read);

// A key press. Named keys ("enter", "ctrl+a", "shift+tab", ...) have `name` set; typed or pasted
// characters have `runes` set and `name` empty.
struct KeyMsg {
  std::string name;
  std::string runes;
  bool alt = false;
  bool paste = false;

  // The canonical name: "alt+" if alt, then the name, or the runes ("[" runes "]" when pasted).
  std::string String() const;
};

// Builds the key whose canonical name is `canonical` ("q", "alt+b", "ctrl+d", " ", "[text]").
// Single characters and unknown words become runes. For tests and key tables.
KeyMsg KeyFromName(const std::string& canonical);

enum class MouseButton { None, Left, Middle, Right, WheelUp, WheelDown, WheelLeft, WheelRight };
enum class MouseAction { Press, Release, Motion };

struct MouseMsg {
  int x = 0;  // 0-based column
  int y = 0;  // 0-based row
  MouseButton button = MouseButton::None;
  MouseAction action = MouseAction::Press;
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
};

struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// The root model as the runtime sees it.
class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
  // Asked after Update(msg): false when what the message changed is not on screen, so that the
  // frame is not built again for it.
  virtual bool ViewChangedBy(const Msg& /*msg*/) const { return true; }
};

struct Options {
  bool altScreen = true;
  bool mouseCellMotion = true;
  // Called once when the run ends, however it ends, before the command threads are joined: it
  // should release whatever a running command blocks on (transfers, connections, queues).
  std::function<void()> onStop;
  // How long the command threads get to end after onStop.
  std::chrono::milliseconds joinTimeout{200};
  // When given, set to whether every command thread ended in time. When one did not, it still
  // runs: the caller must not let exit-time clean-up run under it (flush, then _exit).
  bool* workersJoined = nullptr;
};

// Runs `model` on the controlling terminal until a quit command, SIGTERM (normal end), SIGINT
// (error "program was interrupted"), SIGHUP or a failure. Then calls onStop and joins the command
// threads (see Options). The terminal is restored on every way out. Without a terminal it fails
// at once with an error and runs nothing.
std::expected<void, Error> Run(Model& model, Options options = {});

}  // namespace lapdeck::tui
