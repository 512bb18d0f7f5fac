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

// The first `width` cells of one line, never cutting inside an escape sequence or a wide
// character; styling is reset after the cut when the cut dropped anything styled.
std::string CutVisible(std::string_view line, int width);

}  // namespace lapdeck::tui
