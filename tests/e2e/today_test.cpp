// The whole program in tmux against an OpenF1 stand-in that answers as the service does today:
// empty selections as 404, the anonymous limits, the lock-out during sessions, accounts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

using namespace std::chrono_literals;

// The paces of today's anonymous use (../shared/services.md "Anonymous limits").
constexpr const char* kTodaysRate = "LAPDECK_OPENF1_RATE=3/1,30/60";

bool ShowsAStatus(const std::string& s) {
  return Has(s, "status 404") || Has(s, "status 429") || Has(s, "status 401");
}

// Every cache file an hour and more old: past its lifetime, still on disk.
void AgeCache(const std::string& dir) {
  auto old = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - 2h);
  struct timespec times[2] = {{old, 0}, {old, 0}};
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
  }
}

// Home, both Standings tables, Calendar, Miami's race and the driver list, each waited for;
// no screen on the way says a status.
void Tour(Lapdeck& app, const std::string& race) {
  auto& t = app.tmux();
  auto step = [&](const char* keys, const std::function<bool(const std::string&)>& shown,
                  const char* what) {
    if (*keys) t.SendKeys(keys);
    std::string screen;
    EXPECT_TRUE(
        t.WaitFor([&](const std::string& s) { return shown(s) || ShowsAStatus(s); }, &screen, 40s))
        << what << "\n"
        << screen;
    EXPECT_FALSE(ShowsAStatus(screen)) << what << "\n" << screen;
    EXPECT_TRUE(shown(screen)) << what << "\n" << screen;
  };
  step(
      "", [](auto& s) { return Has(s, "NEXT RACE") && Has(s, "Canadian"); }, "home");
  step(
      "2", [&](auto& s) { return Has(s, race) && Has(s, "ANTONELLI"); }, "standings");
  step(
      "c", [](auto& s) { return Has(s, "Mercedes") && !Has(s, "Loading"); }, "constructors");
  step(
      "3", [](auto& s) { return Has(s, "Miami") && !Has(s, "Loading"); }, "calendar");
  t.SendKeys("k");
  step(
      "Enter", [](auto& s) { return Has(s, "RESULTS") && !Has(s, "Loading"); }, "race");
  step(
      "5", [](auto& s) { return Has(s, "Kimi ANTONELLI"); }, "drivers");
  t.SendKeys("Tab");  // off the driver search, which takes letters
}

// A cold start under today's limits and 404s: every tab fills, none shows a status, and the
// standings of the Monday after Miami are after Miami.
TEST(TodayE2E, ColdTourUnderTheLimitsShowsNoStatus) {
  if (SharedFixture("openf1-2026/drivers_session_key-11280.json").empty()) {
    GTEST_SKIP() << "shared openf1-2026 fixtures are not available";
  }
  Lapdeck app;
  app.ServeSeason2026();
  TodaysOpenF1 today;
  today.emptyAs404 = true;
  today.limitRequests = 3;
  today.limitPer = 1s;
  app.server().SetToday(today);
  app.Start(120, 40, "2026-05-04T12:00:00Z", kTodaysRate);
  ASSERT_TRUE(app.SkipSplash());
  Tour(app, "after Round 2 · Miami Grand Prix");
  std::fprintf(stderr, "cold tour: %lld requests, %lld answered 429\n",
               static_cast<long long>(app.server().Requests()),
               static_cast<long long>(app.server().Refused()));
  EXPECT_LE(app.server().Requests(), 30);
  app.tmux().SendKeys("q");
  EXPECT_EQ(app.WaitExit(), 0);
}

// During the lock-out, with a cache filled an hour before, the saved answers show with the line
// that says so; cold, the screens say the lock-out and where to follow the session instead.
TEST(TodayE2E, LockOutShowsTheSavedDataElseSaysWhy) {
  Lapdeck app;
  app.ServeSeason2026();
  app.Start(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  Tour(app, "after Round 2 · Miami Grand Prix");
  app.tmux().SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0);
  AgeCache(app.cacheDir());

  TodaysOpenF1 today;
  today.lockOut = true;  // ../shared/services.md "Lock-out during sessions"
  app.server().SetToday(today);
  app.Start(120, 40);
  ASSERT_TRUE(app.SkipSplash());
  auto& t = app.tmux();
  for (const char* tab : {"1", "2", "3"}) {
    t.SendKeys(tab);
    std::string screen;
    EXPECT_TRUE(t.WaitFor(
        [](const std::string& s) {
          return Has(s, "OpenF1 is closed to anonymous use while a session runs · saved ") &&
                 !Has(s, "Loading");
        },
        &screen))
        << tab << "\n"
        << screen;
    EXPECT_FALSE(ShowsAStatus(screen)) << screen;
    EXPECT_TRUE(Has(screen, "Miami") || Has(screen, "ANTONELLI")) << "saved data on " << tab << "\n"
                                                                  << screen;
  }
  t.SendKeys("k");
  t.SendKeys("Enter");
  EXPECT_TRUE(t.WaitForText("RESULTS")) << t.Capture();
  EXPECT_TRUE(t.WaitForText("follow it live on tab 6")) << t.Capture();
  t.SendKeys("q");
  ASSERT_EQ(app.WaitExit(), 0);

  Lapdeck cold;
  cold.ServeSeason2026();
  cold.server().SetToday(today);
  cold.Start(120, 40);
  ASSERT_TRUE(cold.SkipSplash());
  for (const char* tab : {"1", "2", "3"}) {
    cold.tmux().SendKeys(tab);
    std::string screen;
    EXPECT_TRUE(cold.tmux().WaitFor(
        [](const std::string& s) {
          return Has(s, "while a session runs · follow it live on tab 6");
        },
        &screen))
        << tab << "\n"
        << screen;
    EXPECT_FALSE(ShowsAStatus(screen)) << screen;
  }
}

// ../shared/services.md "Accounts": the account's token opens the data during the lock-out, one
// token for the run; a refused password is said, and the program goes on and quits cleanly.
TEST(TodayE2E, AnAccountOpensTheLockOutAndAWrongPasswordIsSaid) {
  TodaysOpenF1 today;
  today.lockOut = true;
  today.username = "fan";
  today.password = "right";
  {
    Lapdeck app;
    app.ServeSeason2026();
    app.server().SetToday(today);
    app.Start(120, 40, "2026-05-04T12:00:00Z",
              "LAPDECK_OPENF1_USERNAME=fan LAPDECK_OPENF1_PASSWORD=right");
    ASSERT_TRUE(app.SkipSplash());
    EXPECT_TRUE(app.tmux().WaitForText("Canadian")) << app.tmux().Capture();
    app.tmux().SendKeys("2");
    EXPECT_TRUE(app.tmux().WaitForText("ANTONELLI")) << app.tmux().Capture();
    EXPECT_FALSE(Has(app.tmux().Capture(), "closed to anonymous use"));
    EXPECT_EQ(app.server().TokenRequests(), 1);
    app.tmux().SendKeys("q");
    EXPECT_EQ(app.WaitExit(), 0);
  }
  Lapdeck app;
  app.ServeSeason2026();
  app.server().SetToday(today);
  app.Start(120, 40, "2026-05-04T12:00:00Z",
            "LAPDECK_OPENF1_USERNAME=fan LAPDECK_OPENF1_PASSWORD=wrong");
  ASSERT_TRUE(app.SkipSplash());
  EXPECT_TRUE(app.tmux().WaitForText("OpenF1 refused the account: status 401"))
      << app.tmux().Capture();
  EXPECT_FALSE(Has(app.tmux().Capture(), "wrong"));
  app.tmux().SendKeys("q");
  EXPECT_EQ(app.WaitExit(), 0);
  EXPECT_EQ(app.server().TokenRequests(), 1);
}

}  // namespace
}  // namespace lapdeck::testing
