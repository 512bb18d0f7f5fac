// The Home tab: the next race weekend of the start-up season (or, once it is over, of the next
// one), a countdown to its next session (or LIVE, or "Weekend Finished") and the schedule in
// local time. Loads once; no keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/openf1.hpp"
#include "models/records.hpp"
#include "tui/error.hpp"
#include "tui/runtime.hpp"
#include "tui/spinner.hpp"

namespace lapdeck::ui {

struct dashboardMeetingsLoadedMsg {
  std::vector<models::Meeting> meetings;
  std::optional<Error> err;
  int64_t year = 0;  // the season asked for (the dashboard never changes its own)
};

struct dashboardSessionsLoadedMsg {
  std::vector<models::Session> sessions;  // sorted by DateStart
  std::optional<Error> err;
  int64_t meetingKey = 0;  // answers for another meeting than `next` are dropped
};

struct dashboardChampionLoadedMsg {
  std::string name;  // the drivers' champion's full name
  std::optional<Error> err;
  int64_t year = 0;
};

struct tickCountdownMsg {
  tui::Clock::time_point time;
};

tui::Cmd fetchDashboardMeetings(api::ClientRef client, int64_t year);
// GetSessionsForMeeting, sorted by DateStart (byte order) on success.
tui::Cmd fetchDashboardSessions(api::ClientRef client, int64_t meetingKey);
// The leader of `year`'s drivers' championship, named from that session's driver list.
tui::Cmd fetchDashboardChampion(api::ClientRef client, int64_t year);
// A one-second timer answering tickCountdownMsg.
tui::Cmd tickCountdown();

class DashboardModel {
 public:
  // Delivered here whatever tab is active (routing.hpp).
  using OwnedMessages = std::tuple<dashboardMeetingsLoadedMsg, dashboardSessionsLoadedMsg,
                                   tickCountdownMsg, dashboardChampionLoadedMsg>;
  using BroadcastMessages = std::tuple<tui::WindowSizeMsg, tui::SpinnerTickMsg>;
  api::ClientRef client;
  int year = 0;
  int width = 0;   // fits the lock-out line
  int height = 0;  // stored, not used for drawing
  bool loading = true;
  tui::Spinner spinner;
  std::vector<models::Meeting> meetings;
  std::optional<models::Meeting> next;
  std::vector<models::Session> sessions;
  std::optional<Error> err;  // failure of the meetings load only
  // Set when `year` has no meeting left and `next` is the first of the following season.
  int nextSeason = 0;
  std::string champion;  // `year`'s champion, once neither season has a meeting left

  // Spinner tick, fetchDashboardMeetings(client, year), tickCountdown().
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

 private:
  tui::Cmd nextSeasonLoaded(const dashboardMeetingsLoadedMsg& loaded);
};

DashboardModel NewDashboardModel(api::ClientRef client, int year);

}  // namespace lapdeck::ui
