// Tests of the key maps and of matching a key against a binding.
#include "ui/common/keys.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lapdeck::ui {
namespace {

struct Row {
  const char* name;
  const KeyBinding* binding;
  std::vector<std::string> keys;
  const char* helpKey;
  const char* helpText;
};

const std::vector<Row>& globalRows() {
  static const std::vector<Row> rows = {
      {"Tab1", &GlobalKeys.Tab1, {"1"}, "1", "home"},
      {"Tab2", &GlobalKeys.Tab2, {"2"}, "2", "standings"},
      {"Tab3", &GlobalKeys.Tab3, {"3"}, "3", "calendar"},
      {"Tab4", &GlobalKeys.Tab4, {"4"}, "4", "race detail"},
      {"Tab5", &GlobalKeys.Tab5, {"5"}, "5", "drivers"},
      {"Tab6", &GlobalKeys.Tab6, {"6"}, "6", "live"},
      {"NextTab", &GlobalKeys.NextTab, {"tab", "right"}, "tab/->", "next tab"},
      {"PrevTab", &GlobalKeys.PrevTab, {"shift+tab", "left"}, "shift+tab/<-", "prev tab"},
      {"Quit", &GlobalKeys.Quit, {"q", "ctrl+c"}, "q", "quit"},
      {"Up", &GlobalKeys.Up, {"k", "up"}, "k", "up"},
      {"Down", &GlobalKeys.Down, {"j", "down"}, "j", "down"},
      {"Enter", &GlobalKeys.Enter, {"enter"}, "enter", "select"},
      {"Back", &GlobalKeys.Back, {"b", "esc"}, "b/esc", "back"},
      {"Year", &GlobalKeys.Year, {"y"}, "y", "switch year"},
      {"Retry", &GlobalKeys.Retry, {"r"}, "r", "retry"},
      {"GoTop", &GlobalKeys.GoTop, {"g", "home"}, "g", "go to top"},
      {"GoBottom", &GlobalKeys.GoBottom, {"G", "end"}, "G", "go to bottom"},
      {"HalfUp", &GlobalKeys.HalfUp, {"ctrl+u"}, "ctrl+u", "half page up"},
      {"HalfDown", &GlobalKeys.HalfDown, {"ctrl+d"}, "ctrl+d", "half page down"},
  };
  return rows;
}

const std::vector<Row>& screenRows() {
  static const std::vector<Row> rows = {
      {"ScrollUp", &RaceDetailKeys.ScrollUp, {"K"}, "K", "scroll race control up"},
      {"ScrollDown", &RaceDetailKeys.ScrollDown, {"J"}, "J", "scroll race control down"},
      {"PrevSession", &RaceDetailKeys.PrevSession, {"["}, "[", "previous session"},
      {"NextSession", &RaceDetailKeys.NextSession, {"]"}, "]", "next session"},
      {"DriverView", &StandingsKeys.DriverView, {"d"}, "d", "drivers"},
      {"ConstructorView", &StandingsKeys.ConstructorView, {"c"}, "c", "constructors"},
  };
  return rows;
}

TEST(KeysTest, BindingsAsListed) {
  for (const auto* rows : {&globalRows(), &screenRows()}) {
    for (const auto& r : *rows) {
      EXPECT_EQ(r.binding->keys, r.keys) << r.name;
      EXPECT_EQ(r.binding->helpKey, r.helpKey) << r.name;
      EXPECT_EQ(r.binding->helpText, r.helpText) << r.name;
    }
  }
}

// A key name in two bindings of the screens' reach would make one of them unreachable.
TEST(KeysTest, NoKeyNameIsBoundTwice) {
  std::map<std::string, std::string> owner;
  for (const auto* rows : {&globalRows(), &screenRows()}) {
    for (const auto& r : *rows) {
      for (const auto& k : r.binding->keys) {
        auto [it, fresh] = owner.emplace(k, r.name);
        EXPECT_TRUE(fresh) << k << " in " << it->second << " and " << r.name;
      }
    }
  }
}

}  // namespace
}  // namespace lapdeck::ui
