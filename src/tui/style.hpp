// Styled text: colours adapted to the terminal, bold, padding, a rounded border, a fixed width;
// and laying out blocks of text side by side, stacked, or centred in an area.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lapdeck::tui {

enum class ColorProfile { None, Ansi16, Ansi256, TrueColor };

// From the environment and the terminal's terminfo entry (terminfo.hpp, ColorProfileFor).
ColorProfile DetectColorProfile();
// The profile Render uses. Set once at start-up (tests set it explicitly).
void SetColorProfile(ColorProfile p);
ColorProfile CurrentColorProfile();

// On a light background white text on no background of its own would vanish: it is drawn in
// the terminal's default foreground instead (inside a styled block, in that block's colour).
void SetLightBackground(bool light);
bool LightBackground();

// What the terminal can draw: everything; the Linux console's font (no emoji, braille, rounded
// corners or U+2594); or ASCII alone (a character set other than UTF-8).
enum class GlyphSet { Unicode, Console, Ascii };

// From the locale (setlocale(LC_CTYPE, "") and its codeset), TERM=linux, and terminal types
// without colours (Console). Call before threads.
GlyphSet DetectGlyphSet();
// The set Glyph and the renderer use; Unicode until set.
void SetGlyphSet(GlyphSet g);
GlyphSet CurrentGlyphSet();

// A glyph the program draws and what stands in for it, each as wide as the glyph.
struct GlyphFallback {
  std::string_view glyph, console, ascii;
};
std::span<const GlyphFallback> GlyphTable();

// `glyph` as the set draws it: itself, or its fallback from the table.
std::string_view Glyph(std::string_view glyph, GlyphSet set = CurrentGlyphSet());
// Every glyph of `text` as the set draws it, escape sequences kept. A flag's regional indicators
// become their letters; for Ascii, other glyphs the table lacks become "?" per cell, so widths
// stay.
std::string FoldGlyphs(std::string_view text, GlyphSet set = CurrentGlyphSet());

// An immutable set of text attributes. Every setter returns a changed copy.
// Colours are "#RRGGBB" texts.
class Style {
 public:
  Style Foreground(std::string_view hex) const;
  Style Background(std::string_view hex) const;
  Style Bold(bool on = true) const;
  // Reverse video where no colours are drawn (NO_COLOR), so a highlight still stands out.
  Style ReverseWithoutColor(bool on = true) const;
  Style Padding(int left, int right) const;  // horizontal padding only
  Style PaddingLeft(int n) const;
  Style PaddingRight(int n) const;
  Style RoundedBorder(bool on = true) const;  // "╭─╮│╰╯"
  Style BorderForeground(std::string_view hex) const;
  // The block's width inside the border, padding included (as in lipgloss): the text is
  // word-wrapped at w minus the padding and shorter lines are padded; 0 = unset.
  Style Width(int w) const;

  // Renders `text` in this style. Tabs become kTabWidth blanks (text.hpp), as in lipgloss.
  // Lines are split at "\n"; when there are several they are padded
  // with spaces to the widest (before padding). Colours and bold apply to every character of
  // every line (also after styled pieces inside `text` reset theirs); padding adds blank cells in
  // the background colour; a border frames the padded block in the border colour.
  std::string Render(std::string_view text) const;

  const std::optional<std::string>& foreground() const { return fg_; }
  const std::optional<std::string>& background() const { return bg_; }
  bool bold() const { return bold_; }

 private:
  std::optional<std::string> fg_, bg_, borderFg_;
  bool bold_ = false;
  bool reverseNoColor_ = false;
  bool border_ = false;
  int padLeft_ = 0, padRight_ = 0;
  int width_ = 0;
};

// Where blocks line up: 0 = top/left, 0.5 = centre, 1 = bottom/right.
using Position = double;
inline constexpr Position Top = 0.0, Left = 0.0, Center = 0.5, Bottom = 1.0, Right = 1.0;

// Blocks side by side, aligned by `pos` (Top pads shorter blocks at the bottom); every block is
// first padded to its own widest line.
std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks);
// Blocks stacked; lines narrower than the widest are aligned by `pos` and padded with spaces.
std::string JoinVertical(Position pos, const std::vector<std::string>& blocks);
// `block` placed in a width x height area at (hpos, vpos), the rest filled with blanks.
// A block wider or taller than the area is returned unchanged in that dimension.
std::string Place(int width, int height, Position hpos, Position vpos, const std::string& block);

}  // namespace lapdeck::tui
