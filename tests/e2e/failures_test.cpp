// The whole program in tmux: failed loads show their error, are never cached, and r retries.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

// Runs the shipped program against a server that knows a single race, and breaks one of its
// answers at a time. Each test opens the race from the calendar, waits for the error text, swaps
// in a good answer and presses r. The server's request counts then tell whether a load went out to
// the server again or not, which the screen alone cannot show.
constexpr const char* kMeeting =
    R"([{"meeting_key":1284,"meeting_name":"Miami Grand Prix",)"
    R"("meeting_official_name":"FORMULA 1 MIAMI GRAND PRIX","location":"Miami Gardens",)"
    R"("country_code":"USA","circuit_short_name":"Miami","year":2026,)"
    R"("date_start":"2026-05-01T16:30:00+00:00","date_end":"2026-05-03T22:00:00+00:00"}])";
constexpr const char* kRaceControl = "/v1/race_control?session_key=5001";

// The shipped program on the real clock: whatever the season, the calendar lists this one
// meeting, whose race answers everything but its race-control feed.
void ServeOneRace(Lapdeck& app) {
  // Targets registered here are answered first-hand; a test may serve one of them again to change
  // its answer.
  HttpServer& s = app.server();
  s.Serve("/v1/sessions?meeting_key=1284",
          R"([{"session_key":5001,"session_name":"Race","session_type":"Race",)"
          R"("meeting_key":1284,"date_start":"2026-05-03T20:00:00+00:00"}])");
  s.Serve("/v1/session_result?session_key=5001",
          R"([{"position":1,"driver_number":12,"gap_to_leader":0,"points":25}])");
  s.Serve("/v1/drivers?session_key=5001",
          R"([{"driver_number":12,"name_acronym":"ANT","team_colour":"27F4D2"}])");
  s.Serve(kRaceControl, Reply::Status(503, "<html>Service Unavailable</html>"));
  s.SetFallback([](const ServedRequest& r) {
    // The real clock decides which year is asked for, so the prefix is matched instead of a fixed
    // target.
    if (r.target.starts_with("/v1/meetings?year=")) return Reply::Ok(kMeeting);
    return Reply::Ok("[]");
  });
}

TEST(FailuresE2E, AFailedRaceControlLoadShowsItsErrorAndRetryFillsIt) {
  Lapdeck app;
  ServeOneRace(app);
  app.StartShipped(130, 40);
  ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
  app.tmux().SendKeys("3");
  ASSERT_TRUE(app.tmux().WaitForText("Miami Grand Prix")) << app.tmux().Capture();
  app.tmux().SendKeys("Enter");
  std::string screen;
  // The error and the retry hint are searched from the panel's title onwards, so text above it
  // does not count. LEADER shows that the results have loaded too.
  auto failed = [](const std::string& s) {
    size_t rc = s.find("RACE CONTROL");
    return s.find("LEADER") != std::string::npos && rc != std::string::npos &&
           s.find("Error: openf1 API returned status", rc) != std::string::npos &&
           s.find("r retry", rc) != std::string::npos;
  };
  ASSERT_TRUE(app.tmux().WaitFor(failed, &screen)) << screen;
  // A failed load must not look like a race without messages.
  EXPECT_EQ(screen.find("No race control messages."), std::string::npos) << screen;
  EXPECT_EQ(app.server().Requests(kRaceControl), 1);

  // The new answer has to be in place before r is pressed, or the retry would meet the 503 again.
  app.server().Serve(kRaceControl,
                     R"([{"date":"2026-05-03T20:05:00+00:00","category":"Flag","flag":"GREEN",)"
                     R"("message":"GREEN LIGHT - PIT EXIT OPEN"}])");
  app.tmux().SendKeys("r");
  ASSERT_TRUE(app.tmux().WaitFor(
      [](const std::string& s) {
        // The record's 20:05 at +00:00 appears unchanged because the program runs with TZ=UTC.
        return s.find("[20:05] GREEN LIGHT - PIT EXIT OPEN") != std::string::npos;
      },
      &screen))
      << screen;
  EXPECT_EQ(screen.find("Error:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("┃  ANT"), std::string::npos) << "the other panels stay\n" << screen;
  // One failed request plus one retry.
  EXPECT_EQ(app.server().Requests(kRaceControl), 2);
  EXPECT_EQ(app.server().Requests("/v1/session_result?session_key=5001"), 1)
      << "only the failed load is asked again";
  app.tmux().SendKeys("q");
  EXPECT_EQ(app.WaitExit(), 0);
}

// A proxy's page sent with status 200 in place of the results: the error shows, and neither a
// restart nor "r" is answered from the cache with it.
TEST(FailuresE2E, ABad200BodyIsNotCachedAcrossARestart) {
  Lapdeck app;
  ServeOneRace(app);
  const std::string results = "/v1/session_result?session_key=5001";
  // Replaces the valid result that ServeOneRace registered.
  app.server().Serve(results, Reply::Ok("<html><body>502 Bad Gateway</body></html>"));
  // Returns a bool because gtest's ASSERT macros work only in functions returning void; the caller
  // asserts on the result.
  auto open = [&] {
    if (!app.SkipSplash()) return false;
    app.tmux().SendKeys("3");
    if (!app.tmux().WaitForText("Miami Grand Prix")) return false;
    app.tmux().SendKeys("Enter");
    return true;
  };
  app.StartShipped(130, 40);
  ASSERT_TRUE(open()) << app.tmux().Capture();
  ASSERT_TRUE(app.tmux().WaitForText("Error: invalid JSON")) << app.tmux().Capture();
  app.tmux().SendKeys("q");
  // The first run must have ended before the second starts on the same cache folder.
  ASSERT_EQ(app.WaitExit(), 0);

  // The same Lapdeck object keeps the server and its counts, so the totals below span both runs.
  app.StartShipped(130, 40);
  ASSERT_TRUE(open()) << app.tmux().Capture();
  ASSERT_TRUE(app.tmux().WaitForText("Error: invalid JSON")) << app.tmux().Capture();
  EXPECT_EQ(app.server().Requests(results), 2) << "the restart asked the server again";

  app.server().Serve(results, R"([{"position":1,"driver_number":12,"gap_to_leader":0}])");
  app.tmux().SendKeys("r");
  EXPECT_TRUE(app.tmux().WaitForText("LEADER")) << app.tmux().Capture();
  // Two failed loads, one in each run, plus the retry; an answer taken from the cache would leave
  // the count at 2.
  EXPECT_EQ(app.server().Requests(results), 3);
  app.tmux().SendKeys("q");
  EXPECT_EQ(app.WaitExit(), 0);
}

}  // namespace
}  // namespace lapdeck::testing
