// Every key the program reacts to, in three fixed key maps. Tests go through matchKey (util).
#pragma once

#include <string>
#include <vector>

namespace lapdeck::ui {

struct KeyBinding {
  std::vector<std::string> keys;  // canonical key names
  std::string helpKey;
  std::string helpText;
  bool enabled = true;  // never changed nor consulted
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

}  // namespace lapdeck::ui
