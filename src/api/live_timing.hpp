// The client of the official live-timing stream: negotiate, WebSocket, subscribe, and the reader
// that folds the timing topics, on the network thread as they arrive, into a per-driver table and
// the session's state that the screen takes at its own pace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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
#include <vector>

#include "api/live_laps.hpp"
#include "tui/error.hpp"
#include "tui/runtime.hpp"

namespace lapdeck::api {

// One tyre stint (TimingAppData).
struct LiveStint {
  std::string Compound;   // "SOFT", "MEDIUM", "HARD", "INTERMEDIATE", "WET", or as sent
  int64_t TotalLaps = 0;  // laps on this set, including those it had when fitted
  bool operator==(const LiveStint&) const = default;
};

// One sector of the lap under way (TimingData "Sectors"). Value is the time of this lap's
// sector once done; PreviousValue stays the last lap's while the sector runs again.
struct LiveSector {
  std::string Value;
  std::string PreviousValue;
  bool OverallFastest = false;  // the session's best so far
  bool PersonalFastest = false;
  // Mini-sector states in order, as sent: 0 not yet run, 2048 run, 2049 a personal best, 2051
  // the session's best, 2064 in the pit lane. A vector, not a map: snapshots copy it often.
  std::vector<int64_t> Segments;
  bool operator==(const LiveSector&) const = default;
};

struct LiveDriverData {
  // TimingData.
  std::string RacingNumber;  // the car number as the service writes it
  int64_t Position = 0;      // 0 until the service gives one
  std::string GapToLeader;
  std::string Interval;  // to the car ahead
  std::string LastLapTime;
  std::string BestLapTime;
  int64_t NumberOfLaps = 0;
  bool InPit = false;
  bool PitOut = false;
  bool Stopped = false;
  bool Retired = false;
  int64_t NumberOfPitStops = 0;
  std::map<int64_t, LiveSector> Sectors;  // by index: 0, 1, 2
  // DriverList.
  std::string Tla;         // "NOR"
  std::string TeamColour;  // hex digits without "#", as sent
  std::string TeamName;
  // TimingAppData, by the stint's index in the service's list.
  std::map<int64_t, LiveStint> Stints;
  bool operator==(const LiveDriverData&) const = default;
};

using LiveDrivers = std::map<std::string, LiveDriverData>;  // by the service's driver key

struct LiveRaceControlMessage {
  std::string Utc;
  int64_t Lap = 0;
  std::string Category;
  std::string Flag;
  std::string Message;
  bool operator==(const LiveRaceControlMessage&) const = default;
};

// WeatherData, texts as sent ("22.4"; Rainfall "0" or "1").
struct LiveWeather {
  std::string AirTemp;
  std::string TrackTemp;
  std::string Humidity;
  std::string Rainfall;
  std::string WindSpeed;
  std::string WindDirection;
  bool operator==(const LiveWeather&) const = default;
};

// What the stewards' messages say of one car, until served or cleared.
struct LiveCarMarks {
  int64_t TimePenalty = 0;  // seconds of time penalties not yet served
  int64_t DriveThroughs = 0;
  int64_t StopGos = 0;
  bool Investigated = false;  // under investigation, or to be investigated after the session
  int64_t DeletedTimes = 0;   // lap times deleted (track limits and the like)
  bool Empty() const {
    return TimePenalty == 0 && DriveThroughs == 0 && StopGos == 0 && !Investigated &&
           DeletedTimes == 0;
  }
  bool operator==(const LiveCarMarks&) const = default;
};

// What the session-level topics say; texts as the service sends them.
struct LiveSessionState {
  std::string MeetingName;  // SessionInfo "Meeting" "Name"
  std::string SessionName;  // SessionInfo "Name"
  std::string GmtOffset;    // SessionInfo "GmtOffset", the track's: "-03:00:00"
  std::string Status;       // SessionStatus (or SessionInfo) "Started", "Aborted", "Finished", ...
  std::string TrackStatus;  // the code: "1" green, "2" yellow, "4" SC, "5" red, "6" VSC, "7" ending
  std::string TrackMessage;
  int64_t CurrentLap = 0;  // LapCount; 0 when not sent
  int64_t TotalLaps = 0;
  std::string ClockUtc;        // ExtrapolatedClock: Remaining was true at ClockUtc
  std::string Remaining;       // "01:00:00"
  bool Extrapolating = false;  // the clock runs
  std::string ServerUtc;       // the last Heartbeat: the service's own time
  // By index; only the newest kMaxLiveRaceControlMessages are kept.
  std::map<int64_t, LiveRaceControlMessage> RaceControl;
  // The marks race control gave each car, by car number; only cars with a mark are kept.
  std::map<std::string, LiveCarMarks> Marks;
  int64_t MarksRead = -1;  // the highest race-control index read for Marks
  LiveWeather Weather;
  bool operator==(const LiveSessionState&) const = default;
};

struct LiveStreamData {
  LiveDrivers Drivers;
  LiveSessionState Session;
  LiveLaps Laps;  // NoteLaps after each folded message
};

// The topics the reader subscribes to, in the subscribe message's order.
inline constexpr std::string_view kLiveTopics[] = {
    "Heartbeat",         "TimingData",          "DriverList",    "TimingAppData",
    "TrackStatus",       "SessionInfo",         "SessionStatus", "LapCount",
    "ExtrapolatedClock", "RaceControlMessages", "WeatherData"};

// A table holds about 20 cars; the cap keeps a misbehaving service from growing it without end.
inline constexpr size_t kMaxLiveDriverKeys = 300;
// A car has a handful of stints, a lap three sectors of up to a dozen mini-sectors; a race sends
// about a hundred race-control messages, and a busy one twice that.
inline constexpr size_t kMaxLiveStints = 32;
inline constexpr size_t kMaxLiveSectors = 8;
inline constexpr size_t kMaxLiveSegments = 32;
inline constexpr size_t kMaxLiveRaceControlMessages = 200;
// Cars with a race-control mark; a grid has about twenty.
inline constexpr size_t kMaxLiveMarkedCars = 100;
// A longer message ends the connection: the largest real one (the initial table) is under 100 KiB.
inline constexpr size_t kMaxLiveMessageBytes = size_t{16} << 20;

// The latest state, between the reader (the only writer) and the screen. The reader folds each
// message into it in place; the screen takes a copy at most once a frame, told by the signal that
// there is one it has not taken. The reader neither waits for the screen nor copies the table per
// message, however slowly the screen takes. Safe for concurrent use.
class LiveStreamQueue {
 public:
  LiveStreamQueue();

  // Never waits: false, and the snapshot dropped, once the queue is closed.
  bool Offer(const LiveStreamData& data);
  // The reader's side: `change` folds into the state in place, under the queue's lock; when it
  // returns true, the state is one not taken yet. False once the queue is closed (nothing run).
  bool Fold(const std::function<bool(LiveStreamData&)>& change);
  // Empties the state for a new connection's reader; a state not taken yet is dropped.
  void Restart();
  // The state when there is one not taken yet; never waits.
  std::optional<LiveStreamData> Poll();
  // Waits until a snapshot not taken yet is there; nothing once the queue is closed.
  std::optional<LiveStreamData> Take();
  // As Take, waiting at most `limit`.
  std::optional<LiveStreamData> TakeFor(std::chrono::milliseconds limit);
  // Wakes every waiting Take with nothing; later ones return nothing at once (shut-down).
  void Close();
  // 1 while a snapshot waits to be taken, else 0.
  size_t Size() const;
  // Raised when a state not taken yet appears, and at Close.
  const std::shared_ptr<tui::Signal>& Signal() const { return signal_; }

 private:
  // Under the lock: marks the state new; true when it was not already.
  bool markFresh();

  mutable std::mutex mu_;
  std::condition_variable ready_;
  LiveStreamData latest_;
  bool fresh_ = false;  // latest_ has not been taken
  bool closed_ = false;
  std::shared_ptr<tui::Signal> signal_;
};

using LiveQueueRef = std::shared_ptr<LiveStreamQueue>;

// How the frames of a connection are framed: the classic endpoint sends one JSON message per frame,
// the current one JSON records each ended by 0x1E.
enum class LiveWire { Classic, Core };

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
  std::chrono::milliseconds negotiateTimeout{5'000};  // each negotiate request
  std::chrono::milliseconds handshakeTimeout{45'000};
  // Keep-alive of the current (SignalR Core) endpoint, which drops a client silent for 30 s.
  std::chrono::milliseconds pingInterval{15'000};
  // Both endpoints send a keep-alive well within this while a stream is healthy; silence this
  // long means the connection is dead without having been closed.
  std::chrono::milliseconds stallTimeout{30'000};
  // Called on the reader's thread with every message as it arrived, once it has been folded into
  // `state` (the recorder).
  std::function<void(LiveWire wire, std::string_view message, const LiveStreamData& state)>
      onMessage;
  // Receives the "WS Read Error: …" line instead of standard error (tests).
  std::function<void(const std::string&)> logLine;
};

// One timing line as read from the service. Texts pass through models::SanitizeText. A field named
// in "_deleted" reads as given and empty.
struct F1TimingLine {
  std::optional<std::string> GapToLeader;              // text form; nothing when null or absent
  std::optional<std::string> IntervalToPositionAhead;  // text form of its "Value"
  std::string Position;
  std::string RacingNumber;
  std::optional<std::string> LastLapTime;  // its "Value"
  std::optional<std::string> BestLapTime;  // its "Value"
  std::optional<int64_t> NumberOfLaps;
  std::optional<int64_t> NumberOfPitStops;
  std::optional<bool> InPit, PitOut, Stopped, Retired;
};

// What one race-control message does to the marks of the cars it names: a time penalty, drive
// through or stop-go for a car ("... PENALTY FOR CAR 87 (BEA) ..."), the same "PENALTY SERVED",
// an investigation opened ("UNDER INVESTIGATION", "WILL BE INVESTIGATED") or closed ("NO FURTHER
// ACTION", "NO FURTHER INVESTIGATION", a penalty), a lap time "DELETED" or "REINSTATED".
void applyRaceControlMarks(std::map<std::string, LiveCarMarks>& marks, std::string_view message);

// Merges one line into the table under the driver key `num`. False, and nothing changed, for a new
// key once the table holds kMaxLiveDriverKeys.
bool updateDriver(LiveDrivers& drivers, const std::string& num, const F1TimingLine& line);

// Folds one topic's payload (the feed's second argument, or the subscribe result's entry) into
// `state`: partial updates, lists sent whole as arrays or in part as objects keyed by index, keys
// named in "_deleted" removed. A payload that does not decode changes nothing. True when it
// changed what a snapshot shows: a Heartbeat is folded but counts for nothing, an unknown topic is
// ignored.
bool foldTopic(LiveStreamData& state, std::string_view topic, std::string_view payload);

// Folds one message of the classic endpoint (an F1SignalRMessage): the subscribe result's topics,
// then every feed message in order, each on its own. True when at least one changed the state;
// `updated`, when given, is set when a feed message (not the subscribe result) changed it.
bool foldClassicFrame(LiveStreamData& state, std::string_view frame, bool* updated = nullptr);

struct CoreFoldResult {
  bool merged = false;
  bool updated = false;               // a feed message (not the subscribe result) changed the state
  std::optional<std::string> closed;  // a Close message arrived: the server's error text
};
// Folds one message of the current endpoint: JSON records each ended by 0x1E.
CoreFoldResult foldCoreFrame(LiveStreamData& state, std::string_view frame);

// A connection that has subscribed and whose reader has not run yet. Owned by one thread at a
// time: the one that connected, then the reader's.
struct LiveSession;
using LiveSessionRef = std::shared_ptr<LiveSession>;

// Negotiates, connects and subscribes: the current endpoint, or the classic one when the current
// one fails (the error then names both causes). Blocks until then.
std::expected<LiveSessionRef, Error> ConnectToF1LiveTiming(const LiveConfig& config = {});

struct LiveStreamEnd {
  Error err;  // why the stream ended
  // A timing update after the subscribe result changed the table on this connection: the
  // snapshot alone does not say the stream works.
  bool delivered = false;
};

// The reader: folds every message of `session` into `queue` as it arrives, on the network thread,
// without ever waiting on the queue's taker. Blocks until the stream ends (read error, close, a
// stall of config.stallTimeout, a message over kMaxLiveMessageBytes), then logs the "WS Read
// Error:" line, closes the connection and returns.
LiveStreamEnd RunLiveReader(LiveSessionRef session, LiveStreamQueue& queue,
                            const LiveConfig& config);

// "WS Read Error:" lines (and every other line of api/log.hpp) held back because standard error
// is the terminal being drawn on; the program calls this right after the terminal is restored,
// and later lines are written at once.
void FlushDeferredLiveErrors();

}  // namespace lapdeck::api
