// Every car's laps of the session so far, kept from the live stream as it is folded: the time,
// sectors, tyre, position and gap of each lap when the car ended it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lapdeck::api {

struct LiveDriverData;
using LiveDrivers = std::map<std::string, LiveDriverData>;

struct LiveLap {
  int64_t Lap = 0;                     // the car's lap count once it ended the lap
  std::string Time;                    // as sent ("1:13.791"); empty when none was given
  std::array<std::string, 3> Sectors;  // as sent
  std::string Compound;                // the tyre it ended the lap on
  int64_t Position = 0;
  std::string GapToLeader;  // as sent, at the end of the lap
  bool Pit = false;         // in or out of the pit lane when it ended
  bool operator==(const LiveLap&) const = default;
};

// A lap or sector time as the stream writes it ("1:13.050" or "59.123") in milliseconds; none
// for any other text.
std::optional<int64_t> LapTimeMillis(std::string_view t);

// Shared between snapshots: a list is replaced, never changed, when a lap is added.
using LiveLapList = std::shared_ptr<const std::vector<LiveLap>>;
using LiveLaps = std::map<std::string, LiveLapList>;  // by the service's driver key

// A race has about 70 laps; the cap keeps a misbehaving service from growing a list without end.
inline constexpr size_t kMaxLiveLaps = 300;

// Adds each car's lap that ended since the last call (its lap count went up) with the state at
// that moment. A count that goes down (a new session) starts the car's list again.
void NoteLaps(LiveLaps& laps, const LiveDrivers& drivers);

}  // namespace lapdeck::api
