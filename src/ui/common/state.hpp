// What the program remembers between runs ($XDG_STATE_HOME/lapdeck/state): the Live tab's delay.
// Kept apart from the settings file, which the user writes and the program only reads.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tui/error.hpp"

namespace lapdeck::ui {

// $XDG_STATE_HOME/lapdeck/state, else ~/.local/state/lapdeck/state; "" without either variable.
std::string StatePath();

// The "live_delay = N" line of a state file's text; nothing when absent or unreadable.
std::optional<int> ParseLiveDelay(std::string_view text);
// The delay remembered at `path`; nothing when there is none.
std::optional<int> LoadLiveDelay(const std::string& path = StatePath());
// Replaces the file at `path` (made 0600 in a 0700 folder) with one that remembers `seconds`.
std::expected<void, Error> SaveLiveDelay(int seconds, const std::string& path = StatePath());

}  // namespace lapdeck::ui
