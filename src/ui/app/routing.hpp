// Which screens a message goes to. Each screen model declares two lists: `OwnedMessages`, the
// answers of its commands and the messages it shares with another screen, and
// `BroadcastMessages`, the program-wide messages it reads (window size, spinner ticks). The root
// model delivers a message to every screen that declares it in either list, whatever tab is
// active, so a new message only has to be declared next to the screen that reads it.
#pragma once

#include <tuple>

#include "tui/runtime.hpp"

namespace lapdeck::ui {

template <class Tuple>
struct OneOf;

template <class... Ms>
struct OneOf<std::tuple<Ms...>> {
  static bool Holds(const tui::Msg& msg) { return ((tui::As<Ms>(msg) != nullptr) || ...); }
};

template <class Screen>
bool Owns(const tui::Msg& msg) {
  return OneOf<typename Screen::OwnedMessages>::Holds(msg);
}

template <class Screen>
bool Hears(const tui::Msg& msg) {
  return OneOf<typename Screen::BroadcastMessages>::Holds(msg);
}

// Whether `Screen` is to be given `msg` whatever tab is active.
template <class Screen>
bool Declares(const tui::Msg& msg) {
  return Owns<Screen>(msg) || Hears<Screen>(msg);
}

}  // namespace lapdeck::ui
