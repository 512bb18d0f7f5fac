// Pacing of the OpenF1 requests: an allowance of N requests per S seconds, a queue where the
// screen on view goes first, and the pause a "too many requests" answer asks for.
#include "api/pacing.hpp"

#include <algorithm>
#include <charconv>

#include "api/net_internal.hpp"

namespace lapdeck::api {

namespace {

// Each thread has its own value, so it needs no lock, but a new thread starts at kNoScreen: the
// ScreenScope must live on the thread that calls Enter.
thread_local int currentScreen = kNoScreen;

// After a refusal the service is asked more gently until the minute is over.
constexpr auto kSlowFor = std::chrono::seconds(60);
constexpr auto kTransitMargin = std::chrono::milliseconds(150);
// A waiting request looks at the shutdown flag this often.
constexpr auto kPoll = std::chrono::milliseconds(200);

// The whole text must be a positive int: from_chars stops at the first character it can't use, so
// the end check refuses "6x"; empty, zero and overflowing text is refused too.
std::optional<int> number(std::string_view s) {
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v <= 0) return std::nullopt;
  return v;
}

}  // namespace

std::vector<RateLimit> AnonymousLimits() {
  return {{3, std::chrono::seconds(1)}, {30, std::chrono::seconds(60)}};
}

std::expected<std::vector<RateLimit>, Error> ParseRateLimits(std::string_view text) {
  std::vector<RateLimit> out;
  const std::string_view whole = text;
  auto bad = [&] {
    return std::unexpected(
        Error("not a list of requests/seconds (for example 6/1,60/60): " + std::string(whole)));
  };
  // The loop would miss this one: taking "6/1" with its comma leaves nothing to look at. A leading
  // or doubled comma gives an empty part, which fails there for lack of a slash.
  if (text.ends_with(',')) return bad();
  while (!text.empty()) {
    std::string_view part = text.substr(0, text.find(','));
    // The last part has no comma after it, so the count is capped at what is left.
    text.remove_prefix(std::min(text.size(), part.size() + 1));
    size_t slash = part.find('/');
    if (slash == std::string_view::npos) return bad();
    auto n = number(part.substr(0, slash));
    auto s = number(part.substr(slash + 1));
    if (!n || !s) return bad();
    out.push_back({*n, std::chrono::seconds(*s)});
  }
  if (out.empty()) return bad();
  return out;
}

int CurrentScreen() { return currentScreen; }

ScreenScope::ScreenScope(int screen) : previous_(currentScreen) { currentScreen = screen; }
ScreenScope::~ScreenScope() { currentScreen = previous_; }

Pacer::Pacer(std::vector<RateLimit> limits) : limits_(std::move(limits)) {
  for (const auto& l : limits_) window_ = std::max(window_, l.per);
}

// Each limit proposes a moment and the latest wins. With 3 per 1 s and sends at 0, 0.2 and 0.4 s,
// a call at 0.5 s gets 1.0 s, when the send at 0 leaves the window.
Pacer::Clock::time_point Pacer::NextSlot(const std::deque<Clock::time_point>& sent,
                                         const std::vector<RateLimit>& limits,
                                         Clock::time_point now) {
  Clock::time_point slot = now;
  for (const auto& l : limits) {
    const size_t n = static_cast<size_t>(std::max(l.requests, 1));
    // The n-th latest send must have left the window.
    if (sent.size() >= n) slot = std::max(slot, sent[sent.size() - n] + l.per);
  }
  return slot;
}

std::chrono::seconds Pacer::Backoff(int attempt) {
  // Attempts 0 to 4 give 2, 4, 8, 16 and 32 s; testing for 5 first also keeps a large attempt from
  // overflowing the shift.
  return std::chrono::seconds(attempt >= 5 ? 60 : std::min(2 << attempt, 60));
}

// Only numbers and stamps the ticket; it joins the queue in Wait. Its rank and waiting time still
// count from here.
Pacer::Ticket Pacer::Enter() {
  std::lock_guard lk(mu_);
  return Ticket{nextSeq_++, currentScreen, Clock::now()};
}

// Worked out afresh against active_ on each comparison, so changing screens reorders requests
// already waiting.
int Pacer::urgency(const Ticket& t) const {
  if (t.screen == kPrefetch) return 0;
  return t.screen == active_ && active_ != kNoScreen ? 2 : 1;
}

// Call with mu_ held; the pointer goes into waiting_ and is good only until that changes.
const Pacer::Ticket* Pacer::first() const {
  const Ticket* best = nullptr;
  for (const auto& t : waiting_) {
    if (best == nullptr || urgency(t) > urgency(*best) ||
        (urgency(t) == urgency(*best) && t.seq < best->seq)) {
      best = &t;
    }
  }
  return best;
}

std::vector<RateLimit> Pacer::limitsAt(Clock::time_point now) const {
  std::vector<RateLimit> limits = limits_;
  // The service counts arrivals, not departures: a request that travels faster than the one
  // before it must not land inside that one's window.
  for (auto& l : limits) l.per += kTransitMargin;
  if (now >= slowUntil_) return limits;
  // 3 and 30 become 1 and 15; the floor of 1 keeps requests moving.
  for (auto& l : limits) l.requests = std::max(l.requests / 2, 1);
  return limits;
}

bool Pacer::Wait(const Ticket& ticket) {
  std::unique_lock lk(mu_);
  waiting_.push_back(ticket);
  auto leave = [&] {
    std::erase_if(waiting_, [&](const Ticket& t) { return t.seq == ticket.seq; });
    cv_.notify_all();
  };
  for (;;) {
    if (net::IsShutDown()) {
      leave();
      return false;
    }
    const auto now = Clock::now();
    // Never null here, since this ticket stays in waiting_ until leave().
    if (first()->seq != ticket.seq) {
      cv_.wait_for(lk, kPoll);
      continue;
    }
    const auto slot = std::max(NextSlot(sent_, limitsAt(now), now), pausedUntil_);
    if (slot > now) {
      cv_.wait_until(lk, std::min(slot, now + kPoll));
      continue;
    }
    // Recorded under the same lock that found the slot free, so two threads can't take the same
    // one.
    sent_.push_back(now);
    ++sentCount_;
    while (!sent_.empty() && sent_.front() + window_ < now) sent_.pop_front();
    leave();
    return true;
  }
}

void Pacer::SetActiveScreen(int screen) {
  std::lock_guard lk(mu_);
  active_ = screen;
  cv_.notify_all();
}

void Pacer::Refused(Clock::duration pause) {
  std::lock_guard lk(mu_);
  const auto now = Clock::now();
  // A shorter pause arriving later must not cut a longer one short.
  pausedUntil_ = std::max(pausedUntil_, now + pause);
  slowUntil_ = std::max(slowUntil_, pausedUntil_ + kSlowFor);
  cv_.notify_all();
}

std::optional<Pacer::Clock::duration> Pacer::LongestWait() const {
  std::lock_guard lk(mu_);
  return longestWait(std::nullopt);
}

std::optional<Pacer::Clock::duration> Pacer::LongestWaitOnView() const {
  std::lock_guard lk(mu_);
  return longestWait(active_);
}

// Called with mu_ held.
std::optional<Pacer::Clock::duration> Pacer::longestWait(std::optional<int> screen) const {
  std::optional<Clock::time_point> oldest;
  for (const Ticket& t : waiting_) {
    if (screen && t.screen != *screen) continue;
    if (!oldest || t.queued < *oldest) oldest = t.queued;
  }
  if (!oldest) return std::nullopt;
  return Clock::now() - *oldest;
}

int64_t Pacer::Sent() const {
  std::lock_guard lk(mu_);
  return sentCount_;
}

}  // namespace lapdeck::api
