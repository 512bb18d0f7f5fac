// Plays a team-radio clip in the background with the first audio player found on PATH.
#include "ui/common/player.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace lapdeck::ui {

namespace {

constexpr std::array<const char*, 4> kPlayers = {"mpv", "ffplay", "cvlc", "xdg-open"};

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> absoluteDirs(std::string_view pathList) {
  std::vector<std::string> dirs;
  size_t start = 0;
  while (start <= pathList.size()) {
    size_t end = pathList.find(':', start);
    if (end == std::string_view::npos) end = pathList.size();
    std::string_view dir = pathList.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
    start = end + 1;
  }
  return dirs;
}

}  // namespace

std::optional<PlayerChoice> FindPlayer(std::string_view pathList) {
  const std::vector<std::string> dirs = absoluteDirs(pathList);
  // A player anywhere on PATH beats the next one in the list, as the order is one of preference.
  for (const char* name : kPlayers) {
    for (const std::string& dir : dirs) {
      std::string path = dir + (dir.back() == '/' ? "" : "/") + name;
      if (isExecutableFile(path)) return PlayerChoice{name, path};
    }
  }
  return std::nullopt;
}

std::vector<std::string> PlayerArgv(const PlayerChoice& player, const std::string& url) {
  const std::string& n = player.name;
  // mpv and vlc stop reading options at "--"; ffplay has no such marker, so the address goes
  // behind -i; xdg-open takes one argument. PlayableURL keeps a leading "-" out of all of them.
  if (n == "mpv") return {n, "--no-video", "--no-terminal", "--really-quiet", "--", url};
  if (n == "ffplay") return {n, "-nodisp", "-autoexit", "-loglevel", "quiet", "-i", url};
  if (n == "cvlc") return {n, "--play-and-exit", "--quiet", "--", url};
  return {n, url};
}

bool PlayableURL(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
  const size_t schemeEnd = url.find("://") + 3;
  if (url.size() == schemeEnd) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string AudioPlayer::Play(const std::string& url, std::string_view pathList) {
  if (!PlayableURL(url)) return "This clip's address cannot be played";
  const std::optional<PlayerChoice> player = FindPlayer(pathList);
  if (!player) return kNoPlayerText;
  Stop();
  const std::vector<std::string> args = PlayerArgv(*player, url);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The player must never draw on or read from our terminal.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Its own process group, so that a stop reaches what it starts (cvlc and xdg-open are scripts)
  // and the terminal's ctrl+z and ctrl+c never do; signals as a fresh program has them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, player->path.c_str(), &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return "Could not start " + player->name + ": " + std::strerror(rc);
  pid_ = pid;
  return "Playing with " + player->name;
}

void AudioPlayer::Stop() {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  pid_ = -1;
  ::kill(-pid, SIGTERM);
  // A player that ignores the request for a moment is killed rather than waited for: the quit
  // must not hang on it.
  for (int i = 0; i < 20; ++i) {
    const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace lapdeck::ui
