// The Live tab: the client of the official live-timing stream (negotiate, WebSocket, subscribe, and
// the reader task that folds TimingData into a per-driver table and hands snapshots to a bounded
// queue) and the screen that shows the running order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tui/error.hpp"
#include "tui/runtime.hpp"

namespace lapdeck::ui {

struct LiveDriverData {
  std::string RacingNumber;  // the car number as the service writes it
  int64_t Position = 0;      // 0 until the service gives one
  std::string GapToLeader;
  std::string Interval;  // to the car ahead
  bool operator==(const LiveDriverData&) const = default;
};

using LiveDrivers = std::map<std::string, LiveDriverData>;  // by the service's driver key

struct LiveStreamData {
  LiveDrivers Drivers;
};

// The bounded queue between the reader task (the only writer) and the screen's listen command.
// Safe for concurrent use.
class LiveStreamQueue {
 public:
  explicit LiveStreamQueue(size_t capacity = 10) : capacity_(capacity) {}

  // Never waits: false, and the snapshot dropped, when the queue is full.
  bool Offer(LiveStreamData data);
  // Waits until a snapshot can be taken; the oldest comes first.
  LiveStreamData Take();
  // Waits at most `limit`.
  std::optional<LiveStreamData> TakeFor(std::chrono::milliseconds limit);
  size_t Size() const;
  size_t capacity() const { return capacity_; }

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<LiveStreamData> items_;
};

using LiveQueueRef = std::shared_ptr<LiveStreamQueue>;

// Where the service lives. The default is the official service over HTTPS and WSS; tests and the
// test-only executable point it at a loopback server (plain HTTP and WS).
struct LiveEndpoint {
  std::string host = "livetiming.formula1.com";
  int port = 443;
  bool secure = true;
};

// "https://host[:port]" or "http://host[:port]".
std::expected<LiveEndpoint, Error> ParseLiveEndpoint(std::string_view base);

struct LiveConfig {
  LiveEndpoint endpoint;
  // Each negotiate request; it holds up start-up, so it is short.
  std::chrono::milliseconds negotiateTimeout{5'000};
  std::chrono::milliseconds handshakeTimeout{45'000};
  // Keep-alive of the current (SignalR Core) endpoint, which drops a client silent for 30 s.
  std::chrono::milliseconds pingInterval{15'000};
  // Receives the "WS Read Error: …" line instead of standard error (tests).
  std::function<void(const std::string&)> logLine;
};

// One timing line as read from the service. Texts pass through models::SanitizeText.
struct F1TimingLine {
  std::optional<std::string> GapToLeader;              // text form; nothing when null or absent
  std::optional<std::string> IntervalToPositionAhead;  // text form of its "Value"
  std::string Position;
  std::string RacingNumber;
};

// Merges one line into the table under the driver key `num`.
void updateDriver(LiveDrivers& drivers, const std::string& num, const F1TimingLine& line);

// Folds one message of the classic endpoint (an F1SignalRMessage) into `drivers`. True when at
// least one line was merged; an undecodable message merges nothing.
bool foldClassicFrame(LiveDrivers& drivers, std::string_view frame);

struct CoreFoldResult {
  bool merged = false;
  std::optional<std::string> closed;  // a Close message arrived: the server's error text
};
// Folds one message of the current endpoint: JSON records each ended by 0x1E.
CoreFoldResult foldCoreFrame(LiveDrivers& drivers, std::string_view frame);

// Negotiates, connects and subscribes (the classic endpoint, or the current one when the classic
// negotiate gives no token), then starts the reader task writing `dataChan`. Blocks until then.
std::expected<void, Error> ConnectToF1LiveTiming(LiveQueueRef dataChan,
                                                 const LiveConfig& config = {});

// "WS Read Error:" lines held back because standard error is the terminal being drawn on; the
// program calls this right after the terminal is restored, and later lines are written at once.
void FlushDeferredLiveErrors();

// Carries one snapshot to the screen.
struct wsDataMsg {
  LiveDrivers Drivers;
};

// Waits on a worker task for the next snapshot of `sub` and answers wsDataMsg.
tui::Cmd listenForWSData(LiveQueueRef sub);

class OfficialLiveModel {
 public:
  using OwnedMessages = std::tuple<wsDataMsg, Error>;
  int width = 0;
  int height = 0;
  LiveQueueRef dataChan;
  LiveDrivers drivers;
  std::optional<Error> err;
  LiveConfig config;

  // Connects (synchronously); answers the error value itself on failure, else listenForWSData.
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;
};

OfficialLiveModel NewOfficialLiveModel(LiveConfig config = {});

}  // namespace lapdeck::ui
