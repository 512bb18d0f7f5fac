// The program as a terminal citizen: stopped and continued from a shell, killed by a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

// A private folder with the loopback season; the program runs in a tmux pane.
class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    std::string tmpl = (std::filesystem::temp_directory_path() / "lapdeck-term-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ServeSeason2026(server_);
  }
  void TearDown() override {
    tmux_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Command() {
    return "env XDG_CACHE_HOME=" + dir_ + " TZ=UTC COLORTERM=truecolor TERM=xterm-256color " +
           LapdeckTestExe() + " --openf1 " + server_.base() +
           " --live http://127.0.0.1:9 --now 2026-05-02T12:00:00Z";
  }

  bool SkipSplash() {
    if (!tmux_->WaitForText("██")) return false;
    tmux_->SendKeys("Space");
    return tmux_->WaitForText("LAPDECK");
  }

  HttpServer server_;
  std::string dir_;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(TerminalE2E, CtrlZStopsWithTheTerminalRestoredAndFgRedrawsEverything) {
  tmux_ = std::make_unique<TmuxSession>("env PS1=READY: bash --norc --noprofile -i", 120, 40);
  ASSERT_TRUE(tmux_->WaitForText("READY:")) << tmux_->Capture();
  tmux_->SendKeys(Command(), true);
  tmux_->SendKeys("Enter");
  ASSERT_TRUE(SkipSplash()) << tmux_->Capture();
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "1");

  tmux_->SendKeys("C-z");
  ASSERT_TRUE(tmux_->WaitForText("Stopped")) << tmux_->Capture();
  // While stopped the shell has the main screen, a visible cursor and no mouse reports.
  EXPECT_EQ(tmux_->Format("#{alternate_on} #{cursor_flag} #{mouse_button_flag}"), "0 1 0");
  EXPECT_EQ(tmux_->Capture().find("1-6 tabs"), std::string::npos) << tmux_->Capture();

  tmux_->SendKeys("fg; echo FG=$?", true);
  tmux_->SendKeys("Enter");
  std::string screen;
  // The alternate screen comes back cleared, so every line must be drawn again.
  ASSERT_TRUE(tmux_->WaitFor(
      [](const std::string& s) {
        return s.starts_with("▔▔▔▔") && s.find("1 Home") != std::string::npos &&
               s.find("1-6 tabs") != std::string::npos;
      },
      &screen))
      << screen;
  EXPECT_EQ(tmux_->Format("#{alternate_on} #{mouse_button_flag}"), "1 1");
  // Raw mode again: one key without Enter reaches the program.
  tmux_->SendKeys("q");
  ASSERT_TRUE(tmux_->WaitForText("FG=0")) << tmux_->Capture();
}

TEST_F(TerminalE2E, SigsegvLeavesTheTerminalRestored) {
  std::string script = "stty -g > " + dir_ + "/before; " + Command() +
                       "; echo EXIT=$?; stty -g > " + dir_ + "/after; sleep 600";
  tmux_ = std::make_unique<TmuxSession>(script, 120, 40);
  ASSERT_TRUE(SkipSplash()) << tmux_->Capture();
  int pid = tmux_->ChildPid("lapdeck-test");
  ASSERT_GT(pid, 0);
  kill(pid, SIGSEGV);
  std::string screen;
  ASSERT_TRUE(tmux_->WaitFor(
      [](const std::string& s) { return s.find("EXIT=") != std::string::npos; }, &screen));
  int status = std::atoi(screen.c_str() + screen.find("EXIT=") + 5);
  // 128 + SIGSEGV by the default action; 1 when AddressSanitizer reports it first.
  EXPECT_TRUE(status == 128 + SIGSEGV || status == 1) << status;
  EXPECT_EQ(tmux_->Format("#{alternate_on} #{cursor_flag} #{mouse_button_flag}"), "0 1 0");
  tmux_->WaitFor([&](const std::string&) { return !ReadFile(dir_ + "/after").empty(); });
  std::string before = ReadFile(dir_ + "/before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(ReadFile(dir_ + "/after"), before);
}

}  // namespace
}  // namespace lapdeck::testing
