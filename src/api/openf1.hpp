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
#include "models/records.hpp"

namespace lapdeck::api {

// The latest-race lookup's cause when the service lists no race: nothing failed, nothing exists.
inline constexpr std::string_view kNoRaceSessions = "no Race sessions found";

template <class T>
using Result = std::expected<std::vector<T>, Error>;

class OpenF1Client {
 public:
  OpenF1Client(std::string url, std::chrono::milliseconds timeout,
               std::shared_ptr<FileCache> cache);

  // Reads a body as records: nothing when it reads, else the reading error.
  using BodyCheck = std::function<std::optional<Error>(std::string_view body)>;

  // Cache hit: the cached bytes, once `check` passes them; a cached body that fails it is
  // deleted and the address fetched again, so bad bytes never stick. Else GET: transport error
  // unchanged; status != 200: "openf1 API returned status %d for %s"; a 200 body that fails
  // `check` is that error and is not stored; one that passes (or any, without a check) is stored,
  // then returned. While a GET for the address runs, another call that misses the cache sends
  // none of its own: it waits for that one and checks the same bytes or gets the same error. Each
  // call makes exactly one cache lookup (a waiter's counts as the miss it was), so Hits + Misses
  // stays the number of calls.
  std::expected<std::string, Error> get(const std::string& url, const BodyCheck& check = {}) const;

  Result<models::Meeting> GetMeetingsForYear(int64_t year) const;
  Result<models::Session> GetSessionsForMeeting(int64_t meetingKey) const;
  Result<models::Driver> GetDriversForSession(int64_t sessionKey) const;
  Result<models::ChampionshipDriver> GetDriverChampionship(int64_t sessionKey) const;
  Result<models::ChampionshipTeam> GetTeamChampionship(int64_t sessionKey) const;
  Result<models::SessionResult> GetSessionResult(int64_t sessionKey) const;
  Result<models::Lap> GetLapsForDriver(int64_t sessionKey, int64_t driverNumber) const;
  Result<models::Stint> GetStintsForSession(int64_t sessionKey) const;
  Result<models::Pit> GetPitStopsForSession(int64_t sessionKey) const;
  Result<models::Overtake> GetOvertakesForSession(int64_t sessionKey) const;
  Result<models::Position> GetPositions(int64_t sessionKey, int64_t driverNumber) const;
  Result<models::RaceControl> GetRaceControl(int64_t sessionKey) const;
  Result<models::Weather> GetWeather(int64_t sessionKey) const;
  Result<models::TeamRadio> GetTeamRadio(int64_t sessionKey, int64_t driverNumber) const;

  std::expected<int64_t, Error> getLatestRaceSessionKey() const;
  std::expected<int64_t, Error> getLatestRaceSessionKeyForYear(int64_t year) const;
  Result<models::ChampionshipDriver> GetLatestDriverChampionship() const;
  Result<models::ChampionshipDriver> GetDriverChampionshipForYear(int64_t year) const;
  Result<models::ChampionshipTeam> GetTeamChampionshipForYear(int64_t year) const;

  api::CacheStats CacheStats() const;

  const std::string& url() const { return url_; }

 private:
  // True when the body may be stored.
  using Readable = std::function<bool(std::string_view body)>;
  std::expected<std::string, Error> fetch(const std::string& url, const Readable& readable) const;

  struct Flights;  // the GETs in progress, by address
  std::string url_;
  HttpClient httpClient_;
  std::shared_ptr<FileCache> cache_;
  std::shared_ptr<Flights> flights_;
};

using ClientRef = std::shared_ptr<const OpenF1Client>;

// The client with its own cache (NewFileCache).
std::shared_ptr<OpenF1Client> NewOpenF1Client(std::string url, std::chrono::milliseconds timeout);

}  // namespace lapdeck::api
