// The Live tab: the running order from the official live-timing stream (api/live_timing.hpp) with
// the session's header, the cars' codes, tyres, laps and marks, an optional delay to match a TV
// feed, and the state of its connection, which is made after the first frame and remade when it
// fails or ends.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/live_timing.hpp"
#include "api/recording.hpp"
#include "tui/error.hpp"
#include "tui/runtime.hpp"
#include "ui/common/clock.hpp"
#include "ui/common/mouse.hpp"
#include "ui/screens/live_replay.hpp"

namespace lapdeck::ui {

struct wsDataMsg;
struct liveConnectResultMsg;
struct liveStreamEndedMsg;
struct liveRetryTickMsg;
struct liveClockTickMsg;
struct LiveLayout;
struct LiveColumns;

// The race-control lines in view and the messages they show (1-based, oldest first).
struct LiveFeedView {
  std::vector<std::string> lines;
  int first = 0, last = 0, total = 0;
  bool timesOfDay = false;  // a line in view shows a time of day, not a lap
};

// The delay's step and range, in seconds.
inline constexpr int kLiveDelayStep = 5;
inline constexpr int kMaxLiveDelay = 120;
// Snapshots held for the delay: one per kLiveHoldSpacing at most, so the hold stays bounded
// however fast frames arrive.
inline constexpr std::chrono::milliseconds kLiveHoldSpacing{500};
inline constexpr size_t kMaxHeldSnapshots = kMaxLiveDelay * 1000 / kLiveHoldSpacing.count() + 10;

enum class LiveState {
  Connecting,  // an attempt is under way
  Connected,   // the reader runs
  Waiting,     // the last attempt failed or the stream ended: counting down to the next one
};

class OfficialLiveModel {
 public:
  // Delivered here whatever tab is active (routing.hpp).
  using OwnedMessages = std::tuple<wsDataMsg, liveConnectResultMsg, liveStreamEndedMsg,
                                   liveRetryTickMsg, liveClockTickMsg, replayLoadedMsg,
                                   replayTickMsg, replaySeekedMsg, recordingsListedMsg>;
  using BroadcastMessages = std::tuple<tui::WindowSizeMsg>;

  int width = 0;
  int height = 0;
  api::LiveQueueRef dataChan;
  api::LiveDrivers drivers;       // the snapshot shown
  api::LiveSessionState session;  // with it
  std::optional<Error> err;       // why the last attempt failed or the last stream ended
  api::LiveConfig config;
  LiveState state = LiveState::Connecting;
  bool streamLost = false;  // err ended a stream rather than an attempt
  bool fresh = false;       // a snapshot arrived since the last connection was made
  int attempt = 0;          // the current attempt; answers and ticks of older ones are ignored
  int retryIn = 0;          // seconds to the next attempt while Waiting
  int backoff = 0;          // attempts since the last connection that delivered data
  int scroll = 0;           // the first row of the table shown
  int feedBack = 0;         // race-control messages scrolled back from the newest
  int64_t feedNewest = -1;  // the newest race-control index shown
  int delay = 0;            // seconds the shown snapshot lags behind the stream
  // Snapshots not shown yet, with their arrival, oldest first.
  std::deque<std::pair<TimePoint, api::LiveStreamData>> held;
  // The session clock's remaining seconds when shown at clockShownAt; nothing without a clock.
  std::optional<int64_t> clockBase;
  TimePoint clockShownAt{};
  // Says whether the stream is being recorded; nothing when no recorder runs.
  std::shared_ptr<const api::Recorder> recorder;
  std::string replayFile;     // played at start instead of connecting (--replay)
  std::string recordingsDir;  // listed while no session is on; none when empty
  std::optional<LiveReplay> replay;
  int replays = 0;
  RecordingsList recordings;
  // The live table while a replay is shown, and what arrives meanwhile.
  std::optional<api::LiveStreamData> stashed;
  api::LiveLaps laps;                      // every car's laps, with the snapshot shown
  int cursor = 0;                          // the tower row selected, in running order
  bool cursorShown = false;                // drawn once the cursor keys are used
  std::optional<std::string> shownDriver;  // the car whose laps are shown instead of the tower
  int lapScroll = 0;
  std::vector<std::string> marked;  // at most two cars, for the gap line

  // Whether Init makes the first attempt. The app clears it and calls Start once the stream can
  // matter, so that a session spent elsewhere opens no connection.
  bool connectAtInit = true;
  bool started = false;  // Start has run

  // The 1 s tick, and Start when connectAtInit.
  tui::Cmd Init();
  // The first attempt and the listen command; nothing after the first call.
  tui::Cmd Start();
  // Up and down select a row, enter shows its car's laps, space marks two cars for the gap line.
  // "r" while Waiting starts the next attempt at once; "+" and "-" change the delay; j, k, g, G,
  // the arrows, ctrl+d, ctrl+u and the mouse wheel scroll the table; K and J the race-control
  // feed (older, newer). A click selects a tower row, a double click opens it.
  tui::Cmd Update(const tui::Msg& msg);
  // Where the tower's rows are drawn, for the clicks.
  ListArea towerArea() const;
  std::string View() const;
  // Keys the tab takes before the global ones: the arrows seek a replay.
  bool ClaimsKey(const tui::KeyMsg& key) const;
  // Whether the tab is on screen: the stream's snapshots are taken once a frame while it is, and
  // off it only as often as the delay's hold needs them (never without a delay).
  void SetShown(bool shown);

 private:
  tui::Cmd connect();
  tui::Cmd waitToRetry();
  void receive(api::LiveStreamData data);
  void show(api::LiveStreamData data);
  void release();
  void present(api::LiveStreamData data);
  std::optional<tui::Cmd> updateReplay(const tui::Msg& msg);
  std::optional<tui::Cmd> replayKey(const tui::KeyMsg& key);
  std::optional<tui::Cmd> recordingsKey(const tui::KeyMsg& key);
  tui::Cmd startReplay(std::string path, bool fromList);
  void leaveReplay();
  void showReplay();
  tui::Cmd playReplay();
  tui::Cmd replayTick();
  std::string replayBadge() const;
  std::string recordingStatus() const;
  std::vector<std::string> replayHelp() const;
  std::string replayView() const;
  std::string recordingsView() const;
  int recordingRows() const;
  std::vector<std::pair<std::string, const api::LiveDriverData*>> towerOrder() const;
  std::optional<tui::Cmd> driverKeys(const tui::KeyMsg& key);
  std::string rowMarks(const api::LiveDriverData& d, int row) const;
  int shownDriverRows() const;
  int towerRowsFor(int cars) const;
  std::string driverView() const;
  std::string pairLine() const;
  void scrollBy(const tui::Msg& msg);
  void updateMouse(const tui::MouseMsg& m);
  DoubleClick clicks;
  void scrollFeed(int step);
  int contentRows() const;
  int shownCars() const;
  LiveLayout layout(int cars) const;
  std::string statusLine() const;
  std::string connectionLine() const;
  std::string headerLine() const;
  std::string headerLine(bool meeting, bool weather) const;
  std::string stateView() const;
  std::vector<std::string> towerLines(const LiveLayout& l, const LiveColumns& cols) const;
  LiveFeedView feedView(const LiveLayout& l) const;
  std::string feedTitle(const LiveFeedView& v) const;
};

OfficialLiveModel NewOfficialLiveModel(api::LiveConfig config = {});

// Carries one snapshot to the screen.
struct wsDataMsg {
  wsDataMsg(api::LiveDrivers drivers = {}, api::LiveSessionState session = {},
            api::LiveLaps laps = {})
      : Drivers(std::move(drivers)), Session(std::move(session)), Laps(std::move(laps)) {}
  api::LiveDrivers Drivers;
  api::LiveSessionState Session;
  api::LiveLaps Laps;
};

// The answer of attempt `attempt`: a subscribed session, or why there is none.
struct liveConnectResultMsg {
  int attempt = 0;
  api::LiveSessionRef session;
  std::optional<Error> err;
};

// The reader of attempt `attempt` has ended.
struct liveStreamEndedMsg {
  int attempt = 0;
  Error err;
  bool delivered = false;
};

// One second of the countdown to the attempt after `attempt`.
struct liveRetryTickMsg {
  int attempt = 0;
};

// Every second for the life of the screen: the session clock and the delay move on.
struct liveClockTickMsg {};

// Watches `sub` and answers wsDataMsg with the snapshot not taken yet, from the update loop at most
// once a frame; no message once the queue is closed.
tui::Cmd listenForWSData(api::LiveQueueRef sub);

}  // namespace lapdeck::ui
