// The root model: owns the six screens and the chrome state, handles the global keys, routes
// every message to the screens that own it, and draws the frame around the active tab.
#pragma once

#include <iterator>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/openf1.hpp"
#include "models/records.hpp"
#include "tui/resident.hpp"
#include "tui/runtime.hpp"
#include "tui/spinner.hpp"
#include "ui/app/cli.hpp"
#include "ui/app/service_watch.hpp"
#include "ui/common/config.hpp"
#include "ui/common/kit.hpp"
#include "ui/screens/calendar.hpp"
#include "ui/screens/drivers.hpp"
#include "ui/screens/home.hpp"
#include "ui/screens/live.hpp"
#include "ui/screens/race.hpp"
#include "ui/screens/standings.hpp"

namespace lapdeck::ui {

// The tabs, in the order of the tab bar and of the tab keys 1 to 6.
enum tabIndex : int {
  tabDashboard,
  tabStandings,
  tabCalendar,
  tabRaceDetail,
  tabDriver,
  tabLive,
};

struct TabInfo {
  tabIndex tab;
  std::string_view name;
  std::string_view icon;
};

// Row i is tab i.
inline constexpr TabInfo kTabs[] = {
    {tabDashboard, "Home", "🏠"},  {tabStandings, "Standings", "🏆"}, {tabCalendar, "Calendar", "📅"},
    {tabRaceDetail, "Race", "🏁"}, {tabDriver, "Drivers", "👤"},      {tabLive, "Live", "🔴"},
};
inline constexpr int kTabCount = static_cast<int>(std::size(kTabs));

struct splashDoneMsg {};

// Rows of the frame drawn around the active screen: the stripe and the tab bar above it, the
// status bar on the terminal's last line.
inline constexpr int kStripeRows = 1;
inline constexpr int kTabBarRows = 1;
inline constexpr int kStatusBarRows = 1;
// The screen's content gets every other row (and never fewer than kMinContentRows, kit.hpp).
inline constexpr int kContentRowMargin = kStripeRows + kTabBarRows + kStatusBarRows;
static_assert(kContentRowMargin == kFrameRows);

// The tab bar line: badge, the six tabs, and the season at the right end. Narrower than the full
// bar, the tabs lose their icons, then padding, then the other tabs' names (initials, then the
// number alone), so that every tab, the active one's name and the year stay on the line.
std::string renderTabBar(tabIndex active, int year, int width);
// The tab drawn at column `x` of that bar, if any.
std::optional<tabIndex> tabAtColumn(tabIndex active, int year, int width, int x);

class AppModel final : public tui::Model {
 public:
  api::ClientRef client;
  tabIndex activeTab = tabDashboard;
  int year = 0;
  int width = 0;
  int height = 0;
  StandingsModel standings;
  CalendarModel calendar;
  RaceDetailModel raceDetail;
  DriverModel driver;
  DashboardModel dashboard;
  OfficialLiveModel live;
  std::vector<models::Meeting> meetings;
  bool showSplash = true;
  bool showHelp = false;  // the key overlay over the active tab
  Theme theme = Theme::Auto;  // auto: light when the terminal's background is light
  // Lines for the user (the settings file's problems), shown above the status bar until a key.
  std::vector<std::string> notices;
  tui::Spinner splashSpinner;
  std::set<int64_t> prefetched;  // sessions whose tabs were fetched ahead
  tui::ResidentTrim residentTrim;

  tui::Cmd Init() override;
  tui::Cmd Update(const tui::Msg& msg) override;
  std::string View() const override;
  // The live stream's messages change only the Live tab.
  bool ViewChangedBy(const tui::Msg& msg) const override;

  // The chrome reads these besides the screens that declare them; splashDoneMsg and the service
  // watch's messages are its own.
  using OwnedMessages = std::tuple<splashDoneMsg, serviceTickMsg, prefetchDoneMsg>;
  using BroadcastMessages =
      std::tuple<tui::WindowSizeMsg, tui::SpinnerTickMsg, meetingSelectedMsg, meetingsLoadedMsg>;

  // The screens in tab order: element i is the screen of tab i.
  auto screens() { return std::tie(dashboard, standings, calendar, raceDetail, driver, live); }
  auto screens() const {
    return std::tie(dashboard, standings, calendar, raceDetail, driver, live);
  }

  // One line of exactly `width` cells: when the whole text does not fit, the key hints shorten
  // and go first, then the cache counters, then the next race's text shortens.
  std::string renderStatusBar(int width) const;
  std::string renderSplash() const;

 private:
  // The command of a global key; nothing for a key that goes on to the active screen.
  std::optional<tui::Cmd> handleGlobalKey(const tui::KeyMsg& key);
  tui::Cmd updateChrome(const tui::Msg& msg);
  tui::Cmd changeYear();
  void showTab(tabIndex tab);
  // The look again while OpenF1 is closed to anonymous use, the prefetch before a session.
  tui::Cmd onServiceTick();
  tui::Cmd forwardTo(tabIndex tab, const tui::Msg& msg);
  // What a tab asks for when it comes on screen.
  tui::Cmd tabShown();
  // The live stream once a session runs or starts within the hour.
  tui::Cmd liveIfSessionNear();
  std::string activeView() const;
};

// The tabs a message goes to: every screen that declares it (in tab order), else, when neither a
// screen nor the chrome reads it, the active tab.
std::vector<tabIndex> RouteTabs(const tui::Msg& msg, tabIndex activeTab);

// The live screen is built last, after the other screens, from `live`.
AppModel NewAppModel(api::ClientRef client, const api::LiveConfig& live);
// With a live screen built beforehand (tests and benchmarks).
AppModel NewAppModel(api::ClientRef client, OfficialLiveModel live);

struct Endpoints {
  std::string openf1 = "https://api.openf1.org";
  api::LiveEndpoint live;  // the official live-timing service by default
};

// main: builds the client and the root model, runs the terminal program, reports a runtime
// failure as "lapdeck: %v" and returns the exit status.
int RunLapdeck(const Endpoints& endpoints, const LaunchOptions& launch = {});

}  // namespace lapdeck::ui
