// Pacing of the OpenF1 requests: an allowance of N requests per S seconds, a queue where the
// screen on view goes first, and the pause a "too many requests" answer asks for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "tui/error.hpp"

namespace lapdeck::api {

struct RateLimit {
  int requests = 0;
  std::chrono::milliseconds per{0};
  bool operator==(const RateLimit&) const = default;
};

// What the service allows anonymous users: 3 requests a second and 30 a minute.
std::vector<RateLimit> AnonymousLimits();
// "6/1,60/60": requests per seconds, comma-separated.
std::expected<std::vector<RateLimit>, Error> ParseRateLimits(std::string_view text);

// The screen a thread's requests are for while a ScreenScope lives on it; kNoScreen without one,
// kPrefetch for loads no screen waits on.
inline constexpr int kNoScreen = -1;
inline constexpr int kPrefetch = -2;
int CurrentScreen();
class ScreenScope {
 public:
  explicit ScreenScope(int screen);
  ~ScreenScope();
  ScreenScope(const ScreenScope&) = delete;
  ScreenScope& operator=(const ScreenScope&) = delete;

 private:
  int previous_;
};

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Pacer(std::vector<RateLimit> limits);

  // The earliest moment one more request may go after the ones sent at `sent` (oldest first).
  static Clock::time_point NextSlot(const std::deque<Clock::time_point>& sent,
                                    const std::vector<RateLimit>& limits, Clock::time_point now);
  // How long to wait after the `attempt`-th refusal in a row (0 first) without a Retry-After:
  // 2, 4, 8 ... 60 s.
  static std::chrono::seconds Backoff(int attempt);

  struct Ticket {
    uint64_t seq = 0;
    int screen = kNoScreen;
    Clock::time_point queued;
  };
  // A place in the queue for a request of CurrentScreen().
  Ticket Enter();
  // Blocks until the ticket is first in the queue (the screen on view, then other screens, then
  // prefetch; in arrival order within each) and the allowance lets one more request go, and
  // counts it as sent. False when the network shuts down meanwhile.
  bool Wait(const Ticket& ticket);
  // The screen on view, whose requests go first.
  void SetActiveScreen(int screen);
  // A "too many requests" answer: nothing goes for `pause`, and the allowance is halved for the
  // minute that follows.
  void Refused(Clock::duration pause);
  // How long the request that has waited longest is waiting so far; nothing when none waits.
  std::optional<Clock::duration> LongestWait() const;
  // The same among the requests of the screen on view: the wait its loading line tells of.
  std::optional<Clock::duration> LongestWaitOnView() const;

  // Tests: the sends counted so far.
  int64_t Sent() const;

 private:
  int urgency(const Ticket& t) const;
  const Ticket* first() const;
  std::optional<Clock::duration> longestWait(std::optional<int> screen) const;
  std::vector<RateLimit> limitsAt(Clock::time_point now) const;

  std::vector<RateLimit> limits_;
  std::chrono::milliseconds window_{0};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Clock::time_point> sent_;
  std::vector<Ticket> waiting_;
  uint64_t nextSeq_ = 0;
  int64_t sentCount_ = 0;
  int active_ = kNoScreen;
  Clock::time_point pausedUntil_{};
  Clock::time_point slowUntil_{};
};

}  // namespace lapdeck::api
