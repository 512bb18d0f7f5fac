// The OpenF1 client: request addresses, cache first, then the network, then records.
#include "api/openf1.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace lapdeck::api {

namespace {

// Joins the parts into one text; integers are written in decimal.
template <class... A>
std::string cat(const A&... parts) {
  std::string out;
  auto add = [&out](const auto& p) {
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
  Result<T> records = std::unexpected(Error("no body read for " + url));
  auto read = [&records](std::string_view body) -> std::optional<Error> {
    records = models::ReadRecords<T>(body);
    if (records) return std::nullopt;
    return records.error();
  };
  auto body = client.get(url, read);
  if (!body) return std::unexpected(body.error());
  return records;
}

std::expected<int64_t, Error> lastRaceKey(const OpenF1Client& client, const std::string& url,
                                          std::string noneFound) {
  auto sessions = fetchRecords<models::Session>(client, url);
  if (!sessions) return std::unexpected(sessions.error());
  if (sessions->empty()) return std::unexpected(Error(std::move(noneFound)));
  // The API lists the latest last; dates are deliberately not compared.
  return sessions->back().SessionKey;
}

}  // namespace

struct OpenF1Client::Flights {
  struct Flight {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::expected<std::string, Error> result;
  };
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<Flight>> running;
};

OpenF1Client::OpenF1Client(std::string url, std::chrono::milliseconds timeout,
                           std::shared_ptr<FileCache> cache)
    : url_(std::move(url)),
      httpClient_(timeout),
      cache_(std::move(cache)),
      flights_(std::make_shared<Flights>()) {}

std::expected<std::string, Error> OpenF1Client::get(const std::string& url,
                                                    const BodyCheck& check) const {
  // The flight is joined before the cache is asked: a call that finds no flight comes after
  // the last one stored its body, so it cannot miss the cache and fetch the same address again.
  std::shared_ptr<Flights::Flight> flight;
  bool first = false;
  {
    std::lock_guard lk(flights_->mu);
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
      if (auto cached = cache_->Get(url, reads)) {
        if (first) finish(*cached);
        return std::move(*cached);
      }
    }
    if (!first) {
      std::expected<std::string, Error> shared;
      {
        std::unique_lock lk(flight->mu);
        flight->cv.wait(lk, [&] { return flight->done; });
        shared = flight->result;
      }
      if (!shared || !check) return shared;
      if (auto bad = check(*shared)) return std::unexpected(*bad);
      return shared;
    }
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

std::expected<std::string, Error> OpenF1Client::fetch(const std::string& url,
                                                      const Readable& readable) const {
  HttpRequest req;
  req.url = url;
  req.bodyOnlyForStatus = 200;
  auto res = httpClient_.Do(req);
  if (!res) return std::unexpected(res.error());
  if (res->status != 200) {
    return std::unexpected(Error(cat("openf1 API returned status ", res->status, " for ", url)));
  }
  // Only a body that reads is stored; a failed store only costs a later request.
  if (readable(res->body) && cache_) (void)cache_->Set(url, res->body);
  return std::move(res->body);
}

Result<models::Meeting> OpenF1Client::GetMeetingsForYear(int64_t year) const {
  if (year < 2023) {
    return std::unexpected(Error(cat("Invalid year: ", year, ". Year must be 2023 or later.")));
  }
  return fetchRecords<models::Meeting>(*this, cat(url_, "/v1/meetings?year=", year));
}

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

std::expected<int64_t, Error> OpenF1Client::getLatestRaceSessionKey() const {
  return lastRaceKey(*this, cat(url_, "/v1/sessions?session_name=Race"),
                     std::string(kNoRaceSessions));
}

std::expected<int64_t, Error> OpenF1Client::getLatestRaceSessionKeyForYear(int64_t year) const {
  return lastRaceKey(*this, cat(url_, "/v1/sessions?session_name=Race&year=", year),
                     cat("no Race sessions found for year ", year));
}

Result<models::ChampionshipDriver> OpenF1Client::GetLatestDriverChampionship() const {
  auto key = getLatestRaceSessionKey();
  if (!key) {
    return std::unexpected(Error::Wrap("could not resolve latest race session", key.error()));
  }
  return GetDriverChampionship(*key);
}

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

std::shared_ptr<OpenF1Client> NewOpenF1Client(std::string url, std::chrono::milliseconds timeout) {
  return std::make_shared<OpenF1Client>(std::move(url), timeout, NewFileCache());
}

}  // namespace lapdeck::api
