// Tests of the text input, viewport and spinner widgets.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tui/spinner.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "tui/textinput.hpp"
#include "tui/viewport.hpp"

namespace lapdeck::tui {
namespace {

using namespace std::chrono_literals;

// Four frames, so the frame number runs 0 to 3 and wraps; the checks below rely on that count and
// on frame 1 being "●∙∙".
const std::vector<std::string> kDots = {"∙∙∙", "●∙∙", "∙●∙", "∙∙●"};

// A name in square brackets stands for pasted text, so "[abc]" arrives as one message, not as five
// keys.
Msg Key(const std::string& name) { return KeyFromName(name); }

// Ticks are matched by id, so two spinners built from equal arguments must still differ, or one's
// tick would turn the other. A copy keeps the id and goes on answering to it.
TEST(Spinner, EachSpinnerHasItsOwnIdentity) {
  Spinner a(kDots, 142857142ns, Style());
  Spinner b(kDots, 142857142ns, Style());
  EXPECT_NE(a.id(), b.id());
  Spinner copy = a;
  EXPECT_EQ(copy.id(), a.id());
}

TEST(Spinner, AdvancesOnlyOnItsOwnTicks) {
  SetColorProfile(ColorProfile::None);
  Spinner a(kDots, 83333333ns, Style().Foreground("#E10600"));
  Spinner b(kDots, 83333333ns, Style());

  // Tick() only makes the command; calling that command yields the message. The Timer commands
  // come later, from Update().
  Cmd first = a.Tick();
  ASSERT_EQ(first.kind(), Cmd::Kind::Immediate);
  Msg tick = first();
  ASSERT_NE(As<SpinnerTickMsg>(tick), nullptr);
  EXPECT_EQ(As<SpinnerTickMsg>(tick)->id, a.id());

  // A refused message must leave the frame alone and return an empty command, since a returned
  // timer would start a chain for the wrong spinner.
  EXPECT_FALSE(b.Update(tick));
  EXPECT_EQ(b.frame(), 0);
  EXPECT_FALSE(a.Update(Key("j")));
  EXPECT_EQ(a.frame(), 0);

  Cmd next = a.Update(tick);
  EXPECT_EQ(a.frame(), 1);
  EXPECT_EQ(a.View(), "●∙∙");
  ASSERT_EQ(next.kind(), Cmd::Kind::Timer);
  EXPECT_EQ(next.delay(), 83333333ns);
  Msg later = next.Fire(Clock::now());
  ASSERT_NE(As<SpinnerTickMsg>(later), nullptr);
  EXPECT_EQ(As<SpinnerTickMsg>(later)->id, a.id());

  // Each accepted tick returns the timer for the next one. From frame 1, three rounds give 2, 3
  // and then 0.
  for (int i = 0; i < 3; ++i) later = a.Update(later).Fire(Clock::now());
  EXPECT_EQ(a.frame(), 0);  // wrapped around the four frames
}

// A screen asks for Tick() each time a load starts, also while its spinner already turns: the
// spinner must go on at its own rate on one chain of ticks, not on one chain per request.
TEST(Spinner, ASecondTickRequestStartsNoSecondChain) {
  Spinner s(kDots, 83333333ns, Style());
  // The first pair of parentheses makes the command and the second runs it, so the spinner takes
  // its first tick here and stands at frame 1.
  Cmd chainA = s.Update(s.Tick()());
  ASSERT_EQ(chainA.kind(), Cmd::Kind::Timer);
  Msg pendingA = chainA.Fire(Clock::now());  // still waiting in the timer thread
  Cmd chainB = s.Update(s.Tick()());         // a new load starts
  ASSERT_EQ(chainB.kind(), Cmd::Kind::Timer);
  EXPECT_EQ(s.frame(), 2);
  // Both chains carry the same id, so the id alone cannot tell them apart. Chain B took the frame
  // from 1 to 2; the late tick of chain A is refused and returns no timer, which is what ends that
  // chain.
  EXPECT_FALSE(s.Update(pendingA)) << "the older chain ends";
  EXPECT_EQ(s.frame(), 2);
  Cmd next = s.Update(chainB.Fire(Clock::now()));
  EXPECT_EQ(next.kind(), Cmd::Kind::Timer) << "the newer chain goes on";
  EXPECT_EQ(s.frame(), 3);
  // A hand-made tick carries no tag and is always taken.
  EXPECT_TRUE(s.Update(SpinnerTickMsg{s.id(), Clock::now()}));
}

TEST(Spinner, ViewUsesItsStyle) {
  SetColorProfile(ColorProfile::TrueColor);
  Spinner s({"⠋", "⠙"}, 83333333ns, Style().Foreground("#E10600"));
  // "#E10600" is written as decimal red, green and blue: E1 is 225, 06 is 6 and 00 is 0. The reset
  // follows the glyph so the colour does not run on.
  EXPECT_EQ(s.View(), "\x1b[38;2;225;6;0m⠋\x1b[0m");
  EXPECT_EQ(Spinner().View(), "");
}

std::string Numbered(int n) {
  std::string s;
  // The newline goes before every line but the first, so n lines hold n - 1 newlines and none at
  // the end: Numbered(3) is "l0\nl1\nl2". A trailing newline could add a line and shift the
  // offsets expected below.
  for (int i = 0; i < n; ++i) s += (i ? "\n" : "") + std::string("l") + std::to_string(i);
  return s;
}

TEST(Viewport, DefaultKeysAndWheelScroll) {
  Viewport v(4, 4);
  v.SetContent(Numbered(20));  // offsets 0..16
  struct Step {
    Msg msg;
    int offset;
    const char* what;
  };
  // The rows form one sequence on one viewport, so each offset builds on the row before it and
  // inserting a row changes those after it. With height 4 a page is 4, half a page 2 and a wheel
  // step 3; "pgdown" from 14 would reach 18 and is held at 20 - 4 = 16.
  const Step steps[] = {
      {Key("down"), 1, "down"},
      {Key("j"), 2, "j"},
      {Key("d"), 4, "d: half a page"},
      {Key("ctrl+d"), 6, "ctrl+d"},
      {Key("f"), 10, "f: a page"},
      {Key(" "), 14, "space"},
      {Key("pgdown"), 16, "pgdown stops at the bottom"},
      {Key("j"), 16, "nothing below the bottom"},
      {Key("pgup"), 12, "pgup"},
      {Key("b"), 8, "b"},
      {Key("u"), 6, "u"},
      {Key("ctrl+u"), 4, "ctrl+u"},
      {Key("up"), 3, "up"},
      {Key("k"), 2, "k"},
      {MouseMsg{0, 0, MouseButton::WheelDown, MouseAction::Press}, 5, "wheel down"},
      {MouseMsg{0, 0, MouseButton::WheelUp, MouseAction::Press}, 2, "wheel up"},
      {MouseMsg{0, 0, MouseButton::WheelUp, MouseAction::Release}, 2, "wheel release"},
      {MouseMsg{0, 0, MouseButton::Left, MouseAction::Press}, 2, "left click"},
      {Key("x"), 2, "other key"},
      {Key("ctrl+u"), 0, "clamped at the top"},
      {Key("k"), 0, "nothing above the top"},
  };
  for (const auto& s : steps) {
    EXPECT_FALSE(v.Update(s.msg)) << s.what;
    EXPECT_EQ(v.YOffset(), s.offset) << s.what;
  }
}

TEST(Viewport, ScrollPositionAndPercent) {
  Viewport v(10, 3);
  v.SetContent(Numbered(10));
  EXPECT_TRUE(v.AtTop());
  EXPECT_FALSE(v.AtBottom());
  EXPECT_DOUBLE_EQ(v.ScrollPercent(), 0.0);
  v.ScrollDown(3);
  // The percentage is the offset over the largest offset, 10 - 3 = 7, not over the line count.
  EXPECT_DOUBLE_EQ(v.ScrollPercent(), 3.0 / 7.0);
  v.GotoBottom();
  EXPECT_EQ(v.YOffset(), 7);
  EXPECT_TRUE(v.AtBottom());
  EXPECT_DOUBLE_EQ(v.ScrollPercent(), 1.0);
  v.SetYOffset(-4);
  EXPECT_EQ(v.YOffset(), 0);
  v.SetYOffset(99);
  EXPECT_EQ(v.YOffset(), 7);
  v.GotoTop();
  EXPECT_EQ(v.YOffset(), 0);

  Viewport fits(10, 5);
  fits.SetContent("a\nb");
  // Two lines in five rows leave a largest offset of 0; the result is defined as 1.0 instead of
  // dividing by zero, and top and bottom are both true.
  EXPECT_DOUBLE_EQ(fits.ScrollPercent(), 1.0);
  EXPECT_TRUE(fits.AtTop());
  EXPECT_TRUE(fits.AtBottom());
}

TEST(Viewport, NewContentKeepsTheOffsetUnlessItIsPastTheEnd) {
  Viewport v(5, 3);
  v.SetContent(Numbered(10));
  v.GotoBottom();  // 7
  v.SetContent(Numbered(8));
  // Eight lines in three rows would put the bottom at 5, yet 7 is kept because line index 7
  // exists. Only an offset beyond the last line is moved, as with five lines, where it becomes 5 -
  // 3 = 2.
  EXPECT_EQ(v.YOffset(), 7);  // still a line there
  EXPECT_EQ(v.View(), "l7   \n     \n     ");
  v.SetContent(Numbered(5));
  EXPECT_EQ(v.YOffset(), 2);  // past the end: to the bottom
  v.SetHeight(2);
  EXPECT_EQ(v.YOffset(), 2);  // a new size keeps the position
  EXPECT_EQ(v.TotalLines(), 5);
}

// Content drawn by its owner: the viewport scrolls over a count of lines it does not hold.
TEST(Viewport, ALineCountScrollsAsContentOfThatLengthDoes) {
  Viewport held(5, 3), counted(5, 3);
  held.SetContent(Numbered(10));
  counted.SetLineCount(10);
  // Both viewports get the same keys in step and are compared after each one, so paging and
  // rounding need no numbers of their own here.
  for (const char* k : {"j", "f", "pgdown", "k", "u", "b"}) {
    held.Update(Key(k));
    counted.Update(Key(k));
    EXPECT_EQ(counted.YOffset(), held.YOffset()) << k;
    EXPECT_EQ(counted.ScrollPercent(), held.ScrollPercent()) << k;
  }
  counted.GotoBottom();
  EXPECT_EQ(counted.YOffset(), 7);
  counted.SetLineCount(4);
  EXPECT_EQ(counted.YOffset(), 1) << "past the end: to the bottom";
  EXPECT_EQ(counted.TotalLines(), 4);
  EXPECT_EQ(counted.View(), "     \n     \n     ") << "the lines are not its to draw";
  // With no lines the largest offset must stop at 0 and not become 0 - 3.
  counted.SetLineCount(0);
  counted.ScrollDown(2);
  EXPECT_EQ(counted.YOffset(), 0);
  EXPECT_TRUE(counted.AtBottom());
}

TEST(Viewport, ViewIsExactlyHeightLinesCutAndPaddedToWidth) {
  SetColorProfile(ColorProfile::TrueColor);
  Viewport v(5, 4);
  // Width is counted in terminal cells. Each Chinese character takes two, so two of them fill four
  // of the five cells and a blank fills the last. The escape codes take no cells, and the closing
  // reset survives the cut.
  v.SetContent("abcdefgh\n中文字\n\x1b[31mredred\x1b[0m");
  EXPECT_EQ(v.View(),
            "abcde\n"
            "中文 \n"
            "\x1b[31mredre\x1b[0m\n"
            "     ");
  v.SetWidth(3);
  v.SetHeight(1);
  v.ScrollDown(1);
  EXPECT_EQ(v.View(), "中 ");
  Viewport empty(2, 2);
  EXPECT_EQ(empty.View(), "  \n  ");
  Viewport tabbed(8, 1);
  tabbed.SetContent("a\tb");
  EXPECT_EQ(tabbed.View(), "a    b  ") << "a tab is padded as the blanks it shows";
}

// Positions count characters, not bytes: backspace at 2 in "héllo" removes the whole é.
struct EditCase {
  const char* key;
  const char* value;
  int pos;
  const char* wantValue;
  int wantPos;
};

TEST(TextInput, EditingKeys) {
  // Word moves and deletions to the left first pass blanks, then the word: "ctrl+w" at 12 in
  // "hello world foo" removes "world ". Those to the right do the same, so "alt+delete" at 5
  // removes " world". In a paste, newline and tab turn into blanks and the escape character is
  // dropped.
  const EditCase cases[] = {
      {"left", "hello world foo", 5, "hello world foo", 4},
      {"ctrl+b", "hello world foo", 0, "hello world foo", 0},
      {"right", "hello world foo", 5, "hello world foo", 6},
      {"ctrl+f", "hello world foo", 15, "hello world foo", 15},
      {"alt+left", "hello world foo", 11, "hello world foo", 6},
      {"ctrl+left", "hello world foo", 12, "hello world foo", 6},
      {"alt+b", "  hello", 2, "  hello", 0},
      {"alt+right", "hello world foo", 5, "hello world foo", 11},
      {"ctrl+right", "hello world foo", 11, "hello world foo", 15},
      {"alt+f", "hello world foo", 0, "hello world foo", 5},
      {"backspace", "hello world foo", 5, "hell world foo", 4},
      {"ctrl+h", "hello", 0, "hello", 0},
      {"delete", "hello world foo", 5, "helloworld foo", 5},
      {"ctrl+d", "hello", 5, "hello", 5},
      {"alt+backspace", "hello world foo", 11, "hello  foo", 6},
      {"ctrl+w", "hello world foo", 12, "hello foo", 6},
      {"ctrl+w", "hello   ", 8, "", 0},
      {"alt+delete", "hello world foo", 5, "hello foo", 5},
      {"alt+d", "hello world foo", 0, " world foo", 0},
      {"ctrl+k", "hello world foo", 5, "hello", 5},
      {"ctrl+u", "hello world foo", 6, "world foo", 0},
      {"home", "hello", 3, "hello", 0},
      {"ctrl+a", "hello", 3, "hello", 0},
      {"end", "hello", 1, "hello", 5},
      {"ctrl+e", "hello", 1, "hello", 5},
      {"x", "hello", 2, "hexllo", 3},
      {" ", "ab", 1, "a b", 2},
      {"[Max Verstappen]", "ab", 1, "aMax Verstappenb", 15},
      {"[two\nlines\tand\x1b tab]", "", 0, "two lines and tab", 17},
      {"alt+x", "ab", 2, "ab", 2},
      {"backspace", "héllo", 2, "hllo", 1},
      {"ü", "Hlkenberg", 1, "Hülkenberg", 2},
      {"delete", "中文字", 1, "中字", 1},
  };
  for (const auto& c : cases) {
    TextInput in;
    in.Focus();
    in.SetValue(c.value);
    // This comes after SetValue(), which leaves the cursor of a fresh input at the end of the
    // text.
    in.SetCursor(c.pos);
    EXPECT_FALSE(in.Update(Key(c.key))) << c.key << " on " << c.value;
    EXPECT_EQ(in.Value(), c.wantValue) << c.key << " on " << c.value;
    EXPECT_EQ(in.Position(), c.wantPos) << c.key << " on " << c.value;
  }
}

TEST(TextInput, TypedControlCharactersAreNotInserted) {
  TextInput in;
  in.Focus();
  KeyMsg stray;
  stray.runes = "\x1b[31m";
  in.Update(stray);
  // One control character rejects the whole typed message, so the "a" beside it is lost too.
  // Pasted text differs: it is cleaned and then inserted.
  stray.runes = "a\x7f";
  in.Update(stray);
  EXPECT_EQ(in.Value(), "");
}

TEST(TextInput, CharacterLimitAndFocus) {
  TextInput in;
  in.charLimit = 5;
  in.Update(Key("a"));
  EXPECT_EQ(in.Value(), "");  // not focused: ignored
  in.Focus();
  in.SetValue("abcdefg");
  EXPECT_EQ(in.Value(), "abcde");
  EXPECT_EQ(in.Position(), 5);
  in.Update(Key("x"));
  EXPECT_EQ(in.Value(), "abcde");
  in.SetValue("ab");
  // Two characters are there and the limit is five, so only "cde" of the six pasted ones gets in;
  // the rest is cut off rather than the paste refused.
  in.Update(Key("[cdefgh]"));
  EXPECT_EQ(in.Value(), "abcde");
  in.SetValue("中文");
  in.Update(Key("[字字字字]"));
  EXPECT_EQ(in.Value(), "中文字字字");  // characters, not bytes or cells
  in.Blur();
  EXPECT_FALSE(in.Focused());
  in.Update(Key("backspace"));
  EXPECT_EQ(in.Value(), "中文字字字");
}

TEST(TextInput, ViewShowsPromptTextAndCursor) {
  SetColorProfile(ColorProfile::None);
  // Reverse video marks the cursor cell, and it is written even with ColorProfile::None.
  const std::string on = "\x1b[7m", off = "\x1b[0m";
  TextInput in;
  in.Focus();
  in.placeholder = "Search drivers...";
  EXPECT_EQ(in.View(), "> " + on + "S" + off + "earch drivers...");
  in.width = 20;  // the placeholder fills width + 1 cells, like text would
  EXPECT_EQ(in.View(), "> " + on + "S" + off + "earch drivers...    ");
  in.width = 5;
  EXPECT_EQ(in.View(), "> " + on + "S" + off + "earch");
  in.width = 0;
  in.Blur();
  EXPECT_EQ(in.View(), "> Search drivers...");

  in.Focus();
  in.SetValue("abc");
  EXPECT_EQ(in.View(), "> abc" + on + " " + off);
  in.SetCursor(1);
  EXPECT_EQ(in.View(), "> a" + on + "b" + off + "c");
  in.width = 6;
  EXPECT_EQ(in.View(), "> a" + on + "b" + off + "c    ");
  // The prompt takes 2 cells and the text area width + 1 = 7, the extra one leaving room for a
  // cursor behind the last character.
  EXPECT_EQ(VisibleWidth(in.View()), 2 + 7);
  in.Blur();
  EXPECT_EQ(in.View(), "> abc    ");

  SetColorProfile(ColorProfile::TrueColor);
  TextInput styled;
  styled.promptStyle = Style().Foreground("#E10600");
  styled.textStyle = Style().Foreground("#FFFFFF");
  styled.SetValue("ab");
  // The blank in the cursor's place is drawn apart from the text, hence the second pair of codes
  // around a single space, even without focus.
  EXPECT_EQ(styled.View(),
            "\x1b[38;2;225;6;0m> \x1b[0m\x1b[38;2;255;255;255mab\x1b[0m"
            "\x1b[38;2;255;255;255m \x1b[0m");
}

TEST(TextInput, ScrollsHorizontallyToKeepTheCursorInView) {
  SetColorProfile(ColorProfile::None);
  const std::string on = "\x1b[7m", off = "\x1b[0m";
  TextInput in;
  in.prompt = "";
  in.width = 5;
  in.Focus();
  in.SetValue("abcdefghij");
  // The cursor stands behind "j", so the window shows the last five letters and the cursor cell,
  // six cells in all.
  EXPECT_EQ(in.View(), "fghij" + on + " " + off);
  in.Update(Key("home"));
  EXPECT_EQ(in.View(), on + "a" + off + "bcde ");
  // Five steps put the cursor on "f", index 5. The window moves only as far as needed, by one
  // letter, and starts at "b".
  for (int i = 0; i < 5; ++i) in.Update(Key("right"));
  EXPECT_EQ(in.View(), "bcde" + on + "f" + off + " ");
  in.Update(Key("end"));
  in.Update(Key("ctrl+w"));  // the text fits again: no scrolling
  EXPECT_EQ(in.Value(), "");
  in.SetValue("中文字中文");  // 10 cells
  // A third wide character would need six cells where five are allowed, so two are shown: 4 cells,
  // 1 for the cursor and 1 blank.
  EXPECT_EQ(in.View(), "中文" + on + " " + off + " ");
  in.Update(Key("home"));
  EXPECT_EQ(in.View(), on + "中" + off + "文  ");
}

// Replaces PATH with a private directory, so the paste command finds only the fake tools a test
// writes there and never the machine's real clipboard.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("lapdeck_clip_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    const char* path = getenv("PATH");
    // The value is copied before setenv(), which may invalidate the pointer getenv() returned.
    oldPath_ = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  void Tool(const std::string& name, const std::string& body) {
    auto p = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable and run. Bodies must keep to shell built-ins or absolute paths,
    // since PATH holds nothing else.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
  }
  // Presses ctrl+v, runs the command it returns and gives its message back to the input.
  std::string Paste(TextInput& in) {
    Cmd cmd = in.Update(Key("ctrl+v"));
    EXPECT_EQ(cmd.kind(), Cmd::Kind::Run);
    // EXPECT_EQ does not stop the function, so this guard keeps an empty command from being
    // called.
    if (!cmd) return in.Value();
    in.Update(cmd());
    return in.Value();
  }
  std::filesystem::path dir_;
  std::string oldPath_;
};

TEST_F(ClipboardTest, InsertsTheFirstToolsOutput) {
  // The script prints only when its arguments match exactly; otherwise the test command fails and
  // so does the script. xsel is present as well, which shows that xclip is asked first.
  Tool("xclip", "[ \"$*\" = \"-selection clipboard -o\" ] && printf 'Leclerc'");
  Tool("xsel", "printf 'not me'");
  TextInput in;
  in.Focus();
  in.SetValue("Charles ");
  EXPECT_EQ(Paste(in), "Charles Leclerc");
  Tool("wl-paste", "[ \"$1\" = \"--no-newline\" ] && printf 'Hamilton\\nLewis'");
  in.SetValue("");
  EXPECT_EQ(Paste(in), "Hamilton Lewis");
}

TEST_F(ClipboardTest, NothingWhenNoToolExistsOrItFails) {
  TextInput in;
  in.Focus();
  in.SetValue("ab");
  EXPECT_EQ(Paste(in), "ab");
  // Output written before a failing exit status is discarded, not inserted in part.
  Tool("xsel", "printf 'partial'; exit 1");
  EXPECT_EQ(Paste(in), "ab");
}

// The fake tool uses exec, so the sleep takes over the shell's process and no child is left
// holding the output pipe once that process is stopped.
TEST_F(ClipboardTest, AToolThatTakesTooLongIsStopped) {
  // Without the time limit the paste would wait for the tool and insert its text.
  Tool("wl-paste", "printf 'late'; exec /bin/sleep 6");
  TextInput in;
  in.Focus();
  EXPECT_EQ(Paste(in), "");
}

TEST_F(ClipboardTest, NoCommandWhenBlurred) {
  TextInput in;
  EXPECT_FALSE(in.Update(Key("ctrl+v")));
}

}  // namespace
}  // namespace lapdeck::tui
