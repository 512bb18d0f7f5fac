// The root model: owns the six screens and the chrome state, handles the global keys, routes
// every message to the screens that own it, and draws the frame around the active tab.
#include "ui/app/app.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/client.hpp"
#include "api/net.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/app/routing.hpp"
#include "ui/common/clock.hpp"
#include "ui/common/config.hpp"
#include "ui/common/format.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/state.hpp"
#include "ui/app/service_watch.hpp"
#include "ui/common/load_cmd.hpp"
#include "ui/common/mouse.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {

namespace {

constexpr auto kSplashTime = std::chrono::seconds(2);

// LAPDECK in block letters, shaded on the right and lower edges.
const std::vector<std::string> kBanner = {
    "██╗      █████╗ ██████╗ ██████╗ ███████╗ ██████╗██╗  ██╗",
    "██║     ██╔══██╗██╔══██╗██╔══██╗██╔════╝██╔════╝██║ ██╔╝",
    "██║     ███████║██████╔╝██║  ██║█████╗  ██║     █████╔╝ ",
    "██║     ██╔══██║██╔═══╝ ██║  ██║██╔══╝  ██║     ██╔═██╗ ",
    "███████╗██║  ██║██║     ██████╔╝███████╗╚██████╗██║  ██╗",
    "╚══════╝╚═╝  ╚═╝╚═╝     ╚═════╝ ╚══════╝ ╚═════╝╚═╝  ╚═╝",
};

std::optional<tabIndex> tabOfKey(const tui::KeyMsg& k) {
  const KeyBinding* keys[] = {&GlobalKeys.Tab1, &GlobalKeys.Tab2, &GlobalKeys.Tab3,
                              &GlobalKeys.Tab4, &GlobalKeys.Tab5, &GlobalKeys.Tab6};
  static_assert(std::size(keys) == kTabCount);
  for (const TabInfo& t : kTabs) {
    if (matchKey(k, *keys[t.tab])) return t.tab;
  }
  return std::nullopt;
}

// How much of each tab a tab bar can afford, from the full bar down.
struct TabLook {
  bool icons;
  int padding;
  // For the tabs other than the active one: the name, its initial, or the number alone.
  enum { Name, Initial, Number } others;
};
constexpr TabLook kTabLooks[] = {{true, 2, TabLook::Name},
                                 {false, 2, TabLook::Name},
                                 {false, 1, TabLook::Name},
                                 {false, 1, TabLook::Initial},
                                 {false, 0, TabLook::Number}};

std::string renderTab(const TabInfo& t, tabIndex active, const TabLook& look) {
  const bool isActive = t.tab == active;
  std::string label(t.name);
  if (!isActive && look.others == TabLook::Initial) label = label.substr(0, 1);
  std::string text = " ";
  if (look.icons) text += std::string(tui::Glyph(std::string(t.icon))) + " ";
  text += std::to_string(t.tab + 1);
  if (isActive || look.others != TabLook::Number) text += " " + label;
  text += " ";
  const tui::Style& style = isActive ? styleActiveTab : styleInactiveTab;
  return style.Padding(look.padding, look.padding).Render(text);
}

std::string renderTabs(tabIndex active, const TabLook& look) {
  std::string out;
  for (const TabInfo& t : kTabs) out += renderTab(t, active, look);
  return out;
}

constexpr int kBadgeCells = 4;  // " F1 "

// The look renderTabBar picks for the width.
const TabLook& tabLookFor(tabIndex active, int year, int width) {
  const int yearCells = static_cast<int>(std::to_string(year).size()) + 4;
  for (const TabLook& look : kTabLooks) {
    if (kBadgeCells + tui::VisibleWidth(renderTabs(active, look)) + yearCells <= width) return look;
  }
  return kTabLooks[std::size(kTabLooks) - 1];
}

}  // namespace

std::optional<tabIndex> tabAtColumn(tabIndex active, int year, int width, int x) {
  const TabLook& look = tabLookFor(active, year, width);
  int start = kBadgeCells;
  for (const TabInfo& t : kTabs) {
    const int cells = tui::VisibleWidth(renderTab(t, active, look));
    if (x >= start && x < start + cells) return t.tab;
    start += cells;
  }
  return std::nullopt;
}

namespace {

// A click on the tab bar picks a tab: the key of that tab.
std::optional<tui::KeyMsg> tabBarKey(const AppModel& app, const tui::MouseMsg& m) {
  if (m.y != kStripeRows || !isLeftClick(m)) return std::nullopt;
  auto tab = tabAtColumn(app.activeTab, app.year, std::max(app.width, 40), m.x);
  if (!tab) return std::nullopt;
  return tui::KeyFromName(std::to_string(*tab + 1));
}

// A report under the tab bar with its row counted from the screen's first line; nothing for the
// frame's own lines.
std::optional<tui::MouseMsg> onScreen(const AppModel& app, const tui::MouseMsg& m) {
  tui::MouseMsg local = m;
  local.y -= kStripeRows + kTabBarRows;
  if (local.y < 0 || (app.height > 0 && local.y >= screenRows(app.height))) return std::nullopt;
  return local;
}

}  // namespace

std::string renderTabBar(tabIndex active, int year, int width) {
  const std::string badge =
      tui::Style().Bold().Foreground(colorAccent).Background(colorBar).Padding(1, 1).Render("F1");
  std::string yearBadge = styleYearBadge.Render(" " + std::to_string(year) + " ");
  std::string left;
  for (const TabLook& look : kTabLooks) {
    left = badge + renderTabs(active, look);
    if (tui::VisibleWidth(left) + tui::VisibleWidth(yearBadge) <= width) break;
  }
  int gap = width - tui::VisibleWidth(left) - tui::VisibleWidth(yearBadge);
  if (gap < 0) gap = 0;
  std::string fill = tui::Style().Background(colorBar).Render(std::string(gap, ' '));
  return styleTabBar.Render(left + fill + yearBadge);
}

namespace {

// Everything but the live screen, in the order the screens are built.
AppModel newAppModelWithoutLive(api::ClientRef client) {
  AppModel m;
  m.client = client;
  m.year = currentYear();
  m.splashSpinner = dotsSpinner();
  m.standings = NewStandingsModel(client, m.year);
  m.calendar = NewCalendarModel(client, m.year);
  m.raceDetail = NewRaceDetailModel(client);
  m.driver = NewDriverModel(client);
  m.dashboard = NewDashboardModel(client, m.year);
  return m;
}

}  // namespace

AppModel NewAppModel(api::ClientRef client, const api::LiveConfig& live) {
  AppModel m = newAppModelWithoutLive(std::move(client));
  m.live = NewOfficialLiveModel(live);
  m.live.connectAtInit = CurrentSettings().liveConnect == LiveConnect::Start;
  return m;
}

AppModel NewAppModel(api::ClientRef client, OfficialLiveModel live) {
  AppModel m = newAppModelWithoutLive(std::move(client));
  m.live = std::move(live);
  m.live.connectAtInit = CurrentSettings().liveConnect == LiveConnect::Start;
  return m;
}

tui::Cmd AppModel::Init() {
  // The terminal is open by now, so its background is known.
  const bool light = theme == Theme::Light || (theme == Theme::Auto && tui::LightBackground());
  UsePalette(light ? kLightPalette : kDarkPalette);
  // The live screen's Init only ticks its clock: the stream starts once it can matter (tabShown,
  // liveIfSessionNear), and the first frame never waits for it.
  tui::Cmd dash = forScreen(tabDashboard, dashboard.Init());
  tui::Cmd liveCmd = live.Init();
  live.SetShown(activeTab == tabLive);
  if (client) client->SetActiveScreen(activeTab);
  return tui::Batch(
      {dash, liveCmd, forScreen(tabStandings, standings.Init()),
       forScreen(tabCalendar, calendar.Init()), forScreen(tabRaceDetail, raceDetail.Init()),
       forScreen(tabDriver, driver.Init()), serviceTick(), splashSpinner.Tick(),
       tabShown(),
       tui::Tick(kSplashTime, [](tui::Clock::time_point) -> tui::Msg { return splashDoneMsg{}; })});
}

tui::Cmd AppModel::Update(const tui::Msg& msg) {
  if (auto* k = tui::As<tui::KeyMsg>(msg)) {
    if (std::optional<tui::Cmd> cmd = handleGlobalKey(*k)) return std::move(*cmd);
  }
  if (auto* m = tui::As<tui::MouseMsg>(msg)) {
    // The splash and the help overlay keep the mouse from the screen under them.
    if (showSplash || showHelp) return {};
    if (auto key = tabBarKey(*this, *m)) return Update(*key);
    if (auto local = onScreen(*this, *m)) return forwardTo(activeTab, *local);
    return {};
  }
  std::vector<tui::Cmd> cmds;
  // The chrome first: the Race tab is open before the screens see the message.
  if (Declares<AppModel>(msg)) cmds.push_back(updateChrome(msg));
  for (tabIndex tab : RouteTabs(msg, activeTab)) cmds.push_back(forwardTo(tab, msg));
  if (tui::As<tickCountdownMsg>(msg) || tui::As<dashboardSessionsLoadedMsg>(msg)) {
    cmds.push_back(liveIfSessionNear());
  }
  // What a large load replaced has been freed by now; the pages go back to the system, and so
  // do the code pages of work that is over.
  if (tui::As<tickCountdownMsg>(msg)) {
    models::TrimAfterLargeBody(std::chrono::steady_clock::now(), std::chrono::seconds(1));
    if (residentTrim.Due(tui::ResidentBytes())) tui::ReleaseUnusedPages();
  }
  return tui::Batch(std::move(cmds));
}

tui::Cmd AppModel::updateChrome(const tui::Msg& msg) {
  if (auto* ws = tui::As<tui::WindowSizeMsg>(msg)) {
    width = ws->width;
    height = ws->height;
  } else if (tui::As<tui::SpinnerTickMsg>(msg)) {
    if (showSplash) return splashSpinner.Update(msg);
  } else if (tui::As<splashDoneMsg>(msg)) {
    showSplash = false;
  } else if (tui::As<serviceTickMsg>(msg)) {
    return onServiceTick();
  } else if (tui::As<meetingSelectedMsg>(msg)) {
    showTab(tabRaceDetail);
  } else if (auto* ml = tui::As<meetingsLoadedMsg>(msg)) {
    // An answer for a season that is no longer selected must not move the status bar.
    if (!ml->err && ml->year == calendar.year) meetings = ml->meetings;
  }
  return {};
}

std::optional<tui::Cmd> AppModel::handleGlobalKey(const tui::KeyMsg& key) {
  // ctrl+c ends the program wherever it is, the splash included; any other key only ends that.
  if (key.String() == "ctrl+c") return tui::Quit();
  if (showSplash) {
    showSplash = false;
    return tui::Cmd{};
  }
  notices.clear();
  if (showHelp) {
    if (matchKey(key, GlobalKeys.Help) || key.String() == "esc") showHelp = false;
    return matchKey(key, GlobalKeys.Quit) ? tui::Quit() : tui::Cmd{};
  }
  // F1 opens the help even where the driver search takes "?" as a letter.
  if (key.String() == "f1") {
    showHelp = true;
    return {};
  }
  // The driver search types every printable key and edits with the arrows; tab still moves
  // between tabs.
  if (activeTab == tabDriver && driver.CapturesKey(key) && key.String() != "tab" &&
      key.String() != "shift+tab") {
    return forwardTo(tabDriver, key);
  }
  if (matchKey(key, GlobalKeys.Quit)) return tui::Quit();
  if (activeTab == tabLive && live.ClaimsKey(key)) return forwardTo(tabLive, key);
  if (matchKey(key, GlobalKeys.Help)) {
    showHelp = true;
    return {};
  }

  std::optional<tabIndex> tab = tabOfKey(key);
  if (!tab && (matchKey(key, GlobalKeys.NextTab) || matchKey(key, GlobalKeys.PrevTab))) {
    const int step = matchKey(key, GlobalKeys.NextTab) ? 1 : kTabCount - 1;
    tab = static_cast<tabIndex>((activeTab + step) % kTabCount);
  }
  if (tab) {
    showTab(*tab);
    return tabShown();
  }
  if (matchKey(key, GlobalKeys.Back) && activeTab == tabRaceDetail) {
    showTab(tabCalendar);
    return tui::Cmd{};
  }
  if (matchKey(key, GlobalKeys.Year)) return changeYear();
  if (matchKey(key, GlobalKeys.Clock)) {
    setShownClock(shownClock() == ShownClock::Local ? ShownClock::Track : ShownClock::Local);
    // The screens that keep drawn text draw it again in the other clock.
    raceDetail.updateRCViewport();
    if (driver.detailViewReady) driver.updateDetailViewport();
    return tui::Cmd{};
  }
  return std::nullopt;
}

bool AppModel::ViewChangedBy(const tui::Msg& msg) const {
  return activeTab == tabLive || !Owns<OfficialLiveModel>(msg);
}

tui::Cmd AppModel::tabShown() {
  if (activeTab == tabDriver) return forScreen(tabDriver, driver.TriggerLoad());
  if (activeTab == tabLive) return live.Start();
  return {};
}

tui::Cmd AppModel::liveIfSessionNear() {
  if (live.started) return {};
  const TimePoint now = Now();
  for (const models::Session& s : dashboard.sessions) {
    auto start = parseRFC3339(s.DateStart);
    if (!start) continue;
    auto end = parseRFC3339(s.DateEnd).value_or(*start + std::chrono::hours(3));
    if (now >= *start - std::chrono::hours(1) && now <= end) return live.Start();
  }
  return {};
}

tui::Cmd AppModel::changeYear() {
  int now = currentYear();
  year = year < now ? year + 1 : 2023;
  tui::Cmd c = forScreen(tabCalendar, calendar.SetYear(year));
  tui::Cmd s = forScreen(tabStandings, standings.SetYear(year));
  return tui::Batch({c, s});
}

tui::Cmd AppModel::onServiceTick() {
  std::vector<tui::Cmd> cmds = {serviceTick()};
  if (!client) return cmds.front();
  if (client->LockOutCheckDue()) {
    // Asked again, paced like any request; what comes back replaces the saved answers.
    cmds.push_back(forScreen(tabDashboard, fetchDashboardMeetings(client, dashboard.year)));
    cmds.push_back(forScreen(tabStandings, fetchDriverChampionship(client, standings.year)));
    cmds.push_back(forScreen(tabStandings, fetchTeamChampionship(client, standings.year)));
    cmds.push_back(forScreen(tabCalendar, fetchMeetings(client, calendar.year)));
    if (raceDetail.selectedSession) {
      cmds.push_back(forScreen(tabRaceDetail,
                               fetchSessionData(client, raceDetail.selectedSession->SessionKey)));
    }
  }
  for (const auto& s : client->SessionsStartingSoon()) {
    if (prefetched.insert(s.SessionKey).second) {
      cmds.push_back(prefetchForSession(client, year, s.MeetingKey));
    }
  }
  return tui::Batch(std::move(cmds));
}

void AppModel::showTab(tabIndex tab) {
  activeTab = tab;
  live.SetShown(activeTab == tabLive);
  if (client) client->SetActiveScreen(tab);
}


namespace {

using ScreenList = decltype(std::declval<AppModel&>().screens());
static_assert(std::tuple_size_v<ScreenList> == kTabCount);

template <size_t I>
using ScreenAt = std::remove_cvref_t<std::tuple_element_t<I, ScreenList>>;

template <size_t... I>
std::vector<tabIndex> declaringTabs(const tui::Msg& msg, std::index_sequence<I...>) {
  std::vector<tabIndex> tabs;
  ((Declares<ScreenAt<I>>(msg) ? tabs.push_back(static_cast<tabIndex>(I)) : void()), ...);
  return tabs;
}

// `f` called with the screen of `tab`.
template <size_t I = 0, class Screens, class F>
auto withScreen(Screens screens, tabIndex tab, F&& f) {
  if constexpr (I + 1 == std::tuple_size_v<Screens>) {
    return f(std::get<I>(screens));
  } else {
    return I == static_cast<size_t>(tab) ? f(std::get<I>(screens))
                                         : withScreen<I + 1>(screens, tab, std::forward<F>(f));
  }
}

}  // namespace

std::vector<tabIndex> RouteTabs(const tui::Msg& msg, tabIndex activeTab) {
  std::vector<tabIndex> tabs = declaringTabs(msg, std::make_index_sequence<kTabCount>{});
  if (tabs.empty() && !Declares<AppModel>(msg)) tabs.push_back(activeTab);
  return tabs;
}

tui::Cmd AppModel::forwardTo(tabIndex tab, const tui::Msg& msg) {
  return forScreen(tab,
                   withScreen(screens(), tab, [&](auto& screen) { return screen.Update(msg); }));
}

std::string AppModel::activeView() const {
  return withScreen(screens(), activeTab, [](const auto& screen) { return screen.View(); });
}

namespace {

// The content's last rows give way to the notices, one row each, in the error style.
std::string withNotices(const std::string& content, const std::vector<std::string>& notices,
                        int width) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (true) {
    size_t nl = content.find('\n', at);
    rows.push_back(content.substr(at, nl == std::string::npos ? nl : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  const size_t n = std::min(notices.size(), rows.size());
  for (size_t i = 0; i < n; ++i) {
    rows[rows.size() - n + i] = styleError.Render(" " + tui::CutVisible(notices[i], width - 2));
  }
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "\n" : "") + rows[i];
  return out;
}

}  // namespace

std::string AppModel::View() const {
  if (showSplash) return renderSplash();
  int w = width < 40 ? 40 : width;
  std::string stripe = styleTabStripe.Render(repeat(tui::Glyph("▔"), w));
  std::string tabBar = renderTabBar(activeTab, year, w);

  // Exactly the content's rows, padded when the screen is shorter, so that the status bar is
  // always the terminal's last line.
  // While the service refuses to answer, its line takes the screen's last row.
  const std::string service = activeTab == tabLive || showHelp ? "" : serviceLine(client, w);
  const int keep = screenRows(height) - (service.empty() ? 0 : 1);
  std::string content = showHelp ? renderHelpOverlay(activeTab, w, keep) : activeView();
  int lines = 1;
  size_t pos = 0;
  while ((pos = content.find('\n', pos)) != std::string::npos) {
    if (lines == keep) {
      content.resize(pos);
      break;
    }
    ++lines;
    ++pos;
  }
  if (lines < keep) content.append(static_cast<size_t>(keep - lines), '\n');
  if (!notices.empty()) content = withNotices(content, notices, w);
  if (!service.empty()) content += "\n" + service;

  return stripe + "\n" + tabBar + "\n" + content + "\n" + renderStatusBar(w);
}

namespace {

struct NextRaceText {
  std::string label;  // "NEXT" or "LIVE"
  std::string flag;   // may be empty
  std::string name;
  std::string countdown;  // empty while live
};

// The left part: the label and, with a next race, its parts; `nameCells` < 0 keeps the whole
// name, 0 drops the flag and name, and more cuts the name to that many cells. Without
// `withLabel` NEXT goes (LIVE stays: it is the news).
std::string statusLeft(const std::optional<NextRaceText>& next, bool withLabel, int nameCells) {
  std::string left = tui::Style().Bold().Foreground(colorAccent).Render("LAPDECK");
  if (!next) return left;
  left += " " + styleStatusLabel.Render("│");
  if (withLabel || next->label == "LIVE") left += " " + styleStatusLabel.Render(next->label);
  if (nameCells != 0) {
    const std::string name = nameCells < 0 ? next->name : truncate(next->name, nameCells);
    if (!next->flag.empty()) left += " " + next->flag;
    left += " " + styleStatusValue.Render(name);
  }
  if (!next->countdown.empty()) {
    left += " " + styleStatusLabel.Render("in");
    left += " " + styleCountdown.Render(next->countdown);
  }
  return left;
}

// During Home's weekend: the session running, else the next one, as Home shows it.
std::optional<NextRaceText> weekendStatus(const DashboardModel& home, TimePoint now) {
  if (!home.next || home.sessions.empty()) return std::nullopt;
  const WeekendNow w = weekendNow(home.sessions, now);
  if (w.live)
    return NextRaceText{"LIVE", "", w.live->SessionName + " · " + home.next->MeetingName, ""};
  if (!w.next) return std::nullopt;
  const auto start = parseRFC3339(w.next->DateStart);
  const long long left = std::chrono::duration_cast<std::chrono::seconds>(*start - now).count();
  const std::string countdown = left >= 86400
                                    ? Sprintf("%lldd %lldh", left / 86400, left % 86400 / 3600)
                                    : Sprintf("%lldh %lldm", left / 3600, left % 3600 / 60);
  return NextRaceText{"NEXT", "", w.next->SessionName + " · " + home.next->MeetingName, countdown};
}

}  // namespace

std::string AppModel::renderStatusBar(int w) const {
  TimePoint now = Now();

  const models::Meeting* next = nullptr;
  for (const auto& m : meetings) {
    auto start = meetingStart(m);
    if (start && *start > now) {
      next = &m;
      break;
    }
  }
  // Once the start-up season is over, the Home tab has found the next season's first race.
  if (next == nullptr && year == dashboard.year && dashboard.nextSeason != 0 && dashboard.next) {
    auto start = meetingStart(*dashboard.next);
    if (start && *start > now) next = &*dashboard.next;
  }

  std::optional<NextRaceText> race = weekendStatus(dashboard, now);
  if (!race && next != nullptr) {
    if (auto start = parseRFC3339(next->DateStart)) {
      auto remaining = std::chrono::duration_cast<std::chrono::seconds>(*start - now).count();
      long long days = remaining / 86400;
      long long hours = (remaining % 86400) / 3600;
      race = NextRaceText{"NEXT", countryFlag(next->CountryCode), next->MeetingName,
                          Sprintf("%lldd %lldh", days, hours)};
    }
  }

  api::CacheStats stats = client ? client->CacheStats() : api::CacheStats{};
  const std::string cache =
      styleMuted.Render(Sprintf("cache %lld/%lld", static_cast<long long>(stats.Hits),
                                static_cast<long long>(stats.Hits + stats.Misses)));
  // The right part loses the key hints, then the counters; at least one blank keeps it apart.
  // The help key goes last of the hints, so that a new user finds the list of the others.
  const std::string rights[] = {
      cache + "  " + styleMuted.Render("1-6 tabs · y year · ? help · q quit"),
      cache + "  " + styleMuted.Render("? help · q quit"),
      cache + "  " + styleMuted.Render("? help"), cache, ""};
  auto room = [&](const std::string& left, const std::string& right) {
    return w - tui::VisibleWidth(left) - tui::VisibleWidth(right) - 2 - (right.empty() ? 0 : 1);
  };
  std::string left = statusLeft(race, true, -1);
  std::string right;
  for (const auto& r : rights) {
    right = r;
    if (room(left, right) >= 0) break;
  }
  if (room(left, right) < 0 && race) {
    left = statusLeft(race, false, -1);
    const int nameCells = codePointCount(race->name);
    if (room(left, right) < 0) {
      const int cut = nameCells + room(left, right);
      left = statusLeft(race, false, cut >= 4 ? cut : 0);
    }
  }
  if (room(left, right) < 0) left = tui::CutVisible(left, std::max(w - 2, 0));

  int fill = w - tui::VisibleWidth(left) - tui::VisibleWidth(right) - 2;
  if (fill < 0) fill = 0;
  std::string text = " " + left + std::string(fill, ' ') + right + " ";
  return tui::Style()
      .Foreground(*styleStatusBar.foreground())
      .Background(*styleStatusBar.background())
      .Width(w)
      .Render(text);
}

std::string AppModel::renderSplash() const {
  int w = width == 0 ? 80 : width;
  int h = height == 0 ? 24 : height;
  tui::Style bannerStyle = tui::Style().Bold().Foreground(colorAccent);
  std::string banner;
  for (const auto& line : kBanner) banner += bannerStyle.Render(line) + "\n";
  std::string subtitle = styleMuted.Render("Formula 1 Terminal Dashboard");
  std::string loading = splashSpinner.View() + "  " + styleMuted.Render("Loading data...");
  std::string hint = styleMuted.Render("press any key to skip");
  std::string block = tui::JoinVertical(tui::Center, {banner, "", subtitle, "", loading, "", hint});
  return tui::Place(w, h, tui::Center, tui::Center, block);
}

int RunLapdeck(const Endpoints& endpoints, const LaunchOptions& launch) {
  // One arena for every thread: they mostly wait on the network, and a load parsed on a worker
  // is freed on the update loop; with a second arena its freed pages stayed resident there, and
  // eight reloads of a long race grew by 1-2 MB, against 0-0.6 MB with one.
  mallopt(M_ARENA_MAX, 1);
  // Fixed thresholds: glibc would otherwise raise both after a large body is freed, and keep up
  // to twice that size of freed memory from then on (a reload of a long race grew by megabytes).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024);
  LoadedSettings settings = LoadSettings();
  SetCurrentSettings(settings.settings);
  // The file's zone holds for every clock the program shows.
  if (!settings.settings.timezone.empty()) ::setenv("TZ", settings.settings.timezone.c_str(), 1);
  api::GlobalHttpInit();
  tui::SetColorProfile(launch.noColor ? tui::ColorProfile::None : tui::DetectColorProfile());
  tui::SetGlyphSet(launch.ascii ? tui::GlyphSet::Ascii : tui::DetectGlyphSet());
  auto service = api::OptionsFromEnvironment();
  if (!service) {
    std::fprintf(stderr, "lapdeck error: %s\n", service.error().Message().c_str());
    return 1;
  }
  service->now = [] { return Now(); };
  auto client =
      api::NewOpenF1Client(endpoints.openf1, std::chrono::seconds(15), std::move(*service));
  api::LiveConfig live;
  live.endpoint = endpoints.live;
  std::shared_ptr<api::Recorder> recorder;
  if (!launch.replay) {
    recorder = std::make_shared<api::Recorder>(api::RecordingsDir());
    live.onMessage = [recorder](api::LiveWire wire, std::string_view message,
                                const api::LiveStreamData& state) {
      recorder->Note(wire, message, state);
    };
  }
  AppModel app = NewAppModel(client, live);
  app.live.recorder = recorder;
  app.activeTab = static_cast<tabIndex>(CurrentSettings().startTab);
  app.theme = CurrentSettings().theme;
  app.notices = settings.problems;
  // The delay last used wins over the settings file's.
  if (auto d = CurrentSettings().liveDelay) app.live.delay = std::min(*d, kMaxLiveDelay);
  app.live.recordingsDir = api::RecordingsDir().value_or("");
  if (auto delay = LoadLiveDelay()) {
    app.live.delay = std::clamp(*delay / kLiveDelayStep * kLiveDelayStep, 0, kMaxLiveDelay);
  }
  if (launch.tab)
    app.activeTab = static_cast<tabIndex>(ParseTab(*launch.tab).value_or(tabDashboard));
  if (launch.replay) {
    app.live.replayFile = *launch.replay;
    app.activeTab = tabLive;
  }
  bool joined = true;
  tui::Options options{.altScreen = true,
                       .mouseCellMotion = !launch.noMouse && CurrentSettings().mouse,
                       // Releases what a running command may block on, so the quit need not
                       // wait for it: every transfer and socket, and the live queue. A team-radio
                       // clip ends with the program.
                       .onStop =
                           [queue = app.live.dataChan, player = app.driver.player] {
                             api::ShutdownNetwork();
                             queue->Close();
                             player->Stop();
                           },
                       .joinTimeout = std::chrono::milliseconds(200),
                       .workersJoined = &joined};
  auto result = tui::Run(app, std::move(options));
  api::FlushDeferredLiveErrors();
  int status = 0;
  if (!result) {
    std::fprintf(stderr, "%s%s\n", kErrorPrefix, result.error().Message().c_str());
    status = 1;
  }
  if (!joined || api::NetworkThreadStuck()) {
    // A command, or the network thread, is still inside the network code: exit-time clean-up
    // would pull the library state from under it.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  return status;
}

}  // namespace lapdeck::ui
