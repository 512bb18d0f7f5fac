// Formatting and drawing helpers shared by every screen, the key test, and the clock and
// date-time helpers the screens read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.hpp"
#include "tui/runtime.hpp"
#include "tui/style.hpp"
#include "ui/keys.hpp"

namespace lapdeck::ui {

using TimePoint = tui::Clock::time_point;

// Whether the key's canonical name is one of the binding's names (byte for byte).
bool matchKey(const tui::KeyMsg& key, const KeyBinding& binding);

std::string formatSeconds(double s);
std::string formatGap(const models::DynValue& v);
// The gap of a classification row: an absent gap is "LEADER" only for position 1, else "--".
std::string formatGap(const models::SessionResult& r);
// Lists (qualifying phases) show their last present element.
std::string formatDuration(const models::DynValue& v);
std::string sparkline(const std::vector<models::Lap>& laps, int width);
tui::Style tyreBgStyle(const models::TyreCompound& c);
std::string tyreAbbrev(const models::TyreCompound& c);
std::string windArrow(int64_t degrees);
std::string renderDelta(int64_t current, int64_t start);
std::string renderPosition(int64_t pos);
std::string renderPointsBar(double points, double maxPoints, int width, std::string_view color);
std::string meetingStatus(const models::Meeting& m, TimePoint now, bool isNext);

// Plain text, by code points.
int codePointCount(std::string_view s);
std::string truncate(std::string_view s, int max);
std::string padRight(std::string_view s, int width);
std::string padLeft(std::string_view s, int width);
// Styled text, by visible width; never cut.
std::string padRightVisible(std::string_view s, int width);
std::string padLeftVisible(std::string_view s, int width);
inline int64_t min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t max(int64_t a, int64_t b) { return a > b ? a : b; }

// Two-letter codes, and the three-letter codes OpenF1 uses for its venues and drivers; an
// unknown code gives two blanks.
std::string countryFlag(std::string_view countryCode);
std::string helpBar(const std::vector<std::string>& hints);
std::string divider(int width);
std::string teamColorFromName(std::string_view teamName);
// A live gap or interval as the service sends it ("+1.234", "LAP 12", "1L"); empty stays blank.
std::string parseGap(std::string_view val);

// A load command: runs `load` (returning a Result of records) off the update loop and answers
// `msg`, already tagged with what was asked for, with the records in its `list` field or the
// failure in its `err` field.
template <class M, class T, class Load>
tui::Cmd loadCmd(M msg, std::vector<T> M::*list, Load load) {
  return tui::Cmd([msg = std::move(msg), list, load = std::move(load)]() -> tui::Msg {
    M answer = msg;
    auto r = load();
    if (r) {
      answer.*list = std::move(*r);
    } else {
      answer.err = r.error();
    }
    return answer;
  });
}

// printf-style formatting into a string. "%-15s" pads by bytes: use padRight for texts that may
// hold non-ASCII characters.
std::string Sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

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
// %S, %%.
std::string formatLocal(TimePoint t, std::string_view pattern);
// The same patterns at a fixed offset from UTC (0 for UTC itself), without the local zone.
std::string formatInOffset(TimePoint t, int offsetSeconds, std::string_view pattern);
// The current calendar year of the local clock (through Now()).
int currentYear();

}  // namespace lapdeck::ui
