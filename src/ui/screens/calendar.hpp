// The Calendar tab: every meeting of the selected season in one scrollable table, the next race
// marked; Enter hands the chosen meeting to the Race tab.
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
#include "ui/common/mouse.hpp"
#include "ui/screens/messages.hpp"

namespace lapdeck::ui {

// GetMeetingsForYear(year), answered as meetingsLoadedMsg tagged with `year`.
tui::Cmd fetchMeetings(api::ClientRef client, int64_t year);

class CalendarModel {
 public:
  // Delivered here whatever tab is active (routing.hpp).
  using OwnedMessages = std::tuple<meetingsLoadedMsg>;
  using BroadcastMessages = std::tuple<tui::WindowSizeMsg, tui::SpinnerTickMsg>;
  api::ClientRef client;
  std::vector<models::Meeting> meetings;  // response order, never sorted
  bool loading = true;
  std::optional<Error> err;
  tui::Spinner spinner;
  int year = 0;
  int width = 0;
  int height = 0;
  int cursor = 0;
  int scroll = 0;

  // Spinner tick and fetchMeetings(client, year).
  tui::Cmd Init();
  // Shows `season` from now on: drops the error and loads it as Init does.
  tui::Cmd SetYear(int season);
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // Index of the first meeting under way or starting after now; the last index when none is;
  // 0 when empty.
  int findNextRaceIndex() const;
  // max(height - 10, 5)
  int visibleRows() const;
  void ensureCursorVisible();
  // Where the rows are drawn, for the clicks.
  ListArea rowsArea() const;

 private:
  tui::Cmd updateMouse(const tui::MouseMsg& m);
  DoubleClick clicks;
};

CalendarModel NewCalendarModel(api::ClientRef client, int year);

}  // namespace lapdeck::ui
