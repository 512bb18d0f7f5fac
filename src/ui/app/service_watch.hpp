// Watching OpenF1's state: the look again while it is closed to anonymous use, and the loads
// made ahead of a session so that the tabs keep their data while it runs.
#pragma once

#include <cstdint>

#include "api/openf1.hpp"
#include "tui/runtime.hpp"

namespace lapdeck::ui {

// Every half minute, to see whether a look or a prefetch is due.
struct serviceTickMsg {};
tui::Cmd serviceTick();

// Sent back by the prefetch, which has nothing to show.
struct prefetchDoneMsg {};

// What Home, Standings, Calendar and the Race tab of the session's meeting need, fetched at the
// lowest priority into the cache.
tui::Cmd prefetchForSession(api::ClientRef client, int64_t year, int64_t meetingKey);

}  // namespace lapdeck::ui
