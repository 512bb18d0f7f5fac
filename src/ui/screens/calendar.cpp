// The Calendar tab: every meeting of the selected season in one scrollable table, the next race
// marked; Enter hands the chosen meeting to the Race tab.
#include "ui/screens/calendar.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/format.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/mouse.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {

namespace {

struct Columns {
  int grandPrix = 0;
  int circuit = 0;  // 0: no circuit column
  int country = 0;
};

// The Grand Prix name gives way first: width 50 leaves it 20 cells, and from 54 up it has its full
// 24. Below 40 the width counts as 40, which keeps at least 10 cells. From 90 the circuit column
// joins.
Columns columnsFor(int width) {
  int w = width < 40 ? 40 : width;
  if (w < 90) return {std::min(w - 30, 24), 0, 14};
  if (w < 120) return {30, 22, 18};
  return {34, 26, 18};
}

}  // namespace

tui::Cmd fetchMeetings(api::ClientRef client, int64_t year) {
  meetingsLoadedMsg msg;
  msg.year = year;
  return loadCmd(std::move(msg), &meetingsLoadedMsg::meetings,
                 [client = std::move(client), year] { return client->GetMeetingsForYear(year); });
}

CalendarModel NewCalendarModel(api::ClientRef client, int year) {
  CalendarModel m;
  m.client = std::move(client);
  m.year = year;
  // Set before any request, so that the first View shows the spinner and Update lets its ticks
  // through.
  m.loading = true;
  m.spinner = brailleSpinner();
  return m;
}

tui::Cmd CalendarModel::Init() { return tui::Batch({spinner.Tick(), fetchMeetings(client, year)}); }

namespace {

const std::vector<std::string> kHints = {"y season",   "j/k navigate", "g/G top/bottom",
                                         "^d/^u page", "enter select", "q quit"};

}  // namespace

int CalendarModel::visibleRows() const {
  // Title, blank, header, rule above the rows; a blank and the help below, and the Showing
  // line with its blank when the rows do not all fit.
  const int free = screenRows(height) - 5 - lineCount(helpBar(kHints, width));
  const int n = static_cast<int>(meetings.size());
  // With 20 rows free, 20 meetings fill them all, but 24 meetings get 18 rows and the Showing line
  // takes the other two. The minimum holds even when the terminal is too short for it.
  return std::max(n <= free ? free : free - 2, kMinContentRows);
}

// Takes the first match in list order, so the result is the next race only while the meetings come
// in date order. On the Saturday of a Friday to Sunday meeting the start has passed but the end
// has not, so that meeting is chosen. One without a readable start is passed over.
int CalendarModel::findNextRaceIndex() const {
  TimePoint now = Now();
  for (size_t i = 0; i < meetings.size(); ++i) {
    auto start = meetingStart(meetings[i]);
    if (start && *start > now) return static_cast<int>(i);
    // A weekend under way is the current one until its end.
    auto end = parseRFC3339(meetings[i].DateEnd);
    if (start && end && now < *end) return static_cast<int>(i);
  }
  return meetings.empty() ? 0 : static_cast<int>(meetings.size()) - 1;
}

// To be called after a change to the cursor, the list or the height, since the scroll offset
// depends on all three.
void CalendarModel::ensureCursorVisible() {
  scroll = fitScroll(cursor, scroll, static_cast<int>(meetings.size()), visibleRows());
}

tui::Cmd CalendarModel::SetYear(int season) {
  // Set before Init, which requests this year; Update also compares answers with it. The old
  // meetings stay in memory, hidden by the loading screen.
  year = season;
  err.reset();
  loading = true;
  return Init();
}

tui::Cmd CalendarModel::Update(const tui::Msg& msg) {
  if (tui::As<tui::SpinnerTickMsg>(msg)) {
    // Dropping the tick ends the animation, so each new load has to send a first tick of its own,
    // as Init and the retry below do.
    if (!loading) return {};
    return spinner.Update(msg);
  }
  if (auto* loaded = tui::As<meetingsLoadedMsg>(msg)) {
    // An answer for a season that is no longer selected must not overwrite the current one.
    if (loaded->year != year) return {};
    loading = false;
    if (loaded->err) {
      err = loaded->err;
      return {};
    }
    meetings = loaded->meetings;
    // The old cursor may lie past the end of the new list, so it is placed afresh before the
    // scroll offset is fitted to it.
    cursor = findNextRaceIndex();
    ensureCursorVisible();
    return {};
  }
  if (auto* size = tui::As<tui::WindowSizeMsg>(msg)) {
    width = size->width;
    height = size->height;
    ensureCursorVisible();
    return {};
  }
  if (auto* mouse = tui::As<tui::MouseMsg>(msg)) return updateMouse(*mouse);
  auto* key = tui::As<tui::KeyMsg>(msg);
  if (!key) return {};

  const int n = static_cast<int>(meetings.size());
  const int v = visibleRows();
  if (matchKey(*key, GlobalKeys.Retry)) {
    // Retry acts only on a failed load; otherwise the key does nothing here.
    if (!err) return {};
    err.reset();
    loading = true;
    return tui::Batch({spinner.Tick(), fetchMeetings(client, year)});
  }
  if (moveListCursor(*key, cursor, scroll, n, v)) return {};
  if (matchKey(*key, GlobalKeys.Enter) && n > 0 && cursor >= 0 && cursor < n) {
    // The meeting is copied into the command, so a later load that replaces the list cannot change
    // what was selected.
    return tui::Cmd::Immediate(
        [selected = meetings[cursor]]() -> tui::Msg { return meetingSelectedMsg{selected}; });
  }
  return {};
}

// Rows count from 0, so the four lines that View draws first put the list at 4. A line added above
// the rows there must be added here too, or clicks land on the wrong meeting.
ListArea CalendarModel::rowsArea() const {
  // Under the title, a blank line, the column names and the rule.
  return {.top = 4,
          .first = scroll,
          .shown = visibleRows(),
          .count = static_cast<int>(meetings.size())};
}

// A click moves the cursor to its row, a double click opens the row as Enter does, and the wheel
// moves the cursor as the arrows do.
tui::Cmd CalendarModel::updateMouse(const tui::MouseMsg& m) {
  // No rows are drawn in these states, so a click has nothing to hit.
  if (loading || err) return {};
  const int n = static_cast<int>(meetings.size());
  if (wheelList(m, cursor, scroll, n, visibleRows()) || !isLeftClick(m)) return {};
  const std::optional<int> row = itemAt(rowsArea(), m.x, m.y);
  if (!row) return {};
  // Moved on the first click already, so the Enter sent after a double click opens this row.
  cursor = *row;
  if (!clicks.Click(*row)) return {};
  return Update(tui::KeyFromName("enter"));
}

std::string CalendarModel::View() const {
  // Loading comes first, then the error, then the empty list: meetings can still hold the season
  // shown before.
  if (loading) {
    return "\n  " + spinner.View() + "  " +
           loadingText(client, Sprintf("Loading %d calendar...", year));
  }
  if (err) {
    return errorBlock(*err, width);
  }
  if (meetings.empty()) {
    return styleMuted.Render(Sprintf("\n  No meetings found for %d.\n", year));
  }

  const int w = width < 40 ? 40 : width;
  const Columns cols = columnsFor(width);
  const bool wide = cols.circuit > 0;

  std::string out = tui::Style()
                        .Bold()
                        .Foreground(colorAccent)
                        .Render(Sprintf("  FORMULA 1 %d RACE CALENDAR", year));
  out += "\n\n";

  std::vector<std::string> titles = {padRight("RD", 3), padRight("S", 1),
                                     padRight("GRAND PRIX", cols.grandPrix)};
  if (wide) titles.push_back(padRight("CIRCUIT", cols.circuit));
  titles.push_back(padRight("COUNTRY", cols.country));
  titles.push_back(padRight("DATES", 14));
  const std::string header = joinColumns(titles);
  out += tui::Style().Bold().Foreground(colorMuted).Render(header);
  out += "\n  ";
  out += divider(std::min(w - 6, tui::VisibleWidth(header)));
  out += "\n";

  const TimePoint now = Now();
  const int next = findNextRaceIndex();
  const int n = static_cast<int>(meetings.size());
  const int v = visibleRows();
  // One past the last row drawn, which also makes it the number of that row counted from 1 in the
  // Showing line.
  const int end = std::min(n, scroll + v);
  const tui::Style nextRound = tui::Style().Bold().Foreground(colorAccent);
  const tui::Style otherRound = tui::Style().Foreground(colorMuted);
  const tui::Style nextRow = tui::Style().Bold().Foreground(colorText);
  for (int i = scroll; i < end; ++i) {
    const models::Meeting& m = meetings[i];
    const bool isNext = i == next;
    // The round is the place in the list, not a field of the meeting. Padding comes before the
    // colour is applied, so "R9 " and "R10" take the same 3 cells.
    std::string round = padRight(i + 1 < 10 ? Sprintf("R%d ", i + 1) : Sprintf("R%d", i + 1), 3);
    std::vector<std::string> cells = {
        (isNext ? nextRound : otherRound).Render(round),
        padRightVisible(meetingStatus(m, now, isNext), 1),
        padRight(truncate(m.MeetingName, cols.grandPrix), cols.grandPrix)};
    if (wide) cells.push_back(padRight(truncate(m.CircuitShortName, cols.circuit), cols.circuit));
    // Three cells go to the flag and its space: a 14-cell column leaves 11 for the name.
    cells.push_back(
        padRight(countryFlag(m.CountryCode) + " " + truncate(m.CountryName, cols.country - 3),
                 cols.country));
    cells.push_back(styleMuted.Render(formatMeetingDates(m)));
    std::string row = joinColumns(cells);
    // The cursor's style wins where the cursor is on the next race.
    if (i == cursor) {
      row = styleSelected.Render(row);
    } else if (isNext) {
      row = nextRow.Render(row);
    }
    out += row;
    out += "\n";
  }

  // Uses the two lines that visibleRows kept back. With scroll 6, 10 rows and 24 meetings it reads
  // "Showing 7-16 of 24 races".
  if (v < n) {
    out += styleMuted.Render(Sprintf("\n  Showing %d-%d of %d races", scroll + 1, end, n));
    out += "\n";
  }
  out += "\n";
  out += helpBar(kHints, width);
  return out;
}

}  // namespace lapdeck::ui
