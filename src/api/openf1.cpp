// The OpenF1 client: request addresses, cache first, then the network, then records.
#include "api/openf1.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "api/net.hpp"

namespace lapdeck::api {

// Turns the service's time text into UTC, reading digits at fixed places instead of using a
// locale-bound parser. Anything too short, not a number or not a real calendar day gives nothing,
// and callers treat that as "no date known".
std::optional<SystemTime> ParseServiceTime(std::string_view t) {
  // "2026-03-29T05:00:00+00:00", fractions and "Z" allowed.
  auto num = [&](size_t at, size_t len) -> std::optional<int> {
    int v = 0;
    if (at + len > t.size()) return std::nullopt;
    auto r = std::from_chars(t.data() + at, t.data() + at + len, v);
    // from_chars may stop early, so the end is checked too: "5:" in a two-digit place stops after
    // the 5 and is turned down.
    if (r.ec != std::errc() || r.ptr != t.data() + at + len) return std::nullopt;
    return v;
  };
  auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2),
       sec = num(17, 2);
  // The seconds end at offset 19, so once they have been read the text is long enough for t[4] and
  // t[7] to exist.
  if (!y || !mo || !d || !h || !mi || !sec || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto day = std::chrono::year_month_day(std::chrono::year(*y), std::chrono::month(*mo),
                                         std::chrono::day(*d));
  if (!day.ok()) return std::nullopt;
  SystemTime at = std::chrono::sys_days(day) + std::chrono::hours(*h) + std::chrono::minutes(*mi) +
                  std::chrono::seconds(*sec);
  // The search starts behind the seconds, so the dashes of the date are not taken for a zone sign,
  // and a fraction in between is skipped. With no zone at all the time counts as UTC.
  size_t zone = t.find_first_of("+-Zz", 19);
  if (zone != std::string_view::npos && (t[zone] == '+' || t[zone] == '-')) {
    auto oh = num(zone + 1, 2), om = num(zone + 4, 2);
    if (!oh || !om) return std::nullopt;
    auto offset = std::chrono::hours(*oh) + std::chrono::minutes(*om);
    // A zone ahead of UTC is subtracted: "2026-03-29T05:00:00+02:00" becomes 03:00 UTC, and with
    // "-02:00" it becomes 07:00 UTC.
    at += t[zone] == '+' ? -offset : offset;
  }
  return at;
}

// Goes by the words that fetch() puts into its error during a lock-out. Searching instead of
// comparing still finds them when a caller has put other text around them.
bool IsLockOut(const Error& err) { return err.Message().find(kLockOutText) != std::string::npos; }

namespace {

// Joins the parts into one text; integers are written in decimal.
template <class... A>
std::string cat(const A&... parts) {
  std::string out;
  auto add = [&out](const auto& p) {
    // A char is an integral type as well and would come out as its code ('A' as 65), so pass
    // single characters as strings.
    if constexpr (std::is_integral_v<std::decay_t<decltype(p)>>) {
      out += std::to_string(p);
    } else {
      out += p;
    }
  };
  (add(parts), ...);
  return out;
}

// The body is read once, by the check, whose records are the answer.
template <class T>
Result<T> fetchRecords(const OpenF1Client& client, const std::string& url) {
  // Stays the answer only if the check never runs. When the check runs more than once, say for a
  // bad cached body and then for the network's, the last run decides.
  Result<T> records = std::unexpected(Error("no body read for " + url));
  auto read = [&records](std::string_view body) -> std::optional<Error> {
    records = models::ReadRecords<T>(body);
    if (records) return std::nullopt;
    return records.error();
  };
  auto body = client.get(url, read);
  if (!body) return std::unexpected(body.error());
  // Session and meeting lists also feed the client's table of end dates, which lifetime() needs to
  // tell finished sessions from running ones. This happens for cached lists too.
  if constexpr (std::is_same_v<T, models::Session> || std::is_same_v<T, models::Meeting>) {
    if (records) client.Learn(*records);
  }
  return records;
}

// The last race of the list (in the service's order, by date) that has ended by `now`, and how
// many of the list had ended by then. The list is published ahead of the races; a race without a
// date counts as run.
std::optional<std::pair<models::Session, int>> lastEnded(const std::vector<models::Session>& all,
                                                         SystemTime now) {
  std::optional<std::pair<models::Session, int>> last;
  int ended = 0;
  for (const auto& s : all) {
    // The start stands in only when the end is empty. A date that is there but cannot be read
    // gives nothing, so that race counts as run.
    auto end = ParseServiceTime(s.DateEnd.empty() ? s.DateStart : s.DateEnd);
    if (end && *end > now) continue;
    // With three races of which the first two have ended, the result is the second race and 2.
    // "Last" means last in list order; dates are not compared with each other.
    last = std::pair{s, ++ended};
  }
  return last;
}

std::expected<int64_t, Error> lastRaceKey(const OpenF1Client& client, const std::string& url,
                                          std::string noneFound, SystemTime now) {
  auto sessions = fetchRecords<models::Session>(client, url);
  if (!sessions) return std::unexpected(sessions.error());
  auto last = lastEnded(*sessions, now);
  if (!last) return std::unexpected(Error(std::move(noneFound)));
  return last->first.SessionKey;
}

// The "detail" of a JSON error body, when it has one as text.
std::optional<std::string> detailOf(std::string_view body) {
  // Error bodies can be whole web pages, so an empty one or one over 64 KiB is not parsed.
  if (body.empty() || body.size() > 65536) return std::nullopt;
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(body.data(), body.size()).get(doc) != simdjson::SUCCESS) return std::nullopt;
  std::string_view detail;
  if (doc["detail"].get(detail) != simdjson::SUCCESS) return std::nullopt;
  // Copied because the view points into the parser's own memory, which goes when this function
  // returns. The cut at 300 bytes keeps error messages short.
  return std::string(detail.substr(0, 300));
}

constexpr std::string_view kNoResults = "No results found.";
constexpr std::string_view kSessionInProgress = "Session in progress";
// Without a Retry-After, the 429s of one request in a row before it is given up.
constexpr int kMaxRefusals = 8;

// Reads only the form in seconds. A header holding a date, a negative number or one too big for an
// int gives nothing, and send() then uses the pacer's backoff.
std::optional<std::chrono::seconds> retryAfter(const HttpResponse& res) {
  auto values = res.HeaderValues("Retry-After");
  if (values.empty()) return std::nullopt;
  int v = -1;
  const std::string& t = values.front();
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || v < 0) return std::nullopt;
  // Caps the wait at five minutes: "120" gives 120 seconds, "900" gives 300.
  return std::chrono::seconds(std::min(v, 300));
}

bool isEmptyList(std::string_view body) {
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!body.empty() && blank(body.front())) body.remove_prefix(1);
  while (!body.empty() && blank(body.back())) body.remove_suffix(1);
  return body == "[]";
}

// The number after `name=` in an address, when there is one.
std::optional<int64_t> parameter(std::string_view url, std::string_view name) {
  for (size_t at = url.find(name); at != std::string_view::npos; at = url.find(name, at + 1)) {
    // The name must follow '?' or '&', so that asking for "key" does not match inside
    // "session_key".
    if (at == 0 || (url[at - 1] != '?' && url[at - 1] != '&')) continue;
    std::string_view rest = url.substr(at + name.size());
    if (!rest.starts_with('=')) continue;
    int64_t v = 0;
    auto r = std::from_chars(rest.data() + 1, rest.data() + rest.size(), v);
    // The number ends at the first character that is not a digit:
    // "?session_key=9159&driver_number=1" gives 9159. If the value is no number, the search goes
    // on to the next place with that name.
    if (r.ec == std::errc()) return v;
  }
  return std::nullopt;
}

std::string formEncode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a byte above 127 in a signed char would be negative and give a wrong index
  // into the hex table.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: '@' is 0x40 and becomes "%40", a space is 0x20 and becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

// Requests now under way, by address, so that callers asking for the same address at the same time
// share one transfer. The outer mutex guards only the table; each flight has its own for its
// result.
struct OpenF1Client::Flights {
  // Held by shared_ptr, so a waiter can still read the result after the flight has left the table.
  // The result means something only once done is true.
  struct Flight {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::expected<std::string, Error> result;
  };
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<Flight>> running;
};

// What the client learns while running, under two locks: mu for everything down to accountNoteAt,
// tokenMu for the token fields. bearer() takes mu while holding tokenMu, so taking them the other
// way round anywhere could deadlock.
struct OpenF1Client::State {
  std::mutex mu;
  std::map<int64_t, models::Session> sessions;  // by key, from the session lists read
  // The latest end known for each meeting, from its sessions and from the meeting's own record.
  std::map<int64_t, SystemTime> meetingEnds;
  // The lock-out, while the service says it.
  bool lockedOut = false;
  // The age of the oldest saved body handed out during the present lock-out; empty when none was.
  std::optional<SystemTime> savedAt;
  // When the lock-out began or was last found due for a check; LockOutCheckDue() counts from here.
  SystemTime lastLook{};
  std::string accountNote;
  SystemTime accountNoteAt{};
  // The account's token; `refused` ends the account's use for this run.
  std::mutex tokenMu;
  std::string token;
  SystemTime tokenUntil{};
  // After a failed token request that was no refusal, requests go without the account until this
  // time.
  SystemTime tokenRetryAt{};
  bool refused = false;
};

OpenF1Client::OpenF1Client(std::string url, std::chrono::milliseconds timeout,
                           std::shared_ptr<FileCache> cache)
    : OpenF1Client(std::move(url), timeout, std::move(cache), ClientOptions{}) {}

// The pacer is built from the options_ member, because the argument has been moved from by then.
// Members are initialised in the order the class declares them, so options_ must be declared
// before pacer_.
OpenF1Client::OpenF1Client(std::string url, std::chrono::milliseconds timeout,
                           std::shared_ptr<FileCache> cache, ClientOptions options)
    : url_(std::move(url)),
      httpClient_(timeout),
      cache_(std::move(cache)),
      flights_(std::make_shared<Flights>()),
      options_(std::move(options)),
      pacer_(std::make_unique<Pacer>(options_.limits)),
      state_(std::make_unique<State>()) {}

// Defined here, where State is a complete type; a unique_ptr to it could not be destroyed from the
// header alone.
OpenF1Client::~OpenF1Client() = default;

// The clock can be replaced through the options, so code that compares dates should ask here and
// not the system clock.
SystemTime OpenF1Client::now() const {
  return options_.now ? options_.now() : std::chrono::system_clock::now();
}

void OpenF1Client::Learn(const std::vector<models::Session>& sessions) const {
  std::lock_guard lk(state_->mu);
  for (const auto& s : sessions) {
    state_->sessions[s.SessionKey] = s;
    if (auto end = ParseServiceTime(s.DateEnd)) {
      auto& m = state_->meetingEnds[s.MeetingKey];
      // A meeting seen for the first time starts at the epoch, so its first end wins. After that
      // the end only moves later: with practice ending Friday and the race on Sunday, Sunday
      // stays.
      m = std::max(m, *end);
    }
  }
}

void OpenF1Client::Learn(const std::vector<models::Meeting>& meetings) const {
  std::lock_guard lk(state_->mu);
  for (const auto& m : meetings) {
    if (auto end = ParseServiceTime(m.DateEnd)) {
      auto& e = state_->meetingEnds[m.MeetingKey];
      e = std::max(e, *end);
    }
  }
}

// How long a body may be served from the cache, judged by what the address asks for. Only the
// first of session, meeting and year found in it is used, and a session or meeting not yet learned
// counts as unsettled.
std::chrono::seconds OpenF1Client::lifetime(const std::string& url, std::string_view body) const {
  // A session that ended more than a day ago has all its records: they no longer change.
  const SystemTime dayAgo = now() - std::chrono::hours(24);
  bool settled = false;
  {
    std::lock_guard lk(state_->mu);
    if (auto key = parameter(url, "session_key")) {
      auto it = state_->sessions.find(*key);
      auto end = it == state_->sessions.end() ? std::nullopt : ParseServiceTime(it->second.DateEnd);
      settled = end && *end < dayAgo;
    } else if (auto meeting = parameter(url, "meeting_key")) {
      auto it = state_->meetingEnds.find(*meeting);
      settled = it != state_->meetingEnds.end() && it->second < dayAgo;
    } else if (auto year = parameter(url, "year")) {
      // The year must be over for a full day: on 1 January 2026 the day before still lies in 2025,
      // so 2025 becomes settled only on 2 January.
      settled =
          *year <
          static_cast<int>(
              std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(dayAgo)).year());
    }
  }
  // Asked before the empty-list test, because an empty list for a session long over is final as
  // well. For a recent one it may just mean the data is not in yet, so it is kept for less time.
  if (settled) return CacheTTLSettled;
  if (isEmptyList(body)) return std::min(CacheTTLEmptyRecent, ttlForURL(url));
  return ttlForURL(url);
}

// The one way to a body: joins or opens the flight for this address, asks the cache, then either
// waits for the flight or fetches. The check is run on the caller's own thread each time, whoever
// did the transfer.
std::expected<std::string, Error> OpenF1Client::get(const std::string& url,
                                                    const BodyCheck& check) const {
  // The flight is joined before the cache is asked: a call that finds no flight comes after
  // the last one stored its body, so it cannot miss the cache and fetch the same address again.
  std::shared_ptr<Flights::Flight> flight;
  bool first = false;
  {
    std::lock_guard lk(flights_->mu);
    // The new entry is a null pointer until the next line fills it; both happen under the lock, so
    // no other caller sees it empty.
    auto [it, added] = flights_->running.try_emplace(url);
    if (added) it->second = std::make_shared<Flights::Flight>();
    flight = it->second;
    first = added;
  }
  auto finish = [&](std::expected<std::string, Error> result) {
    // Gone from the table first: a later call then finds the stored body in the cache.
    {
      std::lock_guard lk(flights_->mu);
      flights_->running.erase(url);
    }
    {
      // The result and the flag are set under the mutex the waiters use; otherwise a waiter could
      // test the flag, miss the notification and sleep on.
      std::lock_guard lk(flight->mu);
      flight->result = std::move(result);
      flight->done = true;
    }
    flight->cv.notify_all();
  };
  try {
    if (cache_) {
      // A cached body that does not read (planted, or left by an older version) is a miss and
      // goes: the network answers instead.
      auto reads = [&check](std::string_view body) { return !check || !check(body); };
      auto keep = [&](std::string_view body) { return lifetime(url, body); };
      if (auto cached = cache_->Get(url, reads, keep)) {
        // A copy goes to the waiters, since the body is still needed for the return. A caller that
        // only joined leaves the flight to its opener.
        if (first) finish(*cached);
        return std::move(*cached);
      }
    }
    if (!first) {
      std::expected<std::string, Error> shared;
      {
        std::unique_lock lk(flight->mu);
        // Testing the flag also covers a flight that landed before this wait began.
        flight->cv.wait(lk, [&] { return flight->done; });
        // Copied, not moved: several waiters may read the same result.
        shared = flight->result;
      }
      if (!shared || !check) return shared;
      if (auto bad = check(*shared)) return std::unexpected(*bad);
      return shared;
    }
    // fetch() returns a body with status 200 even when it does not read, so the verdict is kept
    // beside it.
    std::optional<Error> bad;
    auto result = fetch(url, [&](std::string_view body) {
      if (check) bad = check(body);
      return !bad;
    });
    // Waiters get the bytes, not the verdict: each reads them with its own check.
    finish(result);
    if (bad) return std::unexpected(*bad);
    return result;
  } catch (...) {
    // Whatever went wrong, the flight ends: no later call may join one that never lands.
    if (first) finish(std::unexpected(Error("request failed for " + url)));
    throw;
  }
}

namespace {

// The account's token, got or renewed when it runs out within a minute; nothing without an
// account, after a refusal, or while a failed token request waits to be tried again.
struct TokenNeeds {
  const Account& account;
  const HttpClient& http;
  const std::string& base;
  SystemTime now;
};

// Nothing when the body is not JSON or has no token text, and expires is then left as it was. A
// lifetime that is missing, not a whole number or not positive counts as an hour.
std::optional<std::string> readToken(std::string_view body, std::chrono::seconds* expires) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(body.data(), body.size()).get(doc) != simdjson::SUCCESS) return std::nullopt;
  std::string_view token;
  if (doc["access_token"].get(token) != simdjson::SUCCESS || token.empty()) return std::nullopt;
  int64_t seconds = 3600;
  if (doc["expires_in"].get(seconds) != simdjson::SUCCESS || seconds <= 0) seconds = 3600;
  *expires = std::chrono::seconds(seconds);
  return std::string(token);
}

}  // namespace

// Holds tokenMu during the request itself, so callers arriving meanwhile wait and then use the new
// token instead of each asking for one. The request does not pass through the pacer.
std::optional<std::string> OpenF1Client::bearer() const {
  if (!options_.account) return std::nullopt;
  State& st = *state_;
  std::lock_guard lk(st.tokenMu);
  // Read after the lock is taken, as the wait for it may have been long, and before the request,
  // so that the token's life is counted from a little too early and not too late.
  const SystemTime t = now();
  if (st.refused) return std::nullopt;
  if (!st.token.empty() && t < st.tokenUntil) return st.token;
  if (t < st.tokenRetryAt) return std::nullopt;
  HttpRequest req;
  req.method = "POST";
  req.url = url_ + "/token";
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = "username=" + formEncode(options_.account->username) +
             "&password=" + formEncode(options_.account->password);
  auto res = httpClient_.Do(req);
  std::chrono::seconds expires{0};
  std::optional<std::string> token;
  if (res && res->status == 200) token = readToken(res->body, &expires);
  if (token) {
    // A token good for 3600 seconds is used for 3540, one good for 300 seconds for 270.
    st.token = std::move(*token);
    // Renewed a minute (or a tenth of its life, when shorter) before it runs out.
    st.tokenUntil =
        t + expires - std::min<std::chrono::seconds>(std::chrono::seconds(60), expires / 10);
    return st.token;
  }
  st.token.clear();
  std::string why;
  if (!res) {
    why = res.error().Message();
  } else {
    why = cat("status ", res->status);
    if (auto detail = detailOf(res->body)) why += ": " + *detail;
  }
  std::lock_guard note(st.mu);
  // These answers mean the account itself is not accepted, so it is not tried again. Anything
  // else, such as no connection, a 500 or a 200 without a readable token, may pass and is tried
  // again after five minutes.
  if (res &&
      (res->status == 400 || res->status == 401 || res->status == 403 || res->status == 422)) {
    st.refused = true;
    st.accountNote = "OpenF1 refused the account: " + why;
  } else {
    st.tokenRetryAt = t + std::chrono::minutes(5);
    st.accountNote = "OpenF1 gave no token (" + why + "); going on without the account";
  }
  st.accountNoteAt = t;
  return std::nullopt;
}

// Sends one request at the pacer's rate and repeats it where the answer asks for that. Other
// answers go back as they are, whatever their status; fetch() gives them their meaning.
std::expected<HttpResponse, Error> OpenF1Client::send(const std::string& url) const {
  // Taken once, outside the loop, so every repeat waits on the same ticket.
  const auto ticket = pacer_->Enter();
  int refusals = 0;
  bool renewed = false;
  for (;;) {
    if (!pacer_->Wait(ticket)) return std::unexpected(Error("network is shut down"));
    HttpRequest req;
    req.url = url;
    req.bodyOnlyForStatus = 200;
    // Asked for on each round, because the token may have run out during the wait or been cleared
    // after a 401.
    auto token = bearer();
    if (token) req.headers = {{"Authorization", "Bearer " + *token}};
    auto res = httpClient_.Do(req);
    if (!res) return res;
    // Eight refusals are waited out; a ninth 429 is returned as the answer and becomes an error in
    // fetch().
    if (res->status == 429 && refusals < kMaxRefusals) {
      // Never the user's problem: the request waits and goes again by itself.
      pacer_->Refused(retryAfter(*res).value_or(Pacer::Backoff(refusals)));
      ++refusals;
      continue;
    }
    // Without a token a 401 has nothing to renew and is returned at once. With the token cleared,
    // the next round gets a new one, or goes without the account if none is given.
    if (res->status == 401 && token && !renewed) {
      // A token the service no longer takes: one new one, then the answer stands.
      std::lock_guard lk(state_->tokenMu);
      state_->token.clear();
      renewed = true;
      continue;
    }
    return res;
  }
}

std::expected<std::string, Error> OpenF1Client::fetch(const std::string& url,
                                                      const Readable& readable) const {
  auto res = send(url);
  if (!res) return std::unexpected(res.error());
  auto detail = res->status == 200 ? std::nullopt : detailOf(res->body);
  // The service reports "no match" as an error. Turned into an empty list it passes the check and
  // is stored like any other body; a 404 with other words stays an error.
  if (res->status == 404 && detail == kNoResults) {
    // Nothing matches: an empty list, kept like one.
    res->status = 200;
    res->body = "[]";
  }
  // The lock-out: the service turns requests away while a session runs. A saved body is the answer
  // if there is one, else the error that IsLockOut() knows.
  if (res->status == 401 && detail && detail->starts_with(kSessionInProgress)) {
    std::optional<FileCache::Saved> saved;
    if (cache_) saved = cache_->GetSaved(url, readable);
    std::lock_guard lk(state_->mu);
    // Set only when the lock-out begins. If each refusal moved it, steady traffic would keep
    // putting off the next check.
    if (!state_->lockedOut) state_->lastLook = now();
    state_->lockedOut = true;
    if (!saved) return std::unexpected(Error(std::string(kLockOutText)));
    // Keeps the oldest: after bodies saved at 10:00 and 09:30 it says 09:30.
    if (!state_->savedAt || saved->at < *state_->savedAt) state_->savedAt = saved->at;
    return std::move(saved->data);
  }
  if (res->status != 200) {
    std::string words = cat("openf1 API returned status ", res->status, " for ", url);
    if (detail) words += ": " + *detail;
    return std::unexpected(Error(std::move(words)));
  }
  {
    // A good answer, an empty list included, shows that the lock-out is over. Other failures
    // return above and leave it as it was.
    std::lock_guard lk(state_->mu);
    state_->lockedOut = false;
    state_->savedAt.reset();
  }
  // Only a body that reads is stored; a failed store only costs a later request.
  if (readable(res->body) && cache_) (void)cache_->Set(url, res->body);
  return std::move(res->body);
}

void OpenF1Client::SetActiveScreen(int screen) const { pacer_->SetActiveScreen(screen); }

std::optional<std::chrono::steady_clock::duration> OpenF1Client::QueueWait() const {
  return pacer_->LongestWaitOnView();
}

ServiceState OpenF1Client::Service() const {
  std::lock_guard lk(state_->mu);
  return ServiceState{state_->lockedOut, state_->savedAt, state_->accountNote,
                      state_->accountNoteAt};
}

// Answering true also claims the check: lastLook moves to now, so the next call gets false until
// another five minutes or session end have passed.
bool OpenF1Client::LockOutCheckDue() const {
  std::lock_guard lk(state_->mu);
  if (!state_->lockedOut) return false;
  const SystemTime t = now();
  bool due = t - state_->lastLook >= std::chrono::minutes(5);
  // Just after a session's scheduled end the lock may lift.
  for (const auto& [key, s] : state_->sessions) {
    auto end = ParseServiceTime(s.DateEnd);
    // Each end counts once. With the last look at 14:58 and an end at 15:00, a check is due at
    // 15:01, and lastLook has then passed that end.
    if (end && *end > state_->lastLook && *end + std::chrono::minutes(1) <= t) due = true;
  }
  if (due) state_->lastLook = t;
  return due;
}

std::vector<models::Session> OpenF1Client::SessionsStartingSoon() const {
  std::lock_guard lk(state_->mu);
  const SystemTime t = now();
  std::vector<models::Session> soon;
  for (const auto& [key, s] : state_->sessions) {
    auto start = ParseServiceTime(s.DateStart);
    // Strictly in the future and at most an hour away: at 14:00 a start at 15:00 is in, one at
    // 14:00 or 15:01 is not. Only sessions from lists already read are known here.
    if (start && *start > t && *start - t <= std::chrono::minutes(60)) soon.push_back(s);
  }
  return soon;
}

Result<models::Meeting> OpenF1Client::GetMeetingsForYear(int64_t year) const {
  // Turned down before any cache or network use.
  if (year < 2023) {
    return std::unexpected(Error(cat("Invalid year: ", year, ". Year must be 2023 or later.")));
  }
  return fetchRecords<models::Meeting>(*this, cat(url_, "/v1/meetings?year=", year));
}

// The address is also the key for the cache and the flights, and lifetime() reads its parameters,
// so a change to its form affects all three.
Result<models::Session> OpenF1Client::GetSessionsForMeeting(int64_t meetingKey) const {
  return fetchRecords<models::Session>(*this, cat(url_, "/v1/sessions?meeting_key=", meetingKey));
}

Result<models::Driver> OpenF1Client::GetDriversForSession(int64_t sessionKey) const {
  return fetchRecords<models::Driver>(*this, cat(url_, "/v1/drivers?session_key=", sessionKey));
}

Result<models::ChampionshipDriver> OpenF1Client::GetDriverChampionship(int64_t sessionKey) const {
  return fetchRecords<models::ChampionshipDriver>(
      *this, cat(url_, "/v1/championship_drivers?session_key=", sessionKey));
}

Result<models::ChampionshipTeam> OpenF1Client::GetTeamChampionship(int64_t sessionKey) const {
  return fetchRecords<models::ChampionshipTeam>(
      *this, cat(url_, "/v1/championship_teams?session_key=", sessionKey));
}

Result<models::SessionResult> OpenF1Client::GetSessionResult(int64_t sessionKey) const {
  return fetchRecords<models::SessionResult>(
      *this, cat(url_, "/v1/session_result?session_key=", sessionKey));
}

Result<models::Lap> OpenF1Client::GetLapsForDriver(int64_t sessionKey, int64_t driverNumber) const {
  return fetchRecords<models::Lap>(
      *this, cat(url_, "/v1/laps?session_key=", sessionKey, "&driver_number=", driverNumber));
}

Result<models::Lap> OpenF1Client::GetLapsForSession(int64_t sessionKey) const {
  return fetchRecords<models::Lap>(*this, cat(url_, "/v1/laps?session_key=", sessionKey));
}

Result<models::Lap> OpenF1Client::GetLapsForDrivers(
    int64_t sessionKey, const std::vector<int64_t>& driverNumbers) const {
  std::string url = cat(url_, "/v1/laps?session_key=", sessionKey);
  // The parameter is repeated for each driver. An empty list leaves the address of
  // GetLapsForSession and so gives every driver's laps; the same drivers in another order make a
  // separate cache entry.
  for (int64_t n : driverNumbers) url += cat("&driver_number=", n);
  return fetchRecords<models::Lap>(*this, url);
}

Result<models::Stint> OpenF1Client::GetStintsForSession(int64_t sessionKey) const {
  return fetchRecords<models::Stint>(*this, cat(url_, "/v1/stints?session_key=", sessionKey));
}

Result<models::Pit> OpenF1Client::GetPitStopsForSession(int64_t sessionKey) const {
  return fetchRecords<models::Pit>(*this, cat(url_, "/v1/pit?session_key=", sessionKey));
}

Result<models::Overtake> OpenF1Client::GetOvertakesForSession(int64_t sessionKey) const {
  return fetchRecords<models::Overtake>(*this, cat(url_, "/v1/overtakes?session_key=", sessionKey));
}

Result<models::Position> OpenF1Client::GetPositions(int64_t sessionKey,
                                                    int64_t driverNumber) const {
  std::string url = cat(url_, "/v1/position?session_key=", sessionKey);
  // Zero means every driver, and the filter is left out.
  if (driverNumber != 0) url += cat("&driver_number=", driverNumber);
  return fetchRecords<models::Position>(*this, url);
}

Result<models::RaceControl> OpenF1Client::GetRaceControl(int64_t sessionKey) const {
  return fetchRecords<models::RaceControl>(*this,
                                           cat(url_, "/v1/race_control?session_key=", sessionKey));
}

Result<models::Weather> OpenF1Client::GetWeather(int64_t sessionKey) const {
  return fetchRecords<models::Weather>(*this, cat(url_, "/v1/weather?session_key=", sessionKey));
}

Result<models::TeamRadio> OpenF1Client::GetTeamRadio(int64_t sessionKey,
                                                     int64_t driverNumber) const {
  return fetchRecords<models::TeamRadio>(
      *this, cat(url_, "/v1/team_radio?session_key=", sessionKey, "&driver_number=", driverNumber));
}

Result<models::TeamRadio> OpenF1Client::GetTeamRadioForSession(int64_t sessionKey) const {
  return fetchRecords<models::TeamRadio>(*this,
                                         cat(url_, "/v1/team_radio?session_key=", sessionKey));
}

std::expected<int64_t, Error> OpenF1Client::getLatestRaceSessionKey() const {
  return lastRaceKey(*this, cat(url_, "/v1/sessions?session_name=Race"),
                     std::string(kNoRaceSessions), now());
}

// The last race of the season that has ended, with the number ended so far. The year in the result
// is the one the race was found in, which may be the year before the one asked for.
std::expected<LatestRace, Error> OpenF1Client::GetLatestRace(int64_t year) const {
  auto sessions =
      fetchRecords<models::Session>(*this, cat(url_, "/v1/sessions?session_name=Race&year=", year));
  if (!sessions) return std::unexpected(sessions.error());
  const SystemTime t = now();
  if (auto last = lastEnded(*sessions, t)) {
    return LatestRace{last->first.SessionKey, last->first.MeetingKey, year, last->second};
  }
  // Before a season's first race its championship is the one the previous season ended with.
  const int thisYear = static_cast<int>(
      std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(t)).year());
  // Asked for 2026 in January 2026, this answers with the last race of 2025. It goes back only one
  // season, since that year is no longer the current one, and not before 2023.
  if (year == thisYear && year > 2023) return GetLatestRace(year - 1);
  return std::unexpected(Error(cat("no Race sessions found for year ", year)));
}

std::expected<int64_t, Error> OpenF1Client::getLatestRaceSessionKeyForYear(int64_t year) const {
  auto race = GetLatestRace(year);
  if (!race) return std::unexpected(race.error());
  return race->sessionKey;
}

Result<models::ChampionshipDriver> OpenF1Client::GetLatestDriverChampionship() const {
  auto key = getLatestRaceSessionKey();
  if (!key) {
    return std::unexpected(Error::Wrap("could not resolve latest race session", key.error()));
  }
  return GetDriverChampionship(*key);
}

// Standings are asked for by race session, so the year is first turned into its last ended race.
// Before the first race of the current season these are the previous season's standings.
Result<models::ChampionshipDriver> OpenF1Client::GetDriverChampionshipForYear(int64_t year) const {
  auto key = getLatestRaceSessionKeyForYear(year);
  if (!key) {
    return std::unexpected(
        Error::Wrap(cat("could not resolve latest race session for year ", year), key.error()));
  }
  return GetDriverChampionship(*key);
}

Result<models::ChampionshipTeam> OpenF1Client::GetTeamChampionshipForYear(int64_t year) const {
  auto key = getLatestRaceSessionKeyForYear(year);
  if (!key) {
    return std::unexpected(
        Error::Wrap(cat("could not resolve latest race session for year ", year), key.error()));
  }
  return GetTeamChampionship(*key);
}

api::CacheStats OpenF1Client::CacheStats() const {
  return cache_ ? cache_->Stats() : api::CacheStats{};
}

std::expected<ClientOptions, Error> OptionsFromEnvironment() {
  ClientOptions options;
  if (const char* rate = std::getenv("LAPDECK_OPENF1_RATE"); rate != nullptr && *rate) {
    // A rate that cannot be read is an error, so a typing mistake does not quietly leave the
    // default limits in force. Unset or empty keeps the defaults.
    auto limits = ParseRateLimits(rate);
    if (!limits) return std::unexpected(Error::Wrap("LAPDECK_OPENF1_RATE", limits.error()));
    options.limits = std::move(*limits);
  }
  const char* user = std::getenv("LAPDECK_OPENF1_USERNAME");
  const char* password = std::getenv("LAPDECK_OPENF1_PASSWORD");
  // Both parts are needed; with only one set, the client runs without an account.
  if (user != nullptr && *user && password != nullptr && *password) {
    options.account = Account{user, password};
  }
  return options;
}

std::shared_ptr<OpenF1Client> NewOpenF1Client(std::string url, std::chrono::milliseconds timeout,
                                              ClientOptions options) {
  return std::make_shared<OpenF1Client>(std::move(url), timeout, NewFileCache(),
                                        std::move(options));
}

}  // namespace lapdeck::api
