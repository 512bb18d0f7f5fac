// The record kind of a recorded OpenF1 answer, told by the endpoint its file name starts with,
// and a reader that counts the records it holds.
#pragma once

#include <expected>
#include <functional>
#include <string_view>
#include <utility>

#include "models/records.hpp"

namespace lapdeck::testing {

using RecordReader = std::function<std::expected<size_t, Error>(std::string_view)>;

template <class T>
RecordReader recordReaderFor() {
  return [](std::string_view body) -> std::expected<size_t, Error> {
    auto r = models::ReadRecords<T>(body);
    if (!r) return std::unexpected(r.error());
    return r->size();
  };
}

// Nothing for a name of no known endpoint. Longer prefixes come before the shorter ones they
// start with.
inline RecordReader recordReaderForFile(std::string_view name) {
  using namespace models;
  static const std::pair<const char*, RecordReader> table[] = {
      {"championship_drivers_", recordReaderFor<ChampionshipDriver>()},
      {"championship_teams_", recordReaderFor<ChampionshipTeam>()},
      {"session_result_", recordReaderFor<SessionResult>()},
      {"session_raw_", recordReaderFor<Session>()},
      {"sessions_", recordReaderFor<Session>()},
      {"meeting_raw_", recordReaderFor<Meeting>()},
      {"meetings_", recordReaderFor<Meeting>()},
      {"drivers_", recordReaderFor<Driver>()},
      {"laps_", recordReaderFor<Lap>()},
      {"stints_", recordReaderFor<Stint>()},
      {"pit_", recordReaderFor<Pit>()},
      {"position_", recordReaderFor<Position>()},
      {"overtakes_", recordReaderFor<Overtake>()},
      {"race_control_", recordReaderFor<RaceControl>()},
      {"weather_", recordReaderFor<Weather>()},
      {"team_radio_", recordReaderFor<TeamRadio>()},
  };
  for (const auto& [prefix, reader] : table) {
    if (name.starts_with(prefix)) return reader;
  }
  return nullptr;
}

}  // namespace lapdeck::testing
