// A scrollable viewport over lines of text, with the usual pager keys and the mouse wheel.
#pragma once

#include <string>
#include <vector>

#include "tui/runtime.hpp"

namespace lapdeck::tui {

class Viewport {
 public:
  Viewport() = default;
  Viewport(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  void SetWidth(int w) { width_ = w; }
  void SetHeight(int h);

  // Splits at "\n" and expands tabs; if the offset now lies past the last line, goes to the
  // bottom.
  void SetContent(const std::string& content);
  // For content its owner keeps and draws itself: only how many lines it has, for the scroll
  // position and the keys (View() then draws blank rows). Goes to the bottom as SetContent does.
  void SetLineCount(int n);
  int TotalLines() const { return total_; }
  int YOffset() const { return yOffset_; }
  void SetYOffset(int y);  // clamped to 0..max

  void ScrollDown(int n);  // nothing at the bottom
  void ScrollUp(int n);    // nothing at the top
  void HalfPageDown() { ScrollDown(height_ / 2); }
  void HalfPageUp() { ScrollUp(height_ / 2); }
  void PageDown() { ScrollDown(height_); }
  void PageUp() { ScrollUp(height_); }
  void GotoTop() { yOffset_ = 0; }
  void GotoBottom();

  bool AtTop() const { return yOffset_ <= 0; }
  bool AtBottom() const { return yOffset_ >= MaxYOffset(); }
  // 0..1; 1 when everything fits.
  double ScrollPercent() const;

  // Default keys: "up"/"k" and "down"/"j" one line; "u"/"ctrl+u" and "d"/"ctrl+d" half a page;
  // "pgup"/"b" and "pgdown"/"f"/" " a page; the mouse wheel 3 lines a step. No command.
  Cmd Update(const Msg& msg);

  // Exactly height() lines, each padded with blanks and cut to width() cells.
  std::string View() const;

 private:
  int MaxYOffset() const;
  int width_ = 0, height_ = 0, yOffset_ = 0, total_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace lapdeck::tui
