// The Race tab: one meeting's sessions and, for the chosen session, its classification, driver
// list, race-control feed, latest weather and overtakes ranking.
#pragma once

#include <array>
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
#include "tui/viewport.hpp"
#include "ui/common/mouse.hpp"
#include "ui/screens/messages.hpp"

namespace lapdeck::ui {

// Every answer carries the key it was asked for, so that an answer for a session that is no
// longer shown can be dropped instead of landing under the wrong pill.
struct sessionResultsLoadedMsg {
  std::vector<models::SessionResult> results;
  std::optional<Error> err;
  int64_t sessionKey = 0;
};

struct sessionDriversLoadedMsg {
  std::vector<models::Driver> drivers;
  std::optional<Error> err;
  int64_t sessionKey = 0;
};

struct raceControlLoadedMsg {
  // Taken by the Race tab, not copied: a long race's feed is megabytes of small strings, and a
  // copy made on the update loop would leave the worker's allocations scattered behind it.
  mutable std::vector<models::RaceControl> messages;
  std::optional<Error> err;
  int64_t sessionKey = 0;
};

struct weatherLoadedMsg {
  std::vector<models::Weather> weather;
  std::optional<Error> err;
  int64_t sessionKey = 0;
};

struct overtakesLoadedMsg {
  std::vector<models::Overtake> overtakes;
  std::optional<Error> err;
  int64_t sessionKey = 0;
};

// Counting and ranking overtakes per driver number.
struct driverOvertakes {
  int64_t driverNum = 0;
  int64_t overtaking = 0;
  int64_t overtaken = 0;
};
struct rankedDriver {
  int64_t driverNum = 0;
  int64_t overtaking = 0;
  int64_t overtaken = 0;
};

// Rows of the parts that share the screen's height.
struct raceLayout {
  int resultsRows = 0;
  int feedRows = 0;
  int overtakeRows = 5;
  // Narrow and short: no blank lines between the parts, the scroll hint beside the feed's title.
  bool compact = false;
  // Narrow and short, the weather and the ranking give way to the results and the feed.
  bool showWeather = true;
  bool showOvertakes = true;
};

// GetSessionsForMeeting(meetingKey) -> sessionsLoadedMsg tagged with meetingKey.
tui::Cmd fetchSessions(api::ClientRef client, int64_t meetingKey);
// A batch of five concurrent loads, each answer tagged with sessionKey: results, drivers, race
// control, weather, overtakes (in that order).
tui::Cmd fetchSessionData(api::ClientRef client, int64_t sessionKey);

class RaceDetailModel {
 public:
  // Delivered here whatever tab is active (routing.hpp).
  using OwnedMessages = std::tuple<meetingSelectedMsg, sessionsLoadedMsg, sessionResultsLoadedMsg,
                                   sessionDriversLoadedMsg, raceControlLoadedMsg, weatherLoadedMsg,
                                   overtakesLoadedMsg>;
  using BroadcastMessages = std::tuple<tui::WindowSizeMsg, tui::SpinnerTickMsg>;
  api::ClientRef client;
  std::optional<models::Meeting> meeting;
  std::vector<models::Session> sessions;
  // Absent until the selected session's classification arrives; an empty list is an answer.
  std::optional<std::vector<models::SessionResult>> results;
  std::map<int64_t, models::Driver> drivers;
  std::vector<models::RaceControl> rcMsgs;
  std::vector<models::Weather> weather;
  std::vector<models::Overtake> overtakes;
  // The overtakes counted per driver, most overtakes first; ranked when they load.
  std::vector<rankedDriver> rankedOvertakes;
  std::optional<models::Session> selectedSession;
  int sessionCursor = 0;
  int resultsCursor = 0;
  int resultsScroll = 0;
  bool loadingSessions = false;
  bool loadingResults = false;
  std::optional<Error> errSessions;
  std::optional<Error> errResults;
  // Failures of the other four loads, each shown in its panel until "r" or the next load.
  std::optional<Error> errDrivers;
  std::optional<Error> errRaceControl;
  std::optional<Error> errWeather;
  std::optional<Error> errOvertakes;
  tui::Spinner spinner;
  tui::Viewport rcView;
  bool rcReady = false;
  // The terminal's size, as every screen is given it; 0 until the first resize.
  int width = 0;
  int height = 0;

  // The spinner's tick, nothing else.
  tui::Cmd Init();
  // Changes the model in place; the returned command may be empty.
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // The terminal's size (a window-size message does the same); creates the race-control
  // viewport on the first call and resizes it afterwards.
  void SetSize(int w, int h);
  void initViewport(int w, int h);
  // New race-control content, scrolled to the bottom. The feed's lines are only counted here;
  // View wraps the messages in its window.
  void updateRCViewport();
  void checkResultsLoaded();
  // The results rows the layout has room for, at most max(screenRows(height) - 20, 5).
  int resultsVisibleRows() const;
  // How the screen's rows are shared out, from its size and what the panels hold. Worked out
  // from the panels' line counts when the size or the content changed, kept until then.
  raceLayout layout() const;
  // Gives the feed the rows and width of the layout; counts its lines anew when the width
  // changed and keeps its bottom in view when it was there.
  void fitRaceControl();

  // One line, no trailing "\n".
  std::string renderSessionPills() const;
  // The pills' line, where each pill (and each "<" or ">" mark) is on it, and its session's
  // index (-1 for "<", the count of sessions for ">").
  struct PillRow {
    std::string line;
    std::vector<Span> spans;
    std::vector<int> sessions;
  };
  PillRow pillRow() const;
  // Where the results' rows are drawn, for the clicks and the wheel.
  ListArea resultsArea() const;
  // Each line ends in "\n".
  std::string renderResults(int width) const;
  std::string renderRightPanel(int width) const;
  // The meeting's sessions and their starts, in place of the results of a session yet to run.
  std::string renderSchedule(int width) const;
  // The feed's lines in view, without the tail of a message cut at the window's top.
  std::vector<std::string> feedWindow() const;
  // "RACE CONTROL" and the clock its times are in.
  std::string feedTitle() const;
  // The whole feed: lines joined by "\n", no trailing "\n"; each message wraps at the feed's
  // width, its further lines indented under its text.
  std::string renderRaceControlContent() const;
  // Its items flow onto further lines where `width` is too narrow for one.
  std::string renderWeatherCard(int width) const;
  std::string renderOvertakes(int width) const;
  std::string renderOvertakes(int width, int rows) const;

 private:
  bool updateMouse(const tui::MouseMsg& m, tui::Cmd& cmd);
  static int leftPanelWidth(int W);
  tui::Cmd startSessionLoad(const models::Session& s);
  void openMeeting(const models::Meeting& m);
  tui::Cmd sessionsLoaded(const sessionsLoadedMsg& m);
  void resultsLoaded(const sessionResultsLoadedMsg& m);
  void panelLoaded(const tui::Msg& msg);
  void clearPanelErrors();
  // The loads of the panels that failed, again; none when none failed.
  tui::Cmd retryPanels();
  tui::Cmd handleKey(const tui::KeyMsg& key);
  const std::string& helpLine() const;
  // A list of results is on screen (not the schedule, a load, a failure or "No results").
  bool resultsShown() const;
  // The cells the screen draws in, four inside the terminal's (at least 40).
  int drawWidth() const;
  int feedWidth() const;
  // The panels' content or the size changed: the layout is worked out anew when next asked.
  void contentChanged();
  raceLayout computeLayout() const;
  // Lines the weather card and the overtakes panel take at `width`, their title included.
  int weatherLines(int width) const;
  int overtakesLines() const;
  // The weather card's items as shown, built when the weather loads.
  void buildWeatherItems();
  // A message's styled time and mark, the cells they take with the space after them, and the
  // cells of its text.
  // What wrapping a message needs, measured once at load. Kept small and without allocations of
  // its own: a long race has ten thousand of them.
  struct FeedMark {
    static constexpr size_t kWords = 27;
    int indent = 0;
    int textWidth = 0;
    int widestWord = 0;
    // The cells of each word of the text, in order, when there are at most kWords words of under
    // 256 cells each; else none, and the text is measured again when it wraps.
    uint8_t words = 0;
    std::array<uint8_t, kWords> wordWidths{};
  };
  // The message's time and flag, styled, before its text.
  std::string feedPrefix(const models::RaceControl& rc) const;
  std::vector<FeedMark> feedMarks() const;
  static std::vector<std::string> wrapMeasured(const std::string& text, const FeedMark& mark,
                                               int width);
  // The lines message `i` takes in a feed `wrapAt` cells wide (0: unwrapped), as drawn.
  std::vector<std::string> messageLines(size_t i, const FeedMark& mark, int wrapAt) const;
  // How many they are, from the word widths alone.
  static int messageLineCount(const std::string& text, const FeedMark& mark, int wrapAt);
  // The feed's one line while it has no messages: the failed load or the no-messages line.
  std::string emptyFeedLine() const;
  // Counts the feed's lines at the viewport's width, wrapping nothing, and gives the viewport
  // their number.
  void countFeedLines();
  // The message that line `line` of the feed belongs to.
  int messageAt(int line) const;
  mutable std::optional<raceLayout> layoutCache;
  mutable int layoutHelpLines = -1;
  mutable int helpWidth = -1;
  mutable bool helpForResults = false;
  mutable std::string helpCache;
  std::vector<std::string> weatherItems;
  std::vector<int> weatherItemWidths;
  // Built when the messages or the clock change, so that a new width only counts lines anew.
  std::vector<FeedMark> rcMarks;
  // The first line of each message at the feed's width, then the feed's line count.
  std::vector<int> rcLineStart;
  // Messages with no line in the feed's window.
  int hiddenMessages() const;
};

RaceDetailModel NewRaceDetailModel(api::ClientRef client);

}  // namespace lapdeck::ui
