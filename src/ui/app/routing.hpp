// Which screen a message belongs to. Each screen model lists the messages it owns in
// `OwnedMessages`; the application model delivers those to it whatever tab is active, so a
// new message only has to be declared next to the screen that reads it.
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

}  // namespace lapdeck::ui
