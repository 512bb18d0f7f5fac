// Tests of the pacing of OpenF1 requests: the allowance, the settings, the queue's order.
#include "api/pacing.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace lapdeck::api {
namespace {

using namespace std::chrono_literals;
using Clock = Pacer::Clock;

TEST(Pacer, NextSlotKeepsEveryWindowWithinItsLimit) {
  const Clock::time_point t0{};
  const std::vector<RateLimit> limits = {{3, 1s}, {30, 60s}};
  struct Case {
    const char* what;
    std::deque<Clock::time_point> sent;
    Clock::time_point now;
    Clock::time_point want;
  };
  std::deque<Clock::time_point> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back(t0 + i * 1100ms);
  const Case cases[] = {
      {"nothing sent", {}, t0, t0},
      {"two in the second", {t0, t0 + 100ms}, t0 + 200ms, t0 + 200ms},
      {"three in the second", {t0, t0 + 100ms, t0 + 200ms}, t0 + 300ms, t0 + 1s},
      {"the oldest has left", {t0, t0 + 100ms, t0 + 200ms}, t0 + 1s, t0 + 1s},
      {"thirty in the minute", thirty, t0 + 33s, t0 + 60s},
  };
  for (const auto& c : cases) EXPECT_EQ(Pacer::NextSlot(c.sent, limits, c.now), c.want) << c.what;
}

TEST(Pacer, RateSettingsAndBackoff) {
  EXPECT_EQ(ParseRateLimits("6/1,60/60").value(), (std::vector<RateLimit>{{6, 1s}, {60, 60s}}));
  EXPECT_EQ(ParseRateLimits("30/10").value(), (std::vector<RateLimit>{{30, 10s}}));
  for (const char* bad : {"", "6", "6/", "/1", "6/0", "0/1", "-1/1", "6/1,", "a/b", "6/1;7/2"}) {
    EXPECT_FALSE(ParseRateLimits(bad)) << bad;
  }
  const int want[] = {2, 4, 8, 16, 32, 60, 60, 60};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Pacer::Backoff(i).count(), want[i]) << i;
}

// Requests of the screen on view go before those of other screens, which go before prefetch;
// arrival order within each.
TEST(Pacer, TheScreenOnViewGoesFirst) {
  Pacer pacer({{1, 150ms}});
  pacer.SetActiveScreen(3);
  {
    ScreenScope s(0);
    ASSERT_TRUE(pacer.Wait(pacer.Enter()));  // takes the allowance: the rest queue
  }
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> threads;
  auto queue = [&](int screen, int tag) {
    threads.emplace_back([&, screen, tag] {
      ScreenScope s(screen);
      auto ticket = pacer.Enter();
      if (pacer.Wait(ticket)) {
        std::lock_guard lk(mu);
        order.push_back(tag);
      }
    });
    std::this_thread::sleep_for(20ms);  // arrival order
  };
  queue(kPrefetch, 1);
  queue(0, 2);
  queue(kNoScreen, 3);
  queue(3, 4);
  queue(3, 5);
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{4, 5, 2, 3, 1}));
  EXPECT_EQ(pacer.Sent(), 6);
  EXPECT_FALSE(pacer.LongestWait());
}

// The wait a loading line tells of is that of its own screen's requests, not another's.
TEST(Pacer, TheWaitOnViewIsOnlyThatOfTheScreenOnView) {
  Pacer pacer({{1, 1s}});
  pacer.SetActiveScreen(3);
  ASSERT_TRUE(pacer.Wait(pacer.Enter()));  // takes the allowance: the next one waits
  std::thread other([&] {
    ScreenScope s(0);
    EXPECT_TRUE(pacer.Wait(pacer.Enter()));
  });
  for (int i = 0; i < 900 && !pacer.LongestWait(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(pacer.LongestWait());
  EXPECT_FALSE(pacer.LongestWaitOnView()) << "screen 3 waits for nothing";
  pacer.SetActiveScreen(0);
  EXPECT_TRUE(pacer.LongestWaitOnView());
  other.join();
  EXPECT_FALSE(pacer.LongestWaitOnView());
}

TEST(Pacer, ARefusalPausesAndHalvesTheAllowance) {
  Pacer pacer({{4, 1s}});
  pacer.Refused(300ms);
  auto t0 = Clock::now();
  ASSERT_TRUE(pacer.Wait(pacer.Enter()));
  EXPECT_GE(Clock::now() - t0, 290ms);
  ASSERT_TRUE(pacer.Wait(pacer.Enter()));
  // Halved to two a second: the third waits for the first to leave the window.
  ASSERT_TRUE(pacer.Wait(pacer.Enter()));
  EXPECT_GE(Clock::now() - t0, 1250ms);
}

}  // namespace
}  // namespace lapdeck::api
