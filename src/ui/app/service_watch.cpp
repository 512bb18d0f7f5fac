// Watching OpenF1's state: the look again while it is closed to anonymous use, and the loads
// made ahead of a session so that the tabs keep their data while it runs.
#include "ui/app/service_watch.hpp"

#include <chrono>

#include "ui/common/clock.hpp"

namespace lapdeck::ui {

tui::Cmd serviceTick() {
  return tui::Tick(std::chrono::seconds(30),
                   [](tui::Clock::time_point) -> tui::Msg { return serviceTickMsg{}; });
}

tui::Cmd prefetchForSession(api::ClientRef client, int64_t year, int64_t meetingKey) {
  return tui::Cmd([client = std::move(client), year, meetingKey]() -> tui::Msg {
    api::ScreenScope scope(api::kPrefetch);
    // The same addresses the tabs ask for, so that each answer is theirs from the cache.
    (void)client->GetMeetingsForYear(year);
    if (auto race = client->GetLatestRace(year)) {
      (void)client->GetDriverChampionship(race->sessionKey);
      (void)client->GetTeamChampionship(race->sessionKey);
      (void)client->GetDriversForSession(race->sessionKey);
    }
    auto sessions = client->GetSessionsForMeeting(meetingKey);
    if (!sessions) return prefetchDoneMsg{};
    const auto now = Now();
    for (const auto& s : *sessions) {
      auto start = api::ParseServiceTime(s.DateStart);
      if (!start || *start > now) continue;
      (void)client->GetSessionResult(s.SessionKey);
      (void)client->GetDriversForSession(s.SessionKey);
      (void)client->GetRaceControl(s.SessionKey);
      (void)client->GetWeather(s.SessionKey);
      (void)client->GetOvertakesForSession(s.SessionKey);
    }
    return prefetchDoneMsg{};
  });
}

}  // namespace lapdeck::ui
