// The Standings tab: the drivers' and constructors' championships of the selected season as of
// its latest race session, one table at a time.
#include "ui/screens/standings.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/mouse.hpp"
#include "ui/common/styles.hpp"
#include "ui/common/config.hpp"
#include "ui/common/format.hpp"

namespace lapdeck::ui {

namespace {

struct Column {
  const char* title;
  int width;
  bool right = false;  // the title stands over numbers aligned to the right
};

// Header, rule and the rows from `scroll`, with the cursor row highlighted and the Showing line.
template <class Row, class Cells>
std::string renderTable(const std::vector<Column>& columns, const std::vector<Row>& rows,
                        int terminalWidth, int cursor, int scroll, int visible, Cells cellsOf) {
  if (rows.empty()) return styleMuted.Render("  No standings data available.\n");
  const int w = terminalWidth < 40 ? 40 : terminalWidth;
  std::vector<std::string> titles;
  for (const auto& c : columns) {
    titles.push_back(c.right ? padLeft(c.title, c.width) : padRight(c.title, c.width));
  }
  const std::string header = joinColumns(titles);
  std::string out = tui::Style().Bold().Foreground(colorMuted).Render(header);
  out += "\n  ";
  out += divider(std::min(w - 6, tui::VisibleWidth(header)));
  out += "\n";

  const int n = static_cast<int>(rows.size());
  const int end = std::min(n, scroll + visible);
  const double maxPoints = rows.front().PointsCurrent;
  for (int i = scroll; i < end; ++i) {
    std::string row = joinColumns(cellsOf(rows[i], maxPoints));
    if (i == cursor) row = styleSelected.Render(row);
    out += row;
    out += "\n";
  }
  if (visible < n) {
    out += styleMuted.Render(Sprintf("  Showing %d-%d of %d", scroll + 1, end, n));
    out += "\n";
  }
  return out;
}

std::string colourMark(const std::string& colour) {
  return tui::Style().Foreground(colour).Render("┃");
}

std::string points(double p, int width) { return padLeft(Sprintf("%.0f", p), width); }

}  // namespace

namespace {

// "after Round 3 · Japanese Grand Prix" for the last race run of `year` (the season before's,
// with its year, before the first race); "" when its meeting is not known.
std::string afterRace(const api::OpenF1Client& client, int64_t year) {
  auto race = client.GetLatestRace(year);
  if (!race) return "";
  auto meetings = client.GetMeetingsForYear(race->year);
  if (!meetings) return "";
  for (const auto& m : *meetings) {
    if (m.MeetingKey != race->meetingKey) continue;
    std::string text = Sprintf("after Round %d · %s", race->round, m.MeetingName.c_str());
    if (race->year != year) text += Sprintf(" %lld", static_cast<long long>(race->year));
    return text;
  }
  return "";
}

}  // namespace

tui::Cmd fetchDriverChampionship(api::ClientRef client, int64_t year) {
  return tui::Cmd([client = std::move(client), year]() -> tui::Msg {
    driverChampionshipLoadedMsg msg;
    msg.year = year;
    auto standings = client->GetDriverChampionshipForYear(year);
    if (!standings) {
      msg.err = standings.error();
      return msg;
    }
    msg.standings = std::move(*standings);
    // Both from the cache: the lookup just made and the season's meetings.
    msg.after = afterRace(*client, year);
    return msg;
  });
}

tui::Cmd fetchTeamChampionship(api::ClientRef client, int64_t year) {
  teamChampionshipLoadedMsg msg;
  msg.year = year;
  return loadCmd(
      std::move(msg), &teamChampionshipLoadedMsg::standings,
      [client = std::move(client), year] { return client->GetTeamChampionshipForYear(year); });
}

tui::Cmd fetchStandingsDrivers(api::ClientRef client, int64_t sessionKey, int64_t year) {
  standingsDriversLoadedMsg msg;
  msg.year = year;
  msg.sessionKey = sessionKey;
  return loadCmd(std::move(msg), &standingsDriversLoadedMsg::drivers,
                 [client = std::move(client), sessionKey] {
                   return client->GetDriversForSession(sessionKey);
                 });
}

StandingsModel NewStandingsModel(api::ClientRef client, int year) {
  StandingsModel m;
  m.client = std::move(client);
  m.year = year;
  m.loading = true;
  m.view = standingsViewDriver;
  m.spinner = brailleSpinner();
  return m;
}

tui::Cmd StandingsModel::Init() {
  return tui::Batch(
      {spinner.Tick(), fetchDriverChampionship(client, year), fetchTeamChampionship(client, year)});
}

int StandingsModel::itemCount() const {
  return static_cast<int>(view == standingsViewConstructor ? teamStandings.size()
                                                           : driverStandings.size());
}

namespace {

const std::vector<std::string> kHints = {"y season",     "d drivers",      "c constructors",
                                         "j/k navigate", "g/G top/bottom", "^d/^u page",
                                         "q quit"};

// Cells a row of these columns takes: two blanks before each.
int rowWidth(const std::vector<Column>& columns) {
  int w = 0;
  for (const auto& c : columns) w += 2 + c.width;
  return w;
}

// Narrower than its columns, a table gives up cells of its name columns (down to 14 each),
// then of its points bar, so that no row runs past the terminal's edge.
void fitColumns(std::vector<Column>& columns, std::vector<size_t> names, size_t bar, int width) {
  while (rowWidth(columns) > width) {
    Column* widest = nullptr;
    for (size_t i : names) {
      if (columns[i].width > 14 && (!widest || columns[i].width > widest->width)) {
        widest = &columns[i];
      }
    }
    if (widest == nullptr && bar < columns.size() && columns[bar].width > 0) widest = &columns[bar];
    if (widest == nullptr) return;
    --widest->width;
  }
}

}  // namespace

int StandingsModel::visibleRows() const {
  // Title, blank, view labels, blank, header, rule above the rows; a blank and the help below,
  // and the Showing line when the rows do not all fit.
  const int free = screenRows(height) - 7 - lineCount(helpBar(kHints, width));
  return std::max(itemCount() <= free ? free : free - 1, kMinContentRows);
}

tui::Cmd StandingsModel::SetYear(int season) {
  year = season;
  err.reset();
  loading = true;
  return Init();
}

tui::Cmd StandingsModel::Update(const tui::Msg& msg) {
  if (tui::As<tui::SpinnerTickMsg>(msg)) {
    if (!loading) return {};
    return spinner.Update(msg);
  }
  if (auto* size = tui::As<tui::WindowSizeMsg>(msg)) {
    width = size->width;
    height = size->height;
    scroll = fitScroll(cursor, scroll, itemCount(), visibleRows());
    return {};
  }
  // Answers for a season that is no longer selected are dropped, so the table always belongs to
  // the year in its title.
  if (auto* loaded = tui::As<driverChampionshipLoadedMsg>(msg)) {
    if (loaded->year != year) return {};
    if (loaded->err) {
      err = loaded->err;
      loading = false;
      return {};
    }
    driverStandings = loaded->standings;
    after = loaded->after;
    if (driverStandings.empty()) {
      loading = false;
      return {};
    }
    return fetchStandingsDrivers(client, driverStandings.front().SessionKey, year);
  }
  if (auto* loaded = tui::As<standingsDriversLoadedMsg>(msg)) {
    if (loaded->year != year) return {};
    if (loaded->err) {
      err = loaded->err;
    } else {
      for (const auto& d : loaded->drivers) drivers[d.DriverNumber] = d;
    }
    loading = false;
    return {};
  }
  if (auto* loaded = tui::As<teamChampionshipLoadedMsg>(msg)) {
    if (loaded->year != year) return {};
    if (loaded->err) {
      err = loaded->err;
    } else {
      teamStandings = loaded->standings;
    }
    return {};
  }
  if (auto* key = tui::As<tui::KeyMsg>(msg)) return updateKey(*key);
  if (auto* mouse = tui::As<tui::MouseMsg>(msg)) updateMouse(*mouse);
  return {};
}

namespace {

// The view labels, side by side on the third line, in the order of standingsView; the one of the
// table shown stands out.
constexpr int kViewLabelsLine = 2;
constexpr std::string_view kViewLabels[] = {"  d Drivers  ", "  c Constructors  "};

std::string viewLabel(int label, standingsView shown) {
  const tui::Style& style = label == shown ? styleActiveTab : styleInactiveTab;
  return style.Render(std::string(kViewLabels[label]));
}

std::vector<Span> viewLabelSpans(standingsView shown) {
  std::vector<Span> spans;
  int at = 0;
  for (int label = 0; label < static_cast<int>(std::size(kViewLabels)); ++label) {
    const int cells = tui::VisibleWidth(viewLabel(label, shown));
    spans.push_back({at, at + cells});
    at += cells;
  }
  return spans;
}

}  // namespace

ListArea StandingsModel::rowsArea() const {
  // Under the title, a blank, the view labels, a blank, the column names and the rule.
  return {.top = 6, .first = scroll, .shown = visibleRows(), .count = itemCount()};
}

// A click on a row selects it, one on a view label switches to that table; the wheel moves the
// cursor as the arrows do.
void StandingsModel::updateMouse(const tui::MouseMsg& m) {
  if (loading || err) return;
  if (wheelList(m, cursor, scroll, itemCount(), visibleRows()) || !isLeftClick(m)) return;
  if (m.y == kViewLabelsLine) {
    const std::optional<int> label = spanAt(viewLabelSpans(view), m.x);
    if (label && *label != view) {
      view = static_cast<standingsView>(*label);
      cursor = 0;
      scroll = 0;
    }
    return;
  }
  if (auto row = itemAt(rowsArea(), m.x, m.y)) cursor = *row;
}

tui::Cmd StandingsModel::updateKey(const tui::KeyMsg& key) {
  const int n = itemCount();
  const int v = visibleRows();
  if (matchKey(key, GlobalKeys.Retry)) {
    if (!err) return {};
    err.reset();
    loading = true;
    return Init();
  }
  if (matchKey(key, StandingsKeys.DriverView)) {
    view = standingsViewDriver;
    cursor = 0;
    scroll = 0;
  } else if (matchKey(key, StandingsKeys.ConstructorView)) {
    view = standingsViewConstructor;
    cursor = 0;
    scroll = 0;
  } else if (matchKey(key, GlobalKeys.GoBottom)) {
    // The last row goes to the foot of the window even when it is already shown.
    if (n > 0) {
      cursor = n - 1;
      if (cursor >= v) scroll = cursor - v + 1;
    }
  } else {
    moveListCursor(key, cursor, scroll, n, v);
  }
  return {};
}

std::string StandingsModel::renderDriverStandings() const {
  const int w = width < 40 ? 40 : width;
  const bool narrow = w < 80;
  const int nameWidth = w >= 130 ? 24 : 20;
  const int barWidth = w >= 130 ? 35 : (w >= 100 ? 25 : 20);
  std::vector<Column> columns;
  if (narrow) {
    columns = {{"POS", 3}, {"", 2}, {"", 1}, {"DRV", 4}, {"TEAM", 14}, {"PTS", 5, true}};
  } else {
    columns = {
        {"POS", 4},          {"", 2},          {"", 1},       {"DRV", 4}, {"DRIVER", nameWidth},
        {"TEAM", nameWidth}, {"PTS", 6, true}, {"", barWidth}};
    fitColumns(columns, {4, 5}, 7, w);
  }
  const int driverW = narrow ? 0 : columns[4].width;
  const int teamW = narrow ? 14 : columns[5].width;
  const int barW = narrow ? 0 : columns[7].width;
  return renderTable(
      columns, driverStandings, width, cursor, scroll, visibleRows(),
      [&](const models::ChampionshipDriver& row, double maxPoints) {
        std::string code = "---", name = "Unknown", team = "Unknown", colour(colorMuted);
        bool favourite = false;
        if (auto it = drivers.find(row.DriverNumber); it != drivers.end()) {
          const models::Driver& d = it->second;
          code = d.NameAcronym;
          name = d.FullName;
          team = d.TeamName;
          colour = driverTeamColor(d);
          favourite = isFavourite(d);
        }
        auto mark = [&](std::string cell) { return markFavourite(std::move(cell), favourite); };
        const bool favouriteTeam = IsFavouriteTeam(team);
        std::vector<std::string> cells = {
            padRightVisible(renderPosition(row.PositionCurrent), narrow ? 3 : 4),
            renderDelta(row.PositionCurrent, row.PositionStart), colourMark(colour),
            mark(padRight(code, 4))};
        if (narrow) {
          cells.push_back(markFavourite(padRight(truncate(team, teamW), teamW), favouriteTeam));
          cells.push_back(points(row.PointsCurrent, 5));
        } else {
          cells.push_back(mark(padRight(truncate(name, driverW), driverW)));
          cells.push_back(markFavourite(padRight(truncate(team, teamW), teamW), favouriteTeam));
          cells.push_back(points(row.PointsCurrent, 6));
          cells.push_back(renderPointsBar(row.PointsCurrent, maxPoints, barW, colour));
        }
        return cells;
      });
}

std::string StandingsModel::renderTeamStandings() const {
  const int w = width < 40 ? 40 : width;
  std::vector<Column> columns = {
      {"POS", 4},       {"", 2},
      {"", 1},          {"CONSTRUCTOR", w < 80 ? 18 : 28},
      {"PTS", 6, true}, {"", w < 80 ? 15 : (w < 100 ? 30 : (w < 130 ? 40 : 50))}};
  fitColumns(columns, {3}, 5, w);
  const int nameWidth = columns[3].width;
  const int barWidth = columns[5].width;
  return renderTable(columns, teamStandings, width, cursor, scroll, visibleRows(),
                     [&](const models::ChampionshipTeam& row, double maxPoints) {
                       const std::string colour = sessionTeamColor(row.TeamName, drivers);
                       return std::vector<std::string>{
                           padRightVisible(renderPosition(row.PositionCurrent), 4),
                           renderDelta(row.PositionCurrent, row.PositionStart),
                           colourMark(colour),
                           markFavourite(padRight(truncate(row.TeamName, nameWidth), nameWidth),
                                         IsFavouriteTeam(row.TeamName)),
                           points(row.PointsCurrent, 6),
                           renderPointsBar(row.PointsCurrent, maxPoints, barWidth, colour)};
                     });
}

std::string StandingsModel::View() const {
  if (loading) {
    return "\n  " + spinner.View() + "  " +
           loadingText(client, Sprintf("Loading %d championship standings...", year));
  }
  if (err) {
    return errorBlock(*err, width);
  }
  const bool drv = view == standingsViewDriver;
  std::string out = tui::Style()
                        .Bold()
                        .Foreground(colorAccent)
                        .Render(Sprintf("  FORMULA 1 %d CHAMPIONSHIP", year));
  if (!after.empty()) {
    // The title takes 29 cells and two more keep them apart.
    const int room = std::max(width, 40) - 32;
    out += "  " + styleMuted.Render(truncate(after, std::max(room, 8)));
  }
  out += "\n\n";
  out += viewLabel(standingsViewDriver, view) + viewLabel(standingsViewConstructor, view);
  out += "\n\n";
  out += drv ? renderDriverStandings() : renderTeamStandings();
  out += "\n";
  out += helpBar(kHints, width);
  return out;
}

}  // namespace lapdeck::ui
