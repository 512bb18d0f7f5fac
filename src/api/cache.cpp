// The on-disk response cache: one file per request address, with a lifetime by kind of data.
#include "api/cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace lapdeck::api {

namespace {

constexpr std::string_view kTempMark = ".json.tmp-";
constexpr std::string_view kTidyStamp = "last-tidy";

// SHA-256 of our own: the cache names need no library initialised at start-up, and the digest
// is the standard one, so files named by earlier versions are still found.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void sha256Block(uint32_t h[8], const unsigned char* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
           uint32_t(p[4 * i + 3]);
  }
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] +
                  w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const uint32_t add[8] = {a, b, c, d, e, f, g, k};
  for (int i = 0; i < 8; ++i) h[i] += add[i];
}

std::string sha256Hex(std::string_view data) {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t whole = data.size() / 64 * 64;
  for (size_t i = 0; i < whole; i += 64) sha256Block(h, p + i);
  // The tail, a 0x80 byte, zeros and the length in bits fill one or two last blocks.
  unsigned char last[128] = {};
  size_t rest = data.size() - whole;
  std::memcpy(last, p + whole, rest);
  last[rest] = 0x80;
  size_t blocks = rest < 56 ? 1 : 2;
  uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) last[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t b = 0; b < blocks; ++b) sha256Block(h, last + 64 * b);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (int i = 0; i < 32; ++i) {
    unsigned char byte = static_cast<unsigned char>(h[i / 4] >> (24 - 8 * (i % 4)));
    hex[2 * i] = digits[byte >> 4];
    hex[2 * i + 1] = digits[byte & 0xF];
  }
  return hex;
}

bool isHex64(std::string_view s) {
  if (s.size() < 64) return false;
  for (size_t i = 0; i < 64; ++i) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A cache file ("<sha256>.json") or one of our temporary files ("<sha256>.json.tmp-XXXXXX").
bool isCacheFileName(std::string_view name) {
  if (!isHex64(name)) return false;
  std::string_view rest = name.substr(64);
  return rest == ".json" || (rest.starts_with(kTempMark) && rest.size() == kTempMark.size() + 6);
}

// mkdir -p with 0700 for every folder it creates (what a user asked for is nobody else's
// business); failures are left for Set to discover.
void makeDirs(const std::string& dir) {
  if (dir.empty()) return;
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') {
      std::string part = dir.substr(0, pos);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}

std::chrono::system_clock::time_point mtimeOf(const struct stat& st) {
  auto d = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(d));
}

// A file dated ahead of the clock by more than the drift of a clock set by hand was not dated by
// us in any sense that tells its age: it is stale, or it would be fresh until that date.
constexpr auto kClockDrift = std::chrono::minutes(1);

bool freshAt(std::chrono::system_clock::time_point mtime, std::chrono::system_clock::time_point now,
             std::chrono::seconds lifetime) {
  return now - mtime <= lifetime && mtime - now <= kClockDrift;
}

constexpr off_t kFileLimit = off_t{64} << 20;

// A cache file as Set leaves it: a regular file of one link (none once a Set renamed over it
// after the open) within the size limit. Anything else (a symlink, a FIFO, a device, a planted
// hard link) was not written by us.
bool isOwnFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink <= 1 && st.st_size <= kFileLimit;
}

std::optional<std::string> readFd(int fd, off_t size) {
  std::string data;
  data.reserve(static_cast<size_t>(size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return data;
    // A file that grows while read is bounded too.
    if (data.size() + static_cast<size_t>(n) > static_cast<size_t>(kFileLimit)) return std::nullopt;
    data.append(buf, static_cast<size_t>(n));
  }
}

// The home folder of the user's passwd entry, for a process started without HOME.
std::string passwdHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 16384));
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return {};
  }
  return found->pw_dir;
}

Error sysError(std::string_view what, const std::string& path) {
  return Error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

struct TidyEntry {
  std::string name;
  std::chrono::system_clock::time_point mtime;
  uint64_t size;
};

// The cache files of the folder by age; the stale ones (past every lifetime and a day, or dated
// ahead) go at once. Stops early when asked: `stop` is read once per file.
std::vector<TidyEntry> sweepStale(int dfd, DIR* d, std::chrono::system_clock::time_point now,
                                  const std::atomic<bool>& stop) {
  // By name alone a file's lifetime is unknown; past the longest one and a day, every kind is
  // stale.
  constexpr auto kKeep = CacheTTLSettled + std::chrono::hours(24);
  std::vector<TidyEntry> kept;
  while (struct dirent* e = ::readdir(d)) {
    if (stop.load(std::memory_order_relaxed)) return {};
    std::string_view name = e->d_name;
    if (!isCacheFileName(name)) continue;
    struct stat st {};
    // The entry itself: a link is judged, and removed, as a link; its target is never touched.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    auto mtime = mtimeOf(st);
    if (!freshAt(mtime, now, kKeep)) {
      ::unlinkat(dfd, e->d_name, 0);
      continue;
    }
    kept.push_back({std::string(name), mtime, static_cast<uint64_t>(st.st_size)});
  }
  return kept;
}

void tidyFolder(const std::string& dir, std::chrono::system_clock::time_point now,
                uint64_t maxBytes, const std::atomic<bool>& stop) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (d == nullptr) {
    ::close(dfd);
    return;
  }
  std::vector<TidyEntry> kept = sweepStale(dfd, d, now, stop);
  uint64_t total = 0;
  for (const TidyEntry& e : kept) total += e.size;
  std::sort(kept.begin(), kept.end(),
            [](const TidyEntry& a, const TidyEntry& b) { return a.mtime < b.mtime; });
  for (const TidyEntry& e : kept) {
    if (total <= maxBytes || stop.load(std::memory_order_relaxed)) break;
    if (::unlinkat(dfd, e.name.c_str(), 0) == 0) total -= e.size;
  }
  ::closedir(d);
}

// The tidy-up runs at most once a day: the stamp file's date says when it last began. True when
// it is due, the stamp then moved to now; a stamp that cannot be written lets every start tidy.
bool takeTidyTurn(const std::string& dir, std::chrono::system_clock::time_point now) {
  const std::string path = dir + "/" + std::string(kTidyStamp);
  const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  bool created = true;
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) return true;
  struct stat st {};
  const bool stamp = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool due = created || !stamp || !freshAt(mtimeOf(st), now, std::chrono::hours(24));
  if (due && stamp) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
    ::futimens(fd, times);
  }
  ::close(fd);
  return due;
}

}  // namespace

std::chrono::seconds ttlForURL(std::string_view url) {
  auto has = [&](std::string_view s) { return url.find(s) != std::string_view::npos; };
  if (has("year=2023") || has("year=2024")) return CacheTTLLong;
  if (has("/position") || has("/intervals") || has("/car_data") || has("/location"))
    return CacheTTLShort;
  return CacheTTLMedium;
}

std::string defaultCacheDir() {
  std::string base;
#ifdef __APPLE__
  if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/Library/Caches";
  }
#else
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.cache";
  } else if (std::string pw = passwdHome(); !pw.empty()) {
    base = pw + "/.cache";
  }
#endif
  if (base.empty()) return ".cache/lapdeck/openf1";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/lapdeck/openf1";
}

FileCache::FileCache(std::string dir) : FileCache(std::move(dir), nullptr) {}

FileCache::FileCache(std::string dir, Clock now) : dir_(std::move(dir)), now_(std::move(now)) {
  makeDirs(dir_);
}

std::string FileCache::getCachePath(const std::string& key) const {
  return dir_ + "/" + sha256Hex(key) + ".json";
}

std::optional<FileCache::Saved> FileCache::readFile(const std::string& key) const {
  const std::string path = getCachePath(key);
  // Neither following a planted link nor waiting on a FIFO's writer: both count as a miss and go,
  // so the next Set can put a real file in their place (unlink drops the link, never its target).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) ::unlink(path.c_str());
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  if (!isOwnFile(st)) {
    ::close(fd);
    if (!S_ISDIR(st.st_mode)) ::unlink(path.c_str());
    return std::nullopt;
  }
  auto data = readFd(fd, st.st_size);
  ::close(fd);
  if (!data) return std::nullopt;
  return Saved{std::move(*data), mtimeOf(st)};
}

std::optional<std::string> FileCache::Get(const std::string& key, const Usable& usable,
                                          const Lifetime& lifetime) {
  auto miss = [&] {
    misses_.fetch_add(1);
    return std::nullopt;
  };
  auto saved = readFile(key);
  if (!saved) return miss();
  // A stale file stays: it is what can still be shown while the service refuses to answer.
  auto now = now_ ? now_() : std::chrono::system_clock::now();
  auto keep = lifetime ? lifetime(saved->data) : ttlForURL(key);
  if (!freshAt(saved->at, now, keep)) {
    // Dated ahead of the clock, a file tells nothing of its age: it goes.
    if (saved->at - now > kClockDrift) ::unlink(getCachePath(key).c_str());
    return miss();
  }
  if (usable && !usable(saved->data)) {
    ::unlink(getCachePath(key).c_str());
    return miss();
  }
  hits_.fetch_add(1);
  return std::move(saved->data);
}

std::optional<FileCache::Saved> FileCache::GetSaved(const std::string& key, const Usable& usable) {
  auto saved = readFile(key);
  if (!saved) return std::nullopt;
  if (usable && !usable(saved->data)) {
    ::unlink(getCachePath(key).c_str());
    return std::nullopt;
  }
  return saved;
}

std::expected<void, Error> FileCache::Set(const std::string& key, std::string_view data) {
  const std::string path = getCachePath(key);
  // Written beside the target and renamed over it, so a reader sees the old or the new body.
  std::string tmp = path + std::string(kTempMark.substr(5)) + "XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(sysError("create", tmp));
  auto abandon = [&](std::string_view what) {
    Error e = sysError(what, tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  };
  if (::fchmod(fd, 0644) != 0) return abandon("chmod");
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write");
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    Error e = sysError("close", tmp);
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error e = sysError("rename", tmp);
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  }
  return {};
}

CacheStats FileCache::Stats() const { return CacheStats{hits_.load(), misses_.load()}; }

std::expected<void, Error> FileCache::Clear() {
  DIR* d = ::opendir(dir_.c_str());
  if (!d) {
    if (errno == ENOENT) return {};
    return std::unexpected(sysError("open", dir_));
  }
  std::optional<Error> first;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!isCacheFileName(name)) continue;
    std::string path = dir_ + "/" + std::string(name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && !first) first = sysError("remove", path);
  }
  ::closedir(d);
  if (first) return std::unexpected(*first);
  return {};
}

FileCache::~FileCache() {
  if (!tidy_) return;
  tidy_->stop = true;
  // A tidy-up held up by a slow disk is left to end on its own: it owns what it uses.
  std::unique_lock lock(tidy_->mu);
  tidy_->ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return tidy_->done; });
}

void FileCache::Tidy(std::chrono::system_clock::time_point now, uint64_t maxBytes) {
  std::atomic<bool> never{false};
  tidyFolder(dir_, now, maxBytes, never);
}

bool FileCache::TidyInBackground() {
  if (tidy_) return false;
  const auto now = now_ ? now_() : std::chrono::system_clock::now();
  if (!takeTidyTurn(dir_, now)) return false;
  tidy_ = std::make_shared<TidyRun>();
  std::thread([run = tidy_, dir = dir_, now] {
    tidyFolder(dir, now, kMaxBytes, run->stop);
    std::lock_guard lock(run->mu);
    run->done = true;
    run->ended.notify_all();
  }).detach();
  return true;
}

std::shared_ptr<FileCache> NewFileCache() {
  auto cache = std::make_shared<FileCache>(defaultCacheDir());
  cache->TidyInBackground();
  return cache;
}

}  // namespace lapdeck::api
