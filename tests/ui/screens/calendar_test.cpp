// Tests of the Calendar tab: its table, cursor, next-race mark and Enter.
#include "ui/screens/calendar.hpp"

#include <gtest/gtest.h>

#include "click_test_support.hpp"
#include "season_test_support.hpp"
#include "tui/style.hpp"
#include "ui/common/format.hpp"

namespace lapdeck::ui {
namespace {

using namespace season_test;

// The country cell: the flag of OpenF1's code (two cells), a blank and the name, padded.
std::string C(const char* code, const std::string& name, int width) {
  return padRight(countryFlag(code) + " " + name, width);
}

class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tui::SetColorProfile(tui::ColorProfile::TrueColor);
    SetZone("UTC");
    backend.server.Serve("/v1/meetings?year=2025", SeasonFixture("meetings_year-2025.json"));
  }

  // A model of 2025 with the given terminal size, loaded through its own fetch command.
  CalendarModel Loaded(int width, int height) {
    CalendarModel m = NewCalendarModel(backend.client, 2025);
    tui::Cmd init = m.Init();
    EXPECT_EQ(init.children().size(), 2u);
    if (width || height) m.Update(tui::WindowSizeMsg{width, height});
    m.Update(Exec(init.children().at(1)));
    return m;
  }

  Backend backend;
  FixedClock clock{At("2025-04-25T12:00:00Z")};
};

TEST_F(CalendarTest, WideTableMarksTheNextRaceAndOpensOnIt) {
  CalendarModel m = Loaded(100, 21);  // 18 rows to fill: 10 table rows
  ASSERT_FALSE(m.loading);
  ASSERT_EQ(m.meetings.size(), 24u);
  EXPECT_EQ(m.cursor, 5);  // Miami: the first meeting starting after now
  EXPECT_EQ(m.scroll, 0);

  auto lines = Trimmed(m.View());
  ASSERT_GE(lines.size(), 18u);
  EXPECT_EQ(lines[0], "  FORMULA 1 2025 RACE CALENDAR");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2],
            Row({"RD ", "S", P("GRAND PRIX", 30), P("CIRCUIT", 22), P("COUNTRY", 18), "DATES"}));
  EXPECT_EQ(lines[3], "  " + Repeat("─", 94));
  EXPECT_EQ(lines[4], Row({"R1 ", "✓", P("Australian Grand Prix", 30), P("Melbourne", 22),
                           C("AU", "Australia", 18), "Mar 14-16"}));
  EXPECT_EQ(lines[8], Row({"R5 ", "✓", P("Saudi Arabian Grand Prix", 30), P("Jeddah", 22),
                           C("SA", "Saudi Arabia", 18), "Apr 18-20"}));
  EXPECT_EQ(lines[9], Row({"R6 ", "●", P("Miami Grand Prix", 30), P("Miami", 22),
                           C("US", "United States", 18), "May 2-4"}));
  EXPECT_EQ(lines[10], Row({"R7 ", "○", P("Emilia Romagna Grand Prix", 30), P("Imola", 22),
                            C("IT", "Italy", 18), "May 16-18"}));
  EXPECT_EQ(lines[12], Row({"R9 ", "○", P("Spanish Grand Prix", 30), P("Catalunya", 22),
                            C("ES", "Spain", 18), "May 30 - Jun 1"}));
  EXPECT_EQ(lines[13], Row({"R10", "○", P("Canadian Grand Prix", 30), P("Montreal", 22),
                            C("CA", "Canada", 18), "Jun 13-15"}));
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], "  Showing 1-10 of 24 races");
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(
      lines[17],
      " y season  │  j/k navigate  │  g/G top/bottom  │  ^d/^u page  │  enter select  │  q quit");
  EXPECT_EQ(lines.size(), 18u);
}

TEST_F(CalendarTest, NextRaceAndCursorRowColours) {
  CalendarModel m = Loaded(100, 21);  // 18 rows to fill: 10 table rows
  const std::string red = "38;2;255;106;92", selectedBg = "48;2;45;45;68", white = "38;2;255;255;255";
  std::string view = m.View();
  std::string next = RawLineWith(view, "R6 ");
  EXPECT_NE(next.find(red), std::string::npos) << "round label of the next race in red";
  EXPECT_NE(next.find(selectedBg), std::string::npos) << "the cursor opens on the next race";
  EXPECT_EQ(RawLineWith(view, "R5 ").find(red), std::string::npos);
  EXPECT_NE(RawLineWith(view, "R5 ").find("38;2;0;210;106"), std::string::npos) << "green ✓";

  m.Update(tui::KeyFromName("k"));
  view = m.View();
  next = RawLineWith(view, "R6 ");
  EXPECT_EQ(next.find(selectedBg), std::string::npos);
  EXPECT_NE(next.find(white), std::string::npos) << "next-race row bold white off the cursor";
  EXPECT_NE(next.find(red), std::string::npos);
  EXPECT_NE(RawLineWith(view, "R5 ").find(selectedBg), std::string::npos);
  EXPECT_EQ(RawLineWith(view, "R7 ").find(white), std::string::npos);
}

TEST_F(CalendarTest, LayoutsByWidth) {
  struct Case {
    int width;
    std::string header;
    int rule;
    std::string firstRow;
  };
  const std::vector<Case> cases = {
      {39, Row({"RD ", "S", "GRAND PRIX", P("COUNTRY", 14), "DATES"}), 34,
       Row({"R1 ", "✓", "Australia…", C("AU", "Australia", 14), "Mar 14-16"})},
      {0, Row({"RD ", "S", "GRAND PRIX", P("COUNTRY", 14), "DATES"}), 34,
       Row({"R1 ", "✓", "Australia…", C("AU", "Australia", 14), "Mar 14-16"})},
      {89, Row({"RD ", "S", P("GRAND PRIX", 24), P("COUNTRY", 14), "DATES"}), 66,
       Row({"R1 ", "✓", P("Australian Grand Prix", 24), C("AU", "Australia", 14), "Mar 14-16"})},
      {90, Row({"RD ", "S", P("GRAND PRIX", 30), P("CIRCUIT", 22), P("COUNTRY", 18), "DATES"}), 84,
       Row({"R1 ", "✓", P("Australian Grand Prix", 30), P("Melbourne", 22),
            C("AU", "Australia", 18), "Mar 14-16"})},
      {120, Row({"RD ", "S", P("GRAND PRIX", 34), P("CIRCUIT", 26), P("COUNTRY", 18), "DATES"}),
       108,
       Row({"R1 ", "✓", P("Australian Grand Prix", 34), P("Melbourne", 26),
            C("AU", "Australia", 18), "Mar 14-16"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    CalendarModel m = Loaded(c.width, 0);
    m.Update(tui::KeyFromName("g"));
    auto lines = Trimmed(m.View());
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], c.header);
    EXPECT_EQ(tui::VisibleWidth(lines[3]), 2 + c.rule);
    EXPECT_EQ(lines[4], c.firstRow);
  }
}

TEST_F(CalendarTest, LongNamesAreCutAtTheColumnWidth) {
  CalendarModel m = Loaded(40, 0);
  m.Update(tui::KeyFromName("G"));
  auto lines = Trimmed(m.View());
  // Five rows before the first resize-less frame; the last one is Abu Dhabi.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[8], Row({"R24", "○", "Abu Dhabi…", C("AE", "United Ara…", 14), "Dec 5-7"}));
  EXPECT_EQ(lines[10], "  Showing 20-24 of 24 races");
}

TEST_F(CalendarTest, AllMeetingsPastMakesTheLastOneNext) {
  clock.Set(At("2026-01-10T00:00:00Z"));
  CalendarModel m = Loaded(0, 0);  // no resize yet: width 40, five rows
  EXPECT_EQ(m.findNextRaceIndex(), 23);
  EXPECT_EQ(m.cursor, 23);
  EXPECT_EQ(m.scroll, 19);
  std::string view = m.View();
  auto lines = Trimmed(view);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[4], Row({"R20", "✓", "Mexico Ci…", C("MX", "Mexico", 14), "Oct 24-26"}));
  EXPECT_EQ(lines[8], Row({"R24", "✓", "Abu Dhabi…", C("AE", "United Ara…", 14), "Dec 5-7"}));
  EXPECT_EQ(lines[10], "  Showing 20-24 of 24 races");
  EXPECT_NE(RawLineWith(view, "R24").find("38;2;255;106;92"), std::string::npos);
}

TEST_F(CalendarTest, KeysMoveTheCursorAndKeepItVisible) {
  CalendarModel m = Loaded(100, 21);  // 18 rows to fill: 10 table rows
  struct Step {
    const char* key;
    int cursor, scroll;
  };
  const std::vector<Step> steps = {
      {"j", 6, 0},      {"ctrl+d", 11, 2}, {"G", 23, 14}, {"j", 23, 14},   {"ctrl+u", 18, 14},
      {"k", 17, 14},    {"g", 0, 0},       {"k", 0, 0},   {"end", 23, 14}, {"home", 0, 0},
      {"ctrl+u", 0, 0}, {"down", 1, 0},    {"up", 0, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_FALSE(m.Update(tui::KeyFromName(s.key)));
    EXPECT_EQ(m.cursor, s.cursor);
    EXPECT_EQ(m.scroll, s.scroll);
  }
  m.Update(tui::KeyFromName("G"));
  auto lines = Trimmed(m.View());
  EXPECT_EQ(lines[15], "  Showing 15-24 of 24 races");
}

TEST_F(CalendarTest, EnterSendsACopyOfTheMeetingUnderTheCursor) {
  CalendarModel m = Loaded(100, 21);  // 18 rows to fill: 10 table rows
  m.Update(tui::KeyFromName("j"));
  tui::Cmd cmd = m.Update(tui::KeyFromName("enter"));
  ASSERT_TRUE(cmd);
  m.meetings.clear();  // the command carries its own copy
  tui::Msg msg = Exec(cmd);
  auto* selected = tui::As<meetingSelectedMsg>(msg);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->meeting.MeetingName, "Emilia Romagna Grand Prix");
  EXPECT_EQ(selected->meeting.MeetingKey, 1260);

  EXPECT_FALSE(m.Update(tui::KeyFromName("enter"))) << "no meetings, nothing to select";
}

TEST_F(CalendarTest, ClicksMoveTheCursorAndADoubleClickOpensTheRow) {
  using namespace click_test;
  CalendarModel m = Loaded(100, 21);  // rows R1-R10 drawn
  ASSERT_EQ(m.cursor, 5);
  const struct {
    const char* text;
    int cursor;
  } clicks[] = {
      {"Saudi Arabian Grand Prix", 4},
      {"GRAND PRIX", 4},  // the column names
      {"Showing", 4},
      {"RACE CALENDAR", 4},
      {"Canadian Grand Prix", 9},
  };
  for (const auto& c : clicks) {
    EXPECT_FALSE(m.Update(LeftClick(CellOf(m.View(), c.text)))) << c.text;
    EXPECT_EQ(m.cursor, c.cursor) << c.text;
  }
  // The second click on the row opens it as Enter does; on another row it is a first click.
  m.Update(LeftClick(CellOf(m.View(), "Miami Grand Prix")));
  const Cell imola = CellOf(m.View(), "Imola");
  EXPECT_FALSE(m.Update(LeftClick(imola)));
  tui::Cmd open = m.Update(LeftClick(imola));
  ASSERT_TRUE(open);
  const tui::Msg msg = Exec(open);
  auto* selected = tui::As<meetingSelectedMsg>(msg);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->meeting.MeetingName, "Emilia Romagna Grand Prix");
  // The wheel moves the cursor three rows and the table follows it.
  m.Update(Wheel(true));
  m.Update(Wheel(true));
  EXPECT_EQ(m.cursor, 12);
  EXPECT_EQ(m.scroll, 3);
  // Scrolled, a row's line is counted from the first one drawn.
  m.Update(LeftClick(CellOf(m.View(), "Saudi Arabian Grand Prix")));
  EXPECT_EQ(m.cursor, 4);
  EXPECT_EQ(m.scroll, 3);
}

TEST_F(CalendarTest, EmptySeason) {
  backend.server.Serve("/v1/meetings?year=2025", "[]");
  CalendarModel m = Loaded(100, 21);  // 18 rows to fill: 10 table rows
  EXPECT_EQ(m.findNextRaceIndex(), 0);
  EXPECT_EQ(Trim(m.View()), "\n  No meetings found for 2025.\n");
  EXPECT_NE(m.View().find("38;2;152;152;166"), std::string::npos);
  m.Update(tui::KeyFromName("ctrl+d"));
  m.Update(tui::KeyFromName("G"));
  EXPECT_EQ(m.cursor, 0);
  EXPECT_EQ(m.scroll, 0);
}

TEST_F(CalendarTest, LoadingErrorAndRetry) {
  CalendarModel m = NewCalendarModel(backend.client, 2025);
  EXPECT_EQ(tui::StripAnsi(m.View()), "\n  ⠋  Loading 2025 calendar...");
  EXPECT_NE(m.View().find("38;2;255;106;92"), std::string::npos) << "red spinner";

  backend.server.Serve("/v1/meetings?year=2025", testing::Reply::Status(500, "oops"));
  m.Update(Exec(m.Init().children().at(1)));
  EXPECT_FALSE(m.loading);
  ASSERT_TRUE(m.err);
  const std::string message =
      "openf1 API returned status 500 for " + backend.server.base() + "/v1/meetings?year=2025";
  EXPECT_EQ(m.err->Message(), message);
  auto lines = Trimmed(m.View());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "  Error: " + message);
  EXPECT_EQ(lines[2], "");
  // The help line starts at the left edge, however long the message.
  EXPECT_EQ(lines[3], " r retry  │  q quit");
  EXPECT_NE(RawLineWith(m.View(), "Error:").find("38;2;255;106;92"), std::string::npos);

  backend.server.Serve("/v1/meetings?year=2025", SeasonFixture("meetings_year-2025.json"));
  tui::Cmd retry = m.Update(tui::KeyFromName("r"));
  EXPECT_TRUE(m.loading);
  EXPECT_FALSE(m.err);
  ASSERT_EQ(retry.children().size(), 2u);
  m.Update(Exec(retry.children().at(1)));
  EXPECT_FALSE(m.loading);
  EXPECT_EQ(m.meetings.size(), 24u);
  EXPECT_FALSE(m.Update(tui::KeyFromName("r"))) << "retry only acts on a kept error";
}

TEST_F(CalendarTest, FailedReloadKeepsTheListButShowsTheError) {
  CalendarModel m = Loaded(100, 21);  // 18 rows to fill: 10 table rows
  m.Update(tui::KeyFromName("j"));
  meetingsLoadedMsg failed;
  failed.year = 2025;
  failed.err = Error("boom");
  m.Update(failed);
  EXPECT_EQ(m.meetings.size(), 24u);
  EXPECT_EQ(m.cursor, 6);
  EXPECT_EQ(Trimmed(m.View())[1], "  Error: boom");
}

TEST_F(CalendarTest, AnswersForAnOlderSeasonAreDropped) {
  CalendarModel m = NewCalendarModel(backend.client, 2025);
  tui::Msg answer2025 = Exec(m.Init().children().at(1));
  // The year key pressed meanwhile (done by the app): the 2025 answer must not show as 2026.
  m.year = 2026;
  m.loading = true;
  m.err.reset();
  m.Update(answer2025);
  EXPECT_TRUE(m.loading);
  EXPECT_TRUE(m.meetings.empty());

  backend.server.Serve("/v1/meetings?year=2026", "[]");
  tui::Cmd init = m.Init();
  tui::Msg answer2026 = Exec(init.children().at(1));
  ASSERT_NE(tui::As<meetingsLoadedMsg>(answer2026), nullptr);
  EXPECT_EQ(tui::As<meetingsLoadedMsg>(answer2026)->year, 2026);
  m.Update(answer2026);
  EXPECT_FALSE(m.loading);
  EXPECT_EQ(Trim(m.View()), "\n  No meetings found for 2026.\n");
}

TEST_F(CalendarTest, SpinnerStopsOnceLoaded) {
  CalendarModel m = NewCalendarModel(backend.client, 2025);
  tui::Msg tick = Exec(m.spinner.Tick());
  EXPECT_TRUE(m.Update(tick)) << "next tick while loading";
  m.Update(Exec(m.Init().children().at(1)));
  EXPECT_FALSE(m.Update(Exec(m.spinner.Tick())));
}

TEST(FormatMeetingDates, SameMonthCrossMonthZonesAndFallbacks) {
  struct Case {
    const char* tz;
    const char* start;
    const char* end;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"UTC", "2025-03-29T11:30:00+00:00", "2025-03-31T15:00:00+00:00", "Mar 29-31"},
      {"UTC", "2025-03-30T11:30:00+00:00", "2025-04-01T15:00:00+00:00", "Mar 30 - Apr 1"},
      // Local time: a late-evening UTC start is the next day in Berlin.
      {"Europe/Berlin", "2025-03-29T23:30:00+00:00", "2025-03-31T15:00:00+00:00", "Mar 30-31"},
      {"America/New_York", "2025-06-01T02:00:00+00:00", "2025-06-03T15:00:00+00:00",
       "May 31 - Jun 3"},
      // A bare date is read as midnight UTC without conversion.
      {"America/New_York", "2025-03-29", "2025-03-31", "Mar 29-31"},
      // Only the month is compared, not the year.
      {"UTC", "2024-03-30T10:00:00Z", "2025-03-31T10:00:00Z", "Mar 30-31"},
      // An unreadable or missing date is no date: no made-up 1 January.
      {"UTC", "soon", "2025-01-05T10:00:00Z", "--"},
      {"UTC", "2025-02-03T10:00:00Z", "", "--"},
      {"UTC", "", "", "--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.start);
    SetZone(c.tz);
    models::Meeting m;
    m.DateStart = c.start;
    m.DateEnd = c.end;
    EXPECT_EQ(formatMeetingDates(m), c.want);
  }
  SetZone("UTC");
}

TEST(CalendarRealData, MiamiMeetingOf2026) {
  auto body = SharedFixture("openf1-2026/meeting_raw_session-11280.json");
  if (!body) GTEST_SKIP() << "shared fixtures not found under " << LAPDECK_SHARED_DIR;
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  SetZone("UTC");
  FixedClock clock(At("2026-04-20T00:00:00Z"));
  auto meetings = models::ReadRecords<models::Meeting>(*body);
  ASSERT_TRUE(meetings.has_value());
  ASSERT_EQ(meetings->size(), 1u);
  EXPECT_EQ(formatMeetingDates(meetings->front()), "May 1-3");

  CalendarModel m = NewCalendarModel(nullptr, 2026);
  m.Update(tui::WindowSizeMsg{120, 40});
  meetingsLoadedMsg loaded;
  loaded.year = 2026;
  loaded.meetings = *meetings;
  m.Update(loaded);
  // OpenF1's three-letter "USA" gives the US flag, two cells wide.
  EXPECT_EQ(Trimmed(m.View())[4], Row({"R1 ", "●", P("Miami Grand Prix", 34), P("Miami", 26),
                                       "\U0001F1FA\U0001F1F8 United States  ", "May 1-3"}));
}

}  // namespace
}  // namespace lapdeck::ui
