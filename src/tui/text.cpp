#include "tui/text.hpp"

#include <algorithm>
#include <cstring>

#include "tui/text_internal.hpp"

namespace lapdeck::tui {

namespace detail {

namespace {

bool IsStringIntroducer(char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

}  // namespace

std::size_t EscapeLength(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  if (i + 1 >= n) return 1;
  auto at = [&](std::size_t j) { return static_cast<unsigned char>(s[j]); };
  char kind = s[i + 1];
  std::size_t j = i + 2;
  if (kind == '[') {
    while (j < n && at(j) >= 0x30 && at(j) <= 0x3f) ++j;
    while (j < n && at(j) >= 0x20 && at(j) <= 0x2f) ++j;
    if (j < n && at(j) >= 0x40 && at(j) <= 0x7e) ++j;
    return j - i;
  }
  if (IsStringIntroducer(kind)) {
    // Ends at BEL or ST (ESC \).
    for (; j < n && s[j] != '\n'; ++j) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == '\x1b' && j + 1 < n && s[j + 1] == '\\') return j + 2 - i;
    }
    return j - i;
  }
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
        if (used + cells > width) {
          dropped = true;
          return false;
        }
        used += cells;
        cut = end;
        return true;
      });
  return dropped ? cut : line.size();
}

}  // namespace detail

namespace {

int LineWidth(std::string_view line) {
  bool plain = true;
  for (char c : line) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) {
      plain = false;
      break;
    }
  }
  if (plain) return static_cast<int>(line.size());
  int width = 0;
  detail::Segment(
      line, [](std::size_t, std::size_t) { return true; },
      [&](std::size_t, std::size_t, int cells) {
        width += cells;
        return true;
      });
  return width;
}

bool EndsWithReset(std::string_view s) { return s.ends_with("\x1b[0m") || s.ends_with("\x1b[m"); }

}  // namespace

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
    i = esc + detail::EscapeLength(s, esc);
  }
  return out;
}

std::string CutVisible(std::string_view line, int width) {
  std::size_t cut = detail::CutIndex(line, std::max(width, 0));
  if (cut >= line.size()) return std::string(line);
  std::string out(line.substr(0, cut));
  if (out.find('\x1b') != std::string::npos && !EndsWithReset(out)) out += "\x1b[0m";
  return out;
}

}  // namespace lapdeck::tui
