// The on-disk response cache: one file per request address, with a lifetime by kind of data.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tui/error.hpp"

namespace lapdeck::api {

inline constexpr std::chrono::seconds CacheTTLShort{15 * 60};
inline constexpr std::chrono::seconds CacheTTLMedium{60 * 60};
inline constexpr std::chrono::seconds CacheTTLLong{24 * 60 * 60};
// Records of a session that ended more than a day ago no longer change.
inline constexpr std::chrono::seconds CacheTTLSettled{30 * 24 * 60 * 60};
// An empty answer about a session still running or just run: its records are still to come.
inline constexpr std::chrono::seconds CacheTTLEmptyRecent{5 * 60};

struct CacheStats {
  int64_t Hits = 0;
  int64_t Misses = 0;
};

// Lifetime of an address: "year=2023"/"year=2024" long; "/position", "/intervals", "/car_data",
// "/location" short; anything else medium.
std::chrono::seconds ttlForURL(std::string_view url);

// The user's cache folder joined with "lapdeck/openf1" ($XDG_CACHE_HOME when absolute, else
// $HOME/.cache, else the passwd entry's home; ~/Library/Caches on macOS), or
// ".cache/lapdeck/openf1" when none is known.
std::string defaultCacheDir();

class FileCache {
 public:
  // Creates the folder (and parents, 0700); never fails.
  explicit FileCache(std::string dir);
  // The same with the clock that ages the files (tests pin it to check the lifetime edges).
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  FileCache(std::string dir, Clock now);
  // Stops a running TidyInBackground and waits a moment (at most 100 ms) for it.
  ~FileCache();

  // A fresh file's bytes (a hit), or nothing (a miss: no file, stale, dated more than a minute
  // ahead - then deleted - or unreadable). A stale file stays on disk (GetSaved reads it) until Set
  // replaces it or Tidy removes it. Only a regular file of one link and at most 64 MiB is read; a
  // symlink, FIFO, device or oversized file is a miss and is unlinked (never what it points to),
  // without blocking. Counts one hit or one miss per call. With `usable`, bytes it rejects count
  // as a miss too, and their file is deleted. With `lifetime`, the bytes' own lifetime replaces
  // ttlForURL(key).
  using Usable = std::function<bool(std::string_view data)>;
  using Lifetime = std::function<std::chrono::seconds(std::string_view data)>;
  std::optional<std::string> Get(const std::string& key, const Usable& usable = {},
                                 const Lifetime& lifetime = {});
  // The key's file whatever its age, with the time it was saved; counts nothing.
  struct Saved {
    std::string data;
    std::chrono::system_clock::time_point at;
  };
  std::optional<Saved> GetSaved(const std::string& key, const Usable& usable = {});
  // Creates or replaces the key's file (0644) atomically: a reader never sees half a body.
  std::expected<void, Error> Set(const std::string& key, std::string_view data);
  CacheStats Stats() const;
  // Removes the cache files of the folder and nothing else.
  std::expected<void, Error> Clear();

  // Upkeep: removes the cache files (links as links) older than every lifetime plus a day or
  // dated more than a minute ahead, then the oldest until the rest fit in `maxBytes`. Only names
  // of cache files directly in the folder.
  static constexpr uint64_t kMaxBytes = 50ull * 1024 * 1024;
  void Tidy(std::chrono::system_clock::time_point now, uint64_t maxBytes = kMaxBytes);
  // Tidy on a thread of its own, from now, when the folder's stamp file ("last-tidy") says the
  // last one began a day ago or more (or there is none); true when it started. The destructor
  // stops it.
  bool TidyInBackground();

  // Folder joined with the SHA-256 of the key in lower-case hex plus ".json".
  std::string getCachePath(const std::string& key) const;
  const std::string& dir() const { return dir_; }

 private:
  std::optional<Saved> readFile(const std::string& key) const;
  std::string dir_;
  Clock now_;
  std::atomic<int64_t> hits_{0};
  std::atomic<int64_t> misses_{0};
  // Shared with the tidy thread, which may outlive the cache.
  struct TidyRun {
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable ended;
    bool done = false;
  };
  std::shared_ptr<TidyRun> tidy_;
};

// NewFileCache: the cache in defaultCacheDir().
std::shared_ptr<FileCache> NewFileCache();

}  // namespace lapdeck::api
