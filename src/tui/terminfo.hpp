// What the terminal's terminfo entry says it can do (libtinfo), and the colour profile that
// follows from it and the environment.
#pragma once

#include <optional>
#include <string_view>

namespace lapdeck::tui {

struct TermInfo {
  int colors = 0;              // "colors"; 0 when the entry has none
  bool directColor = false;    // "RGB" (or tmux's "Tc"): 24-bit colour sequences are understood
  bool cursorAddress = false;  // "cup"
};

// The entry for `term`; nothing when the system has no entry of that name.
std::optional<TermInfo> LookUpTermInfo(const char* term);

enum class ColorProfile;

// The profile from NO_COLOR, COLORTERM, TERM and the entry (nothing when unknown). COLORTERM is
// believed unless the entry contradicts it: no colours at all, or a GNU screen type without
// RGB (screen re-encodes what it is sent for the type it claims, so 24-bit colour goes wrong).
ColorProfile ColorProfileFor(std::string_view noColor, std::string_view colorTerm,
                             std::string_view term, const std::optional<TermInfo>& info);

}  // namespace lapdeck::tui
