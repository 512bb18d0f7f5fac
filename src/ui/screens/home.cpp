// The Home tab: the next race weekend of the start-up season (or, once it is over, of the next
// one), a countdown to its next session (or LIVE, or "Weekend Finished") and the schedule in
// local time. Loads once; no keys.
#include "ui/screens/home.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "tui/style.hpp"
#include "ui/common/format.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {

namespace {

using std::chrono::seconds;

// An unreadable timestamp counts as a moment long in the past.
TimePoint readTime(const std::string& text) {
  return parseRFC3339(text).value_or(TimePoint::min());
}

// "%-15s": unlike padRight, never cuts a longer name.
constexpr auto& padNoCut = padRightNoCut;

// The first meeting in list order that has not ended more than a day before now.
std::optional<models::Meeting> nextMeeting(const std::vector<models::Meeting>& meetings,
                                           TimePoint now) {
  for (const auto& m : meetings) {
    auto end = parseRFC3339(m.DateEnd);
    // Moved to the side of now: an end near the clock's limit plus a day would overflow.
    if (end && now - std::chrono::hours(24) < *end) return m;
  }
  return std::nullopt;
}

std::string liveBadge() { return styleLiveBadge.Render("LIVE"); }

// Without a schedule, the meeting's own start and end are all there is to go by.
std::string meetingStatusLine(const models::Meeting& meeting, TimePoint now) {
  const TimePoint start = readTime(meeting.DateStart);
  const TimePoint end = readTime(meeting.DateEnd);
  if (now > start && now < end) return "  " + liveBadge();
  if (now < start) {
    const int64_t total = std::chrono::duration_cast<seconds>(start - now).count();
    return Sprintf("  Starts in: %lldd %02lldh %02lldm %02llds",
                   static_cast<long long>(total / 86400),
                   static_cast<long long>(total % 86400 / 3600),
                   static_cast<long long>(total % 3600 / 60), static_cast<long long>(total % 60));
  }
  return "  " + tui::Style().Foreground(colorMuted).Render("Weekend Finished");
}

// LIVE with the session running, else the countdown to the next one by name.
std::string statusLine(const models::Meeting& meeting, const std::vector<models::Session>& sessions,
                       TimePoint now) {
  if (sessions.empty()) return meetingStatusLine(meeting, now);
  const WeekendNow w = weekendNow(sessions, now);
  if (w.live) return "  " + liveBadge() + "· " + w.live->SessionName;
  if (w.next) {
    return "  " + w.next->SessionName + " starts in " +
           countdownText(now, readTime(w.next->DateStart));
  }
  return "  " + tui::Style().Foreground(colorMuted).Render("Weekend Finished");
}

struct DayAndTime {
  std::string day;   // "Sat 15 Mar"
  std::string time;  // "HH:MM", or "HH:MM AM" on a 12-hour clock
};

// The zero time (0001-01-01T00:00:00Z) lies before what a TimePoint holds, so it is converted
// here: the zone's earliest offset (its local mean time) applies, as for any instant that old.
DayAndTime zeroTimeLocal() {
  constexpr std::time_t kZeroTime = -62135596800;
  std::tm tm{};
  tzset();
  if (!localtime_r(&kZeroTime, &tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 ||
      tm.tm_mon > 11) {
    return {"Mon 01 Jan", formatTimeOfDay(0, 0)};
  }
  return {std::string(shortWeekdayName(tm.tm_wday)) + Sprintf(" %02d ", tm.tm_mday) +
              std::string(shortMonthName(tm.tm_mon)),
          formatTimeOfDay(tm.tm_hour, tm.tm_min)};
}

std::string scheduleLine(const models::Session& s, const std::string& gmtOffset, TimePoint now,
                         bool live) {
  auto start = parseRFC3339(s.DateStart);
  const DayAndTime at = start ? DayAndTime{formatShown(*start, gmtOffset, "%a %d %b"),
                                           formatShown(*start, gmtOffset, timeOfDayPattern())}
                              : zeroTimeLocal();
  std::string line =
      "  " + padNoCut(s.SessionName, 15) + " " + padNoCut(at.day, 12) + " " + at.time;
  if (live) {
    return tui::Style().Bold().Foreground(colorText).Render(line) + "  " +
           styleLive.Render("● LIVE");
  }
  const bool upcoming = start && *start > now;
  return tui::Style().Foreground(upcoming ? colorText : colorMuted).Render(line);
}

}  // namespace

tui::Cmd fetchDashboardMeetings(api::ClientRef client, int64_t year) {
  dashboardMeetingsLoadedMsg msg;
  msg.year = year;
  return loadCmd(std::move(msg), &dashboardMeetingsLoadedMsg::meetings,
                 [client = std::move(client), year] { return client->GetMeetingsForYear(year); });
}

tui::Cmd fetchDashboardSessions(api::ClientRef client, int64_t meetingKey) {
  dashboardSessionsLoadedMsg msg;
  msg.meetingKey = meetingKey;
  return loadCmd(std::move(msg), &dashboardSessionsLoadedMsg::sessions,
                 [client = std::move(client), meetingKey] {
                   auto r = client->GetSessionsForMeeting(meetingKey);
                   if (r) {
                     std::sort(r->begin(), r->end(),
                               [](const models::Session& a, const models::Session& b) {
                                 return a.DateStart < b.DateStart;
                               });
                   }
                   return r;
                 });
}

tui::Cmd fetchDashboardChampion(api::ClientRef client, int64_t year) {
  return tui::Cmd([client = std::move(client), year]() -> tui::Msg {
    dashboardChampionLoadedMsg msg;
    msg.year = year;
    auto standings = client->GetDriverChampionshipForYear(year);
    if (!standings) {
      msg.err = standings.error();
      return msg;
    }
    const models::ChampionshipDriver* first = nullptr;
    for (const auto& row : *standings) {
      if (row.PositionCurrent == 1) first = &row;
    }
    if (first == nullptr) {
      msg.err = Error("no championship leader");
      return msg;
    }
    auto drivers = client->GetDriversForSession(first->SessionKey);
    if (!drivers) {
      msg.err = drivers.error();
      return msg;
    }
    for (const auto& d : *drivers) {
      if (d.DriverNumber == first->DriverNumber) msg.name = d.FullName;
    }
    if (msg.name.empty()) msg.err = Error("champion not in the driver list");
    return msg;
  });
}

tui::Cmd tickCountdown() {
  return tui::Tick(seconds(1),
                   [](tui::Clock::time_point t) -> tui::Msg { return tickCountdownMsg{t}; });
}

tui::Cmd DashboardModel::nextSeasonLoaded(const dashboardMeetingsLoadedMsg& loaded) {
  const std::optional<models::Meeting> m =
      loaded.err ? std::nullopt : nextMeeting(loaded.meetings, Now());
  if (!m) {
    loading = false;
    return fetchDashboardChampion(client, year);
  }
  next = *m;
  nextSeason = year + 1;
  return fetchDashboardSessions(client, m->MeetingKey);
}

DashboardModel NewDashboardModel(api::ClientRef client, int year) {
  DashboardModel m;
  m.client = std::move(client);
  m.year = year;
  m.loading = true;
  m.spinner = dotsSpinner();
  return m;
}

tui::Cmd DashboardModel::Init() {
  return tui::Batch({spinner.Tick(), fetchDashboardMeetings(client, year), tickCountdown()});
}

tui::Cmd DashboardModel::Update(const tui::Msg& msg) {
  if (auto* size = tui::As<tui::WindowSizeMsg>(msg)) {
    width = size->width;
    height = size->height;
    return {};
  }
  if (tui::As<tickCountdownMsg>(msg)) return tickCountdown();
  if (tui::As<tui::SpinnerTickMsg>(msg)) {
    if (!loading) return {};
    return spinner.Update(msg);
  }
  if (auto* loaded = tui::As<dashboardMeetingsLoadedMsg>(msg)) {
    if (loaded->year == year + 1) return nextSeasonLoaded(*loaded);
    if (loaded->err) {
      err = loaded->err;
      loading = false;
      return {};
    }
    meetings = loaded->meetings;
    if (auto m = nextMeeting(meetings, Now())) {
      next = *m;
      return fetchDashboardSessions(client, m->MeetingKey);
    }
    // The season is over: next season's calendar is usually published by then.
    return fetchDashboardMeetings(client, year + 1);
  }
  if (auto* loaded = tui::As<dashboardChampionLoadedMsg>(msg)) {
    if (loaded->year == year && !loaded->err) champion = loaded->name;
    return {};
  }
  if (auto* loaded = tui::As<dashboardSessionsLoadedMsg>(msg)) {
    if (!next || loaded->meetingKey != next->MeetingKey) return {};
    loading = false;
    // A failed schedule is not kept: the meeting is shown without it.
    if (!loaded->err) sessions = loaded->sessions;
    return {};
  }
  return {};
}

std::string DashboardModel::View() const {
  if (loading) return "\n  " + spinner.View() + "  " + loadingText(client, "Loading dashboard...");
  if (err && api::IsLockOut(*err)) return styleMuted.Render("\n" + lockOutLine({}, width) + "\n");
  if (err) return styleError.Render("\n  Error: " + err->Message() + "\n");
  if (!next) {
    std::string text = Sprintf("\n  No upcoming races found for %d.\n", year);
    if (!champion.empty()) text += Sprintf("  %d champion: %s\n", year, champion.c_str());
    return styleMuted.Render(text);
  }

  const TimePoint now = Now();
  std::string out = tui::Style()
                        .Bold()
                        .Foreground(colorAccent)
                        .Render("  NEXT RACE: " + next->MeetingOfficialName);
  out += "\n  " + countryFlag(next->CountryCode) + " • " + next->Location + "\n";
  if (nextSeason != 0) {
    out += styleMuted.Render(Sprintf("  First race of the %d season", nextSeason)) + "\n";
  }
  out += "\n";
  out += statusLine(*next, sessions, now) + "\n";
  out += "\n";
  if (!sessions.empty()) {
    // The sessions' own offset is the track's; the meeting's stands in without one.
    const std::string& offset =
        parseGMTOffset(sessions.front().GMTOffset) ? sessions.front().GMTOffset : next->GMTOffset;
    out += tui::Style().Bold().Foreground(colorText).Render("  WEEKEND SCHEDULE (" +
                                                            clockLabel(offset) + ")");
    out += "\n";
    const WeekendNow w = weekendNow(sessions, now);
    for (const auto& s : sessions) out += scheduleLine(s, offset, now, &s == w.live) + "\n";
  }
  out += "\n";
  out += helpBar({"1-6 tabs", "t local/track time", "q quit"});
  return out;
}

}  // namespace lapdeck::ui
