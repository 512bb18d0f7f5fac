// What the program remembers between runs: where the file lives, how it reads, and that saving
// replaces it whole with the modes of a private file.
#include "ui/common/state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lapdeck::ui {
namespace {

namespace fs = std::filesystem;

TEST(State, ReadsTheLastValidDelayLine) {
  struct Case {
    const char* text;
    std::optional<int> want;
  } cases[] = {
      {"live_delay = 15\n", 15},
      {"# comment\n  live_delay=30  \r\n", 30},
      {"live_delay = 15\nlive_delay = 20\n", 20},
      {"live_delay = 15\nlive_delay = x\n", 15},
      {"live_delay = -5\n", std::nullopt},
      {"live_delay = 5s\n", std::nullopt},
      {"delay = 5\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLiveDelay(c.text), c.want) << c.text;
}

TEST(State, SavedDelayReadsBackFromAPrivateFile) {
  fs::path dir = fs::temp_directory_path() / ("lapdeck_state_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  std::string path = (dir / "lapdeck" / "state").string();
  EXPECT_EQ(LoadLiveDelay(path), std::nullopt);
  ASSERT_TRUE(SaveLiveDelay(25, path));
  ASSERT_TRUE(SaveLiveDelay(40, path));  // replaced, not appended
  EXPECT_EQ(LoadLiveDelay(path), 40);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "lapdeck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "lapdeck"), fs::directory_iterator()), 1);

  // A link where the file is read is not followed; a folder in the way is an error.
  fs::path other = dir / "other";
  std::ofstream(other) << "live_delay = 99\n";
  fs::path link = dir / "link";
  fs::create_symlink(other, link);
  EXPECT_EQ(LoadLiveDelay(link.string()), std::nullopt);
  EXPECT_FALSE(SaveLiveDelay(5, (other / "state").string()));
  EXPECT_FALSE(SaveLiveDelay(5, ""));
  fs::remove_all(dir);
}

TEST(State, TheFileFollowsXdgStateHomeThenHome) {
  const char* oldState = std::getenv("XDG_STATE_HOME");
  const char* oldHome = std::getenv("HOME");
  std::string savedState = oldState ? oldState : "", savedHome = oldHome ? oldHome : "";
  ::setenv("XDG_STATE_HOME", "/s", 1);
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(StatePath(), "/s/lapdeck/state");
  ::setenv("XDG_STATE_HOME", "relative", 1);
  EXPECT_EQ(StatePath(), "/h/.local/state/lapdeck/state");
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(StatePath(), "");
  oldState ? ::setenv("XDG_STATE_HOME", savedState.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace lapdeck::ui
