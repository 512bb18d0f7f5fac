// Every key the program reacts to, in three fixed key maps, and the test of a key against one.
#pragma once

#include <string>
#include <vector>

#include "tui/runtime.hpp"

namespace lapdeck::ui {

struct KeyBinding {
  std::vector<std::string> keys;  // canonical key names
  std::string helpKey;
  std::string helpText;
};

struct GlobalKeyMap {
  KeyBinding Tab1, Tab2, Tab3, Tab4, Tab5, Tab6;
  KeyBinding NextTab, PrevTab, Quit;
  KeyBinding Up, Down, Enter, Back, Year, Retry;
  KeyBinding GoTop, GoBottom, HalfUp, HalfDown;
};

struct RaceDetailKeyMap {
  KeyBinding ScrollUp, ScrollDown, PrevSession, NextSession;
};

struct StandingsKeyMap {
  KeyBinding DriverView, ConstructorView;
};

extern const GlobalKeyMap GlobalKeys;
extern const RaceDetailKeyMap RaceDetailKeys;
extern const StandingsKeyMap StandingsKeys;

// Whether the key's canonical name is one of the binding's names (byte for byte).
bool matchKey(const tui::KeyMsg& key, const KeyBinding& binding);

}  // namespace lapdeck::ui
