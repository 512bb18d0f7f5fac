// Tests of the key maps, of matching a key against a binding, and of the help made from them.
#include "ui/common/keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lapdeck::ui {
namespace {

// Holds the key bindings to tables written out by hand, one Row to a binding, so a key or help
// text changed in a map fails until its row says the same. The tables are split by reach: the
// global and screen rows together may name a key once, while the live rows reuse keys from them.
// KeysOf flattens help sections into key strings and Lists looks one up, which is how the help is
// checked against the same rows. The last test compares the manual page with the text ManPageKeys
// makes.
struct Row {
  const char* name;
  const KeyBinding* binding;
  std::vector<std::string> keys;
  const char* helpKey;
  const char* helpText;
};

// Built once, on the first call, and returned by reference, so the tests can loop over pointers to
// the three tables without copying them.
const std::vector<Row>& globalRows() {
  static const std::vector<Row> rows = {
      {"Tab1", &GlobalKeys.Tab1, {"1"}, "1", "home"},
      {"Tab2", &GlobalKeys.Tab2, {"2"}, "2", "standings"},
      {"Tab3", &GlobalKeys.Tab3, {"3"}, "3", "calendar"},
      {"Tab4", &GlobalKeys.Tab4, {"4"}, "4", "race detail"},
      {"Tab5", &GlobalKeys.Tab5, {"5"}, "5", "drivers"},
      {"Tab6", &GlobalKeys.Tab6, {"6"}, "6", "live"},
      {"NextTab", &GlobalKeys.NextTab, {"tab", "right"}, "tab/->", "next tab"},
      {"PrevTab", &GlobalKeys.PrevTab, {"shift+tab", "left"}, "shift+tab/<-", "previous tab"},
      {"Quit", &GlobalKeys.Quit, {"q", "ctrl+c"}, "q", "quit"},
      {"Up", &GlobalKeys.Up, {"k", "up"}, "k", "up"},
      {"Down", &GlobalKeys.Down, {"j", "down"}, "j", "down"},
      {"Enter", &GlobalKeys.Enter, {"enter"}, "enter", "select"},
      {"Back", &GlobalKeys.Back, {"b", "esc"}, "b/esc", "back"},
      {"Year", &GlobalKeys.Year, {"y"}, "y", "switch the season"},
      {"Retry", &GlobalKeys.Retry, {"r"}, "r", "retry a failed load"},
      {"GoTop", &GlobalKeys.GoTop, {"g", "home"}, "g", "go to top"},
      {"GoBottom", &GlobalKeys.GoBottom, {"G", "end"}, "G", "go to bottom"},
      {"HalfUp", &GlobalKeys.HalfUp, {"ctrl+u"}, "ctrl+u", "half page up"},
      {"HalfDown", &GlobalKeys.HalfDown, {"ctrl+d"}, "ctrl+d", "half page down"},
      {"PageUp", &GlobalKeys.PageUp, {"pgup"}, "pgup", "page up"},
      {"PageDown", &GlobalKeys.PageDown, {"pgdown", " "}, "pgdown", "page down"},
      {"Help", &GlobalKeys.Help, {"?", "f1"}, "?", "help"},
      {"Repaint", &GlobalKeys.Repaint, {"ctrl+l"}, "ctrl+l", "draw the screen again"},
      {"Suspend", &GlobalKeys.Suspend, {"ctrl+z"}, "ctrl+z", "suspend (fg resumes)"},
  };
  return rows;
}

const std::vector<Row>& screenRows() {
  // Case alone tells some of these from the global keys: K and J scroll race control, while k and
  // j are Up and Down.
  static const std::vector<Row> rows = {
      {"ScrollUp", &RaceDetailKeys.ScrollUp, {"K"}, "K", "scroll race control up"},
      {"ScrollDown", &RaceDetailKeys.ScrollDown, {"J"}, "J", "scroll race control down"},
      {"PrevSession", &RaceDetailKeys.PrevSession, {"["}, "[", "previous session"},
      {"NextSession", &RaceDetailKeys.NextSession, {"]"}, "]", "next session"},
      {"DriverView", &StandingsKeys.DriverView, {"d"}, "d", "drivers' championship"},
      {"ConstructorView", &StandingsKeys.ConstructorView, {"c"}, "c", "constructors' championship"},
      {"DelayUp", &LiveKeys.DelayUp, {"+", "="}, "+", "delay the stream 5 s more"},
      {"DelayDown", &LiveKeys.DelayDown, {"-"}, "-", "delay the stream 5 s less"},
  };
  return rows;
}

// The tower's and a replay's keys: on the Live tab they take keys the lists have elsewhere.
const std::vector<Row>& liveRows() {
  // Left out of the duplicate check, because keys repeat even within this table: space is in both
  // Mark and Pause, and m in both Mark and MarkInReplay.
  static const std::vector<Row> rows = {
      {"CursorUp", &LiveKeys.CursorUp, {"up"}, "up", "previous car in the tower"},
      {"CursorDown", &LiveKeys.CursorDown, {"down"}, "down", "next car in the tower"},
      {"Open", &LiveKeys.Open, {"enter"}, "enter", "a car's laps; play a recording"},
      {"Mark", &LiveKeys.Mark, {" ", "m"}, "space", "mark a car for the gap line"},
      {"MarkInReplay", &LiveKeys.MarkInReplay, {"m"}, "m", "mark a car in a replay"},
      {"Pause", &LiveKeys.Pause, {" "}, "space", "pause or go on with a replay"},
      {"Slower", &LiveKeys.Slower, {"<"}, "<", "replay slower"},
      {"Faster", &LiveKeys.Faster, {">"}, ">", "replay faster"},
      {"SeekBack", &LiveKeys.SeekBack, {"left"}, "<-", "replay 30 s back"},
      {"SeekAhead", &LiveKeys.SeekAhead, {"right"}, "->", "replay 30 s on"},
  };
  return rows;
}

TEST(KeysTest, BindingsAsListed) {
  for (const auto* rows : {&globalRows(), &screenRows(), &liveRows()}) {
    for (const auto& r : *rows) {
      // Whole lists are compared, so the order of the keys counts as well as their names.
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
        // emplace keeps the first owner when the name is already there, so a failure can name both
        // bindings. A key listed twice in one binding fails here too.
        auto [it, fresh] = owner.emplace(k, r.name);
        EXPECT_TRUE(fresh) << k << " in " << it->second << " and " << r.name;
      }
    }
  }
}

// The keys a help section lists for a tab, as typed.
std::vector<std::string> KeysOf(const std::vector<HelpSection>& sections) {
  std::vector<std::string> out;
  for (const auto& s : sections) {
    for (const auto& e : s.entries) out.push_back(e.keys);
  }
  return out;
}

// Compares whole entries, so "space" is not found in "space/m"; the live tab's case asks for both.
bool Lists(const std::vector<std::string>& keys, const std::string& k) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// Tabs are counted from 0 here although their keys start at 1: case 1 is standings, on key 2, and
// case 5 is live, on key 6.
TEST(KeysTest, HelpListsTheProgramsKeysAndTheTabsOwn) {
  struct Case {
    int tab;
    std::vector<std::string> has, lacks;
  } cases[] = {
      {3,
       {"[", "]", "K", "J", "?/f1", "1-6", "pgdown/space", "q/ctrl+c"},
       {"d", "+/=", "space/m", "<"}},
      {1, {"d", "c", "g/home", "G/end"}, {"[", "-"}},
      {5,
       {"+/=", "-", "K", "J", "up", "down", "enter", "space/m", "space", "<", ">", "left", "right",
        "m"},
       {"[", "c"}},
      {0, {"ctrl+l", "ctrl+z", "y"}, {"d", "[", "+/="}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys = KeysOf(HelpSections(c.tab));
    for (const auto& k : c.has) EXPECT_TRUE(Lists(keys, k)) << c.tab << " " << k;
    for (const auto& k : c.lacks) EXPECT_FALSE(Lists(keys, k)) << c.tab << " " << k;
  }
  // The tabs whose times t switches say so in their own section, the first.
  for (int tab : {3, 4}) {
    const std::vector<HelpSection> sections = HelpSections(tab);
    // t has no row in the tables above, so the loop over the rows below does not cover it.
    EXPECT_TRUE(Lists(KeysOf({sections.front()}), "t")) << tab;
  }
  // Every binding of the maps is somewhere in the full help (the tab keys as "1-6").
  std::vector<std::string> all = KeysOf(HelpSections());
  for (const auto* rows : {&globalRows(), &screenRows(), &liveRows()}) {
    for (const auto& r : *rows) {
      // The prefix leaves out Tab1 to Tab6; NextTab and PrevTab do not start with it and are still
      // looked up.
      if (std::string(r.name).starts_with("Tab")) continue;
      std::string typed;
      // Joins the names with a slash and spells out the space, so {"pgdown", " "} becomes
      // "pgdown/space". It uses the key names and not helpKey, which is why an arrow is looked up
      // as "right" and not as "->".
      for (const auto& k : r.keys) typed += (typed.empty() ? "" : "/") + (k == " " ? "space" : k);
      EXPECT_TRUE(Lists(all, typed)) << r.name << " as " << typed;
    }
  }
}

// The manual page's KEYS section is the one the key maps make; a key added, changed or
// removed in a map fails here until the page says the same.
TEST(KeysTest, TheManualPageListsTheKeyMaps) {
  std::ifstream in(LAPDECK_SOURCE_DIR "/doc/lapdeck.1");
  ASSERT_TRUE(in) << "doc/lapdeck.1 is missing";
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string page = ss.str();
  size_t start = page.find(".SH KEYS\n");
  ASSERT_NE(start, std::string::npos);
  // Steps over the heading itself: ".SH KEYS" and its newline are nine characters, so the text
  // starts on the next line.
  start += 9;
  // The next heading marks the end of the text, so KEYS cannot be the last section of the page.
  size_t end = page.find(".SH ", start);
  ASSERT_NE(end, std::string::npos);
  // An exact comparison: spacing, markup and the final newline count as much as the keys.
  EXPECT_EQ(page.substr(start, end - start), ManPageKeys());
}

}  // namespace
}  // namespace lapdeck::ui
