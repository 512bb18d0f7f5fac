// Tests of the team-radio player: which player PATH yields, its arguments, the addresses it
// refuses, and that a clip started stops the one before.
#include "ui/common/player.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace lapdeck::ui {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Tests the player with small shell scripts put in temporary folders under the names of real
// players, so no sound program has to be installed. The folder list is handed to FindPlayer and
// Play as an argument, which leaves the environment's PATH alone. The choice of a player, its
// arguments and the check of an address are tested apart; the last test then runs a script through
// AudioPlayer and follows it by the files it writes and by its process id.
void WriteExecutable(const fs::path& path, const std::string& body, bool executable = true) {
  std::ofstream(path) << body;
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

// Waits up to five seconds, 500 rounds of 10 ms. If the file never comes the result is an empty
// string.
std::string ReadWhenThere(const fs::path& path) {
  for (int i = 0; i < 500 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The file appears before the script has finished writing it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

TEST(FindPlayer, TakesThePreferredPlayerFromAbsoluteDirectoriesOnly) {
  TempDir relative, early, late, empty;
  // A relative entry would run whatever the current directory holds.
  const fs::path before = fs::current_path();
  // Makes the "." and the empty entry of the list below point at a folder that does hold an mpv,
  // so accepting either would show as the wrong player.
  fs::current_path(relative.path);
  WriteExecutable(relative.path / "mpv", "#!/bin/sh\n");
  WriteExecutable(early.path / "ffplay", "#!/bin/sh\n");
  WriteExecutable(early.path / "xdg-open", "#!/bin/sh\n");
  WriteExecutable(early.path / "cvlc", "#!/bin/sh\n", false);  // not executable
  fs::create_directory(late.path / "mpv");                     // a folder, not a program
  // The entries are ".", an empty one, a folder without programs, early, and late with a trailing
  // slash. That slash must not be doubled in the path found.
  const std::string dirs =
      ".::" + empty.path.string() + ":" + early.path.string() + ":" + late.path.string() + "/";

  auto got = FindPlayer(dirs);
  ASSERT_TRUE(got);
  // The plain file cvlc and the folder mpv are passed over, and ffplay is preferred to the
  // xdg-open beside it.
  EXPECT_EQ(got->name, "ffplay");
  EXPECT_EQ(got->path, (early.path / "ffplay").string());

  // mpv anywhere on PATH beats ffplay earlier on it.
  fs::remove(late.path / "mpv");
  WriteExecutable(late.path / "mpv", "#!/bin/sh\n");
  got = FindPlayer(dirs);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, (late.path / "mpv").string());

  fs::remove(early.path / "ffplay");
  fs::remove(late.path / "mpv");
  // value_or turns a failed search into an empty name, which fails the comparison instead of
  // reading an empty optional.
  EXPECT_EQ(FindPlayer(dirs).value_or(PlayerChoice{}).name, "xdg-open");
  fs::remove(early.path / "xdg-open");
  EXPECT_FALSE(FindPlayer(dirs));
  EXPECT_FALSE(FindPlayer(""));
  fs::current_path(before);
}

TEST(PlayerArgv, KeepsTheAddressLastAndOutOfTheOptions) {
  const std::string url = "https://livetiming.formula1.com/static/2026/x/TeamRadio/A.mp3";
  struct Case {
    const char* name;
    std::vector<std::string> want;
  };
  // The first argument is the player's name, not its path. For mpv and cvlc "--" ends the options
  // before the address, and ffplay takes it as the value of -i.
  const Case cases[] = {
      {"mpv", {"mpv", "--no-video", "--no-terminal", "--really-quiet", "--", url}},
      {"ffplay", {"ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", "-i", url}},
      {"cvlc", {"cvlc", "--play-and-exit", "--quiet", "--", url}},
      {"xdg-open", {"xdg-open", url}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayerArgv({c.name, std::string("/usr/bin/") + c.name}, url), c.want) << c.name;
}

TEST(PlayableURL, AcceptsOnlyPlainWebAddresses) {
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"https://livetiming.formula1.com/static/a.mp3", true},
      {"http://127.0.0.1:8080/a.mp3?x=1", true},
      {"", false},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"-https://x/a.mp3", false},
      {"--script=/tmp/x", false},
      {"HTTPS://x/a.mp3", false},
      {"https://x/a b.mp3", false},
      {"https://x/a.mp3\n--x", false},
      {"https://x/\x1b]8;;a.mp3", false},
      {"https://x/a.mp3\x7f", false},
      {"https://x/a\tb.mp3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayableURL(c.url), c.ok) << "[" << c.url << "]";
}

TEST(AudioPlayer, RunsTheStandInWithTheAddressAndStopsItForTheNextClip) {
  TempDir bin, out;
  // Records its arguments and its process id, then waits to be stopped.
  WriteExecutable(bin.path / "mpv", "#!/bin/sh\necho $$ > \"" + out.path.string() +
                                        "/pid.$1\"\nprintf '%s\\n' \"$@\" > \"" +
                                        out.path.string() + "/args.$1\"\nexec /bin/sleep 30\n");
  // The first argument names the run: the script writes its files under it.
  AudioPlayer player;
  // The script names its files after its first argument, which for mpv is --no-video.
  EXPECT_EQ(player.Play("https://x/one.mp3", bin.path.string()), "Playing with mpv");
  const std::string args = ReadWhenThere(out.path / "args.--no-video");
  EXPECT_EQ(args, "--no-video\n--no-terminal\n--really-quiet\n--\nhttps://x/one.mp3\n");
  // The script writes this file before its arguments, so it is complete by now. exec keeps the
  // process id, so the number is also that of the sleep that follows.
  const pid_t first = std::stoi(ReadWhenThere(out.path / "pid.--no-video"));
  // Signal 0 delivers nothing and only asks whether the process exists.
  ASSERT_EQ(::kill(first, 0), 0) << "the first clip is playing";

  // Both runs write the same name, so the old file has to go or the next read would return the
  // first clip's arguments.
  fs::remove(out.path / "args.--no-video");
  EXPECT_EQ(player.Play("https://x/two.mp3", bin.path.string()), "Playing with mpv");
  // A process that has ended but was not waited for would still be found here, so Play must have
  // reaped it before returning.
  EXPECT_EQ(::kill(first, 0), -1) << "the first player was stopped and reaped";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_NE(ReadWhenThere(out.path / "args.--no-video").find("https://x/two.mp3"),
            std::string::npos);
  player.Stop();

  // Refusals start nothing.
  fs::remove(out.path / "args.--no-video");
  // The folder still holds a working mpv, so it is the space in the address that is refused.
  EXPECT_EQ(player.Play("https://x/a b.mp3", bin.path.string()),
            "This clip's address cannot be played");
  TempDir none;
  EXPECT_EQ(player.Play("https://x/one.mp3", none.path.string()), kNoPlayerText);
  // Gives a player started by mistake time to write its file before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(out.path / "args.--no-video"));
}

}  // namespace
}  // namespace lapdeck::ui
