// Decodes the bytes a terminal sends into key and mouse messages. Pure: no I/O and no clock,
// so the caller decides when a lone ESC has waited long enough.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tui/runtime.hpp"

namespace lapdeck::tui {

using InputEvent = std::variant<KeyMsg, MouseMsg>;

// How long a lone ESC (or the start of a sequence) waits for the rest before it counts as typed.
inline constexpr std::chrono::milliseconds kEscTimeout{50};

// Understands the CSI and SS3 forms of xterm, VTE terminals, kitty's legacy mode, tmux, rxvt and
// the Linux console (with modifier parameters), xterm's modifyOtherKeys and CSI-u keys, bracketed
// paste, and SGR and X10 mouse reports. Unknown sequences are dropped, never typed as text.
class InputDecoder {
 public:
  // Decodes every complete event in the bytes fed so far; an incomplete tail is kept for the
  // next call.
  std::vector<InputEvent> Feed(std::string_view bytes);

  // Whether bytes wait for more: a lone ESC, a partial sequence or character, an open paste.
  bool Pending() const { return !buf_.empty() || inPaste_; }

  // The wait ran out (no byte for kEscTimeout): a lone ESC becomes "esc", "ESC [" and "ESC O"
  // become alt+"[" and alt+"O", other partial sequences are dropped. An open paste keeps waiting
  // for its end marker, since a paste may arrive slowly.
  std::vector<InputEvent> Expire();

 private:
  enum class Step { Done, NeedMore };
  Step DecodeOne(std::vector<InputEvent>& out);
  Step DecodeEscape(std::vector<InputEvent>& out);
  Step DecodePaste(std::vector<InputEvent>& out);

  std::string buf_;
  size_t pos_ = 0;
  bool inPaste_ = false;
  std::string paste_;
};

}  // namespace lapdeck::tui
