// What the terminal's terminfo entry says it can do (libtinfo), and the colour profile that
// follows from it and the environment.
#include "tui/terminfo.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "tui/style.hpp"

// Last: term.h names every capability with a macro ("lines", "tab", ...).
// clang-format off
#include <term.h>
// clang-format on

namespace lapdeck::tui {
namespace {

bool HasFlag(const char* name) {
  // A boolean in most entries; some write RGB as a number or a string.
  if (tigetflag(name) > 0) return true;
  if (tigetnum(name) > 0) return true;
  char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

}  // namespace

std::optional<TermInfo> LookUpTermInfo(const char* term) {
  if (term == nullptr || *term == '\0') return std::nullopt;
  TERMINAL* before = cur_term;
  int err = 0;
  // -1: the entry alone, no descriptor asked for sizes.
  if (setupterm(term, -1, &err) != 0) {
    set_curterm(before);
    return std::nullopt;
  }
  TermInfo info;
  info.colors = std::max(tigetnum("colors"), 0);
  info.directColor = HasFlag("RGB") || HasFlag("Tc");
  char* cup = tigetstr("cup");
  info.cursorAddress = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  TERMINAL* ours = cur_term;
  set_curterm(before);
  del_curterm(ours);
  return info;
}

ColorProfile ColorProfileFor(std::string_view noColor, std::string_view colorTerm,
                             std::string_view term, const std::optional<TermInfo>& info) {
  if (!noColor.empty() || term.empty() || term == "dumb") return ColorProfile::None;
  std::string ct(colorTerm);
  std::transform(ct.begin(), ct.end(), ct.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool claimsDirect = ct == "truecolor" || ct == "24bit";
  const bool screen = term.starts_with("screen");
  if (!info) {
    // No entry to ask: the name is all there is.
    if (claimsDirect && !screen) return ColorProfile::TrueColor;
    if (term.find("256color") != std::string_view::npos) return ColorProfile::Ansi256;
    return ColorProfile::Ansi16;
  }
  if (info->colors <= 0) return ColorProfile::None;
  // ncurses' direct-colour entries count 2^24 colours.
  if (info->directColor || info->colors >= (1 << 24)) return ColorProfile::TrueColor;
  if (claimsDirect && !screen) return ColorProfile::TrueColor;
  if (info->colors >= 256) return ColorProfile::Ansi256;
  return ColorProfile::Ansi16;
}

}  // namespace lapdeck::tui
