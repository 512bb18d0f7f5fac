// The settings file ($XDG_CONFIG_HOME/lapdeck/config): "key = value" lines and "#" comments,
// read once at start-up; the program never writes it.
#include "ui/common/config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace lapdeck::ui {

// Turns the settings text into a Settings value and keeps the one in force. LoadSettings reads the
// bytes at SettingsPath and hands them to ParseSettings, which cuts them into lines; ReadLine
// splits each line at its "=" and runs the setter listed for that key. A refused line becomes a
// text in `problems` and reading goes on. Loading does not put the result in force: that takes a
// call to SetCurrentSettings, after which CurrentSettings and the favourite checks see it. The tab
// words stand in tab order because ParseTab returns their index, which must agree with the digits
// 1 to 6.
const std::vector<std::string_view> kTabWords = {"home", "standings", "calendar",
                                                 "race", "drivers",   "live"};

namespace {

// Returns a view into the same characters, so it lives no longer than the text passed in. A
// carriage return is dropped only at the end, which lets files with CRLF line ends read the same.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Reads one value into `s`; an error text when the value is not one the key takes.
using Setter = std::function<std::optional<std::string>(std::string_view value, Settings& s)>;

// Only `value` is lower-cased, so `words` must be given in lower case. `*picked` gets the index of
// the match and is left alone on failure, when the returned text lists the words.
std::optional<std::string> Choice(std::string_view value, std::initializer_list<const char*> words,
                                  int* picked) {
  std::string v = Lower(value);
  int i = 0;
  std::string list;
  for (const char* w : words) {
    if (v == w) {
      *picked = i;
      return std::nullopt;
    }
    list += (i++ == 0 ? "" : ", ") + std::string(w);
  }
  return "'" + std::string(value) + "' is not one of " + list;
}

bool IsCarNumber(std::string_view v) {
  return !v.empty() && v.size() <= 2 &&
         std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The cast matters: isalpha is undefined for a negative char, which a byte above 127 can be.
bool IsDriverCode(std::string_view v) {
  return v.size() == 3 && std::all_of(v.begin(), v.end(), [](char c) {
           return std::isalpha(static_cast<unsigned char>(c)) != 0;
         });
}

std::optional<std::string> SetDriver(std::string_view v, Settings& s) {
  if (!IsCarNumber(v) && !IsDriverCode(v)) {
    return "'" + std::string(v) + "' is neither a three-letter code nor a car number";
  }
  // A code is stored in capitals ("ver" becomes "VER"), a car number as it stands.
  s.favouriteDriver = IsDriverCode(v) ? [&] {
    std::string up(v);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
  }()
                                      : std::string(v);
  return std::nullopt;
}

std::optional<std::string> SetTimezone(std::string_view v, Settings& s) {
  // A name that climbs out of the zone folder would read some other file.
  if (v.find("..") != std::string_view::npos || v.starts_with('/')) {
    return "'" + std::string(v) + "' is not a time-zone name";
  }
  s.timezone = std::string(v);
  return std::nullopt;
}

std::optional<std::string> SetLiveDelay(std::string_view v, Settings& s) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Parsing must consume the whole value: "30s" stops at the "s" and is refused, as is a number
  // too large for an int. Both 0 and 120 are accepted.
  if (ec != std::errc() || end != v.data() + v.size() || n < 0 || n > 120) {
    return "'" + std::string(v) + "' is not a number of seconds from 0 to 120";
  }
  s.liveDelay = n;
  return std::nullopt;
}

// Built once, on the first call. ReadLine rejects empty values before calling a setter, so the
// setters need not check for them.
const std::vector<std::pair<std::string_view, Setter>>& Setters() {
  static const std::vector<std::pair<std::string_view, Setter>> kSetters = {
      {"favourite_driver", SetDriver},
      {"favourite_team",
       [](std::string_view v, Settings& s) -> std::optional<std::string> {
         s.favouriteTeam = std::string(v);
         return std::nullopt;
       }},
      {"start_tab",
       [](std::string_view v, Settings& s) -> std::optional<std::string> {
         auto tab = ParseTab(v);
         if (!tab) return "'" + std::string(v) + "' is not a tab (1-6 or a tab's name)";
         s.startTab = *tab;
         return std::nullopt;
       }},
      {"clock",
       [](std::string_view v, Settings& s) {
         int i = 0;
         auto e = Choice(v, {"24", "12"}, &i);
         if (!e) s.clock12 = i == 1;
         return e;
       }},
      {"timezone", SetTimezone},
      {"units",
       [](std::string_view v, Settings& s) {
         int i = 0;
         auto e = Choice(v, {"metric", "imperial"}, &i);
         if (!e) s.imperial = i == 1;
         return e;
       }},
      {"theme",
       [](std::string_view v, Settings& s) {
         int i = 0;
         auto e = Choice(v, {"auto", "dark", "light"}, &i);
         // The index is cast straight to the enum, so the words must keep the order of Theme:
         // "light" is index 2, Theme::Light. The same holds for `live_connect` and LiveConnect.
         if (!e) s.theme = static_cast<Theme>(i);
         return e;
       }},
      {"mouse",
       [](std::string_view v, Settings& s) {
         int i = 0;
         auto e = Choice(v, {"on", "off"}, &i);
         if (!e) s.mouse = i == 0;
         return e;
       }},
      {"live_delay", SetLiveDelay},
      {"live_connect",
       [](std::string_view v, Settings& s) {
         int i = 0;
         auto e = Choice(v, {"auto", "start"}, &i);
         if (!e) s.liveConnect = static_cast<LiveConnect>(i);
         return e;
       }},
  };
  return kSetters;
}

// The problem with one line, if any; a good line changes `s`.
std::optional<std::string> ReadLine(std::string_view line, Settings& s) {
  // Only the first "=" splits the line; later ones belong to the value.
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return "expected 'key = value'";
  std::string_view key = Trim(line.substr(0, eq));
  std::string_view value = Trim(line.substr(eq + 1));
  for (const auto& [name, set] : Setters()) {
    // Keys are compared exactly, so "Theme" is an unknown key although the value "Dark" is
    // accepted.
    if (key != name) continue;
    if (value.empty()) return std::string(name) + ": no value";
    if (auto e = set(value, s)) return std::string(name) + ": " + *e;
    return std::nullopt;
  }
  return "unknown key '" + std::string(key) + "'";
}

}  // namespace

std::optional<int> ParseTab(std::string_view text) {
  // "3" gives 2, the index of "race".
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '6') return text[0] - '1';
  std::string t = Lower(text);
  for (size_t i = 0; i < kTabWords.size(); ++i) {
    if (t == kTabWords[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

// When a key appears twice, the last accepted line wins; a refused repeat leaves the earlier value
// standing.
LoadedSettings ParseSettings(std::string_view text) {
  LoadedSettings out;
  int number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack a newline. Adding 1 to npos would wrap to 0, remove nothing and loop
    // forever.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Counted before blank lines and comments are skipped, so reported numbers match the lines of
    // the file.
    ++number;
    line = Trim(line);
    if (line.empty() || line.starts_with('#')) continue;
    // A refused value leaves the setting as it was, so one bad line cannot half-change it.
    Settings trial = out.settings;
    if (auto e = ReadLine(line, trial)) {
      out.problems.push_back("config:" + std::to_string(number) + ": " + *e);
    } else {
      out.settings = std::move(trial);
    }
  }
  return out;
}

namespace {
Settings gSettings;
}  // namespace

const Settings& CurrentSettings() { return gSettings; }
void SetCurrentSettings(Settings s) { gSettings = std::move(s); }

// The form of the setting decides what is compared: "44" is checked against `number` alone, "VER"
// against `code` alone.
bool IsFavouriteDriver(std::string_view code, long long number) {
  const std::string& f = gSettings.favouriteDriver;
  if (f.empty()) return false;
  if (IsCarNumber(f)) return std::to_string(number) == f;
  return Lower(code) == Lower(f);
}

// Without the empty check an unset favourite would match every team, since an empty string is
// found in any text.
bool IsFavouriteTeam(std::string_view team) {
  const std::string& f = gSettings.favouriteTeam;
  // "McLaren" also names "McLaren Formula 1 Team".
  return !f.empty() && Lower(team).find(Lower(f)) != std::string::npos;
}

std::string SettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is ignored and HOME is tried instead.
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/lapdeck/config";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/lapdeck/config";
  return {};
}

// Read with plain system calls: a file stream would set up the C++ library's locales and streams,
// whose pages the program otherwise never touches.
LoadedSettings LoadSettings() {
  std::string path = SettingsPath();
  if (path.empty()) return {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A missing file is normal and yields the defaults without a problem; other failures to open
    // are reported.
    if (errno == ENOENT) return {};
    return {{}, {"config: cannot read " + path + ": " + std::strerror(errno)}};
  }
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    // A read interrupted by a signal is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return {{}, {"config: cannot read " + path + ": " + std::strerror(err)}};
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ParseSettings(text);
}

}  // namespace lapdeck::ui
