// Every key the program reacts to, in fixed key maps, the test of a key against one, and the
// help built from them (the overlay, --help and the manual page say the same).
#include "ui/common/keys.hpp"

#include <algorithm>

#include "tui/text.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {

// Binds key names to actions and generates the help for them from the same data. Each binding
// holds the names matchKey compares and the text help prints, so changing a key here changes both.
// Small builders turn bindings into sections, HelpSections picks and orders them for a tab, and
// HelpText, ManPageKeys and renderHelpOverlay each lay that list out in their own format. The maps
// hold strings and vectors built at program start, so static initializers in other source files
// must not rely on them.
const GlobalKeyMap GlobalKeys = {
    .Tab1 = {{"1"}, "1", "home"},
    .Tab2 = {{"2"}, "2", "standings"},
    .Tab3 = {{"3"}, "3", "calendar"},
    .Tab4 = {{"4"}, "4", "race detail"},
    .Tab5 = {{"5"}, "5", "drivers"},
    .Tab6 = {{"6"}, "6", "live"},
    .NextTab = {{"tab", "right"}, "tab/->", "next tab"},
    .PrevTab = {{"shift+tab", "left"}, "shift+tab/<-", "previous tab"},
    .Quit = {{"q", "ctrl+c"}, "q", "quit"},
    .Up = {{"k", "up"}, "k", "up"},
    .Down = {{"j", "down"}, "j", "down"},
    .Enter = {{"enter"}, "enter", "select"},
    .Back = {{"b", "esc"}, "b/esc", "back"},
    .Year = {{"y"}, "y", "switch the season"},
    .Retry = {{"r"}, "r", "retry a failed load"},
    .Clock = {{"t"}, "t", "local or track time"},
    .GoTop = {{"g", "home"}, "g", "go to top"},
    .GoBottom = {{"G", "end"}, "G", "go to bottom"},
    .HalfUp = {{"ctrl+u"}, "ctrl+u", "half page up"},
    .HalfDown = {{"ctrl+d"}, "ctrl+d", "half page down"},
    .PageUp = {{"pgup"}, "pgup", "page up"},
    .PageDown = {{"pgdown", " "}, "pgdown", "page down"},
    .Help = {{"?", "f1"}, "?", "help"},
    .Repaint = {{"ctrl+l"}, "ctrl+l", "draw the screen again"},
    .Suspend = {{"ctrl+z"}, "ctrl+z", "suspend (fg resumes)"},
};

// Upper case on purpose: names are compared with their case, so "K" and "J" stay apart from the
// "k" and "j" that move a list's cursor.
const RaceDetailKeyMap RaceDetailKeys = {
    .ScrollUp = {{"K"}, "K", "scroll race control up"},
    .ScrollDown = {{"J"}, "J", "scroll race control down"},
    .PrevSession = {{"["}, "[", "previous session"},
    .NextSession = {{"]"}, "]", "next session"},
};

// Enter matches both Play and GlobalKeys.Enter, so the order in which a screen tests the two
// decides which one acts.
const DriverDetailKeyMap DriverDetailKeys = {
    .PrevClip = {{"p"}, "p", "previous team-radio clip"},
    .NextClip = {{"n"}, "n", "next team-radio clip"},
    .Play = {{"enter"}, "enter", "play the selected clip"},
};

const StandingsKeyMap StandingsKeys = {
    .DriverView = {{"d"}, "d", "drivers' championship"},
    .ConstructorView = {{"c"}, "c", "constructors' championship"},
};

// Bindings overlap here, and the caller has to choose by state: a press of space matches Mark,
// Pause and GlobalKeys.PageDown alike. MarkInReplay therefore lists only "m", leaving space to
// Pause.
const LiveKeyMap LiveKeys = {
    .DelayUp = {{"+", "="}, "+", "delay the stream 5 s more"},
    .DelayDown = {{"-"}, "-", "delay the stream 5 s less"},
    .CursorUp = {{"up"}, "up", "previous car in the tower"},
    .CursorDown = {{"down"}, "down", "next car in the tower"},
    .Open = {{"enter"}, "enter", "a car's laps; play a recording"},
    .Mark = {{" ", "m"}, "space", "mark a car for the gap line"},
    .MarkInReplay = {{"m"}, "m", "mark a car in a replay"},
    .Pause = {{" "}, "space", "pause or go on with a replay"},
    .Slower = {{"<"}, "<", "replay slower"},
    .Faster = {{">"}, ">", "replay faster"},
    .SeekBack = {{"left"}, "<-", "replay 30 s back"},
    .SeekAhead = {{"right"}, "->", "replay 30 s on"},
};

// Modifiers are part of the name, so "d" and "ctrl+d" are different keys. A binding without keys
// matches nothing.
bool matchKey(const tui::KeyMsg& key, const KeyBinding& binding) {
  const std::string name = key.String();
  for (const auto& k : binding.keys) {
    if (k == name) return true;
  }
  return false;
}

namespace {

// Built from the names that really match, not from helpKey, so help also lists the alternatives:
// PageDown reads "pgdown/space". The blank is spelled out because it would be invisible in print.
HelpEntry Entry(const KeyBinding& b) {
  std::string keys;
  for (const std::string& k : b.keys) {
    if (!keys.empty()) keys += "/";
    keys += k == " " ? "space" : k;
  }
  return {keys, b.helpText};
}

HelpSection Program() {
  const GlobalKeyMap& g = GlobalKeys;
  // The tab keys share one entry made from the first name of Tab1 and of Tab6, "1-6". A tab added
  // after the sixth needs this range changed.
  return {"Everywhere",
          {{g.Tab1.keys[0] + "-" + g.Tab6.keys[0], "go to a tab"},
           Entry(g.NextTab),
           Entry(g.PrevTab),
           Entry(g.Year),
           Entry(g.Retry),
           Entry(g.Clock),
           Entry(g.Help),
           Entry(g.Repaint),
           Entry(g.Suspend),
           Entry(g.Quit)}};
}

HelpSection Lists() {
  const GlobalKeyMap& g = GlobalKeys;
  return {"Lists and scrolling views",
          {Entry(g.Up), Entry(g.Down), Entry(g.PageUp), Entry(g.PageDown), Entry(g.HalfUp),
           Entry(g.HalfDown), Entry(g.GoTop), Entry(g.GoBottom), Entry(g.Enter), Entry(g.Back)}};
}

HelpSection Standings() {
  return {"Standings", {Entry(StandingsKeys.DriverView), Entry(StandingsKeys.ConstructorView)}};
}

HelpSection Race() {
  const RaceDetailKeyMap& r = RaceDetailKeys;
  // The clock key is the global one, but its entry has its own text to say which times it switches
  // here. Taking the names through Entry keeps them right if the key changes.
  return {"Race",
          {Entry(r.PrevSession),
           Entry(r.NextSession),
           Entry(r.ScrollUp),
           Entry(r.ScrollDown),
           {Entry(GlobalKeys.Clock).keys, "race-control times: local or track"}}};
}

HelpSection Drivers() {
  const DriverDetailKeyMap& d = DriverDetailKeys;
  return {"Driver detail",
          {Entry(d.NextClip),
           Entry(d.PrevClip),
           Entry(d.Play),
           {Entry(GlobalKeys.Clock).keys, "team-radio times: local or track"}}};
}

// The race-control feed scrolls with the Race tab's keys.
HelpSection Live() {
  const LiveKeyMap& l = LiveKeys;
  return {"Live",
          {Entry(l.DelayUp), Entry(l.DelayDown), Entry(RaceDetailKeys.ScrollUp),
           Entry(RaceDetailKeys.ScrollDown), Entry(l.CursorUp), Entry(l.CursorDown), Entry(l.Open),
           Entry(l.Mark)}};
}

HelpSection Replay() {
  const LiveKeyMap& l = LiveKeys;
  return {"Live replay",
          {Entry(l.Pause), Entry(l.Slower), Entry(l.Faster), Entry(l.SeekBack), Entry(l.SeekAhead),
           Entry(l.MarkInReplay)}};
}

}  // namespace

// Tabs count from 0 while their keys count from 1: tab 3 is the race detail, opened with "4". Tabs
// 0 and 2 have no section of their own and get just the two general ones.
std::vector<HelpSection> HelpSections(int tab) {
  // A tab's own keys come first, where they are seen at once.
  std::vector<HelpSection> out;
  if (tab == 1) out.push_back(Standings());
  if (tab == 3) out.push_back(Race());
  if (tab == 4) out.push_back(Drivers());
  if (tab == 5) out.insert(out.end(), {Live(), Replay()});
  out.push_back(Program());
  out.push_back(Lists());
  if (tab < 0) out.insert(out.end(), {Standings(), Race(), Drivers(), Live(), Replay()});
  return out;
}

std::string HelpText() {
  std::string out;
  for (const HelpSection& s : HelpSections()) {
    out += "  " + s.title + ":\n";
    for (const HelpEntry& e : s.entries) {
      // Pads the keys to a column of 22: "k/up" is followed by 18 blanks, so its text starts 26
      // characters into the line.
      out += "    " + e.keys + std::string(std::max<size_t>(2, 22 - e.keys.size()), ' ') + e.text +
             "\n";
    }
  }
  return out;
}

// Each section becomes a .SS subheading and each entry a .TP paragraph with the keys in bold as
// its tag. The key "-" comes out as "\-", and "race-control" as "race\-control".
std::string ManPageKeys() {
  // roff: a leading "." or "'" would be a request, "-" wants to be a minus sign, "\" escapes.
  auto roff = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '-') {
        out += "\\-";
      } else if (c == '\\') {
        out += "\\e";
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string out;
  for (const HelpSection& s : HelpSections()) {
    out += ".SS " + s.title + "\n";
    for (const HelpEntry& e : s.entries)
      out += ".TP\n.B " + roff(e.keys) + "\n" + roff(e.text) + "\n";
  }
  return out;
}

namespace {

// A section's lines: its title, then the keys padded to the section's widest.
std::vector<std::string> SectionLines(const HelpSection& s) {
  // Widths are taken from the unstyled keys, since styling may add bytes that fill no cell. In the
  // list section "pgdown/space" is widest at 12, so "k/up" gets 10 blanks.
  size_t widest = 0;
  for (const HelpEntry& e : s.entries) widest = std::max(widest, e.keys.size());
  std::vector<std::string> lines = {styleSectionTitle.Render(s.title)};
  for (const HelpEntry& e : s.entries) {
    lines.push_back(" " + styleHelpKey.Render(e.keys) +
                    std::string(widest - e.keys.size() + 2, ' ') + styleHelpDesc.Render(e.text));
  }
  return lines;
}

}  // namespace

std::string renderHelpOverlay(int tab, int width, int rows) {
  // Two rows go to the title and the blank line under it. The floor of 3 keeps columns usable in a
  // tiny window, even if the overlay then exceeds `rows`.
  const int height = std::max(rows - 2, 3);
  // Sections flow into columns; one splits only when it is taller than a column.
  std::vector<std::vector<std::string>> columns(1);
  for (const HelpSection& s : HelpSections(tab)) {
    std::vector<std::string> lines = SectionLines(s);
    const int used = static_cast<int>(columns.back().size());
    // The extra 1 is the blank line between sections. On tab 0 with 24 rows a column holds 22
    // lines: the first section uses 11, and 11 + 1 + 11 is 23, so the list section starts a new
    // column. With 25 rows both fit in one.
    if (used > 0 && used + 1 + static_cast<int>(lines.size()) > height) columns.emplace_back();
    if (!columns.back().empty()) columns.back().emplace_back();
    for (auto& l : lines) {
      // Reached in mid-section only when the section alone is taller than a column; the rest then
      // goes on in the next one without its title.
      if (static_cast<int>(columns.back().size()) >= height) columns.emplace_back();
      columns.back().push_back(std::move(l));
    }
  }
  std::vector<std::string> blocks;
  // The 2 cells are the left padding added around the joined columns at the end.
  int left = width - 2;
  for (const auto& col : columns) {
    int widest = 0;
    for (const auto& l : col) widest = std::max(widest, tui::VisibleWidth(l));
    // The first column is cut to the width; a later one only comes when it fits whole.
    if (!blocks.empty() && widest > left) break;
    std::string block;
    for (const auto& l : col) block += (block.empty() ? "" : "\n") + tui::CutVisible(l, left);
    blocks.push_back(tui::Style().PaddingRight(3).Render(block));
    // The 3 is the right padding just added to the block. At width 80, a first column 40 wide
    // leaves 78 - 43 = 35 cells for the next.
    left -= widest + 3;
  }
  std::string title =
      styleHelp.Render("  Keys (" + Entry(GlobalKeys.Help).keys + " or esc closes)");
  // Fewer blocks than columns means the loop above stopped early. Lines cut within the first
  // column do not trigger this hint.
  if (blocks.size() < columns.size()) title += styleMuted.Render("  (a larger window shows more)");
  return tui::CutVisible(title, width) + "\n\n" +
         tui::Style().PaddingLeft(2).Render(tui::JoinHorizontal(tui::Top, blocks));
}

}  // namespace lapdeck::ui
