// Every car's laps of the session so far, noted after each folded message.
#include "api/live_laps.hpp"

#include <charconv>
#include <cmath>

#include "api/live_timing.hpp"

namespace lapdeck::api {
namespace {

LiveLap lapOf(const LiveDriverData& d) {
  LiveLap lap;
  lap.Lap = d.NumberOfLaps;
  lap.Time = d.LastLapTime;
  // Indices outside 0 to 2 are left out, as the array holds three.
  for (const auto& [i, sector] : d.Sectors) {
    if (i >= 0 && i < 3) lap.Sectors[static_cast<size_t>(i)] = sector.Value;
  }
  // The map is ordered by stint index, so its last entry is the newest tyre.
  if (!d.Stints.empty()) lap.Compound = d.Stints.rbegin()->second.Compound;
  lap.Position = d.Position;
  lap.GapToLeader = d.GapToLeader;
  lap.Pit = d.InPit || d.PitOut;
  return lap;
}

}  // namespace

void NoteLaps(LiveLaps& laps, const LiveDrivers& drivers) {
  for (const auto& [key, d] : drivers) {
    if (d.NumberOfLaps <= 0) continue;
    auto it = laps.find(key);
    const std::vector<LiveLap>* list = it == laps.end() ? nullptr : it->second.get();
    int64_t last = list == nullptr || list->empty() ? 0 : list->back().Lap;
    if (d.NumberOfLaps == last) continue;
    std::vector<LiveLap> next;
    // A higher count extends a copy of the list: going from 5 to 8 adds one entry, not three. A
    // lower count leaves `next` empty, so after 12 laps a count of 1 gives a list of that lap
    // alone.
    if (list != nullptr && d.NumberOfLaps > last) next = *list;
    // At the cap the oldest lap makes room.
    if (next.size() >= kMaxLiveLaps) next.erase(next.begin());
    next.push_back(lapOf(d));
    laps[key] = std::make_shared<const std::vector<LiveLap>>(std::move(next));
  }
}

std::optional<int64_t> LapTimeMillis(std::string_view t) {
  int64_t minutes = 0;
  if (size_t colon = t.find(':'); colon != std::string_view::npos) {
    auto r = std::from_chars(t.data(), t.data() + colon, minutes);
    if (r.ec != std::errc() || r.ptr != t.data() + colon) return std::nullopt;
    t.remove_prefix(colon + 1);
  }
  double seconds = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), seconds);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  // "1:13.791" gives 60,000 + 13,791 = 73,791. Rounding is needed because 13.791 has no exact
  // double, and cutting off could lose a millisecond.
  return minutes * 60'000 + static_cast<int64_t>(std::lround(seconds * 1000));
}

}  // namespace lapdeck::api
