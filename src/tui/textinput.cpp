// A single-line text input with a prompt, placeholder, character limit and horizontal scrolling.
#include "tui/textinput.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>

#include "tui/text_internal.hpp"

// Edits a line of UTF-8 text as code points and draws the part that fits. SetValue, SetCursor and
// a focused Update decode value_, change the text or the cursor, and end with FitOffset, so that
// offset_ follows each edit; View only reads that state. pos_ and offset_ count code points, not
// bytes, while widths count terminal cells. Ctrl+v changes nothing by itself: it returns a command
// that runs ReadClipboard, and the text arrives as a ClipboardPasteMsg in a later Update.
extern char** environ;

namespace lapdeck::tui {

namespace {

using Runes = std::u32string;

Runes Decode(std::string_view s) {
  Runes out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    std::int32_t cp = 0;
    auto len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (len <= 0) {
      // A bad byte yields one replacement character and moves on by one byte, otherwise the loop
      // would stall on it: "a", 0xFF, "b" gives three code points.
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(static_cast<char32_t>(cp));
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::string Encode(std::u32string_view runes) {
  std::string out;
  // Four bytes is the longest UTF-8 sequence, and utf8proc adds no terminator, so the returned
  // length decides how much is appended.
  utf8proc_uint8_t buf[4];
  for (char32_t c : runes) {
    auto n = utf8proc_encode_char(static_cast<std::int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

// The common characters are measured without the Unicode tables, as styled text is.
int Cells(char32_t c) {
  const auto cp = static_cast<std::int32_t>(c);
  if (cp >= 0x20 && cp < 0x7f) return 1;
  if (detail::IsPlainSymbol(cp)) return 1;
  if (detail::IsWidePictograph(cp)) return 2;
  // The tables give 0 for combining marks, so "e" followed by U+0301 fills one cell although the
  // cursor takes two steps over it.
  return utf8proc_charwidth(cp);
}

int Cells(std::u32string_view runes) {
  int w = 0;
  for (char32_t c : runes) w += Cells(c);
  return w;
}

bool IsSpace(char32_t c) {
  // Tab to carriage return and U+0085 are control characters by category, so the space-separator
  // test below would miss them.
  if (c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0) return true;
  return utf8proc_category(static_cast<std::int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

// Inserted text: line breaks and tabs become blanks, other control characters and
// undecodable bytes are dropped, so nothing can reach the terminal as a command.
Runes Sanitize(std::string_view text) {
  Runes out;
  Runes in = Decode(text);
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    // Only the line feed of a "\r\n" pair leaves a blank: "a\r\nb" becomes "a b", not "a  b". A
    // lone "\r" still gives its own blank.
    if (c == U'\r' && i + 1 < in.size() && in[i + 1] == U'\n') continue;
    // This test has to precede the category test, which would drop these three as control
    // characters.
    if (c == U'\t' || c == U'\n' || c == U'\r') {
      out.push_back(U' ');
    } else if (c != U'\uFFFD' &&
               utf8proc_category(static_cast<std::int32_t>(c)) != UTF8PROC_CATEGORY_CC) {
      out.push_back(c);
    }
  }
  return out;
}

// Looks at the raw text, because Sanitize would already have turned a tab into a blank.
bool HasControl(std::string_view text) {
  for (char32_t c : Decode(text)) {
    if (utf8proc_category(static_cast<std::int32_t>(c)) == UTF8PROC_CATEGORY_CC) return true;
  }
  return false;
}

// The first clipboard tool found on PATH, run without a shell; its output when it succeeds.
std::optional<std::string> ReadClipboard() {
  // Each row is a whole argument list, ended by the null that posix_spawnp needs; five columns fit
  // the longest, xclip.
  static const char* const kTools[][5] = {
      {"wl-paste", "--no-newline", nullptr},
      {"xclip", "-selection", "clipboard", "-o", nullptr},
      {"xsel", "--clipboard", "--output", nullptr},
  };
  constexpr auto kLimit = std::chrono::seconds(2);
  constexpr std::size_t kMaxBytes = 1 << 20;
  for (const auto& tool : kTools) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the tool; the copy made on its descriptor 1 stays
    // open.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc =
        posix_spawnp(&pid, tool[0], &actions, nullptr, const_cast<char* const*>(tool), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, read would never report end of file, even after the
    // tool had exited.
    close(fds[1]);
    // Only a tool that cannot be started passes the turn to the next. One that starts and then
    // fails ends the search below.
    if (rc != 0) {
      close(fds[0]);
      continue;
    }
    std::string out;
    bool timedOut = false;
    // The deadline is fixed once per tool, so interrupted polls and slow trickles of output use up
    // the same two seconds.
    auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timedOut = true;
        break;
      }
      pollfd pfd{fds[0], POLLIN, 0};
      int ready = poll(&pfd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        timedOut = ready == 0;
        break;
      }
      char buf[4096];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > kMaxBytes) {
        // Too much output is treated like a timeout: the tool is killed and nothing is returned,
        // rather than a text cut at the limit.
        timedOut = true;
        break;
      }
    }
    close(fds[0]);
    // The kill comes before waitpid, which would otherwise wait for a tool that is still running.
    // The wait also reaps the child, so no zombie is left.
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Index of the first character shown so that the character under the cursor (or the cursor
// cell after the text) stays inside `width` cells; a shorter tail pulls the window back.
int FitOffset(const Runes& v, int pos, int offset, int width) {
  const int n = static_cast<int>(v.size());
  if (width <= 0 || Cells(v) <= width) return 0;
  // With "abcdefgh", width 5 and the cursor at 8, offset 0 grows to 3 and shows "defgh". Moving
  // the cursor to 1 clamps it to 1. If the text shrinks to six characters at offset 3, the second
  // loop pulls it back to 1, where five cells fill the box.
  offset = std::clamp(offset, 0, pos);
  auto span = [&](int from, int to) {
    return Cells(std::u32string_view(v).substr(static_cast<std::size_t>(from),
                                               static_cast<std::size_t>(to - from)));
  };
  // After the last character nothing is added for the cursor, as View draws that cell beyond
  // `width`.
  const int through = pos < n ? pos + 1 : n;  // the cursor's character must be shown
  while (offset < pos && span(offset, through) > width) ++offset;
  while (offset > 0 && span(offset - 1, n) <= width) --offset;
  return offset;
}

// The reset ends all styling, so View renders the text before and after the cursor separately.
std::string Reverse(std::string_view ch) { return "\x1b[7m" + std::string(ch) + "\x1b[0m"; }

}  // namespace

// Works without focus too. What is stored is the sanitized text, so Value() can differ from the
// argument.
void TextInput::SetValue(const std::string& v) {
  Runes r = Sanitize(v);
  if (charLimit > 0 && static_cast<int>(r.size()) > charLimit) {
    r.resize(static_cast<std::size_t>(charLimit));
  }
  value_ = Encode(r);
  pos_ = static_cast<int>(r.size());
  offset_ = FitOffset(r, pos_, offset_, width);
}

void TextInput::SetCursor(int pos) {
  Runes r = Decode(value_);
  // The size itself is a valid position: the cursor then stands after the last character.
  pos_ = std::clamp(pos, 0, static_cast<int>(r.size()));
  offset_ = FitOffset(r, pos_, offset_, width);
}

void TextInput::CursorStart() { SetCursor(0); }

void TextInput::CursorEnd() { SetCursor(static_cast<int>(Decode(value_).size())); }

Cmd TextInput::Update(const Msg& msg) {
  // A clipboard answer that arrives after Blur is dropped here as well.
  if (!focused_) return {};
  Runes v = Decode(value_);
  int pos = std::clamp(pos_, 0, static_cast<int>(v.size()));
  // Text beyond the limit is cut, not refused: with a limit of 10 and 8 characters present, "abc"
  // inserts "ab".
  auto insert = [&](std::string_view text) {
    Runes add = Sanitize(text);
    if (charLimit > 0) {
      int room = charLimit - static_cast<int>(v.size());
      if (room <= 0) return;
      if (static_cast<int>(add.size()) > room) add.resize(static_cast<std::size_t>(room));
    }
    v.insert(static_cast<std::size_t>(pos), add);
    pos += static_cast<int>(add.size());
  };
  // Skips blanks, then the word: in "foo bar ", position 8 goes to 4.
  auto wordStartBefore = [&](int i) {
    while (i > 0 && IsSpace(v[static_cast<std::size_t>(i - 1)])) --i;
    while (i > 0 && !IsSpace(v[static_cast<std::size_t>(i - 1)])) --i;
    return i;
  };
  // Stops at the end of a word, not at the start of the next: in "foo bar ", position 3 goes to 7.
  auto wordEndAfter = [&](int i) {
    const int n = static_cast<int>(v.size());
    while (i < n && IsSpace(v[static_cast<std::size_t>(i)])) ++i;
    while (i < n && !IsSpace(v[static_cast<std::size_t>(i)])) ++i;
    return i;
  };
  auto erase = [&](int from, int to) {
    v.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  };
  // The length before any edit. A branch reads it before its single erase, so it is never used
  // stale.
  const int n = static_cast<int>(v.size());
  Cmd cmd;
  if (const auto* paste = As<ClipboardPasteMsg>(msg)) {
    insert(paste->text);
  } else if (const auto* key = As<KeyMsg>(msg)) {
    const std::string k = key->String();
    // Tested before typed keys, since a paste may hold line breaks, which Sanitize turns into
    // blanks, while a typed key with a control character is refused whole.
    if (key->paste) {
      insert(key->runes);
    } else if (key->name.empty() && !key->alt && !key->runes.empty()) {
      // A typed key carrying control characters is a stray sequence, not text.
      if (!HasControl(key->runes)) insert(key->runes);
    } else if (k == "left" || k == "ctrl+b") {
      pos = std::max(pos - 1, 0);
    } else if (k == "right" || k == "ctrl+f") {
      pos = std::min(pos + 1, n);
    } else if (k == "alt+left" || k == "ctrl+left" || k == "alt+b") {
      pos = wordStartBefore(pos);
    } else if (k == "alt+right" || k == "ctrl+right" || k == "alt+f") {
      pos = wordEndAfter(pos);
    } else if (k == "backspace" || k == "ctrl+h") {
      if (pos > 0) {
        --pos;
        erase(pos, pos + 1);
      }
    } else if (k == "delete" || k == "ctrl+d") {
      if (pos < n) erase(pos, pos + 1);
    } else if (k == "alt+backspace" || k == "ctrl+w") {
      int from = wordStartBefore(pos);
      erase(from, pos);
      pos = from;
    } else if (k == "alt+delete" || k == "alt+d") {
      erase(pos, wordEndAfter(pos));
    } else if (k == "ctrl+k") {
      erase(pos, n);
    } else if (k == "ctrl+u") {
      erase(0, pos);
      pos = 0;
    } else if (k == "home" || k == "ctrl+a") {
      pos = 0;
    } else if (k == "end" || k == "ctrl+e") {
      pos = n;
    } else if (k == "ctrl+v") {
      // Reading can take seconds, so it is left to the command. The lambda captures nothing and so
      // does not depend on this object's lifetime; a failed read inserts an empty text.
      cmd = Cmd([] { return Msg(ClipboardPasteMsg{ReadClipboard().value_or("")}); });
    }
  }
  value_ = Encode(v);
  pos_ = pos;
  offset_ = FitOffset(v, pos_, offset_, width);
  return cmd;
}

std::string TextInput::View() const {
  std::string out = promptStyle.Render(prompt);
  if (value_.empty() && !placeholder.empty()) {
    // Never empty here, as even undecodable bytes decode to something, so taking the first
    // character is valid.
    Runes p = Decode(placeholder);
    std::string first = Encode(std::u32string_view(p).substr(0, 1));
    out += focused_ ? Reverse(first) : placeholderStyle.Render(first);
    Runes rest = p.substr(1);
    if (width > 0) {
      // The cursor cell plus `width` cells, like a text that fills the box.
      int room = width + 1 - Cells(p[0]);
      Runes shown;
      int used = 0;
      for (char32_t c : rest) {
        // A wide character that does not fit is left out whole and blanks fill its place: with 5
        // cells of room, two wide characters are followed by one blank.
        if (used + Cells(c) > room) break;
        used += Cells(c);
        shown.push_back(c);
      }
      out += placeholderStyle.Render(Encode(shown) + std::string(std::max(room - used, 0), ' '));
    } else {
      out += placeholderStyle.Render(Encode(rest));
    }
    return out;
  }
  Runes v = Decode(value_);
  const int n = static_cast<int>(v.size());
  const int pos = std::clamp(pos_, 0, n);
  const int offset = std::clamp(offset_, 0, pos);
  // The character under the cursor is taken even when it alone is wider than the box, so the
  // cursor always has something to cover.
  int end = offset, used = 0;
  while (end < n &&
         (width <= 0 || used + Cells(v[static_cast<std::size_t>(end)]) <= width || end == pos)) {
    used += Cells(v[static_cast<std::size_t>(end)]);
    ++end;
  }
  std::u32string_view view(v);
  out += textStyle.Render(Encode(
      view.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(pos - offset))));
  std::string under = pos < end ? Encode(view.substr(static_cast<std::size_t>(pos), 1)) : " ";
  // Without focus the cell is still drawn, so the line keeps its length when focus changes.
  out += focused_ ? Reverse(under) : textStyle.Render(under);
  if (pos < end) {
    out += textStyle.Render(Encode(
        view.substr(static_cast<std::size_t>(pos + 1), static_cast<std::size_t>(end - pos - 1))));
  }
  if (width > 0) {
    // A cursor after the text adds its own blank. With width 5, five cells of text make 6 with
    // that blank; with the cursor inside the text, one blank of padding makes up the 6.
    int cells = used + (pos == end ? 1 : 0);
    if (cells < width + 1) out += textStyle.Render(std::string(width + 1 - cells, ' '));
  }
  return out;
}

}  // namespace lapdeck::tui
