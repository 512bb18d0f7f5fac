// Tests of the terminal layer: modes set and undone, capabilities, background detection.
#include "tui/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tui/style.hpp"

namespace lapdeck::tui {
namespace {

// Checks how a terminal's background is judged light or dark, from the COLORFGBG variable, from an
// OSC 11 reply and from a live query, and how that changes white text. An empty optional means
// unknown and is kept apart from false, which means dark. The live query talks to a pty whose
// master end is played by a helper thread, so no real terminal is needed.
TEST(Background, FromColorFgBgAndOsc11Replies) {
  struct Case {
    const char* colorfgbg;
    std::optional<bool> want;
  } fgbg[] = {{"0;15", true},         {"0;7", true},
              {"15;0", false},        {"default;default;0", false},
              {"12;8", false},        {"0;default", std::nullopt},
              {nullptr, std::nullopt}};
  // The last field decides: 15 and 7 count as light, 0 and 8 as dark, whether two or three fields
  // are given. A last field that is not a number gives no answer.
  for (const Case& c : fgbg) {
    EXPECT_EQ(LightFromColorFgBg(c.colorfgbg), c.want) << (c.colorfgbg ? c.colorfgbg : "unset");
  }
  struct Reply {
    std::string_view text;
    std::optional<bool> want;
  } replies[] = {
      {"\x1b]11;rgb:ffff/ffff/ffff\x07", true},
      {"\x1b]11;rgb:fdf6/e3e3/dcdc\x1b\\", true},  // solarized light, ended by ST
      {"\x1b]11;rgb:0000/0000/0000\x07", false},
      {"\x1b]11;rgb:1e/1e/2e\x07", false},  // two digits a channel
      {"\x1b]11;rgb:ffff/ffff\x07", std::nullopt},
      {"\x1b[?62;c", std::nullopt},
  };
  // substr(1) drops the leading escape character, so a failure message does not send a live
  // sequence to the terminal.
  for (const Reply& r : replies) EXPECT_EQ(LightFromOsc11(r.text), r.want) << r.text.substr(1);
}

// A pty whose far end plays the terminal.
struct Pty {
  Pty() {
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(tty, &t);
    // In line mode the kernel would hold the reply back until a newline, and none of the answers
    // contains one.
    cfmakeraw(&t);
    ::tcsetattr(tty, TCSANOW, &t);
  }
  ~Pty() {
    ::close(tty);
    ::close(master);
  }
  // Waits for the query, then sends `answer`.
  std::thread Answer(std::string answer) {
    // The thread uses this to reach master, so it must be joined before the Pty is destroyed.
    return std::thread([this, answer] {
      std::string q;
      char buf[64];
      // A read may return only part of the query, so the pieces are collected until the request
      // for device attributes shows up.
      while (q.find("\x1b[c") == std::string::npos) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return;
        q.append(buf, static_cast<size_t>(n));
      }
      [[maybe_unused]] ssize_t w = ::write(master, answer.data(), answer.size());
    });
  }
  int master = -1, tty = -1;
};

TEST(Background, QueryReadsTheReplyOrGivesUp) {
  struct Case {
    std::string answer;
    std::optional<bool> want;
  } cases[] = {
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?62;c", true},
      {"\x1b]11;rgb:1c1c/1c1c/1c1c\x07\x1b[?62;c", false},
      {"\x1b[?1;2c", std::nullopt},  // no OSC 11: the attributes end the wait
  };
  for (const Case& c : cases) {
    Pty pty;
    std::thread t = pty.Answer(c.answer);
    // The reply should end the wait, so the ten seconds are only an upper bound for a slow
    // machine.
    EXPECT_EQ(QueryLightBackground(pty.tty, pty.tty, std::chrono::seconds(10)), c.want)
        << c.answer.substr(1);
    // Destroying a joinable thread ends the program, and the pty closes at the end of this round.
    t.join();
  }
  // Nobody answers here, so only the timeout can end the query.
  Pty silent;
  EXPECT_EQ(QueryLightBackground(silent.tty, silent.tty, std::chrono::milliseconds(100)),
            std::nullopt);
}

// White text would be invisible on a light background, so its colour code is dropped. Text with
// its own background keeps it.
TEST(Background, WhiteTextTakesTheDefaultForegroundOnALightBackground) {
  SetColorProfile(ColorProfile::TrueColor);
  Style white = Style().Foreground("#FFFFFF").Bold();
  Style onBar = Style().Foreground("#FFFFFF").Background("#1B1B2F");
  SetLightBackground(true);
  EXPECT_EQ(white.Render("x"), "\x1b[1mx\x1b[0m");
  EXPECT_EQ(onBar.Render("x"), "\x1b[38;2;255;255;255;48;2;27;27;47mx\x1b[0m");
  SetLightBackground(false);
  EXPECT_EQ(white.Render("x"), "\x1b[1;38;2;255;255;255mx\x1b[0m");
}

}  // namespace
}  // namespace lapdeck::tui
