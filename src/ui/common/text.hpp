// Text fitting for every screen: widths by code point or by cell, padding, cutting, wrapping,
// columns and the help line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/common/sprintf.hpp"

namespace lapdeck::ui {

// Plain text, by code points.
int codePointCount(std::string_view s);
std::string truncate(std::string_view s, int max);
std::string padRight(std::string_view s, int width);
std::string padLeft(std::string_view s, int width);
// "%-Ns": padded by code points, a longer text kept whole.
std::string padRightNoCut(std::string_view s, int width);
// Styled text, by visible width; never cut.
std::string padRightVisible(std::string_view s, int width);
std::string padLeftVisible(std::string_view s, int width);
// Code points [from, from + n) of plain text.
std::string codePointSlice(std::string_view s, int from, int n);
std::string repeat(std::string_view s, int n);
// The text, or "--" when it has more than `width` code points: a number cut to its column would
// read as another number, and one let through would push the row out of its panel.
std::string fitCell(std::string_view text, int width);
// A number in `format` (printf, one double), or "--" when absent, not finite or wider than
// `width` code points.
std::string formatFitted(const char* format, std::optional<double> v, int width);
// A table row: each cell after two blanks.
std::string joinColumns(const std::vector<std::string>& cells);

std::string helpBar(const std::vector<std::string>& hints);
// The help line for a screen `width` cells wide (at least 40): the hints flow onto further
// lines, never split, rather than run past the edge. A width of 0 (not known yet) gives one line.
std::string helpBar(const std::vector<std::string>& hints, int width);
// Plain text in lines of at most `width` cells, broken at blanks; a word wider than a line is cut.
std::vector<std::string> wrapWords(std::string_view text, int width);
// Lines of a text: one more than its "\n".
int lineCount(std::string_view text);
std::string divider(int width);

}  // namespace lapdeck::ui
