// The Live tab: the running order from the official live-timing stream (api/live_timing.hpp) with
// the session's header, the cars' codes, tyres, laps and marks, an optional delay to match a TV
// feed, and the state of its connection, which is made after the first frame and remade when it
// fails or ends.
#include "ui/screens/live.hpp"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/styles.hpp"
#include "ui/common/format.hpp"

namespace lapdeck::ui {
namespace {

constexpr int kMaxRetrySeconds = 60;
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
tui::Cmd readStreamCmd(api::LiveSessionRef session, api::LiveQueueRef queue, api::LiveConfig config, int attempt) {
  return tui::Cmd([session = std::move(session), queue = std::move(queue),
                   config = std::move(config), attempt]() -> tui::Msg {
    api::LiveStreamEnd end = api::RunLiveReader(session, *queue, config);
    return liveStreamEndedMsg{attempt, end.err, end.delivered};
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
  return tui::Cmd([sub = std::move(sub)]() -> tui::Msg {
    auto data = sub->Take();
    if (!data) return {};
    return wsDataMsg{std::move(data->Drivers), std::move(data->Session)};
  });
}

OfficialLiveModel NewOfficialLiveModel(api::LiveConfig config) {
  OfficialLiveModel m;
  m.dataChan = std::make_shared<api::LiveStreamQueue>(10);
  m.config = std::move(config);
  return m;
}

tui::Cmd OfficialLiveModel::Init() {
  return tui::Batch({connect(), listenForWSData(dataChan), clockTickCmd()});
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
  if (const auto* data = tui::As<wsDataMsg>(msg)) {
    receive(api::LiveStreamData{data->Drivers, data->Session});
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
      return {};
    }
    scrollBy(msg);
    return {};
  }
  if (tui::As<tui::MouseMsg>(msg)) {
    scrollBy(msg);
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

void OfficialLiveModel::receive(api::LiveStreamData data) {
  if (delay == 0 && held.empty()) {
    show(std::move(data));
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
  if (latest) show(std::move(*latest));
}

int OfficialLiveModel::contentRows() const {
  return height <= 0 ? 0 : screenRows(height);
}

// Above the rows: the blank line, the title, the header line, the column names and the rule.
// Below: the help line and the blank line above it, and the status line when there is one.
// The race-control line takes a row only when at least kRowsBeforeRaceControl rows (or all of
// them) stay in view.
int OfficialLiveModel::visibleRows(int rows) const {
  int content = contentRows();
  if (content == 0) return rows;
  int around = 5 + 2 + (statusLine().empty() ? 0 : 1);
  return std::max(1, content - around - (raceControlFits(rows) ? 1 : 0));
}

bool OfficialLiveModel::raceControlFits(int rows) const {
  if (session.RaceControl.empty()) return false;
  int content = contentRows();
  if (content == 0) return true;
  int around = 5 + 2 + (statusLine().empty() ? 0 : 1) + 1;
  return content - around >= std::min(rows, kRowsBeforeRaceControl);
}

namespace {

constexpr int kWheelRows = 3;

// The rows a key or the mouse wheel moves the table by; 0 for anything else.
int scrollStep(const tui::Msg& msg, int rows, int visible) {
  int half = std::max(1, visible / 2);
  if (const auto* key = tui::As<tui::KeyMsg>(msg)) {
    const std::pair<const KeyBinding*, int> steps[] = {
        {&GlobalKeys.Down, 1},       {&GlobalKeys.Up, -1},       {&GlobalKeys.HalfDown, half},
        {&GlobalKeys.HalfUp, -half}, {&GlobalKeys.GoTop, -rows}, {&GlobalKeys.GoBottom, rows},
        {&GlobalKeys.PageDown, std::max(1, visible)}, {&GlobalKeys.PageUp, -std::max(1, visible)}};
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

void OfficialLiveModel::scrollBy(const tui::Msg& msg) {
  int rows = 0;
  for (const auto& [key, d] : drivers) rows += d.Position > 0 ? 1 : 0;
  int visible = visibleRows(rows);
  scroll = std::clamp(scroll + scrollStep(msg, rows, visible), 0, std::max(0, rows - visible));
}

// The line under the table; empty while the stream runs and has sent data.
std::string OfficialLiveModel::statusLine() const {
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

const tui::Style stylePurple = tui::Style().Foreground("#A855F7").Bold();

struct Badge {
  std::string_view code, text, bg, fg;
};
constexpr Badge kTrackBadges[] = {
    {"1", "GREEN", colorGreen, "#000000"}, {"2", "YELLOW", colorGold, "#000000"},
    {"4", "SC", colorOrange, "#000000"},   {"5", "RED FLAG", colorAccent, "#FFFFFF"},
    {"6", "VSC", colorOrange, "#000000"},  {"7", "VSC ENDING", colorOrange, "#000000"},
};

std::string trackBadge(std::string_view code) {
  for (const Badge& b : kTrackBadges) {
    if (b.code == code) {
      return tui::Style().Bold().Background(b.bg).Foreground(b.fg).Render(
          " " + std::string(b.text) + " ");
    }
  }
  return "";
}

// "1:13.050" or "59.123" in milliseconds.
std::optional<int64_t> lapMillis(std::string_view t) {
  int64_t minutes = 0;
  if (size_t colon = t.find(':'); colon != std::string_view::npos) {
    auto r = std::from_chars(t.data(), t.data() + colon, minutes);
    if (r.ec != std::errc() || r.ptr != t.data() + colon) return std::nullopt;
    t.remove_prefix(colon + 1);
  }
  double seconds = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), seconds);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return minutes * 60'000 + static_cast<int64_t>(seconds * 1000 + 0.5);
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

// The columns after the four base ones, in the order they give way to a narrow screen.
struct Column {
  std::string_view name;
  int width;
};
constexpr Column kExtraColumns[] = {{"DRV", 3}, {"TYRE", 4}, {"LAST", 8}, {"BEST", 8}, {"", 4}};
constexpr int kBaseRowWidth = 2 + 4 + 1 + 4 + 1 + 10 + 1 + 10;

// How many extra columns fit `width`; none while the width is not known.
int extraColumns(int width) {
  if (width <= 0) return 0;
  int used = kBaseRowWidth;
  int n = 0;
  for (const Column& c : kExtraColumns) {
    used += 1 + c.width;
    if (used > width) break;
    ++n;
  }
  return n;
}

}  // namespace

// Meeting and session, the lap or the clock, the track badge, the session status, the delay.
// On a narrow screen the meeting's name gives way first, then the line is cut.
std::string OfficialLiveModel::headerLine() const {
  std::string line = headerLine(true);
  if (width > 0 && tui::VisibleWidth(line) > width) line = headerLine(false);
  if (width > 0 && tui::VisibleWidth(line) > width) line = tui::CutVisible(line, width);
  return line;
}

std::string OfficialLiveModel::headerLine(bool meeting) const {
  std::vector<std::string> parts;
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
  std::string line;
  for (const std::string& p : parts) line += (line.empty() ? "  " : "  ") + p;
  return line;
}

std::string OfficialLiveModel::raceControlLine() const {
  if (session.RaceControl.empty()) return "";
  const api::LiveRaceControlMessage& m = session.RaceControl.rbegin()->second;
  std::string text = "  RACE CONTROL  " + m.Message;
  if (width > 0) text = truncate(text, width);
  const tui::Style& style = m.Flag == "RED"                              ? styleFlagRed
                            : m.Flag.find("YELLOW") != std::string::npos ? styleFlagYellow
                            : m.Flag == "GREEN" || m.Flag == "CLEAR"     ? styleFlagGreen
                                                                         : styleMuted;
  return style.Render(text);
}

std::string OfficialLiveModel::View() const {
  if (drivers.empty()) {
    switch (state) {
      case LiveState::Connecting:
        return "\n  Connecting to Official F1 Live Timing Stream...\n";
      case LiveState::Connected:
        return "\n  Connected to Official F1 Live Timing Stream, waiting for timing data...\n";
      case LiveState::Waiting:
        if (streamLost) return "\n" + statusLine();
        return "\n  Error connecting to F1 live stream: " + err->Message() +
               "\n  reconnecting in " + std::to_string(retryIn) + " s";
    }
  }

  std::vector<const api::LiveDriverData*> rows;
  for (const auto& [key, d] : drivers) {
    if (d.Position > 0) rows.push_back(&d);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const api::LiveDriverData* a, const api::LiveDriverData* b) {
    return a->Position < b->Position;
  });
  int total = static_cast<int>(rows.size());
  int visible = std::min(total, visibleRows(total));
  int first = std::clamp(scroll, 0, std::max(0, total - visible));
  int extra = extraColumns(width);

  std::optional<int64_t> sessionBest;
  for (const api::LiveDriverData* d : rows) {
    if (auto t = lapMillis(d->BestLapTime)) sessionBest = std::min(sessionBest.value_or(*t), *t);
  }

  static const tui::Style title = tui::Style().Bold().Foreground(colorAccent);
  std::string s = "\n  " + title.Render("LIVE TIMING (Official Stream)") + "\n";
  s += headerLine() + "\n";
  std::string names = "  POS  NO   GAP        INT";
  if (extra > 0) names = pad(names, kBaseRowWidth);
  for (int c = 0; c < extra; ++c) {
    names += " " + pad(kExtraColumns[c].name, kExtraColumns[c].width);
  }
  s += names + "\n";
  s += "  " + repeat("─", 30);
  if (visible < total) {
    s += "  " + styleMuted.Render(Sprintf("P%d–P%d of %d", first + 1, first + visible, total));
  }
  s += "\n";

  for (int i = first; i < first + visible; ++i) {
    const api::LiveDriverData* d = rows[static_cast<size_t>(i)];
    bool leader = d->Position == 1;
    bool out = d->Retired || d->Stopped;
    std::string gap = leader ? "Leader" : d->GapToLeader;
    std::string interval = leader ? "-" : d->Interval;
    std::string base = Sprintf("%-4lld", static_cast<long long>(d->Position)) + " " +
                       pad(d->RacingNumber, 4) + " " + pad(gap, 10) + " " + pad(interval, 10);
    std::string line = "  " + (out ? styleMuted.Render(base) : base);
    for (int c = 0; c < extra; ++c) {
      std::string cell;
      switch (c) {
        case 0: {
          std::string color =
              d->TeamColour.size() == 6 ? "#" + d->TeamColour : std::string(colorMuted);
          const tui::Style st = out ? styleMuted : tui::Style().Bold().Foreground(color);
          cell = d->Tla.empty() ? "" : st.Render(d->Tla);
          break;
        }
        case 1:
          if (!d->Stints.empty()) {
            const api::LiveStint& stint = d->Stints.rbegin()->second;
            models::TyreCompound compound{stint.Compound};
            cell = tyreBgStyle(compound).Render(tyreAbbrev(compound)) + " " +
                   std::to_string(stint.TotalLaps);
          }
          break;
        case 2:
          cell = out ? styleMuted.Render(d->LastLapTime) : d->LastLapTime;
          break;
        case 3: {
          auto t = lapMillis(d->BestLapTime);
          bool best = t && sessionBest && *t == *sessionBest;
          cell = best ? stylePurple.Render(d->BestLapTime)
                      : (out ? styleMuted.Render(d->BestLapTime) : d->BestLapTime);
          break;
        }
        default: {
          std::string mark = statusMark(*d);
          cell = mark.empty() ? "" : (out ? styleError : styleFlagYellow).Render(mark);
          break;
        }
      }
      line += " " + padRightVisible(cell, kExtraColumns[c].width);
    }
    s += line + "\n";
  }
  if (raceControlFits(total)) s += raceControlLine() + "\n";
  if (std::string line = statusLine(); !line.empty()) {
    if (width > 0) line = truncate(line, width);
    s += (state == LiveState::Connected ? styleMuted : styleError).Render(line) + "\n";
  }
  std::vector<std::string> help = {"1-6 tabs", "j/k scroll", "+/- delay"};
  if (state == LiveState::Waiting) help.push_back("r reconnect");
  help.push_back("q quit");
  s += "\n" + helpBar(help);
  return s;
}

}  // namespace lapdeck::ui
