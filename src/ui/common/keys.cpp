// Every key the program reacts to, in three fixed key maps, and the test of a key against one.
#include "ui/common/keys.hpp"

namespace lapdeck::ui {

const GlobalKeyMap GlobalKeys = {
    .Tab1 = {{"1"}, "1", "home"},
    .Tab2 = {{"2"}, "2", "standings"},
    .Tab3 = {{"3"}, "3", "calendar"},
    .Tab4 = {{"4"}, "4", "race detail"},
    .Tab5 = {{"5"}, "5", "drivers"},
    .Tab6 = {{"6"}, "6", "live"},
    .NextTab = {{"tab", "right"}, "tab/->", "next tab"},
    .PrevTab = {{"shift+tab", "left"}, "shift+tab/<-", "prev tab"},
    .Quit = {{"q", "ctrl+c"}, "q", "quit"},
    .Up = {{"k", "up"}, "k", "up"},
    .Down = {{"j", "down"}, "j", "down"},
    .Enter = {{"enter"}, "enter", "select"},
    .Back = {{"b", "esc"}, "b/esc", "back"},
    .Year = {{"y"}, "y", "switch year"},
    .Retry = {{"r"}, "r", "retry"},
    .GoTop = {{"g", "home"}, "g", "go to top"},
    .GoBottom = {{"G", "end"}, "G", "go to bottom"},
    .HalfUp = {{"ctrl+u"}, "ctrl+u", "half page up"},
    .HalfDown = {{"ctrl+d"}, "ctrl+d", "half page down"},
};

const RaceDetailKeyMap RaceDetailKeys = {
    .ScrollUp = {{"K"}, "K", "scroll race control up"},
    .ScrollDown = {{"J"}, "J", "scroll race control down"},
    .PrevSession = {{"["}, "[", "previous session"},
    .NextSession = {{"]"}, "]", "next session"},
};

const StandingsKeyMap StandingsKeys = {
    .DriverView = {{"d"}, "d", "drivers"},
    .ConstructorView = {{"c"}, "c", "constructors"},
};

bool matchKey(const tui::KeyMsg& key, const KeyBinding& binding) {
  const std::string name = key.String();
  for (const auto& k : binding.keys) {
    if (k == name) return true;
  }
  return false;
}

}  // namespace lapdeck::ui
