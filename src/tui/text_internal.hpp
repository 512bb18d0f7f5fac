// Walking styled text cell by cell: shared by the measuring, cutting and styling units.
#pragma once

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lapdeck::tui::detail {

// Bytes of the escape sequence that starts at s[i] (s[i] is ESC); at least 1. Sequences cut
// short by a line end or the end of the text stop there, so they never swallow a newline.
std::size_t EscapeLength(std::string_view s, std::size_t i);

// Byte index at which the first `width` cells of `line` end: right after the last whole
// grapheme cluster that fits (so escapes that precede kept text are kept), or the whole line
// when nothing has to go.
std::size_t CutIndex(std::string_view line, int width);

inline bool IsRegionalIndicator(std::int32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// Characters the screens draw all the time (accented letters, dashes, quotes, bullets, the
// ellipsis, box drawing, blocks, braille) that are one cell wide and join nothing: none extends
// a cluster or is a pictograph. Measuring them, and the pictographs below, without the Unicode
// tables keeps those tables' pages out of memory on the screens that show nothing else.
inline bool IsPlainSymbol(std::int32_t cp) {
  return (cp >= 0xA0 && cp <= 0xFF && cp != 0xA9 && cp != 0xAD && cp != 0xAE) ||
         (cp >= 0x2010 && cp <= 0x2027) || (cp >= 0x2030 && cp <= 0x203B) ||
         (cp >= 0x2500 && cp <= 0x25A0) || (cp >= 0x2800 && cp <= 0x28FF);
}

// Pictographs two cells wide (the tab icons among them). What may follow one (a joiner, a
// modifier, a variation selector) is left to the tables.
inline bool IsWidePictograph(std::int32_t cp) {
  struct Run {
    std::int32_t from, to;
  };
  static constexpr Run kRuns[] = {{0x1F300, 0x1F320}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
                                  {0x1F3A0, 0x1F3CA}, {0x1F3E0, 0x1F3F0}, {0x1F400, 0x1F43E},
                                  {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F5FB, 0x1F64F},
                                  {0x1F680, 0x1F6C5}, {0x1F947, 0x1F9FF}};
  if (cp < kRuns[0].from) return false;
  for (const Run& r : kRuns) {
    if (cp >= r.from && cp <= r.to) return true;
  }
  return false;
}

// Calls onEscape(begin, end) for every escape sequence and onCluster(begin, end, cells) for
// every grapheme cluster of `s`, in order; a callback returning false stops the walk.
// Control characters (including "\n") are clusters of 0 cells.
template <class OnEscape, class OnCluster>
void Segment(std::string_view s, OnEscape&& onEscape, OnCluster&& onCluster) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t begin = kNone;  // of the open cluster
  int cells = 0;
  std::int32_t first = -1, prev = -1, state = 0;
  // The previous character was ASCII, a plain symbol or the second of a flag's pair: a plain
  // symbol after it starts a cluster, and a flag letter after it starts a flag.
  bool plainBefore = true;
  std::size_t i = 0;
  auto flush = [&](std::size_t end) {
    if (begin == kNone) return true;
    bool more = onCluster(begin, end, cells);
    begin = kNone;
    return more;
  };
  while (i < n) {
    unsigned char c = p[i];
    if (c == 0x1b) {
      if (!flush(i)) return;
      std::size_t len = EscapeLength(s, i);
      if (!onEscape(i, i + len)) return;
      i += len;
      prev = -1;
      continue;
    }
    if (c < 0x80) {
      // Nothing joins onto the cluster before an ASCII character, so it always starts one.
      if (!flush(i)) return;
      begin = i;
      cells = (c >= 0x20 && c < 0x7f) ? 1 : 0;
      first = prev = c;
      state = 0;
      plainBefore = true;
      ++i;
      continue;
    }
    std::int32_t cp = 0;
    auto len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(n - i), &cp);
    if (len <= 0) {  // a stray byte: terminals draw one replacement cell
      if (!flush(i)) return;
      begin = i;
      cells = 1;
      prev = -1;
      plainBefore = true;
      ++i;
      continue;
    }
    const bool flagLetter = IsRegionalIndicator(cp);
    const bool wide = IsWidePictograph(cp);
    if ((prev < 0 || plainBefore) && (IsPlainSymbol(cp) || flagLetter || wide)) {
      if (!flush(i)) return;
      begin = i;
      cells = wide ? 2 : 1;  // a flag letter alone is one cell; its pair makes two
      first = prev = cp;
      state = 0;
      plainBefore = !flagLetter && !wide;  // a flag's first letter waits for its second
      i += static_cast<std::size_t>(len);
      continue;
    }
    if (flagLetter && !plainBefore && begin != kNone && first == prev &&
        IsRegionalIndicator(prev)) {
      cells = 2;  // the second letter: the pair is one flag
      prev = cp;
      state = 0;
      plainBefore = true;
      i += static_cast<std::size_t>(len);
      continue;
    }
    plainBefore = false;
    int w = utf8proc_charwidth(cp);
    if (prev >= 0 && !utf8proc_grapheme_break_stateful(prev, cp, &state)) {
      if (IsRegionalIndicator(first) && IsRegionalIndicator(cp)) {
        cells = 2;
      } else if (w > cells) {
        cells = w;
      }
    } else {
      if (!flush(i)) return;
      if (prev < 0) state = 0;
      begin = i;
      cells = w;
      first = cp;
    }
    prev = cp;
    i += static_cast<std::size_t>(len);
  }
  flush(n);
}

}  // namespace lapdeck::tui::detail
