// Styled text: colours adapted to the terminal, bold, padding, a rounded border, a fixed width;
// and laying out blocks of text side by side, stacked, or centred in an area.
#include "tui/style.hpp"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tui/terminfo.hpp"
#include "tui/text.hpp"
#include "tui/text_internal.hpp"

namespace lapdeck::tui {

namespace {

// Closes each painted line in Render, so a colour never runs over the newline or into a block that
// JoinHorizontal sets beside it.
constexpr std::string_view kReset = "\x1b[0m";

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Takes exactly six hex digits in either case, with or without one leading "#"; anything else
// gives nullopt, which AppendColor treats as no colour. "#1a2B3c" gives 26, 43, 60.
std::optional<Rgb> ParseHex(std::string_view hex) {
  if (hex.starts_with('#')) hex.remove_prefix(1);
  if (hex.size() != 6) return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    char c = hex[static_cast<std::size_t>(i)];
    if (c >= '0' && c <= '9') {
      v[i] = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v[i] = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v[i] = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
  }
  return Rgb{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
}

// Squared distance orders colours just as the true distance does, so no root is needed; the
// largest value, 3 * 255 * 255, fits an int.
int Distance(Rgb a, Rgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The xterm 6x6x6 cube and grey ramp; the first 16 entries are left out because terminals
// re-theme them.
int Nearest256(Rgb c) {
  static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  // Picks the nearest cube level by cutting half-way between neighbours: 48 and 115 split 0, 95
  // and 135, and from there the levels are 40 apart. 154 gives 2 (135) and 155 gives 3 (175).
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  int ri = level(c.r), gi = level(c.g), bi = level(c.b);
  Rgb cube{kLevels[static_cast<std::size_t>(ri)], kLevels[static_cast<std::size_t>(gi)],
           kLevels[static_cast<std::size_t>(bi)]};
  int avg = (c.r + c.g + c.b) / 3;
  // The ramp has 24 greys, 8 + 10 * n. The cap keeps a near-white average from giving an index
  // past 255, the last palette entry.
  int grey = avg > 238 ? 23 : std::max(0, (avg - 3) / 10);
  int gv = 8 + 10 * grey;
  // Grey wins only when strictly nearer, so a tie stays with the cube. #808080 is 147 away from
  // its cube colour (135 each) but exactly grey 12, so it gives 244; white matches the cube
  // exactly and gives 231.
  if (Distance(c, Rgb{gv, gv, gv}) < Distance(c, cube)) return 232 + grey;
  return 16 + 36 * ri + 6 * gi + bi;
}

int Nearest16(Rgb c) {
  // The order matters: an index here is the terminal's colour number, which AppendColor turns into
  // an SGR code.
  static constexpr std::array<Rgb, 16> kBasic = {{{0, 0, 0},
                                                  {128, 0, 0},
                                                  {0, 128, 0},
                                                  {128, 128, 0},
                                                  {0, 0, 128},
                                                  {128, 0, 128},
                                                  {0, 128, 128},
                                                  {192, 192, 192},
                                                  {128, 128, 128},
                                                  {255, 0, 0},
                                                  {0, 255, 0},
                                                  {255, 255, 0},
                                                  {0, 0, 255},
                                                  {255, 0, 255},
                                                  {0, 255, 255},
                                                  {255, 255, 255}}};
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (Distance(c, kBasic[static_cast<std::size_t>(i)]) <
        Distance(c, kBasic[static_cast<std::size_t>(best)])) {
      best = i;
    }
  }
  return best;
}

// Adds one colour's SGR parameters to those already gathered. An unset or malformed colour, or a
// profile without colours, adds nothing, and Sgr relies on that to see whether there is anything
// to send.
void AppendColor(std::string& params, const std::optional<std::string>& hex, bool background,
                 ColorProfile profile) {
  if (!hex || profile == ColorProfile::None) return;
  auto rgb = ParseHex(*hex);
  if (!rgb) return;
  // The separator waits until the colour has parsed: a stray ";" would leave an empty parameter,
  // which terminals read as 0, a reset.
  if (!params.empty()) params += ';';
  switch (profile) {
    case ColorProfile::TrueColor:
      params += background ? "48;2;" : "38;2;";
      params +=
          std::to_string(rgb->r) + ';' + std::to_string(rgb->g) + ';' + std::to_string(rgb->b);
      break;
    case ColorProfile::Ansi256:
      params += background ? "48;5;" : "38;5;";
      params += std::to_string(Nearest256(*rgb));
      break;
    default: {
      int i = Nearest16(*rgb);
      // Colours 8 to 15 are the bright ones, with codes 60 higher. Pure red is index 9, so it
      // gives 91 as foreground and 101 as background.
      int base = (background ? 40 : 30) + (i >= 8 ? 60 : 0);
      params += std::to_string(base + i % 8);
      break;
    }
  }
}

// Bold in pure red under TrueColor gives the parameters "1;38;2;255;0;0". Bold does not depend on
// the profile, so it is kept even where no colours are drawn.
std::string Sgr(const std::optional<std::string>& fg, const std::optional<std::string>& bg,
                bool bold, ColorProfile profile) {
  std::string params;
  if (bold) params = "1";
  AppendColor(params, fg, false, profile);
  AppendColor(params, bg, true, profile);
  // An escape sequence without parameters would itself be a reset, so a plain style must give no
  // sequence at all. Render takes the empty string to mean that there is nothing to close either.
  if (params.empty()) return {};
  return "\x1b[" + params + "m";
}

// The pieces are views into `text`, which must outlive them. There is at least one line: empty
// text gives one empty line, and a final newline gives an empty last line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    std::size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

// Owned copies, so that Render can keep wrapped and unwrapped lines in the same kind of vector.
std::vector<std::string> SplitLineStrings(std::string_view text) {
  std::vector<std::string> out;
  for (auto l : SplitLines(text)) out.emplace_back(l);
  return out;
}

// Byte offset just past the first glyph, with any escape sequences in front of it included.
// Without a glyph it is the whole length, so a caller that cuts here always moves on.
std::size_t FirstClusterEnd(std::string_view s) {
  std::size_t end = s.size();
  detail::Segment(
      s, [](std::size_t, std::size_t) { return true; },
      [&](std::size_t, std::size_t e, int) {
        end = e;
        return false;
      });
  return end;
}

// Greedy word wrap at spaces; words wider than the width are broken at cell boundaries.
void WrapLine(std::string_view line, int width, std::vector<std::string>& out) {
  std::string cur;
  int curWidth = 0;
  // Tells whether `cur` is a line under way. Emptiness can't tell: a leading space makes an empty
  // first word, and the line it opens must keep that space.
  bool open = false;
  std::size_t start = 0;
  // A start equal to the size is still a turn: it yields the empty word after a trailing space, or
  // the only word of an empty line. After the last word the start is put past the size to end the
  // loop.
  while (start <= line.size()) {
    std::size_t sp = line.find(' ', start);
    std::string_view word = line.substr(start, sp == std::string_view::npos ? sp : sp - start);
    start = sp == std::string_view::npos ? line.size() + 1 : sp + 1;
    int ww = VisibleWidth(word);
    if (open && curWidth + 1 + ww <= width) {
      cur += ' ';
      cur += word;
      curWidth += 1 + ww;
      continue;
    }
    if (open) out.push_back(std::move(cur));
    bool broken = false;
    while (ww > width) {
      std::size_t cut = detail::CutIndex(word, width);
      // Without this the cut would take nothing off the word and the loop would never end; the
      // glyph goes out on a line of its own, wider than asked.
      if (cut == 0) cut = FirstClusterEnd(word);  // a wide character in a 1-cell width
      out.emplace_back(word.substr(0, cut));
      word.remove_prefix(cut);
      ww = VisibleWidth(word);
      broken = true;
    }
    // A word used up entirely by the cuts leaves no line open, or an extra blank line would follow
    // it. An empty word that was never cut is a real one and does open a line. A remainder stays
    // open, so the next word may join it.
    open = !(broken && word.empty());
    if (!open) continue;
    cur.assign(word);
    curWidth = ww;
  }
  if (open) out.push_back(std::move(cur));
}

// Inner resets would end this style early; the style starts again after each of them.
void AppendReapplied(std::string& out, std::string_view line, std::string_view prefix) {
  if (prefix.empty()) {
    out += line;
    return;
  }
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t esc = line.find('\x1b', i);
    if (esc == std::string_view::npos) {
      out += line.substr(i);
      return;
    }
    std::size_t len = detail::EscapeLength(line, esc);
    out += line.substr(i, esc + len - i);
    std::string_view seq = line.substr(esc, len);
    // Only a bare reset counts. This is the form Render itself writes, so a styled piece nested in
    // a styled line hands back to the outer style when it ends.
    if (seq == "\x1b[0m" || seq == "\x1b[m") out += prefix;
    i = esc + len;
  }
}

// -1 means not chosen yet; CurrentColorProfile replaces it on first use.
std::atomic<int> gProfile{-1};
std::atomic<bool> gLight{false};
std::atomic<int> gGlyphs{static_cast<int>(GlyphSet::Unicode)};

// Console fallbacks are the glyph itself where the console font has it.
constexpr GlyphFallback kGlyphs[] = {
    {"🏠", "/\\", "/\\"}, {"🏆", "\\/", "\\/"}, {"📅", "[]", "[]"},    {"🏁", "|>", "|>"},
    {"👤", "o/", "o/"},   {"🔴", "()", "()"},   {"🟢", "()", "()"}, {"🟡", "()", "()"},
    {"🔵", "()", "()"},   {"📻", "[]", "[]"},   {"🌧", "/", "/"},   {"▔", "─", "-"},
    {"╭", "┌", "+"},     {"╮", "┐", "+"},     {"╰", "└", "+"},      {"╯", "┘", "+"},
    {"∙", ".", "."},     {"●", "*", "*"},     {"○", "o", "o"},      {"⠋", "|", "|"},
    {"⠙", "/", "/"},     {"⠹", "-", "-"},     {"⠸", "\\", "\\"},    {"⠼", "|", "|"},
    {"⠴", "/", "/"},     {"⠦", "-", "-"},     {"⠧", "\\", "\\"},    {"⠇", "|", "|"},
    {"⠏", "/", "/"},     {"─", "─", "-"},     {"━", "━", "="},      {"│", "│", "|"},
    {"┃", "┃", "|"},     {"█", "█", "#"},     {"═", "═", "="},      {"║", "║", "|"},
    {"╔", "╔", "+"},     {"╗", "╗", "+"},     {"╚", "╚", "+"},      {"╝", "╝", "+"},
    {"▁", "▁", "_"},     {"▂", "▂", "_"},     {"▃", "▃", "."},      {"▄", "▄", "o"},
    {"▅", "▅", "o"},     {"▆", "▆", "O"},     {"▇", "▇", "O"},      {"▲", "▲", "^"},
    {"▼", "▼", "v"},     {"▸", "▸", ">"},     {"↑", "↑", "^"},      {"↓", "↓", "v"},
    {"←", "←", "<"},     {"→", "→", ">"},     {"↖", "↖", "\\"},     {"↗", "↗", "/"},
    {"↘", "↘", "\\"},    {"↙", "↙", "/"},     {"·", "·", "."},      {"•", "•", "*"},
    {"…", "…", "~"},     {"°", "°", "o"},     {"✓", "✓", "v"},      {"⚠", "!", "!"},
    {"☀", "*", "*"},
};

// Matches the whole cluster byte for byte. The entry it points to lives as long as the program.
const GlyphFallback* FindGlyph(std::string_view g) {
  for (const auto& f : kGlyphs) {
    if (f.glyph == g) return &f;
  }
  return nullptr;
}

// A flag's letters: U+1F1E6 is "A".
bool FlagLetters(std::string_view cluster, std::string& out) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(cluster.data());
  std::string letters;
  std::size_t i = 0;
  while (i < cluster.size()) {
    std::int32_t cp = 0;
    auto len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(cluster.size() - i), &cp);
    // Invalid UTF-8 gives a negative length, which must not reach the index.
    if (len <= 0 || !detail::IsRegionalIndicator(cp)) return false;
    letters += static_cast<char>('A' + (cp - 0x1F1E6));
    i += static_cast<std::size_t>(len);
  }
  if (letters.size() != 2) return false;
  out += letters;
  return true;
}

// A negative count gives no blanks; cast to size_t unclamped, it would ask for a huge string.
std::string Spaces(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

// Cells before a block placed in `gap` spare cells at `pos`; an odd cell goes after the block.
int Lead(int gap, Position pos) {
  // Rounds the share after the block and takes it from the gap. With 3 spare cells at Center, 1.5
  // rounds to 2 after, leaving 1 before.
  return gap - static_cast<int>(std::lround(static_cast<double>(gap) * (1.0 - pos)));
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

ColorProfile DetectColorProfile() {
  // An unset variable and an empty one look the same to ColorProfileFor, while the terminfo lookup
  // gets TERM as it is, null included.
  auto env = [](const char* name) -> std::string_view {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
  };
  const char* term = std::getenv("TERM");
  return ColorProfileFor(env("NO_COLOR"), env("COLORTERM"), env("TERM"), LookUpTermInfo(term));
}

void SetColorProfile(ColorProfile p) { gProfile.store(static_cast<int>(p)); }

GlyphSet DetectGlyphSet() {
  // A program starts in the "C" locale, so without this call nl_langinfo would not report the
  // user's character set. It changes the locale of the whole process.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  std::string cs = codeset ? codeset : "";
  std::transform(cs.begin(), cs.end(), cs.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Comes before the TERM tests, since a console that isn't in UTF-8 can take only ASCII.
  if (cs != "utf-8" && cs != "utf8") return GlyphSet::Ascii;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "linux") == 0) return GlyphSet::Console;
  // A type without colours is an old hardware terminal (vt100 and its kin): no emoji there.
  auto info = LookUpTermInfo(term);
  // A terminal type without an entry is taken to draw everything.
  if (info && info->colors <= 0) return GlyphSet::Console;
  return GlyphSet::Unicode;
}

void SetLightBackground(bool light) { gLight.store(light); }

bool LightBackground() { return gLight.load(); }

void SetGlyphSet(GlyphSet g) { gGlyphs.store(static_cast<int>(g)); }

GlyphSet CurrentGlyphSet() { return static_cast<GlyphSet>(gGlyphs.load()); }

std::span<const GlyphFallback> GlyphTable() { return kGlyphs; }

// A glyph missing from the table comes back unchanged, even for Ascii; FoldGlyphs is the one that
// puts "?" in its place.
std::string_view Glyph(std::string_view glyph, GlyphSet set) {
  if (set == GlyphSet::Unicode) return glyph;
  const GlyphFallback* f = FindGlyph(glyph);
  if (f == nullptr) return glyph;
  return set == GlyphSet::Console ? f->console : f->ascii;
}

std::string FoldGlyphs(std::string_view text, GlyphSet set) {
  if (set == GlyphSet::Unicode) return std::string(text);
  std::string out;
  out.reserve(text.size());
  detail::Segment(
      text,
      [&](std::size_t b, std::size_t e) {
        out.append(text.substr(b, e - b));
        return true;
      },
      [&](std::size_t b, std::size_t e, int cells) {
        std::string_view c = text.substr(b, e - b);
        // ASCII needs no lookup and is kept in each set.
        if (static_cast<unsigned char>(c[0]) < 0x80) {
          out.append(c);
        } else if (const GlyphFallback* f = FindGlyph(c)) {
          out.append(set == GlyphSet::Console ? f->console : f->ascii);
        } else if (FlagLetters(c, out)) {
          // done: a flag reads as its two letters
        } else if (set == GlyphSet::Ascii) {
          out.append(static_cast<std::size_t>(cells), '?');
        } else {
          out.append(c);
        }
        return true;
      });
  return out;
}

ColorProfile CurrentColorProfile() {
  int p = gProfile.load();
  if (p < 0) {
    p = static_cast<int>(DetectColorProfile());
    int unset = -1;
    // If another thread stored a profile during detection, the exchange fails and puts that value
    // in `unset`. Taking it over keeps callers in agreement, and an explicit SetColorProfile isn't
    // overwritten.
    if (!gProfile.compare_exchange_strong(unset, p)) p = unset;
  }
  return static_cast<ColorProfile>(p);
}

// The text is stored unchecked; a malformed colour is left out only when Render builds its
// sequence.
Style Style::Foreground(std::string_view hex) const {
  Style s = *this;
  s.fg_ = std::string(hex);
  return s;
}

Style Style::Background(std::string_view hex) const {
  Style s = *this;
  s.bg_ = std::string(hex);
  return s;
}

Style Style::Bold(bool on) const {
  Style s = *this;
  s.bold_ = on;
  return s;
}

Style Style::ReverseWithoutColor(bool on) const {
  Style s = *this;
  s.reverseNoColor_ = on;
  return s;
}

// Negative padding counts as 0, so Render's widths never shrink below the text.
Style Style::Padding(int left, int right) const {
  Style s = *this;
  s.padLeft_ = std::max(left, 0);
  s.padRight_ = std::max(right, 0);
  return s;
}

Style Style::PaddingLeft(int n) const { return Padding(n, padRight_); }

Style Style::PaddingRight(int n) const { return Padding(padLeft_, n); }

Style Style::RoundedBorder(bool on) const {
  Style s = *this;
  s.border_ = on;
  return s;
}

Style Style::BorderForeground(std::string_view hex) const {
  Style s = *this;
  s.borderFg_ = std::string(hex);
  return s;
}

Style Style::Width(int w) const {
  Style s = *this;
  s.width_ = std::max(w, 0);
  return s;
}

std::string Style::Render(std::string_view raw) const {
  // Read once, so that the text and border of one block use the same profile.
  ColorProfile profile = CurrentColorProfile();
  std::string expanded;
  std::string_view text = raw;
  // Widths are measured and lines wrapped below, so tabs must be blanks by now. `text` then views
  // `expanded`, which has to live as long as it.
  if (raw.find('\t') != std::string_view::npos) text = expanded = ExpandTabs(raw);
  // The fixed width holds the padding (the border comes outside), as screens laid out for
  // lipgloss expect.
  const int textWidth = width_ > 0 ? width_ - padLeft_ - padRight_ : 0;
  std::vector<std::string> lines;
  if (textWidth > 0) {
    for (auto l : SplitLines(text)) WrapLine(l, textWidth, lines);
  } else {
    lines = SplitLineStrings(text);
  }
  std::vector<int> widths;
  // Starting from the text width pads short text out to the fixed width. There is at least one
  // line, so a negative start is raised to 0 or more.
  int widest = textWidth;
  for (const auto& l : lines) {
    widths.push_back(VisibleWidth(l));
    widest = std::max(widest, widths.back());
  }
  const bool white = fg_ && !bg_ && (*fg_ == "#FFFFFF" || *fg_ == "#ffffff");
  // Dropping the foreground from the prefix is what leaves the default, or the enclosing block's
  // colour, in force; bold stays.
  std::string prefix = Sgr(white && LightBackground() ? std::nullopt : fg_, bg_, bold_, profile);
  if (reverseNoColor_ && profile == ColorProfile::None) prefix += "\x1b[7m";
  std::vector<std::string> styled;
  styled.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string body = Spaces(padLeft_);
    AppendReapplied(body, lines[i], prefix);
    // Fills up to the widest line, then adds the right padding: a 2-cell line in a block 5 wide
    // with right padding 1 gets 4 blanks. They come before the reset, so they take the background.
    body += Spaces(widest - widths[i] + padRight_);
    if (!prefix.empty() && !body.empty()) body = prefix + body + std::string(kReset);
    styled.push_back(std::move(body));
  }
  if (border_) {
    // The border has its own sequence and reset, so it takes neither the text's background nor its
    // bold.
    const std::string b = Sgr(borderFg_, std::nullopt, false, profile);
    auto paint = [&](std::string s) { return b.empty() ? s : b + s + std::string(kReset); };
    // Cells between the side lines. The border adds one on each side, so a style of width 20 comes
    // out 22 wide.
    const int inner = widest + padLeft_ + padRight_;
    auto glyph = [](std::string_view g) { return std::string(Glyph(g)); };
    const std::string side = paint(glyph("│"));
    for (auto& l : styled) l = side + l + side;
    styled.insert(styled.begin(), paint(glyph("╭") + Repeat(Glyph("─"), inner) + glyph("╮")));
    styled.push_back(paint(glyph("╰") + Repeat(Glyph("─"), inner) + glyph("╯")));
  }
  std::string out;
  for (std::size_t i = 0; i < styled.size(); ++i) {
    if (i > 0) out += '\n';
    out += styled[i];
  }
  return out;
}

// Pads every block to the same height with empty rows, then joins row by row. A single block is
// returned as it is, without padding.
std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  if (blocks.size() == 1) return blocks[0];
  std::vector<std::vector<std::string_view>> split;
  std::vector<int> widths;
  std::size_t tallest = 0;
  for (const auto& b : blocks) {
    split.push_back(SplitLines(b));
    widths.push_back(VisibleWidth(b));
    tallest = std::max(tallest, split.back().size());
  }
  for (auto& lines : split) {
    std::size_t extra = tallest - lines.size();
    // Unlike Lead, this rounds the share before the block, so at Center an odd row goes above: 3
    // spare rows give 2 above and 1 below.
    auto above = static_cast<std::size_t>(std::lround(static_cast<double>(extra) * pos));
    above = std::min(above, extra);
    lines.insert(lines.begin(), above, std::string_view());
    lines.insert(lines.end(), extra - above, std::string_view());
  }
  std::string out;
  for (std::size_t row = 0; row < tallest; ++row) {
    if (row > 0) out += '\n';
    for (std::size_t b = 0; b < split.size(); ++b) {
      std::string_view l = split[b][row];
      out += l;
      // The last block is padded too, so all rows come out equally wide and the result can be
      // framed or joined again.
      out += Spaces(widths[b] - VisibleWidth(l));
    }
  }
  return out;
}

// The blocks' lines go into one list and are aligned one by one, so lines of the same block may
// shift differently. A single block is returned unpadded.
std::string JoinVertical(Position pos, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  if (blocks.size() == 1) return blocks[0];
  std::vector<std::string_view> lines;
  int widest = 0;
  for (const auto& b : blocks) {
    for (auto l : SplitLines(b)) {
      lines.push_back(l);
      widest = std::max(widest, VisibleWidth(l));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    int gap = widest - VisibleWidth(lines[i]);
    int left = Lead(gap, pos);
    out += Spaces(left);
    out += lines[i];
    out += Spaces(gap - left);
  }
  return out;
}

std::string Place(int width, int height, Position hpos, Position vpos, const std::string& block) {
  std::vector<std::string_view> lines = SplitLines(block);
  const int blockWidth = VisibleWidth(block);
  std::vector<std::string> rows;
  for (auto l : lines) {
    // A block as wide as the area or wider keeps its lines as they are; its shorter lines are not
    // filled up either.
    if (blockWidth >= width) {
      rows.emplace_back(l);
      continue;
    }
    // Each line is placed by its own width: centred in 10 cells, a 6-cell line starts after 2
    // blanks and a 2-cell line after 4.
    int gap = width - VisibleWidth(l);
    int left = Lead(gap, hpos);
    rows.push_back(Spaces(left) + std::string(l) + Spaces(gap - left));
  }
  // Zero or negative for a block that fills the area or is taller; no row is then added or cut.
  int extra = height - static_cast<int>(rows.size());
  if (extra > 0) {
    int above = Lead(extra, vpos);
    // As wide as the wider of block and area, so blank rows also cover a block that sticks out.
    std::string blank = Spaces(std::max(blockWidth, width));
    rows.insert(rows.begin(), static_cast<std::size_t>(above), blank);
    rows.insert(rows.end(), static_cast<std::size_t>(extra - above), blank);
  }
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += '\n';
    out += rows[i];
  }
  return out;
}

}  // namespace lapdeck::tui
