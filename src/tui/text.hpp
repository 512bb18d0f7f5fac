// Measuring and cutting styled terminal text by the cells it occupies.
#pragma once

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

}  // namespace lapdeck::tui
