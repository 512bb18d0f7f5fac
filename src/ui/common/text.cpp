// Text fitting for every screen: widths by code point or by cell, padding, cutting, wrapping,
// columns and the help line.
#include "ui/common/text.hpp"

#include <algorithm>
#include <cmath>

#include "tui/text.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {

namespace {

// Byte offset after the first n code points (or the size).
size_t byteOffsetOf(std::string_view s, int n) {
  // Relies on each decoded length covering a whole code point, so the offset lands on a boundary.
  // An n of zero or less gives 0.
  size_t i = 0;
  for (int k = 0; k < n && i < s.size(); ++k) i += tui::DecodeCodePoint(s, i).length;
  return i;
}

}  // namespace

int codePointCount(std::string_view s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); i += tui::DecodeCodePoint(s, i).length) ++n;
  return n;
}

std::string truncate(std::string_view s, int max) {
  if (codePointCount(s) <= max) return std::string(s);
  // The ellipsis counts as one of the max code points: "abcdef" with a max of 4 keeps three and
  // gives "abc…". With a max of 1 there is room for nothing else.
  if (max <= 1) return "…";
  return std::string(s.substr(0, byteOffsetOf(s, max - 1))) + "…";
}

std::string padRight(std::string_view s, int width) {
  if (width < 0) width = 0;
  int n = codePointCount(s);
  // "abc" at width 5 gains two blanks; at width 2 it falls through and is cut to "ab", with no
  // ellipsis to show the loss.
  if (n < width) return std::string(s) + std::string(static_cast<size_t>(width - n), ' ');
  return std::string(s.substr(0, byteOffsetOf(s, width)));
}

std::string padLeft(std::string_view s, int width) {
  if (width < 0) width = 0;
  int n = codePointCount(s);
  if (n < width) return std::string(static_cast<size_t>(width - n), ' ') + std::string(s);
  return std::string(s.substr(0, byteOffsetOf(s, width)));
}

std::string padRightNoCut(std::string_view s, int width) {
  // The max with 0 matters: a negative count would turn into a huge unsigned length.
  return std::string(s) + std::string(std::max(0, width - codePointCount(s)), ' ');
}

std::string padRightVisible(std::string_view s, int width) {
  int w = tui::VisibleWidth(s);
  if (w < width) return std::string(s) + std::string(static_cast<size_t>(width - w), ' ');
  return std::string(s);
}

std::string padLeftVisible(std::string_view s, int width) {
  int w = tui::VisibleWidth(s);
  if (w < width) return std::string(static_cast<size_t>(width - w), ' ') + std::string(s);
  return std::string(s);
}

namespace {

std::string renderHint(const std::string& h) {
  size_t sp = h.find(' ');
  // Without a blank, or with one in front, there is no key to set apart, so the whole hint is
  // drawn as description.
  if (sp == std::string::npos || sp == 0) return styleHelpDesc.Render(h);
  // "q quit" gives a key "q" and a description "quit". The blank is put back between them, so the
  // drawn hint is as wide as the plain one that fitHelpBar measures.
  return styleHelpKey.Render(std::string_view(h).substr(0, sp)) + " " +
         styleHelpDesc.Render(std::string_view(h).substr(sp + 1));
}

}  // namespace

std::string helpBar(const std::vector<std::string>& hints) {
  std::string line;
  // Five code points wide. fitHelpBar counts the same 5 between hints, so both must change
  // together.
  const std::string sep = styleMuted.Render("  │  ");
  for (size_t i = 0; i < hints.size(); ++i) {
    if (i > 0) line += sep;
    line += renderHint(hints[i]);
  }
  return styleHelp.Render(line);
}

namespace {

std::string fitHelpBar(const std::vector<std::string>& hints, int width) {
  // The padding of styleHelp takes a cell at each side.
  const int room = std::max(width, 40) - 2;
  // Starts with one empty line, so back() is valid and an empty hint list still renders one line.
  std::vector<std::vector<std::string>> lines(1);
  int used = 0;
  for (const auto& h : hints) {
    const int w = codePointCount(h);
    // At width 40 the room is 38: hints of 20 and 14 code points need 20 + 5 + 14 = 39, so the
    // second starts a new line. A hint wider than the room still gets a line of its own.
    if (!lines.back().empty() && used + 5 + w > room) {
      lines.emplace_back();
      used = 0;
    }
    used += (lines.back().empty() ? 0 : 5) + w;
    lines.back().push_back(h);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += helpBar(lines[i]);
  }
  return out;
}

// One cached help line: text is the result, and the other fields together are the key it was built
// for.
struct HelpLines {
  std::vector<std::string> hints;
  int width;
  tui::ColorProfile profile;
  tui::GlyphSet glyphs;
  // Compared by address, so another palette is noticed only if it is another object.
  const Palette* palette;
  std::string text;
};

}  // namespace

std::string helpBar(const std::vector<std::string>& hints, int width) {
  // Before the first size is known there is nothing to fit.
  if (width <= 0) return helpBar(hints);
  // Every frame draws the help lines of its screen; they are built once per hints and width (and
  // per look: colours, palette, glyphs).
  thread_local std::vector<HelpLines> built;
  const tui::ColorProfile profile = tui::CurrentColorProfile();
  const tui::GlyphSet glyphs = tui::CurrentGlyphSet();
  const Palette* palette = &CurrentPalette();
  for (const HelpLines& h : built) {
    // The cheap comparisons come first; the hint texts are compared only when all else matches.
    if (h.width == width && h.profile == profile && h.glyphs == glyphs && h.palette == palette &&
        h.hints == hints) {
      return h.text;
    }
  }
  // Drops the entry built first, so resizing the window cannot grow the cache without end.
  if (built.size() >= 32) built.erase(built.begin());
  built.push_back({hints, width, profile, glyphs, palette, fitHelpBar(hints, width)});
  return built.back().text;
}

std::vector<std::string> wrapWords(std::string_view text, int width) {
  width = std::max(width, 1);
  std::vector<std::string> out;
  std::string cur;
  int curWidth = 0;
  size_t start = 0;
  // The last word sets start to size() + 1, which ends the loop. A start equal to size() is still
  // valid and yields an empty word after a trailing blank.
  while (start <= text.size()) {
    size_t sp = text.find(' ', start);
    std::string_view word = text.substr(start, sp == std::string_view::npos ? sp : sp - start);
    start = sp == std::string_view::npos ? text.size() + 1 : sp + 1;
    // Runs of blanks give empty words, so they collapse into a single break.
    if (word.empty()) continue;
    int ww = tui::VisibleWidth(word);
    // At width 10, "fast lap" takes 4 + 1 + 3 = 8 cells; adding "time" would need 13, so it opens
    // the next line.
    if (curWidth > 0 && curWidth + 1 + ww <= width) {
      cur += ' ';
      cur += word;
      curWidth += 1 + ww;
      continue;
    }
    if (curWidth > 0) out.push_back(std::move(cur));
    cur.clear();
    curWidth = 0;
    // A word wider than the line is cut at cell boundaries, the only place left to break it.
    while (ww > width) {
      std::string piece = tui::CutVisible(word, width);
      // A character of two cells does not fit a width of 1. Taking one whole code point anyway
      // keeps the loop moving.
      if (piece.empty()) piece = std::string(word.substr(0, tui::DecodeCodePoint(word, 0).length));
      out.push_back(piece);
      word.remove_prefix(piece.size());
      ww = tui::VisibleWidth(word);
    }
    // The rest of a cut word stays open as the current line, so the next word can still join it.
    if (!word.empty()) {
      cur.assign(word);
      curWidth = ww;
    }
  }
  // An empty or all-blank text gives one empty line, so the result is never empty.
  if (curWidth > 0 || out.empty()) out.push_back(std::move(cur));
  return out;
}

int lineCount(std::string_view text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string divider(int width) { return styleMuted.Render(repeat("─", width <= 0 ? 40 : width)); }

std::string codePointSlice(std::string_view s, int from, int n) {
  // Negative arguments count as 0 and a start past the end gives an empty text. From "abcdef",
  // from 2 and n 3 give "cde".
  const size_t begin = byteOffsetOf(s, std::max(from, 0));
  const std::string_view rest = s.substr(begin);
  return std::string(rest.substr(0, byteOffsetOf(rest, std::max(n, 0))));
}

std::string fitCell(std::string_view text, int width) {
  if (codePointCount(text) > width) return "--";
  return std::string(text);
}

std::string formatFitted(const char* format, std::optional<double> v, int width) {
  if (!v || !std::isfinite(*v)) return "--";
  // The width is checked after formatting, so sign and decimals count: 101.5 in "%.3f" is
  // "101.500", seven code points, and a width of 6 gives "--".
  return fitCell(Sprintf(format, *v), width);
}

std::string joinColumns(const std::vector<std::string>& cells) {
  std::string out;
  for (const auto& c : cells) {
    out += "  ";
    out += c;
  }
  return out;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace lapdeck::ui
