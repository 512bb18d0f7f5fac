// Tests of the text-fitting and Formula 1 formatting helpers.
#include "ui/common/format.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/config.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {
namespace {

using models::DynValue;
using namespace std::chrono;

// One visible piece of a rendered text with the attributes in force where it was drawn.
struct Cell {
  // A run of characters, not one screen position: a whole word drawn in one style is a single
  // Cell.
  std::string text;
  std::string fg;  // "r;g;b" or empty
  // In the same form as fg; empty means that no background is in force.
  std::string bg;
  bool bold = false;
};

// Splits styled text into runs of equal attributes by reading its SGR sequences, so tests can
// say which colour each glyph is drawn in without depending on how the sequences are grouped.
std::vector<Cell> cells(std::string_view s) {
  std::vector<Cell> out;
  Cell cur;
  // Ends the current run. Only the text is cleared, since the attributes stay in force until a
  // sequence changes them.
  auto flush = [&] {
    // Sequences that follow one another directly leave no text between them, and an empty run
    // would shift the indexes the tests use.
    if (!cur.text.empty()) out.push_back(cur);
    cur.text.clear();
  };
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      // The letter that ends the sequence tells its kind. Those ending in anything but 'm' are
      // skipped without touching the attributes.
      size_t end = s.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
      // A sequence cut off at the end of the text stops the scan; the text read before it is still
      // returned by the last flush.
      if (end == std::string_view::npos) break;
      if (s[end] == 'm') {
        // The text so far was drawn with the old attributes, so it is stored before they change.
        // Any 'm' sequence ends a run, even one that changes nothing, so neighbouring cells can
        // have equal attributes.
        flush();
        std::vector<std::string> p;
        std::string_view params = s.substr(i + 2, end - i - 2);
        // Splits the parameters at the semicolons: "1;38;2;0;210;106" gives six parts. No
        // parameters at all give one empty part, which the loop below takes as a reset.
        size_t start = 0;
        while (true) {
          size_t semi = params.find(';', start);
          // When no semicolon is left, semi is npos and the length is far too large, which substr
          // cuts to the rest of the text.
          p.emplace_back(params.substr(start, semi - start));
          if (semi == std::string_view::npos) break;
          start = semi + 1;
        }
        for (size_t k = 0; k < p.size(); ++k) {
          // An empty parameter counts as 0, so a bare reset sequence without a number also clears
          // everything.
          if (p[k] == "" || p[k] == "0") {
            cur.fg.clear(), cur.bg.clear(), cur.bold = false;
          } else if (p[k] == "1") {
            cur.bold = true;
          } else if (p[k] == "22") {
            cur.bold = false;
          } else if (p[k] == "39") {
            cur.fg.clear();
          } else if (p[k] == "49") {
            cur.bg.clear();
          } else if ((p[k] == "38" || p[k] == "48") && k + 4 < p.size() && p[k + 1] == "2") {
            (p[k] == "38" ? cur.fg : cur.bg) = p[k + 2] + ";" + p[k + 3] + ";" + p[k + 4];
            // Steps over the "2" and the three colour numbers; the loop's own ++k then moves to
            // the next attribute. Without this, the 0 in "38;2;0;210;106" would be read as a reset
            // and wipe the colour just stored.
            k += 4;
          }
        }
      }
      // Continues after the final letter, so no part of a sequence ends up in the text.
      i = end + 1;
      continue;
    }
    // Copied byte by byte. UTF-8 characters come through whole, because none of the bytes of a
    // multi-byte character can equal the escape byte.
    cur.text += s[i++];
  }
  // The last run has no sequence after it to end it.
  flush();
  return out;
}

// The expected colours are written as cells reports them, in decimal red, green and blue, so that
// they compare directly with a Cell's fg and bg.
constexpr const char* kGreen = "0;210;106";
constexpr const char* kGold = "255;215;0";
constexpr const char* kOrange = "255;135;0";
constexpr const char* kRed = "255;106;92";
constexpr const char* kMuted = "152;152;166";
constexpr const char* kHighlight = "45;45;68";

class UtilTest : public ::testing::Test {
 protected:
  // cells understands only the 38;2 and 48;2 forms of colour, so the profile must be true colour
  // whatever terminal the tests run in.
  void SetUp() override { tui::SetColorProfile(tui::ColorProfile::TrueColor); }
  // Puts the real clock back, so a test that fixed the time cannot affect the next one.
  void TearDown() override { SetClockForTesting({}); }
};

// Zero and negative times count as no time. Minutes are not carried into hours: 5423.1 s is 90 *
// 60 + 23.1, so 90:23.100.
TEST_F(UtilTest, FormatSeconds) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {{0, "--:--.---"},    {-3, "--:--.---"},   {83.456, "1:23.456"}, {5.2, "0:05.200"},
               {125.5, "2:05.500"}, {0.456, "0:00.456"}, {5423.1, "90:23.100"}};
  for (const auto& c : cases) EXPECT_EQ(formatSeconds(c.in), c.want) << c.in;
}

// A lone number is a gap such as +1.500s to one function and a time to the other, but a list of
// qualifying times reads the same in both. In the list cases the last entry present decides: 90.1,
// 89.5, absent gives 1:29.500, and a text in that place gives "--" although a number stands before
// it.
TEST_F(UtilTest, FormatGapAndDuration) {
  // A DynValue as constructed stands for a null from the service.
  DynValue absent;
  DynValue obj;
  // An object has text too, but unlike a string it must not be shown as it came.
  obj.kind = DynValue::Kind::Object;
  obj.text = "{}";
  struct Case {
    DynValue v;
    const char* gap;
    const char* duration;
  } cases[] = {
      {absent, "LEADER", "--"},
      {DynValue::Num(0), "LEADER", "--:--.---"},
      {DynValue::Num(1.5), "+1.500s", "0:01.500"},
      {DynValue::Num(1.234), "+1.234s", "0:01.234"},
      {DynValue::Str("+1 LAP"), "+1 LAP", "--"},
      {DynValue::Arr({}), "--", "--"},
      // Qualifying lists: Q1, Q2, Q3, null for the phases not reached.
      {DynValue::Arr({DynValue::Num(90.1), absent}), "1:30.100", "1:30.100"},
      {DynValue::Arr({DynValue::Num(90.1), DynValue::Num(89.5), absent}), "1:29.500", "1:29.500"},
      {DynValue::Arr({absent, absent, absent}), "--", "--"},
      {DynValue::Arr({DynValue::Num(90.1), DynValue::Str("x"), absent}), "--", "--"},
      {DynValue::Arr({absent, DynValue::Num(0.456)}), "0:00.456", "0:00.456"},
      {DynValue::Arr({DynValue::Num(0)}), "--:--.---", "--:--.---"},
      {DynValue::Arr({DynValue::Str("DNF")}), "--", "--"},
      {DynValue::Num(5423.1), "+5423.100s", "90:23.100"},
      {obj, "--", "--"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatGap(c.v), c.gap) << c.gap;
    EXPECT_EQ(formatDuration(c.v), c.duration) << c.duration;
  }
}

// OpenF1 rows: a finisher, the winner (gap 0), a car that retired or did not start (position
// and gap null, so 0 and absent here).
TEST_F(UtilTest, FormatGapOfAResultRow) {
  struct Case {
    int64_t position;
    DynValue gap;
    bool dnf, dns;
    const char* want;
  } cases[] = {
      {1, DynValue::Num(0), false, false, "LEADER"},
      {1, DynValue{}, false, false, "LEADER"},
      {2, DynValue::Num(3.264), false, false, "+3.264s"},
      {11, DynValue::Str("+1 LAP"), false, false, "+1 LAP"},
      {0, DynValue{}, true, false, "--"},
      {0, DynValue{}, false, true, "--"},
      {19, DynValue{}, false, false, "--"},
      {5, DynValue::Num(0), false, false, "LEADER"},
  };
  // A missing gap means the lead only for position 1: the row in position 19 without a gap or a
  // flag gets "--". A gap of 0 reads as the lead whatever the position, as the row in position 5
  // shows.
  for (const auto& c : cases) {
    models::SessionResult r;
    r.Position = c.position;
    r.GapToLeader = c.gap;
    r.DNF = c.dnf;
    r.DNS = c.dns;
    EXPECT_EQ(formatGap(r), c.want) << "P" << c.position;
  }
}

// Builds laps that carry nothing but a duration; nullopt makes a lap without a time.
std::vector<models::Lap> laps(std::vector<std::optional<double>> durations) {
  std::vector<models::Lap> out;
  for (auto d : durations) {
    models::Lap l;
    l.LapDuration = d;
    out.push_back(l);
  }
  return out;
}

// The fastest lap gets the tallest bar. With 90, 95 and 100, the middle lap lies at n = (95 - 90)
// / (100 - 90) = 0.5, and 7 * (1 - 0.5) + 0.5 = 4 picks the glyph four above U+2581, which is
// U+2585. The colour goes by n as well: green at 0, orange at 0.5, red at 1.
TEST_F(UtilTest, SparklineGlyphsAndBands) {
  auto c = cells(sparkline(laps({90, 95, 100}), 40));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].text, "█");
  EXPECT_EQ(c[0].fg, kGreen);
  EXPECT_EQ(c[1].text, "\u2585");
  EXPECT_EQ(c[1].fg, kOrange);
  EXPECT_EQ(c[2].text, "\u2581");
  EXPECT_EQ(c[2].fg, kRed);
  for (const auto& cell : c) {
    EXPECT_FALSE(cell.bold);
    EXPECT_TRUE(cell.bg.empty());
  }

  // A lap without a time keeps its place as a muted dot and is left out of min and max.
  c = cells(sparkline(laps({90, std::nullopt, 100, 0}), 40));
  // The 0 counts as no time, like the missing one. Taken as the minimum, it would turn the lap of
  // 90 into a slow one.
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[1].text, "·");
  EXPECT_EQ(c[1].fg, kMuted);
  // 100 is still the slowest timed lap, so it keeps the lowest bar.
  EXPECT_EQ(c[2].text, "\u2581");
  EXPECT_EQ(c[3].text, "·");

  // A width of 2 keeps the first two laps but still scales over all three. Scaled between 90 and
  // 95 alone, the second bar would be the lowest, U+2581.
  EXPECT_EQ(tui::StripAnsi(sparkline(laps({90, 95, 100}), 2)), "█\u2585");

  // n = 0.25 exactly falls in the second band; index 7*(0.75)+0.5 = 5.75 gives U+2586.
  c = cells(sparkline(laps({100, 101, 104}), 40));
  ASSERT_EQ(c.size(), 3u);
  // Here n = (101 - 100) / (104 - 100) = 0.25.
  EXPECT_EQ(c[1].text, "\u2586");
  EXPECT_EQ(c[1].fg, kGold);

  // Equal laps leave a range of 0, which cannot be divided by; they all count as fastest.
  c = cells(sparkline(laps({91.5, 91.5, 91.5}), 40));
  ASSERT_EQ(c.size(), 3u);
  for (const auto& cell : c) {
    EXPECT_EQ(cell.text, "█");
    EXPECT_EQ(cell.fg, kGreen);
  }
}

TEST_F(UtilTest, SparklineWithoutTimes) {
  // With no laps at all the dots fill the width asked for.
  std::string none = sparkline({}, 5);
  EXPECT_EQ(tui::StripAnsi(none), "·····");
  for (const auto& cell : cells(none)) EXPECT_EQ(cell.fg, kMuted);

  // With laps but no usable time there is one dot per lap, three here and not 40. A negative
  // duration is no time either.
  std::string untimed = sparkline(laps({std::nullopt, std::nullopt, -4}), 40);
  EXPECT_EQ(tui::StripAnsi(untimed), "···");
  for (const auto& cell : cells(untimed)) EXPECT_EQ(cell.fg, kMuted);

  // Neither a width of 0 nor a negative one may reach a repeat count.
  EXPECT_EQ(tui::StripAnsi(sparkline({}, 0)), "");
  EXPECT_EQ(tui::StripAnsi(sparkline({}, -3)), "");
}

// Names are matched exactly, capitals included, so "soft" is as unknown as "HYPERSOFT" and gets
// the muted question mark without bold.
TEST_F(UtilTest, TyreStyles) {
  struct Case {
    const char* compound;
    const char* letter;
    const char* bg;
    const char* fg;
    bool bold;
  } cases[] = {
      {"SOFT", "S", "#FF3333", "#000000", true}, {"MEDIUM", "M", "#FFD700", "#000000", true},
      {"HARD", "H", "#CCCCCC", "#000000", true}, {"INTERMEDIATE", "I", "#39B54A", "#000000", true},
      {"WET", "W", "#0080FF", "#000000", true},  {"soft", "?", "#2D2D44", "#9898A6", false},
      {"", "?", "#2D2D44", "#9898A6", false},    {"HYPERSOFT", "?", "#2D2D44", "#9898A6", false},
  };
  for (const auto& c : cases) {
    models::TyreCompound tc{c.compound};
    EXPECT_EQ(tyreAbbrev(tc), c.letter) << c.compound;
    tui::Style s = tyreBgStyle(tc);
    // The styles return an optional colour, so a missing one fails here instead of comparing as an
    // empty string.
    EXPECT_EQ(s.background(), std::optional<std::string>(c.bg)) << c.compound;
    EXPECT_EQ(s.foreground(), std::optional<std::string>(c.fg)) << c.compound;
    EXPECT_EQ(s.bold(), c.bold) << c.compound;
  }
}

// Eight arrows share the circle, 45 degrees each and centred on their direction, so the borders
// lie at 22.5, 67.5 and so on: 22 is still up, 23 already up and right. From 338 the arrow is up
// again, and 383 reads like 23.
TEST_F(UtilTest, WindArrow) {
  struct Case {
    int64_t deg;
    const char* want;
  } cases[] = {{0, "↑"},   {22, "↑"},  {23, "↗"},  {67, "↗"},  {68, "→"},  {135, "↘"},
               {180, "↓"}, {225, "↙"}, {270, "←"}, {293, "↖"}, {337, "↖"}, {338, "↑"},
               {359, "↑"}, {360, "↑"}, {383, "↗"}, {-1, "↑"},  {-22, "↑"}};
  for (const auto& c : cases) EXPECT_EQ(windArrow(c.deg), c.want) << c.deg;
  // Outside the compass range any arrow will do, but it must be one of the eight.
  const std::vector<std::string> all = {"↑", "↗", "→", "↘", "↓", "↙", "←", "↖"};
  // These would break a careless index: the remainder of a negative number is negative in C++, and
  // adding half a sector to INT64_MAX overflows.
  for (int64_t d :
       {int64_t{-23}, int64_t{-45}, int64_t{-67}, int64_t{-100000}, INT64_MIN, INT64_MAX}) {
    EXPECT_NE(std::find(all.begin(), all.end(), windArrow(d)), all.end()) << d;
  }
}

// A smaller position is better, so going from 5 to 3 is a gain of 2. No change is drawn as a dash
// and a blank, which keeps it two cells wide like a change of one digit.
TEST_F(UtilTest, RenderDelta) {
  struct Case {
    int64_t current, start;
    const char* text;
    const char* fg;
  } cases[] = {{3, 5, "▲2", kGreen},
               {5, 3, "▼2", kRed},
               {4, 4, "─ ", kMuted},
               {1, 20, "▲19", kGreen},
               {20, 1, "▼19", kRed}};
  for (const auto& c : cases) {
    std::string out = renderDelta(c.current, c.start);
    EXPECT_EQ(tui::StripAnsi(out), c.text) << c.current << " " << c.start;
    auto cs = cells(out);
    ASSERT_FALSE(cs.empty());
    EXPECT_EQ(cs[0].fg, c.fg);
  }
  // The largest difference that still fits: INT64_MAX - 1.
  EXPECT_EQ(tui::StripAnsi(renderDelta(1, INT64_MAX)), "▲9223372036854775806");
  // A position of 0 or less is none (a null from the service): no change can be told.
  for (auto [current, start] :
       {std::pair<int64_t, int64_t>{0, 5}, {5, 0}, {INT64_MIN, INT64_MAX}}) {
    // The last pair would overflow if it were subtracted, so the check for a missing position has
    // to come first.
    EXPECT_EQ(tui::StripAnsi(renderDelta(current, start)), "--") << current << " " << start;
  }
}

TEST_F(UtilTest, RenderPosition) {
  // The first three places have colours of their own, and first place is bold as well.
  EXPECT_EQ(cells(renderPosition(1)).at(0).fg, kGold);
  EXPECT_TRUE(cells(renderPosition(1)).at(0).bold);
  EXPECT_EQ(cells(renderPosition(2)).at(0).fg, "204;204;204");
  EXPECT_EQ(cells(renderPosition(3)).at(0).fg, kOrange);
  // Compared with its sequences left in: from fourth place on, the number comes back plain.
  EXPECT_EQ(renderPosition(4), "4");
  EXPECT_EQ(renderPosition(0), "--");
  EXPECT_EQ(renderPosition(-2), "--");
}

TEST_F(UtilTest, RenderPointsBar) {
  // Adds up the width of the bar drawn in one colour. Glyph and background must both have it, so a
  // stretch with only one of them set is not counted.
  auto count = [](const std::vector<Cell>& cs, const std::string& color) {
    int n = 0;
    for (const auto& c : cs) {
      if (c.fg == color && c.bg == color) n += tui::VisibleWidth(c.text);
    }
    return n;
  };
  // The bar colour #27F4D2 used below, in decimal.
  const std::string teal = "39;244;210";
  struct Case {
    double points, maxPoints;
    int width;
    int filled;
  } cases[] = {{50, 100, 10, 5}, {150, 100, 10, 10}, {99, 100, 10, 9},
               {0, 100, 10, 0},  {-5, 100, 10, 0},   {1, 3, 7, 2}};
  // The filled part is rounded down and kept within the bar: 99 of 100 fills 9 of 10, 1 of 3 fills
  // 2 of 7 (2.33), 150 of 100 fills 10 and -5 fills none.
  for (const auto& c : cases) {
    std::string bar = renderPointsBar(c.points, c.maxPoints, c.width, "#27F4D2");
    auto cs = cells(bar);
    EXPECT_EQ(tui::VisibleWidth(bar), c.width);
    // Filled and empty parts use the same glyph, so without colours the bar is one unbroken line.
    EXPECT_EQ(tui::StripAnsi(bar), [&] {
      std::string s;
      for (int i = 0; i < c.width; ++i) s += "━";
      return s;
    }());
    EXPECT_EQ(count(cs, teal), c.filled) << c.points;
    EXPECT_EQ(count(cs, kHighlight), c.width - c.filled) << c.points;
  }
  // A maximum of 0 cannot be divided by, and a width of 0 or less leaves nothing to draw; either
  // way the result is empty, not blanks.
  EXPECT_EQ(renderPointsBar(50, 0, 10, "#27F4D2"), "");
  EXPECT_EQ(renderPointsBar(50, 100, 0, "#27F4D2"), "");
  EXPECT_EQ(renderPointsBar(50, 100, -4, "#27F4D2"), "");
}

// For literals known to be valid: value() throws on a time that does not parse, which fails the
// test at once.
TimePoint at(const char* rfc) { return parseRFC3339(rfc).value(); }

TEST_F(UtilTest, MeetingStatus) {
  models::Meeting bare;
  bare.DateEnd = "2025-03-16";
  // An end given as a bare date covers that whole day. It runs out at midnight UTC after it, and
  // that instant itself still counts as not over; one second later the meeting is past.
  EXPECT_EQ(cells(meetingStatus(bare, at("2025-03-16T23:59:59Z"), false)).at(0).text, "○");
  EXPECT_EQ(cells(meetingStatus(bare, at("2025-03-17T00:00:00Z"), false)).at(0).text, "○");
  auto past = cells(meetingStatus(bare, at("2025-03-17T00:00:01Z"), false));
  EXPECT_EQ(past.at(0).text, "✓");
  EXPECT_EQ(past.at(0).fg, kGreen);

  models::Meeting full;
  // A full timestamp is taken to the second, with no day added.
  full.DateEnd = "2025-03-16T06:00:00+02:00";  // 04:00 UTC
  // The last argument marks the next meeting, which turns the muted circle into a red dot.
  auto next = cells(meetingStatus(full, at("2025-03-16T03:59:00Z"), true));
  EXPECT_EQ(next.at(0).text, "●");
  EXPECT_EQ(next.at(0).fg, kRed);
  auto later = cells(meetingStatus(full, at("2025-03-16T03:59:00Z"), false));
  EXPECT_EQ(later.at(0).text, "○");
  EXPECT_EQ(later.at(0).fg, kMuted);
  // Being over wins over being the next one.
  EXPECT_EQ(tui::StripAnsi(meetingStatus(full, at("2025-03-16T04:00:01Z"), true)), "✓");

  // A date followed by something that is not a timestamp still counts by its date.
  models::Meeting odd;
  odd.DateEnd = "2025-03-16 garbage";
  EXPECT_EQ(tui::StripAnsi(meetingStatus(odd, at("2025-03-18T00:00:00Z"), false)), "✓");

  // The clock's last day is still in the future.
  models::Meeting last;
  // A signed 64-bit count of nanoseconds ends within this day, at 23:47:16 UTC. Adding a day to
  // its midnight would overflow, and a wrapped result would make the meeting look past.
  last.DateEnd = "2262-04-11";
  EXPECT_EQ(tui::StripAnsi(meetingStatus(last, at("2025-03-18T00:00:00Z"), false)), "○");

  // An end without a readable date gives a single plain blank, even for the next meeting. The last
  // text has the right shape but names a day that does not exist.
  for (const char* bad : {"", "soon", "2025-3-16", "2025-02-30"}) {
    models::Meeting m;
    m.DateEnd = bad;
    EXPECT_EQ(meetingStatus(m, at("2025-03-18T00:00:00Z"), true), " ") << bad;
  }
}

// The ellipsis takes one of the n places: "Williams" cut to 5 is four letters and the sign. Below
// 1 the sign still appears, unless the text is empty. The pads cut what is too long without any
// sign, apart from padRightNoCut, and a negative width counts as 0.
TEST_F(UtilTest, CodePointCutsAndPads) {
  struct Case {
    const char* fn;
    const char* in;
    int n;
    const char* want;
  } cases[] = {
      {"truncate", "Williams", 5, "Will…"},
      {"truncate", "Haas", 4, "Haas"},
      {"truncate", "Williams", 1, "…"},
      {"truncate", "Williams", 0, "…"},
      {"truncate", "Williams", -1, "…"},
      {"truncate", "", 0, ""},
      {"truncate", "Pérez García", 6, "Pérez…"},
      {"truncate", "Hülkenberg", 10, "Hülkenberg"},
      {"padRight", "Mercedes", 4, "Merc"},
      {"padLeft", "Mercedes", 4, "Merc"},
      {"padRight", "ab", 4, "ab  "},
      {"padLeft", "ab", 4, "  ab"},
      {"padRight", "Pérez", 7, "Pérez  "},
      {"padLeft", "Pérez", 7, "  Pérez"},
      {"padRight", "Räikkönen", 3, "Räi"},
      {"padRight", "ab", 0, ""},
      {"padRight", "ab", -2, ""},
      {"padLeft", "ab", -2, ""},
      {"padRightNoCut", "Pérez", 7, "Pérez  "},
      {"padRightNoCut", "Räikkönen", 3, "Räikkönen"},
      {"padRightNoCut", "ab", -2, "ab"},
  };
  for (const auto& c : cases) {
    // Made a std::string so that == compares the letters and not two pointers.
    std::string fn = c.fn;
    std::string got = fn == "truncate"        ? truncate(c.in, c.n)
                      : fn == "padRight"      ? padRight(c.in, c.n)
                      : fn == "padRightNoCut" ? padRightNoCut(c.in, c.n)
                                              : padLeft(c.in, c.n);
    EXPECT_EQ(got, c.want) << fn << "(" << c.in << ", " << c.n << ")";
  }
  EXPECT_EQ(codePointCount("Pérez"), 5);
  // A flag is two code points, although it is drawn as one sign.
  EXPECT_EQ(codePointCount("🇬🇧"), 2);
  // Broken UTF-8 is counted byte by byte and never cut past its end.
  EXPECT_EQ(codePointCount("a\xC3"), 2);
  // The start of a three-byte character without its last byte counts as two.
  EXPECT_EQ(codePointCount("\xE2\x82"), 2);
  // The text ends inside a four-byte character. Its two bytes count separately, so a width of 2
  // keeps the 'a' and the first of them.
  EXPECT_EQ(padRight("a\xF0\x9F", 2), "a\xF0");
}

TEST_F(UtilTest, VisiblePads) {
  // The colour sequences add many bytes but no width. A pad that counted code points would take
  // the text for longer than 5 and add nothing.
  std::string styled = styleError.Render("abc");
  // These pads do not cut: text already as wide as asked, or wider, comes back unchanged.
  EXPECT_EQ(padRightVisible(styled, 2), styled);
  EXPECT_EQ(padLeftVisible(styled, 3), styled);
  EXPECT_EQ(tui::StripAnsi(padRightVisible(styled, 5)), "abc  ");
  EXPECT_EQ(tui::StripAnsi(padLeftVisible(styled, 5)), "  abc");
  // Wide characters count two cells.
  EXPECT_EQ(padRightVisible("日本", 6), "日本  ");
  // The flag fills two cells, so one blank makes three; "日本" above fills four and gets two.
  EXPECT_EQ(padLeftVisible("🇬🇧", 3), " 🇬🇧");
}

TEST_F(UtilTest, CountryFlag) {
  // Each letter becomes a regional indicator, counted from U+1F1E6 for A: G is 6 further on,
  // U+1F1EC, and B is 1 further on, U+1F1E7.
  EXPECT_EQ(countryFlag("GB"), "\U0001F1EC\U0001F1E7");
  EXPECT_EQ(countryFlag("gb"), countryFlag("GB"));
  EXPECT_EQ(countryFlag("nL"), "\U0001F1F3\U0001F1F1");
  // Without a full code the result is two blanks, as wide as a flag, so columns keep their places.
  EXPECT_EQ(countryFlag(""), "  ");
  EXPECT_EQ(countryFlag("G"), "  ");
  // Bytes that are not letters wrap like an 8-bit subtraction: '1' is 49, (49-65) mod 256 = 240.
  EXPECT_EQ(countryFlag("1A"), "\U0001F2D6\U0001F1E6");
  // One two-byte character upper-cased: é -> É (C3 89).
  EXPECT_EQ(countryFlag("é"), "\U0001F268\U0001F22E");
}

// Every country code in the recorded meetings, sessions and drivers, the venues' codes, and
// codes that are not countries.
TEST_F(UtilTest, CountryFlagOfOpenF1ThreeLetterCodes) {
  struct Case {
    const char* code;
    const char* flag;  // the two-letter code it stands for, or "" for two blanks
  } cases[] = {
      {"AUS", "AU"}, {"BEL", "BE"}, {"CAN", "CA"}, {"CHN", "CN"}, {"DEN", "DK"}, {"ESP", "ES"},
      {"FIN", "FI"}, {"FRA", "FR"}, {"GBR", "GB"}, {"GER", "DE"}, {"JPN", "JP"}, {"MEX", "MX"},
      {"MON", "MC"}, {"NED", "NL"}, {"SGP", "SG"}, {"THA", "TH"}, {"USA", "US"}, {"KSA", "SA"},
      {"UAE", "AE"}, {"BRN", "BH"}, {"ITA", "IT"}, {"AUT", "AT"}, {"HUN", "HU"}, {"AZE", "AZ"},
      {"QAT", "QA"}, {"BRA", "BR"}, {"NZL", "NZ"}, {"ARG", "AR"}, {"jpn", "JP"}, {"XYZ", ""},
      {"GB1", ""},   {"JAPAN", ""}, {"JP", "JP"},
  };
  for (const auto& c : cases) {
    // The expected flag comes from the two-letter form, which the test above checks against
    // literal code points.
    const std::string want = *c.flag ? countryFlag(c.flag) : "  ";
    EXPECT_EQ(countryFlag(c.code), want) << c.code;
    // Flag or blanks, the width is 2 for every code in the table.
    EXPECT_EQ(tui::VisibleWidth(countryFlag(c.code)), 2) << c.code;
  }
  // One three-letter code is also compared with literal code points, so this test does not rest on
  // countryFlag alone.
  EXPECT_EQ(countryFlag("JPN"), "\U0001F1EF\U0001F1F5");
  // Two code points, two cells: padding by code points keeps table columns exact.
  EXPECT_EQ(padRight(countryFlag("NED") + " Zandvoort", 13), countryFlag("NED") + " Zandvoort ");
}

TEST_F(UtilTest, HelpBar) {
  // A hint is split at its first blank into a bold key and a muted description. "esc" has no
  // blank, so the whole of it is drawn as a description.
  std::string bar = helpBar({"j/k navigate", "esc"});
  EXPECT_EQ(tui::StripAnsi(bar), " j/k navigate  │  esc ");
  auto cs = cells(bar);
  // Looks for a run with exactly this text. The pointer leads into cs, which must therefore stay
  // unchanged while the results are in use.
  auto find = [&](const std::string& t) -> const Cell* {
    for (const auto& c : cs) {
      if (c.text == t) return &c;
    }
    return nullptr;
  };
  const Cell* key = find("j/k");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->fg, "255;255;255");
  EXPECT_TRUE(key->bold);
  const Cell* desc = find("navigate");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->fg, kMuted);
  EXPECT_FALSE(desc->bold);
  const Cell* esc = find("esc");
  ASSERT_NE(esc, nullptr);
  EXPECT_EQ(esc->fg, kMuted);
  EXPECT_FALSE(esc->bold);
  // The whole line lies on the help background.
  for (const auto& c : cs) EXPECT_EQ(c.bg, "27;27;47") << c.text;

  // A hint that starts with a blank has an empty key: the text is kept, blank included, and
  // nothing is bold. In "a b c" only the first blank splits.
  EXPECT_EQ(tui::StripAnsi(helpBar({" lead", "a b c"})), "  lead  │  a b c ");
  EXPECT_TRUE(cells(helpBar({" lead"})).size() >= 1);
  for (const auto& c : cells(helpBar({" lead"}))) EXPECT_FALSE(c.bold) << c.text;
  EXPECT_EQ(tui::StripAnsi(helpBar({})), "  ");
}

// Fitted help lines are kept per width and look: a new width, colour profile or palette builds
// them again, and coming back gives what was built first.
TEST_F(UtilTest, FittedHelpLinesFollowWidthColoursAndPalette) {
  const std::vector<std::string> hints = {"j/k navigate", "enter select", "esc back", "q quit"};
  // On one line the four hints take 55 cells: 38 for the texts, 15 for three separators and 2 at
  // the ends. That fits into 80 but not into 40, where a line break must appear.
  const std::string wide = helpBar(hints, 80);
  EXPECT_EQ(tui::StripAnsi(wide), " j/k navigate  │  enter select  │  esc back  │  q quit ");
  EXPECT_NE(tui::StripAnsi(helpBar(hints, 40)).find('\n'), std::string::npos);
  // The palette is shared by the whole process. It is set back right after the one call that needs
  // the light one, ahead of the checks.
  UsePalette(kLightPalette);
  const std::string light = helpBar(hints, 80);
  UsePalette(kDarkPalette);
  EXPECT_NE(light, wide);
  tui::SetColorProfile(tui::ColorProfile::None);
  // Same hints and width as the first call. A line kept under those two alone would come back with
  // its colours.
  const std::string plain = helpBar(hints, 80);
  EXPECT_EQ(plain.find("38;2;"), std::string::npos) << plain;
  EXPECT_EQ(tui::StripAnsi(plain), tui::StripAnsi(wide));
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  // Also shows that the palette and the profile are back as they were for the tests that follow.
  EXPECT_EQ(helpBar(hints, 80), wide);
}

TEST_F(UtilTest, Divider) {
  std::string forty;
  // The line drawn for a width of 0 or less is 40 cells long.
  for (int i = 0; i < 40; ++i) forty += "─";
  EXPECT_EQ(tui::StripAnsi(divider(0)), forty);
  EXPECT_EQ(tui::StripAnsi(divider(-1)), forty);
  EXPECT_EQ(tui::StripAnsi(divider(3)), "───");
  EXPECT_EQ(cells(divider(3)).at(0).fg, kMuted);
}

// Names are matched by the parts they contain, whatever the case, so sponsors' words around them
// do no harm. The order of the checks matters: "Red Bull Racing Bulls" contains both teams' names
// and must come out as Racing Bulls. "RB" alone is not enough for a match, and unknown names get
// the muted grey.
TEST_F(UtilTest, TeamColorFromName) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"Red Bull Racing", "#3671C6"},
      {"Oracle Red Bull Racing", "#3671C6"},
      {"Racing Bulls", "#6692FF"},
      {"Visa Cash App Racing Bulls F1 Team", "#6692FF"},
      {"Red Bull Racing Bulls", "#6692FF"},
      {"RB F1 Team", "#6692FF"},
      {"RB", "#9898A6"},
      {"AlphaTauri", "#6692FF"},
      {"Mercedes", "#27F4D2"},
      {"MERCEDES-AMG", "#27F4D2"},
      {"Ferrari", "#E8002D"},
      {"McLaren", "#FF8000"},
      {"Aston Martin", "#229971"},
      {"Alpine", "#FF87BC"},
      {"Williams", "#64C4FF"},
      {"Haas F1 Team", "#B6BABD"},
      {"Kick Sauber", "#52E252"},
      {"Alfa Romeo", "#52E252"},
      {"Stake F1 Team", "#52E252"},
      {"Cadillac", "#9898A6"},
      {"", "#9898A6"},
  };
  // As drawn: each made readable on the palette (Red Bull's, Ferrari's and Aston Martin's are
  // lightened on the dark one).
  for (const auto& c : cases) {
    // The table holds the colours before they are adapted, so the expected value goes through
    // ReadableColor as well.
    EXPECT_EQ(teamColorFromName(c.name), ReadableColor(c.want)) << c.name;
  }
  // Literals, because the loop would also pass if ReadableColor changed nothing: this colour is
  // lightened, while the next is readable already and stays.
  EXPECT_EQ(teamColorFromName("Red Bull Racing"), "#729CD7");
  EXPECT_EQ(teamColorFromName("Mercedes"), "#27F4D2");
}

// An offset needs two-digit hours; the sign and the seconds may be left out. One digit, 25 hours
// or a trailing letter make it no offset at all, and then the label names the local clock even
// when the track's is chosen.
TEST_F(UtilTest, GMTOffsetsAndTheClockLabel) {
  struct Case {
    const char* text;
    std::optional<int> seconds;
    const char* trackLabel;  // with the track clock chosen
  } cases[] = {
      {"09:00:00", 9 * 3600, "Track Time · UTC+9"},
      {"-04:00:00", -4 * 3600, "Track Time · UTC-4"},
      {"05:30:00", 5 * 3600 + 1800, "Track Time · UTC+5:30"},
      {"+01:00", 3600, "Track Time · UTC+1"},
      {"00:00:00", 0, "Track Time · UTC+0"},
      {"", std::nullopt, "Local Time · JST"},  // no offset: the local clock, named as such
      {"9:00:00", std::nullopt, "Local Time · JST"},
      {"25:00:00", std::nullopt, "Local Time · JST"},
      {"09:00:00Z", std::nullopt, "Local Time · JST"},
  };
  // A zone other than UTC, so that local time cannot be mistaken for an unconverted one: 06:37 UTC
  // is 15:37 in Tokyo.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  const TimePoint t = *parseRFC3339("2026-03-28T06:37:00Z");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseGMTOffset(c.text), c.seconds);
    EXPECT_EQ(clockLabel(c.text), "Local Time · JST") << "the local clock until t";
    EXPECT_EQ(formatShown(t, c.text, "%H:%M"), "15:37");
    // The choice of clock is shared by the process. It goes back to local at the end of each
    // round, because the next round starts by checking the local clock.
    setShownClock(ShownClock::Track);
    EXPECT_EQ(clockLabel(c.text), c.trackLabel);
    // Without an offset there is no track time to compute, so only the label is checked.
    if (c.seconds)
      EXPECT_EQ(formatShown(t, c.text, "%H:%M"), formatInOffset(t, *c.seconds, "%H:%M"));
    setShownClock(ShownClock::Local);
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

// A team reads in its drivers' TeamColour of the session in every table, whatever its name says.
TEST_F(UtilTest, SessionTeamColorPrefersTheDriversColour) {
  models::Driver gasly, colapinto, perez;
  gasly.TeamName = colapinto.TeamName = "Alpine";
  // Sent without the '#' that the drawn colour has.
  colapinto.TeamColour = "00A1E8";  // the first driver of the team has none
  perez.TeamName = "Cadillac";
  // A std::map is read in order of its keys, so car 10, which has no colour, comes before car 43.
  // The search has to go on past it instead of settling for the team's name.
  const std::map<int64_t, models::Driver> drivers = {{10, gasly}, {43, colapinto}, {11, perez}};
  EXPECT_EQ(sessionTeamColor("Alpine", drivers), ReadableColor("#00A1E8"));
  EXPECT_EQ(sessionTeamColor("Alpine", drivers), driverTeamColor(colapinto));
  // Cadillac's driver is found but has no colour, and the name is not a known one either, so the
  // muted grey remains.
  EXPECT_EQ(sessionTeamColor("Cadillac", drivers), "#9898A6") << "no colour sent: the name's";
  EXPECT_EQ(sessionTeamColor("Williams", drivers), "#64C4FF") << "no driver: the name's";
}

TEST_F(UtilTest, Sprintf) {
  EXPECT_EQ(Sprintf("%d:%06.3f", 1, 23.456), "1:23.456");
  // Long enough to outgrow a modest fixed buffer: the result has 1002 characters and must arrive
  // complete.
  std::string big(1000, 'x');
  EXPECT_EQ(Sprintf("<%s>", big.c_str()), "<" + big + ">");
  EXPECT_EQ(Sprintf("%s", ""), "");
}

// Capitals and modifiers are part of a key's name: "K" scrolls the race detail while "k" moves up,
// and "ctrl+d" is not "d". The name must match in full, so "[q]" is not "q".
TEST_F(UtilTest, MatchKey) {
  struct Case {
    const char* key;
    const KeyBinding* binding;
    bool want;
  } cases[] = {
      {"q", &GlobalKeys.Quit, true},
      {"ctrl+c", &GlobalKeys.Quit, true},
      {"alt+q", &GlobalKeys.Quit, false},
      {"Q", &GlobalKeys.Quit, false},
      {"[q]", &GlobalKeys.Quit, false},
      {"K", &RaceDetailKeys.ScrollUp, true},
      {"K", &GlobalKeys.Up, false},
      {"k", &GlobalKeys.Up, true},
      {"k", &RaceDetailKeys.ScrollUp, false},
      {"J", &RaceDetailKeys.ScrollDown, true},
      {"J", &GlobalKeys.Down, false},
      {"G", &GlobalKeys.GoBottom, true},
      {"G", &GlobalKeys.GoTop, false},
      {"g", &GlobalKeys.GoTop, true},
      {"home", &GlobalKeys.GoTop, true},
      {"end", &GlobalKeys.GoBottom, true},
      {"d", &StandingsKeys.DriverView, true},
      {"ctrl+d", &StandingsKeys.DriverView, false},
      {"ctrl+d", &GlobalKeys.HalfDown, true},
      {"d", &GlobalKeys.HalfDown, false},
      {"right", &GlobalKeys.NextTab, true},
      {"tab", &GlobalKeys.NextTab, true},
      {"left", &GlobalKeys.PrevTab, true},
      {"shift+tab", &GlobalKeys.PrevTab, true},
      {"alt+j", &GlobalKeys.Down, false},
      {"[", &RaceDetailKeys.PrevSession, true},
      {"]", &RaceDetailKeys.NextSession, true},
      {"esc", &GlobalKeys.Back, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchKey(tui::KeyFromName(c.key), *c.binding), c.want) << c.key;
  }
  // A key with Alt held names itself "alt+..." and so matches nothing.
  tui::KeyMsg altQ{.name = "", .runes = "q", .alt = true, .paste = false};
  EXPECT_FALSE(matchKey(altQ, GlobalKeys.Quit));
  // Pasted text must not act as commands, or a pasted "q" would quit the program.
  tui::KeyMsg pasted{.name = "", .runes = "q", .alt = false, .paste = true};
  EXPECT_FALSE(matchKey(pasted, GlobalKeys.Quit));
  // A binding without keys matches nothing.
  EXPECT_FALSE(matchKey(tui::KeyFromName("q"), KeyBinding{}));
}

TEST_F(UtilTest, Clock) {
  auto fixed = at("2026-05-01T12:00:00Z");
  SetClockForTesting([fixed] { return fixed; });
  EXPECT_EQ(Now(), fixed);
  // An empty function stands for the real clock.
  SetClockForTesting({});
  auto real = Now();
  EXPECT_LT(duration_cast<seconds>(real - tui::Clock::now()).count(), 5);
  // The check above only bounds the clock from ahead; this one makes sure it has not stayed at
  // zero or in the distant past.
  EXPECT_GT(real, fixed - hours(24 * 365 * 10));
}

// The time is stored in UTC and the offset is returned beside it: 18:00 at +03:00 is the same
// instant as 15:00Z, with 10800 seconds kept. Fractions go to nine digits and further ones are cut
// off, not rounded. Times before 1970 are negative.
TEST_F(UtilTest, ParseRFC3339) {
  struct Case {
    const char* in;
    int64_t unixNanos;
    int offset;
  } cases[] = {
      {"2024-03-02T15:00:00Z", 1709391600'000000000, 0},
      {"2024-03-02T15:00:00z", 1709391600'000000000, 0},
      {"2024-03-02t15:00:00+00:00", 1709391600'000000000, 0},
      {"2024-03-02 15:00:00+00:00", 1709391600'000000000, 0},
      {"2024-03-02T18:00:00+03:00", 1709391600'000000000, 10800},
      {"2024-03-02T09:30:00-05:30", 1709391600'000000000, -19800},
      {"2024-03-02T15:04:07.123000+00:00", 1709391847'123000000, 0},
      {"2024-03-02T15:04:07.5Z", 1709391847'500000000, 0},
      {"2024-03-02T15:04:07.123456789Z", 1709391847'123456789, 0},
      {"2024-03-02T15:04:07.1234567891234Z", 1709391847'123456789, 0},
      {"2024-02-29T00:00:00Z", 1709164800'000000000, 0},
      {"1970-01-01T00:00:00Z", 0, 0},
      {"1969-12-31T23:59:59Z", -1'000000000, 0},
  };
  for (const auto& c : cases) {
    auto t = parseRFC3339WithOffset(c.in);
    // Stops the test on a failure, because the lines below read the value.
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(duration_cast<nanoseconds>(t->time.time_since_epoch()).count(), c.unixNanos) << c.in;
    EXPECT_EQ(t->offsetSeconds, c.offset) << c.in;
    EXPECT_EQ(parseRFC3339(c.in), t->time);
  }
  // Every field needs its full number of digits and a value in range, the offset is required and
  // needs its colon, and nothing may follow it. Days are checked against the month and the leap
  // year, so 29 February passes in 2024 and fails in 2023.
  for (const char* bad : {"",
                          "2024-03-02",
                          "2024-03-02T15:00:00",
                          "2024-03-02T15:00Z",
                          "2024-03-02T15:00:00+0000",
                          "2024-03-02T15:00:00+00",
                          "2024-3-02T15:00:00Z",
                          "2024-03-02X15:00:00Z",
                          "2024-03-02T15:00:00.Z",
                          "2024-02-30T00:00:00Z",
                          "2023-02-29T00:00:00Z",
                          "2024-13-01T00:00:00Z",
                          "2024-00-01T00:00:00Z",
                          "2024-03-02T24:00:00Z",
                          "2024-03-02T15:60:00Z",
                          "2024-03-02T15:00:60Z",
                          "2024-03-02T15:00:00+24:00",
                          "2024-03-02T15:00:00+01:60",
                          "2024-03-02T15:00:00Zjunk",
                          "2024-03-02T15:00:00 Z",
                          "+024-03-02T15:00:00Z",
                          "2024-03-02T15:00:00.12a+00:00"}) {
    EXPECT_FALSE(parseRFC3339(bad)) << bad;
  }
}

// Only the first ten characters count: a time, an offset or other text after them changes nothing,
// and the result is midnight UTC of that day.
TEST_F(UtilTest, ParseISODate) {
  struct Case {
    const char* in;
    int64_t unixSeconds;
  } cases[] = {{"2025-03-16", 1742083200},
               {"2025-03-16T14:00:00+00:00", 1742083200},
               {"2025-03-16garbage", 1742083200},
               {"2024-02-29", 1709164800}};
  for (const auto& c : cases) {
    auto t = parseISODate(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(duration_cast<seconds>(t->time_since_epoch()).count(), c.unixSeconds) << c.in;
  }
  // "2025-03-1a" has ten characters with the dashes in place, so every digit has to be checked,
  // not just the length.
  for (const char* bad : {"", "2025-03-1", "2025/03/16", "2025-3-16x", "2025-02-29", "2025-04-31",
                          "abcd-ef-gh", "2025-03-1a"}) {
    EXPECT_FALSE(parseISODate(bad)) << bad;
  }
}

// Sets TZ (and a locale other than English when the machine has one) for one test and puts the
// previous values back afterwards.
class LocalTimeTest : public UtilTest {
 protected:
  void SetUp() override {
    UtilTest::SetUp();
    // Copied, because the pointer from getenv need not stay valid once the variable is set again.
    if (const char* tz = std::getenv("TZ")) oldTZ_ = tz;
    // Called with a null pointer, setlocale only reports the locale. The text is copied, as a
    // later call may overwrite it.
    if (const char* l = std::setlocale(LC_ALL, nullptr)) oldLocale_ = l;
    // Takes the first of these that is installed, so that names of days and months taken from the
    // C library would come out in another language and fail the tests.
    for (const char* loc : {"de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8", "de_DE", "fr_FR"}) {
      if (std::setlocale(LC_ALL, loc)) {
        foreignLocale_ = loc;
        break;
      }
    }
  }
  void TearDown() override {
    // An unset TZ and an empty one mean different things to the C library, so an absent variable
    // is removed again, not set to "".
    if (oldTZ_) {
      setenv("TZ", oldTZ_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library read the restored variable.
    tzset();
    std::setlocale(LC_ALL, oldLocale_.c_str());
    UtilTest::TearDown();
  }
  static void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // Empty when TZ was not set before the test.
  std::optional<std::string> oldTZ_;
  std::string oldLocale_ = "C";
  // Stays empty when none of the locales tried is installed; the tests then still run, under the C
  // locale.
  std::string foreignLocale_;
};

TEST_F(LocalTimeTest, FormatLocalInZones) {
  if (foreignLocale_.empty()) {
    std::cout << "no non-English locale installed; checking English names under C\n";
  }
  auto t = at("2025-03-15T16:05:09Z");  // a Saturday
  struct Case {
    const char* zone;
    const char* pattern;
    const char* want;
  } cases[] = {
      {"UTC", "%a %d %b", "Sat 15 Mar"},
      {"UTC", "%H:%M", "16:05"},
      {"UTC", "%A %e %B %Y %m %S %%", "Saturday 15 March 2025 03 09 %"},
      {"Asia/Tokyo", "%a %d %b %H:%M", "Sun 16 Mar 01:05"},
      {"Asia/Tokyo", "%A, %B %e", "Sunday, March 16"},
      {"America/New_York", "%a %e %b %H:%M", "Sat 15 Mar 12:05"},
      {"UTC", "100%", "100%"},
      {"UTC", "%q", "%q"},
  };
  // The names must be English in every zone, whatever the locale. Tokyo is nine hours ahead, so
  // 16:05 on Saturday is already 01:05 on Sunday there. A lone '%' at the end and an unknown
  // letter are kept as they stand.
  for (const auto& c : cases) {
    useZone(c.zone);
    EXPECT_EQ(formatLocal(t, c.pattern), c.want) << c.zone << " " << c.pattern;
  }
  useZone("UTC");
  // %e gives the day without padding, %d with two digits.
  EXPECT_EQ(formatLocal(at("2025-01-05T00:00:00Z"), "%a %e %b|%d"), "Sun 5 Jan|05");
  // All twelve months and all seven days are collected into one string each, so a single
  // comparison covers the names and their order. The zone has to be UTC here: west of it, midnight
  // on the 1st falls in the month before.
  std::string months, days;
  for (int m = 1; m <= 12; ++m) {
    months += formatLocal(parseISODate(Sprintf("2025-%02d-01", m)).value(), "%b %B ");
  }
  EXPECT_EQ(months,
            "Jan January Feb February Mar March Apr April May May Jun June Jul July Aug August "
            "Sep September Oct October Nov November Dec December ");
  // 5 January 2025 is a Sunday, so the seven days run from there to Saturday.
  for (int d = 5; d <= 11; ++d) {
    days += formatLocal(parseISODate(Sprintf("2025-01-%02d", d)).value(), "%a %A ");
  }
  EXPECT_EQ(days,
            "Sun Sunday Mon Monday Tue Tuesday Wed Wednesday Thu Thursday Fri Friday Sat "
            "Saturday ");
}

// The zone is loaded once and reloaded only when TZ changes, so a new TZ takes effect even
// without a tzset() of the caller's own.
TEST_F(LocalTimeTest, FormatLocalFollowsTZChangesWithoutTzset) {
  auto t = at("2025-03-15T16:05:09Z");
  // Tokyo comes twice to cover a call with no change in between, and UTC returns at the end to
  // show that an earlier zone can be taken up again.
  const char* zones[][2] = {{"UTC", "16:05"},
                            {"Asia/Tokyo", "01:05"},
                            {"Asia/Tokyo", "01:05"},
                            {"America/New_York", "12:05"},
                            {"UTC", "16:05"}};
  for (const auto& z : zones) {
    setenv("TZ", z[0], 1);
    EXPECT_EQ(formatLocal(t, "%H:%M"), z[1]) << z[0];
  }
  // 20:00 UTC on the last day of 2025 is 05:00 on 1 January in Tokyo, so the year depends on the
  // zone alone.
  auto newYearUTC = at("2025-12-31T20:00:00Z");
  SetClockForTesting([newYearUTC] { return newYearUTC; });
  EXPECT_EQ(currentYear(), 2025);
  setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(currentYear(), 2026);
}

TEST_F(LocalTimeTest, FormatInOffsetIgnoresZone) {
  // The zone is one that would show: local time would read 22:04, while the result must be the
  // 15:04:07 of the timestamp's own offset.
  useZone("Asia/Tokyo");
  auto t = parseRFC3339WithOffset("2024-03-02T15:04:07.123000+02:00").value();
  EXPECT_EQ(formatInOffset(t.time, t.offsetSeconds, "%H:%M:%S"), "15:04:07");
  EXPECT_EQ(formatInOffset(t.time, 0, "%H:%M %a"), "13:04 Sat");
}

// The settings in force for one test, the defaults again after it.
class WithSettings {
 public:
  explicit WithSettings(Settings s) { SetCurrentSettings(std::move(s)); }
  // Restores the defaults, not the settings that were in force before, so two of these must not be
  // nested.
  ~WithSettings() { SetCurrentSettings({}); }
};

// Differs from the defaults in the clock only, so nothing else can cause a difference in the
// results.
Settings twelveHour() {
  Settings s;
  s.clock12 = true;
  return s;
}

// Differs from the defaults in the units only.
Settings imperial() {
  Settings s;
  s.imperial = true;
  return s;
}

// Midnight is 12 AM and noon 12 PM; the hour keeps two digits so that columns of times line up.
TEST_F(LocalTimeTest, TimesOfDayFollowTheClockSetting) {
  useZone("UTC");
  struct Case {
    const char* at;
    const char* h24;
    const char* h12;
    const char* h12seconds;
  } cases[] = {
      {"2025-03-15T00:05:09Z", "00:05", "12:05 AM", "12:05:09 AM"},
      {"2025-03-15T09:30:00Z", "09:30", "09:30 AM", "09:30:00 AM"},
      {"2025-03-15T11:59:59Z", "11:59", "11:59 AM", "11:59:59 AM"},
      {"2025-03-15T12:00:00Z", "12:00", "12:00 PM", "12:00:00 PM"},
      {"2025-03-15T13:05:09Z", "13:05", "01:05 PM", "01:05:09 PM"},
      {"2025-03-15T23:59:00Z", "23:59", "11:59 PM", "11:59:00 PM"},
  };
  for (const Case& c : cases) {
    const TimePoint t = at(c.at);
    // The 24-hour checks have to come before the WithSettings below, which stays in force until
    // the end of the round.
    EXPECT_EQ(formatLocal(t, timeOfDayPattern()), c.h24) << c.at;
    // Characters 11 to 18 of the timestamp are its time of day, which in UTC is just what the
    // 24-hour form shows.
    EXPECT_EQ(formatLocal(t, timeOfDayPattern(true)), std::string(c.at).substr(11, 8)) << c.at;
    WithSettings twelve(twelveHour());
    EXPECT_EQ(formatLocal(t, timeOfDayPattern()), c.h12) << c.at;
    EXPECT_EQ(formatLocal(t, timeOfDayPattern(true)), c.h12seconds) << c.at;
    // The zone is UTC, so moving the instant by nine hours must give the same hour and half of the
    // day as an offset of nine hours.
    EXPECT_EQ(formatInOffset(t, 9 * 3600, "%I %p"), formatLocal(t + hours(9), "%I %p")) << c.at;
  }
  EXPECT_EQ(formatTimeOfDay(0, 0), "00:00");
  EXPECT_EQ(formatTimeOfDay(17, 45), "17:45");
  // Holds to the end of the test, so the track clock below is checked in the 12-hour form too.
  WithSettings twelve(twelveHour());
  EXPECT_EQ(formatTimeOfDay(0, 0), "12:00 AM");
  EXPECT_EQ(formatTimeOfDay(17, 45), "05:45 PM");
  // The track clock takes the same form.
  setShownClock(ShownClock::Track);
  // 16:05 UTC plus the track's nine hours is 01:05 on the next day.
  EXPECT_EQ(formatShown(at("2025-03-15T16:05:09Z"), "09:00:00", timeOfDayPattern()), "01:05 AM");
  // The choice of clock outlives the test, so it is set back here.
  setShownClock(ShownClock::Local);
}

// Readings come in °C and m/s; imperial units show °F and mph, cut to "--" like any reading too
// wide for its cell.
TEST(UnitsTest, WeatherReadingsFollowTheUnitsSetting) {
  struct Case {
    std::optional<double> value;
    const char *metricTemp, *imperialTemp, *metricWind, *imperialWind;
  } cases[] = {
      {23.5, "23.5°C", "74.3°F", "23.5m/s", "52.6mph"},
      {0.0, "0.0°C", "32.0°F", "0.0m/s", "0.0mph"},
      {-40.0, "-40.0°C", "-40.0°F", "-40.0m/s", "-89.5mph"},
      {3.4, "3.4°C", "38.1°F", "3.4m/s", "7.6mph"},
      {1000.0, "1000.0°C", "1832.0°F", "--", "--"},  // "1000.0m/s" is 9 cells
      {std::nullopt, "--", "--", "--", "--"},
      {std::numeric_limits<double>::quiet_NaN(), "--", "--", "--", "--"},
  };
  // The width given is 8 cells. 1000 degrees still fits in both units, at exactly 8, but the wind
  // speeds take 9 and become "--" instead of a cut number. At -40 both temperature scales agree,
  // so only the unit changes.
  for (const Case& c : cases) {
    const std::string v = c.value ? std::to_string(*c.value) : "none";
    EXPECT_EQ(temperatureReading(c.value, 8), c.metricTemp) << v;
    EXPECT_EQ(windSpeedReading(c.value, 8), c.metricWind) << v;
    // Set after the metric checks, and undone at the end of each round so that the next one starts
    // in metric units.
    WithSettings units(imperial());
    EXPECT_EQ(temperatureReading(c.value, 8), c.imperialTemp) << v;
    EXPECT_EQ(windSpeedReading(c.value, 8), c.imperialWind) << v;
  }
}

TEST(UnitsTest, LiveTemperaturesFollowTheUnitsSetting) {
  struct Case {
    const char *text, *metric, *imperial;
  } cases[] = {
      {"23.5", "23.5°", "74.3°F"},
      {"-0.5", "-0.5°", "31.1°F"},  // below freezing
      {"41", "41°", "105.8°F"},     // no decimals from the service
      // Not a number: as it came.
      {"warm", "warm°", "warm°"},
      {"23.5x", "23.5x°", "23.5x°"},
  };
  // The live readings arrive as text. In metric units the text is kept and only gets a degree
  // sign, so "41" gains no decimals; the conversion gives one: 41 * 1.8 + 32 = 105.8. The whole
  // text has to be a number, so "23.5x" stays unconverted in both.
  for (const Case& c : cases) {
    EXPECT_EQ(liveTemperature(c.text), c.metric) << c.text;
    WithSettings units(imperial());
    EXPECT_EQ(liveTemperature(c.text), c.imperial) << c.text;
  }
}

// The year is that of the local date: the same instant falls in 2025 in UTC and in 2026 in Tokyo.
TEST_F(LocalTimeTest, CurrentYearFollowsClockAndZone) {
  auto newYearUTC = at("2025-12-31T20:00:00Z");
  SetClockForTesting([newYearUTC] { return newYearUTC; });
  useZone("UTC");
  EXPECT_EQ(currentYear(), 2025);
  useZone("Asia/Tokyo");
  EXPECT_EQ(currentYear(), 2026);
}

}  // namespace
}  // namespace lapdeck::ui
