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
      ++i;
      continue;
    }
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
