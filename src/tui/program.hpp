// The update loop that drives a model, apart from any terminal: one thread runs Init, Update and
// View; commands run on worker threads, timers on one timer thread; frames go out through a
// writer, at most 60 a second. Run() (runtime.hpp) joins it to the terminal.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "tui/error.hpp"
#include "tui/runtime.hpp"

namespace lapdeck::tui {

inline constexpr std::chrono::nanoseconds kMinFrameInterval{1'000'000'000 / 60};

class Program {
 public:
  // Gets each frame's bytes in one call; an error ends the run with it.
  using Writer = std::function<std::expected<void, Error>(std::string_view)>;

  Program(Model& model, Writer write);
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
  // or Fail(). An exception from the model ends the run with an error. Call once.
  std::expected<void, Error> Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lapdeck::tui
