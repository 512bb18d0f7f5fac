// The Race tab: one meeting's sessions and, for the chosen session, its classification, driver
// list, race-control feed, latest weather and overtakes ranking.
#include "ui/screens/race.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/config.hpp"
#include "ui/common/format.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/mouse.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {

namespace {

// The panels' frame pads its content by a column on each side.
constexpr int kBorderPadding = 2;
// The screen keeps two columns clear on either side of the terminal.
constexpr int kSideColumns = 4;
// Cells of one weather reading ("-12.3°C", "100%", "12.3m/s"); wider ones are broken data.
constexpr int kReadingWidth = 8;

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

struct DriverIdentity {
  std::string acronym;
  std::string bar;
  std::string teamName;
  bool favourite = false;
};

DriverIdentity identityOf(const std::map<int64_t, models::Driver>& drivers, int64_t number) {
  models::Driver d;
  if (auto it = drivers.find(number); it != drivers.end()) d = it->second;
  DriverIdentity id;
  // No number (null reads as 0) is no car: "#0" would name one.
  if (!d.NameAcronym.empty()) {
    id.acronym = d.NameAcronym;
  } else {
    id.acronym = number == 0 ? "--" : fitCell(Sprintf("#%lld", static_cast<long long>(number)), 4);
  }
  id.bar = tui::Style().Foreground(driverTeamColor(d)).Render("┃");
  id.teamName = d.TeamName;
  id.favourite = isFavourite(d.NameAcronym, number, d.TeamName);
  return id;
}

struct FlagLook {
  const tui::Style* style;
  const char* icon;
};

FlagLook flagLook(const std::string& flag) {
  if (flag == "RED") return {&styleFlagRed, "🔴"};
  if (flag == "BLUE") return {&styleFlagBlue, "🔵"};
  if (flag == "GREEN") return {&styleFlagGreen, "🟢"};
  if (flag == "YELLOW" || flag == "DOUBLE YELLOW") return {&styleFlagYellow, "🟡"};
  if (flag == "CHEQUERED") return {&styleFlagChequered, "🏁"};
  return {&styleMuted, "  "};
}

// In the clock the schedule uses; a stamp that does not parse shows its own HH:MM characters.
std::string raceControlTime(const std::string& date, const std::string& gmtOffset) {
  if (auto t = parseRFC3339(date)) return formatShown(*t, gmtOffset, timeOfDayPattern());
  if (codePointCount(date) < 16) return "--:--";
  return codePointSlice(date, 11, 5);
}

std::string pillDate(const std::string& dateStart, const std::string& gmtOffset) {
  if (codePointCount(dateStart) < 10) return "";
  if (auto t = parseRFC3339(dateStart)) return formatShown(*t, gmtOffset, "%a %e");
  return codePointSlice(dateStart, 0, 10);
}

// One qualifying phase of a result's list of times; "--" for a phase not reached.
std::string phaseTime(const models::DynValue& duration, size_t phase) {
  if (duration.kind != models::DynValue::Kind::List || phase >= duration.list.size()) return "--";
  const models::DynValue& t = duration.list[phase];
  return t.kind == models::DynValue::Kind::Number ? formatSeconds(t.number) : "--";
}

// DNF, DNS or DSQ in place of a place the classification does not give.
std::string positionCell(const models::SessionResult& r) {
  if (r.DNF) return styleDNF.Render("DNF");
  if (r.DNS) return styleDNF.Render("DNS");
  if (r.DSQ) return styleDNF.Render("DSQ");
  return renderPosition(r.Position);
}

// The last phase a driver set a time in, named: "Q2 1:30.319".
std::string namedPhaseTime(const models::DynValue& duration) {
  if (duration.kind != models::DynValue::Kind::List) return formatDuration(duration);
  for (size_t q = duration.list.size(); q-- > 0;) {
    if (duration.list[q].kind == models::DynValue::Kind::Number) {
      return Sprintf("Q%zu ", q + 1) + formatSeconds(duration.list[q].number);
    }
  }
  return "--";
}

}  // namespace

tui::Cmd fetchSessions(api::ClientRef client, int64_t meetingKey) {
  sessionsLoadedMsg msg;
  msg.meetingKey = meetingKey;
  return loadCmd(std::move(msg), &sessionsLoadedMsg::sessions,
                 [client, meetingKey] { return client->GetSessionsForMeeting(meetingKey); });
}

namespace {

// One of the five per-session loads, its answer tagged with the session asked for.
template <class M, class T, class Get>
tui::Cmd sessionLoad(int64_t sessionKey, std::vector<T> M::*list, Get get) {
  M msg;
  msg.sessionKey = sessionKey;
  return loadCmd(std::move(msg), list, [get, sessionKey] { return get(sessionKey); });
}

}  // namespace

namespace {

tui::Cmd fetchResults(api::ClientRef client, int64_t sessionKey) {
  return sessionLoad(sessionKey, &sessionResultsLoadedMsg::results,
                     [client](int64_t k) { return client->GetSessionResult(k); });
}
tui::Cmd fetchDrivers(api::ClientRef client, int64_t sessionKey) {
  return sessionLoad(sessionKey, &sessionDriversLoadedMsg::drivers,
                     [client](int64_t k) { return client->GetDriversForSession(k); });
}
tui::Cmd fetchRaceControl(api::ClientRef client, int64_t sessionKey) {
  return sessionLoad(sessionKey, &raceControlLoadedMsg::messages,
                     [client](int64_t k) { return client->GetRaceControl(k); });
}
tui::Cmd fetchWeather(api::ClientRef client, int64_t sessionKey) {
  return sessionLoad(sessionKey, &weatherLoadedMsg::weather,
                     [client](int64_t k) { return client->GetWeather(k); });
}
tui::Cmd fetchOvertakes(api::ClientRef client, int64_t sessionKey) {
  return sessionLoad(sessionKey, &overtakesLoadedMsg::overtakes,
                     [client](int64_t k) { return client->GetOvertakesForSession(k); });
}

}  // namespace

tui::Cmd fetchSessionData(api::ClientRef client, int64_t sessionKey) {
  return tui::Batch({
      fetchResults(client, sessionKey),
      fetchDrivers(client, sessionKey),
      fetchRaceControl(client, sessionKey),
      fetchWeather(client, sessionKey),
      fetchOvertakes(client, sessionKey),
  });
}

RaceDetailModel NewRaceDetailModel(api::ClientRef client) {
  RaceDetailModel m;
  m.client = std::move(client);
  m.spinner = brailleSpinner();
  return m;
}

tui::Cmd RaceDetailModel::Init() { return spinner.Tick(); }

void RaceDetailModel::SetSize(int w, int h) {
  if (w != width || h != height) contentChanged();
  width = w;
  height = h;
  if (!rcReady) initViewport(feedWidth(), 3);
  fitRaceControl();
}

int RaceDetailModel::drawWidth() const { return std::max(width - kSideColumns, 40); }

int RaceDetailModel::feedWidth() const {
  const int W = drawWidth();
  return W >= 100 ? W * 45 / 100 - 8 : W - 6;
}

void RaceDetailModel::initViewport(int w, int h) {
  rcView = tui::Viewport(w, h);
  rcReady = true;
  updateRCViewport();
}

void RaceDetailModel::contentChanged() { layoutCache.reset(); }

void RaceDetailModel::updateRCViewport() {
  contentChanged();
  if (!rcReady) return;
  rcMarks = feedMarks();
  countFeedLines();
  rcView.GotoBottom();
}

void RaceDetailModel::fitRaceControl() {
  if (!rcReady) return;
  const bool atBottom = rcView.AtBottom();
  if (rcView.width() != feedWidth()) {
    // The first message in view stays first at the new width.
    const int first = messageAt(rcView.YOffset());
    rcView.SetWidth(feedWidth());
    countFeedLines();
    contentChanged();
    rcView.SetYOffset(rcLineStart[static_cast<size_t>(first)]);
  }
  rcView.SetHeight(std::max(layout().feedRows, 1));
  if (atBottom) {
    rcView.GotoBottom();
  } else {
    rcView.SetYOffset(rcView.YOffset());
  }
  if (results) {
    resultsScroll = fitScroll(resultsCursor, resultsScroll, static_cast<int>(results->size()),
                              resultsVisibleRows());
  }
}

raceLayout RaceDetailModel::layout() const {
  // The help line gains or loses a row as the results come and go.
  const int help = lineCount(helpLine());
  if (!layoutCache || help != layoutHelpLines) {
    layoutCache = computeLayout();
    layoutHelpLines = help;
  }
  return *layoutCache;
}

namespace {

// Where each item starts a line of its own when items of these widths flow into `room` cells
// after a two-cell indent, two cells apart; an item is never split.
std::vector<bool> flowBreaks(const std::vector<int>& widths, int room) {
  std::vector<bool> breaks;
  int used = 2;
  for (const int iw : widths) {
    const bool brk = used > 2 && used + 2 + iw > room;
    if (brk) used = 2;
    breaks.push_back(brk);
    used += (used > 2 ? 2 : 0) + iw;
  }
  return breaks;
}

// The panel's own padding takes two cells of `width`.
int weatherRoom(int width) { return std::max(width - 2, 20); }

constexpr int kRankedShown = 5;

// Ties keep driver-number order, so the ranking does not jump between loads.
std::vector<rankedDriver> rankOvertakes(const std::vector<models::Overtake>& overtakes) {
  std::map<int64_t, driverOvertakes> counts;
  for (const auto& o : overtakes) {
    auto& a = counts[o.OvertakingDriverNumber];
    a.driverNum = o.OvertakingDriverNumber;
    ++a.overtaking;
    auto& b = counts[o.OvertakenDriverNumber];
    b.driverNum = o.OvertakenDriverNumber;
    ++b.overtaken;
  }
  std::vector<rankedDriver> ranked;
  ranked.reserve(counts.size());
  for (const auto& [num, c] : counts) ranked.push_back({c.driverNum, c.overtaking, c.overtaken});
  std::stable_sort(ranked.begin(), ranked.end(), [](const rankedDriver& a, const rankedDriver& b) {
    return a.overtaking > b.overtaking;
  });
  return ranked;
}

}  // namespace

int RaceDetailModel::weatherLines(int width) const {
  // The title, then the error or the no-data line, or the items' lines.
  if (weather.empty()) return 2;
  const std::vector<bool> breaks = flowBreaks(weatherItemWidths, weatherRoom(width));
  return 2 + static_cast<int>(std::count(breaks.begin(), breaks.end(), true));
}

int RaceDetailModel::overtakesLines() const {
  // The title, then the error or the no-data line, or the total and the drivers ranked.
  if (overtakes.empty()) return 2;
  return 2 + static_cast<int>(std::min(rankedOvertakes.size(), size_t{kRankedShown}));
}

raceLayout RaceDetailModel::computeLayout() const {
  const int W = drawWidth();
  const int rows = screenRows(height);
  const int specResults = std::max(rows - 20, 5);
  const int help = lineCount(helpLine());
  constexpr int kTop = 5;  // title, subtitle, blank, pills, blank
  raceLayout l;
  if (height <= 0) {
    // No size yet: the rows the screen is laid out with before the first resize.
    l.resultsRows = specResults;
    l.feedRows = W >= 100 ? 3 : 8;
    return l;
  }
  if (W >= 100) {
    const int R = W - W * 55 / 100 - 6;
    const int panel = rows - kTop - help;  // the taller panel, borders included
    // Borders, title, header, rule and the blank line the panel's last "\n" leaves.
    l.resultsRows = std::clamp(panel - 6, 1, specResults);
    // Borders, the blank lines after the weather and the overtakes, the title, the last line.
    l.feedRows = std::max(panel - 2 - weatherLines(R) - overtakesLines() - 4, 1);
    return l;
  }
  const int weather = weatherLines(W - 4);
  const int ranked = overtakesLines() - 2;
  // The feed shows no more than its lines, eight at most.
  const int specFeed = 8;
  const int feedLines = std::min(rcReady ? std::max(rcView.TotalLines(), 1) : 1, specFeed);
  const int resultLines = results && !results->empty() ? static_cast<int>(results->size()) : 1;
  // Results (title, header, rule, then a blank), weather and overtakes (each and a blank), the
  // feed's title, its lines and the more-messages line.
  const int others = weather + 1 + 2 + ranked + 1 + 1 + feedLines + 1;
  const int base = kTop + 4 + help;
  if (base + resultLines + others <= rows) {
    // Everything fits: the results take the rows left over.
    l.resultsRows = rows - base - others;
    l.feedRows = specFeed;
    l.overtakeRows = ranked;
    return l;
  }
  l.compact = true;
  // Short: eight result rows (where there are), then three feed lines, then the weather and
  // the ranking while they fit; what is left goes to the results, then to the feed.
  int avail = std::max(rows - (kTop + 3 + help + 1), 2);
  l.resultsRows = std::clamp(std::min(resultLines, 8), 1, std::max(avail - 1, 1));
  avail -= l.resultsRows;
  l.feedRows = std::clamp(std::min(feedLines, 3), 1, std::max(avail, 1));
  avail -= l.feedRows;
  l.showWeather = avail >= weather;
  if (l.showWeather) avail -= weather;
  l.showOvertakes = avail >= 2;
  if (l.showOvertakes) {
    l.overtakeRows = std::min(ranked, avail - 2);
    avail -= 2 + l.overtakeRows;
  }
  const int moreResults = std::clamp(resultLines - l.resultsRows, 0, std::max(avail, 0));
  l.resultsRows += moreResults;
  avail -= moreResults;
  l.feedRows += std::clamp(feedLines - l.feedRows, 0, std::max(avail, 0));
  return l;
}

int RaceDetailModel::hiddenMessages() const {
  const int total = rcView.TotalLines();
  if (!rcReady || total == 0 || rcMsgs.empty()) return 0;
  const int off = std::clamp(rcView.YOffset(), 0, total - 1);
  const int last = std::min(off + rcView.height(), total) - 1;
  return messageAt(off) + (static_cast<int>(rcMsgs.size()) - 1 - messageAt(last));
}

const std::string& RaceDetailModel::helpLine() const {
  const int w = drawWidth();
  const bool list = resultsShown();
  if (w != helpWidth || list != helpForResults) {
    std::vector<std::string> hints = {"[/] sessions", "enter load", "K/J scroll RC", "b back",
                                      "q quit"};
    // The list's keys only while there is a list to move in.
    if (list) hints.insert(hints.begin() + 2, {"j/k results", "g/G top/bottom"});
    helpCache = helpBar(hints, w);
    // The clock key joins where it takes no row from the feed.
    hints.insert(hints.end() - 2, "t local/track");
    if (std::string with = helpBar(hints, w); lineCount(with) <= lineCount(helpCache)) {
      helpCache = std::move(with);
    }
    helpWidth = w;
    helpForResults = list;
  }
  return helpCache;
}

void RaceDetailModel::checkResultsLoaded() {
  if (results) loadingResults = false;
}

int RaceDetailModel::resultsVisibleRows() const { return layout().resultsRows; }

namespace {

// A session yet to start has no data to ask for: its tab shows the schedule.
bool notStarted(const models::Session& s, TimePoint now) {
  const auto start = parseRFC3339(s.DateStart);
  return start && *start > now;
}

}  // namespace

tui::Cmd RaceDetailModel::startSessionLoad(const models::Session& s) {
  selectedSession = s;
  const bool ahead = notStarted(s, Now());
  loadingResults = !ahead;
  results.reset();
  rcMsgs.clear();
  weather.clear();
  overtakes.clear();
  rankedOvertakes.clear();
  buildWeatherItems();
  resultsCursor = 0;
  resultsScroll = 0;
  drivers = {};
  errResults.reset();
  clearPanelErrors();
  // The feed empties with the other panels: a failed race-control load must not leave the
  // previous session's messages under the new pill.
  updateRCViewport();
  if (ahead) return {};
  return tui::Batch({spinner.Tick(), fetchSessionData(client, s.SessionKey)});
}

void RaceDetailModel::clearPanelErrors() {
  contentChanged();
  errDrivers.reset();
  errRaceControl.reset();
  errWeather.reset();
  errOvertakes.reset();
}

tui::Cmd RaceDetailModel::retryPanels() {
  if (!selectedSession) return {};
  const int64_t key = selectedSession->SessionKey;
  std::vector<tui::Cmd> cmds;
  if (errDrivers) cmds.push_back(fetchDrivers(client, key));
  if (errRaceControl) cmds.push_back(fetchRaceControl(client, key));
  if (errWeather) cmds.push_back(fetchWeather(client, key));
  if (errOvertakes) cmds.push_back(fetchOvertakes(client, key));
  if (cmds.empty()) return {};
  clearPanelErrors();
  updateRCViewport();
  return tui::Batch(std::move(cmds));
}

void RaceDetailModel::openMeeting(const models::Meeting& m) {
  meeting = m;
  sessions.clear();
  results.reset();
  rcMsgs.clear();
  weather.clear();
  overtakes.clear();
  rankedOvertakes.clear();
  buildWeatherItems();
  selectedSession.reset();
  sessionCursor = 0;
  resultsCursor = 0;
  resultsScroll = 0;
  loadingSessions = true;
  loadingResults = false;
  errSessions.reset();
  errResults.reset();
  clearPanelErrors();
}

tui::Cmd RaceDetailModel::sessionsLoaded(const sessionsLoadedMsg& m) {
  // Only the answer to the load under way for the meeting shown is applied.
  if (!meeting || m.meetingKey != meeting->MeetingKey || !loadingSessions) return {};
  loadingSessions = false;
  if (m.err) {
    errSessions = m.err;
    return {};
  }
  sessions = m.sessions;
  if (sessions.empty()) return {};
  // The session running or run last; before the weekend, the first (which shows the schedule).
  const int latest = weekendNow(sessions, Now()).latestStarted;
  sessionCursor = std::max(latest, 0);
  return startSessionLoad(sessions[static_cast<size_t>(sessionCursor)]);
}

void RaceDetailModel::resultsLoaded(const sessionResultsLoadedMsg& m) {
  if (m.err) {
    errResults = m.err;
    loadingResults = false;
    return;
  }
  results = m.results;
  contentChanged();
  resultsCursor = 0;
  resultsScroll = 0;
  checkResultsLoaded();
}

// Each panel's answer: its data, or its failure shown in its place.
void RaceDetailModel::panelLoaded(const tui::Msg& msg) {
  contentChanged();
  if (auto* m = tui::As<sessionDriversLoadedMsg>(msg)) {
    errDrivers = m->err;
    if (!m->err) {
      for (const auto& d : m->drivers) drivers[d.DriverNumber] = d;
    }
    checkResultsLoaded();
  } else if (auto* m = tui::As<raceControlLoadedMsg>(msg)) {
    errRaceControl = m->err;
    if (!m->err) rcMsgs = std::move(m->messages);
    updateRCViewport();
  } else if (auto* m = tui::As<weatherLoadedMsg>(msg)) {
    errWeather = m->err;
    if (!m->err) {
      weather = m->weather;
      buildWeatherItems();
    }
  } else if (auto* m = tui::As<overtakesLoadedMsg>(msg)) {
    errOvertakes = m->err;
    if (!m->err) {
      overtakes = m->overtakes;
      rankedOvertakes = rankOvertakes(overtakes);
    }
  }
}

namespace {

// The session a per-session answer was asked for; 0 for any other message.
int64_t answerSession(const tui::Msg& msg) {
  if (auto* m = tui::As<sessionResultsLoadedMsg>(msg)) return m->sessionKey;
  if (auto* m = tui::As<sessionDriversLoadedMsg>(msg)) return m->sessionKey;
  if (auto* m = tui::As<raceControlLoadedMsg>(msg)) return m->sessionKey;
  if (auto* m = tui::As<weatherLoadedMsg>(msg)) return m->sessionKey;
  if (auto* m = tui::As<overtakesLoadedMsg>(msg)) return m->sessionKey;
  return 0;
}

bool isSessionAnswer(const tui::Msg& msg) {
  return tui::As<sessionResultsLoadedMsg>(msg) || tui::As<sessionDriversLoadedMsg>(msg) ||
         tui::As<raceControlLoadedMsg>(msg) || tui::As<weatherLoadedMsg>(msg) ||
         tui::As<overtakesLoadedMsg>(msg);
}

}  // namespace

tui::Cmd RaceDetailModel::Update(const tui::Msg& msg) {
  tui::Cmd cmd;
  if (auto* ws = tui::As<tui::WindowSizeMsg>(msg)) {
    SetSize(ws->width, ws->height);
  } else if (isSessionAnswer(msg)) {
    // An answer for a session no longer shown is dropped.
    if (!selectedSession || answerSession(msg) != selectedSession->SessionKey) return {};
    if (auto* m = tui::As<sessionResultsLoadedMsg>(msg)) {
      resultsLoaded(*m);
    } else {
      panelLoaded(msg);
    }
  } else if (tui::As<tui::SpinnerTickMsg>(msg)) {
    if (loadingSessions || loadingResults) cmd = spinner.Update(msg);
  } else if (auto* m = tui::As<meetingSelectedMsg>(msg)) {
    openMeeting(m->meeting);
    cmd = tui::Batch({fetchSessions(client, meeting->MeetingKey), spinner.Tick()});
  } else if (auto* m = tui::As<sessionsLoadedMsg>(msg)) {
    cmd = sessionsLoaded(*m);
  } else if (auto* k = tui::As<tui::KeyMsg>(msg)) {
    cmd = handleKey(*k);
  }
  const auto* mouse = tui::As<tui::MouseMsg>(msg);
  const bool clickTaken = mouse != nullptr && updateMouse(*mouse, cmd);

  // The feed scrolls with the wheel (but over the results) and with K/J; its viewport's own keys
  // (j/k, space, pgup/pgdown ...) only while no results list takes them, so that no key moves
  // both.
  const bool keyForResults = results && tui::As<tui::KeyMsg>(msg) != nullptr;
  if (rcReady && !clickTaken && !keyForResults) cmd = tui::Batch({cmd, rcView.Update(msg)});
  // A load may have changed the panels above the feed, and with them the feed's rows.
  fitRaceControl();
  return cmd;
}

tui::Cmd RaceDetailModel::handleKey(const tui::KeyMsg& key) {
  const int len = results ? static_cast<int>(results->size()) : 0;
  if (matchKey(key, GlobalKeys.Retry)) {
    if (errSessions && meeting) {
      errSessions.reset();
      loadingSessions = true;
      return tui::Batch({spinner.Tick(), fetchSessions(client, meeting->MeetingKey)});
    }
    if (errResults && selectedSession) {
      errResults.reset();
      clearPanelErrors();
      loadingResults = true;
      return tui::Batch({spinner.Tick(), fetchSessionData(client, selectedSession->SessionKey)});
    }
    return retryPanels();
  } else if (results &&
             moveListCursor(key, resultsCursor, resultsScroll, len, resultsVisibleRows())) {
    return {};
  } else if (matchKey(key, GlobalKeys.Enter)) {
    if (!sessions.empty() && sessionCursor < static_cast<int>(sessions.size())) {
      return startSessionLoad(sessions[sessionCursor]);
    }
  } else if (matchKey(key, RaceDetailKeys.ScrollUp)) {
    rcView.ScrollUp(3);
  } else if (matchKey(key, RaceDetailKeys.ScrollDown)) {
    rcView.ScrollDown(3);
  } else if (matchKey(key, RaceDetailKeys.PrevSession)) {
    if (sessionCursor > 0) --sessionCursor;
  } else if (matchKey(key, RaceDetailKeys.NextSession)) {
    if (sessionCursor < static_cast<int>(sessions.size()) - 1) ++sessionCursor;
  }
  return {};
}

namespace {

// The lines above the pills: the meeting's name and its place and dates, and a blank.
constexpr int kPillsLine = 3;
// Under the pills and a blank line: the results' title, column names and rule.
constexpr int kResultsTop = kPillsLine + 2 + 3;
// From this width the results are a panel inside a border.
constexpr int kPanelsWidth = 100;
constexpr int kPanelTopLines = 1;

}  // namespace

bool RaceDetailModel::resultsShown() const {
  return selectedSession && !loadingResults && !errResults && results && !results->empty() &&
         !notStarted(*selectedSession, Now());
}

ListArea RaceDetailModel::resultsArea() const {
  const bool shown = resultsShown();
  const int W = drawWidth();
  ListArea area{.top = kResultsTop,
                .first = std::max(resultsScroll, 0),
                .shown = resultsVisibleRows(),
                .count = shown ? static_cast<int>(results->size()) : 0};
  if (W >= kPanelsWidth) {
    area.top += kPanelTopLines;
    area.right = leftPanelWidth(W) + 2;  // and its border
  }
  return area;
}

int RaceDetailModel::leftPanelWidth(int W) { return W * 55 / 100; }

// A click on a pill opens its session (one on a "<" or ">" moves along as [ and ] do), one on a
// results row selects it; the wheel over the results moves their cursor. False when the message
// is left to the feed.
bool RaceDetailModel::updateMouse(const tui::MouseMsg& m, tui::Cmd& cmd) {
  const ListArea results = resultsArea();
  if (wheelRows(m) != 0) {
    if (!itemAt(results, m.x, m.y)) return false;
    wheelList(m, resultsCursor, resultsScroll, results.count, results.shown);
    return true;
  }
  if (!isLeftClick(m) || !meeting) return false;
  if (m.y == kPillsLine && !loadingSessions && !errSessions) {
    const PillRow row = pillRow();
    const std::optional<int> hit = spanAt(row.spans, m.x);
    if (!hit) return true;
    const int i = row.sessions[static_cast<size_t>(*hit)];
    if (i < 0 || i >= static_cast<int>(sessions.size())) {
      // The marks: one session back or on.
      sessionCursor =
          std::clamp(sessionCursor + (i < 0 ? -1 : 1), 0, static_cast<int>(sessions.size()) - 1);
      return true;
    }
    sessionCursor = i;
    const models::Session& s = sessions[static_cast<size_t>(i)];
    if (!selectedSession || selectedSession->SessionKey != s.SessionKey) {
      cmd = startSessionLoad(s);
    }
    return true;
  }
  if (auto row = itemAt(results, m.x, m.y)) resultsCursor = *row;
  return true;
}

std::string RaceDetailModel::View() const {
  // Styles are applied line by line so that no styled blank line carries padding into the next.
  if (!meeting) {
    return "\n" + styleMuted.Render("  Select a race from the Calendar tab (press 3).") + "\n\n" +
           helpBar({"3 calendar", "q quit"});
  }
  const int W = drawWidth();
  const bool wide = W >= kPanelsWidth;
  std::string out;
  const std::string& name = wide ? meeting->MeetingOfficialName : meeting->MeetingName;
  out += tui::Style()
             .Bold()
             .Foreground(colorAccent)
             .Render("  " + countryFlag(meeting->CountryCode) + " " + name) +
         "\n";
  out += "  " + styleMuted.Render(meeting->Location) + "  " + styleMuted.Render("·") + "  " +
         styleMuted.Render(formatMeetingDates(*meeting)) + "\n\n";
  out += renderSessionPills() + "\n\n";

  if (wide) {
    const int L = leftPanelWidth(W);
    const int R = W - L - 6;
    std::string left = stylePanelBorder.Width(L).Render(renderResults(L));
    std::string right = stylePanelBorder.Width(R).Render(renderRightPanel(R));
    out += tui::JoinHorizontal(tui::Top, {left, right}) + "\n";
  } else {
    const raceLayout l = layout();
    const std::string gap = l.compact ? "" : "\n";
    out += renderResults(W - 4) + gap;
    if (l.showWeather) out += renderWeatherCard(W - 4) + gap;
    if (l.showOvertakes) out += renderOvertakes(W - 4, l.overtakeRows) + gap;
    const int hidden = hiddenMessages();
    const std::string more =
        hidden > 0 ? styleMuted.Render(Sprintf("  ... %d more messages (K/J scroll)", hidden)) : "";
    out += styleSectionTitle.Render(feedTitle()) + (l.compact ? more : "") + "\n";
    if (rcReady && selectedSession) {
      // Only the lines there are, without the viewport's padding: stacked, nothing stands to
      // their right, and a short feed leaves no blank rows under it.
      for (std::string line : feedWindow()) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
      }
      if (!l.compact && !more.empty()) out += more + "\n";
    } else {
      out += styleMuted.Render("  No session selected.") + "\n";
    }
  }
  out += helpLine();
  return out;
}

std::string RaceDetailModel::renderSessionPills() const {
  if (loadingSessions)
    return "  " + spinner.View() + " " + loadingText(client, "Loading sessions...");
  if (errSessions) return panelError(*errSessions, drawWidth());
  return pillRow().line;
}

RaceDetailModel::PillRow RaceDetailModel::pillRow() const {
  std::vector<std::string> pills;
  const WeekendNow weekend = weekendNow(sessions, Now());
  const std::string offset = meeting ? meeting->GMTOffset : "";
  for (size_t i = 0; i < sessions.size(); ++i) {
    const auto& s = sessions[i];
    std::string text = s.SessionName + " " + pillDate(s.DateStart, offset);
    if (&s == weekend.live) text = "● " + text;
    if (selectedSession && s.SessionKey == selectedSession->SessionKey) {
      pills.push_back(styleSessionActive.Render(text));
    } else if (static_cast<int>(i) == sessionCursor) {
      pills.push_back(styleSessionCursor.Render(text));
    } else {
      pills.push_back(styleSessionInactive.Render(text));
    }
  }
  const int n = static_cast<int>(pills.size());
  std::vector<int> w;
  for (const auto& p : pills) w.push_back(tui::VisibleWidth(p));
  int first = 0, last = n - 1;
  int used = 2;
  for (int i = 0; i < n; ++i) used += w[static_cast<size_t>(i)] + (i > 0 ? 1 : 0);
  const int room = width - kSideColumns;
  if (room > 0 && used > room && n > 0) {
    // Too many for one line: a window of pills around the cursor, with a mark on each side that
    // has more, so the session the keys move to is always in view.
    first = last = std::clamp(sessionCursor, 0, n - 1);
    auto fits = [&](int a, int b) {
      int cells = 2 + (a > 0 ? 2 : 0) + (b < n - 1 ? 2 : 0);
      for (int i = a; i <= b; ++i) cells += w[static_cast<size_t>(i)] + (i > a ? 1 : 0);
      return cells <= room;
    };
    for (bool grew = true; grew;) {
      grew = false;
      if (last + 1 < n && fits(first, last + 1)) ++last, grew = true;
      if (first > 0 && fits(first - 1, last)) --first, grew = true;
    }
  }
  PillRow row;
  row.line = "  ";
  auto add = [&](const std::string& text, int cells, int session) {
    const int at = tui::VisibleWidth(row.line);
    row.line += text;
    row.spans.push_back({at, at + cells});
    row.sessions.push_back(session);
  };
  if (first > 0) add("<", 1, -1), row.line += " ";
  for (int i = first; i <= last; ++i) {
    if (i > first) row.line += " ";
    add(pills[static_cast<size_t>(i)], w[static_cast<size_t>(i)], i);
  }
  if (last < n - 1) row.line += " ", add(">", 1, n);
  return row;
}

namespace {

// Which columns the results show at a width, for the kind of session.
struct ResultsColumns {
  bool race = false, full = false, qualifying = false, phases = false, timeColumn = false;
  int teamW = 20, gapW = 12;
};

ResultsColumns resultsColumns(const std::string& sessionType, int width) {
  ResultsColumns c;
  c.race = sessionType == "Race";
  c.full = width >= 55;
  c.teamW = width < 70 ? 16 : 20;
  c.gapW = c.full ? 12 : 10;
  // The three phase times in place of the one time where they fit (each "  " plus 9 cells);
  // elsewhere the time names its phase.
  c.qualifying = !c.race && sessionType == "Qualifying";
  const int phasesWidth = 2 + 3 + 2 + 1 + 2 + 4 + 2 + c.teamW + 3 * 11;
  c.phases = c.qualifying && width >= phasesWidth;
  // The best time beside the phases where there is room for it too.
  c.timeColumn = !c.phases || width >= phasesWidth + 14;
  return c;
}

std::string resultsHeader(const ResultsColumns& c) {
  std::vector<std::string> head = {padRight("P", 3), " ", padRight("DRV", 4)};
  if (c.full) head.push_back(padRight("TEAM", c.teamW));
  if (c.race) {
    if (c.full) head.push_back(padLeft("LAPS", 4));
    head.push_back(padLeft("GAP", c.gapW));
    head.push_back(padLeft("PTS", 4));
  } else {
    if (c.phases) {
      for (const char* q : {"Q1", "Q2", "Q3"}) head.push_back(padLeft(q, 9));
    }
    if (c.timeColumn) head.push_back(padLeft("TIME", 12));
  }
  return "  " + join(head, "  ");
}

std::string resultRow(const models::SessionResult& r, const DriverIdentity& id,
                      const ResultsColumns& c) {
  std::vector<std::string> cells = {padRightVisible(positionCell(r), 3), id.bar,
                                    markFavourite(padRight(id.acronym, 4), id.favourite)};
  if (c.full) {
    cells.push_back(markFavourite(padRight(truncate(id.teamName, c.teamW), c.teamW),
                                  IsFavouriteTeam(id.teamName)));
  }
  if (c.race) {
    if (c.full) {
      cells.push_back(
          padLeft(fitCell(Sprintf("%lld", static_cast<long long>(r.NumberOfLaps)), 4), 4));
    }
    std::string gap = fitCell(formatGap(r), c.gapW);
    std::string styled = gap == "LEADER" ? styleLeader.Render(gap) : styleGap.Render(gap);
    cells.push_back(padLeftVisible(styled, c.gapW));
    cells.push_back(padLeft(formatFitted("%.0f", r.Points, 4), 4));
  } else {
    if (c.phases) {
      for (size_t q = 0; q < 3; ++q)
        cells.push_back(padLeft(fitCell(phaseTime(r.Duration, q), 9), 9));
    }
    if (c.timeColumn) {
      const bool named = c.qualifying && !c.phases;
      const std::string time = named ? namedPhaseTime(r.Duration) : formatDuration(r.Duration);
      cells.push_back(padLeft(fitCell(time, 12), 12));
    }
  }
  return "  " + join(cells, "  ");
}

}  // namespace

std::string RaceDetailModel::renderResults(int width) const {
  std::string out = styleSectionTitle.Render("RESULTS") + "\n";
  if (loadingResults) {
    return out + "  " + spinner.View() + " " + loadingText(client, "Loading results...") + "\n";
  }
  if (errResults) return out + panelError(*errResults, width - kBorderPadding) + "\n";
  if (!selectedSession) {
    return out + styleMuted.Render("  Press Enter to load session results.") + "\n";
  }
  if (notStarted(*selectedSession, Now())) return renderSchedule(width);
  if (!results || results->empty()) {
    return out + styleMuted.Render("  No results available.") + "\n";
  }
  const ResultsColumns cols = resultsColumns(selectedSession->SessionType, width);
  const std::string header = resultsHeader(cols);
  out += tui::Style().Foreground(colorMuted).Bold().Render(header) + "\n";
  out += "  " + divider(std::min(width - 4, tui::VisibleWidth(header))) + "\n";
  const int n = static_cast<int>(results->size());
  const int end = std::min(n, resultsScroll + resultsVisibleRows());
  for (int i = std::max(resultsScroll, 0); i < end; ++i) {
    const auto& r = (*results)[i];
    std::string row = resultRow(r, identityOf(drivers, r.DriverNumber), cols);
    if (i == resultsCursor) row = styleSelected.Render(row);
    out += row + "\n";
  }
  // The rows then lack their drivers' codes and colours: say why.
  if (errDrivers) out += panelError(*errDrivers, width - kBorderPadding) + "\n";
  return out;
}

namespace {

// A line as a viewport draws it: tabs expanded, cut to `width` cells and padded with blanks to
// them.
std::string shownLine(std::string_view line, int width) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string cut = line.find('\t') == std::string_view::npos
                        ? tui::CutVisible(line, width)
                        : tui::CutVisible(tui::ExpandTabs(line), width);
  cut.append(static_cast<size_t>(std::max(width - tui::VisibleWidth(cut), 0)), ' ');
  return cut;
}

}  // namespace

std::vector<std::string> RaceDetailModel::feedWindow() const {
  std::vector<std::string> out;
  const int off = rcView.YOffset();
  const int end = off + std::min(rcView.TotalLines(), rcView.height());
  if (end <= off) return out;
  const int width = rcView.width();
  if (rcMsgs.empty()) return {shownLine(emptyFeedLine(), width)};
  std::vector<FeedMark> fresh;
  const std::vector<FeedMark>& marks =
      rcMarks.size() == rcMsgs.size() ? rcMarks : (fresh = feedMarks());
  // Only the messages whose lines were counted have a place in the window.
  const int counted =
      std::min(static_cast<int>(rcLineStart.size()) - 1, static_cast<int>(rcMsgs.size()));
  int m = messageAt(off);
  int stop = end;
  // The window never opens on the tail of a message that began above it: it starts with the next
  // message, or, where none starts within the window, with that message's first line (else a
  // short feed would show nothing at all).
  if (m < counted && rcLineStart[static_cast<size_t>(m)] < off) {
    if (m + 1 < counted && rcLineStart[static_cast<size_t>(m) + 1] < end) {
      ++m;
    } else {
      stop = rcLineStart[static_cast<size_t>(m)] + (end - off);
    }
  }
  for (; m < counted && rcLineStart[static_cast<size_t>(m)] < stop; ++m) {
    const size_t i = static_cast<size_t>(m);
    const std::vector<std::string> lines = messageLines(i, marks[i], width);
    const int room = stop - rcLineStart[i];
    for (int p = 0; p < room && p < static_cast<int>(lines.size()); ++p) {
      out.push_back(shownLine(lines[static_cast<size_t>(p)], width));
    }
  }
  return out;
}

std::string RaceDetailModel::feedTitle() const {
  return "RACE CONTROL (" + clockLabel(meeting ? meeting->GMTOffset : "") + ")";
}

std::string RaceDetailModel::renderSchedule(int width) const {
  const std::string offset = meeting ? meeting->GMTOffset : "";
  std::string out =
      styleSectionTitle.Render(truncate("SCHEDULE (" + clockLabel(offset) + ")", width - 4)) + "\n";
  const TimePoint now = Now();
  const WeekendNow w = weekendNow(sessions, now);
  for (const auto& s : sessions) {
    const auto start = parseRFC3339(s.DateStart);
    const std::string when =
        start ? formatShown(*start, offset, "%a %d %b  " + std::string(timeOfDayPattern()))
              : std::string("--");
    std::string line = "  " + padRight(truncate(s.SessionName, 18), 18) + "  " + when;
    if (&s == w.live) {
      line = tui::Style().Bold().Foreground(colorText).Render(line) + "  " +
             styleLive.Render("● LIVE");
    } else {
      line = tui::Style().Foreground(start && *start > now ? colorText : colorMuted).Render(line);
    }
    out += line + "\n";
  }
  return out;
}

std::string RaceDetailModel::renderRightPanel(int width) const {
  std::string out = renderWeatherCard(width) + "\n" + renderOvertakes(width) + "\n" +
                    styleSectionTitle.Render(feedTitle());
  // Where the feed stands when it does not all fit (the narrow layout's hint is too long here).
  if (rcReady && selectedSession && rcView.TotalLines() > rcView.height()) {
    out += "  " + styleMuted.Render(
                      Sprintf("%d%%", static_cast<int>(std::lround(rcView.ScrollPercent() * 100))));
  }
  out += "\n";
  if (rcReady && selectedSession) {
    // The panel keeps its rows: the lines a cut message would have had stay blank at the foot.
    const std::vector<std::string> shown = feedWindow();
    for (int i = 0; i < rcView.height(); ++i) {
      out += (i < static_cast<int>(shown.size()) ? shown[static_cast<size_t>(i)] : "") + "\n";
    }
  } else {
    out += styleMuted.Render("  No session selected.") + "\n";
  }
  return out;
}

std::string RaceDetailModel::renderRaceControlContent() const {
  if (rcMsgs.empty()) return emptyFeedLine();
  const std::vector<FeedMark> marks = feedMarks();
  const int wrapAt = rcReady ? rcView.width() : 0;
  std::string out;
  for (size_t i = 0; i < rcMsgs.size(); ++i) {
    for (const std::string& line : messageLines(i, marks[i], wrapAt)) {
      if (!out.empty()) out += '\n';
      out += line;
    }
  }
  return out;
}

namespace {

// The words between single spaces, empty ones left out, as wrapWords splits them.
std::vector<std::string_view> spaceWords(std::string_view text) {
  std::vector<std::string_view> words;
  for (size_t start = 0; start <= text.size();) {
    const size_t sp = text.find(' ', start);
    const std::string_view word =
        text.substr(start, sp == std::string_view::npos ? sp : sp - start);
    start = sp == std::string_view::npos ? text.size() + 1 : sp + 1;
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

}  // namespace

// The lines wrapWords gives, from the words' widths measured once; a word wider than the line
// is cut, which wrapWords does.
std::vector<std::string> RaceDetailModel::wrapMeasured(const std::string& text,
                                                       const FeedMark& mark, int width) {
  const std::vector<std::string_view> words = spaceWords(text);
  if (mark.widestWord > width || words.size() != mark.words || words.empty()) {
    return wrapWords(text, width);
  }
  std::vector<std::string> out;
  std::string cur;
  int curWidth = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const int ww = mark.wordWidths[i];
    if (curWidth > 0 && curWidth + 1 + ww <= width) {
      cur += ' ';
      cur += words[i];
      curWidth += 1 + ww;
      continue;
    }
    if (curWidth > 0) out.push_back(std::move(cur));
    cur.assign(words[i]);
    curWidth = ww;
  }
  if (curWidth > 0 || out.empty()) out.push_back(std::move(cur));
  return out;
}

std::string RaceDetailModel::feedPrefix(const models::RaceControl& rc) const {
  const std::string time = raceControlTime(rc.Date, meeting ? meeting->GMTOffset : "");
  if (rc.Category.value == "Drs") return styleDRS.Render("  ▸ [" + time + "]");
  if (rc.Category.value == "SafetyCar") return styleSafetyCar.Render("  ⚠ [" + time + "]");
  FlagLook look = flagLook(rc.Flag.value);
  return look.style->Render(std::string("  ") + look.icon + " [" + time + "]");
}

std::vector<RaceDetailModel::FeedMark> RaceDetailModel::feedMarks() const {
  std::vector<FeedMark> marks;
  marks.reserve(rcMsgs.size());
  for (const auto& rc : rcMsgs) {
    FeedMark mark;
    mark.indent = tui::VisibleWidth(feedPrefix(rc)) + 1;
    mark.textWidth = tui::VisibleWidth(rc.Message);
    bool measured = true;
    for (const std::string_view word : spaceWords(rc.Message)) {
      const int w = tui::VisibleWidth(word);
      mark.widestWord = std::max(mark.widestWord, w);
      if (w > 255 || mark.words == FeedMark::kWords) measured = false;
      if (measured) mark.wordWidths[mark.words++] = static_cast<uint8_t>(w);
    }
    if (!measured) mark.words = 0;
    marks.push_back(mark);
  }
  return marks;
}

std::string RaceDetailModel::emptyFeedLine() const {
  if (errRaceControl) {
    return panelError(*errRaceControl, rcReady ? rcView.width() : drawWidth() - 4);
  }
  return styleMuted.Render("  No race control messages.");
}

std::vector<std::string> RaceDetailModel::messageLines(size_t i, const FeedMark& mark,
                                                       int wrapAt) const {
  const std::string& text = rcMsgs[i].Message;
  const std::string prefix = feedPrefix(rcMsgs[i]);
  if (wrapAt <= 0 || mark.indent + mark.textWidth <= wrapAt) return {prefix + " " + text};
  std::vector<std::string> lines = wrapMeasured(text, mark, std::max(wrapAt - mark.indent, 8));
  for (size_t p = 0; p < lines.size(); ++p) {
    lines[p].insert(0, p == 0 ? prefix + " " : std::string(static_cast<size_t>(mark.indent), ' '));
  }
  return lines;
}

// Counts the lines wrapMeasured gives, without building them.
int RaceDetailModel::messageLineCount(const std::string& text, const FeedMark& mark, int wrapAt) {
  if (wrapAt <= 0 || mark.indent + mark.textWidth <= wrapAt) return 1;
  const int width = std::max(wrapAt - mark.indent, 8);
  if (mark.widestWord > width || mark.words == 0) {
    return static_cast<int>(wrapWords(text, width).size());
  }
  int lines = 0;
  int used = 0;
  for (size_t w = 0; w < mark.words; ++w) {
    const int ww = mark.wordWidths[w];
    if (used > 0 && used + 1 + ww <= width) {
      used += 1 + ww;
      continue;
    }
    if (used > 0) ++lines;
    used = ww;
  }
  return lines + (used > 0 || lines == 0 ? 1 : 0);
}

void RaceDetailModel::countFeedLines() {
  if (rcMarks.size() != rcMsgs.size()) rcMarks = feedMarks();
  const int wrapAt = rcView.width();
  rcLineStart.assign(1, 0);
  rcLineStart.reserve(rcMsgs.size() + 1);
  for (size_t i = 0; i < rcMsgs.size(); ++i) {
    rcLineStart.push_back(rcLineStart.back() +
                          messageLineCount(rcMsgs[i].Message, rcMarks[i], wrapAt));
  }
  // Without messages the feed is the one line saying so.
  if (rcMsgs.empty()) rcLineStart.push_back(1);
  rcView.SetLineCount(rcLineStart.back());
}

int RaceDetailModel::messageAt(int line) const {
  if (rcLineStart.size() < 2) return 0;
  const auto after = std::upper_bound(rcLineStart.begin(), rcLineStart.end() - 1, line);
  return std::max(static_cast<int>(after - rcLineStart.begin()) - 1, 0);
}

void RaceDetailModel::buildWeatherItems() {
  weatherItems.clear();
  weatherItemWidths.clear();
  if (weather.empty()) return;
  const auto& w = weather.back();
  weatherItems = {
      w.Rainfall > 0 ? styleRain.Render("🌧 Rain") : styleDry.Render("☀ Dry"),
      styleWeatherLabel.Render("Air:") + " " +
          styleWeatherValue.Render(temperatureReading(w.AirTemperature, kReadingWidth)),
      styleWeatherLabel.Render("Track:") + " " +
          styleWeatherValue.Render(temperatureReading(w.TrackTemperature, kReadingWidth)),
      styleWeatherLabel.Render("Humidity:") + " " +
          styleWeatherValue.Render(formatFitted("%.0f%%", w.Humidity, kReadingWidth)),
      styleWeatherLabel.Render("Wind:") + " " +
          styleWeatherValue.Render((w.WindDirection ? windArrow(*w.WindDirection) : "-") + " ") +
          windSpeedReading(w.WindSpeed, kReadingWidth)};
  for (const auto& item : weatherItems) weatherItemWidths.push_back(tui::VisibleWidth(item));
}

std::string RaceDetailModel::renderWeatherCard(int width) const {
  std::string out = styleSectionTitle.Render("WEATHER") + "\n";
  if (weather.empty() && errWeather)
    return out + panelError(*errWeather, width - kBorderPadding) + "\n";
  if (weather.empty()) return out + styleMuted.Render("  No weather data.") + "\n";
  const std::vector<bool> breaks = flowBreaks(weatherItemWidths, weatherRoom(width));
  std::string line = "  ";
  for (size_t i = 0; i < weatherItems.size(); ++i) {
    if (breaks[i]) {
      out += line + "\n";
      line = "  ";
    } else if (i > 0) {
      line += "  ";
    }
    line += weatherItems[i];
  }
  return out + line + "\n";
}

std::string RaceDetailModel::renderOvertakes(int width) const {
  return renderOvertakes(width, kRankedShown);
}

std::string RaceDetailModel::renderOvertakes(int width, int rows) const {
  std::string out = styleSectionTitle.Render("OVERTAKES") + "\n";
  if (overtakes.empty() && errOvertakes)
    return out + panelError(*errOvertakes, width - kBorderPadding) + "\n";
  if (overtakes.empty()) return out + styleMuted.Render("  No overtake data.") + "\n";
  out += "  " + styleWeatherLabel.Render("Total:") + " " +
         tui::Style().Foreground(colorGold).Bold().Render(
             Sprintf("%d", static_cast<int>(overtakes.size()))) +
         "\n";

  static const tui::Style gained = tui::Style().Foreground(colorGreen).Bold();
  static const tui::Style lost = tui::Style().Foreground(colorAccent);
  const auto& ranked = rankedOvertakes;
  const size_t shown =
      std::min(ranked.size(), static_cast<size_t>(std::clamp(rows, 0, kRankedShown)));
  for (size_t i = 0; i < shown; ++i) {
    const auto& r = ranked[i];
    DriverIdentity id = identityOf(drivers, r.driverNum);
    out += "  " + id.bar + " " + padRight(id.acronym, 4) + "  " +
           gained.Render(Sprintf("+%lld", static_cast<long long>(r.overtaking))) + " " +
           lost.Render(Sprintf("-%lld", static_cast<long long>(r.overtaken))) + "\n";
  }
  return out;
}

}  // namespace lapdeck::ui
