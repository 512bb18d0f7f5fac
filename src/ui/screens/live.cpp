// The Live tab: the running order from the official live-timing stream (api/live_timing.hpp) with
// the session's header, the cars' codes, tyres, laps and marks, an optional delay to match a TV
// feed, and the state of its connection, which is made after the first frame and remade when it
// fails or ends.
#include "ui/screens/live.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/config.hpp"
#include "ui/common/format.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/mouse.hpp"
#include "ui/common/state.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {
namespace {

constexpr int kMaxRetrySeconds = 60;
// The tower is read from the stream at most this often: faster than a timing table can be read,
// and a stream of hundreds of messages a second then costs twenty frames a second, not sixty.
constexpr std::chrono::milliseconds kLiveFramePace{50};
constexpr int kRowsBeforeRaceControl = 10;

// "%-Ns" as the table prints it: a longer value widens its row.
constexpr auto& pad = padRightNoCut;

tui::Cmd connectCmd(api::LiveConfig config, int attempt) {
  return tui::Cmd([config = std::move(config), attempt]() -> tui::Msg {
    auto session = api::ConnectToF1LiveTiming(config);
    if (!session) return liveConnectResultMsg{attempt, nullptr, session.error()};
    return liveConnectResultMsg{attempt, std::move(*session), std::nullopt};
  });
}

// Holds its worker for the life of the stream.
tui::Cmd readStreamCmd(api::LiveSessionRef session, api::LiveQueueRef queue, api::LiveConfig config,
                       int attempt) {
  return tui::Cmd([session = std::move(session), queue = std::move(queue),
                   config = std::move(config), attempt]() -> tui::Msg {
    api::LiveStreamEnd end = api::RunLiveReader(session, *queue, config);
    return liveStreamEndedMsg{attempt, end.err, end.delivered};
  });
}

// Remembers the delay for the next run. Writes are serialised and a later press wins even when
// its command runs first.
tui::Cmd saveDelayCmd(int seconds) {
  static std::atomic<uint64_t> made{0};
  uint64_t generation = ++made;
  return tui::Cmd([seconds, generation]() -> tui::Msg {
    static std::mutex mu;
    static uint64_t written = 0;
    std::lock_guard lock(mu);
    if (generation < written) return {};
    written = generation;
    (void)SaveLiveDelay(seconds);
    return {};
  });
}

tui::Cmd clockTickCmd() {
  return tui::Tick(std::chrono::seconds(1),
                   [](tui::Clock::time_point) -> tui::Msg { return liveClockTickMsg{}; });
}

tui::Cmd retryTickCmd(int attempt) {
  return tui::Tick(std::chrono::seconds(1), [attempt](tui::Clock::time_point) -> tui::Msg {
    return liveRetryTickMsg{attempt};
  });
}

}  // namespace

tui::Cmd listenForWSData(api::LiveQueueRef sub) {
  // Answered from the update loop at most once a frame: a fast stream costs the loop one wake-up
  // a frame, not one a message, and no thread waits for it.
  auto signal = sub->Signal();
  return tui::Watch(std::move(signal), [sub = std::move(sub)]() -> tui::Msg {
    auto data = sub->Poll();
    if (!data) return {};
    return wsDataMsg{std::move(data->Drivers), std::move(data->Session), std::move(data->Laps)};
  });
}

void OfficialLiveModel::SetShown(bool shown) {
  // Off the tab nothing shows the stream, but the delay's hold still needs a snapshot now and then.
  std::optional<std::chrono::milliseconds> pace;
  if (shown) pace = kLiveFramePace;
  if (!shown && delay > 0) pace = kLiveHoldSpacing;
  dataChan->Signal()->SetPace(pace);
}

OfficialLiveModel NewOfficialLiveModel(api::LiveConfig config) {
  OfficialLiveModel m;
  m.dataChan = std::make_shared<api::LiveStreamQueue>();
  m.config = std::move(config);
  return m;
}

tui::Cmd OfficialLiveModel::Init() {
  if (!replayFile.empty()) return tui::Batch({startReplay(replayFile, false), clockTickCmd()});
  tui::Cmd list = recordingsDir.empty() ? tui::Cmd{} : listRecordingsCmd(recordingsDir);
  return tui::Batch({connectAtInit ? Start() : tui::Cmd{}, clockTickCmd(), list});
}

tui::Cmd OfficialLiveModel::Start() {
  // A replay from the command line plays instead of the stream.
  if (started || !replayFile.empty()) return {};
  started = true;
  return tui::Batch({connect(), listenForWSData(dataChan)});
}
tui::Cmd OfficialLiveModel::connect() {
  ++attempt;
  state = LiveState::Connecting;
  return connectCmd(config, attempt);
}

tui::Cmd OfficialLiveModel::waitToRetry() {
  state = LiveState::Waiting;
  retryIn = std::min(kMaxRetrySeconds, 1 << std::min(backoff, 6));
  ++backoff;
  return retryTickCmd(attempt);
}

tui::Cmd OfficialLiveModel::Update(const tui::Msg& msg) {
  if (const auto* key = tui::As<tui::KeyMsg>(msg)) {
    if (auto cmd = driverKeys(*key)) return std::move(*cmd);
  }
  if (auto cmd = updateReplay(msg)) return std::move(*cmd);
  if (const auto* data = tui::As<wsDataMsg>(msg)) {
    receive(api::LiveStreamData{data->Drivers, data->Session, data->Laps});
    fresh = true;
    return listenForWSData(dataChan);
  }
  if (tui::As<liveClockTickMsg>(msg)) {
    release();
    return clockTickCmd();
  }
  if (const auto* result = tui::As<liveConnectResultMsg>(msg)) {
    if (result->attempt != attempt || state != LiveState::Connecting) return {};
    if (result->err) {
      err = result->err;
      streamLost = false;
      return waitToRetry();
    }
    state = LiveState::Connected;
    fresh = false;
    return readStreamCmd(result->session, dataChan, config, attempt);
  }
  if (const auto* end = tui::As<liveStreamEndedMsg>(msg)) {
    if (end->attempt != attempt || state != LiveState::Connected) return {};
    if (end->delivered) backoff = 0;
    err = end->err;
    streamLost = true;
    return waitToRetry();
  }
  if (const auto* tick = tui::As<liveRetryTickMsg>(msg)) {
    if (tick->attempt != attempt || state != LiveState::Waiting) return {};
    if (--retryIn > 0) return retryTickCmd(attempt);
    return connect();
  }
  if (const auto* key = tui::As<tui::KeyMsg>(msg)) {
    if (matchKey(*key, GlobalKeys.Retry) && state == LiveState::Waiting) return connect();
    const bool less = matchKey(*key, LiveKeys.DelayDown);
    if (less || matchKey(*key, LiveKeys.DelayUp)) {
      delay = std::clamp(delay + (less ? -kLiveDelayStep : kLiveDelayStep), 0, kMaxLiveDelay);
      release();
      return saveDelayCmd(delay);
    }
    scrollBy(msg);
    return {};
  }
  if (const auto* mouse = tui::As<tui::MouseMsg>(msg)) {
    updateMouse(*mouse);
    return {};
  }
  if (const auto* size = tui::As<tui::WindowSizeMsg>(msg)) {
    width = size->width;
    height = size->height;
  }
  return {};
}

namespace {

// "HH:MM:SS" or "MM:SS" in seconds.
std::optional<int64_t> clockSeconds(std::string_view text) {
  int64_t total = 0;
  int parts = 0;
  while (!text.empty()) {
    size_t colon = text.find(':');
    std::string_view part = text.substr(0, colon);
    int64_t v = 0;
    auto r = std::from_chars(part.data(), part.data() + part.size(), v);
    if (r.ec != std::errc() || r.ptr != part.data() + part.size() || v < 0) return std::nullopt;
    total = total * 60 + v;
    ++parts;
    text.remove_prefix(colon == std::string_view::npos ? text.size() : colon + 1);
  }
  if (parts < 2 || parts > 3) return std::nullopt;
  return total;
}

// The service writes its times without a zone: they are UTC.
std::optional<TimePoint> serviceTime(std::string text) {
  if (text.size() >= 19 && text.find_first_of("Zz+", 19) == std::string::npos &&
      text.find('-', 19) == std::string::npos) {
    text += "Z";
  }
  return parseRFC3339(text);
}

bool sameClock(const api::LiveSessionState& a, const api::LiveSessionState& b) {
  return a.ClockUtc == b.ClockUtc && a.Remaining == b.Remaining &&
         a.Extrapolating == b.Extrapolating;
}

}  // namespace

void OfficialLiveModel::show(api::LiveStreamData data) {
  bool clockChanged = !clockBase || !sameClock(session, data.Session);
  drivers = std::move(data.Drivers);
  session = std::move(data.Session);
  laps = std::move(data.Laps);
  // Scrolled back, the feed stays on the messages it shows as newer ones arrive.
  const auto& rc = session.RaceControl;
  if (feedBack > 0) {
    feedBack += static_cast<int>(std::distance(rc.upper_bound(feedNewest), rc.end()));
  }
  feedNewest = rc.empty() ? -1 : rc.rbegin()->first;
  if (!clockChanged) return;
  clockBase = clockSeconds(session.Remaining);
  clockShownAt = Now();
  // Joined while the clock runs: it has run since ClockUtc, as far as the service's own time
  // tells.
  if (clockBase && session.Extrapolating) {
    auto since = serviceTime(session.ClockUtc);
    auto server = serviceTime(session.ServerUtc);
    if (since && server && *server > *since) {
      *clockBase -= std::chrono::duration_cast<std::chrono::seconds>(*server - *since).count();
    }
  }
}

// A live snapshot is shown, or kept aside while a replay is.
void OfficialLiveModel::present(api::LiveStreamData data) {
  if (replay) {
    stashed = std::move(data);
  } else {
    show(std::move(data));
  }
}

void OfficialLiveModel::receive(api::LiveStreamData data) {
  if (delay == 0 && held.empty()) {
    present(std::move(data));
    return;
  }
  TimePoint now = Now();
  // A snapshot is the whole state: a newer one close behind replaces it.
  if (!held.empty() && now - held.back().first < kLiveHoldSpacing) {
    held.back().second = std::move(data);
  } else {
    held.emplace_back(now, std::move(data));
    if (held.size() > kMaxHeldSnapshots) held.pop_front();
  }
  release();
}

void OfficialLiveModel::release() {
  TimePoint due = Now() - std::chrono::seconds(delay);
  std::optional<api::LiveStreamData> latest;
  while (!held.empty() && held.front().first <= due) {
    latest = std::move(held.front().second);
    held.pop_front();
  }
  if (latest) present(std::move(*latest));
}

int OfficialLiveModel::contentRows() const { return height <= 0 ? 0 : screenRows(height); }

int OfficialLiveModel::shownCars() const {
  int rows = 0;
  for (const auto& [key, d] : drivers) rows += d.Position > 0 ? 1 : 0;
  return rows;
}

// Where the tower and the race-control feed go, and how many rows each shows.
struct LiveLayout {
  bool beside = false;  // the feed is a panel right of the tower, else a block under it
  int towerWidth = 0;   // room for the tower's columns; 0 while the width is not known
  int towerRows = 0;    // cars shown
  int feedRows = 0;     // messages shown; 0 draws no feed
};

namespace {

// The feed moves beside the tower from this width, and keeps at least kMinFeedWidth there.
constexpr int kFeedBesideWidth = 140;
constexpr int kMinFeedWidth = 34;
constexpr int kFeedGutter = 2;
// Mini-sectors are drawn from this width.
constexpr int kMiniSectorsWidth = 160;
// Without a known height: the newest few messages.
constexpr int kUnsizedFeedRows = 3;

// Under the tower: every car and every message when they fit; else the feed keeps its title and
// at least one message while the tower keeps kRowsBeforeRaceControl cars, and the rows are shared
// so that none stays empty while a car or a message is hidden.
void shareRows(LiveLayout& l, int rows, int cars, int messages) {
  if (rows >= cars + 2) {
    l.towerRows = cars;
    l.feedRows = std::min(messages, rows - cars - 1);
    return;
  }
  int want = 1 + std::min(messages, std::max(2, rows / 4));
  l.towerRows = std::max(std::min(cars, kRowsBeforeRaceControl), rows - want);
  l.towerRows = std::min(l.towerRows, cars);
  int rest = rows - l.towerRows;
  if (rest >= 2) {
    l.feedRows = std::min(messages, rest - 1);
    l.towerRows = rows - 1 - l.feedRows;
  } else {
    l.towerRows = std::min(cars, rows);
  }
}

}  // namespace

// Above the rows: the blank line, the title, the header line, the column names and the rule.
// Below: the help line and the blank line above it, and the status line when there is one.
LiveLayout OfficialLiveModel::layout(int cars) const {
  LiveLayout l;
  int messages = static_cast<int>(session.RaceControl.size());
  l.beside = width >= kFeedBesideWidth && messages > 0;
  l.towerWidth = l.beside ? width - kFeedGutter - kMinFeedWidth : std::max(width, 0);
  int content = contentRows();
  if (content == 0) {
    l.towerRows = cars;
    l.feedRows = std::min(messages, kUnsizedFeedRows);
    return l;
  }
  int rows =
      std::max(1, content - 5 - 2 - (statusLine().empty() ? 0 : 1) - (pairLine().empty() ? 0 : 1));
  if (l.beside) {
    l.towerRows = std::min(cars, rows);
    l.feedRows = rows;  // lines: beside the tower the messages wrap
  } else if (messages == 0) {
    l.towerRows = std::min(cars, rows);
  } else {
    shareRows(l, rows, cars, messages);
  }
  l.towerRows = std::max(std::min(cars, 1), l.towerRows);
  return l;
}

namespace {

constexpr int kWheelRows = 3;

// The rows a key or the mouse wheel moves the table by; 0 for anything else.
int scrollStep(const tui::Msg& msg, int rows, int visible) {
  int half = std::max(1, visible / 2);
  if (const auto* key = tui::As<tui::KeyMsg>(msg)) {
    const std::pair<const KeyBinding*, int> steps[] = {{&GlobalKeys.Down, 1},
                                                       {&GlobalKeys.Up, -1},
                                                       {&GlobalKeys.HalfDown, half},
                                                       {&GlobalKeys.HalfUp, -half},
                                                       {&GlobalKeys.GoTop, -rows},
                                                       {&GlobalKeys.GoBottom, rows},
                                                       {&GlobalKeys.PageDown, std::max(1, visible)},
                                                       {&GlobalKeys.PageUp, -std::max(1, visible)}};
    for (const auto& [binding, step] : steps) {
      if (matchKey(*key, *binding)) return step;
    }
    return 0;
  }
  const auto* mouse = tui::As<tui::MouseMsg>(msg);
  if (mouse == nullptr || mouse->action != tui::MouseAction::Press) return 0;
  if (mouse->button == tui::MouseButton::WheelDown) return kWheelRows;
  if (mouse->button == tui::MouseButton::WheelUp) return -kWheelRows;
  return 0;
}

}  // namespace

int OfficialLiveModel::towerRowsFor(int cars) const { return layout(cars).towerRows; }

void OfficialLiveModel::scrollBy(const tui::Msg& msg) {
  if (const auto* key = tui::As<tui::KeyMsg>(msg)) {
    if (matchKey(*key, RaceDetailKeys.ScrollUp)) return scrollFeed(1);
    if (matchKey(*key, RaceDetailKeys.ScrollDown)) return scrollFeed(-1);
  }
  int rows = shownCars();
  int visible = layout(rows).towerRows;
  scroll = std::clamp(scroll + scrollStep(msg, rows, visible), 0, std::max(0, rows - visible));
  // The selected row stays in view.
  cursor = std::clamp(cursor, scroll, std::max(scroll, scroll + visible - 1));
}

// `step` messages further back (older) or, when negative, nearer the newest.
void OfficialLiveModel::scrollFeed(int step) {
  // Older only while the oldest message is not in view.
  if (step > 0 && feedView(layout(shownCars())).first <= 1) return;
  feedBack = std::max(0, feedBack + step);
}

// The line under the table; empty while the stream runs and has sent data.
std::string OfficialLiveModel::statusLine() const {
  if (replay) return recordingStatus();
  std::string line = connectionLine();
  return line.empty() ? recordingStatus() : line;
}

std::string OfficialLiveModel::connectionLine() const {
  switch (state) {
    case LiveState::Waiting:
      return "  Stream lost: " + err->Message() + " · reconnecting in " + std::to_string(retryIn) +
             " s";
    case LiveState::Connecting:
      return err ? "  Stream lost: " + err->Message() + " · reconnecting..." : "";
    case LiveState::Connected:
      return fresh ? "" : "  Reconnected, waiting for timing data...";
  }
  return "";
}

namespace {

// A style's escape sequences, taken once for the colour profile in use: the tower draws hundreds
// of small one-line cells a frame, each an append this way rather than a Render.
class Paint {
 public:
  explicit Paint(const tui::Style& s) : style_(&s) {}
  std::string operator()(std::string_view text) const {
    int key = static_cast<int>(tui::CurrentColorProfile()) * 2 + (tui::LightBackground() ? 1 : 0);
    if (key != key_ || &CurrentPalette() != palette_) {
      palette_ = &CurrentPalette();
      std::string r = style_->Render("x");
      size_t at = r.find('x');
      pre_ = r.substr(0, at);
      post_ = r.substr(at + 1);
      key_ = key;
    }
    std::string out;
    out.reserve(pre_.size() + text.size() + post_.size());
    return out.append(pre_).append(text).append(post_);
  }

 private:
  const tui::Style* style_;
  mutable std::string pre_, post_;
  mutable int key_ = -1;
  mutable const Palette* palette_ = nullptr;
};

const Paint paintPurple{styleFastest}, paintGreen{stylePersonalBest}, paintYellow{styleFlagYellow},
    paintMuted{styleMuted}, paintPitLane{stylePitLane}, paintError{styleError},
    paintFlagYellow{styleFlagYellow}, paintFlagRed{styleFlagRed}, paintFlagGreen{styleFlagGreen},
    paintFlagBlue{styleFlagBlue}, paintWhite{styleText}, paintSafetyCar{styleSafetyCar},
    paintDrs{styleDRS}, paintFavourite{styleFavourite};

struct Badge {
  std::string_view code, text;
  const tui::Style* style;
};
std::string trackBadge(std::string_view code) {
  const Badge badges[] = {
      {"1", "GREEN", &styleTrackGreen},   {"2", "YELLOW", &styleTrackYellow},
      {"4", "SC", &styleTrackSafetyCar},  {"5", "RED FLAG", &styleTrackRed},
      {"6", "VSC", &styleTrackSafetyCar}, {"7", "VSC ENDING", &styleTrackSafetyCar},
  };
  for (const Badge& b : badges) {
    if (b.code == code) return b.style->Render(" " + std::string(b.text) + " ");
  }
  return "";
}

std::string statusMark(const api::LiveDriverData& d) {
  if (d.Retired) return "RET";
  if (d.Stopped) return "STOP";
  if (d.InPit) return "PIT";
  if (d.PitOut) return "OUT";
  return "";
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string clockText(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  return Sprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                 static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

// "AIR 23.5° TRACK 29.2° DRY" (or "RAIN"); nothing before the first reading.
std::string weatherText(const api::LiveWeather& w) {
  std::vector<std::string> parts;
  if (!w.AirTemp.empty()) parts.push_back(styleMuted.Render("AIR ") + liveTemperature(w.AirTemp));
  if (!w.TrackTemp.empty())
    parts.push_back(styleMuted.Render("TRACK ") + liveTemperature(w.TrackTemp));
  if (!w.Rainfall.empty()) {
    bool rain = w.Rainfall != "0";
    parts.push_back((rain ? styleRain : styleDry).Render(rain ? "RAIN" : "DRY"));
  }
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : " ") + p;
  return text;
}

}  // namespace

// Meeting and session, the lap or the clock, the track badge, the session status, the delay, the
// weather. On a narrow screen the weather gives way first, then the meeting's name, then the line
// is cut.
std::string OfficialLiveModel::headerLine() const {
  std::string line = headerLine(true, true);
  for (auto [meeting, weather] : {std::pair{true, false}, std::pair{false, false}}) {
    if (width <= 0 || tui::VisibleWidth(line) <= width) break;
    line = headerLine(meeting, weather);
  }
  if (width > 0 && tui::VisibleWidth(line) > width) line = tui::CutVisible(line, width);
  return line;
}

std::string OfficialLiveModel::headerLine(bool meeting, bool weather) const {
  std::vector<std::string> parts;
  if (std::string badge = replayBadge(); !badge.empty()) parts.push_back(badge);
  std::string name = meeting ? session.MeetingName : "";
  if (!session.SessionName.empty()) name += (name.empty() ? "" : " · ") + session.SessionName;
  if (!name.empty()) parts.push_back(tui::Style().Bold().Foreground(colorText).Render(name));

  std::string lap;
  if (session.CurrentLap > 0) {
    lap = "LAP " + std::to_string(session.CurrentLap) +
          (session.TotalLaps > 0 ? "/" + std::to_string(session.TotalLaps) : "");
  } else {
    for (const auto& [key, d] : drivers) {
      if (d.Position == 1 && d.GapToLeader.starts_with("LAP ")) lap = d.GapToLeader;
    }
  }
  if (!lap.empty()) {
    parts.push_back(tui::Style().Bold().Foreground(colorText).Render(lap));
  } else if (clockBase) {
    int64_t left = *clockBase;
    if (session.Extrapolating) {
      left -= std::chrono::duration_cast<std::chrono::seconds>(Now() - clockShownAt).count();
    }
    parts.push_back(styleCountdown.Render(clockText(left)));
  }
  if (std::string badge = trackBadge(session.TrackStatus); !badge.empty()) parts.push_back(badge);
  if (!session.Status.empty() && session.Status != "Started") {
    parts.push_back(
        (session.Status == "Aborted" ? styleError : styleMuted).Render(upper(session.Status)));
  }
  if (delay > 0) parts.push_back(styleMuted.Render("DELAY " + std::to_string(delay) + " s"));
  if (std::string w = weatherText(session.Weather); weather && !w.empty()) parts.push_back(w);
  std::string line;
  for (const std::string& p : parts) line += "  " + p;
  return line;
}

// The columns after the four base ones, in the order of their value: each is drawn when it
// fits what is left of the width.
enum class LiveColumn { Code, Tyre, Last, Best, Mark, Pits, Sectors, MiniSectors, Penalty };

struct LiveColumns {
  std::vector<std::pair<LiveColumn, int>> shown;  // with their widths
  int width = 0;                                  // of a row, the leading blanks included
  std::vector<int> segments;                      // mini-sectors per sector
  int lapTime = 8;                                // the longest lap time shown, "23:37.188" too
};

namespace {

constexpr int kBaseRowWidth = 2 + 4 + 1 + 4 + 1 + 10 + 1 + 10;
constexpr int kSectorWidth = 6;

// "5s", "DT", "SG", "INV", "DEL" (with a count past one), as race control left the car.
std::string marksText(const api::LiveCarMarks& m) {
  std::vector<std::string> parts;
  auto times = [](int64_t n, const char* what) {
    return (n > 1 ? std::to_string(n) : std::string()) + what;
  };
  if (m.TimePenalty > 0) parts.push_back(std::to_string(m.TimePenalty) + "s");
  if (m.DriveThroughs > 0) parts.push_back(times(m.DriveThroughs, "DT"));
  if (m.StopGos > 0) parts.push_back(times(m.StopGos, "SG"));
  if (m.Investigated) parts.push_back("INV");
  if (m.DeletedTimes > 0) parts.push_back(times(m.DeletedTimes, "DEL"));
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : " ") + p;
  return text;
}

const api::LiveCarMarks* marksOf(const api::LiveSessionState& s, const api::LiveDriverData& d) {
  auto it = s.Marks.find(d.RacingNumber);
  return it == s.Marks.end() ? nullptr : &it->second;
}

int columnWidth(LiveColumn c, const LiveColumns& cols, int penalty) {
  switch (c) {
    case LiveColumn::Code:
      return 3;
    case LiveColumn::Tyre:
    case LiveColumn::Mark:
    case LiveColumn::Pits:
      return 4;
    case LiveColumn::Last:
    case LiveColumn::Best:
      return cols.lapTime;
    case LiveColumn::Sectors:
      return 3 * kSectorWidth + 2;
    case LiveColumn::MiniSectors: {
      int n = 0;
      for (int s : cols.segments) n += s + (n > 0 ? 1 : 0);
      return n;
    }
    case LiveColumn::Penalty:
      return penalty;
  }
  return 0;
}

// The columns that fit `l.towerWidth`, in the order of their value; sectors, mini-sectors and
// penalties only when some car has them.
LiveColumns planColumns(const std::vector<const api::LiveDriverData*>& rows,
                        const api::LiveSessionState& s, const LiveLayout& l, int screenWidth) {
  LiveColumns cols;
  cols.width = kBaseRowWidth;
  if (l.towerWidth <= 0) return cols;
  bool sectors = false;
  int penalty = 0;
  for (const api::LiveDriverData* d : rows) {
    // A lap under a red flag lasts tens of minutes: its time must not push the columns after it.
    cols.lapTime =
        std::max({cols.lapTime, codePointCount(d->LastLapTime), codePointCount(d->BestLapTime)});
    sectors = sectors || !d->Sectors.empty();
    for (const auto& [i, sector] : d->Sectors) {
      if (i < 0 || i >= static_cast<int64_t>(api::kMaxLiveSectors)) continue;
      if (static_cast<size_t>(i) >= cols.segments.size()) cols.segments.resize(i + 1);
      cols.segments[i] = std::max(cols.segments[i], static_cast<int>(sector.Segments.size()));
    }
    if (const api::LiveCarMarks* m = marksOf(s, *d)) {
      penalty = std::max(penalty, codePointCount(marksText(*m)));
    }
  }
  for (int c = 0; c <= static_cast<int>(LiveColumn::Penalty); ++c) {
    auto col = static_cast<LiveColumn>(c);
    if ((col == LiveColumn::Sectors && !sectors) || (col == LiveColumn::Penalty && penalty == 0) ||
        (col == LiveColumn::MiniSectors && screenWidth < kMiniSectorsWidth)) {
      continue;
    }
    int w = columnWidth(col, cols, std::max(penalty, 3));
    if (w <= 0 || cols.width + 1 + w > l.towerWidth) continue;
    cols.shown.emplace_back(col, w);
    cols.width += 1 + w;
  }
  return cols;
}

std::string_view columnName(LiveColumn c) {
  switch (c) {
    case LiveColumn::Code:
      return "DRV";
    case LiveColumn::Tyre:
      return "TYRE";
    case LiveColumn::Last:
      return "LAST";
    case LiveColumn::Best:
      return "BEST";
    case LiveColumn::Pits:
      return "PITS";
    case LiveColumn::Sectors:
      return "S1     S2     S3";
    case LiveColumn::MiniSectors:
      return "MINI SECTORS";
    case LiveColumn::Penalty:
      return "PEN";
    case LiveColumn::Mark:
      break;
  }
  return "";
}

// A sector's time: this lap's in its colour (purple the session's best, green a personal best,
// yellow else), or the last lap's, muted, while the sector runs again.
std::string sectorCell(const api::LiveSector* s, bool out) {
  if (s == nullptr) return std::string(kSectorWidth, ' ');
  if (s->Value.empty()) return paintMuted(padRight(s->PreviousValue, kSectorWidth));
  const Paint& st = out                  ? paintMuted
                    : s->OverallFastest  ? paintPurple
                    : s->PersonalFastest ? paintGreen
                                         : paintYellow;
  return st(padRight(s->Value, kSectorWidth));
}

// One mini-sector's style and glyph: run (yellow), a personal best (green), the session's best
// (purple), in the pit lane (blue), not yet run (a dot).
std::pair<const Paint*, std::string_view> segmentLook(int64_t status) {
  static const std::string_view cell = "▆";
  switch (status) {
    case 0:
      return {&paintMuted, "∙"};
    case 2049:
      return {&paintGreen, cell};
    case 2051:
      return {&paintPurple, cell};
    case 2064:
      return {&paintPitLane, cell};
    case 2048:
      return {&paintYellow, cell};
    default:
      return {&paintMuted, cell};
  }
}

// The cells of every sector, a blank between sectors; a run of one look is styled once.
std::string miniSectors(const api::LiveDriverData& d, const std::vector<int>& segments) {
  std::string cells, run;
  const Paint* runStyle = nullptr;
  auto flush = [&] {
    cells += runStyle ? (*runStyle)(run) : run;
    run.clear();
    runStyle = nullptr;
  };
  auto add = [&](const Paint* style, std::string_view glyph) {
    if (style != runStyle) flush();
    runStyle = style;
    run += glyph;
  };
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) add(nullptr, " ");
    auto it = d.Sectors.find(static_cast<int64_t>(i));
    const std::vector<int64_t>* seg = it == d.Sectors.end() ? nullptr : &it->second.Segments;
    for (int j = 0; j < segments[i]; ++j) {
      if (seg == nullptr || static_cast<size_t>(j) >= seg->size()) {
        add(nullptr, " ");
      } else {
        auto [style, glyph] = segmentLook((*seg)[static_cast<size_t>(j)]);
        add(style, glyph);
      }
    }
  }
  flush();
  return cells;
}

std::string penaltyCell(const api::LiveCarMarks* m) {
  if (m == nullptr) return "";
  bool penalty = m->TimePenalty > 0 || m->DriveThroughs > 0 || m->StopGos > 0;
  const Paint& st = penalty ? paintError : m->Investigated ? paintFlagYellow : paintMuted;
  return st(marksText(*m));
}

// The paint of a style made from data (a team's colour, a compound), made once per name. A
// session has a score of teams and compounds; the cap only guards against a misbehaving stream.
template <class Make>
const Paint& paintOf(const std::string& name, Make&& make) {
  static std::map<std::string, std::pair<std::unique_ptr<tui::Style>, Paint>> paints;
  auto it = paints.find(name);
  if (it == paints.end()) {
    if (paints.size() >= 256) paints.clear();
    auto style = std::make_unique<tui::Style>(make());
    Paint paint(*style);
    it = paints.emplace(name, std::pair{std::move(style), std::move(paint)}).first;
  }
  return it->second.second;
}

bool favouriteCar(const api::LiveDriverData& d) {
  long long number = -1;
  const char* end = d.RacingNumber.data() + d.RacingNumber.size();
  if (std::from_chars(d.RacingNumber.data(), end, number).ptr != end) number = -1;
  return isFavourite(d.Tla, number, d.TeamName);
}

struct RowContext {
  const api::LiveSessionState& session;
  const LiveColumns& cols;
  std::optional<int64_t> sessionBest;
};

std::string cellOf(LiveColumn c, const api::LiveDriverData& d, const RowContext& ctx) {
  bool out = d.Retired || d.Stopped;
  switch (c) {
    case LiveColumn::Code: {
      if (d.Tla.empty()) return "";
      if (out) return paintMuted(d.Tla);
      if (favouriteCar(d)) return paintFavourite(d.Tla);
      // The team's colour made readable on the palette in use, worked out once per palette.
      const bool light = &CurrentPalette() == &kLightPalette;
      const std::string team = d.TeamColour.size() == 6 ? d.TeamColour : "no team";
      return paintOf(team + (light ? " light" : " dark"), [&] {
        const std::string color =
            team == d.TeamColour ? ReadableColor("#" + team) : std::string(colorMuted);
        return tui::Style().Bold().Foreground(color);
      })(d.Tla);
    }
    case LiveColumn::Tyre: {
      if (d.Stints.empty()) return "";
      const api::LiveStint& stint = d.Stints.rbegin()->second;
      models::TyreCompound compound{stint.Compound};
      const Paint& tyre = paintOf("tyre " + stint.Compound, [&] { return tyreBgStyle(compound); });
      return tyre(tyreAbbrev(compound)) + " " + std::to_string(stint.TotalLaps);
    }
    case LiveColumn::Last:
      return out ? paintMuted(d.LastLapTime) : d.LastLapTime;
    case LiveColumn::Best: {
      auto t = api::LapTimeMillis(d.BestLapTime);
      bool best = t && ctx.sessionBest && *t == *ctx.sessionBest;
      return best ? paintPurple(d.BestLapTime) : (out ? paintMuted(d.BestLapTime) : d.BestLapTime);
    }
    case LiveColumn::Mark: {
      std::string mark = statusMark(d);
      return mark.empty() ? "" : (out ? paintError : paintFlagYellow)(mark);
    }
    case LiveColumn::Pits: {
      std::string n = padLeft(std::to_string(d.NumberOfPitStops), 4);
      return out ? paintMuted(n) : n;
    }
    case LiveColumn::Sectors: {
      std::string cells;
      for (int64_t i = 0; i < 3; ++i) {
        auto it = d.Sectors.find(i);
        cells +=
            (i > 0 ? " " : "") + sectorCell(it == d.Sectors.end() ? nullptr : &it->second, out);
      }
      return cells;
    }
    case LiveColumn::MiniSectors:
      return miniSectors(d, ctx.cols.segments);
    case LiveColumn::Penalty:
      return penaltyCell(marksOf(ctx.session, d));
  }
  return "";
}

std::string towerRow(const api::LiveDriverData& d, const RowContext& ctx) {
  bool leader = d.Position == 1;
  bool out = d.Retired || d.Stopped;
  std::string gap = leader ? "Leader" : d.GapToLeader;
  std::string interval = leader ? "-" : d.Interval;
  std::string base = Sprintf("%-4lld", static_cast<long long>(d.Position)) + " " +
                     pad(d.RacingNumber, 4) + " " + pad(gap, 10) + " " + pad(interval, 10);
  std::string line = "  " + (out ? styleMuted.Render(base) : base);
  for (const auto& [c, w] : ctx.cols.shown) {
    // Sectors and mini-sectors are drawn to their width.
    bool exact = c == LiveColumn::Sectors || c == LiveColumn::MiniSectors;
    line += " " + (exact ? cellOf(c, d, ctx) : padRightVisible(cellOf(c, d, ctx), w));
  }
  return line;
}

}  // namespace

// The column names, the rule (with the range shown when not every car is), and the rows.
std::vector<std::string> OfficialLiveModel::towerLines(const LiveLayout& l,
                                                       const LiveColumns& cols) const {
  std::vector<const api::LiveDriverData*> rows;
  for (const auto& [key, d] : drivers) {
    if (d.Position > 0) rows.push_back(&d);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const api::LiveDriverData* a, const api::LiveDriverData* b) {
                     return a->Position < b->Position;
                   });
  int total = static_cast<int>(rows.size());
  int visible = std::min(total, l.towerRows);
  int first = std::clamp(scroll, 0, std::max(0, total - visible));

  RowContext ctx{session, cols, std::nullopt};
  for (const api::LiveDriverData* d : rows) {
    if (auto t = api::LapTimeMillis(d->BestLapTime)) {
      ctx.sessionBest = std::min(ctx.sessionBest.value_or(*t), *t);
    }
  }
  std::vector<std::string> lines;
  std::string names = "  POS  NO   GAP        INT";
  if (!cols.shown.empty()) names = pad(names, kBaseRowWidth);
  for (const auto& [c, w] : cols.shown) {
    std::string_view name = columnName(c);
    if (c == LiveColumn::MiniSectors && codePointCount(name) > w) name = "MINI";
    names += " " + pad(truncate(name, w), w);
  }
  lines.push_back(names);
  std::string rule = "  " + repeat("─", 30);
  if (visible < total) {
    rule += "  " + styleMuted.Render(Sprintf("P%d–P%d of %d", first + 1, first + visible, total));
  }
  lines.push_back(rule);
  for (int i = first; i < first + visible; ++i) {
    std::string row = towerRow(*rows[static_cast<size_t>(i)], ctx);
    lines.push_back(rowMarks(*rows[static_cast<size_t>(i)], i) + row.substr(2));
  }
  return lines;
}

namespace {

// The mark of a message: a flag's colour, or its category (SC, VSC, DRS, the stewards).
std::string feedMark(const api::LiveRaceControlMessage& m) {
  if (m.Category == "Flag" || !m.Flag.empty()) {
    const Paint& st = m.Flag == "RED"                              ? paintFlagRed
                      : m.Flag.find("YELLOW") != std::string::npos ? paintFlagYellow
                      : m.Flag == "GREEN" || m.Flag == "CLEAR"     ? paintFlagGreen
                      : m.Flag == "BLUE"                           ? paintFlagBlue
                      : m.Flag == "CHEQUERED"                      ? paintWhite
                                                                   : paintMuted;
    return st(" ● ");
  }
  if (m.Category == "SafetyCar") {
    bool virtualSc = m.Message.find("VIRTUAL") != std::string::npos;
    return paintSafetyCar(virtualSc ? "VSC" : "SC ");
  }
  if (m.Category == "Drs") return paintDrs("DRS");
  if (m.Message.starts_with("FIA STEWARDS") || m.Message.find(" DELETED") != std::string::npos) {
    return paintError("FIA");
  }
  return paintMuted(" · ");
}

// The cells of a message's lap or time of day: "14:10", or "02:10 PM" on a 12-hour clock.
int feedWhenWidth() { return CurrentSettings().clock12 ? 8 : 5; }

// Whether a message is shown by its time of day, which then needs the zone named.
bool feedShowsTime(const api::LiveRaceControlMessage& m) {
  return m.Lap <= 0 && m.Utc.size() >= 16;
}

// "L24" or, without a lap, the time of day "14:10" on the clock the schedules use.
std::string feedWhen(const api::LiveRaceControlMessage& m, std::string_view gmtOffset) {
  const int w = feedWhenWidth();
  if (m.Lap > 0) return padRight("L" + std::to_string(m.Lap), w);
  if (!feedShowsTime(m)) return std::string(static_cast<size_t>(w), ' ');
  if (auto t = serviceTime(m.Utc)) return formatShown(*t, gmtOffset, timeOfDayPattern());
  return padRight(m.Utc.substr(11, 5), w);
}

int feedPrefix() { return feedWhenWidth() + 1 + 3 + 1; }

}  // namespace

// The messages that fit the feed's rows, the newest `feedBack` left out: under the tower one line
// each, cut to the width; beside it wrapped, the oldest one shown cut to the rows left.
LiveFeedView OfficialLiveModel::feedView(const LiveLayout& l) const {
  LiveFeedView v;
  const auto& rc = session.RaceControl;
  v.total = static_cast<int>(rc.size());
  if (l.feedRows <= 0 || v.total == 0) return v;
  int back = std::clamp(feedBack, 0, v.total - 1);
  int room = (l.beside ? width - l.towerWidth - kFeedGutter : width - 2) - feedPrefix();
  std::vector<std::vector<std::string>> blocks;  // newest first
  int lines = 0;
  v.last = v.total - back;
  v.first = v.last + 1;
  auto it = rc.rbegin();
  std::advance(it, back);
  for (; it != rc.rend() && lines < l.feedRows; ++it) {
    const api::LiveRaceControlMessage& m = it->second;
    std::vector<std::string> text = {m.Message};
    if (width > 0 && l.beside) text = wrapWords(m.Message, std::max(8, room));
    if (width > 0 && !l.beside) text = {truncate(m.Message, std::max(1, room))};
    std::vector<std::string> block;
    for (size_t i = 0; i < text.size(); ++i) {
      std::string head = i == 0
                             ? paintMuted(feedWhen(m, session.GmtOffset)) + " " + feedMark(m) + " "
                             : std::string(static_cast<size_t>(feedPrefix()), ' ');
      block.push_back((l.beside ? "" : "  ") + head + text[i]);
    }
    int take = std::min(static_cast<int>(block.size()), l.feedRows - lines);
    block.resize(static_cast<size_t>(take));
    lines += take;
    blocks.push_back(std::move(block));
    --v.first;
    v.timesOfDay = v.timesOfDay || feedShowsTime(m);
  }
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
    v.lines.insert(v.lines.end(), b->begin(), b->end());
  }
  return v;
}

// "RACE CONTROL", and where the feed stands when not every message shows.
std::string OfficialLiveModel::feedTitle(const LiveFeedView& v) const {
  static const tui::Style title = tui::Style().Bold().Foreground(colorText);
  std::string text = title.Render("RACE CONTROL");
  if (v.timesOfDay) text += title.Render(" (" + clockLabel(session.GmtOffset) + ")");
  if (v.first > 1 || v.last < v.total) {
    text += "  " + styleMuted.Render(Sprintf("%d–%d of %d · K/J", v.first, v.last, v.total));
  }
  return text;
}

std::string OfficialLiveModel::stateView() const {
  switch (state) {
    case LiveState::Connecting:
      return "\n  Connecting to Official F1 Live Timing Stream...\n" + recordingsView();
    case LiveState::Connected:
      return "\n  Connected to Official F1 Live Timing Stream, waiting for timing data...\n" +
             recordingsView();
    case LiveState::Waiting: {
      std::string list = recordingsView();
      if (!list.empty()) list = "\n" + list;
      if (streamLost) return "\n" + statusLine() + list;
      return "\n  Error connecting to F1 live stream: " + err->Message() + "\n  reconnecting in " +
             std::to_string(retryIn) + " s" + list;
    }
  }
  return "";
}

ListArea OfficialLiveModel::towerArea() const {
  LiveLayout l = layout(shownCars());
  std::vector<const api::LiveDriverData*> rows;
  for (const auto& [key, d] : drivers) {
    if (d.Position > 0) rows.push_back(&d);
  }
  const int total = static_cast<int>(rows.size());
  const int visible = std::min(total, l.towerRows);
  // Under the blank line, the title, the header line, the column names and the rule.
  ListArea area{.top = 5,
                .first = std::clamp(scroll, 0, std::max(0, total - visible)),
                .shown = visible,
                .count = total};
  // Beside the feed, the tower ends where its columns do.
  if (l.beside) area.right = planColumns(rows, session, l, width).width;
  return area;
}

// The wheel scrolls the tower, the race-control feed under or beside it (up: older, as K), the
// laps of the car shown or the list of recordings; a click on a tower row selects it and a double
// click opens its laps, as Enter does.
void OfficialLiveModel::updateMouse(const tui::MouseMsg& m) {
  const int wheel = wheelRows(m);
  if (shownDriver) {
    const tui::KeyMsg step = tui::KeyFromName(wheel > 0 ? "down" : "up");
    for (int i = 0; i < std::abs(wheel); ++i) driverKeys(step);
    return;
  }
  if (drivers.empty()) {
    if (!replay && !recordings.entries.empty()) {
      wheelList(m, recordings.cursor, recordings.scroll,
                static_cast<int>(recordings.entries.size()), recordingRows());
    }
    return;
  }
  const ListArea tower = towerArea();
  if (wheel != 0) {
    const bool overFeed = m.x >= tower.right || m.y >= tower.top + tower.shown;
    if (!overFeed || session.RaceControl.empty()) return scrollBy(m);
    for (int i = 0; i < std::abs(wheel); ++i) scrollFeed(wheel < 0 ? 1 : -1);
    return;
  }
  if (!isLeftClick(m)) return;
  const std::optional<int> row = itemAt(tower, m.x, m.y);
  if (!row) return;
  cursor = *row;
  cursorShown = true;
  if (clicks.Click(*row)) driverKeys(tui::KeyFromName("enter"));
}

std::string OfficialLiveModel::View() const {
  if (drivers.empty()) return replay ? replayView() : stateView();
  if (shownDriver) return driverView();
  LiveLayout l = layout(shownCars());
  std::vector<const api::LiveDriverData*> rows;
  for (const auto& [key, d] : drivers) {
    if (d.Position > 0) rows.push_back(&d);
  }
  LiveColumns cols = planColumns(rows, session, l, width);
  std::vector<std::string> tower = towerLines(l, cols);

  static const tui::Style title = tui::Style().Bold().Foreground(colorAccent);
  std::string s =
      "\n  " + title.Render(replay ? "LIVE TIMING (Recording)" : "LIVE TIMING (Official Stream)") +
      "\n";
  s += headerLine() + "\n";
  if (l.beside) l.towerWidth = cols.width;  // the feed takes what the tower leaves
  if (std::string pair = pairLine(); !pair.empty()) {
    tower.push_back(l.beside ? tui::CutVisible(pair, cols.width) : pair);
  }
  LiveFeedView fv = feedView(l);
  std::vector<std::string> feed = std::move(fv.lines);
  if (l.beside && !feed.empty()) {
    // The feed's title on the names line, its rule on the tower's, its messages beside the rows.
    feed.insert(feed.begin(),
                {feedTitle(fv), repeat("─", std::max(1, width - cols.width - kFeedGutter))});
    size_t n = std::max(tower.size(), feed.size());
    // The rows come as wide as the columns; the names, the rule and the rows' end are padded.
    for (size_t i = 0; i < n; ++i) {
      std::string left = i < tower.size() ? tower[i] : std::string(cols.width, ' ');
      if (i < 2 && i < tower.size()) left = padRightVisible(left, cols.width);
      if (i < feed.size()) left += std::string(kFeedGutter, ' ') + feed[i];
      s += left + "\n";
    }
  } else {
    for (const std::string& line : tower) s += line + "\n";
    if (!feed.empty()) s += "  " + feedTitle(fv) + "\n";
    for (const std::string& line : feed) s += line + "\n";
  }
  if (std::string line = statusLine(); !line.empty()) {
    if (width > 0) line = truncate(line, width);
    s += (state == LiveState::Connected ? styleMuted : styleError).Render(line) + "\n";
  }
  std::vector<std::string> help = {"1-6 tabs", "j/k scroll"};
  if (!session.RaceControl.empty()) help.push_back("K/J race control");
  help.push_back("+/- delay");
  if (state == LiveState::Waiting) help.push_back("r reconnect");
  help.push_back("q quit");
  if (replay) help = replayHelp();
  s += "\n" + helpBar(help);
  return s;
}

}  // namespace lapdeck::ui
