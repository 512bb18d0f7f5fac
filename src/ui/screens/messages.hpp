// Messages that more than one screen reads, and the rule both the Race and Drivers tabs use to
// pick a meeting's race.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/records.hpp"
#include "tui/error.hpp"

namespace lapdeck::ui {

// Answer of fetchMeetings. `year` is the season that was asked for: the calendar (and the app's
// status bar) ignore answers for a season that is no longer selected.
struct meetingsLoadedMsg {
  std::vector<models::Meeting> meetings;
  std::optional<Error> err;
  int64_t year = 0;
};

// Sent on Enter with a copy of the meeting under the cursor.
struct meetingSelectedMsg {
  models::Meeting meeting;
};

// Answer of fetchSessions. Every answer carries the key it was asked for, so that an answer for a
// meeting that is no longer shown can be dropped instead of landing under the wrong pill.
struct sessionsLoadedMsg {
  std::vector<models::Session> sessions;
  std::optional<Error> err;
  int64_t meetingKey = 0;
};

// The meeting's race: the session named "Race", else the last one. Sessions must not be empty.
inline size_t raceSessionIndex(const std::vector<models::Session>& sessions) {
  for (size_t i = 0; i < sessions.size(); ++i) {
    if (sessions[i].SessionName == "Race") return i;
  }
  return sessions.size() - 1;
}

}  // namespace lapdeck::ui
