// Replay of a recording through the live fold: a position in the session's time that moves on as
// the replay plays, and anywhere by a seek, which folds again from the start.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "api/live_timing.hpp"
#include "api/recording.hpp"

namespace lapdeck::api {

// Folds one message as the live reader does; true when it changed what a snapshot shows.
bool FoldLiveMessage(LiveStreamData& state, LiveWire wire, std::string_view message);

// A copyable position in one recording, which it shares without changing.
class ReplayCursor {
 public:
  explicit ReplayCursor(std::shared_ptr<const Recording> recording);
  ReplayCursor() : ReplayCursor(std::make_shared<const Recording>()) {}

  // From the first message to the last.
  int64_t durationMs() const { return duration_; }
  int64_t positionMs() const { return position_; }
  bool atEnd() const { return position_ >= duration_; }
  const Recording& recording() const { return *recording_; }
  // Every message up to the position folded.
  const LiveStreamData& state() const { return state_; }

  // Moves to `positionMs` (clamped to the session): later ones fold the messages in between,
  // earlier ones fold again from the start. True when the state changed.
  bool SeekTo(int64_t positionMs);

 private:
  std::shared_ptr<const Recording> recording_;
  int64_t first_ = 0;
  int64_t duration_ = 0;
  int64_t position_ = -1;  // before the first message
  size_t next_ = 0;        // the first message not folded
  LiveStreamData state_;
};

}  // namespace lapdeck::api
