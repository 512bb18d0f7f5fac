// Tests of the renderer: the bytes that take the terminal from one frame to the next.
#include "tui/renderer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lapdeck::tui {
namespace {

// Compares the exact bytes Renderer::Render returns for a frame with the expected ones, which Sync
// wraps in the synchronized-update markers. A renderer remembers the frame it drew last, so what
// comes out depends on the earlier Resize and Render calls: a full paint after a resize, otherwise
// the differences, or an empty string when nothing visible changed.
std::string Sync(const std::string& body) {
  return std::string(kSyncBegin) + body + std::string(kSyncEnd);
}

// Cursor home, then erase the whole screen. It is expected just for the first paint at a size, not
// for later updates.
constexpr const char* kClear = "\x1b[H\x1b[2J";

// `before` tells two starts apart: nullopt makes `frame` the first paint, with the clear, while ""
// draws an empty frame first, so that `frame` is sent as an update without it.
struct Case {
  const char* what;
  int width, height;
  std::optional<std::string> before;  // a frame drawn first (at the same size)
  std::string frame;
  std::string want;  // the bytes for `frame`
};

TEST(Renderer, FramesToBytes) {
  // Positions are row;column, counted from 1. In the clock row "NEXT in " fills columns 1 to 8 and
  // the time 9 to 16, so the changed last digit goes to 1;16, with its color set again before it
  // and reset after. In the scrolling row a height of 2 showed "2", "3" and now shows "3", "4", so
  // both lines are written.
  const Case cases[] = {
      {"first frame paints every line", 10, 5, std::nullopt, "ab\n\ncd",
       Sync(std::string(kClear) + "\x1b[1;1Hab\x1b[3;1Hcd")},
      {"unchanged frame writes nothing", 10, 5, "ab\ncd", "ab\ncd", ""},
      {"only the changed line is written", 10, 5, "one\ntwo\nthree", "one\nTWO\nthree",
       Sync("\x1b[2;1HTWO\x1b[K")},
      {"a longer frame adds its new lines", 10, 5, "a", "a\nb", Sync("\x1b[2;1Hb\x1b[K")},
      {"a shorter frame clears below it", 10, 5, "a\nb\nc", "a", Sync("\x1b[2;1H\x1b[J")},
      {"an emptied line is erased", 10, 5, "a\nb", "a\n", Sync("\x1b[2;1H\x1b[K")},
      {"a full-width line is not erased after (that would eat its last cell)", 4, 3, "abcd", "wxyz",
       Sync("\x1b[1;1Hwxyz")},
      {"lines are cut at the width", 4, 3, "", "abcdefgh", Sync("\x1b[1;1Habcd")},
      {"wide characters are never cut in half", 5, 3, "", "日本語", Sync("\x1b[1;1H日本\x1b[K")},
      {"styled line cut keeps its escapes and resets", 3, 3, "", "\x1b[1mabcdef\x1b[0m",
       Sync("\x1b[1;1H\x1b[1mabc\x1b[0m")},
      {"styled line is closed before erasing the rest", 10, 3, "", "\x1b[31mred",
       Sync("\x1b[1;1H\x1b[31mred\x1b[0m\x1b[K")},
      {"a line changed beyond the width is unchanged on screen", 3, 3, "abcX", "abcY", ""},
      {"a frame taller than the terminal keeps its bottom lines", 10, 2, std::nullopt, "1\n2\n3\n4",
       Sync(std::string(kClear) + "\x1b[1;1H3\x1b[2;1H4")},
      {"bottom lines compared after scrolling", 10, 2, "1\n2\n3", "1\n2\n3\n4",
       Sync("\x1b[1;1H3\x1b[K\x1b[2;1H4\x1b[K")},
      {"carriage returns before line ends are ignored", 10, 3, "a\nb", "a\r\nb", ""},
      // The terminal would jump to a tab stop that the cut knows nothing of.
      {"a tab is drawn as four blanks", 10, 3, "", "a\tb", Sync("\x1b[1;1Ha    b\x1b[K")},
      {"a tab counts its blanks when cut", 4, 3, "", "a\tbc", Sync("\x1b[1;1Ha   ")},
      {"a ticking clock writes only the cells that changed, in their styling", 40, 3,
       "\x1b[1mNEXT\x1b[0m in \x1b[33m04:12:09\x1b[0m", "\x1b[1mNEXT\x1b[0m in \x1b[33m04:12:08\x1b[0m",
       Sync("\x1b[1;16H\x1b[33m8\x1b[0m")},
      {"cells between two changes are written again with their own styling", 40, 3,
       "ab\x1b[31mcdefgh\x1b[0mxyz1234567890", "ab\x1b[31mCdefgh\x1b[0mXyz1234567890",
       Sync("\x1b[1;3H\x1b[31mCdefgh\x1b[0mX")},
      {"styles add up: a later sequence keeps the earlier one", 40, 3,
       "\x1b[1mbold \x1b[31mred 1\x1b[0m and the rest", "\x1b[1mbold \x1b[31mred 2\x1b[0m and the rest",
       Sync("\x1b[1;10H\x1b[1m\x1b[31m2\x1b[0m")},
      {"a line whose cells move is written whole", 40, 3, "left 9:59 of the session",
       "left 10:00 of the session", Sync("\x1b[1;1Hleft 10:00 of the session\x1b[K")},
      {"a line with other escapes is written whole", 40, 3,
       "\x1b]8;;u\x1b\\link\x1b]8;;\x1b\\ 1234567890", "\x1b]8;;u\x1b\\link\x1b]8;;\x1b\\ 1234567891",
       Sync("\x1b[1;1H\x1b]8;;u\x1b\\link\x1b]8;;\x1b\\ 1234567891\x1b[0m\x1b[K")},
      {"other control bytes are dropped, an osc ended by bel is kept", 10, 3, "",
       "x\x07y\bz\x1b]0;t\x07w", Sync("\x1b[1;1Hxyz\x1b]0;t\x07w\x1b[0m\x1b[K")},
  };
  for (const auto& c : cases) {
    Renderer r;
    r.Resize(c.width, c.height);
    // The output is dropped; the call is there to make the renderer remember this frame as the one
    // on screen.
    if (c.before) r.Render(*c.before);
    EXPECT_EQ(r.Render(c.frame), c.want) << c.what;
  }
}

// Without a size Render returns nothing. The text offered then was not drawn, so the same text
// after Resize must still come out in full.
TEST(Renderer, NothingBeforeTheSizeIsKnown) {
  Renderer r;
  EXPECT_EQ(r.Render("hello"), "");
  r.Resize(80, 24);
  EXPECT_EQ(r.Render("hello"), Sync(std::string(kClear) + "\x1b[1;1Hhello"));
}

TEST(Renderer, ResizeRepaintsEverything) {
  Renderer r;
  r.Resize(10, 3);
  r.Render("a\nb");
  // The text stays the same and just the width changes, yet both lines have to be sent again after
  // a clear.
  r.Resize(12, 3);
  EXPECT_EQ(r.Render("a\nb"), Sync(std::string(kClear) + "\x1b[1;1Ha\x1b[2;1Hb"));
  // Narrower: the lines are cut again at the new width.
  r.Resize(2, 3);
  EXPECT_EQ(r.Render("abc\nb"), Sync(std::string(kClear) + "\x1b[1;1Hab\x1b[2;1Hb"));
  // At width 2 both "abc" and "abd" are cut to "ab", so there is nothing to send.
  EXPECT_EQ(r.Render("abd\nb"), "");
}

TEST(Renderer, EachFrameIsOneSynchronizedUpdate) {
  Renderer r;
  r.Resize(20, 10);
  r.Render("x\ny\nz");
  std::string out = r.Render("x\nY\nZ\nw");
  EXPECT_TRUE(out.starts_with(kSyncBegin));
  EXPECT_TRUE(out.ends_with(kSyncEnd));
  // The search starts at 1 to pass over the marker at offset 0; a second one would mean that the
  // frame was split into several updates.
  EXPECT_EQ(out.find(kSyncBegin, 1), std::string::npos);
  // Line "x" did not change, so its text must not be sent again.
  EXPECT_EQ(out.find("x"), std::string::npos);
}

}  // namespace
}  // namespace lapdeck::tui
