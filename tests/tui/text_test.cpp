// Tests of measuring and cutting styled text by cells.
#include "tui/text.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <random>
#include <string>
#include <vector>

#include "tui/text_internal.hpp"

namespace lapdeck::tui {
namespace {

// Checks that styled UTF-8 text is measured, stripped, cut and decoded by what shows on screen and
// not by bytes. The unit is the grapheme cluster, which may span several code points but is
// counted and cut as one, while escape sequences take no cells. The last part compares
// detail::Segment, which takes shortcuts for common symbols, with a slower walk that asks utf8proc
// about each character, first by ranges of code points and then on random strings.
TEST(VisibleWidth, CountsCellsOfGraphemeClusters) {
  struct Case {
    const char* name;
    std::string text;
    int width;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii", "Lewis Hamilton", 14},
      {"sgr styled", "\x1b[1;38;2;225;6;0mF1\x1b[0m", 2},
      {"several sgr pieces", "\x1b[31ma\x1b[0m\x1b[48;5;235mbc\x1b[m", 3},
      {"osc hyperlink", "\x1b]8;;https://openf1.org\x1b\\link\x1b]8;;\x1b\\", 4},
      {"osc ended by bel", "\x1b]0;title\x07ok", 2},
      {"charset escape", "\x1b(Bab", 2},
      {"cjk", "中文字", 6},
      {"fullwidth latin", "ＡＢ", 4},
      {"hangul syllable", "한국", 4},
      {"hangul jamo cluster", "\u1100\u1161", 2},
      {"emoji", "🏠", 2},
      {"tab label", " 🏠 1 Home ", 11},
      {"flag pair", "🇬🇧", 2},
      {"two flags", "🇬🇧🇩🇪", 4},
      {"lone regional indicator", "🇬", 1},
      {"combining acute", "e\u0301", 1},
      {"combining marks in a word", "Pe\u0301rez Hu\u0308lkenberg", 16},
      {"zwj family", "👨\u200d👩\u200d👧", 2},
      {"skin tone modifier", "👍🏽", 2},
      {"variation selector adds nothing", "\u2764\ufe0f", 1},
      {"box drawing and blocks", "╭─▔█━", 5},
      {"braille spinner frame", "⠋", 1},
      {"dots spinner frame", "∙●∙", 3},
      {"control characters", "a\x07b", 2},
      {"multi-line takes the widest", "ab\n中文字\nc", 6},
      {"styled multi-line", "\x1b[1mabc\x1b[0m\n\x1b[2mab\x1b[0m", 3},
      {"trailing newline", "abcd\n", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VisibleWidth(c.text), c.width) << c.name;
  }
}

TEST(StripAnsi, RemovesEveryKindOfEscape) {
  // The literal is split because a hex escape takes in all hex digits that follow, and "\x07C"
  // would be read as one number.
  EXPECT_EQ(StripAnsi("\x1b[1;31mA\x1b[0mB\x1b]0;title\x07"
                      "C\x1b]8;;u\x1b\\D\x1b(B"),
            "ABCD");
  EXPECT_EQ(StripAnsi("plain 中文"), "plain 中文");
  // An escape cut short at a line end does not swallow the newline.
  EXPECT_EQ(StripAnsi("a\x1b[\nb"), "a\nb");
}

// The width is an upper limit: "中文字" cut to 3 keeps only "中", since a second wide character would
// need 4 cells. A reset is added only when text was dropped and the kept part contains an escape.
// A line that fits is returned as it is, and a width of zero or less gives an empty string.
TEST(CutVisible, CutsAtCellsNeverInsideSequencesOrClusters) {
  struct Case {
    const char* name;
    std::string line;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {"ascii", "hello", 3, "hel"},
      {"fits unchanged", "hello", 5, "hello"},
      {"wider than needed", "\x1b[31mhi\x1b[0m", 10, "\x1b[31mhi\x1b[0m"},
      {"zero width", "hello", 0, ""},
      {"negative width", "hello", -2, ""},
      {"wide cluster that does not fit is dropped", "中文字", 3, "中"},
      {"wide cluster that fits", "中文字", 4, "中文"},
      {"styled cut gets a reset", "\x1b[31mhello\x1b[0m", 2, "\x1b[31mhe\x1b[0m"},
      {"escape before kept text is kept", "ab\x1b[1mcd\x1b[0mef", 3, "ab\x1b[1mc\x1b[0m"},
      {"escape before dropped text goes", "ab\x1b[1mcd", 2, "ab"},
      {"unstyled kept part needs no reset", "ab\x1b[1mcd", 1, "a"},
      {"combining mark stays with its base", "e\u0301xyz", 1, "e\u0301"},
      {"flag is one cluster", "🇬🇧🇩🇪", 3, "🇬🇧"},
      {"zwj sequence is one cluster", "👨\u200d👩\u200d👧ok", 3, "👨\u200d👩\u200d👧o"},
      {"hyperlink", "\x1b]8;;u\x1b\\link\x1b]8;;\x1b\\", 2, "\x1b]8;;u\x1b\\li\x1b[0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutVisible(c.line, c.width), c.want) << c.name;
  }
}

// A broken sequence has length 1 even when more of its bytes are present, as in the cut E2 82, so
// a caller always moves on and looks at the next byte afresh. For a good one, C3 A9 gives 3 * 64 +
// 41 = 233, or E9.
TEST(DecodeCodePoint, ReadsWellFormedSequencesAndEachBrokenByteAsOneReplacement) {
  struct Case {
    const char* name;
    std::string text;
    char32_t value;
    std::size_t length;
  };
  const Case cases[] = {
      {"ascii", "A", U'A', 1},
      {"two bytes", "\xC3\xA9", 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x8F\x81", 0x1F3C1, 4},
      {"stray continuation",
       "\x80"
       "a",
       kReplacementChar, 1},
      {"cut sequence", "\xE2\x82", kReplacementChar, 1},
      {"overlong", "\xC0\xAF", kReplacementChar, 1},
      {"surrogate", "\xED\xA0\x80", kReplacementChar, 1},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kReplacementChar, 1},
      {"lead then ascii", "\xC3(", kReplacementChar, 1},
  };
  for (const auto& c : cases) {
    CodePoint cp = DecodeCodePoint(c.text, 0);
    EXPECT_EQ(cp.value, c.value) << c.name;
    EXPECT_EQ(cp.length, c.length) << c.name;
    // A replacement no longer tells which byte it stood for, so only well-formed input can be
    // encoded back and compared.
    if (cp.value != kReplacementChar) {
      std::string again;
      AppendCodePoint(again, cp.value);
      EXPECT_EQ(again, c.text) << c.name;
    }
  }
}

// The clusters and cells every character's own tables give: the walk as it was before plain
// symbols and flags were measured without them.
struct Cluster {
  // Byte offsets into the string, with end one past the last byte.
  size_t begin, end;
  int cells;
  bool operator==(const Cluster&) const = default;
};

std::vector<Cluster> ClustersByTables(std::string_view s) {
  std::vector<Cluster> out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  // first is the code point that opened the current cluster and prev the one just read. A prev of
  // -1 means there is nothing to join to.
  std::int32_t first = -1, prev = -1, state = 0;
  for (size_t i = 0; i < s.size();) {
    std::int32_t cp = 0;
    auto len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (len <= 0) {
      // An invalid byte is a cluster of one cell, and clearing prev stops a following combining
      // mark from attaching to it.
      out.push_back({i, i + 1, 1});
      prev = -1;
      ++i;
      continue;
    }
    const int w = cp < 0x20 || cp == 0x7f ? 0 : utf8proc_charwidth(cp);
    // The order of the tests matters: ASCII opens a new cluster without asking utf8proc, so "\r\n"
    // counts as two clusters here. state lets utf8proc pair flag letters two by two.
    if (prev >= 0 && cp >= 0x80 && !utf8proc_grapheme_break_stateful(prev, cp, &state)) {
      Cluster& c = out.back();
      c.end = i + static_cast<size_t>(len);
      if (detail::IsRegionalIndicator(first) && detail::IsRegionalIndicator(cp)) {
        // Each flag letter has width 1, so the widest-member rule below would give a flag 1 cell
        // instead of 2.
        c.cells = 2;
      } else if (w > c.cells) {
        // A cluster is as wide as its widest member, not the sum: a joined family of emoji stays
        // at 2 cells.
        c.cells = w;
      }
    } else {
      // In these cases the break function was not called, so state may still describe earlier text
      // and has to be cleared.
      if (prev < 0 || cp < 0x80) state = 0;
      out.push_back({i, i + static_cast<size_t>(len), w});
      first = cp;
    }
    prev = cp;
    i += static_cast<size_t>(len);
  }
  return out;
}

std::vector<Cluster> ClustersBySegment(std::string_view s) {
  std::vector<Cluster> out;
  detail::Segment(
      s, [](size_t, size_t) { return true; },
      [&](size_t b, size_t e, int cells) {
        // Recorded in the same form as ClustersByTables uses, so the two results can be compared
        // directly.
        out.push_back({b, e, cells});
        return true;
      });
  return out;
}

TEST(Segment, PlainSymbolsAndFlagsMeasureAsTheUnicodeTablesSay) {
  for (std::int32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // The shortcut holds only if the tables give such a symbol one cell and no special joining
    // behaviour, so the whole Unicode range is searched for an exception.
    if (!detail::IsPlainSymbol(cp)) continue;
    ASSERT_EQ(utf8proc_charwidth(cp), 1) << std::hex << cp;
    ASSERT_EQ(utf8proc_get_property(cp)->boundclass, UTF8PROC_BOUNDCLASS_OTHER) << std::hex << cp;
  }
  // These are the 26 flag letters.
  for (std::int32_t cp = 0x1F1E6; cp <= 0x1F1FF; ++cp) ASSERT_EQ(utf8proc_charwidth(cp), 1);
  for (std::int32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Pictographs may join with their neighbours, so this class is checked for two cells and for
    // the break class that allows joining.
    if (!detail::IsWidePictograph(cp)) continue;
    ASSERT_EQ(utf8proc_charwidth(cp), 2) << std::hex << cp;
    ASSERT_EQ(utf8proc_get_property(cp)->boundclass, UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC)
        << std::hex << cp;
  }

  // Random runs of characters that join, extend, break and pair around the plain ones.
  const std::vector<std::string> parts = {
      "a", " ", "\n", "─", "│", "•", "…", "–", "▔", "■", "⠿", "🇦", "🇺", "🇬", "🇧", "\u200d",
      "\ufe0f", "\u0301", "\u0600", "é", "漢", "🏎", "👩", "가", "\u1161", "\r", "\xff", "‼", "▶",
      "🏠", "🔴", "\U0001F3FD", "·", "\u00ad", "©"};
  // The fixed seed makes a failing string come up again on the next run.
  std::mt19937 rng(2027);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int n = 1 + static_cast<int>(rng() % 9);
    for (int k = 0; k < n; ++k) s += parts[rng() % parts.size()];
    // Stops at the first mismatch, where the string is printed, instead of reporting thousands of
    // related ones.
    ASSERT_EQ(ClustersBySegment(s), ClustersByTables(s)) << s;
  }
}

}  // namespace
}  // namespace lapdeck::tui
