// Decodes the bytes a terminal sends into key and mouse messages. Pure: no I/O and no clock,
// so the caller decides when a lone ESC has waited long enough.
#include "tui/input.hpp"

#include <array>
#include <charconv>
#include <optional>

namespace lapdeck::tui {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";

// One decoded item: how many bytes it used and what it produced (nothing when dropped).
struct Parsed {
  bool needMore = false;
  size_t len = 0;
  std::optional<InputEvent> event;
  bool pasteStart = false;
};

Parsed More() {
  Parsed p;
  p.needMore = true;
  return p;
}
Parsed Drop(size_t len) {
  Parsed p;
  p.len = len;
  return p;
}
Parsed Emit(size_t len, InputEvent ev) {
  Parsed p;
  p.len = len;
  p.event = std::move(ev);
  return p;
}

KeyMsg Named(std::string name, bool alt = false) {
  KeyMsg k;
  k.name = std::move(name);
  k.alt = alt;
  return k;
}

KeyMsg Runes(std::string runes, bool alt = false) {
  KeyMsg k;
  k.runes = std::move(runes);
  k.alt = alt;
  return k;
}

struct Mods {
  bool shift = false, alt = false, ctrl = false;
};

// xterm's modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4 | super 8 ...). Super and the lock
// bits of kitty have no canonical name and are ignored.
Mods ModsFromParam(int p) {
  int m = p > 0 ? p - 1 : 0;
  return Mods{.shift = (m & 1) != 0, .alt = (m & 2) != 0, .ctrl = (m & 4) != 0};
}

KeyMsg WithMods(std::string_view base, Mods m) {
  std::string name;
  if (m.ctrl) name += "ctrl+";
  if (m.shift && !base.starts_with("shift+")) name += "shift+";
  name += base;
  return Named(std::move(name), m.alt);
}

std::optional<KeyMsg> ControlKey(unsigned char c) {
  switch (c) {
    case 0x00:
      return Named("ctrl+space");
    case 0x08:
      return Named("ctrl+h");
    case 0x09:
      return Named("tab");
    case 0x0d:
      return Named("enter");
    case 0x1b:
      return Named("esc");
    case 0x1c:
      return Named("ctrl+\\");
    case 0x1d:
      return Named("ctrl+]");
    case 0x1e:
      return Named("ctrl+^");
    case 0x1f:
      return Named("ctrl+_");
    case 0x7f:
      return Named("backspace");
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1a) return Named(std::string("ctrl+") + char('a' + c - 1));
  return std::nullopt;
}

// Length of the UTF-8 sequence led by `c`, 0 when `c` cannot lead one.
size_t Utf8Len(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return 2;
  if (c >= 0xe0 && c <= 0xef) return 3;
  if (c >= 0xf0 && c <= 0xf4) return 4;
  return 0;
}

std::string EncodeUtf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xc0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    s += char(0xe0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3f));
    s += char(0x80 | (cp & 0x3f));
  } else if (cp < 0x110000) {
    s += char(0xf0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3f));
    s += char(0x80 | ((cp >> 6) & 0x3f));
    s += char(0x80 | (cp & 0x3f));
  }
  return s;
}

Parsed ParseChar(std::string_view s) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x20 || c == 0x7f) return Emit(1, *ControlKey(c));
  size_t n = Utf8Len(c);
  if (n == 0) return Drop(1);
  for (size_t i = 1; i < n; ++i) {
    if (i >= s.size()) return More();
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return Drop(i);
  }
  return Emit(n, Runes(std::string(s.substr(0, n))));
}

// Parameters of a CSI sequence; empty fields are 0. Kitty's sub-parameters (after ':') are
// ignored.
std::vector<int> SplitParams(std::string_view p) {
  std::vector<int> out;
  size_t start = 0;
  while (true) {
    size_t end = p.find(';', start);
    std::string_view field = p.substr(start, end == std::string_view::npos ? p.npos : end - start);
    field = field.substr(0, field.find(':'));
    int v = 0;
    std::from_chars(field.data(), field.data() + field.size(), v);
    out.push_back(v);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

int Param(const std::vector<int>& ps, size_t i, int def) {
  return i < ps.size() && ps[i] != 0 ? ps[i] : def;
}

std::optional<MouseMsg> Mouse(int b, int x, int y, bool release) {
  if (b < 0 || (b & 128) != 0) return std::nullopt;  // extra buttons have no name here
  MouseMsg m{.x = x > 0 ? x - 1 : 0, .y = y > 0 ? y - 1 : 0};
  m.shift = (b & 4) != 0;
  m.alt = (b & 8) != 0;
  m.ctrl = (b & 16) != 0;
  int low = b & 3;
  if ((b & 64) != 0) {
    constexpr std::array wheel{MouseButton::WheelUp, MouseButton::WheelDown, MouseButton::WheelLeft,
                               MouseButton::WheelRight};
    m.button = wheel[low];
    m.action = MouseAction::Press;
    return m;
  }
  constexpr std::array buttons{MouseButton::Left, MouseButton::Middle, MouseButton::Right,
                               MouseButton::None};
  m.button = buttons[low];
  if ((b & 32) != 0) {
    m.action = MouseAction::Motion;
  } else if (release || low == 3) {
    m.action = MouseAction::Release;  // X10 reports every release as button 3
  }
  return m;
}

// The keys of "CSI n ~" (and rxvt's "$", "^", "@" endings).
std::optional<std::string_view> TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return "home";
    case 2:
      return "insert";
    case 3:
      return "delete";
    case 4:
    case 8:
      return "end";
    case 5:
      return "pgup";
    case 6:
      return "pgdown";
    case 11:
      return "f1";
    case 12:
      return "f2";
    case 13:
      return "f3";
    case 14:
      return "f4";
    case 15:
      return "f5";
    case 17:
      return "f6";
    case 18:
      return "f7";
    case 19:
      return "f8";
    case 20:
      return "f9";
    case 21:
      return "f10";
    case 23:
      return "f11";
    case 24:
      return "f12";
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> LetterKey(char f) {
  switch (f) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    case 'P':
      return "f1";
    case 'Q':
      return "f2";
    case 'R':
      return "f3";
    case 'S':
      return "f4";
    case 'Z':
      return "shift+tab";
    default:
      return std::nullopt;
  }
}

// A key given by its code point and modifiers (CSI-u and xterm's modifyOtherKeys). Legacy
// equivalents keep their legacy names: ctrl+i is "tab", ctrl+m "enter".
std::optional<KeyMsg> CodeKey(int code, Mods m) {
  switch (code) {
    case 9:
      return WithMods("tab", m);
    case 13:
      return WithMods("enter", m);
    case 27:
      return WithMods("esc", m);
    case 8:
    case 127:
      return WithMods("backspace", m);
    default:
      break;
  }
  if (code < 32 || code > 0x10ffff) return std::nullopt;
  if (m.ctrl) {
    if (code == ' ') return Named("ctrl+space", m.alt);
    int lower = code >= 'A' && code <= 'Z' ? code + 32 : code;
    if (lower == 'i') return Named("tab", m.alt);
    if (lower == 'm') return Named("enter", m.alt);
    return WithMods(EncodeUtf8(lower), {.shift = false, .alt = m.alt, .ctrl = true});
  }
  if (m.shift && code >= 'a' && code <= 'z') code -= 32;
  return Runes(EncodeUtf8(code), m.alt);
}

std::optional<InputEvent> CsiKey(std::string_view params, char final) {
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=')) {
    return std::nullopt;  // replies to queries we never send
  }
  std::vector<int> ps = SplitParams(params);
  if (auto base = LetterKey(final)) {
    // Keys put their modifier second after a 1; "row;col R" is a cursor report we never asked for.
    if (ps.size() >= 2 && Param(ps, 0, 1) != 1) return std::nullopt;
    int mod = ps.size() >= 2 ? Param(ps, 1, 1) : Param(ps, 0, 1);
    return WithMods(*base, ModsFromParam(mod));
  }
  switch (final) {
    case '~':
    case '$':
    case '^':
    case '@': {
      int n = Param(ps, 0, 0);
      if (n == 27 && final == '~') return CodeKey(Param(ps, 2, 0), ModsFromParam(Param(ps, 1, 1)));
      auto base = TildeKey(n);
      if (!base) return std::nullopt;
      Mods m = ModsFromParam(Param(ps, 1, 1));
      if (final == '$' || final == '@') m.shift = true;
      if (final == '^' || final == '@') m.ctrl = true;
      return WithMods(*base, m);
    }
    case 'u':
      return CodeKey(Param(ps, 0, 0), ModsFromParam(Param(ps, 1, 1)));
    case 'a':
      return WithMods("up", {.shift = true});
    case 'b':
      return WithMods("down", {.shift = true});
    case 'c':
      return WithMods("right", {.shift = true});
    case 'd':
      return WithMods("left", {.shift = true});
    default:
      return std::nullopt;
  }
}

Parsed ParseSgrMouse(std::string_view s) {
  // ESC [ < b ; x ; y (M|m)
  for (size_t i = 3; i < s.size(); ++i) {
    char c = s[i];
    if (c == 'M' || c == 'm') {
      std::vector<int> ps = SplitParams(s.substr(3, i - 3));
      if (ps.size() != 3) return Drop(i + 1);
      auto m = Mouse(ps[0], ps[1], ps[2], c == 'm');
      return m ? Emit(i + 1, *m) : Drop(i + 1);
    }
    if (!((c >= '0' && c <= '9') || c == ';')) return Drop(i);
  }
  return More();
}

Parsed ParseX10Mouse(std::string_view s) {
  if (s.size() < 6) return More();
  auto b = static_cast<unsigned char>(s[3]);
  auto x = static_cast<unsigned char>(s[4]);
  auto y = static_cast<unsigned char>(s[5]);
  if (b < 32 || x < 33 || y < 33) return Drop(6);
  auto m = Mouse(b - 32, x - 32, y - 32, false);
  return m ? Emit(6, *m) : Drop(6);
}

Parsed ParseCsi(std::string_view s) {
  if (s.size() < 3) return More();
  if (s[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (s.size() < 4) return More();
    if (s[3] >= 'A' && s[3] <= 'E') return Emit(4, Named("f" + std::to_string(s[3] - 'A' + 1)));
    return Drop(4);
  }
  if (s[2] == 'M') return ParseX10Mouse(s);
  if (s[2] == '<') return ParseSgrMouse(s);
  constexpr size_t kMaxLen = 64;
  size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3f) ++i;
  size_t paramsEnd = i;
  // rxvt ends shifted keys with "$", which is otherwise an intermediate byte.
  bool rxvtShift = i < s.size() && s[i] == '$' && i > 2;
  while (!rxvtShift && i < s.size() && s[i] >= 0x20 && s[i] <= 0x2f) ++i;
  if (i >= s.size()) return i > kMaxLen ? Drop(i) : More();
  char final = s[i];
  if ((final < 0x40 || final > 0x7e) && !rxvtShift)
    return Drop(i);  // malformed: resume at the odd byte
  std::string_view params = s.substr(2, paramsEnd - 2);
  if (paramsEnd != i) return Drop(i + 1);  // intermediates: nothing we know
  if (final == '~' && params == "200") {
    Parsed p = Drop(i + 1);
    p.pasteStart = true;
    return p;
  }
  auto ev = CsiKey(params, final);
  return ev ? Emit(i + 1, *ev) : Drop(i + 1);
}

std::optional<KeyMsg> Ss3Key(char f, Mods m) {
  if (auto base = LetterKey(f); base && f != 'Z') return WithMods(*base, m);
  switch (f) {
    case 'M':
      return WithMods("enter", m);
    case 'a':
      return WithMods("up", {.alt = m.alt, .ctrl = true});
    case 'b':
      return WithMods("down", {.alt = m.alt, .ctrl = true});
    case 'c':
      return WithMods("right", {.alt = m.alt, .ctrl = true});
    case 'd':
      return WithMods("left", {.alt = m.alt, .ctrl = true});
    default:
      break;
  }
  // Application keypad.
  constexpr std::string_view pad = "*+,-./0123456789";
  if (f >= 'j' && f <= 'y') return Runes(std::string(1, pad[f - 'j']), m.alt);
  if (f == 'X') return Runes("=", m.alt);
  return std::nullopt;
}

Parsed ParseSs3(std::string_view s) {
  // ESC O [modifier digits] final
  size_t i = 2;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i >= s.size()) return More();
  int mod = 1;
  std::from_chars(s.data() + 2, s.data() + i, mod);
  auto k = Ss3Key(s[i], ModsFromParam(mod));
  return k ? Emit(i + 1, *k) : Drop(i + 1);
}

// "ESC ] digits ;" starts an operating-system reply (a background colour that came after its
// wait ended), never typed: it is dropped up to its BEL or ST.
Parsed ParseOscReply(std::string_view s) {
  constexpr size_t kMaxLen = 256;
  for (size_t i = 2; i < s.size(); ++i) {
    if (s[i] == '\x07') return Drop(i + 1);
    if (s[i] == kEsc) return i + 1 < s.size() ? Drop(s[i + 1] == '\\' ? i + 2 : i) : More();
    if (i > kMaxLen) return Drop(i);
  }
  return More();
}

bool IsOscReply(std::string_view s) {
  size_t i = 2;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > 2 && i < s.size() && s[i] == ';';
}

Parsed ParseAny(std::string_view s);

Parsed ParseEsc(std::string_view s) {
  if (s.size() < 2) return More();
  if (s[1] == '[') return ParseCsi(s);
  if (s[1] == ']' && IsOscReply(s)) return ParseOscReply(s);
  if (s[1] == 'O') return ParseSs3(s);
  if (s[1] == kEsc) {
    // ESC ESC [ ... is a sequence typed with Alt (rxvt, older xterm); ESC ESC alone is alt+esc.
    // Before a plain key it is esc and then an Alt chord: reading alt+esc there would strip the
    // Alt from the next key, so a quick esc, alt+q would quit.
    if (s.size() < 3) return More();
    if (s[2] == kEsc) return Emit(2, Named("esc", true));
    if (s[2] != '[' && s[2] != 'O') return Emit(1, Named("esc"));
    Parsed inner = ParseEsc(s.substr(1));
    if (inner.needMore) return inner;
    inner.len += 1;
    if (inner.event) {
      if (auto* k = std::get_if<KeyMsg>(&*inner.event)) k->alt = true;
    }
    return inner;
  }
  Parsed inner = ParseChar(s.substr(1));
  if (inner.needMore) return inner;
  if (!inner.event) return Emit(1, Named("esc"));
  std::get<KeyMsg>(*inner.event).alt = true;
  inner.len += 1;
  return inner;
}

Parsed ParseAny(std::string_view s) {
  if (s[0] == kEsc) return ParseEsc(s);
  return ParseChar(s);
}

// Pasted text keeps its characters, with line ends as "\n"; other control bytes are dropped so a
// paste cannot smuggle escape sequences onto the screen.
std::string CleanPaste(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    if (c == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7f)) {
      out += char(c);
    }
  }
  return out;
}

}  // namespace

InputDecoder::Step InputDecoder::DecodePaste(std::vector<InputEvent>& out) {
  std::string_view rest = std::string_view(buf_).substr(pos_);
  size_t end = rest.find(kPasteEnd);
  if (end == std::string_view::npos) {
    // Keep a possible partial end marker at the tail for the next read.
    size_t keep = 0;
    for (size_t n = std::min(rest.size(), kPasteEnd.size() - 1); n > 0; --n) {
      if (rest.ends_with(kPasteEnd.substr(0, n))) {
        keep = n;
        break;
      }
    }
    paste_.append(rest.substr(0, rest.size() - keep));
    pos_ += rest.size() - keep;
    return Step::NeedMore;
  }
  paste_.append(rest.substr(0, end));
  pos_ += end + kPasteEnd.size();
  inPaste_ = false;
  std::string text = CleanPaste(paste_);
  paste_.clear();
  if (!text.empty()) {
    KeyMsg k = Runes(std::move(text));
    k.paste = true;
    out.push_back(std::move(k));
  }
  return Step::Done;
}

InputDecoder::Step InputDecoder::DecodeOne(std::vector<InputEvent>& out) {
  if (inPaste_) return DecodePaste(out);
  Parsed p = ParseAny(std::string_view(buf_).substr(pos_));
  if (p.needMore) return Step::NeedMore;
  pos_ += p.len;
  if (p.pasteStart) inPaste_ = true;
  if (p.event) out.push_back(std::move(*p.event));
  return Step::Done;
}

std::vector<InputEvent> InputDecoder::Feed(std::string_view bytes) {
  buf_.append(bytes);
  std::vector<InputEvent> out;
  while (pos_ < buf_.size()) {
    if (DecodeOne(out) == Step::NeedMore) break;
  }
  buf_.erase(0, pos_);
  pos_ = 0;
  return out;
}

std::vector<InputEvent> InputDecoder::Expire() {
  std::vector<InputEvent> out;
  if (inPaste_ || buf_.empty()) return out;
  // Feed leaves at most one incomplete item behind.
  if (buf_ == "\x1b") {
    out.push_back(Named("esc"));
  } else if (buf_ == "\x1b[" || buf_ == "\x1bO") {
    out.push_back(Runes(buf_.substr(1), true));
  } else if (buf_ == "\x1b\x1b") {
    out.push_back(Named("esc", true));
  }
  buf_.clear();
  return out;
}

}  // namespace lapdeck::tui
