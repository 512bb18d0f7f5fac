// Tests of the settings file: what each key takes, what a bad line reports, where the file is.
#include "ui/common/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace lapdeck::ui {
namespace {

// Feeds settings text to the parser and checks the values and the list of problems that come back,
// then does the same through a real file found by way of the environment. A refused line adds a
// problem and leaves its setting at the default, while the lines around it still apply. The
// favourites are looked up in the current settings, which SetCurrentSettings replaces for the
// whole process, so a test that sets them puts the defaults back.
TEST(Settings, EveryKeyReadsItsValue) {
  LoadedSettings got = ParseSettings(
      "# my settings\n"
      "\n"
      "favourite_driver = nor\n"
      "  favourite_team=McLaren  \n"
      "start_tab = Calendar\n"
      "clock = 12\n"
      "timezone = Europe/Rome\n"
      "units = imperial\n"
      "theme = light\n"
      "mouse = off\n"
      "live_delay = 30\r\n"
      "live_connect = Start\n");
  EXPECT_EQ(got.problems, std::vector<std::string>{});
  const Settings& s = got.settings;
  // The driver's code comes back in capitals, while the team's name keeps its case and loses only
  // the blanks around it.
  EXPECT_EQ(s.favouriteDriver, "NOR");
  EXPECT_EQ(s.favouriteTeam, "McLaren");
  // Tabs are counted from 0 inside the program, so Calendar, the third, is 2.
  EXPECT_EQ(s.startTab, 2);
  EXPECT_TRUE(s.clock12);
  EXPECT_EQ(s.timezone, "Europe/Rome");
  EXPECT_TRUE(s.imperial);
  EXPECT_EQ(s.theme, Theme::Light);
  EXPECT_FALSE(s.mouse);
  // This line ended in "\r\n": the carriage return must not become part of the number.
  EXPECT_EQ(s.liveDelay, 30);
  EXPECT_EQ(s.liveConnect, LiveConnect::Start);
}

TEST(Settings, ABadLineIsReportedOnceAndKeepsTheDefault) {
  struct Case {
    std::string line;
    std::string problem;
  } cases[] = {
      {"colour = red", "config:2: unknown key 'colour'"},
      {"just words", "config:2: expected 'key = value'"},
      {"clock = 13", "config:2: clock: '13' is not one of 24, 12"},
      {"start_tab = 0", "config:2: start_tab: '0' is not a tab (1-6 or a tab's name)"},
      {"favourite_driver = Lando",
       "config:2: favourite_driver: 'Lando' is neither a "
       "three-letter code nor a car number"},
      {"live_delay = 5s", "config:2: live_delay: '5s' is not a number of seconds from 0 to 120"},
      {"timezone = ../../etc/passwd",
       "config:2: timezone: '../../etc/passwd' is not a "
       "time-zone name"},
      {"units =", "config:2: units: no value"},
      {"live_connect = always", "config:2: live_connect: 'always' is not one of auto, start"},
  };
  for (const Case& c : cases) {
    // The bad line stands second, which is why each expected problem starts with "config:2:". The
    // good lines on either side show that parsing neither stops at it nor undoes what came before.
    LoadedSettings got = ParseSettings("theme = dark\n" + c.line + "\nmouse = off\n");
    EXPECT_EQ(got.problems, std::vector<std::string>{c.problem}) << c.line;
    // The lines around it still count; the refused one changed nothing.
    EXPECT_EQ(got.settings.theme, Theme::Dark) << c.line;
    EXPECT_FALSE(got.settings.mouse) << c.line;
    // Compared with a fresh Settings rather than literals, so a changed default needs no change
    // here.
    Settings defaults;
    EXPECT_EQ(got.settings.clock12, defaults.clock12) << c.line;
    EXPECT_EQ(got.settings.startTab, defaults.startTab) << c.line;
    EXPECT_EQ(got.settings.favouriteDriver, defaults.favouriteDriver) << c.line;
    EXPECT_EQ(got.settings.liveDelay, defaults.liveDelay) << c.line;
    EXPECT_EQ(got.settings.timezone, defaults.timezone) << c.line;
    EXPECT_EQ(got.settings.liveConnect, LiveConnect::Auto) << c.line;
  }
}

TEST(Settings, FavouritesByCodeNumberOrPartOfTheTeamsName) {
  Settings s;
  s.favouriteDriver = "NOR";
  s.favouriteTeam = "mclaren";
  SetCurrentSettings(s);
  EXPECT_TRUE(IsFavouriteDriver("nor", 4));
  // With a code as the favourite, the car number alone does not make a match.
  EXPECT_FALSE(IsFavouriteDriver("PIA", 4));
  EXPECT_TRUE(IsFavouriteTeam("McLaren Formula 1 Team"));
  EXPECT_FALSE(IsFavouriteTeam("Ferrari"));
  s.favouriteDriver = "4";
  s.favouriteTeam.clear();
  SetCurrentSettings(s);
  EXPECT_TRUE(IsFavouriteDriver("XXX", 4));
  // A favourite made of digits is compared with the car number as a whole: 4 is not 44, and a code
  // that reads "4" does not count.
  EXPECT_FALSE(IsFavouriteDriver("4", 44));
  // No favourite team is set now. An empty string is part of every name, so it has to be ruled out
  // before the search.
  EXPECT_FALSE(IsFavouriteTeam("McLaren"));
  SetCurrentSettings({});
  // With no favourite set, a driver without a code or a number must not match either.
  EXPECT_FALSE(IsFavouriteDriver("", 0));
}

TEST(Settings, TabsByNumberOrName) {
  EXPECT_EQ(ParseTab("1"), 0);
  EXPECT_EQ(ParseTab("6"), 5);
  EXPECT_EQ(ParseTab("STANDINGS"), 1);
  EXPECT_EQ(ParseTab("race"), 3);
  EXPECT_EQ(ParseTab("7"), std::nullopt);
  // The whole text has to be a tab number; a valid first digit is not enough.
  EXPECT_EQ(ParseTab("16"), std::nullopt);
  EXPECT_EQ(ParseTab(""), std::nullopt);
}

TEST(Settings, TheFileLivesUnderTheConfigHomeAndIsOnlyRead) {
  auto dir =
      std::filesystem::temp_directory_path() / ("lapdeck-config-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "lapdeck");
  // The variable holds for the whole process, so the directory made above, with the process id in
  // its name, keeps parallel runs apart.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  EXPECT_EQ(SettingsPath(), (dir / "lapdeck/config").string());
  // No file: the defaults, and no file made.
  LoadedSettings none = LoadSettings();
  EXPECT_TRUE(none.problems.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "lapdeck/config"));
  // Past the first few kilobytes of comments, the file is read whole.
  std::ofstream(dir / "lapdeck/config") << std::string(5000, '#') << "\nstart_tab = live\n";
  // The 5000 '#' characters form one long comment line, and the setting after it is reached only
  // if reading goes on past them. "live" is the sixth tab, hence 5.
  EXPECT_EQ(LoadSettings().settings.startTab, 5);
  // A file that cannot be read says so, and the defaults hold.
  std::filesystem::remove(dir / "lapdeck/config");
  // A directory in the file's place makes reading fail even for root, which removed permissions
  // would not.
  std::filesystem::create_directory(dir / "lapdeck/config");
  LoadedSettings unreadable = LoadSettings();
  EXPECT_EQ(unreadable.problems, std::vector<std::string>{"config: cannot read " +
                                                          (dir / "lapdeck/config").string() +
                                                          ": Is a directory"});
  EXPECT_EQ(unreadable.settings.startTab, 0);
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules ask.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  // With the relative path ignored, the location falls back to .config under HOME, so HOME needs a
  // known value.
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(SettingsPath(), "/home/someone/.config/lapdeck/config");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lapdeck::ui
