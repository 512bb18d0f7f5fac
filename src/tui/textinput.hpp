// A single-line text input with a prompt, placeholder, character limit and horizontal scrolling.
#pragma once

#include <string>

#include "tui/runtime.hpp"
#include "tui/style.hpp"

namespace lapdeck::tui {

// What the "ctrl+v" command brings back: the clipboard's text, empty when no clipboard tool
// (wl-paste, xclip, xsel) exists or the first one found failed or took too long.
struct ClipboardPasteMsg {
  std::string text;
};

class TextInput {
 public:
  std::string prompt = "> ";
  std::string placeholder;
  int charLimit = 0;  // in characters; 0 = none
  int width = 0;      // display cells for the text; 0 = as wide as the text
  Style promptStyle, textStyle;
  Style placeholderStyle = Style().Foreground("#6B6B7A");

  void Focus() { focused_ = true; }
  void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }

  const std::string& Value() const { return value_; }
  void SetValue(const std::string& v);   // cut to charLimit, cursor at the end
  int Position() const { return pos_; }  // cursor, in characters
  void SetCursor(int pos);
  void CursorStart();
  void CursorEnd();

  // While focused: typed and pasted text is inserted; editing keys: "left"/"ctrl+b",
  // "right"/"ctrl+f", "alt+left"/"ctrl+left"/"alt+b", "alt+right"/"ctrl+right"/"alt+f",
  // "backspace"/"ctrl+h", "delete"/"ctrl+d", "alt+backspace"/"ctrl+w", "alt+delete"/"alt+d",
  // "ctrl+k", "ctrl+u", "home"/"ctrl+a", "end"/"ctrl+e", and "ctrl+v" pasting the system
  // clipboard (returns a command that reads it; its message is inserted when it comes back).
  Cmd Update(const Msg& msg);

  // The prompt, then the visible part of the text with a cursor cell (reverse video while
  // focused), or the placeholder. With a width, the part after the prompt is width + 1 cells:
  // the text's cells and one more for a cursor standing after the last character.
  std::string View() const;

 private:
  std::string value_;  // UTF-8
  int pos_ = 0;
  int offset_ = 0;  // first character shown when the text is wider than `width`
  bool focused_ = false;
};

}  // namespace lapdeck::tui
