// Turns successive frames into the bytes that bring the terminal from one to the next. Pure: it
// remembers the last frame it drew and writes nothing itself.
#include "tui/renderer.hpp"

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "tui/text_internal.hpp"

namespace lapdeck::tui {
namespace {

std::vector<std::string_view> SplitLines(std::string_view frame) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t end = frame.find('\n', start);
    std::string_view line = frame.substr(start, end == frame.npos ? frame.npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == frame.npos) break;
    start = end + 1;
  }
  return lines;
}

bool IsControl(unsigned char c) { return (c < 0x20 && c != 0x1b) || c == 0x7f; }

bool HasControl(std::string_view line) {
  for (char c : line) {
    if (IsControl(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// Tabs become blanks and other control bytes go, so that the cursor ends where the cut
// measured; escape sequences pass whole (an OSC may end with BEL).
std::string Clean(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c == 0x1b) {
      std::size_t len = detail::EscapeLength(line, i);
      out.append(line.substr(i, len));
      i += len;
      continue;
    }
    if (c == '\t') {
      out.append(static_cast<std::size_t>(kTabWidth), ' ');
    } else if (!IsControl(c)) {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

void MoveTo(std::string& out, int row, int column = 0) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(column + 1);
  out += 'H';
}

// One grapheme cluster of a line, and the styling in force where it is drawn.
struct Cell {
  std::string_view text;
  int width;
  size_t style;  // index into the line's styles
};

struct LineCells {
  std::vector<Cell> cells;
  std::vector<std::string> styles;  // each the SGR sequences since the last reset, as written
};

bool IsReset(std::string_view esc) { return esc == "\x1b[0m" || esc == "\x1b[m"; }

// The cells of a line that holds only text and SGR sequences; false for anything else (other
// escapes, zero-width clusters), whose line is then written whole.
bool CellsOf(std::string_view line, LineCells& out) {
  out.cells.clear();
  out.styles.assign(1, std::string());
  bool plain = true;
  detail::Segment(
      line,
      [&](size_t b, size_t e) {
        std::string_view esc = line.substr(b, e - b);
        if (esc.size() < 3 || esc[1] != '[' || esc.back() != 'm') return plain = false;
        std::string next = IsReset(esc) ? std::string() : out.styles.back() + std::string(esc);
        out.styles.push_back(std::move(next));
        return true;
      },
      [&](size_t b, size_t e, int width) {
        if (width <= 0) return plain = false;
        out.cells.push_back({line.substr(b, e - b), width, out.styles.size() - 1});
        return true;
      });
  return plain;
}

// The bytes that turn `before` into `after` on row `row` by writing only the cells between the
// first and the last that differ; empty when the lines do not line up cell for cell.
std::string ChangedCells(std::string_view before, std::string_view after, int row) {
  thread_local LineCells a, b;
  if (!CellsOf(before, a) || !CellsOf(after, b) || a.cells.size() != b.cells.size()) return {};
  const size_t n = a.cells.size();
  size_t first = n, last = 0;
  int column = 0, firstColumn = 0;
  for (size_t i = 0; i < n; ++i) {
    const Cell& x = a.cells[i];
    const Cell& y = b.cells[i];
    if (x.width != y.width) return {};
    if (x.text != y.text || a.styles[x.style] != b.styles[y.style]) {
      if (first == n) {
        first = i;
        firstColumn = column;
      }
      last = i;
    }
    column += x.width;
  }
  if (first == n) return {};
  std::string out;
  MoveTo(out, row, firstColumn);
  std::string_view style;  // every write before this one ended unstyled
  for (size_t i = first; i <= last; ++i) {
    std::string_view want = b.styles[b.cells[i].style];
    if (want != style) {
      if (want.starts_with(style)) {
        out += want.substr(style.size());
      } else {
        out += "\x1b[0m";
        out += want;
      }
      style = want;
    }
    out += b.cells[i].text;
  }
  if (!style.empty()) out += "\x1b[0m";
  return out;
}

}  // namespace

void Renderer::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  repaint_ = true;
}

std::string Renderer::Render(std::string_view frame) {
  if (width_ <= 0 || height_ <= 0) return {};
  std::string frameCopy(frame);
  std::vector<std::string_view> rows = SplitLines(frameCopy);
  if (rows.size() > static_cast<size_t>(height_)) {
    rows.erase(rows.begin(), rows.end() - height_);
  }
  const bool full = repaint_;
  const GlyphSet glyphs = CurrentGlyphSet();
  std::string out;
  if (full) out += "\x1b[H\x1b[2J";
  std::vector<std::string> next(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Cutting costs more than comparing; an unchanged line keeps its cut.
    if (!full && i < raw_.size() &&
        std::string_view(frame_).substr(raw_[i].first, raw_[i].second) == rows[i]) {
      next[i] = std::move(lines_[i]);
      continue;
    }
    // A terminal that cannot draw a glyph gets its stand-in, of the same width.
    std::string folded;
    std::string_view row = rows[i];
    if (glyphs != GlyphSet::Unicode) row = folded = FoldGlyphs(row, glyphs);
    next[i] = HasControl(row) ? CutVisible(Clean(row), width_) : CutVisible(row, width_);
    const std::string& line = next[i];
    if (full ? line.empty() : (i < lines_.size() && lines_[i] == line)) continue;
    if (!full && i < lines_.size()) {
      // A clock or a counter changes a few cells of a long line.
      std::string cells = ChangedCells(lines_[i], line, static_cast<int>(i));
      if (!cells.empty() && cells.size() < line.size()) {
        out += cells;
        continue;
      }
    }
    MoveTo(out, static_cast<int>(i));
    out += line;
    // Close the line's styling so it cannot colour the erased rest or the next line.
    if (line.find('\x1b') != std::string::npos && !line.ends_with("\x1b[0m")) out += "\x1b[0m";
    // A full-width line leaves the cursor on its last cell, where erasing would eat that cell.
    if (!full && VisibleWidth(line) < width_) out += "\x1b[K";
  }
  if (!full && rows.size() < lines_.size()) {
    MoveTo(out, static_cast<int>(rows.size()));
    out += "\x1b[J";
  }
  lines_ = std::move(next);
  raw_.resize(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    raw_[i] = {static_cast<size_t>(rows[i].data() - frameCopy.data()), rows[i].size()};
  }
  frame_ = std::move(frameCopy);
  repaint_ = false;
  if (out.empty()) return {};
  return std::string(kSyncBegin) + out + std::string(kSyncEnd);
}

}  // namespace lapdeck::tui
