// Tests of the OpenF1 client: addresses, cache then network, records, errors.
#include "api/openf1.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace lapdeck::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpServer;
using testing::Reply;

using testing::TempDir;

// Runs the OpenF1 client against a local HTTP server with scripted replies and a file cache in a
// temporary folder. A test scripts the replies first, then calls the client, then compares the
// result with the server's request count, the cache counters and the files on disk; the request
// count is what tells a cached answer from a fetched one. Two clocks are in play: the fixture's,
// which decides which sessions have ended and when a lock-out look is due, and the system's,
// against which cache files age. Tests of stale answers therefore back-date the file itself.
SystemTime at(const char* text) { return ParseServiceTime(text).value(); }

// Options with an allowance no test reaches and a clock the test sets.
ClientOptions quickOptions(const SystemTime* clock) {
  // Each limit is a number of requests and the window they fall in, here 1000 in one second, so
  // the client's own pacing does not slow or order the requests under test.
  ClientOptions o;
  o.limits = {{1000, 1s}};
  // The lambda holds the pointer and reads through it on each call, so assigning the clock moves a
  // client that already exists. The clock must outlive that client.
  o.now = [clock] { return *clock; };
  return o;
}

// A server, a cache in a fresh folder and a client pointed at both, on 1 April 2026.
struct Fixture {
  HttpServer server;
  TempDir dir;
  std::shared_ptr<FileCache> cache = std::make_shared<FileCache>(dir.path.string());
  // A plain value with no lock around it: move it between calls, not while other threads are using
  // the client.
  SystemTime clock = at("2026-04-01T12:00:00Z");
  // Stays the last member: its initialiser uses the server's address, the cache and the clock, and
  // members are built in declaration order. Destruction runs in reverse, so the client goes before
  // the things it uses.
  OpenF1Client client{server.base(), 2s, cache, quickOptions(&clock)};
};

// An empty list is a good answer for any of the record types, so one fallback serves all the calls
// and what is compared is the address the server saw.
TEST(OpenF1Client, EveryEndpointAsksForItsAddress) {
  Fixture f;
  f.server.SetFallback([](const testing::ServedRequest&) { return Reply::Ok("[]"); });
  struct Case {
    std::function<bool(const OpenF1Client&)> call;
    std::string target;
  };
  // Driver number 0 is where the calls differ: GetPositions leaves the filter out, while
  // GetLapsForDriver and GetTeamRadio send driver_number=0. The keys -3 and 9999999999 check that
  // a sign and a value beyond 32 bits reach the address intact.
  const Case cases[] = {
      {[](auto& c) { return c.GetMeetingsForYear(2024).has_value(); }, "/v1/meetings?year=2024"},
      {[](auto& c) { return c.GetSessionsForMeeting(1241).has_value(); },
       "/v1/sessions?meeting_key=1241"},
      {[](auto& c) { return c.GetDriversForSession(9566).has_value(); },
       "/v1/drivers?session_key=9566"},
      {[](auto& c) { return c.GetDriverChampionship(9566).has_value(); },
       "/v1/championship_drivers?session_key=9566"},
      {[](auto& c) { return c.GetTeamChampionship(-3).has_value(); },
       "/v1/championship_teams?session_key=-3"},
      {[](auto& c) { return c.GetSessionResult(9566).has_value(); },
       "/v1/session_result?session_key=9566"},
      {[](auto& c) { return c.GetLapsForDriver(9566, 0).has_value(); },
       "/v1/laps?session_key=9566&driver_number=0"},
      {[](auto& c) { return c.GetLapsForDriver(9566, 81).has_value(); },
       "/v1/laps?session_key=9566&driver_number=81"},
      {[](auto& c) { return c.GetLapsForSession(9566).has_value(); }, "/v1/laps?session_key=9566"},
      {[](auto& c) { return c.GetStintsForSession(9566).has_value(); },
       "/v1/stints?session_key=9566"},
      {[](auto& c) { return c.GetPitStopsForSession(9566).has_value(); },
       "/v1/pit?session_key=9566"},
      {[](auto& c) { return c.GetOvertakesForSession(9566).has_value(); },
       "/v1/overtakes?session_key=9566"},
      {[](auto& c) { return c.GetPositions(9566, 0).has_value(); },
       "/v1/position?session_key=9566"},
      {[](auto& c) { return c.GetPositions(9566, 44).has_value(); },
       "/v1/position?session_key=9566&driver_number=44"},
      {[](auto& c) { return c.GetRaceControl(9566).has_value(); },
       "/v1/race_control?session_key=9566"},
      {[](auto& c) { return c.GetWeather(9566).has_value(); }, "/v1/weather?session_key=9566"},
      {[](auto& c) { return c.GetTeamRadio(9566, 0).has_value(); },
       "/v1/team_radio?session_key=9566&driver_number=0"},
      {[](auto& c) { return c.GetTeamRadioForSession(9566).has_value(); },
       "/v1/team_radio?session_key=9566"},
      {[](auto& c) { return c.GetSessionsForMeeting(9999999999LL).has_value(); },
       "/v1/sessions?meeting_key=9999999999"},
  };
  for (const auto& c : cases) {
    // Leaves just this case's request in Received. The targets must all differ as well: a repeated
    // one would be answered from the cache and the server would see nothing.
    f.server.ResetCounts();
    EXPECT_TRUE(c.call(f.client)) << c.target;
    auto seen = f.server.Received();
    ASSERT_EQ(seen.size(), 1u) << c.target;
    EXPECT_EQ(seen[0].target, c.target);
  }
}

// The year is checked before anything else happens, so a refused year leaves neither a request nor
// a cache lookup behind.
TEST(OpenF1Client, InvalidYearMakesNoRequestAndNoCacheLookup) {
  Fixture f;
  f.server.SetFallback([](const testing::ServedRequest&) { return Reply::Ok("[]"); });
  for (int64_t year : {2022, 0, -5}) {
    auto got = f.client.GetMeetingsForYear(year);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(),
              "Invalid year: " + std::to_string(year) + ". Year must be 2023 or later.");
  }
  EXPECT_EQ(f.server.Requests(), 0);
  // Hits and misses together count the lookups, so a sum of 0 means the cache was not even asked.
  EXPECT_EQ(f.client.CacheStats().Hits + f.client.CacheStats().Misses, 0);
  // 2023 is the lowest year accepted; with 2022 refused above, the limit is pinned from both
  // sides.
  EXPECT_TRUE(f.client.GetMeetingsForYear(2023));
  EXPECT_EQ(f.server.Requests("/v1/meetings?year=2023"), 1);
}

// The status is judged before the body, and a failure is not remembered: the second attempt has to
// reach the server again.
TEST(OpenF1Client, StatusOtherThan200IsAnErrorAndNotCached) {
  Fixture f;
  // The body would read as a valid empty list, so an error here can come from the status alone.
  f.server.Serve("/v1/weather?session_key=1", Reply::Status(404, "[]"));
  f.server.Serve("/v1/weather?session_key=2", Reply::Status(500, "oops"));
  // A 204 is a success in HTTP, yet it carries no records; the client takes 200 and nothing else
  // as an answer.
  f.server.Serve("/v1/weather?session_key=3", Reply::Status(204));
  for (int key : {1, 2, 3}) {
    const std::string url = f.server.base() + "/v1/weather?session_key=" + std::to_string(key);
    const int status = key == 1 ? 404 : key == 2 ? 500 : 204;
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto got = f.client.GetWeather(key);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(),
                "openf1 API returned status " + std::to_string(status) + " for " + url);
    }
    EXPECT_EQ(f.server.Requests("/v1/weather?session_key=" + std::to_string(key)), 2)
        << "each identical request goes to the network again";
    EXPECT_FALSE(fs::exists(f.cache->getCachePath(url)));
  }
}

// The bodies a cut connection or a proxy can hand over with status 200.
struct BadBody {
  // The ok helper in BadBodies leaves this empty and the loop at its end fills it in.
  const char* what;
  Reply reply;
  std::string received;  // what the client gets to read
};

// Each case pairs a reply with the bytes the client ends up reading, so a test can either serve
// the reply or put the same bytes straight into the cache.
std::vector<BadBody> BadBodies() {
  const std::string good = R"([{"driver_number": 4, "lap_number": 30}])";
  auto ok = [](std::string body) { return BadBody{"", Reply::Ok(body), body}; };
  // The first case sends 15 bytes of the good body, ending at [{"driver_numbe, with no length
  // announced. The transfer then looks complete and it falls to the JSON reader to notice. In the
  // invalid UTF-8 case the byte C3 opens a two-byte character, but 28 cannot continue it.
  std::vector<BadBody> cases = {
      {"cut off without a length", Reply::Unframed(good, 15), good.substr(0, 15)},
      ok("<html><body><h1>502 Bad Gateway</h1></body></html>"),
      ok(R"([{"driver_number": 4,])"),
      ok(R"({"detail": "rate limited"})"),
      ok(R"([{"driver_number": "4"}])"),
      ok("[{\"date\": \"\xC3\x28\"}]"),
      ok("[{\"date\": \"a\x01z\"}]"),
      ok(R"([{"driver_number": 123456789012345678901234}])"),
      ok(""),
  };
  // Matched to the cases by position: names[0] belongs to cases[1], since the first case names
  // itself. A case added above needs its name at the same place here, or the loop reads past the
  // end of this array.
  const char* names[] = {
      "a proxy's HTML page", "invalid JSON",       "an object, not a list",     "a wrong type",
      "invalid UTF-8",       "a raw control byte", "an integer beyond 64 bits", "an empty body"};
  for (size_t i = 1; i < cases.size(); ++i) cases[i].what = names[i - 1];
  return cases;
}

// A bad 200 body is the reader's error, stays out of the cache, and the next call (the user's
// retry) reaches the network and shows the good answer.
TEST(OpenF1Client, A200BodyThatDoesNotReadIsNotCached) {
  const std::string target = "/v1/pit?session_key=1";
  for (const auto& c : BadBodies()) {
    Fixture f;
    const std::string url = f.server.base() + target;
    f.server.Serve(target, c.reply);
    auto bad = f.client.GetPitStopsForSession(1);
    ASSERT_FALSE(bad) << c.what;
    // The expected text comes from running the reader on the same bytes, so the test checks that
    // the reader's error arrives unchanged without fixing its wording.
    auto want = models::ReadRecords<models::Pit>(c.received);
    ASSERT_FALSE(want) << c.what;
    EXPECT_EQ(bad.error().Message(), want.error().Message()) << c.what;
    EXPECT_FALSE(fs::exists(f.cache->getCachePath(url))) << c.what;

    // Replaces the scripted reply but keeps the count, which is why the request below makes 2 in
    // all.
    f.server.Serve(target, R"([{"driver_number": 4, "lap_number": 30}])");
    auto good = f.client.GetPitStopsForSession(1);
    ASSERT_TRUE(good) << c.what << ": " << good.error().Message();
    ASSERT_EQ(good->size(), 1u);
    EXPECT_EQ((*good)[0].LapNumber, 30);
    EXPECT_EQ(f.server.Requests(target), 2) << c.what;
    EXPECT_TRUE(f.client.GetPitStopsForSession(1)) << c.what;
    EXPECT_EQ(f.server.Requests(target), 2) << c.what << ": the good body is cached";
    auto stats = f.client.CacheStats();
    // Three calls: the bad body and the good one each began with a miss, and the third call was
    // the hit. That gives 1 hit and 2 misses.
    EXPECT_EQ(stats.Hits, 1) << c.what;
    EXPECT_EQ(stats.Misses, 2) << c.what;
  }
}

// A cached body that does not read (written by hand or by an older version) is deleted and the
// address fetched once more within the same call, which replaces it.
TEST(OpenF1Client, ACachedBodyThatDoesNotReadIsFetchedAgain) {
  const std::string target = "/v1/pit?session_key=1";
  const std::string good = R"([{"driver_number": 4, "lap_number": 30}])";
  for (const auto& c : BadBodies()) {
    Fixture f;
    const std::string url = f.server.base() + target;
    // Written straight through the cache, so the call below meets a fresh file whose body does not
    // read.
    ASSERT_TRUE(f.cache->Set(url, c.received));
    f.server.Serve(target, good);
    auto got = f.client.GetPitStopsForSession(1);
    ASSERT_TRUE(got) << c.what << ": " << got.error().Message();
    EXPECT_EQ(got->size(), 1u) << c.what;
    EXPECT_EQ(f.server.Requests(target), 1) << c.what;
    auto stats = f.client.CacheStats();
    EXPECT_EQ(stats.Hits, 0) << c.what << ": a body that does not read is no hit";
    EXPECT_EQ(stats.Misses, 1) << c.what << ": one lookup per call";
    // The fetched body has taken the place of the bad one, so the next call has something to read.
    EXPECT_EQ(f.cache->Get(url), good) << c.what;
  }
  // The fetch once more fails too: its error shows and nothing is stored.
  Fixture f;
  const std::string url = f.server.base() + target;
  // Disk and server now hold the same unreadable body. The call must give up after one fetch
  // instead of going round between the two.
  ASSERT_TRUE(f.cache->Set(url, "{}"));
  f.server.Serve(target, "{}");
  auto got = f.client.GetPitStopsForSession(1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "want a JSON array of records, got an object");
  EXPECT_EQ(f.server.Requests(target), 1);
  EXPECT_FALSE(fs::exists(f.cache->getCachePath(url)));
}

// Entries planted in place of a cache file neither hang the call (a FIFO, /dev/zero) nor
// answer it (a link to a planted file): the server answers and a real file takes their place.
TEST(OpenF1Client, PlantedCacheEntriesAreReplacedByTheServersAnswer) {
  const std::string target = "/v1/pit?session_key=1";
  const std::string good = R"([{"driver_number": 4, "lap_number": 30}])";
  const std::string planted = R"([{"driver_number": 99, "lap_number": 1}])";
  struct Case {
    const char* what;
    // Receives the path where the cache would look and the path of a decoy file outside the cache
    // folder. An ASSERT inside such a lambda leaves the lambda and not the test, though the
    // failure is still recorded.
    std::function<void(const fs::path& entry, const fs::path& decoy)> plant;
  };
  const Case cases[] = {
      {"a FIFO",
       [](const fs::path& e, const fs::path&) { ASSERT_EQ(::mkfifo(e.c_str(), 0644), 0); }},
      {"a symlink to /dev/zero",
       [](const fs::path& e, const fs::path&) { fs::create_symlink("/dev/zero", e); }},
      {"a symlink to a planted file",
       [](const fs::path& e, const fs::path& d) { fs::create_symlink(d, e); }},
      {"a file over 64 MiB",
       [](const fs::path& e, const fs::path&) {
         // One byte and then a resize to 67,108,865 bytes, one more than 64 MiB. The rest reads as
         // zeros and need not be written out, which keeps the case quick.
         std::ofstream(e) << "[";
         fs::resize_file(e, (64u << 20) + 1);
       }},
  };
  for (const auto& c : cases) {
    Fixture f;
    TempDir elsewhere;
    const fs::path decoy = elsewhere.path / "planted.json";
    std::ofstream(decoy) << planted;
    // Built from the full address, just as the client does, so the entry sits exactly where its
    // lookup will go.
    const fs::path entry = f.cache->getCachePath(f.server.base() + target);
    c.plant(entry, decoy);
    f.server.Serve(target, good);
    auto got = f.client.GetPitStopsForSession(1);
    ASSERT_TRUE(got) << c.what << ": " << got.error().Message();
    ASSERT_EQ(got->size(), 1u) << c.what;
    // Driver 4 is the server's answer and 99 the decoy's, so the number shows which of the two was
    // read.
    EXPECT_EQ((*got)[0].DriverNumber, 4) << c.what;
    EXPECT_EQ(f.server.Requests(target), 1) << c.what;
    // symlink_status looks at the entry itself. Following the link would report the decoy, also a
    // regular file, and hide a link left in place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry))) << c.what;
    EXPECT_EQ(f.cache->Get(f.server.base() + target), good) << c.what;
    std::ifstream in(decoy);
    // The decoy keeps its bytes: the new answer must replace the link, not be written through it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), planted) << c.what;
  }
}

// An empty list is an answer worth keeping, and text after the closing bracket does not spoil the
// records before it. Two addresses asked twice give 2 misses in the first round and 2 hits in the
// second.
TEST(OpenF1Client, EmptyAndTrailingBodiesAreCached) {
  Fixture f;
  f.server.Serve("/v1/pit?session_key=1", "[]");
  f.server.Serve("/v1/pit?session_key=3",
                 R"([{"driver_number": 4, "pit_duration": 21.9, "lap_number": 30}] trailing)");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto empty = f.client.GetPitStopsForSession(1);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto one = f.client.GetPitStopsForSession(3);
    ASSERT_TRUE(one) << one.error().Message();
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].DriverNumber, 4);
    EXPECT_EQ((*one)[0].PitDuration, 21.9);
    EXPECT_EQ((*one)[0].LapNumber, 30);
  }
  EXPECT_EQ(f.server.Requests(), 2);
  EXPECT_EQ(f.client.CacheStats().Hits, 2);
  EXPECT_EQ(f.client.CacheStats().Misses, 2);
}

// The cache key covers the whole address, host and port included. Both clients share a folder and
// ask for the same path, so a key made from the path alone would hand one server's driver to the
// other client.
TEST(OpenF1Client, DifferentBaseAddressesUseDifferentCacheFiles) {
  HttpServer a, b;
  a.Serve("/v1/drivers?session_key=1", R"([{"driver_number": 1}])");
  b.Serve("/v1/drivers?session_key=1", R"([{"driver_number": 2}])");
  TempDir dir;
  auto cache = std::make_shared<FileCache>(dir.path.string());
  OpenF1Client ca(a.base(), 2s, cache), cb(b.base(), 2s, cache);
  // The second round is answered from the files, which is where a mix-up would show.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ca.GetDriversForSession(1).value().at(0).DriverNumber, 1);
    EXPECT_EQ(cb.GetDriversForSession(1).value().at(0).DriverNumber, 2);
  }
  EXPECT_EQ(a.Requests(), 1);
  EXPECT_EQ(b.Requests(), 1);
}

// The schedule is published ahead: the latest race is the last one that has ended by now.
TEST(OpenF1Client, LatestRaceIsTheLastOneRun) {
  Fixture f;
  // The list without a year serves the lookup that is not tied to a season. At the fixture's date
  // the 2030 race has not ended, so 9566 is the latest here although later seasons are scripted
  // below.
  f.server.Serve("/v1/sessions?session_name=Race",
                 R"([{"session_key": 9523, "date_end": "2024-03-02T17:00:00+00:00"},
                     {"session_key": 9566, "date_end": "2024-07-21T15:00:00+00:00"},
                     {"session_key": 9999, "date_end": "2030-01-01T17:00:00+00:00"}])");
  f.server.Serve("/v1/sessions?session_name=Race&year=2025",
                 R"([{"session_key": 9523, "meeting_key": 1, "date_end": "2025-03-16T06:00:00Z"},
                     {"session_key": 9574, "meeting_key": 2, "date_end": "2025-12-07T15:00:00Z"}])");
  f.server.Serve("/v1/sessions?session_name=Race&year=2026",
                 R"([{"session_key": 11245, "meeting_key": 7, "date_end": "2026-03-08T06:00:00Z"},
                     {"session_key": 11253, "meeting_key": 8, "date_end": "2026-03-15T09:00:00Z"},
                     {"session_key": 11280, "meeting_key": 9, "date_end": "2026-05-03T19:00:00Z"}])");
  f.server.Serve("/v1/championship_drivers?session_key=9566",
                 R"([{"driver_number": 1, "points_current": 255.0, "position_current": 1}])");
  f.server.Serve("/v1/championship_drivers?session_key=11253", R"([{"driver_number": 4}])");
  f.server.Serve("/v1/championship_teams?session_key=11253",
                 R"([{"team_name": "McLaren", "points_current": 666}])");

  EXPECT_EQ(f.client.getLatestRaceSessionKey(), 9566);
  struct Case {
    const char* now;
    int64_t year;
    // Holds the session key, the meeting key, the year the race was found in, which can be earlier
    // than the year asked for, and the round, which is the race's place in that year's list
    // counted from 1.
    LatestRace want;
  };
  // On 1 April 11245 and 11253 are over and 11280 is a month away, so the answer is 11253, round
  // 2. One second before 11253 ends it is still 11245, round 1. In February no 2026 race has
  // ended, so the answer is 9574 and its year is 2025.
  const Case cases[] = {
      {"2026-04-01T12:00:00Z", 2026, {11253, 8, 2026, 2}},
      {"2026-03-15T09:00:00Z", 2026, {11253, 8, 2026, 2}},  // the moment it ends
      {"2026-03-15T08:59:59Z", 2026, {11245, 7, 2026, 1}},
      // Before the season's first race: the previous season's last.
      {"2026-02-01T12:00:00Z", 2026, {9574, 2, 2025, 2}},
      {"2026-04-01T12:00:00Z", 2025, {9574, 2, 2025, 2}},
  };
  for (const auto& c : cases) {
    // Nothing but the time and the year asked for changes between rows, so the race must be chosen
    // anew on each call and not remembered from the last one.
    f.clock = at(c.now);
    auto got = f.client.GetLatestRace(c.year);
    ASSERT_TRUE(got) << c.now << ": " << got.error().Message();
    EXPECT_EQ(got->sessionKey, c.want.sessionKey) << c.now;
    EXPECT_EQ(got->meetingKey, c.want.meetingKey) << c.now;
    EXPECT_EQ(got->year, c.want.year) << c.now;
    EXPECT_EQ(got->round, c.want.round) << c.now;
  }
  // Sets the date for the checks below, so that they do not depend on which row comes last.
  f.clock = at("2026-04-01T12:00:00Z");
  // The per-year calls first find the season's latest race, here 11253, and then ask for the table
  // under that session key.
  auto drivers = f.client.GetDriverChampionshipForYear(2026);
  ASSERT_TRUE(drivers) << drivers.error().Message();
  EXPECT_EQ(drivers->at(0).DriverNumber, 4);
  auto teams = f.client.GetTeamChampionshipForYear(2026);
  ASSERT_TRUE(teams) << teams.error().Message();
  EXPECT_EQ(teams->at(0).TeamName, "McLaren");
  // This one goes through the list without a year and so lands on 9566, whose table has 255
  // points.
  auto latest = f.client.GetLatestDriverChampionship();
  ASSERT_TRUE(latest) << latest.error().Message();
  EXPECT_EQ(latest->at(0).PointsCurrent, 255.0);
  EXPECT_EQ(f.server.Requests("/v1/championship_drivers?session_key=11280"), 0)
      << "never the race still to come";
}

// A failed race lookup comes back wrapped: the outer message is a prefix, a colon and the inner
// message, and Cause still gives the inner error by itself.
TEST(OpenF1Client, ChampionshipWrappersKeepTheLookupErrorAsCause) {
  Fixture f;
  f.server.Serve("/v1/sessions?session_name=Race", "[]");
  // A null body is taken like an empty list, so it ends as no races found and not as a reading
  // error.
  f.server.Serve("/v1/sessions?session_name=Race&year=2024", "null");
  f.server.Serve("/v1/sessions?session_name=Race&year=2025", Reply::Status(503));

  auto latest = f.client.GetLatestDriverChampionship();
  ASSERT_FALSE(latest);
  EXPECT_EQ(latest.error().Message(),
            "could not resolve latest race session: no Race sessions found");
  ASSERT_NE(latest.error().Cause(), nullptr);
  EXPECT_EQ(latest.error().Cause()->Message(), "no Race sessions found");

  // The driver and the team call must word the failure alike, so both errors go through the same
  // checks.
  for (auto result : {f.client.GetDriverChampionshipForYear(2024).error(),
                      f.client.GetTeamChampionshipForYear(2024).error()}) {
    EXPECT_EQ(result.Message(),
              "could not resolve latest race session for year 2024: "
              "no Race sessions found for year 2024");
    ASSERT_NE(result.Cause(), nullptr);
    EXPECT_EQ(result.Cause()->Message(), "no Race sessions found for year 2024");
  }
  auto down = f.client.GetTeamChampionshipForYear(2025);
  ASSERT_FALSE(down);
  // The 503 came with no body, hence no detail after the address.
  const std::string status = "openf1 API returned status 503 for " + f.server.base() +
                             "/v1/sessions?session_name=Race&year=2025";
  EXPECT_EQ(down.error().Message(),
            "could not resolve latest race session for year 2025: " + status);
  EXPECT_EQ(down.error().Cause()->Message(), status);
  // Key 0 is what a failed lookup would leave behind if it were ignored; the table must not be
  // asked for with it.
  EXPECT_EQ(f.server.Requests("/v1/championship_teams?session_key=0"), 0);
}

// The limit of 2023 belongs to GetMeetingsForYear and does not apply here. The scripted race has
// no end date and is still accepted as one that has been run.
TEST(OpenF1Client, PerYearChampionshipAcceptsYearsBefore2023) {
  Fixture f;
  f.server.Serve("/v1/sessions?session_name=Race&year=2022", R"([{"session_key": 7}])");
  f.server.Serve("/v1/championship_drivers?session_key=7", "[]");
  auto got = f.client.GetDriverChampionshipForYear(2022);
  ASSERT_TRUE(got) << got.error().Message();
  // One request finds the race and one fetches its table.
  EXPECT_EQ(f.server.Requests(), 2);
}

TEST(OpenF1Client, TransportErrorsPassUnchangedAndCacheNothing) {
  Fixture f;
  // Breaks off after 10 bytes, and the client is expected to notice that itself: the error is the
  // transport's, not a complaint about the JSON.
  f.server.Serve("/v1/laps?session_key=1&driver_number=1",
                 Reply::CutOff(R"([{"lap_number": 1}, {"lap_number": 2}])", 10));
  f.server.Serve("/v1/laps?session_key=2&driver_number=1", Reply::Delayed(5s, "[]"));
  // A second client with a 300 ms limit, so the reply held back for 5 s times out quickly. It
  // shares the fixture's cache, which lets the checks on the folder cover it.
  OpenF1Client quick(f.server.base(), 300ms, f.cache);
  for (int key : {1, 2}) {
    auto got = quick.GetLapsForDriver(key, 1);
    ASSERT_FALSE(got) << key;
    EXPECT_NE(got.error().Message().find(key == 1 ? "partial" : "timed out"), std::string::npos)
        << got.error().Message();
    const std::string url =
        f.server.base() + "/v1/laps?session_key=" + std::to_string(key) + "&driver_number=1";
    EXPECT_FALSE(fs::exists(f.cache->getCachePath(url)));
  }
  // Counts whatever is in the folder, so a leftover under another name, such as a half-written
  // file, would be noticed too.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.path), fs::directory_iterator()), 0);
}

// Once the final status is known to be something other than 200, the body can only add detail.
// Losing it must not turn a clear 404 into a transfer error.
TEST(OpenF1Client, AFinalStatusOtherThan200WinsOverItsBrokenBody) {
  Fixture f;
  Reply cut = Reply::CutOff(std::string(5000, 'x'), 100);
  cut.status = 404;
  // Keeps the body and the cut point of a cut reply, but stalls there instead of closing, so the
  // client meets its time limit after the status has arrived.
  Reply stalled = Reply::CutOff(std::string(5000, 'x'), 100);
  stalled.fault = Reply::Fault::Stall;
  stalled.status = 500;
  Reply redirected = Reply::Status(302);
  redirected.headers = {{"Location", "/v1/stints?session_key=3"}};
  f.server.Serve("/v1/stints?session_key=1", cut);
  f.server.Serve("/v1/stints?session_key=2", stalled);
  f.server.Serve("/v1/stints?session_key=4", redirected);
  f.server.Serve("/v1/stints?session_key=3", cut);
  OpenF1Client quick(f.server.base(), 300ms, f.cache);
  struct Case {
    int key;
    int status;
    std::string address;  // the address asked for, also after a redirect
  };
  // Key 4 is redirected to key 3, which answers 404 with a broken body. The message carries the
  // final status, but the address the caller asked for.
  const Case cases[] = {{1, 404, "/v1/stints?session_key=1"},
                        {2, 500, "/v1/stints?session_key=2"},
                        {4, 404, "/v1/stints?session_key=4"}};
  for (const auto& c : cases) {
    auto got = quick.GetStintsForSession(c.key);
    ASSERT_FALSE(got) << c.key;
    EXPECT_EQ(got.error().Message(), "openf1 API returned status " + std::to_string(c.status) +
                                         " for " + f.server.base() + c.address);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.path), fs::directory_iterator()), 0);
  // A 200 whose body stalls is still the transport's error.
  Reply slow200 = stalled;
  // Differs from the reply for key 2 in status and nothing else, which shows that the status
  // decides whether the caller sees a status error or a timeout.
  slow200.status = 200;
  f.server.Serve("/v1/stints?session_key=5", slow200);
  auto got = quick.GetStintsForSession(5);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Message().find("timed out"), std::string::npos) << got.error().Message();
}

TEST(OpenF1Client, StaleFileStaysWhenTheNetworkFails) {
  std::string base;
  {
    // The server lives just long enough to give out an address. After this block nothing listens
    // there, so connecting fails at once.
    HttpServer gone;
    base = gone.base();
  }
  TempDir dir;
  auto cache = std::make_shared<FileCache>(dir.path.string());
  OpenF1Client client(base, 2s, cache);
  const std::string url = base + "/v1/sessions?meeting_key=1";
  ASSERT_TRUE(cache->Set(url, R"([{"session_key": 1}])"));
  const std::string path = cache->getCachePath(url);
  auto old = std::chrono::system_clock::now() - 2h;
  // The first entry is the access time and the second the modification time. Both go back two
  // hours, measured from the system clock.
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(old);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  auto got = client.GetSessionsForMeeting(1);
  // The old file is on disk, but an unreachable server is not a lock-out, so the caller gets the
  // connection error and not the saved answer.
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Message().find("connect"), std::string::npos) << got.error().Message();
  // Kept as the fallback for a lock-out, until an answer replaces it or the tidy-up removes it.
  EXPECT_TRUE(fs::exists(path));
}

TEST(OpenF1Client, WorksWithoutAUsableCacheFolder) {
  HttpServer server;
  server.Serve("/v1/drivers?session_key=1", R"([{"driver_number": 44}])");
  TempDir dir;
  // A plain file stands where the cache path needs a folder. No folder can be made below it
  // whatever the user's rights, which a read-only folder would not ensure for root.
  std::ofstream(dir.path / "file") << "in the way";
  auto cache = std::make_shared<FileCache>((dir.path / "file/lapdeck/openf1").string());
  OpenF1Client client(server.base(), 2s, cache);
  for (int i = 0; i < 3; ++i) {
    auto got = client.GetDriversForSession(1);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->at(0).DriverNumber, 44);
  }
  // With nowhere to store an answer each call is a miss and a request, but none of them fails.
  EXPECT_EQ(server.Requests(), 3);
  EXPECT_EQ(client.CacheStats().Misses, 3);
}

TEST(OpenF1Client, ConcurrentRequestsShareTheClient) {
  Fixture f;
  // The reply repeats the address it was asked for, so an answer handed to the wrong caller shows
  // in its text. The 10 ms delay makes the threads overlap.
  f.server.SetFallback([](const testing::ServedRequest& req) {
    return Reply::Delayed(10ms, R"([{"session_key": 1, "message": ")" + req.target + R"("}])");
  });
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < 4; ++n) {
        // The keys run 0 to 3, 10 to 13 and so on up to 43, 20 different addresses, so no call can
        // be answered by the cache or by another thread's request.
        auto got = f.client.GetRaceControl(i * 10 + n);
        // Threads only count what went wrong; the count is checked after the join, where a failure
        // can end the test itself.
        if (!got || got->size() != 1 ||
            got->at(0).Message != "/v1/race_control?session_key=" + std::to_string(i * 10 + n))
          bad.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(f.server.Requests(), 20);
  // With five threads at most five requests are open at once, so connections that are reused never
  // need to exceed five.
  EXPECT_LE(f.server.Connections(), 5);
  EXPECT_EQ(f.client.CacheStats().Misses, 20);
}

// Calls for one address that overlap make one request and all get its answer, a failure too;
// each call still counts its cache lookup, and a call after the answer asks again (or hits).
// A body that fails the callers' check reaches each of them as that check's error and is not
// stored.
TEST(OpenF1Client, OverlappingCallsForOneAddressMakeOneRequest) {
  // Each reply is held back for 500 ms, long enough for the six threads to arrive while the first
  // request is still open.
  struct Case {
    const char* what;
    Reply reply;
    const char* errorHas;  // nullptr: the body is the answer
    // Counts the shared request too: 1 when its answer was stored and the later call is a hit, 2
    // when nothing was stored and the later call has to ask.
    int requestsAfterALaterCall;
  };
  const Case cases[] = {
      {"a body", Reply::Delayed(500ms, R"([{"year": 2026}])"), nullptr, 1},
      {"a failure",
       [] {
         Reply r = Reply::Status(503);
         r.delay = 500ms;
         return r;
       }(),
       "status 503", 2},
      {"a body that does not read", Reply::Delayed(500ms, R"({"year": 2026})"),
       "want a JSON array of records", 2},
  };
  // Returns nothing for a body that reads and the reader's error for one that does not. The client
  // runs it before storing, so get can hand back raw text and still keep a bad body out of the
  // cache.
  const OpenF1Client::BodyCheck check = [](std::string_view body) -> std::optional<Error> {
    auto r = models::ReadRecords<models::Meeting>(body);
    if (r) return std::nullopt;
    return r.error();
  };
  for (const auto& c : cases) {
    Fixture f;
    const std::string target = "/v1/meetings?year=2026";
    f.server.Serve(target, c.reply);
    constexpr int kCalls = 6;
    // Sized before the threads start, and each writes its own slot, so no lock is needed; the
    // slots are read after the join.
    std::vector<std::expected<std::string, Error>> got(kCalls);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCalls; ++i) {
      threads.emplace_back([&, i] { got[i] = f.client.get(f.server.base() + target, check); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(f.server.Requests(target), 1) << c.what;
    for (const auto& g : got) {
      ASSERT_EQ(g.has_value(), c.errorHas == nullptr) << c.what;
      if (!c.errorHas) {
        EXPECT_EQ(*g, R"([{"year": 2026}])");
      } else {
        EXPECT_EQ(g.error().Message(), got[0].error().Message());
        EXPECT_NE(g.error().Message().find(c.errorHas), std::string::npos) << g.error().Message();
      }
    }
    auto stats = f.client.CacheStats();
    // The sum is compared because a thread that starts late may find the stored answer and count
    // as a hit. Together the six calls still make six lookups.
    EXPECT_EQ(stats.Hits + stats.Misses, kCalls) << c.what;
    (void)f.client.get(f.server.base() + target, check);
    EXPECT_EQ(f.server.Requests(target), c.requestsAfterALaterCall) << c.what;
  }
}

// services.md "Empty selections": 404 "No results found." is an empty list, any other 404 is
// an error, and an error's detail follows the status.
TEST(OpenF1Client, NoResultsIsAnEmptyListAndOtherDetailsAreSaid) {
  Fixture f;
  testing::TodaysOpenF1 today;
  // With this set, the scripted empty lists go out as a 404 saying no results were found. Weather
  // for key 9 is not scripted and gets an ordinary 404, whose detail is Not Found.
  today.emptyAs404 = true;
  f.server.SetToday(today);
  f.server.Serve("/v1/pit?session_key=1", "[]");
  f.server.Serve("/v1/team_radio?session_key=1&driver_number=4", "[]");
  f.server.Serve("/v1/weather?session_key=2", Reply::Status(503, R"({"detail":"Try later"})"));
  // The detail is a list and not text, so it is left out and the message ends at the address.
  f.server.Serve("/v1/weather?session_key=3", Reply::Status(500, R"({"detail":["a","b"]})"));
  auto pit = f.client.GetPitStopsForSession(1);
  ASSERT_TRUE(pit) << pit.error().Message();
  EXPECT_TRUE(pit->empty());
  auto radio = f.client.GetTeamRadio(1, 4);
  ASSERT_TRUE(radio) << radio.error().Message();
  EXPECT_TRUE(radio->empty());
  const std::string base = f.server.base();
  struct Case {
    std::function<Result<models::Weather>()> call;
    std::string message;
  };
  const Case cases[] = {
      {[&] { return f.client.GetWeather(9); },
       "openf1 API returned status 404 for " + base + "/v1/weather?session_key=9: Not Found"},
      {[&] { return f.client.GetWeather(2); },
       "openf1 API returned status 503 for " + base + "/v1/weather?session_key=2: Try later"},
      {[&] { return f.client.GetWeather(3); },
       "openf1 API returned status 500 for " + base + "/v1/weather?session_key=3"},
  };
  for (const auto& c : cases) {
    auto got = c.call();
    ASSERT_FALSE(got) << c.message;
    EXPECT_EQ(got.error().Message(), c.message);
  }
}

// An empty answer about a session not over for a day is kept 5 minutes; a settled session's
// answers, empty or not, 30 days.
TEST(OpenF1Client, EmptyAnswersOfARecentSessionAreKeptFiveMinutes) {
  Fixture f;
  // At the fixture's noon on 1 April session 10 has been over for 16 hours, less than a day, and
  // session 11 for a month. Session 12 is in no list.
  f.server.Serve("/v1/sessions?meeting_key=1",
                 R"([{"session_key": 10, "meeting_key": 1, "date_end": "2026-03-31T20:00:00Z"},
                     {"session_key": 11, "meeting_key": 1, "date_end": "2026-03-01T20:00:00Z"}])");
  f.server.SetFallback([](const testing::ServedRequest&) { return Reply::Ok("[]"); });
  f.server.Serve("/v1/stints?session_key=10", R"([{"driver_number": 1}])");
  // The client learns the end times from this answer. They must stay in its memory, because the
  // loop below clears the cached list before the first case.
  ASSERT_TRUE(f.client.GetSessionsForMeeting(1));
  struct Case {
    std::function<bool()> call;
    std::string target;
    std::chrono::seconds age;
    bool again;
  };
  // The five-minute limit falls between 299 s and 301 s. Stints of session 10 are not empty, so
  // 301 s is no reason to ask again. Session 11 is settled and flips between 29 and 31 days.
  // Session 12's end is unknown, and its empty answer is treated like a recent one.
  const Case cases[] = {
      {[&] { return f.client.GetPitStopsForSession(10).has_value(); }, "/v1/pit?session_key=10",
       301s, true},
      {[&] { return f.client.GetPitStopsForSession(10).has_value(); }, "/v1/pit?session_key=10",
       299s, false},
      {[&] { return f.client.GetStintsForSession(10).has_value(); }, "/v1/stints?session_key=10",
       301s, false},
      {[&] { return f.client.GetPitStopsForSession(11).has_value(); }, "/v1/pit?session_key=11",
       std::chrono::seconds(29 * 24h), false},
      {[&] { return f.client.GetPitStopsForSession(11).has_value(); }, "/v1/pit?session_key=11",
       std::chrono::seconds(31 * 24h), true},
      {[&] { return f.client.GetPitStopsForSession(12).has_value(); }, "/v1/pit?session_key=12",
       301s, true},
  };
  for (const auto& c : cases) {
    // Cases repeat addresses, so both the files and the counts start afresh; otherwise the first
    // call could be answered by the case before it.
    ASSERT_TRUE(f.cache->Clear());
    f.server.ResetCounts();
    ASSERT_TRUE(c.call()) << c.target;
    const std::string path = f.cache->getCachePath(f.server.base() + c.target);
    // File ages are taken from the system clock, while whether a session is recent follows the
    // fixture's clock.
    auto old = std::chrono::system_clock::now() - c.age;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(old);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_TRUE(c.call()) << c.target;
    // The first call accounts for one request. A second means the aged file was no longer
    // accepted.
    EXPECT_EQ(f.server.Requests(c.target), c.again ? 2 : 1) << c.target << " " << c.age.count();
  }
}

// services.md "Anonymous limits": a 429, with or without Retry-After, is waited out and the
// request goes again by itself.
TEST(OpenF1Client, TooManyRequestsIsWaitedOutNotShown) {
  for (int retryAfter : {1, 0}) {
    Fixture f;
    testing::TodaysOpenF1 today;
    // One request per 1500 ms, far below the client's own allowance in this fixture. The second
    // call therefore goes out at once and is refused.
    today.limitRequests = 1;
    today.limitPer = 1500ms;
    today.retryAfterSeconds = retryAfter;
    f.server.SetToday(today);
    f.server.SetFallback([](const testing::ServedRequest& r) {
      return Reply::Ok(R"([{"session_key": 1, "message": ")" + r.target + R"("}])");
    });
    ASSERT_TRUE(f.client.GetRaceControl(1));
    auto t0 = std::chrono::steady_clock::now();
    auto second = f.client.GetRaceControl(2);
    ASSERT_TRUE(second) << second.error().Message();
    EXPECT_EQ(second->at(0).Message, "/v1/race_control?session_key=2");
    // Makes sure a 429 really was sent; without this the test would also pass if the server had
    // never refused anything.
    EXPECT_GE(f.server.Refused(), 1) << retryAfter;
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1s) << "waited " << retryAfter;
  }
}

// The client keeps to its allowance: no window of the limit sees more requests than it allows.
TEST(OpenF1Client, RequestsKeepToTheAllowance) {
  HttpServer server;
  // The fallback is called while several requests are under way, so the list needs a lock. It is
  // read without one after the client's threads have joined.
  std::mutex mu;
  std::vector<std::chrono::steady_clock::time_point> seen;
  server.SetFallback([&](const testing::ServedRequest&) {
    std::lock_guard lk(mu);
    seen.push_back(std::chrono::steady_clock::now());
    return Reply::Ok("[]");
  });
  TempDir dir;
  ClientOptions o;
  // At most two requests in any 500 ms. The seven calls ask for different keys, so neither the
  // cache nor a shared request lowers the number sent.
  o.limits = {{2, 500ms}};
  OpenF1Client client(server.base(), 2s, std::make_shared<FileCache>(dir.path.string()), o);
  std::vector<std::thread> threads;
  for (int i = 0; i < 7; ++i) threads.emplace_back([&, i] { (void)client.GetWeather(i); });
  for (auto& t : threads) t.join();
  ASSERT_EQ(seen.size(), 7u);
  std::sort(seen.begin(), seen.end());
  // Compares each arrival with the one two before it. With two allowed per window, the third of
  // any three in a row has to come about 500 ms after the first, so seven requests take three
  // waits.
  for (size_t i = 2; i < seen.size(); ++i) {
    // Unpaced, all seven would arrive within milliseconds; the margin is the network's jitter.
    EXPECT_GE(seen[i] - seen[i - 2], 400ms) << "three requests within the window at " << i;
  }
}

// Puts a body in the cache under the target's full address and dates the file back by the given
// age, as if an earlier run had saved it.
std::string savedFile(Fixture& f, const std::string& target, const std::string& body,
                      std::chrono::hours age) {
  const std::string url = f.server.base() + target;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(f.cache->Set(url, body));
  const std::string path = f.cache->getCachePath(url);
  auto old = std::chrono::system_clock::now() - age;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(old);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  return path;
}

// services.md "Lock-out during sessions": the saved answer stands in, whatever its age; with
// none, the lock-out itself, never the raw status; an answer again ends the state.
TEST(OpenF1Client, LockOutShowsTheSavedAnswer) {
  Fixture f;
  testing::TodaysOpenF1 today;
  today.lockOut = true;
  f.server.SetToday(today);
  savedFile(f, "/v1/meetings?year=2026", R"([{"meeting_key": 1281}])", 40h);
  auto meetings = f.client.GetMeetingsForYear(2026);
  ASSERT_TRUE(meetings) << meetings.error().Message();
  EXPECT_EQ(meetings->at(0).MeetingKey, 1281);
  EXPECT_EQ(f.server.Requests("/v1/meetings?year=2026"), 1) << "asked first";
  auto state = f.client.Service();
  EXPECT_TRUE(state.lockedOut);
  // The time of the saved answer that was shown. The file was dated 40 hours back, so more than 39
  // leaves room for the time the test takes.
  ASSERT_TRUE(state.savedAt);
  EXPECT_LT(*state.savedAt, std::chrono::system_clock::now() - 39h);

  // Nothing was saved for this address, so the lock-out itself is the answer, in its own words and
  // without the status or the address.
  auto none = f.client.GetPitStopsForSession(5);
  ASSERT_FALSE(none);
  EXPECT_TRUE(IsLockOut(none.error()));
  EXPECT_EQ(none.error().Message(), kLockOutText);
  // The race lookup fails first and its error is wrapped, so IsLockOut has to recognise a lock-out
  // inside another error.
  auto wrapped = f.client.GetDriverChampionshipForYear(2026);
  ASSERT_FALSE(wrapped);
  EXPECT_TRUE(IsLockOut(wrapped.error())) << wrapped.error().Message();

  // Five minutes on, the client says a new look is due, once.
  EXPECT_FALSE(f.client.LockOutCheckDue());
  f.clock += 5min;
  // A true answer uses up the look: asking again straight away gives false until the next one
  // falls due.
  EXPECT_TRUE(f.client.LockOutCheckDue());
  EXPECT_FALSE(f.client.LockOutCheckDue());

  f.server.SetToday({});
  f.server.Serve("/v1/meetings?year=2026", R"([{"meeting_key": 1282}])");
  // The 40-hour file is still there, but the client asks first, and the server's 1282 wins over
  // the saved 1281.
  EXPECT_EQ(f.client.GetMeetingsForYear(2026).value().at(0).MeetingKey, 1282);
  EXPECT_FALSE(f.client.Service().lockedOut);
  EXPECT_FALSE(f.client.LockOutCheckDue());
}

// services.md "Lock-out during sessions": besides every five minutes, the client looks again a
// minute after the running session's scheduled end, when the lock may lift; a session that ended
// before the lock-out began is no reason to look.
TEST(OpenF1Client, LockOutLooksAgainJustAfterTheSessionsScheduledEnd) {
  Fixture f;  // 12:00
  f.server.Serve("/v1/sessions?meeting_key=1281", R"([
      {"session_key": 11279, "meeting_key": 1281, "date_start": "2026-04-01T10:00:00+00:00",
       "date_end": "2026-04-01T11:30:00+00:00"},
      {"session_key": 11280, "meeting_key": 1281, "date_start": "2026-04-01T11:00:00+00:00",
       "date_end": "2026-04-01T12:02:00+00:00"}])");
  // Has to come before the lock-out starts, since this is how the client learns when the sessions
  // end.
  ASSERT_TRUE(f.client.GetSessionsForMeeting(1281));
  testing::TodaysOpenF1 today;
  today.lockOut = true;
  f.server.SetToday(today);
  // The first refused request marks the start of the lock-out, at 12:00 on the fixture's clock.
  // The steps below count from there.
  ASSERT_FALSE(f.client.GetWeather(11280));
  ASSERT_TRUE(f.client.Service().lockedOut);
  const SystemTime t0 = f.clock;
  const struct {
    std::chrono::seconds at;  // after the lock-out began
    bool due;
  } steps[] = {
      {60s, false},                 // the earlier session's end is past, but it ended before
      {120s, false},                // the session's scheduled end
      {179s, false}, {180s, true},  // a minute after it
      {180s, false}, {479s, false}, {480s, true},  // five minutes after that look
  };
  for (const auto& step : steps) {
    // Set from the start and not added up, so each step stands for an absolute time after the
    // lock-out began.
    f.clock = t0 + step.at;
    EXPECT_EQ(f.client.LockOutCheckDue(), step.due) << step.at.count() << " s";
  }
}

// Sessions that start within the hour, from the lists read so far: the ones to fetch ahead for.
TEST(OpenF1Client, SessionsStartingWithinTheHour) {
  Fixture f;  // 12:00
  f.server.Serve(
      "/v1/sessions?meeting_key=1281",
      R"([{"session_key": 1, "meeting_key": 1281, "date_start": "2026-04-01T11:59:00Z"},)"
      R"( {"session_key": 2, "meeting_key": 1281, "date_start": "2026-04-01T12:30:00Z"},)"
      R"( {"session_key": 3, "meeting_key": 1281, "date_start": "2026-04-01T13:00:00Z"},)"
      R"( {"session_key": 4, "meeting_key": 1281, "date_start": "2026-04-01T13:01:00Z"},)"
      R"( {"session_key": 5, "meeting_key": 1281}])");
  // The client does not fetch lists for this question; it works from those that earlier calls have
  // read.
  EXPECT_TRUE(f.client.SessionsStartingSoon().empty()) << "nothing read yet";
  ASSERT_TRUE(f.client.GetSessionsForMeeting(1281));
  std::vector<int64_t> soon;
  for (const auto& s : f.client.SessionsStartingSoon()) soon.push_back(s.SessionKey);
  // The order of the sessions is not part of what is checked, so it is fixed here before
  // comparing.
  std::sort(soon.begin(), soon.end());
  // Not the one under way, nor one 61 minutes away, nor one without a start.
  EXPECT_EQ(soon, (std::vector<int64_t>{2, 3}));
}

// services.md "Accounts": one token for the run, sent as a bearer; the password only in the
// token request's form.
TEST(OpenF1Client, AnAccountOpensTheLockOutWithOneToken) {
  Fixture f;
  testing::TodaysOpenF1 today;
  today.lockOut = true;
  // The form as sent: its fields encoded.
  today.username = "fan%40example.org";
  // The server compares the form as it arrives, so its copy is encoded while the account below
  // holds the plain text. Left as it is, the & in the password would end the field early.
  today.password = "p%26ss%20w0rd";
  f.server.SetToday(today);
  f.server.SetFallback([](const testing::ServedRequest&) { return Reply::Ok("[]"); });
  ClientOptions o = quickOptions(&f.clock);
  o.account = Account{"fan@example.org", "p&ss w0rd"};
  OpenF1Client client(f.server.base(), 2s, f.cache, o);
  for (int key : {1, 2, 3}) {
    auto got = client.GetWeather(key);
    ASSERT_TRUE(got) << got.error().Message();
  }
  // Three requests for data share one token, fetched once.
  EXPECT_EQ(f.server.TokenRequests(), 1);
  for (const auto& r : f.server.Received()) {
    if (r.target == "/token") {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    } else {
      EXPECT_EQ(r.Header("Authorization"), "Bearer tok-1") << r.target;
      // This part of the password has no character that encoding changes, so the search finds it
      // in either form.
      EXPECT_EQ(r.target.find("w0rd"), std::string::npos);
    }
  }
  EXPECT_FALSE(client.Service().lockedOut);
  EXPECT_EQ(client.Service().accountNote, "");
}

// A refused password is said once and the client goes on anonymously; a failing token endpoint
// is said too and tried again later.
TEST(OpenF1Client, AFailedAccountIsSaidAndUseGoesOnAnonymously) {
  struct Case {
    // What the token endpoint answers. With 200 it works normally and refuses the wrong password
    // itself with a 401; with 502 it fails whatever the password.
    int tokenStatus;
    std::string note;
    // A refusal is final, so the count stays at 1. A failing endpoint may recover, so six minutes
    // later it is asked a second time.
    int64_t tokenRequestsAfterLater;
  };
  const Case cases[] = {
      {200, "OpenF1 refused the account: status 401: Invalid username or password", 1},
      {502, "OpenF1 gave no token (status 502); going on without the account", 2},
  };
  for (const auto& c : cases) {
    Fixture f;
    testing::TodaysOpenF1 today;
    today.username = "fan";
    today.password = "right";
    today.tokenStatus = c.tokenStatus;
    f.server.SetToday(today);
    f.server.SetFallback([](const testing::ServedRequest&) { return Reply::Ok("[]"); });
    ClientOptions o = quickOptions(&f.clock);
    o.account = Account{"fan", "wrong"};
    OpenF1Client client(f.server.base(), 2s, f.cache, o);
    ASSERT_TRUE(client.GetWeather(1));
    ASSERT_TRUE(client.GetWeather(2));
    // The second call does not try for a token again straight after the failure.
    EXPECT_EQ(f.server.TokenRequests(), 1) << c.tokenStatus;
    EXPECT_EQ(client.Service().accountNote, c.note);
    // The latest request carried no Authorization header, so the data came anonymously.
    EXPECT_FALSE(f.server.Received().back().Header("Authorization"));
    f.clock += 6min;
    ASSERT_TRUE(client.GetWeather(3));
    EXPECT_EQ(f.server.TokenRequests(), c.tokenRequestsAfterLater) << c.tokenStatus;
  }
}

// The drivers become repeated driver_number parameters in the order given, so one request and one
// cache entry cover the whole selection.
TEST(OpenF1Client, LapsOfSeveralDriversInOneRequest) {
  Fixture f;
  f.server.Serve(
      "/v1/laps?session_key=11253&driver_number=1&driver_number=16",
      R"([{"driver_number": 1, "lap_number": 1}, {"driver_number": 16, "lap_number": 1}])");
  auto laps = f.client.GetLapsForDrivers(11253, {1, 16});
  ASSERT_TRUE(laps) << laps.error().Message();
  EXPECT_EQ(laps->size(), 2u);
}

TEST(NewOpenF1Client, UsesTheUserCacheFolder) {
  TempDir dir;
  const char* old = std::getenv("XDG_CACHE_HOME");
  // Copied before the variable is changed, because the pointer getenv returned may no longer hold
  // the old value after setenv.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", dir.path.c_str(), 1);
  HttpServer server;
  server.Serve("/v1/weather?session_key=5", "[]");
  // The variable must be set by now: the cache folder is worked out from it when the client is
  // made.
  auto client = NewOpenF1Client(server.base(), 2s);
  EXPECT_EQ(client->url(), server.base());
  ASSERT_TRUE(client->GetWeather(5));
  ASSERT_TRUE(client->GetWeather(5));
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_EQ(client->CacheStats().Hits, 1);
  EXPECT_TRUE(fs::is_directory(dir.path / "lapdeck/openf1"));
  // A variable that was not set has to be removed again; setting it to an empty string would leave
  // later tests in this process with a different environment.
  if (saved) {
    ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace
}  // namespace lapdeck::api
