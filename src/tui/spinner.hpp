// A spinner: a row of frames that advances on its own ticks only.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tui/runtime.hpp"
#include "tui/style.hpp"

namespace lapdeck::tui {

// Carries the identity of the spinner that scheduled it, and which of its ticks it is: a
// spinner takes only its latest tick (tag 0, as in a hand-made tick, is always taken), so
// asking it for Tick() again while it spins starts no second chain of timers.
struct SpinnerTickMsg {
  int id = 0;
  Clock::time_point time;
  int tag = 0;
};

class Spinner {
 public:
  Spinner() = default;
  // Each spinner gets a new identity.
  Spinner(std::vector<std::string> frames, std::chrono::nanoseconds interval, Style style);

  // A command that at once produces this spinner's tick.
  Cmd Tick() const;
  // On a tick with this spinner's identity and its latest tag: advance one frame and return
  // the next tick after the interval. Any other message (a stale tick of this spinner
  // included): no change, no command.
  Cmd Update(const Msg& msg);
  // The current frame, rendered in the style.
  std::string View() const;

  int id() const { return id_; }
  int frame() const { return frame_; }

 private:
  std::vector<std::string> frames_;
  std::chrono::nanoseconds interval_{};
  Style style_;
  int id_ = 0;
  int frame_ = 0;
  int tag_ = 0;
};

}  // namespace lapdeck::tui
