// The Standings tab: the drivers' and constructors' championships of the selected season as of
// its latest race session, one table at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/openf1.hpp"
#include "models/records.hpp"
#include "tui/error.hpp"
#include "tui/runtime.hpp"
#include "tui/spinner.hpp"
#include "ui/common/mouse.hpp"

namespace lapdeck::ui {

enum standingsView : int { standingsViewDriver = 0, standingsViewConstructor = 1 };

// Each answer carries the season it was asked for; answers for a season that is no longer the
// model's `year` are dropped.
struct driverChampionshipLoadedMsg {
  std::vector<models::ChampionshipDriver> standings;
  std::optional<Error> err;
  int64_t year = 0;
  std::string after;  // "after Round 3 · Japanese Grand Prix", when the race is known
};

struct teamChampionshipLoadedMsg {
  std::vector<models::ChampionshipTeam> standings;
  std::optional<Error> err;
  int64_t year = 0;
};

struct standingsDriversLoadedMsg {
  std::vector<models::Driver> drivers;
  std::optional<Error> err;
  int64_t year = 0;
  int64_t sessionKey = 0;
};

tui::Cmd fetchDriverChampionship(api::ClientRef client, int64_t year);
tui::Cmd fetchTeamChampionship(api::ClientRef client, int64_t year);
// The names of the drivers of `sessionKey`; `year` only tags the answer.
tui::Cmd fetchStandingsDrivers(api::ClientRef client, int64_t sessionKey, int64_t year);

class StandingsModel {
 public:
  // Delivered here whatever tab is active (routing.hpp).
  using OwnedMessages =
      std::tuple<driverChampionshipLoadedMsg, teamChampionshipLoadedMsg, standingsDriversLoadedMsg>;
  using BroadcastMessages = std::tuple<tui::WindowSizeMsg, tui::SpinnerTickMsg>;
  api::ClientRef client;
  std::vector<models::ChampionshipDriver> driverStandings;  // response order, never sorted
  std::vector<models::ChampionshipTeam> teamStandings;      // response order, never sorted
  std::map<int64_t, models::Driver> drivers;                // by DriverNumber; never cleared
  std::string after;                                        // the race the tables are after
  standingsView view = standingsViewDriver;
  bool loading = true;  // follows the drivers' chain (championship, then names) alone
  std::optional<Error> err;
  tui::Spinner spinner;
  int cursor = 0;
  int scroll = 0;
  int year = 0;
  int width = 0;
  int height = 0;

  // Spinner tick, fetchDriverChampionship and fetchTeamChampionship.
  tui::Cmd Init();
  // Shows `season` from now on: drops the error and loads it as Init does.
  tui::Cmd SetYear(int season);
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  std::string renderDriverStandings() const;
  std::string renderTeamStandings() const;
  // Rows of the table shown.
  int itemCount() const;
  // max(height - 12, 5)
  int visibleRows() const;

  // Where the rows are drawn, for the clicks.
  ListArea rowsArea() const;

 private:
  tui::Cmd updateKey(const tui::KeyMsg& key);
  void updateMouse(const tui::MouseMsg& m);
};

StandingsModel NewStandingsModel(api::ClientRef client, int year);

}  // namespace lapdeck::ui
