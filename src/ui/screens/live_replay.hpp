// The Live tab's replays: a recording (api/recording.hpp) played through the same fold and table
// as the live stream, paused, sped up and moved by seeks; and the list of recordings the tab
// offers while no session is on.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/recording.hpp"
#include "api/replay.hpp"
#include "tui/error.hpp"
#include "tui/runtime.hpp"
#include "ui/common/clock.hpp"

namespace lapdeck::ui {

inline constexpr int kReplaySpeeds[] = {1, 4, 16, 60};
inline constexpr int64_t kReplaySeekMs = 30'000;
inline constexpr std::chrono::milliseconds kReplayTick{100};

struct LiveReplay {
  std::string path;
  std::string name;                         // shown: the file's name
  std::optional<api::ReplayCursor> cursor;  // nothing while the file loads
  std::optional<Error> err;                 // the file could not be played at all
  bool paused = false;
  size_t speed = 0;       // in kReplaySpeeds
  bool seeking = false;   // a seek back folds on a worker; play waits for it
  bool fromList = false;  // esc returns to the list
  int id = 0;             // answers for an earlier replay are ignored
  int ticks = 0;          // the running chain of ticks; older ones stop
  TimePoint lastTick{};
};

struct RecordingsList {
  std::vector<api::RecordingEntry> entries;
  std::optional<Error> err;
  int cursor = 0;
  int scroll = 0;
};

struct replayLoadedMsg {
  int id = 0;
  std::expected<std::shared_ptr<const api::Recording>, Error> recording;
};
struct replayTickMsg {
  int id = 0;
  int ticks = 0;
};
struct replaySeekedMsg {
  int id = 0;
  api::ReplayCursor cursor;
};
struct recordingsListedMsg {
  std::expected<std::vector<api::RecordingEntry>, Error> entries;
};

// Reads the recording at `path` on a worker.
tui::Cmd loadReplayCmd(std::string path, int id);
// Lists the recordings folder `dir` on a worker.
tui::Cmd listRecordingsCmd(std::string dir);

// "1:02:03" for a position in milliseconds.
std::string replayClock(int64_t ms);

}  // namespace lapdeck::ui
