// Plays a team-radio clip in the background with the first audio player found on PATH; the
// choice and the argument list are pure so that they can be tested without playing anything.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lapdeck::ui {

struct PlayerChoice {
  std::string name;  // "mpv", "ffplay", "cvlc" or "xdg-open"
  std::string path;  // the executable's absolute path
};

// What the user is told when no player is found.
inline constexpr const char* kNoPlayerText = "No audio player found: install mpv, ffmpeg or vlc";

// The first of mpv, ffplay, cvlc and xdg-open that is an executable file in one of the PATH
// string's directories, searched in order. Relative and empty entries are skipped: they would
// run whatever the current directory holds.
std::optional<PlayerChoice> FindPlayer(std::string_view pathList);
// The argument list for the player, the address always last and never read as an option.
std::vector<std::string> PlayerArgv(const PlayerChoice& player, const std::string& url);
// Only plain web addresses are handed to a player: http or https, no spaces or control
// characters, and nothing that an option parser could take for an option.
bool PlayableURL(std::string_view url);

// The one clip playing; starting another stops it first.
class AudioPlayer {
 public:
  AudioPlayer() = default;
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;
  ~AudioPlayer() { Stop(); }

  // The line to show under the clips: "Playing with mpv", the install hint, or why the clip
  // could not be played.
  std::string Play(const std::string& url, std::string_view pathList);
  // Ends the running player (and anything it started) and reaps it; nothing when none runs.
  void Stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace lapdeck::ui
