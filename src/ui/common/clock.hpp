// The clock the screens read (replaceable in tests), and reading and formatting date-times.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tui/runtime.hpp"

namespace lapdeck::ui {

using TimePoint = tui::Clock::time_point;

// The clock the models read; tests replace it.
TimePoint Now();
void SetClockForTesting(std::function<TimePoint()> clock);  // empty function restores the real one

// RFC 3339 with an offset ("Z", "z", "+hh:mm" or "-hh:mm"), fractional seconds of any length
// (kept to the nanosecond), "T", "t" or a blank between date and time. Instants the clock
// cannot hold (before 1677 or after 2262) are rejected.
std::optional<TimePoint> parseRFC3339(std::string_view s);
// The same, keeping the timestamp's own offset from UTC (seconds east).
struct OffsetTime {
  TimePoint time;
  int offsetSeconds = 0;
};
std::optional<OffsetTime> parseRFC3339WithOffset(std::string_view s);
// The first ten characters as YYYY-MM-DD at midnight UTC.
std::optional<TimePoint> parseISODate(std::string_view s);

// Local time (TZ, /etc/localtime) with English names whatever the locale. `pattern` takes
// %a (Mon), %A (Monday), %d, %e (day without padding), %b (Jan), %B (January), %m, %Y, %H, %M,
// %S, %I (hour 01-12), %p (AM, PM), %Z (the zone's abbreviation, "UTC" at a fixed offset), %%.
std::string formatLocal(TimePoint t, std::string_view pattern);
// The same patterns at a fixed offset from UTC (0 for UTC itself), without the local zone.
std::string formatInOffset(TimePoint t, int offsetSeconds, std::string_view pattern);
// English names whatever the locale: index 0 is January, Sunday.
extern const std::array<std::string_view, 12> kMonthNames;
extern const std::array<std::string_view, 7> kWeekdayNames;
// "Jan".."Dec" for 0..11, "Sun".."Sat" for 0..6.
std::string_view shortMonthName(int month0);
std::string_view shortWeekdayName(int weekday0);

// A time of day on the clock the settings choose: "%H:%M" ("15:05"), or "%I:%M %p" ("03:05 PM")
// on a 12-hour clock; with `seconds`, the seconds too.
std::string_view timeOfDayPattern(bool seconds = false);
// A wall-clock hour (0-23) and minute in that pattern.
std::string formatTimeOfDay(int hour, int minute);

// The current calendar year of the local clock (through Now()).
int currentYear();

// The clock every screen reads its times in: the local zone, or the track's (the meeting's
// gmt_offset). One setting for the whole program; `t` switches it.
enum class ShownClock { Local, Track };
ShownClock shownClock();
void setShownClock(ShownClock clock);
// OpenF1's gmt_offset ("09:00:00", "-04:00:00", "+05:30"): seconds east of UTC, or nullopt.
std::optional<int> parseGMTOffset(std::string_view text);
// `t` in the shown clock; a track without a readable offset shows local time.
std::string formatShown(TimePoint t, std::string_view gmtOffset, std::string_view pattern);
// Whether times show at the track now (the track clock chosen and the offset readable).
bool showsTrackTime(std::string_view gmtOffset);
// The clock's name for headings: "Local Time · PDT", or "Track Time · UTC-4" ("UTC+5:30").
std::string clockLabel(std::string_view gmtOffset);

}  // namespace lapdeck::ui
