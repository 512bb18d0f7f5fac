// The Live tab's views of one car and of two: the cursor and the marks on the tower, one driver's
// laps of the session so far (from the stream already folded, api/live_laps.hpp), and the line
// under the tower with the gap between two marked cars and how it moved over their last laps.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/format.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/sprintf.hpp"
#include "ui/common/styles.hpp"
#include "ui/common/text.hpp"
#include "ui/screens/live.hpp"

namespace lapdeck::ui {
namespace {

constexpr size_t kPairLaps = 5;

// Seconds behind the leader: 0 for the leader, nothing for a lapped car ("1L") or no gap.
std::optional<double> gapSeconds(int64_t position, std::string_view gap) {
  if (position == 1) return 0.0;
  if (gap.starts_with('+')) gap.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(gap.data(), gap.data() + gap.size(), v);
  if (gap.empty() || r.ec != std::errc() || r.ptr != gap.data() + gap.size()) return std::nullopt;
  return v;
}

std::string signedSeconds(double s) { return Sprintf("%+.1f", s); }

const api::LiveLap* lapNumbered(const std::vector<api::LiveLap>& laps, int64_t n) {
  for (auto it = laps.rbegin(); it != laps.rend(); ++it) {
    if (it->Lap == n) return &*it;
  }
  return nullptr;
}

std::string codeOf(const api::LiveDriverData& d) {
  return d.Tla.empty() ? "#" + d.RacingNumber : d.Tla;
}

}  // namespace

std::vector<std::pair<std::string, const api::LiveDriverData*>> OfficialLiveModel::towerOrder()
    const {
  std::vector<std::pair<std::string, const api::LiveDriverData*>> rows;
  for (const auto& [key, d] : drivers) {
    if (d.Position > 0) rows.emplace_back(key, &d);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second->Position < b.second->Position;
  });
  return rows;
}

// Up and down move the cursor (the table follows it), enter opens its car, space (m in a replay,
// where space pauses) marks it for the gap line; esc leaves a car's laps.
std::optional<tui::Cmd> OfficialLiveModel::driverKeys(const tui::KeyMsg& key) {
  if (shownDriver) {
    if (matchKey(key, GlobalKeys.Back)) {
      shownDriver.reset();
      return tui::Cmd{};
    }
    int total = 0;
    if (auto it = laps.find(*shownDriver); it != laps.end() && it->second) {
      total = static_cast<int>(it->second->size());
    }
    int last = std::max(0, total - shownDriverRows());
    lapScroll = std::clamp(lapScroll, 0, last);
    std::string n = key.String();
    if (n == "j" || n == "down") lapScroll = std::min(last, lapScroll + 1);
    if (n == "k" || n == "up") lapScroll = std::max(0, lapScroll - 1);
    if (matchKey(key, GlobalKeys.GoTop)) lapScroll = 0;
    if (matchKey(key, GlobalKeys.GoBottom)) lapScroll = last;
    // Other keys (the delay, the tabs' own) keep their meaning.
    bool mine = n == "j" || n == "k" || n == "down" || n == "up" ||
                matchKey(key, GlobalKeys.GoTop) || matchKey(key, GlobalKeys.GoBottom);
    return mine ? std::optional<tui::Cmd>(tui::Cmd{}) : std::nullopt;
  }
  auto rows = towerOrder();
  if (rows.empty()) return std::nullopt;
  cursor = std::clamp(cursor, 0, static_cast<int>(rows.size()) - 1);
  const bool up = matchKey(key, LiveKeys.CursorUp);
  if (up || matchKey(key, LiveKeys.CursorDown)) {
    cursorShown = true;
    cursor = std::clamp(cursor + (up ? -1 : 1), 0, static_cast<int>(rows.size()) - 1);
    int visible = towerRowsFor(static_cast<int>(rows.size()));
    scroll = fitScroll(cursor, scroll, static_cast<int>(rows.size()), visible);
    return tui::Cmd{};
  }
  if (matchKey(key, LiveKeys.Open)) {
    cursorShown = true;
    shownDriver = rows[static_cast<size_t>(cursor)].first;
    lapScroll = 1 << 20;  // the newest laps first in view
    return tui::Cmd{};
  }
  if (matchKey(key, replay ? LiveKeys.MarkInReplay : LiveKeys.Mark)) {
    cursorShown = true;
    const std::string& k = rows[static_cast<size_t>(cursor)].first;
    if (auto it = std::find(marked.begin(), marked.end(), k); it != marked.end()) {
      marked.erase(it);
    } else {
      if (marked.size() >= 2) marked.erase(marked.begin());
      marked.push_back(k);
    }
    return tui::Cmd{};
  }
  return std::nullopt;
}

// The two columns before a row: the cursor and a mark.
std::string OfficialLiveModel::rowMarks(const api::LiveDriverData& d, int row) const {
  bool isMarked = std::any_of(marked.begin(), marked.end(), [&](const std::string& k) {
    auto it = drivers.find(k);
    return it != drivers.end() && &it->second == &d;
  });
  std::string s = cursorShown && row == cursor ? styleSelected.Render("▸") : " ";
  return s + (isMarked ? styleFlagYellow.Render("•") : " ");
}

int OfficialLiveModel::shownDriverRows() const {
  int content = contentRows();
  return content == 0 ? 1 << 20 : std::max(1, content - 8);
}

// One car's laps so far: time, sectors, tyre and position, the best lap marked.
std::string OfficialLiveModel::driverView() const {
  auto d = drivers.find(*shownDriver);
  static const tui::Style title = tui::Style().Bold().Foreground(colorAccent);
  std::string s = "\n  " +
                  title.Render("LIVE TIMING · " +
                               (d == drivers.end() ? "#" + *shownDriver : codeOf(d->second))) +
                  "\n" + headerLine() + "\n";
  std::vector<api::LiveLap> list;
  if (auto it = laps.find(*shownDriver); it != laps.end() && it->second) list = *it->second;
  std::optional<int64_t> best;
  for (const api::LiveLap& l : list) {
    if (auto t = api::LapTimeMillis(l.Time); t && !l.Pit) best = std::min(best.value_or(*t), *t);
  }
  s += "  LAP  TIME      S1      S2      S3      TYRE  POS  GAP\n  " + repeat("─", 30) + "\n";
  int rows = shownDriverRows();
  int total = static_cast<int>(list.size());
  int first = std::clamp(lapScroll, 0, std::max(0, total - rows));
  if (list.empty()) s += styleMuted.Render("  No lap ended yet in the stream received.") + "\n";
  for (int i = first; i < std::min(total, first + rows); ++i) {
    const api::LiveLap& l = list[static_cast<size_t>(i)];
    auto t = api::LapTimeMillis(l.Time);
    bool isBest = t && best && *t == *best && !l.Pit;
    std::string time = padRight(l.Time.empty() ? "--" : l.Time, 9);
    std::string line = Sprintf("  %-4lld ", static_cast<long long>(l.Lap)) +
                       (isBest ? styleFastest.Render(time) : time);
    for (const std::string& sec : l.Sectors) line += " " + padRight(sec, 7);
    models::TyreCompound c{l.Compound};
    std::string tyre = l.Compound.empty() ? "   " : tyreBgStyle(c).Render(tyreAbbrev(c)) + "  ";
    line += " " + tyre + "   " +
            padRight(l.Position > 0 ? "P" + std::to_string(l.Position) : "", 4) + " " +
            padRight(l.Position == 1 ? "Leader" : l.GapToLeader, 9);
    if (isBest) line += styleMuted.Render("best");
    if (l.Pit) line += styleFlagYellow.Render("PIT");
    s += (width > 0 ? tui::CutVisible(line, width) : line) + "\n";
  }
  return s + "\n" + helpBar({"esc back", "j/k scroll", "q quit"});
}

// "NOR ↔ VER  +4.4 s · L18 +3.9  L19 +4.1  L20 +4.4": the second marked car's gap to the first now
// and at the end of their last common laps; empty unless two cars are marked.
std::string OfficialLiveModel::pairLine() const {
  if (marked.size() != 2) return "";
  auto a = drivers.find(marked[0]), b = drivers.find(marked[1]);
  if (a == drivers.end() || b == drivers.end()) return "";
  const api::LiveDriverData& da = a->second;
  const api::LiveDriverData& db = b->second;
  std::string s = "  " + tui::Style().Bold().Render(codeOf(da) + " ↔ " + codeOf(db)) + "  ";
  auto ga = gapSeconds(da.Position, da.GapToLeader), gb = gapSeconds(db.Position, db.GapToLeader);
  s += ga && gb ? signedSeconds(*gb - *ga) + " s" : std::string("--");
  std::vector<api::LiveLap> la, lb;
  if (auto it = laps.find(marked[0]); it != laps.end() && it->second) la = *it->second;
  if (auto it = laps.find(marked[1]); it != laps.end() && it->second) lb = *it->second;
  std::vector<std::pair<int64_t, double>> moved;
  for (auto it = la.rbegin(); it != la.rend() && moved.size() < kPairLaps; ++it) {
    const api::LiveLap* other = lapNumbered(lb, it->Lap);
    if (other == nullptr) continue;
    auto x = gapSeconds(it->Position, it->GapToLeader);
    auto y = gapSeconds(other->Position, other->GapToLeader);
    if (x && y) moved.emplace_back(it->Lap, *y - *x);
  }
  std::reverse(moved.begin(), moved.end());
  if (!moved.empty()) s += styleMuted.Render("  ·");
  for (const auto& [lap, gap] : moved) {
    s += "  " + styleMuted.Render("L" + std::to_string(lap)) + " " + signedSeconds(gap);
  }
  if (moved.size() >= 2) {
    double change = moved.back().second - moved.front().second;
    const char* arrow = change > 0.05 ? "▲" : change < -0.05 ? "▼" : "=";
    s += "  " + styleMuted.Render(
                    Sprintf("%s %.1f in %zu laps", arrow, std::fabs(change), moved.size() - 1));
  }
  return width > 0 ? tui::CutVisible(s, width) : s;
}

}  // namespace lapdeck::ui
