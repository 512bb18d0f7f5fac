// How Formula 1 values read on screen: lap times, gaps, tyres, positions, flags, team colours.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.hpp"
#include "tui/style.hpp"
#include "ui/common/clock.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/load_cmd.hpp"
#include "ui/common/text.hpp"

namespace lapdeck::ui {

std::string formatSeconds(double s);
std::string formatGap(const models::DynValue& v);
// The gap of a classification row: an absent gap is "LEADER" only for position 1, else "--".
std::string formatGap(const models::SessionResult& r);
// Lists (qualifying phases) show their last present element.
std::string formatDuration(const models::DynValue& v);
std::string sparkline(const std::vector<models::Lap>& laps, int width);
// The eight bar heights, lowest first, of the sparkline and the position chart.
inline constexpr std::array<std::string_view, 8> kBarBlocks = {"▁", "▂", "▃", "▄",
                                                               "▅", "▆", "▇", "█"};
tui::Style tyreBgStyle(const models::TyreCompound& c);
std::string tyreAbbrev(const models::TyreCompound& c);
std::string windArrow(int64_t degrees);
// Weather readings in the settings' units, "--" when absent or wider than `width`: "23.5°C" or
// "74.3°F", "3.4m/s" or "7.6mph".
std::string temperatureReading(std::optional<double> celsius, int width);
std::string windSpeedReading(std::optional<double> metresPerSecond, int width);
// The live stream's temperature, a text in °C: "23.5°", or "74.3°F" on imperial units (a text
// that is not a number stays as it came).
std::string liveTemperature(std::string_view celsius);
// "--" when either position is none (below 1).
std::string renderDelta(int64_t current, int64_t start);
// A position below 1 is none (the service sent null): "--".
std::string renderPosition(int64_t pos);
std::string renderPointsBar(double points, double maxPoints, int width, std::string_view color);
std::string meetingStatus(const models::Meeting& m, TimePoint now, bool isNext);
// RFC 3339, else the date at midnight UTC.
std::optional<TimePoint> meetingStart(const models::Meeting& m);
// "Mar 29-31" or "Mar 30 - Apr 1", in the local time zone.
std::string formatMeetingDates(const models::Meeting& meeting);

// Where a weekend stands: the session running (started, not ended), else the next to start.
// Sessions need not be sorted; one without a readable start is neither.
struct WeekendNow {
  const models::Session* live = nullptr;
  const models::Session* next = nullptr;
  // The running session's index, else the one that started last, else -1.
  int latestStarted = -1;
};
WeekendNow weekendNow(const std::vector<models::Session>& sessions, TimePoint now);
// "0d 22h 29m" (days, then hours and minutes two digits wide) from now to `t`; "0d 00h 00m" past
// it.
std::string countdownText(TimePoint now, TimePoint t);

// The settings' favourite: the favourite driver (by code or car number), or a driver of the
// favourite team.
bool isFavourite(std::string_view code, long long number, std::string_view team);
bool isFavourite(const models::Driver& d);
// A table cell of the favourite in the favourite style; any other cell as it is.
std::string markFavourite(std::string cell, bool favourite);

// Two-letter codes, and the three-letter codes OpenF1 uses for its venues and drivers; an
// unknown code gives two blanks.
std::string countryFlag(std::string_view countryCode);
std::string teamColorFromName(std::string_view teamName);
// The driver's own colour ("#" + TeamColour), else the one of its team's name.
std::string driverTeamColor(const models::Driver& d);
// A team's colour in a session: the TeamColour its drivers carry there, else the one of its name,
// so that a team reads the same in every table.
std::string sessionTeamColor(std::string_view teamName,
                             const std::map<int64_t, models::Driver>& drivers);

}  // namespace lapdeck::ui
