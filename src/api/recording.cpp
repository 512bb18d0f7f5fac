// Recordings of the live-timing stream: writing them as messages arrive (folder and file checks,
// caps, syncing) and reading them back, line by line, for replay.
#include "api/recording.hpp"

// The flag the library was built with (pkg-config's cflags); parser layouts depend on it.
#ifndef SIMDJSON_THREADS_ENABLED
#define SIMDJSON_THREADS_ENABLED 1
#endif
#include <dirent.h>
#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "models/records.hpp"

namespace lapdeck::api {
namespace {

// Names are bounded in the file name and in the header.
constexpr size_t kMaxNameBytes = 40;
constexpr size_t kMaxHeaderNameBytes = 200;
constexpr size_t kMaxHeaderBytes = 4096;
// Messages held while the session has no name yet: the subscribe reply names it.
constexpr size_t kMaxEarlyMessages = 32;
constexpr size_t kMaxListed = 500;
constexpr auto kSyncEvery = std::chrono::seconds(1);

// Reads errno, so it has to run before any other system call, such as a close, can overwrite the
// value.
std::string errnoText(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Backslash escapes for the bytes that would break a line or a field: a message keeps its 0x1E
// separators and any raw control character.
std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7f) {
      // Two lower-case digits, high half first: 0x1E gives 1 and 14, written as \x1e. Bytes from
      // 0x80 up pass through unchanged, so UTF-8 text stays readable in the file.
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The inverse of escape. A raw control byte below 0x20, or a backslash that starts neither of the
// two forms, makes the whole text unreadable instead of being guessed at.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    // The four characters of \x1e sit at i to i + 3, so i + 3 has to be a valid index before they
    // are looked at.
    if (i + 3 >= s.size()) return std::nullopt;
    if (s[i + 1] != 'x' || hexDigit(s[i + 2]) < 0 || hexDigit(s[i + 3]) < 0) return std::nullopt;
    out += static_cast<char>(hexDigit(s[i + 2]) * 16 + hexDigit(s[i + 3]));
    i += 3;
  }
  return out;
}

// The whole field must be one number: trailing characters, an overflow and an empty field all give
// nullopt. The conversion itself accepts a minus sign, hence the check for negative values.
std::optional<int64_t> scanMillis(std::string_view s) {
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0) {
    return std::nullopt;
  }
  return v;
}

// Splits "a\tb\tc..." into exactly `n` fields, the last one taking the rest.
std::optional<std::vector<std::string_view>> fields(std::string_view line, size_t n) {
  std::vector<std::string_view> out;
  // Stops one field short, so the remainder keeps any further tabs: three fields of "5\tc\ta\tb"
  // are "5", "c" and "a\tb". The views point into the caller's line and must not outlive it.
  while (out.size() + 1 < n) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    out.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  out.push_back(line);
  return out;
}

// A name that does not unescape becomes empty rather than failing the header, so the messages of
// such a recording can still be read.
std::string cleanName(std::string_view escaped) {
  auto raw = unescape(escaped);
  std::string s = models::SanitizeText(raw ? *raw : std::string());
  if (s.size() > kMaxHeaderNameBytes) s.resize(kMaxHeaderNameBytes);
  return s;
}

struct Header {
  int64_t startedMs = 0;
  std::string meeting, session;
};

std::optional<Header> parseHeader(std::string_view line) {
  auto f = fields(line, 4);
  // The whole first field has to equal the magic. ParseRecording tests only the prefix, so a first
  // line beginning "LAPDECK-RECORDING 12" passes there and is turned away here.
  if (!f || (*f)[0] != kRecordingMagic) return std::nullopt;
  auto started = scanMillis((*f)[1]);
  if (!started) return std::nullopt;
  return Header{*started, cleanName((*f)[2]), cleanName((*f)[3])};
}

bool validJson(std::string_view text) {
  // One parser per thread, so its buffers are reused from line to line. A parse overwrites the
  // result of the one before, which is fine here because only the error is kept.
  thread_local simdjson::dom::parser parser;
  return !parser.parse(text.data(), text.size()).error();
}

// A message as the reader got it: one JSON value, or records each ended by 0x1E.
bool validFrame(LiveWire wire, std::string_view text) {
  if (wire == LiveWire::Classic) return validJson(text);
  // Stays false for empty text, so a Core message needs at least one record. Two records each
  // followed by 0x1E pass; leave out the last 0x1E and the whole message fails.
  bool any = false;
  while (!text.empty()) {
    size_t end = text.find('\x1e');
    if (end == std::string_view::npos) return false;
    if (!validJson(text.substr(0, end))) return false;
    any = true;
    text.remove_prefix(end + 1);
  }
  return any;
}

std::optional<RecordedMessage> parseLine(std::string_view line) {
  auto f = fields(line, 3);
  if (!f) return std::nullopt;
  auto at = scanMillis((*f)[0]);
  if (!at || ((*f)[1] != "c" && (*f)[1] != "s")) return std::nullopt;
  // Checked on the escaped text, before the costlier unescaping and JSON parsing, so an oversized
  // line is dropped without being copied.
  if ((*f)[2].size() > 2 * kMaxLiveMessageBytes) return std::nullopt;
  auto text = unescape((*f)[2]);
  if (!text) return std::nullopt;
  LiveWire wire = (*f)[1] == "c" ? LiveWire::Classic : LiveWire::Core;
  if (!validFrame(wire, *text)) return std::nullopt;
  return RecordedMessage{*at, wire, std::move(*text)};
}

void addProblem(std::optional<std::string>& problem, const std::string& text) {
  problem = problem ? *problem + "; " + text : text;
}

// Keeps a code point of a name: ASCII letters and digits, and letters beyond ASCII (valid UTF-8
// from U+00C0 on, none of the invisible or direction-changing ones).
bool keepCodePoint(uint32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  }
  // U+00D7 and U+00F7 are the multiplication and division signs, which sit in the middle of the
  // accented Latin letters.
  if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0x2000 && cp <= 0x206F) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  // The upper bound drops the private use area and everything above it, which includes every code
  // point that takes four bytes in UTF-8.
  return cp != 0xFEFF && cp != 0xFFFD && cp < 0xE000;
}

// The length of the UTF-8 sequence at s[i] and its code point; 0 when it is not valid.
size_t decodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length: 110 means two bytes, 1110 three, 11110 four. A stray
  // continuation byte or any other pattern gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three, 0x07
  // for four. For C3 A3 that leaves 3, and the loop makes it (3 << 6) | 0x23 = 0xE3.
  cp = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d >> 6) != 2) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // The smallest code point each length may encode. C0 AF decodes to 0x2F, below 0x80, so this
  // overlong form is refused. Surrogates are not refused here; keepCodePoint drops them.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp < kMin[n] || cp > 0x10FFFF ? 0 : n;
}

// Letters and digits kept, every run of anything else one dash, cut at a code point.
std::string namePart(std::string_view s) {
  std::string out;
  bool dash = false;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = decodeUtf8(s, i, cp);
    if (n == 0 || !keepCodePoint(cp)) {
      // Only remembered here; the dash is written when the next kept character arrives. Leading
      // and trailing runs therefore leave nothing: " São  Paulo!" becomes "São-Paulo".
      dash = true;
      i += std::max<size_t>(n, 1);
      continue;
    }
    bool sep = dash && !out.empty();
    // The pending dash is counted together with the character after it, so the cut neither splits
    // a UTF-8 sequence nor leaves a dash at the end.
    if (out.size() + n + (sep ? 1 : 0) > kMaxNameBytes) break;
    if (sep) out += '-';
    out.append(s.substr(i, n));
    dash = false;
    i += n;
  }
  return out.empty() ? "Unknown" : out;
}

// UTC makes the date, and so the file name, independent of the machine's time zone: 86400000 ms is
// 86400 s and gives "1970-01-02".
std::string utcDate(int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// A write may take only part of the bytes, so the rest is tried again. On failure the first part
// may already be in the file.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The first line of an open file, at most kMaxHeaderBytes.
std::string firstLine(int fd) {
  char buf[kMaxHeaderBytes];
  // Reads at offset 0 without moving the descriptor's position. The descriptor must be readable,
  // which is why Recorder::open asks for O_RDWR although it otherwise only appends.
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 0) return "";
  std::string_view s(buf, static_cast<size_t>(n));
  size_t nl = s.find('\n');
  // A first line that does not end within the buffer counts as none, and parseHeader rejects the
  // empty string.
  return nl == std::string_view::npos ? "" : std::string(s.substr(0, nl));
}

// Creates every missing folder of `path` with mode 0700.
bool makeDirs(const std::string& path) {
  // Starts at 1 so that the root slash does not yield an empty prefix. "/a/b" makes "/a" at 2 and
  // "/a/b" at 4, where the end of the path counts as a separator.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string prefix = path.substr(0, at);
    // EEXIST also covers a plain file of that name; the O_DIRECTORY open in openDir is what
    // catches it.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

struct DirFile {
  std::string name;
  int64_t mtime = 0;
  uint64_t bytes = 0;
};

// The recordings of an open folder: regular files with the suffix, links and others left alone.
std::vector<DirFile> recordingFiles(int dirFd) {
  std::vector<DirFile> out;
  // closedir closes the descriptor it was given, so it gets a duplicate and the caller keeps
  // dirFd. Both share one read position, so without the rewind a second listing would start where
  // the first one ended.
  int fd = ::dup(dirFd);
  if (fd < 0) return out;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return out;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.ends_with(kRecordingSuffix)) continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    out.push_back({std::string(name), st.st_mtime, static_cast<uint64_t>(st.st_size)});
  }
  ::closedir(d);
  return out;
}

}  // namespace

// Time, wire letter and escaped text, parted by tabs: a Classic "{}" at 1000 is "1000\tc\t{}\n".
// Escaping turns tabs and newlines inside the text into \x09 and \x0a, so the separators stay
// unambiguous for parseLine.
std::string RecordingLine(const RecordedMessage& m) {
  return std::to_string(m.atMs) + (m.wire == LiveWire::Classic ? "\tc\t" : "\ts\t") +
         escape(m.text) + "\n";
}

std::string RecordingHeader(int64_t startedMs, std::string_view meeting, std::string_view session) {
  return std::string(kRecordingMagic) + "\t" + std::to_string(startedMs) + "\t" + escape(meeting) +
         "\t" + escape(session) + "\n";
}

std::expected<Recording, Error> ParseRecording(std::string_view bytes) {
  size_t nl = bytes.find('\n');
  // Tested before the missing newline, so that a foreign file without any newline is not reported
  // as a recording that was cut off.
  if (!bytes.starts_with(kRecordingMagic)) return std::unexpected(Error("not a lapdeck recording"));
  if (nl == std::string_view::npos) {
    return std::unexpected(Error("the recording is cut off in its first line"));
  }
  auto header = parseHeader(bytes.substr(0, nl));
  if (!header)
    return std::unexpected(Error("not a lapdeck recording: its first line does not read"));
  Recording r{header->meeting, header->session, header->startedMs, {}, std::nullopt};
  bytes.remove_prefix(nl + 1);
  size_t lineNo = 1, skipped = 0, firstSkipped = 0;
  // Starting from the header's time also lifts messages stamped before it. With a start of 1000,
  // times 900, 1200, 1100 become 1000, 1200, 1200.
  int64_t last = header->startedMs;
  while (!bytes.empty()) {
    ++lineNo;
    nl = bytes.find('\n');
    // A last line without its newline may have been half written, so it is dropped without trying
    // to parse it.
    if (nl == std::string_view::npos) {
      addProblem(r.problem, "cut off in line " + std::to_string(lineNo));
      break;
    }
    auto m = parseLine(bytes.substr(0, nl));
    bytes.remove_prefix(nl + 1);
    if (!m) {
      if (skipped++ == 0) firstSkipped = lineNo;
      continue;
    }
    // A clock set back while recording must not send the replay backwards.
    m->atMs = std::max(m->atMs, last);
    last = m->atMs;
    r.messages.push_back(std::move(*m));
  }
  if (skipped > 0) {
    std::string lines =
        skipped == 1 ? "1 unreadable line" : std::to_string(skipped) + " unreadable lines";
    // Listed before a cut, which is where reading ended.
    std::string text = lines + " skipped (the first is line " + std::to_string(firstSkipped) + ")";
    r.problem = r.problem ? text + "; " + *r.problem : text;
  }
  return r;
}

std::expected<Recording, Error> ReadRecording(const std::string& path) {
  // Non-blocking: a FIFO named by mistake must not hang the reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(Error(errnoText("cannot open", path)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Error(path + " is not a regular file"));
  }
  // The size is fixed once, before reading: it bounds the allocation, and lines appended to the
  // file meanwhile are not followed.
  uint64_t size = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kMaxRecordingReadBytes);
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // A file that became shorter, or a read error, ends the loop with what has arrived; the string
    // is then cut to that length so that no zero padding reaches the parser.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  auto r = ParseRecording(bytes);
  if (r && static_cast<uint64_t>(st.st_size) > kMaxRecordingReadBytes) {
    addProblem(r->problem,
               "only the first " + std::to_string(kMaxRecordingReadBytes >> 20) + " MiB were read");
  }
  return r;
}

std::expected<std::string, Error> RecordingsDir() {
  // Relative values are to be ignored.
  const char* data = std::getenv("XDG_DATA_HOME");
  // An empty value fails this test too, since its first character is the terminator. The path is
  // only composed here; openDir creates the folder.
  if (data != nullptr && data[0] == '/') return std::string(data) + "/lapdeck/recordings";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/share/lapdeck/recordings";
  }
  return std::unexpected(Error("neither XDG_DATA_HOME nor HOME names a folder"));
}

std::expected<std::vector<RecordingEntry>, Error> ListRecordings(const std::string& dir) {
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    if (errno == ENOENT) return std::vector<RecordingEntry>{};
    return std::unexpected(Error(errnoText("cannot open", dir)));
  }
  std::vector<RecordingEntry> out;
  for (const DirFile& f : recordingFiles(dirFd)) {
    if (out.size() >= kMaxListed) break;
    // The file's modification time, in milliseconds, serves as the start until a header is read,
    // so a file with an unreadable header is still listed and sorted.
    RecordingEntry e{dir + "/" + f.name, f.name, "", "", f.mtime * 1000, f.bytes};
    // Opened relative to the same folder descriptor. The entry may have been replaced since it was
    // examined, so a link is refused and a FIFO cannot block the listing.
    int fd = ::openat(dirFd, f.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
      if (auto h = parseHeader(firstLine(fd))) {
        e.meeting = h->meeting;
        e.session = h->session;
        e.startedMs = h->startedMs;
      }
      ::close(fd);
    }
    out.push_back(std::move(e));
  }
  ::close(dirFd);
  std::sort(out.begin(), out.end(), [](const RecordingEntry& a, const RecordingEntry& b) {
    return a.startedMs != b.startedMs ? a.startedMs > b.startedMs : a.fileName < b.fileName;
  });
  return out;
}

std::string RecordingFileName(int64_t startedMs, std::string_view meeting,
                              std::string_view session) {
  // namePart lets no underscore, dot or slash through, so the underscores here clearly part the
  // three fields and a name cannot lead out of the folder.
  return utcDate(startedMs) + "_" + namePart(meeting) + "_" + namePart(session) +
         std::string(kRecordingSuffix);
}

// Owns the descriptor: resetting file_, or leaving an attempt in Recorder::open early, closes it.
struct Recorder::File {
  int fd = -1;
  std::string name;
  std::string meeting, session;
  uint64_t bytes = 0;
  // Set at the size cap while file_ stays in place, so Note does not reopen the file for each
  // further message of the same session.
  bool full = false;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

// Syncs the file being written to disk once a second when it has grown, on a thread of its own:
// a slow disk must not hold up the reader. It keeps a duplicate of each file's descriptor, synced
// once more and closed when the next file replaces it.
class Recorder::Syncer {
 public:
  Syncer() : thread_([this] { run(); }) {}
  ~Syncer() {
    {
      // Setting the flag under the lock means run cannot miss the wake-up between testing stop_
      // and going to sleep.
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The thread has ended, so no lock is needed. This gives the last file, and any that were
    // retired after the final round, their closing sync.
    for (int fd : retired_) finish(fd);
    if (fd_ >= 0) finish(fd_);
  }

  // Takes a duplicate, so the caller may close its own descriptor at any time. If duplicating
  // fails, fd_ is -1 and the file is simply not synced from here.
  void Watch(int fd) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::lock_guard lock(mu_);
    if (fd_ >= 0) retired_.push_back(fd_);
    fd_ = copy;
    // Nothing of the previous file is lost by this: finish syncs a retired descriptor whatever
    // dirty_ says.
    dirty_ = false;
  }
  void Dirty() {
    // Only sets the flag and does not wake the thread, so many messages within one interval share
    // a single sync.
    std::lock_guard lock(mu_);
    dirty_ = true;
  }

 private:
  static void finish(int fd) {
    ::fdatasync(fd);
    ::close(fd);
  }
  void run() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      // The predicate looks only at stop_, so the wait ends after a full interval or at shutdown.
      wake_.wait_for(lock, kSyncEvery, [&] { return stop_; });
      std::vector<int> retired = std::move(retired_);
      retired_.clear();
      // The work is taken under the lock and done without it, so a slow sync does not block Watch
      // or Dirty. The descriptor stays open meanwhile, as Watch only moves it to retired_. A write
      // during the sync sets dirty_ again for the next round.
      int fd = dirty_ ? fd_ : -1;
      dirty_ = false;
      lock.unlock();
      for (int r : retired) finish(r);
      if (fd >= 0) ::fdatasync(fd);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  int fd_ = -1;  // only this thread closes it, once retired
  std::vector<int> retired_;
  bool dirty_ = false;
  bool stop_ = false;
  // Declared last, so the mutex, the condition variable and the flags exist before the thread
  // starts using them.
  std::thread thread_;
};

Recorder::Recorder(std::expected<std::string, Error> dir, RecorderLimits limits,
                   std::function<int64_t()> clockMs)
    : dir_(std::move(dir)), limits_(limits), clockMs_(std::move(clockMs)) {
  if (!clockMs_) {
    clockMs_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  // Without a folder the recorder is off from the start. Note then returns at once, so openDir can
  // dereference dir_ without checking it.
  if (!dir_) turnOff(dir_.error().Message());
}

Recorder::~Recorder() {
  // Joins the sync thread, which makes the final sync through its own duplicate of the descriptor.
  syncer_.reset();
  file_.reset();
  if (dirFd_ >= 0) ::close(dirFd_);
}

Recorder::Status Recorder::status() const {
  // The mutex guards status_ alone; the other members belong to the reader's thread and are used
  // without it.
  std::lock_guard lock(mu_);
  return status_;
}

// Permanent: nothing resets dead_. The text is passed by value because callers build it from
// file_, which is destroyed first.
void Recorder::turnOff(std::string why) {
  file_.reset();
  early_.clear();
  dead_ = true;
  std::lock_guard lock(mu_);
  status_ = Status{true, std::move(why), ""};
}

void Recorder::Note(LiveWire wire, std::string_view message, const LiveStreamData& state) {
  if (dead_) return;
  RecordedMessage m{clockMs_(), wire, std::string(message)};
  const LiveSessionState& s = state.Session;
  bool named = !s.MeetingName.empty() || !s.SessionName.empty();
  // A state without names keeps writing to the open file. A session name that arrives after the
  // file was opened under the meeting name alone counts as a change and starts another file.
  bool other =
      file_ && named && (file_->meeting != s.MeetingName || file_->session != s.SessionName);
  if (!file_ || other) {
    // Up to 32 unnamed messages are held. The next one opens a file regardless, with "Unknown" for
    // both names, and all 33 are written to it.
    if (!named && early_.size() < kMaxEarlyMessages) {
      early_.push_back(std::move(m));
      return;
    }
    // The header takes the time of the first held message; a later start would make ParseRecording
    // shift the early messages forward.
    int64_t started = early_.empty() ? m.atMs : early_.front().atMs;
    if (!open(s, started)) return;
    std::vector<RecordedMessage> early = std::move(early_);
    early_.clear();
    for (const RecordedMessage& e : early) write(e);
  }
  write(m);
}

bool Recorder::openDir() {
  const std::string& dir = *dir_;
  if (!makeDirs(dir)) {
    // The message is built before anything is closed, while errno still belongs to the failed
    // call.
    turnOff(errnoText("cannot create", dir));
    return false;
  }
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    turnOff(errnoText("cannot open", dir));
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    turnOff(dir + " belongs to another user");
    return false;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0700);
  // Checks with the effective user, as the writes themselves will, so an unwritable folder is
  // reported now and not at the first file.
  if (::faccessat(fd, ".", W_OK, AT_EACCESS) != 0) {
    turnOff(errnoText("cannot write to", dir));
    ::close(fd);
    return false;
  }
  dirFd_ = fd;
  // Recordings from earlier runs count towards the total cap as well.
  for (const DirFile& f : recordingFiles(dirFd_)) total_ += f.bytes;
  return true;
}

bool Recorder::open(const LiveSessionState& session, int64_t startedMs) {
  file_.reset();
  if (dirFd_ < 0 && !openDir()) return false;
  std::string base = RecordingFileName(startedMs, session.MeetingName, session.SessionName);
  // The suffix comes off so that a number can go in front of it: base, then base-2, up to base-9.
  base.resize(base.size() - kRecordingSuffix.size());
  std::string header = RecordingHeader(startedMs, session.MeetingName, session.SessionName);
  // Takes the names through the same escaping, cleaning and cutting as a header read back.
  // Compared raw, a name of over 200 bytes would never match its own file, and each reconnect
  // would start a new one.
  Header want{0, cleanName(escape(session.MeetingName)), cleanName(escape(session.SessionName))};
  for (int n = 1; n <= 9; ++n) {
    std::string name =
        base + (n == 1 ? "" : "-" + std::to_string(n)) + std::string(kRecordingSuffix);
    int fd =
        ::openat(dirFd_, name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ELOOP) continue;  // a link where the file would be: left alone
    if (fd < 0) {
      turnOff(errnoText("cannot create", *dir_ + "/" + name));
      return false;
    }
    auto f = std::make_unique<File>();
    f->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    if (st.st_size > 0) {
      auto h = parseHeader(firstLine(fd));
      // The same session again (a reconnect, a restart): appended to.
      if (!h || h->meeting != want.meeting || h->session != want.session) continue;
    } else {
      trimTotal(header.size());
      if (!writeAll(fd, header)) {
        turnOff(errnoText("cannot write", *dir_ + "/" + name));
        return false;
      }
    }
    f->name = name;
    f->meeting = session.MeetingName;
    f->session = session.SessionName;
    f->bytes = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : header.size();
    // Only a new header is added: the size of an existing file is already in total_ from the
    // folder scan or from earlier writes.
    if (st.st_size == 0) total_ += header.size();
    file_ = std::move(f);
    if (!syncer_) syncer_ = std::make_unique<Syncer>();
    syncer_->Watch(file_->fd);
    std::lock_guard lock(mu_);
    status_ = Status{false, "", name};
    return true;
  }
  turnOff("no free file name for " + base + std::string(kRecordingSuffix));
  return false;
}

void Recorder::write(const RecordedMessage& m) {
  // When one of the held messages fails to write, turnOff clears file_, and the rest of that Note
  // call ends here.
  if (!file_ || file_->full) return;
  std::string line = RecordingLine(m);
  // The first line that does not fit ends the file for good, even if a later one would be short
  // enough, so the recording has no gap in its middle.
  if (file_->bytes + line.size() > limits_.maxFileBytes) {
    file_->full = true;
    std::lock_guard lock(mu_);
    status_ = Status{
        true,
        file_->name + " reached the cap of " + std::to_string(limits_.maxFileBytes >> 20) + " MiB",
        file_->name};
    return;
  }
  trimTotal(line.size());
  if (!writeAll(file_->fd, line)) {
    turnOff(errnoText("cannot write", *dir_ + "/" + file_->name));
    return;
  }
  file_->bytes += line.size();
  total_ += line.size();
  syncer_->Dirty();
}

// Removes the oldest other recordings until `adding` more bytes fit the total cap.
void Recorder::trimTotal(uint64_t adding) {
  // The running count avoids a folder scan per message. Once it exceeds the cap, the real sizes
  // are read again, since files may have been added or deleted by hand.
  if (total_ + adding <= limits_.maxTotalBytes) return;
  std::vector<DirFile> files = recordingFiles(dirFd_);
  uint64_t total = adding;
  for (const DirFile& f : files) total += f.bytes;
  std::sort(files.begin(), files.end(), [](const DirFile& a, const DirFile& b) {
    return a.mtime != b.mtime ? a.mtime < b.mtime : a.name < b.name;
  });
  for (const DirFile& f : files) {
    if (total <= limits_.maxTotalBytes) break;
    // The file being written is kept even when it alone exceeds the cap; the total then stays
    // above it and the write goes ahead.
    if (file_ && f.name == file_->name) continue;
    // A file that cannot be removed still counts, so the next oldest goes instead. With a cap of
    // 100, files of 60 and 30 and 20 to add, 110 drops to 50 and total_ becomes 30.
    if (::unlinkat(dirFd_, f.name.c_str(), 0) == 0) total -= f.bytes;
  }
  total_ = total - adding;
}

}  // namespace lapdeck::api
