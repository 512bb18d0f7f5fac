// Tests of the on-disk cache: lifetimes, what is stored, planted and broken files, the tidy-up.
#include "api/cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/temp_dir.hpp"

namespace lapdeck::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

using testing::TempDir;

// Sets an environment variable for one scope, restoring the old value after.
struct EnvVar {
  std::string name;
  // Empty when the variable was unset, which the destructor must tell apart from a variable set to
  // an empty string.
  std::optional<std::string> old;
  // The old value is copied into a string before anything is changed, because the pointer from
  // getenv may not survive a later setenv or unsetenv. A null value unsets the variable for the
  // scope.
  EnvVar(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~EnvVar() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

// Sets both the access and the modification time of a file, following a link to its target. The
// nanosecond count is split for the system call: 1,500,000,000 becomes 1 s and 500,000,000 ns. A
// failed ASSERT leaves just this helper, so the calling test goes on with the failure recorded.
void setMtime(const std::string& path, Clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each row pairs an address with the lifetime it must get. Years 2023 and 2024 are long-lived,
// 2025 and 2026 medium, and an address that fits no rule, even an empty one, gets the medium
// lifetime.
TEST(TtlForURL, FirstMatchingRuleDecides) {
  const std::string b = "https://api.openf1.org/v1";
  struct Case {
    std::string url;
    std::chrono::seconds want;
  };
  const Case cases[] = {
      {b + "/meetings?year=2023", CacheTTLLong},
      {b + "/meetings?year=2024", CacheTTLLong},
      {b + "/meetings?year=2025", CacheTTLMedium},
      {b + "/meetings?year=2026", CacheTTLMedium},
      {b + "/sessions?session_name=Race&year=2024", CacheTTLLong},
      {b + "/position?session_key=9566&year=2024", CacheTTLLong},  // year rule comes first
      {b + "/position?session_key=9566", CacheTTLShort},
      {b + "/position?session_key=9566&driver_number=44", CacheTTLShort},
      {b + "/intervals?session_key=1", CacheTTLShort},
      {b + "/car_data?session_key=1", CacheTTLShort},
      {b + "/location?session_key=1", CacheTTLShort},
      {b + "/sessions?meeting_key=1241", CacheTTLMedium},
      {b + "/laps?session_key=9566&driver_number=1", CacheTTLMedium},
      {b + "/team_radio?session_key=9566&driver_number=0", CacheTTLMedium},
      {"", CacheTTLMedium},
  };
  for (const auto& c : cases) EXPECT_EQ(ttlForURL(c.url), c.want) << c.url;
  // The table compares against the constants by name, so a changed constant would pass it
  // unnoticed. These lines pin the actual durations.
  EXPECT_EQ(CacheTTLShort, 15min);
  EXPECT_EQ(CacheTTLMedium, 1h);
  EXPECT_EQ(CacheTTLLong, 24h);
}

// An absolute XDG_CACHE_HOME wins. A relative or empty one is ignored in favour of HOME, and an
// unset or empty HOME leads on to the passwd entry.
TEST(DefaultCacheDir, FollowsTheUserCacheFolder) {
  // Without HOME the passwd entry's home comes before the working directory.
  struct passwd* pw = ::getpwuid(::getuid());
  // The expected folder depends on the account running the test, so it is worked out here. The
  // home is copied into a string at once, since getpwuid returns storage that a later call may
  // overwrite.
  const std::string noHome = pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/'
                                 ? std::string(pw->pw_dir) + "/.cache/lapdeck/openf1"
                                 : ".cache/lapdeck/openf1";
  struct Case {
    const char* xdg;
    const char* home;
    std::string want;
  };
  const Case cases[] = {
      {"/var/cache/me", "/home/me", "/var/cache/me/lapdeck/openf1"},
      {"relative/cache", "/home/me", "/home/me/.cache/lapdeck/openf1"},
      {nullptr, "/home/me", "/home/me/.cache/lapdeck/openf1"},
      {"", "/home/me", "/home/me/.cache/lapdeck/openf1"},
      {nullptr, nullptr, noHome},
      {"", "", noHome},
      {"relative", nullptr, noHome},
  };
  for (const auto& c : cases) {
    // Both guards live for one row, so every row starts again from the environment the test was
    // launched with.
    EnvVar xdg("XDG_CACHE_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(defaultCacheDir(), c.want) << "XDG_CACHE_HOME=" << (c.xdg ? c.xdg : "(unset)")
                                         << " HOME=" << (c.home ? c.home : "(unset)");
  }
}

TEST(FileCache, CreatesTheFolderAndNamesFilesBySha256) {
  ::umask(022);
  TempDir t;
  const std::string dir = (t.path / "a/b/lapdeck/openf1").string();
  FileCache cache(dir);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Under the umask of 022 set above, a folder made with default permissions would come out as
  // 0755. Seeing 0700 shows that the cache asks for a private folder itself.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The expected name is the well-known SHA-256 test value for "abc" in lower-case hex, so the
  // check does not rest on a second run of the cache's own digest code.
  EXPECT_EQ(cache.getCachePath("abc"),
            dir + "/ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");
  // The host is part of the key: the same path and query on two servers must not share a file.
  EXPECT_NE(cache.getCachePath("http://a/v1/pit?session_key=1"),
            cache.getCachePath("http://b/v1/pit?session_key=1"));
  // Asking for a path is not a lookup, so both counters are still zero.
  EXPECT_EQ(cache.Stats().Hits, 0);
  EXPECT_EQ(cache.Stats().Misses, 0);
}

// Files named by the OpenSSL digest (how earlier versions named them) are found again, for keys
// whose padding takes one block, exactly fills it, or spills into a second.
TEST(FileCache, ReadsFilesNamedByEarlierVersions) {
  // Computes the file name independently of the cache. Each digest byte gives two hex digits, high
  // half first: 0xba becomes "ba".
  auto opensslName = [](const std::string& key) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(key.data(), key.size(), md, &len, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
      hex += "0123456789abcdef"[md[i] >> 4];
      hex += "0123456789abcdef"[md[i] & 0xF];
    }
    return hex + ".json";
  };
  TempDir t;
  FileCache cache(t.path.string());
  std::vector<std::string> keys = {"", "https://api.openf1.org/v1/meetings?year=2026"};
  // SHA-256 works on 64-byte blocks and appends at least 9 bytes, a marker and an 8-byte length.
  // So 55 bytes just fit one block (55 + 9 = 64) while 56 need a second, and 119 and 120 are the
  // same edge one block later.
  for (size_t n : {55, 56, 63, 64, 65, 119, 120, 1000}) keys.push_back(std::string(n, 'k'));
  for (const std::string& key : keys) {
    SCOPED_TRACE(key.size());
    // The body carries the key's length, so a hit on another key's file would show up as a wrong
    // number.
    const std::string body = "[{\"n\":" + std::to_string(key.size()) + "}]";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the lookup below reads it.
    std::ofstream(t.path / opensslName(key)) << body;
    EXPECT_EQ(cache.getCachePath(key), (t.path / opensslName(key)).string());
    EXPECT_EQ(cache.Get(key), body);
  }
}

TEST(FileCache, StoresTheBodyByteForByteWithMode0644) {
  ::umask(077);  // the mode must not depend on the umask
  TempDir t;
  FileCache cache(t.path.string());
  const std::string key = "http://x/v1/drivers?session_key=1";
  // The explicit length keeps the NUL in the middle, where a conversion from a plain C string
  // would stop. The 20 bytes are the 19 written out here plus the literal's own terminating NUL,
  // so the body also ends in one.
  const std::string body("[{\"a\":\"\xE2\x80\x93\"}]\n\0tail", 20);
  EXPECT_FALSE(cache.Get(key));
  ASSERT_TRUE(cache.Set(key, body));
  auto got = cache.Get(key);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, body);
  struct stat st {};
  ASSERT_EQ(::stat(cache.getCachePath(key).c_str(), &st), 0);
  // A file created with mode 0644 under a umask of 077 would end up as 0600, so the cache has to
  // set the mode explicitly.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(static_cast<size_t>(st.st_size), body.size());
  ASSERT_TRUE(cache.Set(key, "[]"));  // replaced whole
  EXPECT_EQ(cache.Get(key), std::optional<std::string>("[]"));
  // The two lookups after a store are the hits and the one before the first store is the miss.
  // Storing counts as neither.
  EXPECT_EQ(cache.Stats().Hits, 2);
  EXPECT_EQ(cache.Stats().Misses, 1);
  // Nothing but the one file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()), 1);
  ::umask(022);
}

// Walks each lifetime up to its edge: the exact age is still a hit and one second more is a miss,
// as with 3600 s and 3601 s for a one-hour address. All rows share one folder, so each needs its
// own key.
TEST(FileCache, AgeAgainstLifetime) {
  TempDir t;
  const Clock::time_point stored = Clock::now() - 100h;
  struct Case {
    std::string key;
    std::chrono::seconds age;  // negative: modification time in the future
    bool hit;
  };
  const Case cases[] = {
      {"http://x/v1/pit?session_key=1", 3600s, true},  // exactly the lifetime: still fresh
      {"http://x/v1/pit?session_key=2", 3601s, false},
      {"http://x/v1/pit?session_key=3", 0s, true},
      // Dated ahead: within a minute is a clock's drift, beyond it says nothing of its age.
      {"http://x/v1/pit?session_key=4", -60s, true},
      {"http://x/v1/pit?session_key=7", -61s, false},
      {"http://x/v1/pit?session_key=8", -3600s * 24, false},
      {"http://x/v1/position?session_key=5", 900s, true},
      {"http://x/v1/position?session_key=6", 901s, false},
      {"http://x/v1/meetings?year=2024", 86400s, true},
      {"http://x/v1/meetings?year=2023", 86401s, false},
      {"http://x/v1/meetings?year=2025", 3601s, false},
  };
  for (const auto& c : cases) {
    // The injected clock is the storing time plus the row's age. Together with the modification
    // time set below, it fixes the age exactly, however long the test takes to run.
    FileCache cache(t.path.string(), [&] { return stored + c.age; });
    ASSERT_TRUE(cache.Set(c.key, "[]"));
    const std::string path = cache.getCachePath(c.key);
    // This has to follow the store, which writes the file afresh and would give it the real
    // current time.
    setMtime(path, stored);
    auto got = cache.Get(c.key);
    EXPECT_EQ(got.has_value(), c.hit) << c.key << " age " << c.age.count();
    if (c.hit) {
      EXPECT_EQ(*got, "[]");  // an empty array is a hit like any body
    }
    // A stale file stays as the fallback while the service refuses to answer; one dated ahead
    // goes.
    auto saved = cache.GetSaved(c.key);
    // The limit itself, 60 s ahead, is still accepted, so just the rows at -61 s and a day ahead
    // lose their file.
    if (c.age < -60s) {
      EXPECT_FALSE(saved) << c.key;
      EXPECT_FALSE(fs::exists(path)) << c.key;
    } else {
      ASSERT_TRUE(saved) << c.key;
      EXPECT_EQ(saved->data, "[]");
      EXPECT_EQ(saved->at, stored);
    }
    // GetSaved has run by now as well, yet the counters show the single lookup made by Get.
    EXPECT_EQ(cache.Stats().Hits, c.hit ? 1 : 0);
    EXPECT_EQ(cache.Stats().Misses, c.hit ? 0 : 1);
  }
}

// A lifetime function passed to Get overrides the one taken from the address. At an age of 10
// minutes both bodies would be fresh under the address's one hour; here "[]" gets 5 minutes and
// misses, while "[1]" gets 30 days and hits.
TEST(FileCache, ALifetimeFromTheBytesReplacesTheAddressOne) {
  TempDir t;
  const Clock::time_point stored = Clock::now() - 100h;
  Clock::time_point now = stored + 10min;
  FileCache cache(t.path.string(), [&] { return now; });
  const std::string key = "http://x/v1/pit?session_key=1";
  auto byBody = [](std::string_view data) { return data == "[]" ? 5min : 30 * 24h; };
  for (const char* body : {"[]", "[1]"}) {
    ASSERT_TRUE(cache.Set(key, body));
    setMtime(cache.getCachePath(key), stored);
    EXPECT_EQ(cache.Get(key, {}, byBody).has_value(), std::string(body) == "[1]") << body;
  }
  // The clock lambda holds this variable by reference, so the cache sees the jump. The file now
  // contains "[1]", the last body stored, and is one second past its 30 days.
  now = stored + 30 * 24h + 1s;
  EXPECT_FALSE(cache.Get(key, {}, byBody));
  // The check accepts just "[2]" and the file holds "[1]". The miss above left the file in place
  // as a fallback; it is this rejection that removes it.
  EXPECT_FALSE(cache.GetSaved(key, [](std::string_view d) { return d == "[2]"; }))
      << "bytes the reader rejects are not a fallback either";
  EXPECT_FALSE(fs::exists(cache.getCachePath(key)));
}

TEST(FileCache, RealClockServesAFreshFileAndMissesAnOldOne) {
  TempDir t;
  FileCache cache(t.path.string());
  const std::string key = "http://x/v1/weather?session_key=1";
  ASSERT_TRUE(cache.Set(key, "[1]"));
  EXPECT_TRUE(cache.Get(key));
  setMtime(cache.getCachePath(key), Clock::now() - 2h);
  EXPECT_FALSE(cache.Get(key));
  EXPECT_TRUE(fs::exists(cache.getCachePath(key)));
}

// A folder in the entry's place is not cleared away by the lookup, unlike the planted entries of
// the next test. The store that fails afterwards shows that it is still there.
TEST(FileCache, UnreadableEntryIsAMiss) {
  TempDir t;
  FileCache cache(t.path.string());
  const std::string key = "http://x/v1/pit?session_key=1";
  fs::create_directory(cache.getCachePath(key));  // a folder where the file should be
  EXPECT_FALSE(cache.Get(key));
  EXPECT_EQ(cache.Stats().Misses, 1);
  EXPECT_FALSE(cache.Set(key, "[]"));  // cannot replace a folder: the error is returned
}

// Files the cache did not write itself: each is a miss at once (no wait on a FIFO, no endless
// read of /dev/zero), the entry goes (never what a link points to), and a store then works.
TEST(FileCache, PlantedEntriesAreMissesAndAreReplaced) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& entry, const fs::path& dir)> plant;
  };
  const Case cases[] = {
      {"a FIFO",
       [](const fs::path& e, const fs::path&) { ASSERT_EQ(::mkfifo(e.c_str(), 0644), 0); }},
      {"a symlink to /dev/zero",
       [](const fs::path& e, const fs::path&) { fs::create_symlink("/dev/zero", e); }},
      {"a symlink to a planted file",
       [](const fs::path& e, const fs::path& d) {
         std::ofstream(d / "planted") << R"([{"driver_number": 99}])";
         fs::create_symlink(d / "planted", e);
       }},
      {"a hard link to a planted file",
       [](const fs::path& e, const fs::path& d) {
         std::ofstream(d / "planted") << R"([{"driver_number": 99}])";
         // The second name makes this a regular file with two links, so checking the file type
         // alone would not tell it from an entry the cache wrote.
         fs::create_hard_link(d / "planted", e);
       }},
      {"a file over 64 MiB",
       [](const fs::path& e, const fs::path&) {
         int fd = ::open(e.c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_GE(fd, 0);
         // One byte over the limit: 64 MiB is 67,108,864 bytes, and the file gets 67,108,865.
         ASSERT_EQ(::ftruncate(fd, (off_t{64} << 20) + 1), 0);  // sparse: costs no disk
         ::close(fd);
       }},
  };
  for (const auto& c : cases) {
    TempDir t;
    // The cache gets a subfolder of its own, so the planted target lies outside it and can be
    // checked separately.
    fs::create_directory(t.path / "cache");
    FileCache cache((t.path / "cache").string());
    const std::string key = "http://x/v1/pit?session_key=1";
    const fs::path entry = cache.getCachePath(key);
    c.plant(entry, t.path);
    EXPECT_FALSE(cache.Get(key)) << c.what;
    EXPECT_EQ(cache.Stats().Misses, 1) << c.what;
    // symlink_status looks at the link itself. A plain exists would follow it and report a
    // dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry))) << c.what << " is still there";
    if (fs::exists(t.path / "planted")) {
      // The planted text is 23 bytes long. Any other size would mean that the cache had written or
      // truncated through the link.
      EXPECT_EQ(fs::file_size(t.path / "planted"), 23u) << c.what << ": the target was touched";
    }
    ASSERT_TRUE(cache.Set(key, "[]")) << c.what;
    EXPECT_EQ(cache.Get(key), "[]") << c.what;
  }
  // 64 MiB itself is still a cache file.
  TempDir t;
  FileCache cache(t.path.string());
  // The limit is inclusive: a body of exactly 67,108,864 bytes is stored and read back in full.
  ASSERT_TRUE(cache.Set("k", std::string(64u << 20, ' ')));
  auto big = cache.Get("k");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 64u << 20);
}

TEST(FileCache, BytesTheCallerCannotUseAreAMissAndGo) {
  TempDir t;
  FileCache cache(t.path.string());
  ASSERT_TRUE(cache.Set("k", "{}"));
  auto isList = [](std::string_view b) { return b.starts_with('['); };
  // The file is fresh, but the caller's check turns it down. That counts as a miss and deletes the
  // file, which would otherwise be read and rejected again on every lookup.
  EXPECT_FALSE(cache.Get("k", isList));
  EXPECT_FALSE(fs::exists(cache.getCachePath("k")));
  ASSERT_TRUE(cache.Set("k", "[]"));
  EXPECT_EQ(cache.Get("k", isList), "[]");
  EXPECT_EQ(cache.Stats().Hits, 1);
  EXPECT_EQ(cache.Stats().Misses, 1);
}

TEST(FileCache, FolderThatCannotBeCreatedMissesAndFailsToStore) {
  TempDir t;
  std::ofstream(t.path / "file") << "in the way";
  // A regular file stands where a parent folder is needed, so creating the folder fails. The
  // constructor must not throw; the trouble appears later, as misses and as an error from Set.
  FileCache cache((t.path / "file/lapdeck/openf1").string());
  EXPECT_FALSE(cache.Get("k"));
  auto set = cache.Set("k", "[]");
  ASSERT_FALSE(set);
  EXPECT_FALSE(set.error().Message().empty());
  EXPECT_FALSE(cache.Get("k"));
  EXPECT_EQ(cache.Stats().Misses, 2);
}

// The age rule drops the file of 31 days and an hour and the one dated a day ahead. The other four
// hold 100 + 100 + 100 + 900 = 1200 bytes against a bound of 400; removing the oldest, of 900
// bytes, leaves 300, so the tidy-up stops there.
TEST(FileCache, TidyDropsOldFilesThenTheOldestBeyondTheBound) {
  TempDir t;
  const std::string dir = (t.path / "cache").string();
  FileCache cache(dir);
  const auto now = Clock::now();
  struct Case {
    const char* key;
    size_t bytes;
    std::chrono::hours age;
    bool kept;
  } cases[] = {
      {"fresh", 100, std::chrono::hours(1), true},
      {"a day old", 100, std::chrono::hours(30), true},
      {"just under a month", 100, std::chrono::hours(29 * 24), true},
      {"past every lifetime and a day", 100, std::chrono::hours(31 * 24 + 1), false},
      {"dated a day ahead", 100, std::chrono::hours(-24), false},
      // The oldest of the fresh ones goes first while the rest exceed the bound.
      {"big and the oldest fresh one", 900, std::chrono::hours(30 * 24), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cache.Set(c.key, std::string(c.bytes, 'x')));
    setMtime(cache.getCachePath(c.key), now - c.age);
  }
  // Not cache files: left alone whatever their age.
  const std::string other = dir + "/notes.txt";
  std::ofstream(other) << "mine";
  // At 1000 hours, about 41 days, this file would fall to the age rule if its name were that of a
  // cache file.
  setMtime(other, now - std::chrono::hours(1000));
  cache.Tidy(now, 400);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(cache.getCachePath(c.key)), c.kept) << c.key;
  EXPECT_TRUE(fs::exists(other));
}

// Waits for the background tidy-up by polling every 10 ms, up to 500 times or about 5 s, and
// returns as soon as the file has disappeared. The result is false if it is still there at the
// end.
bool gone(const std::string& path) {
  for (int i = 0; i < 500 && fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
  return !fs::exists(path);
}

// The stamp file says when the last tidy-up began; the next is due a day later.
TEST(FileCache, TidiesInTheBackgroundAtMostOnceADay) {
  TempDir t;
  const std::string dir = t.path.string();
  const auto start = Clock::now();
  // Stores an entry through a separate cache object and dates it 1000 hours before the step's own
  // clock, so a tidy-up that does run is bound to remove it.
  auto plantStale = [&](const char* key, Clock::time_point at) {
    FileCache writer(dir);
    EXPECT_TRUE(writer.Set(key, "[]"));
    setMtime(writer.getCachePath(key), at - 1000h);
    return writer.getCachePath(key);
  };
  struct Step {
    const char* name;
    std::chrono::hours later;  // the clock of this start, after the first
    bool tidies;
  };
  // The first start finds no stamp and tidies. At 1 h and 23 h less than a day has passed; at 25 h
  // the next is due and the stamp moves there. The last step's clock reads 1 h again, 24 hours
  // before that stamp, and a stamp in the future must not block tidying.
  const Step steps[] = {
      {"first start", 0h, true},
      {"an hour later", 1h, false},
      {"23 hours later", 23h, false},
      {"25 hours later", 25h, true},
      {"a day before the last one: a clock set back", 1h, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const auto now = start + s.later;
    const std::string stale = plantStale(s.name, now);
    // A new cache object stands for a new start of the program. The clock captures its time by
    // value, so the background work never depends on a local variable of this loop.
    FileCache cache(dir, [now] { return now; });
    EXPECT_EQ(cache.TidyInBackground(), s.tidies);
    if (s.tidies) {
      EXPECT_TRUE(gone(stale));
    } else {
      EXPECT_TRUE(fs::exists(stale));
    }
    EXPECT_FALSE(cache.TidyInBackground()) << "once per cache";
  }
}

TEST(FileCache, TidyRemovesLinksNeverTheirTargets) {
  TempDir t;
  const std::string dir = (t.path / "cache").string();
  FileCache cache(dir);
  // A file outside the folder, old and large, reached through a link named like a cache file.
  const std::string outside = (t.path / "precious").string();
  std::ofstream(outside) << std::string(1000, 'p');
  setMtime(outside, Clock::now() - std::chrono::hours(1000));
  const std::string link = cache.getCachePath("linked");
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  struct timespec old[2] = {{0, 0}, {0, 0}};
  // AT_SYMLINK_NOFOLLOW dates the link itself to 1970. Without the flag the call would change the
  // target's time instead.
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  // The bound of 10 bytes is far below the target's 1000, so both the age and the size rule get a
  // reason to act on the entry.
  cache.Tidy(Clock::now(), 10);
  EXPECT_FALSE(fs::is_symlink(link));
  ASSERT_TRUE(fs::exists(outside));
  EXPECT_EQ(fs::file_size(outside), 1000u);
}

TEST(FileCache, ClearRemovesOnlyCacheFiles) {
  TempDir t;
  FileCache cache(t.path.string());
  ASSERT_TRUE(cache.Set("one", "[1]"));
  ASSERT_TRUE(cache.Set("two", "[2]"));
  const std::string hex(64, 'a');
  // Looks like a store that was interrupted before its temporary file got the final name. Clear
  // has to remove these too, or they would pile up.
  std::ofstream(t.path / (hex + ".json.tmp-Ab12Cd")) << "half";
  // Each name misses the pattern of 64 lower-case hex digits plus ".json" in one way: no digest,
  // too short, another extension, upper case, or a further suffix.
  const std::vector<std::string> keep = {"notes.txt", "abc.json", hex + ".txt",
                                         std::string(64, 'A') + ".json", hex + ".json.bak"};
  for (const auto& k : keep) std::ofstream(t.path / k) << "x";
  fs::create_directory(t.path / "sub");
  ASSERT_TRUE(cache.Clear());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(t.path)) left.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so both lists are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  std::vector<std::string> want = keep;
  want.push_back("sub");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  EXPECT_FALSE(cache.Get("one"));
}

TEST(FileCache, ConcurrentWritersAndReadersNeverSeeAPartialBody) {
  TempDir t;
  FileCache cache(t.path.string());
  const std::string key = "http://x/v1/laps?session_key=1&driver_number=1";
  // The bodies differ in length and letter, so a truncated or mixed read equals neither of them.
  const std::string a(300000, 'a'), b(200000, 'b');
  ASSERT_TRUE(cache.Set(key, a));
  std::atomic<int> bad{0}, reads{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < 150; ++n) {
        // Each thread stores on every third turn, 50 of its 150, and reads on the other 100.
        // Adding the thread's number shifts the turns, so stores in some threads meet reads in
        // others.
        if ((n + i) % 3 == 0) {
          if (!cache.Set(key, (n % 2) ? a : b)) bad.fetch_add(1);
        } else if (auto got = cache.Get(key)) {
          reads.fetch_add(1);
          if (*got != a && *got != b) bad.fetch_add(1);
        } else {
          bad.fetch_add(1);  // the file is always there and fresh
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  auto s = cache.Stats();
  // Each successful read must have been counted exactly once. The threads have been joined, so
  // both numbers are final.
  EXPECT_EQ(s.Hits, reads.load());
  EXPECT_EQ(s.Misses, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(FileCache, CountersAddUpUnderConcurrentLookups) {
  TempDir t;
  FileCache cache(t.path.string());
  ASSERT_TRUE(cache.Set("hit", "[]"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // Odd turns ask for the stored key and even ones for a key never stored: 8 threads with 500
      // lookups give 2000 of each. An increment that was not atomic could lose some of them.
      for (int n = 0; n < 500; ++n) cache.Get(n % 2 ? "hit" : "miss");
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(cache.Stats().Hits, 2000);
  EXPECT_EQ(cache.Stats().Misses, 2000);
}

}  // namespace
}  // namespace lapdeck::api
