// The clock the screens read (replaceable in tests), and reading and formatting date-times.
#include "ui/common/clock.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>

#include "ui/common/config.hpp"
#include "ui/common/sprintf.hpp"

namespace lapdeck::ui {

// Supplies the current instant and converts instants from and to text. The parsers check
// fixed-width digit fields and hand them to civilToTime, which yields a UTC instant; the
// formatters go the other way, through a std::tm and formatTm, in the local zone or at a given
// offset. Two process-wide values steer the result: the replaceable clock behind Now() and the
// choice between local and track time. Local conversions call syncLocalZone first, since
// localtime_r need not look at TZ itself.
const std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first because the index is tm_wday.
const std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

namespace {

// Guards clockOverride, where an empty function means the real clock.
std::mutex clockMu;
std::function<TimePoint()> clockOverride;

// Expands a small set of strftime-like codes with English names whatever the locale is. An unknown
// code is copied through with its '%'.
std::string formatTm(const std::tm& tm, std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A '%' at the very end has no letter after it and is copied like ordinary text.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    char c = pattern[++i];
    // Out-of-range fields fall back to index 0, which keeps the lookups inside the name tables.
    int wd = tm.tm_wday >= 0 && tm.tm_wday < 7 ? tm.tm_wday : 0;
    int mo = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
    switch (c) {
      case 'a':
        out += kWeekdayNames[wd].substr(0, 3);
        break;
      case 'A':
        out += kWeekdayNames[wd];
        break;
      case 'b':
        out += kMonthNames[mo].substr(0, 3);
        break;
      case 'B':
        out += kMonthNames[mo];
        break;
      case 'd':
        out += Sprintf("%02d", tm.tm_mday);
        break;
      case 'e':
        // No padding here: day 5 gives "5", where %d gives "05".
        out += Sprintf("%d", tm.tm_mday);
        break;
      case 'm':
        out += Sprintf("%02d", tm.tm_mon + 1);
        break;
      case 'Y':
        out += Sprintf("%d", tm.tm_year + 1900);
        break;
      case 'H':
        out += Sprintf("%02d", tm.tm_hour);
        break;
      case 'I':
        // Maps 0-23 onto 12, 1 to 11: hour 0 gives 11 % 12 + 1 = 12, and hour 13 gives 24 % 12 + 1
        // = 1.
        out += Sprintf("%02d", (tm.tm_hour + 11) % 12 + 1);
        break;
      case 'p':
        out += tm.tm_hour < 12 ? "AM" : "PM";
        break;
      case 'M':
        out += Sprintf("%02d", tm.tm_min);
        break;
      case 'S':
        out += Sprintf("%02d", tm.tm_sec);
        break;
      case 'Z':
        out += tm.tm_zone != nullptr && tm.tm_zone[0] != '\0' ? tm.tm_zone : "UTC";
        break;
      case '%':
        out += '%';
        break;
      default:
        out += '%';
        out += c;
    }
  }
  return out;
}

// With TZ unset, tzset() stats /etc/localtime on every call; the local zone is reloaded only
// when TZ has changed since the last conversion.
void syncLocalZone() {
  static std::mutex mu;
  static bool loaded = false;
  static std::optional<std::string> lastTZ;
  const char* tz = std::getenv("TZ");
  std::lock_guard lock(mu);
  // `loaded` tells the first call from a later one with TZ unset, as lastTZ is empty in both.
  if (loaded && (tz == nullptr ? !lastTZ : lastTZ && *lastTZ == tz)) return;
  tzset();
  loaded = true;
  lastTZ = tz == nullptr ? std::nullopt : std::optional<std::string>(tz);
}

// Rounds towards the past, so half a second before the epoch is second -1 and not 0.
std::time_t toTimeT(TimePoint t) {
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

// Seconds since the epoch of a civil UTC date-time; nullopt when the date does not exist or the
// instant does not fit the clock's range.
std::optional<TimePoint> civilToTime(int y, int mo, int d, int h, int mi, int s, int64_t nanos,
                                     int offsetSeconds) {
  using namespace std::chrono;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Catches what digit checks let through, such as month 13 or 30 February.
  if (!ymd.ok()) return std::nullopt;
  // The offset is subtracted to reach UTC: 18:00 at +03:00 is 64800 - 10800 = 54000 seconds into
  // the day, or 15:00.
  int64_t secs = static_cast<int64_t>(sys_days{ymd}.time_since_epoch().count()) * 86400 + h * 3600 +
                 mi * 60 + s - offsetSeconds;
  // An int64_t of nanoseconds spans about 292 years either side of 1970, so the year 9999 is
  // refused. The second taken off leaves room for the fraction added below.
  constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  if (secs > limit || secs < -limit) return std::nullopt;
  return TimePoint{} + duration_cast<TimePoint::duration>(seconds{secs} + nanoseconds{nanos});
}

// Reads exactly n digits, with no sign or space. On failure `out` may be untouched or half built,
// so callers must test the result before using it.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

// Counts from 0; an out-of-range month gives "Jan". The view points into a string literal and so
// stays valid.
std::string_view shortMonthName(int month0) {
  return kMonthNames[static_cast<size_t>(month0 >= 0 && month0 < 12 ? month0 : 0)].substr(0, 3);
}

std::string_view shortWeekdayName(int weekday0) {
  return kWeekdayNames[static_cast<size_t>(weekday0 >= 0 && weekday0 < 7 ? weekday0 : 0)].substr(0,
                                                                                                 3);
}

TimePoint Now() {
  std::function<TimePoint()> clock;
  {
    // The function is copied under the lock but called after it is released, so a replacement
    // clock may itself call SetClockForTesting without deadlock.
    std::lock_guard lock(clockMu);
    clock = clockOverride;
  }
  return clock ? clock() : tui::Clock::now();
}

// An empty function brings the real clock back.
void SetClockForTesting(std::function<TimePoint()> clock) {
  std::lock_guard lock(clockMu);
  clockOverride = std::move(clock);
}

std::optional<OffsetTime> parseRFC3339WithOffset(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // Twenty characters are the shortest form, 19 for the date and time plus 'Z'; testing the size
  // first keeps the fixed indexes below within the text.
  if (s.size() < 20 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
  size_t i = 19;
  int64_t nanos = 0;
  if (s[i] == '.') {
    size_t start = ++i;
    // Each digit is worth a tenth of the one before: ".25" gives 200,000,000 + 50,000,000 ns.
    // After nine digits the scale is 0, so further ones are accepted but add nothing.
    int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  // The fraction may have used up the text, yet a zone is required.
  if (i >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // "-05:30" gives -(18000 + 1800) = -19800.
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  auto t = civilToTime(y, mo, d, h, mi, sec, nanos, offset);
  if (!t) return std::nullopt;
  return OffsetTime{*t, offset};
}

std::optional<TimePoint> parseRFC3339(std::string_view s) {
  auto t = parseRFC3339WithOffset(s);
  if (!t) return std::nullopt;
  return t->time;
}

std::optional<TimePoint> parseISODate(std::string_view s) {
  int y, mo, d;
  // A full date-time is accepted too: what follows the first ten characters is ignored, and the
  // result is midnight UTC of that date.
  s = s.substr(0, 10);
  if (s.size() != 10 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  return civilToTime(y, mo, d, 0, 0, 0, 0, 0);
}

std::string formatLocal(TimePoint t, std::string_view pattern) {
  std::time_t tt = toTimeT(t);
  std::tm tm{};
  syncLocalZone();
  // When the local conversion fails, the time is shown in UTC.
  if (!localtime_r(&tt, &tm)) return formatInOffset(t, 0, pattern);
  return formatTm(tm, pattern);
}

std::string formatInOffset(TimePoint t, int offsetSeconds, std::string_view pattern) {
  // Shifting the instant makes the UTC fields read as the wall clock at that offset: 15:00 UTC
  // with 10800 reads 18:00.
  std::time_t tt = toTimeT(t) + offsetSeconds;
  std::tm tm{};
  if (!gmtime_r(&tt, &tm)) return "";
  tm.tm_zone = "UTC";
  return formatTm(tm, pattern);
}

namespace {

std::atomic<ShownClock> shown{ShownClock::Local};

}  // namespace

ShownClock shownClock() { return shown.load(); }
void setShownClock(ShownClock clock) { shown.store(clock); }

std::optional<int> parseGMTOffset(std::string_view text) {
  int sign = 1;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  int h = 0, m = 0, sec = 0;
  if (!digits(text, 0, 2, h) || text.size() < 5 || text[2] != ':' || !digits(text, 3, 2, m)) {
    return std::nullopt;
  }
  if (text.size() != 5 && (text.size() != 8 || text[5] != ':' || !digits(text, 6, 2, sec))) {
    return std::nullopt;
  }
  // Real offsets run from -12:00 to +14:00.
  if (h > 14 || m > 59 || sec > 59) return std::nullopt;
  // The sign is applied to the whole sum, so "-00:30" keeps it and gives -1800.
  return sign * (h * 3600 + m * 60 + sec);
}

// An offset that cannot be parsed means local time even when track time is chosen.
bool showsTrackTime(std::string_view gmtOffset) {
  return shownClock() == ShownClock::Track && parseGMTOffset(gmtOffset).has_value();
}

std::string formatShown(TimePoint t, std::string_view gmtOffset, std::string_view pattern) {
  // The dereference relies on showsTrackTime having parsed this same text.
  if (showsTrackTime(gmtOffset)) return formatInOffset(t, *parseGMTOffset(gmtOffset), pattern);
  return formatLocal(t, pattern);
}

std::string clockLabel(std::string_view gmtOffset) {
  if (!showsTrackTime(gmtOffset)) return "Local Time · " + formatLocal(Now(), "%Z");
  const int off = *parseGMTOffset(gmtOffset);
  // Hours and minutes are split from the magnitude: -12600 becomes 3 and a remainder of 1800,
  // shown as "UTC-3:30".
  const int a = off < 0 ? -off : off;
  std::string label = Sprintf("Track Time · UTC%c%d", off < 0 ? '-' : '+', a / 3600);
  if (a % 3600 != 0) label += Sprintf(":%02d", a % 3600 / 60);
  return label;
}

std::string_view timeOfDayPattern(bool seconds) {
  if (CurrentSettings().clock12) return seconds ? "%I:%M:%S %p" : "%I:%M %p";
  return seconds ? "%H:%M:%S" : "%H:%M";
}

std::string formatTimeOfDay(int hour, int minute) {
  // The time-of-day patterns use no date fields, so those can stay zero.
  std::tm tm{};
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return formatTm(tm, timeOfDayPattern());
}

// The year in the local zone, which around New Year can differ from the UTC one; 1970 if the
// conversion fails.
int currentYear() {
  std::time_t tt = toTimeT(Now());
  std::tm tm{};
  syncLocalZone();
  if (!localtime_r(&tt, &tm)) return 1970;
  return tm.tm_year + 1900;
}

}  // namespace lapdeck::ui
