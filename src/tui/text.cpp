// Measuring and cutting styled terminal text by the cells it occupies.
#include "tui/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tui/text_internal.hpp"

namespace lapdeck::tui {

namespace detail {

namespace {

// The bytes that, after ESC, open OSC, DCS, SOS, PM and APC: these carry free text up to a
// terminator, not a single final byte.
bool IsStringIntroducer(char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

}  // namespace

// The byte after ESC picks the grammar. A byte that does not fit is left unconsumed, so a newline
// or a fresh ESC stays for the caller to handle.
std::size_t EscapeLength(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  if (i + 1 >= n) return 1;
  auto at = [&](std::size_t j) { return static_cast<unsigned char>(s[j]); };
  char kind = s[i + 1];
  std::size_t j = i + 2;
  if (kind == '[') {
    // Parameter bytes are 0x30..0x3f: eight at a time while a whole word is made of them.
    for (std::uint64_t x; j + 8 <= n; j += 8) {
      std::memcpy(&x, s.data() + j, 8);
      // The parameter bytes share the high nibble 3, so masking the low nibbles and XORing leaves
      // zero only if all eight match; byte order is irrelevant. The last, mixed word goes to the
      // byte loop.
      if (((x & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) != 0) break;
    }
    while (j < n && at(j) >= 0x30 && at(j) <= 0x3f) ++j;
    while (j < n && at(j) >= 0x20 && at(j) <= 0x2f) ++j;
    // Without a final byte the sequence ends here: ESC [ 3 1 followed by a newline is 4 bytes
    // long.
    if (j < n && at(j) >= 0x40 && at(j) <= 0x7e) ++j;
    return j - i;
  }
  if (IsStringIntroducer(kind)) {
    // Ends at BEL or ST (ESC \).
    for (; j < n && s[j] != '\n'; ++j) {
      if (s[j] == '\a') return j + 1 - i;
      // An ESC not followed by a backslash is taken as part of the string.
      if (s[j] == '\x1b' && j + 1 < n && s[j + 1] == '\\') return j + 2 - i;
    }
    return j - i;
  }
  // Back to the byte after ESC, which may itself be an intermediate: ESC ( B is 3 bytes, ESC 7 is
  // 2.
  j = i + 1;
  while (j < n && at(j) >= 0x20 && at(j) <= 0x2f) ++j;
  if (j < n && at(j) >= 0x30 && at(j) <= 0x7e) ++j;
  return j - i;
}

std::size_t CutIndex(std::string_view line, int width) {
  std::size_t cut = 0;
  int used = 0;
  bool dropped = false;
  Segment(
      line, [](std::size_t, std::size_t) { return true; },
      [&](std::size_t, std::size_t end, int cells) {
        // A wide cluster that would straddle the edge goes whole: "ab" plus a two-cell character
        // at width 3 cuts after "ab". Clusters of 0 cells still fit once the width is used up.
        if (used + cells > width) {
          dropped = true;
          return false;
        }
        used += cells;
        cut = end;
        return true;
      });
  // With nothing dropped, escapes after the last cluster must stay too, and `cut` does not cover
  // them.
  return dropped ? cut : line.size();
}

}  // namespace detail

namespace {

// Whether eight bytes are all printable ASCII (0x20..0x7e), tested in one word: no high bit,
// no byte below 0x20, no byte equal to 0x7f.
bool AllPrintable8(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  // A borrow can mark a byte falsely only above one that truly matches, so the test of the whole
  // word against zero stays exact.
  std::uint64_t below20 = (x - kOnes * 0x20) & ~x & kHigh;
  std::uint64_t y = x ^ (kOnes * 0x7f);
  std::uint64_t is7f = (y - kOnes) & ~y & kHigh;
  return ((x & kHigh) | below20 | is7f) == 0;
}

// Printable ASCII runs are counted directly; only runs of other bytes go through grapheme
// clustering. No cluster joins across an ASCII character except onto it as a base, and what
// joins a base adds no cells, so measuring the runs apart gives the same width.
int LineWidth(std::string_view line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  int width = 0;
  std::size_t i = 0;
  while (i < n) {
    // In the bytewise loop, values under 0x20 wrap to huge unsigned numbers, so one comparison
    // checks both ends of 0x20..0x7e.
    std::size_t j = i;
    while (j + 8 <= n && AllPrintable8(p + j)) j += 8;
    while (j < n && static_cast<unsigned>(p[j] - 0x20) < 0x5fu) ++j;
    width += static_cast<int>(j - i);
    i = j;
    if (i >= n) break;
    // Tested before the control characters, since ESC is below 0x80 as well and its parameters
    // would otherwise count as text.
    if (p[i] == 0x1b) {
      i += detail::EscapeLength(line, i);
    } else if (p[i] < 0x80) {
      ++i;
    } else {
      std::size_t k = i;
      while (k < n && p[k] >= 0x80) ++k;
      detail::Segment(
          line.substr(i, k - i), [](std::size_t, std::size_t) { return true; },
          [&](std::size_t, std::size_t, int cells) {
            width += cells;
            return true;
          });
      i = k;
    }
  }
  return width;
}

bool EndsWithReset(std::string_view s) { return s.ends_with("\x1b[0m") || s.ends_with("\x1b[m"); }

}  // namespace

// Each line is measured apart; a trailing newline just adds an empty line of width 0.
int VisibleWidth(std::string_view s) {
  int widest = 0;
  while (true) {
    std::size_t nl = s.find('\n');
    widest = std::max(widest, LineWidth(s.substr(0, nl)));
    if (nl == std::string_view::npos) return widest;
    s.remove_prefix(nl + 1);
  }
}

std::string StripAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t esc = s.find('\x1b', i);
    if (esc == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, esc - i));
    // EscapeLength returns at least 1, so the loop always advances.
    i = esc + detail::EscapeLength(s, esc);
  }
  return out;
}

std::string ExpandTabs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (true) {
    std::size_t tab = s.find('\t');
    out.append(s.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    out.append(static_cast<std::size_t>(kTabWidth), ' ');
    s.remove_prefix(tab + 1);
  }
}

std::string CutVisible(std::string_view line, int width) {
  std::size_t cut = detail::CutIndex(line, std::max(width, 0));
  if (cut >= line.size()) return std::string(line);
  std::string out(line.substr(0, cut));
  // The cut may have dropped the reset that closed a style: bold "abcd" at width 2 keeps the bold
  // escape and "ab", then needs its own reset. An uncut line is returned unchanged.
  if (out.find('\x1b') != std::string::npos && !EndsWithReset(out)) out += "\x1b[0m";
  return out;
}

CodePoint DecodeCodePoint(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The bounds check comes first, so a sequence cut off by the end of the text fails here without
  // being read.
  auto cont = [&](std::size_t k, unsigned lo, unsigned hi) {
    return k < s.size() && b(k) >= lo && b(k) <= hi;
  };
  auto tail = [&](std::size_t k) { return static_cast<char32_t>(b(k) & 0x3F); };
  const unsigned c = b(i);
  if (c < 0x80) return {c, 1};
  // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms.
  if (c >= 0xC2 && c <= 0xDF && cont(i + 1, 0x80, 0xBF)) {
    return {static_cast<char32_t>(c & 0x1F) << 6 | tail(i + 1), 2};
  }
  if (c >= 0xE0 && c <= 0xEF) {
    // The second byte's range excludes overlong forms after 0xE0 and surrogates after 0xED. E2 82
    // AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF)) {
      return {static_cast<char32_t>(c & 0x0F) << 12 | tail(i + 1) << 6 | tail(i + 2), 3};
    }
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After 0xF0 this excludes values below U+10000, after 0xF4 those beyond U+10FFFF.
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF)) {
      return {static_cast<char32_t>(c & 0x07) << 18 | tail(i + 1) << 12 | tail(i + 2) << 6 |
                  tail(i + 3),
              4};
    }
  }
  return {kReplacementChar, 1};
}

// The branches follow the payload each length holds: 7, 11, 16 and 21 bits. U+00E9 becomes C3 A9.
void AppendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace lapdeck::tui
