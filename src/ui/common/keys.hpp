// Every key the program reacts to, in fixed key maps, the test of a key against one, and the
// help built from them (the overlay, --help and the manual page say the same).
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
  KeyBinding Up, Down, Enter, Back, Year, Retry, Clock;
  KeyBinding GoTop, GoBottom, HalfUp, HalfDown, PageUp, PageDown;
  KeyBinding Help, Repaint, Suspend;
};

struct RaceDetailKeyMap {
  KeyBinding ScrollUp, ScrollDown, PrevSession, NextSession;
};

// The driver detail's team-radio clips: a cursor of their own, apart from the scroll keys.
struct DriverDetailKeyMap {
  KeyBinding PrevClip, NextClip, Play;
};

struct StandingsKeyMap {
  KeyBinding DriverView, ConstructorView;
};

// The tower's cursor and marks take keys the lists use elsewhere; a replay's own keys apply
// while one plays.
struct LiveKeyMap {
  KeyBinding DelayUp, DelayDown;
  KeyBinding CursorUp, CursorDown, Open, Mark, MarkInReplay;
  KeyBinding Pause, Slower, Faster, SeekBack, SeekAhead;
};

extern const GlobalKeyMap GlobalKeys;
extern const RaceDetailKeyMap RaceDetailKeys;
extern const DriverDetailKeyMap DriverDetailKeys;
extern const StandingsKeyMap StandingsKeys;
extern const LiveKeyMap LiveKeys;

// Whether the key's canonical name is one of the binding's names (byte for byte).
bool matchKey(const tui::KeyMsg& key, const KeyBinding& binding);

// One line of help: every key of a binding as a user types it ("k/up", "space") and what it
// does.
struct HelpEntry {
  std::string keys;
  std::string text;
};
struct HelpSection {
  std::string title;
  std::vector<HelpEntry> entries;
};

// The sections for the tab (0-5): the program's keys, the list keys, and the tab's own when it
// has any. With -1, every section of every tab.
std::vector<HelpSection> HelpSections(int tab = -1);
// The key sections as plain text for --help, and as the manual page's KEYS section (roff).
std::string HelpText();
std::string ManPageKeys();
// The help overlay for the tab: its sections in as many columns of at most `rows` lines as
// `width` holds, each line cut to its column.
std::string renderHelpOverlay(int tab, int width, int rows);

}  // namespace lapdeck::ui
