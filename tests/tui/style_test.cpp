// Tests of styled text: colours by terminal profile, borders, padding and layout.
#include "tui/style.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <set>
#include <string>

#include "tui/renderer.hpp"
#include "tui/terminfo.hpp"
#include "tui/text.hpp"

namespace lapdeck::tui {
namespace {

// Pins the exact bytes that styled text renders to under each colour profile, and the shapes that
// wrapping, padding, borders, joining and placing give it. The tests build a Style through chained
// setters, call Render, and compare the whole string, so a change in the order of escape codes
// counts as a failure. The colour profile and the glyph set are process-wide settings that outlive
// a test, so tests of colour set the profile before they render. Measuring by VisibleWidth, which
// skips escapes, ties the rendering tests to those of glyph fallbacks and joined blocks.
class StyleTest : public ::testing::Test {
 protected:
  // Runs even after a failed expectation, so a test may leave any profile behind without changing
  // what the next one renders.
  void TearDown() override { SetColorProfile(ColorProfile::TrueColor); }
};

// The rows pin an order of precedence. A non-empty NO_COLOR beats everything, then an entry
// without colours or a dumb or empty type gives None, and only then can COLORTERM raise the
// profile. The names beginning with screen are the exception where COLORTERM is ignored.
TEST(ColorProfileFor, TerminfoOverrulesTheNameAndColortermWhereItKnowsBetter) {
  const std::optional<TermInfo> none;
  // rgb differs from x256 only in its second member, and that alone lifts the profile to
  // TrueColor. direct gets there by its colour count instead, 1 << 24 or 16777216.
  const TermInfo mono{0, false, true}, eight{8, false, true}, x256{256, false, true},
      rgb{256, true, true}, direct{1 << 24, false, true};
  struct Case {
    const char* noColor;
    const char* colorTerm;
    const char* term;
    std::optional<TermInfo> info;
    ColorProfile want;
  };
  const Case cases[] = {
      {"1", "truecolor", "xterm-256color", x256, ColorProfile::None},
      {"", "truecolor", "xterm", eight,
       ColorProfile::TrueColor},  // an empty NO_COLOR does not count
      {"", "TrueColor", "xterm-256color", x256, ColorProfile::TrueColor},
      {"", "yes", "xterm-256color", x256, ColorProfile::Ansi256},
      {"", "", "xterm-256color", rgb, ColorProfile::TrueColor},
      {"", "", "xterm-direct", direct, ColorProfile::TrueColor},
      {"", "", "xterm", eight, ColorProfile::Ansi16},
      // GNU screen re-encodes colours for the type it claims: an inherited COLORTERM is wrong.
      {"", "truecolor", "screen.xterm-256color", x256, ColorProfile::Ansi256},
      {"", "truecolor", "screen", eight, ColorProfile::Ansi16},
      {"", "truecolor", "screen.xterm-256color", rgb, ColorProfile::TrueColor},
      // No colours in the entry: none, whatever COLORTERM says.
      {"", "truecolor", "vt100", mono, ColorProfile::None},
      {"", "24bit", "dumb", none, ColorProfile::None},
      {"", "", "", none, ColorProfile::None},
      // No entry on this system: the name is all there is.
      {"", "24bit", "kitty-like", none, ColorProfile::TrueColor},
      {"", "truecolor", "screen-256color", none, ColorProfile::Ansi256},
      {"", "", "foo-256color", none, ColorProfile::Ansi256},
      {"", "", "foo", none, ColorProfile::Ansi16},
  };
  for (const auto& c : cases) {
    // The inputs are printed because a bare profile mismatch would not tell which row failed.
    EXPECT_EQ(ColorProfileFor(c.noColor, c.colorTerm, c.term, c.info), c.want)
        << c.noColor << " " << c.colorTerm << " " << c.term << " " << c.info.has_value();
  }
}

TEST(TermInfo, ReadsTheSystemsEntries) {
  auto vt100 = LookUpTermInfo("vt100");
  auto x256 = LookUpTermInfo("xterm-256color");
  auto dumb = LookUpTermInfo("dumb");
  // The entries belong to the system, so their absence skips the test instead of failing it. The
  // check also has to come before the optionals are dereferenced below.
  if (!vt100 || !x256 || !dumb) GTEST_SKIP() << "the terminfo entries of ncurses-base are missing";
  EXPECT_EQ(vt100->colors, 0);
  EXPECT_TRUE(vt100->cursorAddress);
  EXPECT_EQ(x256->colors, 256);
  EXPECT_TRUE(x256->cursorAddress);
  EXPECT_FALSE(dumb->cursorAddress);
  // An unknown name and a null name both give an empty optional, which is a different answer from
  // an entry with 0 colours.
  EXPECT_EQ(LookUpTermInfo("no-such-terminal-type"), std::nullopt);
  EXPECT_EQ(LookUpTermInfo(nullptr), std::nullopt);
  // The environment's TERM together with its entry.
  setenv("TERM", "vt100", 1);
  // COLORTERM stays the same for both detections, so the change from None to TrueColor comes from
  // TERM alone: the entry for vt100 has 0 colours and overrules it.
  setenv("COLORTERM", "truecolor", 1);
  // A non-empty value inherited from the caller's environment would force None and break the
  // second detection.
  unsetenv("NO_COLOR");
  EXPECT_EQ(DetectColorProfile(), ColorProfile::None);
  setenv("TERM", "xterm-256color", 1);
  EXPECT_EQ(DetectColorProfile(), ColorProfile::TrueColor);
}

// Bold and both colours share one escape sequence, bold first, then foreground, then background.
// In TrueColor the hex pairs appear as decimals, E1 06 00 becoming 225;6;0. In 256 colours the red
// becomes 160, which is 16 + 36*4 in the colour cube, and the dark blue becomes grey 235. Without
// colour only the bold code is left.
TEST_F(StyleTest, ColoursDegradeToTheProfile) {
  const Style s = Style().Foreground("#E10600").Background("#1B1B2F").Bold();
  struct Case {
    ColorProfile profile;
    std::string want;
  };
  const Case cases[] = {
      {ColorProfile::TrueColor, "\x1b[1;38;2;225;6;0;48;2;27;27;47mF1\x1b[0m"},
      {ColorProfile::Ansi256, "\x1b[1;38;5;160;48;5;235mF1\x1b[0m"},
      {ColorProfile::Ansi16, "\x1b[1;91;40mF1\x1b[0m"},
      {ColorProfile::None, "\x1b[1mF1\x1b[0m"},
  };
  for (const auto& c : cases) {
    // The same s is rendered under each profile, so a Style has to keep its full colours and
    // reduce them in Render, not when it is built.
    SetColorProfile(c.profile);
    EXPECT_EQ(s.Render("F1"), c.want) << static_cast<int>(c.profile);
  }
}

// The nearest entry may be in the 6x6x6 cube or on the grey ramp. #6B6B7A is 107,107,122 and lands
// on grey 242, which is 108,108,108, because the closest cube colour 95,95,135 is further away.
// #FFD700 matches cube entry 220 exactly: 16 + 36*5 + 6*4.
TEST_F(StyleTest, NearestColoursOfThePalette) {
  struct Case {
    const char* hex;
    const char* ansi256;
    const char* ansi16;
  };
  const Case cases[] = {
      {"#FFFFFF", "\x1b[38;5;231m", "\x1b[97m"}, {"#000000", "\x1b[38;5;16m", "\x1b[30m"},
      {"#6B6B7A", "\x1b[38;5;242m", "\x1b[90m"}, {"#FFD700", "\x1b[38;5;220m", "\x1b[93m"},
      {"#00D26A", "\x1b[38;5;41m", "\x1b[36m"},  {"#00BFFF", "\x1b[38;5;39m", "\x1b[96m"},
      {"#CCCCCC", "\x1b[38;5;252m", "\x1b[37m"},
  };
  for (const auto& c : cases) {
    SetColorProfile(ColorProfile::Ansi256);
    EXPECT_EQ(Style().Foreground(c.hex).Render("x"), std::string(c.ansi256) + "x\x1b[0m") << c.hex;
    SetColorProfile(ColorProfile::Ansi16);
    EXPECT_EQ(Style().Foreground(c.hex).Render("x"), std::string(c.ansi16) + "x\x1b[0m") << c.hex;
  }
}

// Losing colour must not change the layout, so the padding blanks stay. A style with nothing left
// to switch on writes no escape at all, not even the closing reset.
TEST_F(StyleTest, WithoutColourBoldAndPaddingRemain) {
  SetColorProfile(ColorProfile::None);
  const Style tab = Style().Foreground("#FFFFFF").Background("#E10600").Bold().Padding(2, 2);
  EXPECT_EQ(tab.Render("Home"), "\x1b[1m  Home  \x1b[0m");
  EXPECT_EQ(Style().Foreground("#6B6B7A").Padding(1, 1).Render("x"), " x ");
  EXPECT_EQ(Style().Foreground("#6B6B7A").Render("plain"), "plain");
  EXPECT_EQ(Style().Foreground("not a colour").Render("x"), "x");
}

// Reverse video is a substitute that a style has to ask for. It appears only when the profile is
// None, as a sequence of its own after bold, and a background without the request simply vanishes.
// With colour available the code 7 is not written.
TEST_F(StyleTest, HighlightsTurnToReverseVideoWithoutColour) {
  Style selected = Style().Foreground("#FFFFFF").Background("#2D2D44").Bold().ReverseWithoutColor();
  SetColorProfile(ColorProfile::None);
  EXPECT_EQ(selected.Render("row"), "\x1b[1m\x1b[7mrow\x1b[0m");
  EXPECT_EQ(Style().Background("#2D2D44").Render("row"), "row");
  SetColorProfile(ColorProfile::TrueColor);
  EXPECT_EQ(selected.Render("row"), "\x1b[1;38;2;255;255;255;48;2;45;45;68mrow\x1b[0m");
}

TEST_F(StyleTest, PaddingIsInTheBackgroundColour) {
  SetColorProfile(ColorProfile::TrueColor);
  // The arguments are left and right cells. Both the one blank before and the two after lie
  // between the opening sequence and the reset, otherwise the bar would have uncoloured ends.
  EXPECT_EQ(Style().Background("#1B1B2F").Padding(1, 2).Render("7"),
            "\x1b[48;2;27;27;47m 7  \x1b[0m");
  // A section title: one cell on the left, nothing on the right.
  const std::string title = Style().Bold().PaddingLeft(1).Render("RACE CONTROL");
  EXPECT_EQ(StripAnsi(title), " RACE CONTROL");
}

// Each line opens and closes its own styling, so no colour runs across a newline. The fill comes
// before the reset: "a" gets two blanks to match the three cells of "abc".
TEST_F(StyleTest, EveryLineIsStyledAndPaddedToTheWidest) {
  SetColorProfile(ColorProfile::TrueColor);
  EXPECT_EQ(Style().Foreground("#FF0000").Render("a\nabc"),
            "\x1b[38;2;255;0;0ma  \x1b[0m\n\x1b[38;2;255;0;0mabc\x1b[0m");
  SetColorProfile(ColorProfile::None);
  // The widest line has 3 cells, so with one cell of left padding each line has 4. "中" already
  // takes 2 and gets one blank, and the final newline yields a third line made only of blanks.
  EXPECT_EQ(Style().Padding(1, 0).Render("中\nabc\n"), " 中 \n abc\n    ");
}

// Width counts cells and includes the padding. With Width(6) and one cell on each side, 4 cells
// are left for text, so "abc def" breaks at its space. A width too small for its content does not
// cut it: a two-cell character in Width(1) gets a line of its own, and padding that uses up the
// whole width leaves "ab" unwrapped.
TEST_F(StyleTest, FixedWidthPadsAndWraps) {
  SetColorProfile(ColorProfile::None);
  struct Case {
    const char* name;
    Style style;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"pads a short line", Style().Width(10), "abc", "abc       "},
      {"exact fit", Style().Width(3), "abc", "abc"},
      {"wraps at spaces", Style().Width(7), "one two three", "one two\nthree  "},
      {"breaks a long word", Style().Width(4), "abcdefghij", "abcd\nefgh\nij  "},
      {"wide characters", Style().Width(3), "中文字", "中 \n文 \n字 "},
      {"wide characters in one cell", Style().Width(1), "中文", "中\n文"},
      {"a word of exactly two lines", Style().Width(4), "abcdefgh ij", "abcd\nefgh\nij  "},
      {"keeps each given line", Style().Width(5), "ab\ncdefg hi", "ab   \ncdefg\nhi   "},
      {"padding counts in the width", Style().Width(6).Padding(1, 1), "ab", " ab   "},
      {"wraps inside the padding", Style().Width(6).Padding(1, 1), "abc def", " abc  \n def  "},
      {"no room inside the padding", Style().Width(2).Padding(1, 1), "ab", " ab "},
      {"a tab is four blanks, so the width holds", Style().Width(8), "a\tb", "a    b  "},
      {"tabs in an unsized style", Style(), "\tx\t", "    x    "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.style.Render(c.text), c.want) << c.name;
  }
  // Measured again with colour on, because the escapes add bytes but must not count towards the 30
  // cells.
  SetColorProfile(ColorProfile::TrueColor);
  const std::string bar = Style().Background("#1B1B2F").Width(30).Render("status");
  EXPECT_EQ(VisibleWidth(bar), 30);
}

// The border goes around the padded block: "ab" plus two padding cells makes an inner width of 4,
// and the shorter line "c" is filled up to it before the right edge is drawn.
TEST_F(StyleTest, RoundedBorderFramesThePaddedBlock) {
  SetColorProfile(ColorProfile::None);
  EXPECT_EQ(Style().RoundedBorder().Padding(1, 1).Render("ab\nc"),
            "╭────╮\n"
            "│ ab │\n"
            "│ c  │\n"
            "╰────╯");
  SetColorProfile(ColorProfile::TrueColor);
  const std::string box = Style().RoundedBorder().BorderForeground("#3C3C54").Render("x");
  const std::string b = "\x1b[38;2;60;60;84m";
  // The top and bottom edges are one coloured run each, while each side bar is opened and reset
  // separately. The text between them therefore does not take on the border colour.
  EXPECT_EQ(box, b + "╭─╮\x1b[0m\n" + b + "│\x1b[0mx" + b + "│\x1b[0m\n" + b + "╰─╯\x1b[0m");
  // Four cells of text, two of padding and two of border make 8.
  EXPECT_EQ(VisibleWidth(Style().RoundedBorder().Padding(1, 1).Render("中文")), 8);
  // Side-by-side panels: a fixed width plus the two border cells.
  EXPECT_EQ(VisibleWidth(Style().RoundedBorder().Padding(1, 1).Width(30).Render("results")), 32);
}

// The reset that ends the inner red text would switch off the bar's background too. Render
// therefore repeats the outer opening sequence after it, and "b" is drawn on the bar again.
TEST_F(StyleTest, OuterStyleContinuesAfterInnerResets) {
  SetColorProfile(ColorProfile::TrueColor);
  const std::string red = Style().Foreground("#FF0000").Render("R");
  const std::string bar = Style().Background("#1B1B2F").Render("a" + red + "b");
  const std::string bg = "\x1b[48;2;27;27;47m";
  EXPECT_EQ(bar, bg + "a\x1b[38;2;255;0;0mR\x1b[0m" + bg + "b\x1b[0m");
}

// base is const and is checked after derived was made from it, so a shared base style can be
// refined in several places without one affecting another.
TEST_F(StyleTest, SettersReturnChangedCopies) {
  const Style base = Style().Bold();
  const Style derived = base.Foreground("#FFFFFF").Bold(false);
  EXPECT_TRUE(base.bold());
  EXPECT_FALSE(base.foreground().has_value());
  EXPECT_FALSE(derived.bold());
  EXPECT_EQ(derived.foreground(), "#FFFFFF");
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    // Plain char may be signed. Without the cast the bytes of a multi-byte character would be
    // negative and would pass as ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Glyphs are replaced after the layout is done, so a fallback of another width would shift
// everything to its right. The table must also hold each glyph once and must not list plain ASCII
// as a glyph.
TEST(Glyphs, EveryFallbackIsAsWideAsItsGlyph) {
  std::set<std::string_view> seen;
  for (const GlyphFallback& f : GlyphTable()) {
    // insert reports false in second when the glyph was already there, which exposes a duplicate
    // row.
    EXPECT_TRUE(seen.insert(f.glyph).second) << "twice: " << f.glyph;
    EXPECT_FALSE(IsAscii(f.glyph)) << f.glyph;
    EXPECT_EQ(VisibleWidth(f.console), VisibleWidth(f.glyph)) << f.glyph << " " << f.console;
    EXPECT_EQ(VisibleWidth(f.ascii), VisibleWidth(f.glyph)) << f.glyph << " " << f.ascii;
    EXPECT_TRUE(IsAscii(f.ascii)) << f.glyph;
  }
  // The console font has no emoji, braille, rounded corners or upper one-eighth block.
  for (std::string_view g : {"🏠", "⠋", "╭", "▔"}) {
    EXPECT_NE(FoldGlyphs(g, GlyphSet::Console), g);
  }
}

// Folding replaces whole glyphs by text of equal width and copies escapes through. The house takes
// two cells and becomes the two characters "/\", and "日本" takes four and becomes four question
// marks.
TEST(Glyphs, FoldingKeepsEscapesAndWidths) {
  struct Case {
    std::string_view in;
    GlyphSet set;
    std::string_view want;
  } cases[] = {
      {"\x1b[1m🏠 1 Home\x1b[0m", GlyphSet::Ascii, "\x1b[1m/\\ 1 Home\x1b[0m"},
      {"╭──╮", GlyphSet::Ascii, "+--+"},
      {"╭──╮", GlyphSet::Console, "┌──┐"},
      {"🇬🇧 Silverstone", GlyphSet::Ascii, "GB Silverstone"},  // a flag shows its letters
      {"日本 Suzuka", GlyphSet::Ascii, "???? Suzuka"},        // unknown glyphs keep their cells
      {"日本 ██", GlyphSet::Console, "日本 ██"},              // the console keeps what it can draw
      {"🇧🇷 Interlagos", GlyphSet::Console, "BR Interlagos"},  // but has no flags
      {"⠋ Loading", GlyphSet::Unicode, "⠋ Loading"},
  };
  for (const Case& c : cases) {
    std::string got = FoldGlyphs(c.in, c.set);
    EXPECT_EQ(got, c.want) << c.in;
    EXPECT_EQ(VisibleWidth(got), VisibleWidth(c.in)) << c.in;
  }
  // A glyph in the table gives its fallback, and text that is not in it comes back as it was.
  EXPECT_EQ(Glyph("▔", GlyphSet::Ascii), "-");
  EXPECT_EQ(Glyph("x", GlyphSet::Ascii), "x");
}

// The locale decides first: without UTF-8 the answer is Ascii, whatever the terminal. Only with
// UTF-8 does the type choose between Console and Unicode.
TEST(Glyphs, DetectedFromTheLocaleAndTheTerminalType) {
  struct Case {
    const char* lcAll;
    const char* term;
    GlyphSet want;
  } cases[] = {
      {"C", "xterm-256color", GlyphSet::Ascii}, {"POSIX", "linux", GlyphSet::Ascii},
      {"C.UTF-8", "linux", GlyphSet::Console},  {"C.UTF-8", "xterm-256color", GlyphSet::Unicode},
      {"C.UTF-8", "vt100", GlyphSet::Console},  // a type without colours draws no emoji
  };
  const char* oldTerm = std::getenv("TERM");
  // Copied into a string because the setenv calls below may invalidate the pointer that getenv
  // returned.
  std::string savedTerm = oldTerm ? oldTerm : "";
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    setenv("TERM", c.term, 1);
    EXPECT_EQ(DetectGlyphSet(), c.want) << c.lcAll << " " << c.term;
  }
  unsetenv("LC_ALL");
  if (oldTerm) setenv("TERM", savedTerm.c_str(), 1);
  // C is the locale a program starts in, so the tests that follow do not depend on the last one
  // used here.
  std::setlocale(LC_CTYPE, "C");
}

// Covers both ways glyphs reach the screen: drawn by a Style as a border, and passed as text
// through the Renderer, whose complete output including cursor control has to be ASCII.
TEST(Glyphs, BordersAndFramesFollowTheSet) {
  SetColorProfile(ColorProfile::None);
  SetGlyphSet(GlyphSet::Ascii);
  EXPECT_EQ(Style().RoundedBorder().Render("ab"), "+--+\n|ab|\n+--+");
  Renderer r;
  r.Resize(10, 2);
  std::string out = r.Render("🏁 ▔▔\n⠙ ok");
  EXPECT_TRUE(IsAscii(out)) << out;
  EXPECT_NE(out.find("|> --"), std::string::npos) << out;
  // This test has no fixture to restore the settings, so it does so itself. Failed EXPECT checks
  // do not return early, which means these lines are still reached.
  SetGlyphSet(GlyphSet::Unicode);
  SetColorProfile(ColorProfile::TrueColor);
}

// Shorter blocks are filled with blank lines up to the tallest, and each block is padded to its
// own widest line so the next one starts in a straight column. Top adds the missing lines below,
// Bottom above, and Center splits them: one line beside three gets one above and one below.
TEST(Join, HorizontalAlignsBlocksAndPadsThem) {
  EXPECT_EQ(JoinHorizontal(Top, {"a\nb\nc", "xx\ny"}), "axx\nby \nc  ");
  EXPECT_EQ(JoinHorizontal(Bottom, {"a\nb\nc", "xx\ny"}), "a  \nbxx\ncy ");
  EXPECT_EQ(JoinHorizontal(Center, {"a\nb\nc", "x"}), "a \nbx\nc ");
  // Widths are visible widths: styled and wide text line up.
  EXPECT_EQ(JoinHorizontal(Top, {"\x1b[1mab\x1b[0m\nc", "中\nd"}), "\x1b[1mab\x1b[0m中\nc d ");
  EXPECT_EQ(JoinHorizontal(Top, {"solo\nx"}), "solo\nx");
  EXPECT_EQ(JoinHorizontal(Top, {}), "");
}

// Each line is padded to the widest of all blocks. When centring leaves an odd number of cells,
// the extra one goes to the right: "x" in 6 cells has 5 to spare, 2 before and 3 after. An empty
// block still takes one line.
TEST(Join, VerticalAlignsLinesWithinTheWidest) {
  EXPECT_EQ(JoinVertical(Left, {"abc", "d"}), "abc\nd  ");
  EXPECT_EQ(JoinVertical(Right, {"abc", "d"}), "abc\n  d");
  EXPECT_EQ(JoinVertical(Center, {"abcde", "a", "abc"}), "abcde\n  a  \n abc ");
  EXPECT_EQ(JoinVertical(Center, {"中文字", "", "x"}), "中文字\n      \n  x   ");
}

// The arguments are width, height, horizontal and vertical position. The area is a minimum and not
// a limit, so a block that is too large in one direction is still filled in the other.
TEST(Place, CentresABlockInAnArea) {
  EXPECT_EQ(Place(6, 3, Center, Center, "ab"),
            "      \n"
            "  ab  \n"
            "      ");
  EXPECT_EQ(Place(4, 2, Right, Bottom, "ab"), "    \n  ab");
  EXPECT_EQ(Place(4, 2, Left, Top, "ab"), "ab  \n    ");
  // Too wide: the width stays, the height is still filled.
  EXPECT_EQ(Place(2, 3, Center, Center, "abc"), "   \nabc\n   ");
  // Too tall: the lines stay, each centred in the width.
  EXPECT_EQ(Place(5, 1, Center, Center, "abc\nd"), " abc \n  d  ");
  // Too large in both directions, the block comes back untouched: "d" is not even padded to the
  // width of "abc".
  EXPECT_EQ(Place(2, 1, Center, Center, "abc\nd"), "abc\nd");
  // An odd cell goes after the block.
  EXPECT_EQ(Place(5, 1, Center, Center, "ab"), " ab  ");
}

}  // namespace
}  // namespace lapdeck::tui
