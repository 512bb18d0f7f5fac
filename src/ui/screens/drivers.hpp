// The Drivers tab: a fuzzy-searchable driver list and, for one driver, a race analysis
// (position history, tyre stints, lap times, pit stops, team radio) in a scrollable viewport.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/openf1.hpp"
#include "models/records.hpp"
#include "tui/error.hpp"
#include "tui/runtime.hpp"
#include "tui/spinner.hpp"
#include "tui/textinput.hpp"
#include "tui/viewport.hpp"
#include "ui/common/clock.hpp"
#include "ui/common/mouse.hpp"
#include "ui/common/player.hpp"
#include "ui/screens/messages.hpp"

namespace lapdeck::ui {

enum driverView : int { driverListView = 0, driverDetailView = 1 };

// An absent list (no error) means neither lookup found drivers; the next activation refetches.
struct driverListLoadedMsg {
  std::optional<std::vector<models::Driver>> drivers;
  std::optional<Error> err;
};

// Every driver's rows of one session, shared by the answers and the model's copies.
template <class T>
using SessionRows = std::shared_ptr<const std::vector<T>>;

// Detail answers carry the session and driver they were asked for, so that an answer that
// arrives after the user opened another driver (or went back) is not shown under that driver.
// Each load asks for the whole session: the driver's rows come with all of them (`session`),
// which the model keeps for the next driver of the session.
struct driverStintsLoadedMsg {
  std::vector<models::Stint> stints;
  std::optional<Error> err;
  int64_t sessionKey = 0;
  int64_t driverNumber = 0;
  SessionRows<models::Stint> session;
};
struct driverLapsLoadedMsg {
  std::vector<models::Lap> laps;
  std::optional<Error> err;
  int64_t sessionKey = 0;
  int64_t driverNumber = 0;
  SessionRows<models::Lap> session;
};
struct driverPitsLoadedMsg {
  std::vector<models::Pit> pits;
  std::optional<Error> err;
  int64_t sessionKey = 0;
  int64_t driverNumber = 0;
  SessionRows<models::Pit> session;
};
struct driverPositionsLoadedMsg {
  std::vector<models::Position> positions;
  std::optional<Error> err;
  int64_t sessionKey = 0;
  int64_t driverNumber = 0;
  SessionRows<models::Position> session;
};
struct driverTeamRadioLoadedMsg {
  std::vector<models::TeamRadio> radios;
  std::optional<Error> err;
  int64_t sessionKey = 0;
  int64_t driverNumber = 0;
  SessionRows<models::TeamRadio> session;
};

// The drivers as the fuzzy matcher sees them: "FullName NameAcronym TeamName".
struct driverSource {
  const std::vector<models::Driver>* drivers = nullptr;
  size_t Len() const;
  std::string String(size_t i) const;
};

// A session's rows of one kind as answered, and when.
template <class T>
struct heldRows {
  SessionRows<T> rows;
  TimePoint at{};
};

// What the detail loads brought for one session, every driver's.
struct sessionRecords {
  int64_t sessionKey = 0;
  heldRows<models::Stint> stints;
  heldRows<models::Lap> laps;
  heldRows<models::Pit> pits;
  heldRows<models::Position> positions;
  heldRows<models::TeamRadio> radios;
};

// The session's fastest timed lap (pit-out laps left out).
struct fastestLapInfo {
  int64_t driverNumber = 0;
  int64_t lapNumber = 0;
  double seconds = 0;
};

// One entry of the position history: a position and the timestamp it was first held.
struct posChange {
  int64_t position = 0;
  std::string date;
};

class DriverModel {
 public:
  // Delivered here whatever tab is active (routing.hpp).
  using OwnedMessages =
      std::tuple<meetingSelectedMsg, sessionsLoadedMsg, meetingsLoadedMsg, driverListLoadedMsg,
                 driverStintsLoadedMsg, driverLapsLoadedMsg, driverPitsLoadedMsg,
                 driverPositionsLoadedMsg, driverTeamRadioLoadedMsg>;
  using BroadcastMessages = std::tuple<tui::WindowSizeMsg, tui::SpinnerTickMsg>;
  api::ClientRef client;
  int64_t sessionKey = 0;  // detail session learnt from the race tab's sessions; 0 = none yet
  std::optional<std::vector<models::Driver>> drivers;  // absent: the next TriggerLoad fetches
  std::vector<models::Driver> filteredDrivers;
  std::optional<models::Driver> selectedDriver;
  std::vector<models::Stint> stints;
  std::vector<models::Lap> laps;
  std::vector<models::Pit> pits;
  std::vector<models::Position> positions;
  std::vector<models::TeamRadio> teamRadios;
  // Failures of the five detail loads, each shown in its section until "r" or the next driver.
  std::optional<Error> errStints;
  std::optional<Error> errLaps;
  std::optional<Error> errPits;
  std::optional<Error> errPositions;
  std::optional<Error> errTeamRadio;
  driverView view = driverListView;
  bool loading = false;
  std::optional<Error> err;
  tui::Spinner spinner;
  int cursor = 0;
  int scroll = 0;
  tui::TextInput input;
  tui::Viewport detailView;
  bool detailViewReady = false;
  int width = 0;
  int height = 0;
  // The detail request made last (kept after going back): answers with another tag are dropped.
  // The meeting last chosen in the calendar: sessions of any other meeting are stale answers.
  int64_t meetingKey = 0;
  int64_t detailSessionKey = 0;
  // The chosen meeting's gmt_offset, for the track clock; empty before any choice.
  std::string trackOffset;
  // What the detail's title names: the chosen meeting and its race, else the meeting of the
  // list's own session (from the season's meetings) and "Race".
  std::string meetingName;
  std::string sessionName;
  std::vector<models::Meeting> seasonMeetings;
  int64_t detailDriverNumber = 0;
  // The team-radio clip Enter plays (of those listed), and the line under the clips.
  int radioCursor = 0;
  std::string radioStatus;
  // The sessions whose rows the detail loads brought, the latest last: a driver of one of them
  // opens from these (while they are fresh) without a request.
  std::vector<sessionRecords> heldSessions;
  // Shared by copies of the model: one clip plays at a time, and the quit stops it.
  std::shared_ptr<AudioPlayer> player = std::make_shared<AudioPlayer>();

  // The spinner's first tick.
  tui::Cmd Init();
  // Called whenever the tab becomes active: starts the list load when no list is held and no
  // load runs.
  tui::Cmd TriggerLoad();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;
  // Whether `key` is the search box's, before any global binding: every key while the box has
  // the keyboard (the app keeps ctrl+c and tab), and a letter over a list, which starts a search.
  bool CapturesKey(const tui::KeyMsg& key) const;

  // Rows from the search text (all drivers when empty, else fuzzy matches best first); resets
  // the cursor and scroll to the top.
  void filterDrivers();
  int visibleRows() const;
  // Rebuilds the detail viewport's content and size (after every detail answer).
  void updateDetailViewport();

  // Where the list's rows are drawn, for the clicks.
  ListArea rowsArea() const;
  std::string renderDriverList() const;
  std::string renderDriverDetail() const;
  // "Miami Grand Prix · Race", or what of it is known.
  std::string detailTitle() const;
  std::string renderDetailContent() const;
  std::string renderPositionChart() const;
  // Each lap with a start and the place held at its end, in lap order, from the position
  // samples; empty without lap starts. The place is 0 where none was known yet.
  std::vector<std::pair<int64_t, int64_t>> positionByLap() const;
  // One cell a lap: racing laps scaled among themselves, pit laps, slow laps and the best apart.
  std::string renderLapChart() const;
  // "Best: 1:30.319 (Lap 41)  Slowest: ..." of the racing laps; empty without a timed lap.
  std::string lapStats() const;
  // Of the shown session's laps held; none before they are.
  std::optional<fastestLapInfo> fastestLap() const;
  // "Fastest of the race: VER lap 53 1:33.706"; empty without it.
  std::string fastestLine() const;
  // "▲" under the chart's column of that lap when it is the shown driver's; empty otherwise.
  std::string fastestMark() const;
  std::string renderStintBar() const;
  std::string renderPitStops() const;
  std::string renderTeamRadio() const;

 private:
  std::string positionSummary(const std::vector<posChange>& changes) const;
  std::string renderLapAxisChart(const std::vector<posChange>& changes) const;
  tui::Cmd updateListKey(const tui::KeyMsg& key);
  tui::Cmd updateListMouse(const tui::MouseMsg& m);
  DoubleClick clicks;
  tui::Cmd updateSearchKey(const tui::KeyMsg& key);
  bool startsSearch(const tui::KeyMsg& key) const;
  const std::vector<std::string>& listHints() const;
  tui::Cmd updateDetailKey(const tui::KeyMsg& key);
  // n, p and Enter on the team-radio clips; false for any other key.
  bool radioKey(const tui::KeyMsg& key);
  int listedRadios() const;
  // Scrolls the detail so that the chosen clip and the line under the clips are in view.
  void showChosenClip();
  tui::Cmd startListLoad();
  tui::Cmd openDriver();
  tui::Cmd toSearchBox(const tui::Msg& msg);
  bool answersCurrent(int64_t session, int64_t driver) const;
  void listLoaded(const driverListLoadedMsg& m);
  // One of the five detail answers, kept when it is for the driver shown; false for any other
  // message.
  bool detailAnswer(const tui::Msg& msg);
  template <class M, class T>
  void take(const M& m, const std::vector<T>& got, std::vector<T>& into, std::optional<Error>& e,
            heldRows<T> sessionRecords::*held) {
    if (m.session) hold(m.sessionKey).*held = {m.session, Now()};
    if (!answersCurrent(m.sessionKey, m.driverNumber)) return;
    e = m.err;
    if (!m.err) into = got;
  }
  // The session's entry, made (and the oldest let go) when there is none.
  sessionRecords& hold(int64_t session);
  const sessionRecords* heldFor(int64_t session) const;
  // The detail loads of the shown driver: those the held rows answer are filled at once, the
  // others are asked for (only the failed ones with `failedOnly`).
  std::vector<tui::Cmd> detailLoads(bool failedOnly);
  void clearDetailErrors();
  // The detail loads that failed, again; none when none failed.
  tui::Cmd retryDetail();
};

DriverModel NewDriverModel(api::ClientRef client);

// Drivers of session 9999, else of the latest drivers' championship's session.
tui::Cmd fetchDriverList(api::ClientRef client);
// The five detail loads, concurrently, each answering on its own with the whole session's rows.
tui::Cmd fetchDriverDetail(api::ClientRef client, int64_t sessionKey, int64_t driverNumber);

}  // namespace lapdeck::ui
