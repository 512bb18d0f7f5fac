// The Drivers tab: a fuzzy-searchable driver list and, for one driver, a race analysis
// (position history, tyre stints, lap times, pit stops, team radio) in a scrollable viewport.
#include "ui/screens/drivers.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "tui/fuzzy.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/clock.hpp"
#include "ui/common/config.hpp"
#include "ui/common/format.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/mouse.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {

namespace {

constexpr int64_t kDriverListSession = 9999;

constexpr const auto& kBlocks = kBarBlocks;

std::string fg(std::string_view color, std::string_view text, bool bold = false) {
  return tui::Style().Foreground(color).Bold(bold).Render(text);
}

// Band colours shared by the position chart (0 = best, 1 = worst).
std::string_view bandColor(double norm) {
  if (norm < 0.25) return colorGreen;
  if (norm < 0.5) return colorGold;
  if (norm < 0.75) return colorOrange;
  return colorAccent;
}

// Cells of a line in the detail viewport.
int detailWidth(int width) { return std::max(width - 2, 40); }

std::string radioTime(const std::string& date, const std::string& gmtOffset) {
  if (auto t = parseRFC3339(date)) return formatShown(*t, gmtOffset, timeOfDayPattern(true));
  if (codePointCount(date) < 19) return "--:--:--";
  // A parsed stamp is shown in its own offset, whose wall clock is exactly these characters;
  // an unparsable one shows the same characters as they stand.
  return codePointSlice(date, 11, 8);
}

// An address from the service goes to the terminal only as a web address without control
// characters: anything else could end the sequence early and write its own.
bool linkable(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// The address as text: a control character shows as "?" instead of reaching the terminal.
std::string printable(std::string_view url) {
  std::string out(url);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

// `text` as a terminal hyperlink (OSC 8) to `url`, or `text` alone where `url` is not linkable.
std::string hyperlink(std::string_view url, const std::string& text) {
  if (!linkable(url)) return text;
  return "\x1b]8;;" + std::string(url) + "\x1b\\" + text + "\x1b]8;;\x1b\\";
}

}  // namespace

size_t driverSource::Len() const { return drivers ? drivers->size() : 0; }

std::string driverSource::String(size_t i) const {
  const auto& d = (*drivers)[i];
  // The car number leads, so that "44" finds its driver before names that merely hold two 4s.
  return std::to_string(d.DriverNumber) + " " + d.FullName + " " + d.NameAcronym + " " + d.TeamName;
}

DriverModel NewDriverModel(api::ClientRef client) {
  DriverModel m;
  m.client = std::move(client);
  m.spinner = brailleSpinner();
  m.input.placeholder = "Search drivers...";
  m.input.placeholderStyle = styleMuted;
  m.input.charLimit = 50;
  m.input.width = 30;
  m.input.prompt = "> ";
  m.input.promptStyle = tui::Style().Foreground(colorAccent);
  m.input.textStyle = tui::Style().Foreground(colorText);
  return m;
}

tui::Cmd fetchDriverList(api::ClientRef client) {
  return tui::Cmd([client]() -> tui::Msg {
    // The last race run names the grid; session 9999 is asked only when no race is known.
    auto race = client->GetLatestRace(currentYear());
    if (race) {
      auto drivers = client->GetDriversForSession(race->sessionKey);
      if (!drivers) return driverListLoadedMsg{std::nullopt, drivers.error()};
      if (!drivers->empty()) return driverListLoadedMsg{std::move(*drivers), std::nullopt};
    }
    auto first = client->GetDriversForSession(kDriverListSession);
    if (!first) return driverListLoadedMsg{std::nullopt, first.error()};
    if (!first->empty()) return driverListLoadedMsg{std::move(*first), std::nullopt};
    // Nobody anywhere: the lookup's failure is the one to show, unless it merely found no race.
    if (!race && !race.error().Message().starts_with(api::kNoRaceSessions)) {
      return driverListLoadedMsg{std::nullopt, race.error()};
    }
    return driverListLoadedMsg{std::nullopt, std::nullopt};
  });
}

namespace {

// Rows of a session's answer kept this long serve the next drivers without a request; older
// ones are asked for again (the client's cache answers while its copy lives).
constexpr auto kHeldFresh = std::chrono::minutes(15);
// A race, its sprint and a qualifying.
constexpr size_t kHeldSessions = 3;

template <class T>
std::vector<T> rowsOf(const std::vector<T>& all, int64_t driverNumber) {
  std::vector<T> out;
  for (const auto& r : all) {
    if (r.DriverNumber == driverNumber) out.push_back(r);
  }
  return out;
}

// A load of the whole session: the answer carries every driver's rows and the asked driver's.
template <class M, class T, class Get>
tui::Cmd sessionLoad(M tag, std::vector<T> M::*rows, Get get) {
  return tui::Cmd([tag = std::move(tag), rows, get = std::move(get)]() -> tui::Msg {
    M answer = tag;
    auto all = get();
    if (!all) {
      answer.err = all.error();
      return answer;
    }
    auto held = std::make_shared<const std::vector<T>>(std::move(*all));
    answer.*rows = rowsOf(*held, answer.driverNumber);
    answer.session = std::move(held);
    return answer;
  });
}

tui::Cmd fetchStints(api::ClientRef client, int64_t s, int64_t d) {
  return sessionLoad(driverStintsLoadedMsg{{}, std::nullopt, s, d, {}},
                     &driverStintsLoadedMsg::stints,
                     [client, s] { return client->GetStintsForSession(s); });
}
tui::Cmd fetchLaps(api::ClientRef client, int64_t s, int64_t d) {
  return sessionLoad(driverLapsLoadedMsg{{}, std::nullopt, s, d, {}}, &driverLapsLoadedMsg::laps,
                     [client, s] { return client->GetLapsForSession(s); });
}
tui::Cmd fetchPits(api::ClientRef client, int64_t s, int64_t d) {
  return sessionLoad(driverPitsLoadedMsg{{}, std::nullopt, s, d, {}}, &driverPitsLoadedMsg::pits,
                     [client, s] { return client->GetPitStopsForSession(s); });
}
tui::Cmd fetchPositions(api::ClientRef client, int64_t s, int64_t d) {
  return sessionLoad(driverPositionsLoadedMsg{{}, std::nullopt, s, d, {}},
                     &driverPositionsLoadedMsg::positions,
                     [client, s] { return client->GetPositions(s, 0); });
}
tui::Cmd fetchTeamRadio(api::ClientRef client, int64_t s, int64_t d) {
  return sessionLoad(driverTeamRadioLoadedMsg{{}, std::nullopt, s, d, {}},
                     &driverTeamRadioLoadedMsg::radios,
                     [client, s] { return client->GetTeamRadioForSession(s); });
}

// The driver's rows from what is held, when it is fresh.
template <class T>
bool fromHeld(const heldRows<T>& held, int64_t driver, std::vector<T>& into) {
  if (!held.rows || Now() - held.at > kHeldFresh) return false;
  into = rowsOf(*held.rows, driver);
  return true;
}

}  // namespace

tui::Cmd fetchDriverDetail(api::ClientRef client, int64_t sessionKey, int64_t driverNumber) {
  const int64_t s = sessionKey, d = driverNumber;
  return tui::Batch({
      fetchStints(client, s, d),
      fetchLaps(client, s, d),
      fetchPits(client, s, d),
      fetchPositions(client, s, d),
      fetchTeamRadio(client, s, d),
  });
}

tui::Cmd DriverModel::Init() { return spinner.Tick(); }

tui::Cmd DriverModel::startListLoad() {
  loading = true;
  return tui::Batch({spinner.Tick(), fetchDriverList(client)});
}

tui::Cmd DriverModel::TriggerLoad() {
  if (drivers || loading) return {};
  return startListLoad();
}

void DriverModel::filterDrivers() {
  const std::string& query = input.Value();
  const std::vector<models::Driver> none;
  const auto& all = drivers ? *drivers : none;
  if (query.empty()) {
    filteredDrivers = all;
  } else {
    driverSource src{&all};
    std::vector<std::string> texts;
    texts.reserve(src.Len());
    for (size_t i = 0; i < src.Len(); ++i) texts.push_back(src.String(i));
    filteredDrivers.clear();
    for (const auto& match : tui::FuzzyFind(query, texts))
      filteredDrivers.push_back(all[match.index]);
  }
  cursor = 0;
  scroll = 0;
}

namespace {

// Over the list a letter starts a search, so q is no quit key here.
const std::vector<std::string> kListHints = {"↑/↓ navigate", "^d/^u page", "enter view",
                                             "/ search",     "esc done",   "ctrl+c quit"};
// While the box has the keyboard every printable key is text ("/" too): only these keys act.
const std::vector<std::string> kSearchHints = {"↑/↓ navigate", "enter view", "esc done",
                                               "ctrl+c quit"};
const std::vector<std::string> kDetailHints = {"↑/↓ scroll", "g/G top/bottom", "^d/^u page",
                                               "b back", "q quit"};
// The list shows this many clips and a count of the rest.
constexpr size_t kListedRadios = 15;

// The detail's help line, with the clip keys while there are clips: the clock key joins where
// it takes no row from the viewport.
std::string detailHelp(int width, bool clips) {
  std::vector<std::string> hints = kDetailHints;
  if (clips) hints.insert(hints.end() - 2, {"n/p clip", "enter play"});
  const std::string plain = helpBar(hints, width);
  hints.insert(hints.end() - 2, "t local/track");
  std::string with = helpBar(hints, width);
  return lineCount(with) <= lineCount(plain) ? with : plain;
}

}  // namespace

int DriverModel::visibleRows() const {
  // Title, blank, search box, blank, header, rule above the rows; a blank and the help below,
  // and the count line with its blank when the rows do not all fit.
  const int free = screenRows(height) - 7 - lineCount(helpBar(listHints(), width));
  const int rows = static_cast<int>(filteredDrivers.size());
  return std::max(rows <= free ? free : free - 2, kMinContentRows);
}

bool DriverModel::answersCurrent(int64_t session, int64_t driver) const {
  return view == driverDetailView && selectedDriver && session == detailSessionKey &&
         driver == detailDriverNumber;
}

void DriverModel::listLoaded(const driverListLoadedMsg& m) {
  loading = false;
  if (m.err) {
    err = m.err;
    return;
  }
  // The error is that of the last load: a later success (the next visit) clears it.
  err.reset();
  drivers = m.drivers;
  filterDrivers();
}

sessionRecords& DriverModel::hold(int64_t session) {
  for (auto& h : heldSessions) {
    if (h.sessionKey == session) return h;
  }
  if (heldSessions.size() >= kHeldSessions) heldSessions.erase(heldSessions.begin());
  heldSessions.push_back(sessionRecords{.sessionKey = session});
  return heldSessions.back();
}

const sessionRecords* DriverModel::heldFor(int64_t session) const {
  for (const auto& h : heldSessions) {
    if (h.sessionKey == session) return &h;
  }
  return nullptr;
}

bool DriverModel::detailAnswer(const tui::Msg& msg) {
  if (auto* m = tui::As<driverStintsLoadedMsg>(msg)) {
    take(*m, m->stints, stints, errStints, &sessionRecords::stints);
    // Only the answer to the latest request ends the loading state; older ones are dropped.
    if (m->sessionKey != detailSessionKey || m->driverNumber != detailDriverNumber) return true;
    loading = false;
  } else if (auto* m = tui::As<driverLapsLoadedMsg>(msg)) {
    take(*m, m->laps, laps, errLaps, &sessionRecords::laps);
  } else if (auto* m = tui::As<driverPitsLoadedMsg>(msg)) {
    take(*m, m->pits, pits, errPits, &sessionRecords::pits);
  } else if (auto* m = tui::As<driverPositionsLoadedMsg>(msg)) {
    take(*m, m->positions, positions, errPositions, &sessionRecords::positions);
  } else if (auto* m = tui::As<driverTeamRadioLoadedMsg>(msg)) {
    take(*m, m->radios, teamRadios, errTeamRadio, &sessionRecords::radios);
  } else {
    return false;
  }
  updateDetailViewport();
  return true;
}

tui::Cmd DriverModel::Update(const tui::Msg& msg) {
  if (auto* m = tui::As<driverListLoadedMsg>(msg)) {
    listLoaded(*m);
    return {};
  }
  if (detailAnswer(msg)) return {};
  if (auto* m = tui::As<sessionsLoadedMsg>(msg)) {
    if (m->err || m->sessions.empty()) return {};
    if (meetingKey != 0 && m->meetingKey != meetingKey) return {};
    const auto& race = m->sessions[raceSessionIndex(m->sessions)];
    sessionKey = race.SessionKey;
    trackOffset = race.GMTOffset;
    sessionName = race.SessionName;
    return {};
  }
  if (auto* m = tui::As<meetingSelectedMsg>(msg)) {
    drivers.reset();
    meetingKey = m->meeting.MeetingKey;
    trackOffset = m->meeting.GMTOffset;
    meetingName = m->meeting.MeetingName;
    sessionName.clear();
    return {};
  }
  if (auto* m = tui::As<meetingsLoadedMsg>(msg)) {
    if (!m->err) seasonMeetings = m->meetings;
    return {};
  }
  if (tui::As<tui::SpinnerTickMsg>(msg)) {
    if (!loading) return {};
    return spinner.Update(msg);
  }
  if (auto* m = tui::As<tui::WindowSizeMsg>(msg)) {
    width = m->width;
    height = m->height;
    if (detailViewReady) updateDetailViewport();
    scroll = fitScroll(cursor, scroll, static_cast<int>(filteredDrivers.size()), visibleRows());
    return {};
  }
  if (auto* k = tui::As<tui::KeyMsg>(msg)) {
    return view == driverDetailView ? updateDetailKey(*k) : updateListKey(*k);
  }
  if (auto* mouse = tui::As<tui::MouseMsg>(msg)) {
    if (view == driverDetailView) return detailViewReady ? detailView.Update(msg) : tui::Cmd{};
    return updateListMouse(*mouse);
  }
  // Anything else may be the search box's own answer (a clipboard paste).
  if (view == driverListView) {
    const std::string before = input.Value();
    tui::Cmd cmd = input.Update(msg);
    if (input.Value() != before) filterDrivers();
    return cmd;
  }
  return {};
}

tui::Cmd DriverModel::toSearchBox(const tui::Msg& msg) {
  const std::string before = input.Value();
  tui::Cmd cmd = input.Update(msg);
  // Moving the text cursor keeps the list where it is.
  if (input.Value() != before) filterDrivers();
  return cmd;
}

const std::vector<std::string>& DriverModel::listHints() const {
  return input.Focused() ? kSearchHints : kListHints;
}

namespace {

// Text typed or pasted, as opposed to a named key or a chord.
bool isText(const tui::KeyMsg& key) {
  return key.paste || (key.name.empty() && !key.alt && !key.runes.empty());
}

// A letter: ASCII or the lead byte of any other character (names like "Hülkenberg").
bool isLetter(const tui::KeyMsg& key) {
  const unsigned char c = static_cast<unsigned char>(key.runes.front());
  return std::isalpha(c) || c >= 0x80;
}

}  // namespace

bool DriverModel::startsSearch(const tui::KeyMsg& key) const {
  // Without a list there is nothing to search, and r is the retry.
  if (view != driverListView || !drivers || drivers->empty() || !isText(key)) return false;
  return key.paste || isLetter(key);
}

bool DriverModel::CapturesKey(const tui::KeyMsg& key) const {
  if (view != driverListView) return false;
  return input.Focused() || startsSearch(key);
}

tui::Cmd DriverModel::updateSearchKey(const tui::KeyMsg& key) {
  const std::string name = key.String();
  if (name == "esc") {
    input.SetValue("");
    input.Blur();
    filterDrivers();
    return {};
  }
  if (name == "enter") {
    input.Blur();
    return openDriver();
  }
  // Only the arrows move the list: j, k, g and G are letters of a name here.
  if (name == "up" || name == "down") {
    moveListCursor(key, cursor, scroll, static_cast<int>(filteredDrivers.size()), visibleRows());
    return {};
  }
  return toSearchBox(key);
}

tui::Cmd DriverModel::updateListKey(const tui::KeyMsg& key) {
  if (input.Focused()) return updateSearchKey(key);
  const int rows = static_cast<int>(filteredDrivers.size());
  // With a list to show, r is a letter like the others.
  if (matchKey(key, GlobalKeys.Retry) && !loading && (err || !drivers || drivers->empty())) {
    err.reset();
    drivers.reset();
    return startListLoad();
  }
  if (!key.paste && key.String() == "/") {
    input.Focus();
    return {};
  }
  // Letters are names, never commands: j, k, g and G included.
  if (startsSearch(key)) {
    input.Focus();
    return toSearchBox(key);
  }
  if (moveListCursor(key, cursor, scroll, rows, visibleRows())) return {};
  if (matchKey(key, GlobalKeys.Enter)) return openDriver();
  return {};
}

ListArea DriverModel::rowsArea() const {
  // Under the title, a blank, the search box, a blank, the column names and the rule.
  return {.top = 6,
          .first = scroll,
          .shown = visibleRows(),
          .count = static_cast<int>(filteredDrivers.size())};
}

// A click selects a row and a double click opens it, as Enter does; the wheel moves the cursor
// as the arrows do. The search box keeps what was typed.
tui::Cmd DriverModel::updateListMouse(const tui::MouseMsg& m) {
  if (loading || err || !drivers || drivers->empty()) return {};
  const int rows = static_cast<int>(filteredDrivers.size());
  if (wheelList(m, cursor, scroll, rows, visibleRows()) || !isLeftClick(m)) return {};
  const std::optional<int> row = itemAt(rowsArea(), m.x, m.y);
  if (!row) return {};
  cursor = *row;
  if (!clicks.Click(*row)) return {};
  input.Blur();
  return openDriver();
}

tui::Cmd DriverModel::openDriver() {
  if (cursor < 0 || cursor >= static_cast<int>(filteredDrivers.size())) return {};
  selectedDriver = filteredDrivers[cursor];
  stints.clear();
  laps.clear();
  pits.clear();
  positions.clear();
  teamRadios.clear();
  radioCursor = 0;
  radioStatus.clear();
  clearDetailErrors();
  view = driverDetailView;
  loading = true;
  detailViewReady = false;
  int64_t session = 0;
  if (sessionKey != 0) {
    session = sessionKey;
  } else if (selectedDriver->SessionKey != 0) {
    session = selectedDriver->SessionKey;
  }
  detailSessionKey = session;
  detailDriverNumber = selectedDriver->DriverNumber;
  // Without a meeting chosen, the list's own race: its track clock is that of its meeting.
  if (meetingName.empty()) {
    for (const auto& mt : seasonMeetings) {
      if (mt.MeetingKey == selectedDriver->MeetingKey) trackOffset = mt.GMTOffset;
    }
  }
  loading = false;
  std::vector<tui::Cmd> cmds = detailLoads(false);
  // The stints held: what is held shows at once, the rest as it comes.
  if (!loading) updateDetailViewport();
  if (loading) cmds.push_back(spinner.Tick());
  return tui::Batch(std::move(cmds));
}

std::vector<tui::Cmd> DriverModel::detailLoads(bool failedOnly) {
  const int64_t s = detailSessionKey, d = detailDriverNumber;
  const sessionRecords* held = heldFor(s);
  auto ask = [&](auto kind, auto& into, const std::optional<Error>& failed) {
    if (failedOnly && !failed) return false;
    return !held || !fromHeld(held->*kind, d, into);
  };
  std::vector<tui::Cmd> cmds;
  if (ask(&sessionRecords::stints, stints, errStints)) {
    // Its answer ends the loading state.
    loading = true;
    cmds.push_back(fetchStints(client, s, d));
  }
  if (ask(&sessionRecords::laps, laps, errLaps)) cmds.push_back(fetchLaps(client, s, d));
  if (ask(&sessionRecords::pits, pits, errPits)) cmds.push_back(fetchPits(client, s, d));
  if (ask(&sessionRecords::positions, positions, errPositions)) {
    cmds.push_back(fetchPositions(client, s, d));
  }
  if (ask(&sessionRecords::radios, teamRadios, errTeamRadio)) {
    cmds.push_back(fetchTeamRadio(client, s, d));
  }
  return cmds;
}

void DriverModel::clearDetailErrors() {
  errStints.reset();
  errLaps.reset();
  errPits.reset();
  errPositions.reset();
  errTeamRadio.reset();
}

tui::Cmd DriverModel::retryDetail() {
  if (!selectedDriver) return {};
  if (!errStints && !errLaps && !errPits && !errPositions && !errTeamRadio) return {};
  std::vector<tui::Cmd> cmds = detailLoads(true);
  if (loading) cmds.push_back(spinner.Tick());
  clearDetailErrors();
  updateDetailViewport();
  return tui::Batch(std::move(cmds));
}

int DriverModel::listedRadios() const {
  return static_cast<int>(std::min(teamRadios.size(), kListedRadios));
}

namespace {

// The line of `content` that holds `needle`, or -1.
int lineOf(const std::string& content, const std::string& needle) {
  const size_t at = content.find(needle);
  if (needle.empty() || at == std::string::npos) return -1;
  return static_cast<int>(std::count(content.begin(), content.begin() + at, '\n'));
}

}  // namespace

void DriverModel::showChosenClip() {
  const std::string content = renderDetailContent();
  const auto& r = teamRadios[static_cast<size_t>(radioCursor)];
  const int clip =
      lineOf(content, styleSelected.Render("[" + radioTime(r.Date, trackOffset) + "]"));
  if (clip < 0) return;
  // The chosen clip, and the line under the clips when there is one.
  const int last = std::max(clip, lineOf(content, radioStatus));
  int y = detailView.YOffset();
  if (last >= y + detailView.height()) y = last - detailView.height() + 1;
  if (clip < y) y = clip;
  detailView.SetYOffset(y);
}

bool DriverModel::radioKey(const tui::KeyMsg& key) {
  const int n = listedRadios();
  if (n == 0) return false;
  if (matchKey(key, DriverDetailKeys.NextClip)) {
    radioCursor = std::min(radioCursor + 1, n - 1);
  } else if (matchKey(key, DriverDetailKeys.PrevClip)) {
    radioCursor = std::max(radioCursor - 1, 0);
  } else if (matchKey(key, DriverDetailKeys.Play)) {
    const char* path = std::getenv("PATH");
    radioStatus =
        player->Play(teamRadios[static_cast<size_t>(radioCursor)].RecordingURL, path ? path : "");
  } else {
    return false;
  }
  return true;
}

tui::Cmd DriverModel::updateDetailKey(const tui::KeyMsg& key) {
  if (matchKey(key, GlobalKeys.Back)) {
    view = driverListView;
    selectedDriver.reset();
    stints.clear();
    laps.clear();
    pits.clear();
    positions.clear();
    teamRadios.clear();
    radioCursor = 0;
    radioStatus.clear();
    clearDetailErrors();
    detailViewReady = false;
    return {};
  }
  if (matchKey(key, GlobalKeys.Retry)) return retryDetail();
  if (!detailViewReady) return {};
  if (radioKey(key)) {
    updateDetailViewport();
    showChosenClip();
    return {};
  }
  if (matchKey(key, GlobalKeys.Up)) {
    detailView.ScrollUp(1);
  } else if (matchKey(key, GlobalKeys.Down)) {
    detailView.ScrollDown(1);
  } else if (matchKey(key, GlobalKeys.GoTop)) {
    detailView.GotoTop();
  } else if (matchKey(key, GlobalKeys.GoBottom)) {
    detailView.GotoBottom();
  } else if (matchKey(key, GlobalKeys.HalfUp)) {
    if (!detailView.AtTop()) detailView.ScrollUp(detailView.height() / 2);
  } else if (matchKey(key, GlobalKeys.HalfDown)) {
    detailView.HalfPageDown();
  } else if (matchKey(key, GlobalKeys.PageUp)) {
    detailView.PageUp();
  } else if (matchKey(key, GlobalKeys.PageDown)) {
    detailView.PageDown();
  }
  return {};
}

std::string DriverModel::View() const {
  if (loading && view == driverListView) {
    return "\n  " + spinner.View() + "  " + loadingText(client, "Loading drivers...");
  }
  if (err) {
    return errorBlock(*err, width);
  }
  if (view == driverDetailView) return renderDriverDetail();
  return renderDriverList();
}

std::string DriverModel::renderDriverList() const {
  if (!drivers || drivers->empty()) {
    return "\n" + styleMuted.Render("  No driver data. Select a race from Calendar first.") +
           "\n\n" + helpBar({"3 calendar", "r retry", "q quit"});
  }
  std::string out = tui::Style().Bold().Foreground(colorAccent).Render("  DRIVER LOOKUP") + "\n\n";
  out += "  " + input.View() + "\n\n";

  const int w = std::max(width, 40);
  const bool wide = w >= 80;
  int nameWidth = 16, teamWidth = 0;
  if (wide) {
    nameWidth = w < 120 ? 24 : 28;
    teamWidth = w < 120 ? 22 : 26;
  }
  std::string header = "  " + padRight("#", 3) + "  " + padRight("", 1) + "  " +
                       padRight("DRV", 4) + "  " + padRight("NAME", nameWidth);
  if (wide) header += "  " + padRight("TEAM", teamWidth);
  out += tui::Style().Bold().Foreground(colorMuted).Render(header) + "\n";
  out += "  " + divider(std::min(w - 6, tui::VisibleWidth(header))) + "\n";

  const int rows = static_cast<int>(filteredDrivers.size());
  const int end = std::min(rows, scroll + visibleRows());
  for (int i = std::max(scroll, 0); i < end; ++i) {
    const auto& d = filteredDrivers[i];
    const bool favourite = isFavourite(d);
    std::string row =
        "  " + padRight(fitCell(std::to_string(d.DriverNumber), 3), 3) + "  " +
        fg(driverTeamColor(d), "┃") + "  " + markFavourite(padRight(d.NameAcronym, 4), favourite) +
        "  " + markFavourite(padRight(truncate(d.FullName, nameWidth), nameWidth), favourite);
    if (wide) {
      row += "  " + markFavourite(padRight(truncate(d.TeamName, teamWidth), teamWidth),
                                  IsFavouriteTeam(d.TeamName));
    }
    out += (i == cursor ? styleSelected.Render(row) : row) + "\n";
  }
  if (rows > visibleRows()) {
    out +=
        "\n" +
        styleMuted.Render(Sprintf("  %d of %d drivers", rows, static_cast<int>(drivers->size()))) +
        "\n";
  }
  out += "\n" + helpBar(listHints(), width);
  return out;
}

void DriverModel::updateDetailViewport() {
  if (!selectedDriver) return;
  const std::string content = renderDetailContent();
  const int vpWidth = detailWidth(width);
  // Blank, header and rule above; the percentage and the help below; the loading line and its
  // blank while the stints are on their way.
  const int vpHeight =
      std::max(screenRows(height) - 4 - lineCount(detailHelp(width, listedRadios() > 0)) -
                   (loading ? 2 : 0) - (detailTitle().empty() ? 0 : 1),
               1);
  if (detailViewReady) {
    detailView.SetWidth(vpWidth);
    detailView.SetHeight(vpHeight);
  } else {
    detailView = tui::Viewport(vpWidth, vpHeight);
    detailViewReady = true;
  }
  detailView.SetContent(content);
  detailView.SetYOffset(detailView.YOffset());
}

std::string DriverModel::renderDriverDetail() const {
  if (!selectedDriver) return "";
  const auto& d = *selectedDriver;
  const std::string color = driverTeamColor(d);
  const std::string badge = tui::Style()
                                .Bold()
                                .Foreground(TextOn(color))
                                .Background(color)
                                .Padding(1, 1)
                                .Render(Sprintf(" #%lld ", static_cast<long long>(d.DriverNumber)));
  std::string out = "\n  " + badge + "  " + fg(color, d.FullName, true) + "  " +
                    fg(colorText, d.NameAcronym, true) + "  " + styleTeamName.Render(d.TeamName) +
                    "\n";
  if (const std::string title = detailTitle(); !title.empty()) {
    out += "  " + styleMuted.Render(truncate(title, std::max(width - 4, 10))) + "\n";
  }
  const int stripeWidth = std::max(std::min(width - 6, 60), 0);
  out += "  " + fg(color, repeat("━", stripeWidth)) + "\n";
  if (loading)
    out += "\n  " + spinner.View() + "  " + loadingText(client, "Loading driver data...") + "\n";
  if (detailViewReady) {
    out += detailView.View() + "\n";
    out += styleMuted.Render(Sprintf("  %.0f%%", detailView.ScrollPercent() * 100)) + "\n";
  }
  out += detailHelp(width, listedRadios() > 0);
  return out;
}

std::string DriverModel::detailTitle() const {
  std::string meeting = meetingName, session = sessionName;
  if (meeting.empty() && selectedDriver && detailSessionKey == selectedDriver->SessionKey) {
    // The list's own session: the latest championship's, which is a race.
    for (const auto& m : seasonMeetings) {
      if (m.MeetingKey == selectedDriver->MeetingKey) meeting = m.MeetingName;
    }
    if (session.empty()) session = "Race";
  }
  // A session name alone says too little to be a title.
  if (meeting.empty()) return "";
  return session.empty() ? meeting : meeting + " · " + session;
}

std::string DriverModel::renderDetailContent() const {
  std::string out = "\n  " + styleSectionTitle.Render("POSITION HISTORY") + "\n";
  out += renderPositionChart() + "\n";
  out += "  " + styleSectionTitle.Render("RACE STRATEGY") + "\n";
  out += renderStintBar() + "\n\n";

  out += "  " + styleSectionTitle.Render("LAP TIMES") + "\n";
  if (laps.empty() && errLaps) {
    out += panelError(*errLaps, detailWidth(width)) + "\n";
  } else {
    out += renderLapChart() + "\n";
    if (const std::string mark = fastestMark(); !mark.empty()) out += mark + "\n";
  }
  // Without colour the bars' heights tell the laps apart, and so does the legend.
  const bool mono = tui::CurrentColorProfile() == tui::ColorProfile::None;
  const std::string legend =
      "  " + fg(colorGreen, "█") + " fast  " + fg(colorGold, mono ? "▄" : "█") + " mid  " +
      fg(colorAccent, mono ? "▁" : "█") + " slow  " + fg(colorPurple, "█") + " best  " +
      styleMuted.Render("░") + " slow lap  " + fg(colorBlue, "▾") + " pit";
  const std::string stats = lapStats();
  // A narrow viewport takes the lap figures on a line of their own rather than cutting them.
  const bool oneLine = tui::VisibleWidth(legend + stats) <= detailWidth(width);
  out += legend + (oneLine || stats.empty() ? stats : "\n" + stats) + "\n";
  if (const std::string fastest = fastestLine(); !fastest.empty()) out += fastest + "\n";
  out += "\n";

  out += "  " + styleSectionTitle.Render("PIT STOPS") + "\n";
  out += renderPitStops() + "\n\n";
  out += "  " + styleSectionTitle.Render("TEAM RADIO (" + clockLabel(trackOffset) + ")") + "\n";
  out += renderTeamRadio() + "\n";
  return out;
}

namespace {

// How a lap draws in the lap chart.
enum class LapKind { Untimed, Pit, Slow, Green };

// A lap much slower than the driver's best (a safety car, a start, an incident) is not racing
// pace: more than 7 % off it, the scale leaves it out.
constexpr double kSlowLapFactor = 1.07;

struct LapPlan {
  std::vector<const models::Lap*> laps;  // by lap number
  std::vector<LapKind> kinds;
  double best = 0, lo = 0, hi = 0;  // the best lap; the green laps' range
  int64_t bestLap = 0;
};

// A cell a lap, up to 70 laps.
int lapChartWidth(int width) {
  const int w = std::min(width - 6, 70);
  return w < 10 ? 40 : w;
}

LapPlan planLaps(const std::vector<models::Lap>& laps, const std::vector<models::Pit>& pits) {
  LapPlan plan;
  for (const auto& lap : laps) plan.laps.push_back(&lap);
  std::stable_sort(plan.laps.begin(), plan.laps.end(),
                   [](const auto* a, const auto* b) { return a->LapNumber < b->LapNumber; });
  auto inLap = [&](int64_t n) {
    return std::any_of(pits.begin(), pits.end(), [n](const auto& p) { return p.LapNumber == n; });
  };
  for (const auto* lap : plan.laps) {
    if (lap->LapDuration && *lap->LapDuration > 0 &&
        (plan.best == 0 || *lap->LapDuration < plan.best)) {
      plan.best = *lap->LapDuration;
      plan.bestLap = lap->LapNumber;
    }
  }
  for (const auto* lap : plan.laps) {
    LapKind kind = LapKind::Green;
    if (!lap->LapDuration || *lap->LapDuration <= 0) {
      kind = LapKind::Untimed;
    } else if (lap->IsPitOutLap || inLap(lap->LapNumber)) {
      kind = LapKind::Pit;
    } else if (lap->LapNumber == 1 || *lap->LapDuration > plan.best * kSlowLapFactor) {
      kind = LapKind::Slow;
    }
    plan.kinds.push_back(kind);
    if (kind != LapKind::Green) continue;
    const double d = *lap->LapDuration;
    plan.lo = plan.lo == 0 ? d : std::min(plan.lo, d);
    plan.hi = std::max(plan.hi, d);
  }
  return plan;
}

}  // namespace

std::string DriverModel::renderLapChart() const {
  const int chartWidth = lapChartWidth(width);
  if (laps.empty()) return "  " + styleMuted.Render(repeat("·", chartWidth));
  const LapPlan plan = planLaps(laps, pits);
  const double range = plan.hi > plan.lo ? plan.hi - plan.lo : 1;
  std::string out = "  ";
  const size_t shown = std::min(plan.laps.size(), static_cast<size_t>(chartWidth));
  for (size_t i = 0; i < shown; ++i) {
    switch (plan.kinds[i]) {
      case LapKind::Untimed:
        out += styleMuted.Render("·");
        continue;
      case LapKind::Pit:
        out += fg(colorBlue, "▾");
        continue;
      case LapKind::Slow:
        out += styleMuted.Render("░");
        continue;
      case LapKind::Green:
        break;
    }
    // Only racing laps share the scale, so the spread of the green-flag laps shows.
    const double n = (*plan.laps[i]->LapDuration - plan.lo) / range;
    const int level = std::clamp(static_cast<int>(7 * (1 - n) + 0.5), 0, 7);
    const bool best = plan.laps[i]->LapNumber == plan.bestLap;
    const std::string_view color = best       ? colorPurple
                                   : n < 0.25 ? colorGreen
                                   : n < 0.5  ? colorGold
                                   : n < 0.75 ? colorOrange
                                              : colorAccent;
    out += fg(color, kBlocks[level], best);
  }
  return out;
}

std::string DriverModel::lapStats() const {
  if (laps.empty()) return "";
  const LapPlan plan = planLaps(laps, pits);
  if (plan.best <= 0) return "";
  double slowest = 0;
  int64_t slowestLap = 0;
  for (size_t i = 0; i < plan.laps.size(); ++i) {
    // Of the racing laps: a pit or safety-car lap is slow by nature.
    if (plan.kinds[i] != LapKind::Green || *plan.laps[i]->LapDuration <= slowest) continue;
    slowest = *plan.laps[i]->LapDuration;
    slowestLap = plan.laps[i]->LapNumber;
  }
  std::string stats = "  " + styleMuted.Render("Best:") + " " +
                      fg(colorPurple, formatSeconds(plan.best), true) +
                      Sprintf(" (Lap %lld)", static_cast<long long>(plan.bestLap));
  if (slowest > 0) {
    stats += "  " + styleMuted.Render("Slowest:") + " " + fg(colorAccent, formatSeconds(slowest)) +
             Sprintf(" (Lap %lld)", static_cast<long long>(slowestLap));
  }
  return stats;
}

std::optional<fastestLapInfo> DriverModel::fastestLap() const {
  const sessionRecords* held = heldFor(detailSessionKey);
  if (!held || !held->laps.rows) return std::nullopt;
  const models::Lap* best = nullptr;
  for (const auto& lap : *held->laps.rows) {
    // An out-lap starts in the pit lane: never a lap of the race's pace.
    if (lap.IsPitOutLap || !lap.LapDuration || *lap.LapDuration <= 0) continue;
    // A tie goes to the lap set first.
    if (!best || *lap.LapDuration < *best->LapDuration ||
        (*lap.LapDuration == *best->LapDuration && lap.DateStart < best->DateStart)) {
      best = &lap;
    }
  }
  if (!best) return std::nullopt;
  return fastestLapInfo{best->DriverNumber, best->LapNumber, *best->LapDuration};
}

namespace {

std::string sessionWord(const std::string& name) {
  if (name == "Race") return "the race";
  if (name == "Sprint") return "the sprint";
  return "the session";
}

}  // namespace

std::string DriverModel::fastestLine() const {
  const auto fastest = fastestLap();
  if (!fastest) return "";
  std::string who = Sprintf("#%lld", static_cast<long long>(fastest->driverNumber));
  if (drivers) {
    for (const auto& d : *drivers) {
      if (d.DriverNumber == fastest->driverNumber && !d.NameAcronym.empty()) who = d.NameAcronym;
    }
  }
  const bool own = fastest->driverNumber == detailDriverNumber;
  std::string name = sessionName;
  // The list's own session is the last race run.
  if (name.empty() && selectedDriver && detailSessionKey == selectedDriver->SessionKey) {
    name = "Race";
  }
  return "  " + (own ? fg(colorPurple, "▲", true) + " " : "") +
         styleMuted.Render("Fastest of " + sessionWord(name) + ":") + " " +
         fg(colorText, who, own) +
         Sprintf(" lap %lld ", static_cast<long long>(fastest->lapNumber)) +
         fg(colorPurple, formatSeconds(fastest->seconds), true);
}

std::string DriverModel::fastestMark() const {
  const auto fastest = fastestLap();
  if (!fastest || fastest->driverNumber != detailDriverNumber || laps.empty()) return "";
  // The column of that lap in the chart (one a lap, in lap order, up to its width).
  const LapPlan plan = planLaps(laps, pits);
  const size_t shown = std::min(plan.laps.size(), static_cast<size_t>(lapChartWidth(width)));
  for (size_t i = 0; i < shown; ++i) {
    if (plan.laps[i]->LapNumber == fastest->lapNumber) {
      return "  " + std::string(i, ' ') + fg(colorPurple, "▲", true);
    }
  }
  return "";
}

std::string DriverModel::renderStintBar() const {
  if (!stints.empty()) {
    std::string out = "  ";
    for (size_t i = 0; i < stints.size(); ++i) {
      const auto& s = stints[i];
      if (i > 0) out += styleMuted.Render(" > ");
      out += tyreBgStyle(s.Compound)
                 .Render(Sprintf(" %s L%lld-%lld ", tyreAbbrev(s.Compound).c_str(),
                                 static_cast<long long>(s.LapStart),
                                 static_cast<long long>(s.LapEnd)));
    }
    return out;
  }
  if (loading) return "  " + spinner.View() + " " + loadingText(client, "Loading...");
  if (errStints) return panelError(*errStints, detailWidth(width));
  return styleMuted.Render("  No stint data available.");
}

std::string DriverModel::renderPitStops() const {
  if (pits.empty() && errPits) return panelError(*errPits, detailWidth(width));
  if (pits.empty()) return styleMuted.Render("  No pit stop data available.");
  std::string out = tui::Style()
                        .Bold()
                        .Foreground(colorMuted)
                        .Render("  " + padRight("STOP", 5) + "  " + padLeft("LAP", 4) + "  " +
                                padLeft("STOP TIME", 10) + "  " + padLeft("PIT LANE", 10)) +
                    "\n";
  out += "  " + divider(35) + "\n";
  for (size_t i = 0; i < pits.size(); ++i) {
    const auto& p = pits[i];
    std::string colored;
    const std::string stop = formatFitted("%.3fs", p.StopDuration, 10);
    if (stop == "--") {
      colored = stop;
    } else if (*p.StopDuration < 2.5) {
      colored = fg(colorGreen, stop, true);
    } else if (*p.StopDuration < 3.5) {
      colored = fg(colorGold, stop);
    } else {
      colored = fg(colorAccent, stop);
    }
    out += "  " + padRight(Sprintf("#%zu", i + 1), 5) + "  " +
           padLeft(p.LapNumber > 0 ? fitCell(std::to_string(p.LapNumber), 4) : "--", 4) + "  " +
           padLeftVisible(colored, 10) + "  " +
           padLeft(formatFitted("%.3fs", p.LaneDuration, 10), 10) + "\n";
  }
  return out;
}

namespace {

// Each lap's start, in lap order, from the lap records that have one.
std::vector<std::pair<int64_t, TimePoint>> lapStarts(const std::vector<models::Lap>& laps) {
  std::vector<std::pair<int64_t, TimePoint>> out;
  for (const auto& lap : laps) {
    if (auto t = parseRFC3339(lap.DateStart); t && lap.LapNumber > 0) {
      out.emplace_back(lap.LapNumber, *t);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::pair<int64_t, int64_t>> DriverModel::positionByLap() const {
  const auto starts = lapStarts(laps);
  std::vector<std::pair<int64_t, int64_t>> out;
  if (starts.empty()) return out;
  // The place held as each lap ends: the last sample before the next lap starts.
  size_t next = 0;
  int64_t held = 0;
  std::vector<std::pair<TimePoint, int64_t>> samples;
  for (const auto& p : positions) {
    auto t = parseRFC3339(p.Date);
    if (t && p.Position >= 1) samples.emplace_back(*t, p.Position);
  }
  std::stable_sort(samples.begin(), samples.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < starts.size(); ++i) {
    const bool last = i + 1 == starts.size();
    while (next < samples.size() && (last || samples[next].first < starts[i + 1].second)) {
      held = samples[next++].second;
    }
    out.emplace_back(starts[i].first, held);
  }
  return out;
}

std::string DriverModel::renderPositionChart() const {
  const std::string noData = styleMuted.Render("  No position data available.") + "\n";
  if (positions.empty() && errPositions)
    return panelError(*errPositions, detailWidth(width)) + "\n";
  if (positions.empty()) return noData;
  std::vector<posChange> changes;
  int64_t lastPos = -1;
  for (const auto& p : positions) {
    // A sample without a position (null reads as 0) is no place to chart.
    if (p.Position < 1) continue;
    if (p.Position != lastPos) {
      changes.push_back({p.Position, p.Date});
      lastPos = p.Position;
    }
  }
  // Samples that all hold the start marker -1 leave no entry to draw.
  if (changes.empty()) return noData;
  std::string out = positionSummary(changes);
  out += renderLapAxisChart(changes);
  const int64_t n = static_cast<int64_t>(changes.size());
  if (n >= 2 && n <= 20) {
    out += "  ";
    for (int64_t i = 0; i < n; ++i) {
      const int64_t p = changes[i].position;
      if (i > 0) {
        const bool gain = p < changes[i - 1].position;
        out += (gain ? styleDeltaUp : styleDeltaDown).Render(" > ");
      }
      out += "P" + renderPosition(p);
    }
    out += "\n";
  }
  return out;
}

namespace {

// Positions come from the service unchecked: differences are taken in unsigned arithmetic,
// where they cannot overflow.
unsigned long long distance(int64_t high, int64_t low) {
  return static_cast<unsigned long long>(high) - static_cast<unsigned long long>(low);
}

}  // namespace

std::string DriverModel::positionSummary(const std::vector<posChange>& changes) const {
  const int64_t startPos = changes.front().position, endPos = changes.back().position;
  int64_t bestPos = startPos, worstPos = startPos;
  for (const auto& c : changes) {
    bestPos = std::min(bestPos, c.position);
    worstPos = std::max(worstPos, c.position);
  }
  std::string movement;
  if (startPos > endPos) {
    movement = styleDeltaUp.Render(Sprintf("▲%llu gained", distance(startPos, endPos)));
  } else if (startPos < endPos) {
    movement = styleDeltaDown.Render(Sprintf("▼%llu lost", distance(endPos, startPos)));
  } else {
    movement = styleDeltaEqual.Render("─ no change");
  }
  std::string out = "  Start: P" + renderPosition(startPos) + "  Finish: P" +
                    renderPosition(endPos) + "  " + movement + "\n";
  out += "  " + styleMuted.Render("Best:") + " P" + fg(colorGreen, std::to_string(bestPos), true) +
         "  " + styleMuted.Render("Worst:") + " P" + fg(colorAccent, std::to_string(worstPos)) +
         "\n";
  return out;
}

// One column per stretch of laps, its height the place held at the end of it (the top is the
// best place held), and the laps under the ends. Without lap times the places are drawn in
// the order they were held.
std::string DriverModel::renderLapAxisChart(const std::vector<posChange>& changes) const {
  const auto held = positionByLap();
  const bool lapAxis = held.size() >= 2;
  std::vector<int64_t> byLap;
  if (lapAxis) {
    for (const auto& [lap, p] : held) byLap.push_back(p);
  } else {
    for (const auto& c : changes) byLap.push_back(c.position);
  }
  const int64_t n = static_cast<int64_t>(byLap.size());
  if (n < 2) return "";
  int64_t bestPos = 0, worstPos = 0;
  for (int64_t p : byLap) {
    if (p < 1) continue;
    bestPos = bestPos == 0 ? p : std::min(bestPos, p);
    worstPos = std::max(worstPos, p);
  }
  // A lap a column where the laps fit; the places held are spread over the whole width.
  const int room = std::clamp(width - 6, 20, 60);
  const int chartWidth = lapAxis ? static_cast<int>(std::min<int64_t>(room, n)) : room;
  const double span = static_cast<double>(distance(worstPos, bestPos));
  std::string out = "  ";
  for (int i = 0; i < chartWidth; ++i) {
    const int64_t idx =
        chartWidth == 1 ? 0 : std::min<int64_t>(i * (n - 1) / (chartWidth - 1), n - 1);
    const int64_t p = byLap[static_cast<size_t>(idx)];
    if (p < 1) {
      out += styleMuted.Render("·");
      continue;
    }
    const double norm = span > 0 ? static_cast<double>(distance(p, bestPos)) / span : 0;
    const int level = std::clamp(static_cast<int>(std::floor(7 * (1 - norm) + 0.5)), 0, 7);
    out += fg(bandColor(norm), kBlocks[level]);
  }
  out += "  " + styleMuted.Render(Sprintf("P%lld-P%lld", static_cast<long long>(bestPos),
                                          static_cast<long long>(worstPos)));
  out += "\n";
  if (lapAxis) {
    const std::string first = Sprintf("Lap %lld", static_cast<long long>(held.front().first));
    const std::string last = Sprintf("Lap %lld", static_cast<long long>(held.back().first));
    const int gap = std::max(chartWidth - codePointCount(first) - codePointCount(last), 1);
    out +=
        "  " + styleMuted.Render(first + std::string(static_cast<size_t>(gap), ' ') + last) + "\n";
  }
  return out;
}

std::string DriverModel::renderTeamRadio() const {
  if (teamRadios.empty() && errTeamRadio)
    return panelError(*errTeamRadio, detailWidth(width)) + "\n";
  if (teamRadios.empty()) return styleMuted.Render("  No team radio messages available.") + "\n";
  std::string out =
      styleMuted.Render(
          Sprintf("  %zu audio messages (open URL in browser to listen)", teamRadios.size())) +
      "\n";
  // The address takes the rest of the line (the viewport never cuts it, so a link always
  // closes), and the whole of it is the link.
  const int urlMax = std::max(detailWidth(width) - 18, 10);
  for (size_t i = 0; i < teamRadios.size(); ++i) {
    const auto& r = teamRadios[i];
    // The clip Enter plays is marked as a list's selected row is.
    const tui::Style& time = static_cast<int>(i) == radioCursor ? styleSelected : styleMuted;
    out += "  " + fg(colorOrange, "📻") + " " +
           time.Render("[" + radioTime(r.Date, trackOffset) + "]") + "  " +
           hyperlink(r.RecordingURL, fg(colorBlue, truncate(printable(r.RecordingURL), urlMax))) +
           "\n";
    if (i + 1 == kListedRadios && teamRadios.size() > kListedRadios) {
      out += styleMuted.Render(
                 Sprintf("  ... and %zu more messages", teamRadios.size() - kListedRadios)) +
             "\n";
      break;
    }
  }
  if (!radioStatus.empty()) out += "  " + fg(colorOrange, radioStatus) + "\n";
  return out;
}

}  // namespace lapdeck::ui
