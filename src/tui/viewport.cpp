// A scrollable viewport over lines of text, with the usual pager keys and the mouse wheel.
#include "tui/viewport.hpp"

#include <algorithm>

#include "tui/text.hpp"

namespace lapdeck::tui {

// A negative height becomes 0, so MaxYOffset cannot exceed the number of lines.
Viewport::Viewport(int width, int height) : width_(width), height_(std::max(height, 0)) {}

// The scroll position is kept: callers resize on every terminal resize and expect to stay put.
void Viewport::SetHeight(int h) { height_ = std::max(h, 0); }

void Viewport::SetContent(const std::string& content) {
  lines_.clear();
  std::size_t start = 0;
  while (true) {
    std::size_t nl = content.find('\n', start);
    std::size_t end = nl == std::string::npos ? content.size() : nl;
    // A "\r\n" line end must not leave a carriage return inside the drawn line.
    std::size_t len = end - start;
    if (len > 0 && content[end - 1] == '\r') --len;
    // Tabs are expanded here so that padding to the width measures what shows.
    std::string_view line = std::string_view(content).substr(start, len);
    lines_.push_back(line.find('\t') == std::string_view::npos ? std::string(line)
                                                               : ExpandTabs(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  total_ = static_cast<int>(lines_.size());
  if (yOffset_ > TotalLines() - 1) GotoBottom();
}

void Viewport::SetLineCount(int n) {
  lines_.clear();
  total_ = std::max(n, 0);
  if (yOffset_ > TotalLines() - 1) GotoBottom();
}

int Viewport::MaxYOffset() const { return std::max(0, TotalLines() - height_); }

void Viewport::SetYOffset(int y) { yOffset_ = std::clamp(y, 0, MaxYOffset()); }

void Viewport::ScrollDown(int n) {
  if (AtBottom() || n <= 0 || total_ == 0) return;
  SetYOffset(yOffset_ + n);
}

void Viewport::ScrollUp(int n) {
  if (AtTop() || n <= 0 || total_ == 0) return;
  SetYOffset(yOffset_ - n);
}

void Viewport::GotoBottom() { yOffset_ = MaxYOffset(); }

double Viewport::ScrollPercent() const {
  if (height_ >= TotalLines()) return 1.0;
  // The early return makes the divisor positive; the clamp covers an offset beyond the maximum.
  double v = static_cast<double>(yOffset_) / static_cast<double>(TotalLines() - height_);
  return std::clamp(v, 0.0, 1.0);
}

Cmd Viewport::Update(const Msg& msg) {
  if (const auto* key = As<KeyMsg>(msg)) {
    const std::string k = key->String();
    if (k == "up" || k == "k") {
      ScrollUp(1);
    } else if (k == "down" || k == "j") {
      ScrollDown(1);
    } else if (k == "u" || k == "ctrl+u") {
      HalfPageUp();
    } else if (k == "d" || k == "ctrl+d") {
      HalfPageDown();
    } else if (k == "pgup" || k == "b") {
      PageUp();
    } else if (k == "pgdown" || k == " " || k == "f") {
      PageDown();
    }
  } else if (const auto* mouse = As<MouseMsg>(msg)) {
    // A wheel step counts once, as a press; other mouse actions do not scroll.
    if (mouse->action == MouseAction::Press) {
      if (mouse->button == MouseButton::WheelUp) ScrollUp(3);
      if (mouse->button == MouseButton::WheelDown) ScrollDown(3);
    }
  }
  return {};
}

std::string Viewport::View() const {
  std::string out;
  for (int row = 0; row < height_; ++row) {
    if (row > 0) out += '\n';
    int i = yOffset_ + row;
    if (i < 0 || i >= static_cast<int>(lines_.size())) {
      out.append(static_cast<std::size_t>(std::max(width_, 0)), ' ');
      continue;
    }
    const std::string& line = lines_[static_cast<std::size_t>(i)];
    std::string cut = CutVisible(line, width_);
    int w = VisibleWidth(cut);
    out += cut;
    out.append(static_cast<std::size_t>(std::max(width_ - w, 0)), ' ');
  }
  return out;
}

}  // namespace lapdeck::tui
