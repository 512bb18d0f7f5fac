/*
 * Turns records, times and numbers into the short strings the screens print, and reads ISO dates
 * into instants. Text is measured in two ways: by code points for plain text, which may be cut,
 * and by visible cells for styled text, which is padded but left whole; so text that may be too
 * long has to be cut before it is coloured. Missing or broken input mostly ends as a placeholder,
 * blanks or nullopt. Times are kept as UTC instants, and an offset or the local zone comes in when
 * they are printed. The state that changes between calls is the replaceable clock and the last TZ
 * seen, each behind its own mutex.
 */
#include "ui/util.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>

#include "tui/text.hpp"
#include "ui/styles.hpp"

namespace lapdeck::ui {

namespace {

// Length in bytes of the code point starting at s[i]; an invalid byte counts as one code point
// of its own, so broken text is still measured and cut without reading past the end.
size_t codePointLength(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // The bounds test comes before the byte is read, so a sequence cut off at the end of the text
  // fails here and its bytes count one by one.
  auto cont = [&](size_t k, unsigned lo, unsigned hi) {
    return k < s.size() && b(k) >= lo && b(k) <= hi;
  };
  unsigned c = b(i);
  if (c < 0x80) return 1;
  // Lead bytes C0 and C1 could only begin overlong forms of ASCII, so the two-byte range starts at
  // C2.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1, 0x80, 0xBF) ? 2 : 1;
  if (c >= 0xE0 && c <= 0xEF) {
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate. Neither is valid UTF-8.
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF) ? 3 : 1;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // The same for four bytes: F0 needs 90 or more to avoid an overlong form, and F4 at most 8F to
    // stay within U+10FFFF.
    unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 1;
  }
  return 1;
}

// Byte offset after the first n code points (or the size).
size_t byteOffsetOf(std::string_view s, int n) {
  // For "aéb" and n = 2 the steps are 1 and 2 bytes, so the offset is 3. An n of zero or less
  // gives 0.
  size_t i = 0;
  for (int k = 0; k < n && i < s.size(); ++k) i += codePointLength(s, i);
  return i;
}

// Encodes by size class without checking `cp`, so callers must pass a value up to U+10FFFF. For
// U+00E9 the top bits give C3 and the low six bits A9.
void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Unicode case mapping, code point by code point; invalid bytes are kept as they are.
std::string mapCase(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // utf8proc reports an invalid sequence as a negative count; moving on by one byte lets the
    // loop end and pick up again at the next valid character.
    if (n <= 0) {
      out += s[i];
      ++i;
      continue;
    }
    appendUTF8(out, static_cast<uint32_t>(upper ? utf8proc_toupper(cp) : utf8proc_tolower(cp)));
    // Advances by the bytes read, not written: the mapped character may take a different number of
    // bytes.
    i += static_cast<size_t>(n);
  }
  return out;
}

// Takes a string rather than a char because the glyphs repeated here are several bytes long. An n
// of zero or less gives "".
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

tui::Style plainForeground(std::string_view hex) { return tui::Style{}.Foreground(hex); }

// Guards clockOverride; an empty function there means the real clock.
std::mutex clockMu;
std::function<TimePoint()> clockOverride;

// In tm_wday order, so Sunday has to stay at index 0.
constexpr std::array<const char*, 7> weekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> monthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// A small strftime with fixed English names, whatever the process locale. Unlike there, %e is not
// padded with a blank. A specifier it does not know, or a lone % at the end, is printed as it
// stands.
std::string formatTm(const std::tm& tm, std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    char c = pattern[++i];
    // Keeps the table lookups in range when the fields of `tm` are not.
    int wd = tm.tm_wday >= 0 && tm.tm_wday < 7 ? tm.tm_wday : 0;
    int mo = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
    switch (c) {
      case 'a':
        out += std::string_view(weekdayNames[wd]).substr(0, 3);
        break;
      case 'A':
        out += weekdayNames[wd];
        break;
      case 'b':
        out += std::string_view(monthNames[mo]).substr(0, 3);
        break;
      case 'B':
        out += monthNames[mo];
        break;
      case 'd':
        out += Sprintf("%02d", tm.tm_mday);
        break;
      case 'e':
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
      case 'M':
        out += Sprintf("%02d", tm.tm_min);
        break;
      case 'S':
        out += Sprintf("%02d", tm.tm_sec);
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
  // Nothing to do when TZ was unset and still is, or was set and has the same text. `loaded` is
  // needed for the first call, where an unset TZ would otherwise look unchanged and tzset() would
  // be skipped.
  if (loaded && (tz == nullptr ? !lastTZ : lastTZ && *lastTZ == tz)) return;
  tzset();
  loaded = true;
  lastTZ = tz == nullptr ? std::nullopt : std::optional<std::string>(tz);
}

// Rounds down rather than towards zero, so half a second before the epoch is -1 and not 0; times
// before 1970 then print the second they lie in.
std::time_t toTimeT(TimePoint t) {
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

// Seconds since the epoch of a civil UTC date-time; nullopt when the date does not exist or the
// instant does not fit the clock's range.
std::optional<TimePoint> civilToTime(int y, int mo, int d, int h, int mi, int s, int64_t nanos,
                                     int offsetSeconds) {
  using namespace std::chrono;
  // ok() rejects a month 0, a 31 April or a 29 February outside a leap year, so the callers check
  // the digits and leave the calendar to this.
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  // The offset is subtracted because the fields are local to it: 14:00 at +09:00 is 50400 - 32400
  // = 18000 seconds into the day, 05:00 UTC.
  int64_t secs = static_cast<int64_t>(sys_days{ymd}.time_since_epoch().count()) * 86400 + h * 3600 +
                 mi * 60 + s - offsetSeconds;
  // The number of whole seconds that fits an int64_t of nanoseconds, less one so that the fraction
  // added below cannot overflow.
  constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  if (secs > limit || secs < -limit) return std::nullopt;
  return TimePoint{} + duration_cast<TimePoint::duration>(seconds{secs} + nanoseconds{nanos});
}

// Reads exactly n ASCII digits at `pos`, with no sign or blanks allowed, and fails when the text
// is too short. On failure `out` may hold a partial value. There is no overflow check, so n has to
// stay small; the callers use 2 and 4.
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

// Keys are compared by name, so a binding has to spell its keys exactly as KeyMsg::String() does.
bool matchKey(const tui::KeyMsg& key, const KeyBinding& binding) {
  const std::string name = key.String();
  for (const auto& k : binding.keys) {
    if (k == name) return true;
  }
  return false;
}

std::string formatSeconds(double s) {
  // Written as a negated test so that NaN ends here too, along with zero and negative times.
  if (!(s > 0)) return "--:--.---";
  // Beyond this the minute count no longer fits an integer; only broken data gets here.
  if (s >= 9.2e18) return "--:--.---";
  auto minutes = static_cast<int64_t>(s) / 60;
  double rest = s - static_cast<double>(minutes) * 60;
  // The width of 6 counts the point and the decimals, so 65.2 gives "1:05.200". There is no hour
  // field: 3725 seconds print as "62:05.000".
  return Sprintf("%lld:%06.3f", static_cast<long long>(minutes), rest);
}

// An absent gap and a gap of 0 both mean the leader, and text passes through unchanged. A list is
// judged by its last entry, shown as a time when that is a number.
std::string formatGap(const models::DynValue& v) {
  using Kind = models::DynValue::Kind;
  switch (v.kind) {
    case Kind::Absent:
      return "LEADER";
    case Kind::Number:
      return v.number == 0 ? "LEADER" : Sprintf("+%.3fs", v.number);
    case Kind::Text:
      return v.text;
    case Kind::List:
      if (v.list.empty()) return "--";
      if (v.list.back().kind == Kind::Number) return formatSeconds(v.list.back().number);
      return "--";
    default:
      return "--";
  }
}

// Unlike formatGap, text and absent values give "--" here, and a zero becomes the blank time of
// formatSeconds.
std::string formatDuration(const models::DynValue& v) {
  using Kind = models::DynValue::Kind;
  if (v.kind == Kind::Number) return formatSeconds(v.number);
  if (v.kind == Kind::List && !v.list.empty() && v.list.back().kind == Kind::Number) {
    return formatSeconds(v.list.back().number);
  }
  return "--";
}

// Draws one cell per lap from the first, up to `width` cells, with the fastest laps tallest. Laps
// of 80, 85 and 90 seconds give n = 0, 0.5 and 1, hence blocks 7, 4 and 0 in green, orange and the
// accent colour.
std::string sparkline(const std::vector<models::Lap>& laps, int width) {
  static constexpr std::array<std::string_view, 8> blocks = {"▁", "▂", "▃", "▄",
                                                             "▅", "▆", "▇", "█"};
  if (width <= 0) return "";
  if (laps.empty()) return styleMuted.Render(repeat("·", width));
  std::vector<double> durations;
  durations.reserve(laps.size());
  double lo = std::numeric_limits<double>::max(), hi = 0;
  for (const auto& lap : laps) {
    if (lap.LapDuration && *lap.LapDuration > 0) {
      double d = *lap.LapDuration;
      durations.push_back(d);
      if (d < lo) lo = d;
      if (d > hi) hi = d;
    } else {
      // A lap without a usable time keeps its place as -1, so later laps stay in their own cells,
      // and it does not touch the scale.
      durations.push_back(-1);
    }
  }
  double range = hi - lo;
  // With equal laps the range is 0; dividing by 1 instead makes n = 0, so they are all drawn full
  // height in green.
  if (range == 0) range = 1;
  std::string out;
  for (size_t i = 0; i < durations.size() && i < static_cast<size_t>(width); ++i) {
    double d = durations[i];
    if (d == -1) {
      out += styleMuted.Render("·");
      continue;
    }
    double n = (d - lo) / range;
    double raw = 7 * (1 - n) + 0.5;
    // Clamped before the cast, and the negated test also sends NaN to 0, so the index stays within
    // the eight blocks.
    int index = raw >= 7 ? 7 : !(raw >= 1) ? 0 : static_cast<int>(raw);
    std::string_view color = n < 0.25   ? colorGreen
                             : n < 0.5  ? colorGold
                             : n < 0.75 ? colorOrange
                                        : colorAccent;
    out += plainForeground(color).Render(blocks[static_cast<size_t>(index)]);
  }
  return out;
}

namespace {

struct TyreRow {
  std::string_view compound, letter, bg, fg;
  bool bold;
};
// The last row is the fallback for compounds that match no other, so new compounds go above it.
constexpr std::array<TyreRow, 6> tyreRows = {{
    {"SOFT", "S", "#FF3333", "#000000", true},
    {"MEDIUM", "M", "#FFD700", "#000000", true},
    {"HARD", "H", "#CCCCCC", "#000000", true},
    {"INTERMEDIATE", "I", "#39B54A", "#000000", true},
    {"WET", "W", "#0080FF", "#FFFFFF", true},
    {"", "?", "#2D2D44", "#6B6B7A", false},
}};

const TyreRow& tyreRow(const models::TyreCompound& c) {
  // Stops one short of the end: the fallback row is returned below, not matched by name.
  for (size_t i = 0; i + 1 < tyreRows.size(); ++i) {
    if (tyreRows[i].compound == c.value) return tyreRows[i];
  }
  return tyreRows.back();
}

}  // namespace

tui::Style tyreBgStyle(const models::TyreCompound& c) {
  const auto& row = tyreRow(c);
  tui::Style s = tui::Style{}.Background(row.bg).Foreground(row.fg);
  return row.bold ? s.Bold() : s;
}

std::string tyreAbbrev(const models::TyreCompound& c) { return std::string(tyreRow(c).letter); }

std::string windArrow(int64_t degrees) {
  static constexpr std::array<std::string_view, 8> arrows = {"↑", "↗", "→", "↘",
                                                             "↓", "↙", "←", "↖"};
  // Reducing by whole turns first keeps the sum from overflowing and leaves every result for
  // -22 and above as the plain formula gives it; further below the index wraps like a compass.
  int64_t index = ((degrees % 360) + 22) / 45 % 8;
  if (index < 0) index += 8;
  return std::string(arrows[static_cast<size_t>(index)]);
}

// A smaller position is a better one, so a start of 5 and a current 2 is a gain, "▲3".
std::string renderDelta(int64_t current, int64_t start) {
  // Unsigned subtraction gives the exact distance even where the signed one would overflow.
  auto distance = [](int64_t hi, int64_t lo) {
    return static_cast<unsigned long long>(static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo));
  };
  std::string cell;
  if (start > current) {
    cell = styleDeltaUp.Render(Sprintf("▲%llu", distance(start, current)));
  } else if (start < current) {
    cell = styleDeltaDown.Render(Sprintf("▼%llu", distance(current, start)));
  } else {
    cell = styleDeltaEqual.Render("─");
  }
  // Padded by visible cells, as the cell already carries its style; a two-digit change takes three
  // cells and is not cut.
  return padRightVisible(cell, 2);
}

std::string renderPosition(int64_t pos) {
  std::string text = std::to_string(pos);
  switch (pos) {
    case 1:
      return stylePositionFirst.Render(text);
    case 2:
      return stylePositionSecond.Render(text);
    case 3:
      return stylePositionThird.Render(text);
    default:
      return text;
  }
}

std::string renderPointsBar(double points, double maxPoints, int width, std::string_view color) {
  // Without a maximum there is no scale to divide by, so the result is an empty string, not an
  // empty bar.
  if (maxPoints == 0 || width <= 0) return "";
  double f = points / maxPoints * width;
  // 150 of 200 points on 20 cells fill 15. Part cells are dropped, NaN and negative shares fill
  // nothing, and more than the maximum stops at the full width.
  int filled = !(f > 0) ? 0 : f >= width ? width : static_cast<int>(f);
  std::string out;
  if (filled > 0) {
    out += tui::Style{}.Foreground(color).Background(color).ReverseWithoutColor().Render(
        repeat("━", filled));
  }
  int remaining = width - filled;
  if (remaining > 0) {
    out += tui::Style{}
               .Foreground(colorHighlight)
               .Background(colorHighlight)
               .Render(repeat("━", remaining));
  }
  return out;
}

// A meeting that is over gets the tick even when `isNext` is set. An end date that cannot be read
// gives a plain blank, so the column keeps its width.
std::string meetingStatus(const models::Meeting& m, TimePoint now, bool isNext) {
  std::optional<TimePoint> end = parseRFC3339(m.DateEnd);
  bool past = end && *end < now;
  if (!end) {
    // For an end of 2024-04-07 without a time, the meeting counts as past once `now` is after
    // 2024-04-08 00:00 UTC.
    end = parseISODate(std::string_view(m.DateEnd).substr(0, 10));
    if (!end) return " ";
    // A bare date ends a day after its midnight; moving `now` back keeps a date near the
    // clock's last day from overflowing.
    past = *end < now - std::chrono::hours(24);
  }
  if (past) return stylePast.Render("✓");
  if (isNext) return styleNext.Render("●");
  return styleFuture.Render("○");
}

int codePointCount(std::string_view s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); i += codePointLength(s, i)) ++n;
  return n;
}

// Counts code points, with the ellipsis as one of them: "Verstappen" at 5 becomes "Vers…". It is
// meant for unstyled text, since the characters of an escape sequence would be counted and could
// be cut.
std::string truncate(std::string_view s, int max) {
  if (codePointCount(s) <= max) return std::string(s);
  if (max <= 1) return "…";
  return std::string(s.substr(0, byteOffsetOf(s, max - 1))) + "…";
}

// Returns exactly `width` code points, so longer text is cut without an ellipsis; callers that
// want one run truncate() to the same width first.
std::string padRight(std::string_view s, int width) {
  if (width < 0) width = 0;
  int n = codePointCount(s);
  if (n < width) return std::string(s) + std::string(static_cast<size_t>(width - n), ' ');
  return std::string(s.substr(0, byteOffsetOf(s, width)));
}

// Pads on the left, but text that is too long still keeps its beginning, as in padRight.
std::string padLeft(std::string_view s, int width) {
  if (width < 0) width = 0;
  int n = codePointCount(s);
  if (n < width) return std::string(static_cast<size_t>(width - n), ' ') + std::string(s);
  return std::string(s.substr(0, byteOffsetOf(s, width)));
}

// For text that is already styled: escape sequences do not count towards the width. Text that is
// too wide comes back whole, as a cut could fall inside a sequence or drop the closing reset.
std::string padRightVisible(std::string_view s, int width) {
  int w = tui::VisibleWidth(s);
  if (w < width) return std::string(s) + std::string(static_cast<size_t>(width - w), ' ');
  return std::string(s);
}

std::string padLeftVisible(std::string_view s, int width) {
  int w = tui::VisibleWidth(s);
  if (w < width) return std::string(static_cast<size_t>(width - w), ' ') + std::string(s);
  return std::string(s);
}

// Two letters become the pair of regional indicators that terminals draw as a flag: in "jp", J is
// 74 - 65 = 9 past U+1F1E6. A code of another length gives two blanks to keep the columns aligned.
std::string countryFlag(std::string_view countryCode) {
  std::string code = mapCase(countryCode, true);
  if (code.size() != 2) return "  ";
  std::string out;
  for (unsigned char b : code) {
    // The byte arithmetic wraps like an 8-bit subtraction, so any byte yields a valid code point.
    appendUTF8(out, 0x1F1E6u + static_cast<uint8_t>(b - 65));
  }
  return out;
}

std::string helpBar(const std::vector<std::string>& hints) {
  std::string line;
  const std::string sep = styleMuted.Render("  │  ");
  for (size_t i = 0; i < hints.size(); ++i) {
    if (i > 0) line += sep;
    const std::string& h = hints[i];
    size_t sp = h.find(' ');
    // Splits at the first blank, so "j/k navigate" is the key "j/k" and its description. A hint
    // without a blank, or starting with one, is styled as description throughout.
    if (sp != std::string::npos && sp > 0) {
      line += styleHelpKey.Render(std::string_view(h).substr(0, sp));
      line += ' ';
      line += styleHelpDesc.Render(std::string_view(h).substr(sp + 1));
    } else {
      line += styleHelpDesc.Render(h);
    }
  }
  return styleHelp.Render(line);
}

std::string divider(int width) { return styleMuted.Render(repeat("─", width <= 0 ? 40 : width)); }

// Looks for parts of the lowercased name, so sponsor words around it do not matter. The first
// match wins, which makes the order of the tests part of the result; unknown teams get grey.
std::string teamColorFromName(std::string_view teamName) {
  const std::string n = mapCase(teamName, false);
  auto has = [&](std::string_view part) { return n.find(part) != std::string::npos; };
  // A name holding both phrases is left for the "racing bulls" test further down.
  if (has("red bull") && !has("racing bulls")) return "#3671C6";
  if (has("mercedes")) return "#27F4D2";
  if (has("ferrari")) return "#E8002D";
  if (has("mclaren")) return "#FF8000";
  if (has("aston martin")) return "#229971";
  if (has("alpine")) return "#FF87BC";
  if (has("williams")) return "#64C4FF";
  if (has("haas")) return "#B6BABD";
  if (has("racing bulls") || has("alphatauri") || has("rb ")) return "#6692FF";
  if (has("sauber") || has("alfa romeo") || has("stake")) return "#52E252";
  return "#6B6B7A";
}

std::string parseGap(std::string_view val) { return val.empty() ? "LAP" : std::string(val); }

// The arguments are not checked against the format here: a std::string has to be passed as c_str()
// and a 64-bit value cast to the type its specifier names. A formatting error gives "".
std::string Sprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  // The first vsnprintf uses up `ap`, so the second pass for long text needs its own copy.
  va_copy(copy, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string out;
  if (n < 0) {
    va_end(copy);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    // vsnprintf returns the length without the terminating zero; the extra byte makes room for it
    // and is trimmed off again.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, copy);
    out.resize(static_cast<size_t>(n));
  }
  va_end(copy);
  return out;
}

TimePoint Now() {
  std::function<TimePoint()> clock;
  {
    std::lock_guard lock(clockMu);
    // Copied under the lock and called after it is released, so a replacement clock may itself
    // call Now() or SetClockForTesting() without a deadlock.
    clock = clockOverride;
  }
  return clock ? clock() : tui::Clock::now();
}

void SetClockForTesting(std::function<TimePoint()> clock) {
  std::lock_guard lock(clockMu);
  clockOverride = std::move(clock);
}

// Gives the instant in UTC together with the offset it was written in: "2024-04-07T14:00:00+09:00"
// is 05:00 UTC with offset 32400. A zone is required, and a blank may stand in for the T.
std::optional<OffsetTime> parseRFC3339WithOffset(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // 20 is the 19 characters of date and time plus at least one for the zone; testing it first
  // keeps the fixed indexes below, s[19] included, inside the text.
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
    int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      // After nine digits the scale reaches 0, so finer digits are read but add nothing. ".5"
      // gives 500,000,000 nanoseconds.
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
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
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the zone makes the whole text invalid.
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

// Uses the first ten characters, so a full timestamp yields its date as written, at midnight UTC
// and without regard to its offset.
std::optional<TimePoint> parseISODate(std::string_view s) {
  int y, mo, d;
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
  // localtime_r is not required to look at TZ itself, so the zone has to be brought up to date
  // first. If the conversion fails, the time is printed in UTC.
  syncLocalZone();
  if (!localtime_r(&tt, &tm)) return formatInOffset(t, 0, pattern);
  return formatTm(tm, pattern);
}

std::string formatInOffset(TimePoint t, int offsetSeconds, std::string_view pattern) {
  // Shifting the instant and then reading it as UTC gives the wall clock at that offset without
  // any zone data: 05:00 UTC plus 32400 seconds prints as 14:00.
  std::time_t tt = toTimeT(t) + offsetSeconds;
  std::tm tm{};
  if (!gmtime_r(&tt, &tm)) return "";
  return formatTm(tm, pattern);
}

// The year in the local zone, which around New Year can differ from the UTC year. It follows a
// clock set with SetClockForTesting.
int currentYear() {
  std::time_t tt = toTimeT(Now());
  std::tm tm{};
  syncLocalZone();
  if (!localtime_r(&tt, &tm)) return 1970;
  return tm.tm_year + 1900;
}

}  // namespace lapdeck::ui
