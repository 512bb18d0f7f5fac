// The settings file ($XDG_CONFIG_HOME/lapdeck/config): "key = value" lines and "#" comments,
// read once at start-up; the program never writes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lapdeck::ui {

enum class Theme { Auto, Dark, Light };
// When the live-timing stream is connected: once it can matter (the Live tab opened, a session
// under way or within the hour), or at start-up.
enum class LiveConnect { Auto, Start };

struct Settings {
  std::string favouriteDriver;  // a three-letter code or a car number, as typed
  std::string favouriteTeam;    // a team's name, compared without case
  int startTab = 0;             // 0-based
  bool clock12 = false;
  std::string timezone;  // an IANA name; empty keeps TZ
  bool imperial = false;
  Theme theme = Theme::Auto;
  bool mouse = true;
  std::optional<int> liveDelay;  // seconds
  LiveConnect liveConnect = LiveConnect::Auto;
};

struct LoadedSettings {
  Settings settings;
  // One "config:LINE: what is wrong" per refused line; that line's setting keeps its default.
  std::vector<std::string> problems;
};

// The six tabs by number ("1"-"6") or name, without case; 0-based.
std::optional<int> ParseTab(std::string_view text);
// The tabs' names as ParseTab reads them, in tab order.
extern const std::vector<std::string_view> kTabWords;

LoadedSettings ParseSettings(std::string_view text);
// The settings in force: the defaults until start-up sets the file's.
const Settings& CurrentSettings();
void SetCurrentSettings(Settings s);
// Whether a driver (by code or car number) or a team is the user's favourite.
bool IsFavouriteDriver(std::string_view code, long long number);
bool IsFavouriteTeam(std::string_view team);

// $XDG_CONFIG_HOME/lapdeck/config, else ~/.config/lapdeck/config; "" without either variable.
std::string SettingsPath();
// The file at SettingsPath(); the defaults when it does not exist.
LoadedSettings LoadSettings();

}  // namespace lapdeck::ui
