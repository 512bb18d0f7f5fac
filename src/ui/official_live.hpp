// The Live tab: the running order from the official live-timing stream (ui/live_stream.hpp), and
// the state of its connection, which is made after the first frame and remade when it fails or
// ends.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "tui/error.hpp"
#include "tui/runtime.hpp"
#include "ui/live_stream.hpp"

namespace lapdeck::ui {

struct wsDataMsg;
struct liveConnectResultMsg;
struct liveStreamEndedMsg;
struct liveRetryTickMsg;

enum class LiveState {
  Connecting,  // an attempt is under way
  Connected,   // the reader runs
  Waiting,     // the last attempt failed or the stream ended: counting down to the next one
};

class OfficialLiveModel {
 public:
  // Routed here whatever tab is active.
  using OwnedMessages =
      std::tuple<wsDataMsg, liveConnectResultMsg, liveStreamEndedMsg, liveRetryTickMsg>;

  int width = 0;
  int height = 0;
  LiveQueueRef dataChan;
  LiveDrivers drivers;
  std::optional<Error> err;  // why the last attempt failed or the last stream ended
  LiveConfig config;
  LiveState state = LiveState::Connecting;
  bool streamLost = false;  // err ended a stream rather than an attempt
  bool fresh = false;       // a snapshot arrived since the last connection was made
  int attempt = 0;          // the current attempt; answers and ticks of older ones are ignored
  int retryIn = 0;          // seconds to the next attempt while Waiting
  int backoff = 0;          // attempts since the last connection that delivered data

  // The first attempt, as a command, and the listen command.
  tui::Cmd Init();
  // "r" while Waiting starts the next attempt at once.
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

 private:
  tui::Cmd connect();
  tui::Cmd waitToRetry();
  std::string statusLine() const;
};

OfficialLiveModel NewOfficialLiveModel(LiveConfig config = {});

// Carries one snapshot to the screen.
struct wsDataMsg {
  LiveDrivers Drivers;
};

// The answer of attempt `attempt`: a subscribed session, or why there is none.
struct liveConnectResultMsg {
  int attempt = 0;
  LiveSessionRef session;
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

// Waits on a worker task for the next snapshot of `sub` and answers wsDataMsg; no message once
// the queue is closed.
tui::Cmd listenForWSData(LiveQueueRef sub);

}  // namespace lapdeck::ui
