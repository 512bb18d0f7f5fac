// The update loop that drives a model, apart from any terminal: one thread runs Init, Update and
// View; commands run on a bounded pool of worker threads that the program owns, timers on one
// timer thread, watched signals are read on the loop's own thread at their pace; frames go out
// through a writer, at most 60 a second. Run() (runtime.hpp) joins it to the terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "tui/error.hpp"
#include "tui/runtime.hpp"

namespace lapdeck::tui {

inline constexpr std::chrono::nanoseconds kMinFrameInterval{1'000'000'000 / 60};
inline constexpr size_t kMaxWorkers = 16;

struct ProgramOptions {
  // Worker threads are made on demand up to this many and then reused; further commands wait
  // their turn in arrival order. So commands that wait for each other all finish only while
  // there are at most this many of them.
  size_t maxWorkers = kMaxWorkers;
  // Called once on the loop's thread as soon as the loop has ended, before onStop: what the user
  // must get back at once (the terminal) comes before anything that may take a while.
  std::function<void()> onLoopEnd;
  // Called once on the loop's thread when the run ends, before the workers are joined; it should
  // release every command that would block (abort transfers, close queues).
  std::function<void()> onStop;
  // How long the workers get to finish after onStop; those still running then are left to end
  // on their own (see WorkersJoined).
  std::chrono::milliseconds joinTimeout{200};
};

class Program {
 public:
  // Gets each frame's bytes in one call; an error ends the run with it.
  using Writer = std::function<std::expected<void, Error>(std::string_view)>;

  Program(Model& model, Writer write, ProgramOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Thread-safe; may be called before Run. A WindowSizeMsg also resizes the renderer before
  // Update sees it. Messages sent after the run ended are dropped.
  void Send(Msg msg);
  // Thread-safe: end the run normally, or with `error`, before any further message.
  void Quit();
  void Fail(Error error);

  // Calls Init on this thread, then handles messages one at a time until a quit command, Quit()
  // or Fail(). An exception from the model ends the run with an error. Then calls onLoopEnd and
  // onStop, stops
  // the timers and joins the workers (at most joinTimeout); commands not yet started never run.
  // Call once.
  std::expected<void, Error> Run();

  // After Run: whether every worker ended within joinTimeout. When not, a command is still
  // running; what it delivers goes nowhere.
  bool WorkersJoined() const;
  // Worker threads made so far; never more than maxWorkers.
  int64_t WorkersCreated() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lapdeck::tui
