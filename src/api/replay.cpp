// Replay of a recording through the live fold.
#include "api/replay.hpp"

#include <algorithm>
#include <utility>

namespace lapdeck::api {

bool FoldLiveMessage(LiveStreamData& state, LiveWire wire, std::string_view message) {
  if (message.size() > kMaxLiveMessageBytes) return false;
  bool merged = wire == LiveWire::Classic ? foldClassicFrame(state, message)
                                           : foldCoreFrame(state, message).merged;
  if (merged) NoteLaps(state.Laps, state.Drivers);
  return merged;
}

ReplayCursor::ReplayCursor(std::shared_ptr<const Recording> recording)
    : recording_(std::move(recording)) {
  const auto& m = recording_->messages;
  if (!m.empty()) {
    first_ = m.front().atMs;
    duration_ = m.back().atMs - first_;
  }
}

bool ReplayCursor::SeekTo(int64_t positionMs) {
  positionMs = std::clamp<int64_t>(positionMs, 0, duration_);
  bool changed = false;
  // Folding cannot be undone, so going back starts from an empty state. The initial position of -1
  // lies below every clamped target, so the first seek never takes this path.
  if (positionMs < position_) {
    state_ = LiveStreamData{};
    next_ = 0;
    changed = true;
  }
  position_ = positionMs;
  const auto& m = recording_->messages;
  // Offsets count from the first message: with times 1000 and 1500, a seek to 499 folds one
  // message and 500 folds both.
  while (next_ < m.size() && m[next_].atMs - first_ <= position_) {
    // The fold stands left of ||, so it runs even when changed is already true.
    changed = FoldLiveMessage(state_, m[next_].wire, m[next_].text) || changed;
    ++next_;
  }
  return changed;
}

}  // namespace lapdeck::api
