/*
 * Drives the live timing screen as a small state machine: connecting, connected, waiting, then
 * connecting again. Update moves it along on messages, while the blocking work of connecting and
 * reading the stream runs in commands that answer with a message. Timing data takes a path of its
 * own: the reader gets the shared queue, a listen command turns one snapshot into a message, and
 * Update stores it and listens again. Connect results, stream ends and retry ticks carry the
 * number of their attempt, so late ones are dropped. The last table stays in place while the
 * connection is down.
 */
#include "ui/official_live.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "tui/style.hpp"
#include "ui/keys.hpp"
#include "ui/styles.hpp"
#include "ui/util.hpp"

namespace lapdeck::ui {
namespace {

constexpr int kMaxRetrySeconds = 60;

// "%-Ns" as the table prints it: padded by code points, a longer value widens its row.
std::string pad(std::string_view s, int width) {
  // The floor at 0 matters: a negative count would become a huge string size.
  return std::string(s) + std::string(std::max(0, width - codePointCount(s)), ' ');
}

tui::Cmd connectCmd(LiveConfig config, int attempt) {
  return tui::Cmd([config = std::move(config), attempt]() -> tui::Msg {
    auto session = ConnectToF1LiveTiming(config);
    if (!session) return liveConnectResultMsg{attempt, nullptr, session.error()};
    return liveConnectResultMsg{attempt, std::move(*session), std::nullopt};
  });
}

// Holds its worker for the life of the stream.
tui::Cmd readStreamCmd(LiveSessionRef session, LiveQueueRef queue, LiveConfig config, int attempt) {
  return tui::Cmd([session = std::move(session), queue = std::move(queue),
                   config = std::move(config), attempt]() -> tui::Msg {
    LiveStreamEnd end = RunLiveReader(session, *queue, config);
    return liveStreamEndedMsg{attempt, end.err, end.delivered};
  });
}

tui::Cmd retryTickCmd(int attempt) {
  return tui::Tick(std::chrono::seconds(1), [attempt](tui::Clock::time_point) -> tui::Msg {
    return liveRetryTickMsg{attempt};
  });
}

}  // namespace

tui::Cmd listenForWSData(LiveQueueRef sub) {
  return tui::Cmd([sub = std::move(sub)]() -> tui::Msg {
    auto data = sub->Take();
    // An empty result sends no message, and since Update listens again only on wsDataMsg,
    // listening then ends.
    if (!data) return {};
    return wsDataMsg{std::move(data->Drivers)};
  });
}

OfficialLiveModel NewOfficialLiveModel(LiveConfig config) {
  OfficialLiveModel m;
  m.dataChan = std::make_shared<LiveStreamQueue>(10);
  m.config = std::move(config);
  return m;
}

// The listener starts once, here, and not per connection: every attempt writes to the same
// dataChan.
tui::Cmd OfficialLiveModel::Init() { return tui::Batch({connect(), listenForWSData(dataChan)}); }

tui::Cmd OfficialLiveModel::connect() {
  // The new number makes answers and ticks of the attempt before stale.
  ++attempt;
  state = LiveState::Connecting;
  return connectCmd(config, attempt);
}

tui::Cmd OfficialLiveModel::waitToRetry() {
  state = LiveState::Waiting;
  // Doubles from 1 s: 1, 2, 4, 8, 16, 32, then 64 cut to 60. Capping the shift at 6 keeps it in
  // range however far backoff counts.
  retryIn = std::min(kMaxRetrySeconds, 1 << std::min(backoff, 6));
  ++backoff;
  return retryTickCmd(attempt);
}

tui::Cmd OfficialLiveModel::Update(const tui::Msg& msg) {
  if (const auto* data = tui::As<wsDataMsg>(msg)) {
    drivers = data->Drivers;
    fresh = true;
    return listenForWSData(dataChan);
  }
  if (const auto* result = tui::As<liveConnectResultMsg>(msg)) {
    if (result->attempt != attempt || state != LiveState::Connecting) return {};
    if (result->err) {
      err = result->err;
      streamLost = false;
      return waitToRetry();
    }
    state = LiveState::Connected;
    // The rows from before the loss may still show, so the status line says so until a new
    // snapshot arrives.
    fresh = false;
    return readStreamCmd(result->session, dataChan, config, attempt);
  }
  if (const auto* end = tui::As<liveStreamEndedMsg>(msg)) {
    if (end->attempt != attempt || state != LiveState::Connected) return {};
    // Only a stream that sent data restarts the waits at 1 s; one that connects and ends without
    // any keeps doubling them.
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
    // Skips the rest of the countdown. The tick still pending carries the old attempt number and
    // is ignored.
    if (matchKey(*key, GlobalKeys.Retry) && state == LiveState::Waiting) return connect();
    return {};
  }
  if (const auto* size = tui::As<tui::WindowSizeMsg>(msg)) {
    width = size->width;
    height = size->height;
  }
  return {};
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

  static const tui::Style title = tui::Style().Bold().Foreground(colorAccent);
  std::string s = "\n  " + title.Render("LIVE TIMING (Official Stream)") + "\n\n";
  s += "  POS  NO   GAP        INT\n";
  s += "  ";
  for (int i = 0; i < 30; ++i) s += "─";
  s += "\n";

  std::vector<const LiveDriverData*> rows;
  // By reference, because rows keeps pointers into drivers; a copy would leave them dangling.
  for (const auto& [key, d] : drivers) {
    if (d.Position > 0) rows.push_back(&d);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const LiveDriverData* a, const LiveDriverData* b) {
    return a->Position < b->Position;
  });
  for (const LiveDriverData* d : rows) {
    bool leader = d->Position == 1;
    std::string gap = leader ? "Leader" : parseGap(d->GapToLeader);
    std::string interval = leader ? "-" : parseGap(d->Interval);
    // The widths follow the header: POS starts at column 2, NO at 2+4+1 = 7, GAP at 12 and INT at
    // 23.
    s += "  " + Sprintf("%-4lld", static_cast<long long>(d->Position)) + " " +
         pad(d->RacingNumber, 4) + " " + pad(gap, 10) + " " + pad(interval, 10) + "\n";
  }
  if (std::string line = statusLine(); !line.empty()) {
    // Cut before styling, so that only the text counts towards the width; 0 means no size has
    // arrived yet.
    if (width > 0) line = truncate(line, width);
    s += (state == LiveState::Connected ? styleMuted : styleError).Render(line) + "\n";
  }
  if (state == LiveState::Waiting) {
    s += "\n" + helpBar({"1-6 tabs", "r reconnect", "q quit"});
  } else {
    s += "\n" + helpBar({"1-6 tabs", "q quit"});
  }
  return s;
}

}  // namespace lapdeck::ui
