// The program as a terminal citizen: stopped and continued from a shell, killed by a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

// A private folder with the loopback season; the program runs in a tmux pane.
class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // `command -v` prints something only when tmux is found. Skipping here also keeps the test
    // body from running, but TearDown still runs, then with a null tmux_ and an empty dir_, and
    // both are harmless there.
    if (RunCommand("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    std::string tmpl = (std::filesystem::temp_directory_path() / "lapdeck-term-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and dir_
    // can only be taken afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ServeSeason2026(server_);
  }
  void TearDown() override {
    // The tmux server is killed first, so the program is not left running on a folder that is
    // being deleted.
    tmux_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // `env` comes after the defaults, so it can override them.
  std::string Command(const std::string& env = "") {
    // The shell splits this line on spaces, so `env` may hold several assignments, while dir_ must
    // contain no space.
    return "env XDG_CACHE_HOME=" + dir_ + " TZ=UTC COLORTERM=truecolor TERM=xterm-256color " + env +
           " " + LapdeckTestExe() + " --openf1 " + server_.base() +
           " --live http://127.0.0.1:9 --now 2026-05-02T12:00:00Z";
  }

  // Needs tmux_ to be set. It waits for the banner's block characters before pressing Space, so
  // the key is not sent ahead of the splash, and returns false if either wait times out. The C
  // locale test can't use it, because its banner is drawn with '#'.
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
  // Ctrl-Z and fg need the job control of an interactive shell. Without startup files nothing
  // replaces the prompt that the next line waits for.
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

  // The typed line itself shows as "FG=$?", so the later wait for "FG=0" matches only the real
  // output of echo, which is the program's exit status passed on by fg.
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
  // The terminal modes are saved by the same shell before and after the program. The commands are
  // joined by ';' so that the second stty runs even when the program is killed, and the sleep
  // keeps the pane's shell alive meanwhile.
  std::string script = "stty -g > " + dir_ + "/before; " + Command() +
                       "; echo EXIT=$?; stty -g > " + dir_ + "/after; sleep 600";
  tmux_ = std::make_unique<TmuxSession>(script, 120, 40);
  ASSERT_TRUE(SkipSplash()) << tmux_->Capture();
  int pid = tmux_->ChildPid("lapdeck-test");
  // This must stop the test on a failed lookup: kill with -1 would signal every process the user
  // may signal.
  ASSERT_GT(pid, 0);
  kill(pid, SIGSEGV);
  std::string screen;
  ASSERT_TRUE(tmux_->WaitFor(
      [](const std::string& s) { return s.find("EXIT=") != std::string::npos; }, &screen));
  // The 5 skips "EXIT=", and atoi stops at the first non-digit, so "EXIT=139" gives 139, which is
  // 128 + 11 for SIGSEGV on Linux.
  int status = std::atoi(screen.c_str() + screen.find("EXIT=") + 5);
  // 128 + SIGSEGV by the default action; 1 when AddressSanitizer reports it first.
  EXPECT_TRUE(status == 128 + SIGSEGV || status == 1) << status;
  EXPECT_EQ(tmux_->Format("#{alternate_on} #{cursor_flag} #{mouse_button_flag}"), "0 1 0");
  // "EXIT=" is printed before the second stty runs, so the file can still be absent or empty at
  // this point. The screen is ignored, and a timeout shows up in the comparison below.
  tmux_->WaitFor([&](const std::string&) { return !ReadFile(dir_ + "/after").empty(); });
  std::string before = ReadFile(dir_ + "/before");
  // Without this check, two empty files would compare equal and the test would pass having proved
  // nothing.
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(ReadFile(dir_ + "/after"), before);
}

TEST_F(TerminalE2E, TerminalsThatCannotMoveTheCursorAreRefused) {
  // tmux sets TERM for its panes, so the unset case has to remove it with `env -u`. The first
  // letter of the entry later selects the expected message.
  for (const char* term : {"TERM=dumb", "-u TERM"}) {
    tmux_ = std::make_unique<TmuxSession>("env " + std::string(term) + " " + LapdeckTestExe() +
                                              " --openf1 " + server_.base() +
                                              " 2>&1; echo EXIT=$?; sleep 600",
                                          100, 10);
    std::string screen;
    ASSERT_TRUE(tmux_->WaitFor(
        [](const std::string& s) { return s.find("EXIT=") != std::string::npos; }, &screen));
    EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("lapdeck: could not open the terminal: "), std::string::npos)
        << screen;
    EXPECT_NE(screen.find(term[0] == 'T' ? "terminal \"dumb\" cannot move the cursor"
                                         : "TERM is not set"),
              std::string::npos)
        << screen;
  }
}

TEST_F(TerminalE2E, CLocaleDrawsPureAsciiWithStraightLines) {
  tmux_ = std::make_unique<TmuxSession>(Command("LC_ALL=C") + "; echo EXIT=$?; sleep 600", 120, 40);
  ASSERT_TRUE(tmux_->WaitForText("#####")) << tmux_->Capture();  // the banner
  tmux_->SendKeys("Space");
  std::string screen;
  ASSERT_TRUE(tmux_->WaitFor(
      [](const std::string& s) { return s.find("LAPDECK | NEXT") != std::string::npos; }, &screen))
      << screen;
  // Every byte of a multi-byte UTF-8 character is 0x80 or above, so a single line-drawing
  // character fails here. The cast matters where char is signed, since such bytes would be
  // negative and pass.
  for (char c : screen) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << screen;
  EXPECT_TRUE(screen.starts_with(std::string(120, '-'))) << screen;
  EXPECT_NE(screen.find("/\\ 1 Home"), std::string::npos) << screen;
  EXPECT_NE(screen.find("1-6 tabs . y year . ? help . q quit"), std::string::npos) << screen;
  tmux_->SendKeys("q");
  EXPECT_TRUE(tmux_->WaitForText("EXIT=0"));
}

// The texts that tmux draws in reverse video, one per run of reversed cells.
std::vector<std::string> ReversedTexts(const std::string& escaped) {
  std::vector<std::string> out;
  bool on = false;
  std::string cur;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\x1b' && i + 1 < escaped.size() && escaped[i + 1] == '[') {
      size_t m = escaped.find('m', i);
      // The added semicolons let whole parameters be matched: "1;7" becomes ";1;7;" and contains
      // ";7;", while "37" becomes ";37;" and does not.
      std::string params = ";" + escaped.substr(i + 2, m - i - 2) + ";";
      bool reverse = params.find(";7;") != std::string::npos;
      bool reset = params == ";0;" || params == ";;" || params.find(";27;") != std::string::npos;
      if (reverse) on = true;
      if (reset && on) {
        out.push_back(cur);
        cur.clear();
        on = false;
      }
      // The loop's own increment then steps past the 'm', so no part of the sequence ends up in
      // the text.
      i = m;
      continue;
    }
    if (on) cur += escaped[i];
  }
  // A run still open at the end of the capture has met no reset, so it is added here.
  if (on) out.push_back(cur);
  return out;
}

TEST_F(TerminalE2E, NoColorShowsTheSelectionAndTheActiveTabInReverseVideo) {
  tmux_ =
      std::make_unique<TmuxSession>(Command("NO_COLOR=1") + "; echo EXIT=$?; sleep 600", 120, 40);
  ASSERT_TRUE(SkipSplash()) << tmux_->Capture();
  tmux_->SendKeys("3");
  std::string screen;
  auto calendarShown = [](const std::string& s) {
    bool tab = false, row = false;
    for (const std::string& t : ReversedTexts(s)) {
      if (t.find("3 Calendar") != std::string::npos) tab = true;
      if (t.find("Grand Prix") != std::string::npos) row = true;
    }
    return tab && row;
  };
  // The last argument asks for escape sequences. ReversedTexts finds nothing without them, and the
  // check for "38;", the start of an extended foreground colour, would pass on any plain screen.
  EXPECT_TRUE(tmux_->WaitFor(calendarShown, &screen, std::chrono::seconds(15), true)) << screen;
  // No colour at all.
  EXPECT_EQ(screen.find("38;"), std::string::npos);
  tmux_->SendKeys("q");
  EXPECT_TRUE(tmux_->WaitForText("EXIT=0"));
}

}  // namespace
}  // namespace lapdeck::testing
