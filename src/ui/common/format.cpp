// How Formula 1 values read on screen: lap times, gaps, tyres, positions, flags, team colours.
#include "ui/common/format.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tui/text.hpp"
#include "ui/common/config.hpp"
#include "ui/common/styles.hpp"
#include "ui/common/text.hpp"

namespace lapdeck::ui {

namespace {

struct MonthDay {
  unsigned month = 1;
  unsigned day = 1;
};

// The zero time (1 January of year 1) lies outside what a TimePoint holds, so dates are kept as
// month and day only, which is all the range text needs.
// None for an unreadable date, which must not show as 1 January.
std::optional<MonthDay> readMeetingDate(const std::string& text) {
  if (auto t = parseRFC3339(text)) {
    // One local conversion per date: each one reads the zone anew.
    MonthDay md;
    if (std::sscanf(formatLocal(*t, "%m %d").c_str(), "%u %u", &md.month, &md.day) == 2 &&
        md.month >= 1 && md.month <= 12) {
      return md;
    }
    return std::nullopt;
  }
  if (text.size() >= 10) {
    if (auto t = parseISODate(text.substr(0, 10))) {
      std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(*t)};
      return MonthDay{static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
    }
  }
  return std::nullopt;
}

// Unicode case mapping, code point by code point; invalid bytes are kept as they are.
std::string mapCase(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    tui::CodePoint cp = tui::DecodeCodePoint(s, i);
    if (cp.value == tui::kReplacementChar && cp.length == 1) {
      out += s[i];
    } else {
      auto c = static_cast<utf8proc_int32_t>(cp.value);
      tui::AppendCodePoint(
          out, static_cast<char32_t>(upper ? utf8proc_toupper(c) : utf8proc_tolower(c)));
    }
    i += cp.length;
  }
  return out;
}

tui::Style plainForeground(std::string_view hex) { return tui::Style{}.Foreground(hex); }

}  // namespace

std::string formatSeconds(double s) {
  if (!(s > 0)) return "--:--.---";
  // Beyond this the minute count no longer fits an integer; only broken data gets here.
  if (s >= 9.2e18) return "--:--.---";
  auto minutes = static_cast<int64_t>(s) / 60;
  double rest = s - static_cast<double>(minutes) * 60;
  return Sprintf("%lld:%06.3f", static_cast<long long>(minutes), rest);
}

namespace {

// Qualifying lists hold one entry per phase; the phases a driver did not reach are null.
const models::DynValue* lastPresent(const std::vector<models::DynValue>& list) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->kind != models::DynValue::Kind::Absent) return &*it;
  }
  return nullptr;
}

}  // namespace

std::string formatGap(const models::DynValue& v) {
  using Kind = models::DynValue::Kind;
  switch (v.kind) {
    case Kind::Absent:
      return "LEADER";
    case Kind::Number:
      if (v.number == 0) return "LEADER";
      // The widest gap column holds 12 cells; a gap beyond it is no gap the service meant.
      return formatFitted("+%.3fs", v.number, 12);
    case Kind::Text:
      return v.text;
    case Kind::List: {
      const models::DynValue* last = lastPresent(v.list);
      if (last != nullptr && last->kind == Kind::Number) return formatSeconds(last->number);
      return "--";
    }
    default:
      return "--";
  }
}

std::string formatGap(const models::SessionResult& r) {
  // A car that did not finish also arrives without a gap; only the winner leads.
  if (r.GapToLeader.kind == models::DynValue::Kind::Absent && r.Position != 1) return "--";
  return formatGap(r.GapToLeader);
}

std::string formatDuration(const models::DynValue& v) {
  using Kind = models::DynValue::Kind;
  if (v.kind == Kind::Number) return formatSeconds(v.number);
  if (v.kind == Kind::List) {
    const models::DynValue* last = lastPresent(v.list);
    if (last != nullptr && last->kind == Kind::Number) return formatSeconds(last->number);
  }
  return "--";
}

std::string sparkline(const std::vector<models::Lap>& laps, int width) {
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
      durations.push_back(-1);
    }
  }
  double range = hi - lo;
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
    int index = raw >= 7 ? 7 : !(raw >= 1) ? 0 : static_cast<int>(raw);
    std::string_view color = n < 0.25   ? colorGreen
                             : n < 0.5  ? colorGold
                             : n < 0.75 ? colorOrange
                                        : colorAccent;
    out += plainForeground(color).Render(kBarBlocks[static_cast<size_t>(index)]);
  }
  return out;
}

namespace {

struct TyreRow {
  std::string_view compound, letter;
  const tui::Style* style;
};
const std::array<TyreRow, 6> tyreRows = {{
    {"SOFT", "S", &styleTyreSoft},
    {"MEDIUM", "M", &styleTyreMedium},
    {"HARD", "H", &styleTyreHard},
    {"INTERMEDIATE", "I", &styleTyreIntermediate},
    {"WET", "W", &styleTyreWet},
    {"", "?", &styleTyreUnknown},
}};

const TyreRow& tyreRow(const models::TyreCompound& c) {
  for (size_t i = 0; i + 1 < tyreRows.size(); ++i) {
    if (tyreRows[i].compound == c.value) return tyreRows[i];
  }
  return tyreRows.back();
}

}  // namespace

tui::Style tyreBgStyle(const models::TyreCompound& c) { return *tyreRow(c).style; }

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

std::string temperatureReading(std::optional<double> celsius, int width) {
  if (!CurrentSettings().imperial) return formatFitted("%.1f°C", celsius, width);
  return formatFitted("%.1f°F", celsius ? std::optional(*celsius * 9 / 5 + 32) : celsius, width);
}

std::string windSpeedReading(std::optional<double> metresPerSecond, int width) {
  if (!CurrentSettings().imperial) return formatFitted("%.1fm/s", metresPerSecond, width);
  // An international mile is 1609.344 m.
  constexpr double kMphPerMetrePerSecond = 3600.0 / 1609.344;
  std::optional<double> mph = metresPerSecond;
  if (mph) *mph *= kMphPerMetrePerSecond;
  return formatFitted("%.1fmph", mph, width);
}

std::string liveTemperature(std::string_view celsius) {
  if (!CurrentSettings().imperial) return std::string(celsius) + "°";
  double c = 0;
  const char* end = celsius.data() + celsius.size();
  auto [at, ec] = std::from_chars(celsius.data(), end, c);
  if (ec != std::errc{} || at != end || !std::isfinite(c)) return std::string(celsius) + "°";
  return Sprintf("%.1f°F", c * 9 / 5 + 32);
}

bool isFavourite(std::string_view code, long long number, std::string_view team) {
  return IsFavouriteDriver(code, number) || (!team.empty() && IsFavouriteTeam(team));
}

bool isFavourite(const models::Driver& d) {
  return isFavourite(d.NameAcronym, d.DriverNumber, d.TeamName);
}

std::string markFavourite(std::string cell, bool favourite) {
  return favourite ? styleFavourite.Render(cell) : cell;
}

std::string renderDelta(int64_t current, int64_t start) {
  if (current < 1 || start < 1) return styleDeltaEqual.Render("--");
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
  return padRightVisible(cell, 2);
}

std::string renderPosition(int64_t pos) {
  if (pos < 1) return "--";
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
  if (maxPoints == 0 || width <= 0) return "";
  double f = points / maxPoints * width;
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

std::string meetingStatus(const models::Meeting& m, TimePoint now, bool isNext) {
  std::optional<TimePoint> end = parseRFC3339(m.DateEnd);
  bool past = end && *end < now;
  if (!end) {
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

namespace {

// OpenF1 sends the three-letter codes of the sports bodies (IOC style), not ISO 3166: Monaco is
// MON, the Netherlands NED, Saudi Arabia KSA. Venues and drivers' nations, sorted for the search.
struct CountryAlias {
  std::string_view three, two;
};
constexpr std::array<CountryAlias, 52> kCountryAliases = {{
    {"ARG", "AR"}, {"AUS", "AU"}, {"AUT", "AT"}, {"AZE", "AZ"}, {"BEL", "BE"}, {"BRA", "BR"},
    {"BRN", "BH"}, {"CAN", "CA"}, {"CHI", "CL"}, {"CHN", "CN"}, {"COL", "CO"}, {"CZE", "CZ"},
    {"DEN", "DK"}, {"ESP", "ES"}, {"EST", "EE"}, {"FIN", "FI"}, {"FRA", "FR"}, {"GBR", "GB"},
    {"GER", "DE"}, {"HUN", "HU"}, {"INA", "ID"}, {"IND", "IN"}, {"IRL", "IE"}, {"ISR", "IL"},
    {"ITA", "IT"}, {"JPN", "JP"}, {"KOR", "KR"}, {"KSA", "SA"}, {"MAR", "MA"}, {"MAS", "MY"},
    {"MEX", "MX"}, {"MON", "MC"}, {"NED", "NL"}, {"NOR", "NO"}, {"NZL", "NZ"}, {"POL", "PL"},
    {"POR", "PT"}, {"QAT", "QA"}, {"RSA", "ZA"}, {"RUS", "RU"}, {"RWA", "RW"}, {"SGP", "SG"},
    {"SUI", "CH"}, {"SWE", "SE"}, {"THA", "TH"}, {"TUR", "TR"}, {"UAE", "AE"}, {"URU", "UY"},
    {"USA", "US"}, {"VEN", "VE"}, {"VIE", "VN"}, {"ZIM", "ZW"},
}};
static_assert(std::is_sorted(kCountryAliases.begin(), kCountryAliases.end(),
                             [](const CountryAlias& a, const CountryAlias& b) {
                               return a.three < b.three;
                             }));

std::string_view twoLetterCode(std::string_view three) {
  auto it = std::lower_bound(kCountryAliases.begin(), kCountryAliases.end(), three,
                             [](const CountryAlias& a, std::string_view k) { return a.three < k; });
  return it != kCountryAliases.end() && it->three == three ? it->two : std::string_view();
}

}  // namespace

std::string countryFlag(std::string_view countryCode) {
  // Codes are short ASCII: upper-cased in place, without the Unicode case tables.
  char ascii[3];
  std::string mapped;
  std::string_view code;
  bool plain = countryCode.size() <= sizeof ascii;
  for (size_t i = 0; plain && i < countryCode.size(); ++i) {
    const char c = countryCode[i];
    plain = static_cast<unsigned char>(c) < 0x80;
    ascii[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (plain) {
    code = std::string_view(ascii, countryCode.size());
  } else {
    mapped = mapCase(countryCode, true);
    code = mapped;
  }
  if (code.size() == 3) code = twoLetterCode(code);
  if (code.size() != 2) return "  ";
  std::string out;
  for (unsigned char b : code) {
    // The byte arithmetic wraps like an 8-bit subtraction, so any byte yields a valid code point.
    tui::AppendCodePoint(out, 0x1F1E6u + static_cast<uint8_t>(b - 65));
  }
  return out;
}

namespace {

std::string teamColorOfName(std::string_view teamName) {
  const std::string n = mapCase(teamName, false);
  auto has = [&](std::string_view part) { return n.find(part) != std::string::npos; };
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
  return std::string(colorMuted);
}

}  // namespace

// Team colours come with the data; each is drawn as text, so it is made readable first.
std::string teamColorFromName(std::string_view teamName) {
  return ReadableColor(teamColorOfName(teamName));
}

std::optional<TimePoint> meetingStart(const models::Meeting& m) {
  if (auto t = parseRFC3339(m.DateStart)) return t;
  return parseISODate(m.DateStart);
}

std::string driverTeamColor(const models::Driver& d) {
  if (!d.TeamColour.empty()) return ReadableColor("#" + d.TeamColour);
  return teamColorFromName(d.TeamName);
}

WeekendNow weekendNow(const std::vector<models::Session>& sessions, TimePoint now) {
  WeekendNow w;
  std::optional<TimePoint> latest, soonest;
  for (size_t i = 0; i < sessions.size(); ++i) {
    const auto& s = sessions[i];
    const auto start = parseRFC3339(s.DateStart);
    if (!start) continue;
    if (*start > now) {
      if (!soonest || *start < *soonest) soonest = *start, w.next = &s;
      continue;
    }
    if (!latest || *start >= *latest) latest = *start, w.latestStarted = static_cast<int>(i);
  }
  if (w.latestStarted >= 0) {
    const auto& s = sessions[static_cast<size_t>(w.latestStarted)];
    // A session without a readable end is taken to run for two hours.
    const TimePoint end = parseRFC3339(s.DateEnd).value_or(*latest + std::chrono::hours(2));
    if (now < end) w.live = &s;
  }
  return w;
}

std::string countdownText(TimePoint now, TimePoint t) {
  const long long total =
      t > now ? std::chrono::duration_cast<std::chrono::seconds>(t - now).count() : 0;
  return Sprintf("%lldd %02lldh %02lldm", total / 86400, total % 86400 / 3600, total % 3600 / 60);
}

std::string sessionTeamColor(std::string_view teamName,
                             const std::map<int64_t, models::Driver>& drivers) {
  for (const auto& [number, d] : drivers) {
    if (d.TeamName == teamName && !d.TeamColour.empty()) return ReadableColor("#" + d.TeamColour);
  }
  return teamColorFromName(teamName);
}

std::string formatMeetingDates(const models::Meeting& meeting) {
  std::optional<MonthDay> from = readMeetingDate(meeting.DateStart);
  std::optional<MonthDay> to = readMeetingDate(meeting.DateEnd);
  if (!from || !to) return "--";
  const MonthDay start = *from, end = *to;
  if (start.month == end.month) {
    return std::string(shortMonthName(static_cast<int>(start.month) - 1)) +
           Sprintf(" %u-%u", start.day, end.day);
  }
  return std::string(shortMonthName(static_cast<int>(start.month) - 1)) +
         Sprintf(" %u - ", start.day) +
         std::string(shortMonthName(static_cast<int>(end.month) - 1)) + Sprintf(" %u", end.day);
}

}  // namespace lapdeck::ui
