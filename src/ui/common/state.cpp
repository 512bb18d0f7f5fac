// What the program remembers between runs: read once at start, written whole (a new file renamed
// over the old one) whenever it changes.
#include "ui/common/state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace lapdeck::ui {
namespace {

// Keeps one number, the live delay, in a small text file. Loading reads at most this many bytes
// and hands them to the parser, which treats a failed read like a file without the setting. Saving
// makes the folders, writes a temporary file beside the target and renames it into place, so a
// reader sees the old text or the new, not half of one.
constexpr size_t kMaxStateBytes = 4096;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

Error errnoError(std::string_view what, const std::string& path) {
  return Error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

// Every missing folder above `path`'s file, with mode 0700.
bool makeParents(const std::string& path) {
  // The search starts at 1 to skip the root slash. "/a/b/state" makes "/a" and then "/a/b"; the
  // last part has no slash after it and is left to be the file.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    if (::mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string StatePath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/lapdeck/state";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/lapdeck/state";
  return "";
}

std::optional<int> ParseLiveDelay(std::string_view text) {
  std::optional<int> found;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != "live_delay") continue;
    std::string_view v = trim(line.substr(eq + 1));
    int n = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole value must be a non-negative number: "12" counts, "12s" and "-1" do not. A later
    // valid line replaces an earlier one, and an invalid one leaves it standing.
    if (!v.empty() && r.ec == std::errc() && r.ptr == v.data() + v.size() && n >= 0) found = n;
  }
  return found;
}

std::optional<int> LoadLiveDelay(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging on a named pipe, which the regular-file test below then
  // turns away.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.resize(kMaxStateBytes);
    ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  ::close(fd);
  return ParseLiveDelay(text);
}

std::expected<void, Error> SaveLiveDelay(int seconds, const std::string& path) {
  if (path.empty()) return std::unexpected(Error("neither XDG_STATE_HOME nor HOME names a folder"));
  if (!makeParents(path)) return std::unexpected(errnoError("cannot create the folder of", path));
  // In the target's own folder, because rename cannot cross file systems.
  std::string tmp = path + ".new-" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errnoError("cannot create", tmp));
  std::string text =
      "# lapdeck remembers this between runs\nlive_delay = " + std::to_string(seconds) + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the condition so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // Built before the unlink, which may change errno.
    Error e = errnoError("cannot write", path);
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  }
  return {};
}

}  // namespace lapdeck::ui
