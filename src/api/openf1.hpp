// The OpenF1 client: request addresses, cache first, then the network, then records.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/cache.hpp"
#include "api/client.hpp"
#include "api/pacing.hpp"
#include "models/records.hpp"

namespace lapdeck::api {

// The latest-race lookup's cause when the service lists no race: nothing failed, nothing exists.
inline constexpr std::string_view kNoRaceSessions = "no Race sessions found";

// The service's answer to anonymous requests while a session runs: not a fault, a state.
inline constexpr std::string_view kLockOutText =
    "OpenF1 is closed to anonymous use while a session runs";
// True when `err` (or what it wraps) is that lock-out.
bool IsLockOut(const Error& err);

using SystemTime = std::chrono::system_clock::time_point;
// The service's date-times ("2026-03-29T05:00:00+00:00").
std::optional<SystemTime> ParseServiceTime(std::string_view text);

template <class T>
using Result = std::expected<std::vector<T>, Error>;

// An OpenF1 account; the password is only ever sent to the token endpoint.
struct Account {
  std::string username;
  std::string password;
};

struct ClientOptions {
  std::vector<RateLimit> limits = AnonymousLimits();
  std::optional<Account> account;
  std::function<SystemTime()> now;  // the clock that says which sessions have ended
};

// What the service is doing to us, for the screens to say.
struct ServiceState {
  bool lockedOut = false;
  std::optional<SystemTime> savedAt;  // the oldest saved answer shown in its place
  std::string accountNote;            // "OpenF1 refused the account: ..." and the like
  SystemTime accountNoteAt{};
};

// The last race that has ended by now: its session, meeting and round in its season.
struct LatestRace {
  int64_t sessionKey = 0;
  int64_t meetingKey = 0;
  int64_t year = 0;
  int round = 0;
};

class OpenF1Client {
 public:
  OpenF1Client(std::string url, std::chrono::milliseconds timeout,
               std::shared_ptr<FileCache> cache);
  OpenF1Client(std::string url, std::chrono::milliseconds timeout, std::shared_ptr<FileCache> cache,
               ClientOptions options);
  ~OpenF1Client();

  // Reads a body as records: nothing when it reads, else the reading error.
  using BodyCheck = std::function<std::optional<Error>(std::string_view body)>;

  // Cache hit: the cached bytes, once `check` passes them; a cached body that fails it is
  // deleted and the address fetched again, so bad bytes never stick. Else GET, paced: transport
  // error unchanged; 404 "No results found." is an empty list; 429 waits and asks again; a
  // lock-out answers the saved bytes whatever their age, else the lock-out error; any other
  // status != 200: "openf1 API returned status %d for %s" and ": <detail>" when the body has
  // one; a 200 body that fails `check` is that error and is not stored; one that passes (or any,
  // without a check) is stored, then returned. While a GET for the address runs, another call that
  // misses the cache sends none of its own: it waits for that one and checks the same bytes or gets
  // the same error. Each call makes exactly one cache lookup (a waiter's counts as the miss it
  // was), so Hits + Misses stays the number of calls.
  std::expected<std::string, Error> get(const std::string& url, const BodyCheck& check = {}) const;

  Result<models::Meeting> GetMeetingsForYear(int64_t year) const;
  Result<models::Session> GetSessionsForMeeting(int64_t meetingKey) const;
  Result<models::Driver> GetDriversForSession(int64_t sessionKey) const;
  Result<models::ChampionshipDriver> GetDriverChampionship(int64_t sessionKey) const;
  Result<models::ChampionshipTeam> GetTeamChampionship(int64_t sessionKey) const;
  Result<models::SessionResult> GetSessionResult(int64_t sessionKey) const;
  Result<models::Lap> GetLapsForDriver(int64_t sessionKey, int64_t driverNumber) const;
  // Every driver's laps of the session in one request.
  Result<models::Lap> GetLapsForSession(int64_t sessionKey) const;
  // One request for several drivers' laps.
  Result<models::Lap> GetLapsForDrivers(int64_t sessionKey,
                                        const std::vector<int64_t>& driverNumbers) const;
  Result<models::Stint> GetStintsForSession(int64_t sessionKey) const;
  Result<models::Pit> GetPitStopsForSession(int64_t sessionKey) const;
  Result<models::Overtake> GetOvertakesForSession(int64_t sessionKey) const;
  // Driver 0: every driver's, in one request.
  Result<models::Position> GetPositions(int64_t sessionKey, int64_t driverNumber) const;
  Result<models::RaceControl> GetRaceControl(int64_t sessionKey) const;
  Result<models::Weather> GetWeather(int64_t sessionKey) const;
  Result<models::TeamRadio> GetTeamRadio(int64_t sessionKey, int64_t driverNumber) const;
  // Every driver's clips of the session in one request.
  Result<models::TeamRadio> GetTeamRadioForSession(int64_t sessionKey) const;

  // The last race of `year` that has ended by now; before the first, the previous season's last
  // race when `year` is the current one.
  std::expected<LatestRace, Error> GetLatestRace(int64_t year) const;
  std::expected<int64_t, Error> getLatestRaceSessionKey() const;
  std::expected<int64_t, Error> getLatestRaceSessionKeyForYear(int64_t year) const;
  Result<models::ChampionshipDriver> GetLatestDriverChampionship() const;
  Result<models::ChampionshipDriver> GetDriverChampionshipForYear(int64_t year) const;
  Result<models::ChampionshipTeam> GetTeamChampionshipForYear(int64_t year) const;

  api::CacheStats CacheStats() const;

  const std::string& url() const { return url_; }

  // The screen on view: its requests go first.
  void SetActiveScreen(int screen) const;
  // How long the request of the screen on view waiting longest for its turn has waited, when one
  // does: another screen's wait is not the one its loading line tells of.
  std::optional<std::chrono::steady_clock::duration> QueueWait() const;
  ServiceState Service() const;
  // While locked out: true once the next look is due (5 minutes after the last, or just after the
  // running session's scheduled end), and from then on counts it as made.
  bool LockOutCheckDue() const;
  // Sessions starting within the hour, from the session lists read so far.
  std::vector<models::Session> SessionsStartingSoon() const;
  // What session and meeting lists taught: called by the readers.
  void Learn(const std::vector<models::Session>& sessions) const;
  void Learn(const std::vector<models::Meeting>& meetings) const;

 private:
  // True when the body may be stored.
  using Readable = std::function<bool(std::string_view body)>;
  std::expected<std::string, Error> fetch(const std::string& url, const Readable& readable) const;
  std::expected<HttpResponse, Error> send(const std::string& url) const;
  std::optional<std::string> bearer() const;
  std::chrono::seconds lifetime(const std::string& url, std::string_view body) const;
  SystemTime now() const;

  struct Flights;  // the GETs in progress, by address
  struct State;    // what was learnt: session times, the lock-out, the account's token
  std::string url_;
  HttpClient httpClient_;
  std::shared_ptr<FileCache> cache_;
  std::shared_ptr<Flights> flights_;
  ClientOptions options_;
  std::unique_ptr<Pacer> pacer_;
  std::unique_ptr<State> state_;
};

using ClientRef = std::shared_ptr<const OpenF1Client>;

// The options the environment gives: LAPDECK_OPENF1_RATE ("6/1,60/60"), LAPDECK_OPENF1_USERNAME
// and LAPDECK_OPENF1_PASSWORD; a rate that does not read is an error.
std::expected<ClientOptions, Error> OptionsFromEnvironment();

// The client with its own cache (NewFileCache).
std::shared_ptr<OpenF1Client> NewOpenF1Client(std::string url, std::chrono::milliseconds timeout,
                                              ClientOptions options = {});

}  // namespace lapdeck::api
