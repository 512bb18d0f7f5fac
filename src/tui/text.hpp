// Measuring and cutting styled terminal text by the cells it occupies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lapdeck::tui {

// Cells the text occupies once drawn: escape sequences count nothing, wide and emoji
// grapheme clusters two, a flag (regional-indicator pair) two, combining marks and ZWJ nothing.
// For several lines, the widest line.
int VisibleWidth(std::string_view s);

// The text without its escape sequences.
std::string StripAnsi(std::string_view s);

// Cells a tab stands for once expanded (lipgloss's choice): terminals would jump to the next
// tab stop, which no width measurement can know.
inline constexpr int kTabWidth = 4;

// The text with every tab replaced by kTabWidth blanks, so its measured width is what shows.
std::string ExpandTabs(std::string_view s);

// The first `width` cells of one line, never cutting inside an escape sequence or a wide
// character; styling is reset after the cut when the cut dropped anything styled.
std::string CutVisible(std::string_view line, int width);

// One code point of UTF-8 text and the bytes it took.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

// The code point that starts at s[i] (i < s.size()). A byte that does not begin a well-formed
// sequence (a stray continuation, a cut sequence, an overlong form, a surrogate, beyond
// U+10FFFF) reads as one U+FFFD, one byte long, so broken text is walked, measured and cut
// without reading past its end.
CodePoint DecodeCodePoint(std::string_view s, std::size_t i);

// Appends the UTF-8 form of cp.
void AppendCodePoint(std::string& out, char32_t cp);

}  // namespace lapdeck::tui
