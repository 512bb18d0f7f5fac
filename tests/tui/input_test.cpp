// Tests of decoding terminal input into keys, mouse events and pastes.
#include "tui/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lapdeck::tui {
namespace {

// Checks InputDecoder by flattening the events it returns to short names and comparing lists of
// them. Names uses the key's own String() and passes mouse events to Describe. The table tests for
// keys and mouse reports send each input through Decode, which calls Feed and then Expire on a new
// decoder. The tests about timeouts and split reads drive Feed, Pending and Expire themselves,
// because there the order of those calls is what matters.
std::string Describe(const MouseMsg& m) {
  // Indexed by the enum's numeric value, so this list and the one for actions must keep the order
  // in which the enumerators are declared. An enumerator without an entry would read past the end.
  static const char* buttons[] = {"none",    "left",      "middle",    "right",
                                  "wheelup", "wheeldown", "wheelleft", "wheelright"};
  static const char* actions[] = {"press", "release", "motion"};
  std::string s = "mouse ";
  // Modifiers go out in the fixed order ctrl, alt, shift, and the expected strings must use it
  // too.
  if (m.ctrl) s += "ctrl+";
  if (m.alt) s += "alt+";
  if (m.shift) s += "shift+";
  s += buttons[static_cast<int>(m.button)];
  s += std::string(" ") + actions[static_cast<int>(m.action)];
  return s + " " + std::to_string(m.x) + "," + std::to_string(m.y);
}

std::vector<std::string> Names(const std::vector<InputEvent>& evs) {
  std::vector<std::string> out;
  for (const auto& ev : evs) {
    if (const auto* k = std::get_if<KeyMsg>(&ev)) {
      out.push_back(k->String());
    } else {
      // Whatever is not a key has to be a MouseMsg; for another alternative std::get throws
      // std::bad_variant_access and the test fails.
      out.push_back(Describe(std::get<MouseMsg>(ev)));
    }
  }
  return out;
}

// Expire stands for the timeout after the last byte. Feed holds back an undecided prefix, so
// without it an input that ends in a lone ESC would lose its last key. The result does not show
// which of the two calls gave an event.
std::vector<std::string> Decode(std::string_view bytes) {
  InputDecoder d;
  auto evs = d.Feed(bytes);
  auto rest = d.Expire();
  evs.insert(evs.end(), rest.begin(), rest.end());
  return Names(evs);
}

using V = std::vector<std::string>;

// `bytes` is a std::string so that a row can hold a NUL byte, given with its length as in the
// ctrl+space row. An empty `names` means that the bytes are swallowed without an event.
struct Case {
  const char* what;
  std::string bytes;
  V names;
};

TEST(InputDecoder, BytesToKeyNames) {
  // In the xterm forms the modifier parameter is 1 plus shift 1, alt 2 and ctrl 4: "1;6" gives 5,
  // so ctrl+shift, and "1;7" gives 6, so alt+ctrl. A literal is split after \x1b where a hex digit
  // follows, as in alt+b, because a C++ hex escape takes in every hex digit after it.
  const Case cases[] = {
      {"letters one key each", "qG", {"q", "G"}},
      {"space", " ", {" "}},
      {"utf-8 characters", "é€😀", {"é", "€", "😀"}},
      {"enter, tab", "\r\t", {"enter", "tab"}},
      {"ctrl letters", "\x01\x04\x15\x1a", {"ctrl+a", "ctrl+d", "ctrl+u", "ctrl+z"}},
      {"ctrl+h and backspace", "\x08\x7f", {"ctrl+h", "backspace"}},
      {"ctrl+c is a key in raw mode", "\x03", {"ctrl+c"}},
      {"ctrl+space", std::string("\0", 1), {"ctrl+space"}},
      {"alt+letter",
       "\x1b"
       "b",
       {"alt+b"}},
      {"alt+q does not read as q", "\x1bq", {"alt+q"}},
      {"alt+utf-8", "\x1b\xc3\xa9", {"alt+é"}},
      {"alt+backspace", "\x1b\x7f", {"alt+backspace"}},
      {"alt+ctrl", "\x1b\x01", {"alt+ctrl+a"}},
      {"alt+enter", "\x1b\r", {"alt+enter"}},
      {"arrows csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"arrows ss3 (application mode)",
       "\x1bOA\x1bOB\x1bOC\x1bOD",
       {"up", "down", "right", "left"}},
      {"home/end csi, ss3, tilde, rxvt",
       "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {"home", "end", "home", "end", "home", "end", "home", "end"}},
      {"insert delete pgup pgdown",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {"insert", "delete", "pgup", "pgdown"}},
      {"shift+tab", "\x1b[Z", {"shift+tab"}},
      {"late background replies are not typed",
       "\x1b]11;rgb:ffff/ffff/ffff\x07q\x1b]11;rgb:0/0/0\x1b\\1",
       {"q", "1"}},
      {"alt+] stays a key", "\x1b]", {"alt+]"}},
      {"xterm modifiers",
       "\x1b[1;5D\x1b[1;5C\x1b[1;5A\x1b[1;5B\x1b[1;2A\x1b[1;3D\x1b[1;3C\x1b[1;6A\x1b[1;7B",
       {"ctrl+left", "ctrl+right", "ctrl+up", "ctrl+down", "shift+up", "alt+left", "alt+right",
        "ctrl+shift+up", "alt+ctrl+down"}},
      {"modified tilde keys",
       "\x1b[3;3~\x1b[3;5~\x1b[5;2~\x1b[6;5~",
       {"alt+delete", "ctrl+delete", "shift+pgup", "ctrl+pgdown"}},
      {"modified home/end", "\x1b[1;2H\x1b[1;5F", {"shift+home", "ctrl+end"}},
      {"f1-f4 ss3 (xterm, vte, kitty)", "\x1bOP\x1bOQ\x1bOR\x1bOS", {"f1", "f2", "f3", "f4"}},
      {"f1-f4 csi with modifiers",
       "\x1b[1;5P\x1b[1;2Q\x1b[1;3R\x1b[1;5S",
       {"ctrl+f1", "shift+f2", "alt+f3", "ctrl+f4"}},
      {"f1-f5 tilde (vt220, rxvt, kitty f3)",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {"f1", "f2", "f3", "f4", "f5"}},
      {"f5-f12",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {"f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"}},
      {"modified f keys", "\x1b[15;5~\x1b[24;2~", {"ctrl+f5", "shift+f12"}},
      {"linux console f1-f5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {"f1", "f2", "f3", "f4", "f5"}},
      {"ss3 with modifier (old xterm, konsole)", "\x1bO5A\x1bO2P", {"ctrl+up", "shift+f1"}},
      {"rxvt shift and ctrl arrows",
       "\x1b[a\x1b[d\x1bOa\x1bOc",
       {"shift+up", "shift+left", "ctrl+up", "ctrl+right"}},
      {"rxvt modified tilde",
       "\x1b[3^\x1b[2$\x1b[5@",
       {"ctrl+delete", "shift+insert", "ctrl+shift+pgup"}},
      {"alt by a second esc (rxvt)", "\x1b\x1b[A\x1b\x1bOD", {"alt+up", "alt+left"}},
      {"keypad enter", "\x1bOM", {"enter"}},
      {"csi-u keys",
       "\x1b[97;5u\x1b[13;2u\x1b[9;2u\x1b[127;3u\x1b[105;5u\x1b[98;3u",
       {"ctrl+a", "shift+enter", "shift+tab", "alt+backspace", "tab", "alt+b"}},
      {"xterm modifyOtherKeys",
       "\x1b[27;5;100~\x1b[27;3;113~\x1b[27;5;13~",
       {"ctrl+d", "alt+q", "ctrl+enter"}},
      {"unknown csi dropped, text kept", "a\x1b[99x\x1b[?1;2c\x1b[5;10Rb", {"a", "b"}},
      {"focus events dropped", "\x1b[I\x1b[O", {}},
      {"unknown ss3 dropped", "\x1bOzq", {"q"}},
      {"csi with intermediates dropped", "\x1b[1 qz", {"z"}},
      {"malformed csi dropped, next byte kept", "\x1b[12\rx", {"enter", "x"}},
      {"stray continuation byte dropped", "\x80z", {"z"}},
      {"esc esc", "\x1b\x1b", {"alt+esc"}},
      {"esc, then alt+q", "\x1b\x1bq", {"esc", "alt+q"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.names) << c.what;
  }
}

TEST(InputDecoder, MouseReports) {
  // SGR codes add shift 4, alt 8, ctrl 16, motion 32 and wheel 64 to the button, so 20 is
  // ctrl+shift+left; a final "M" is a press and "m" a release. Reported cells count from 1 and
  // events from 0. X10 adds 32 to each value: "a" is 97 - 32 = 65, wheel down, and \x7f is column
  // 127 - 33 = 94.
  const Case cases[] = {
      {"sgr left press and release",
       "\x1b[<0;5;3M\x1b[<0;5;3m",
       {"mouse left press 4,2", "mouse left release 4,2"}},
      {"sgr right, middle",
       "\x1b[<2;1;1M\x1b[<1;200;60M",
       {"mouse right press 0,0", "mouse middle press 199,59"}},
      {"sgr wheel",
       "\x1b[<64;10;10M\x1b[<65;10;10M\x1b[<66;1;1M\x1b[<67;1;1M",
       {"mouse wheelup press 9,9", "mouse wheeldown press 9,9", "mouse wheelleft press 0,0",
        "mouse wheelright press 0,0"}},
      {"sgr drag", "\x1b[<32;7;8M", {"mouse left motion 6,7"}},
      {"sgr modifiers",
       "\x1b[<20;2;2M\x1b[<8;2;2M",
       {"mouse ctrl+shift+left press 1,1", "mouse alt+left press 1,1"}},
      {"x10 press and release",
       "\x1b[M !!\x1b[M#!!",
       {"mouse left press 0,0", "mouse none release 0,0"}},
      {"x10 wheel, far cell", "\x1b[Ma\x7f\x30", {"mouse wheeldown press 94,15"}},
      {"x10 coordinates past 94 are raw bytes", "\x1b[M \xff\xff", {"mouse left press 222,222"}},
      {"malformed sgr dropped", "\x1b[<0;5Mx", {"x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.names) << c.what;
  }
}

TEST(InputDecoder, LoneEscWaitsThenBecomesEsc) {
  InputDecoder d;
  // A lone ESC may be the Esc key or the start of a sequence, so Feed gives nothing and Pending
  // tells the caller that a timeout is needed to settle it.
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(Names(d.Expire()), V{"esc"});
  EXPECT_FALSE(d.Pending());
  // Nothing left over: the next key decodes on its own.
  EXPECT_EQ(Names(d.Feed("j")), V{"j"});
}

// Once Expire has reported esc, the ESC is used up. The "[A" that comes later is two typed
// characters, not the rest of an up arrow.
TEST(InputDecoder, EscThenKeyInLaterReadAfterTimeout) {
  InputDecoder d;
  d.Feed("\x1b");
  EXPECT_EQ(Names(d.Expire()), V{"esc"});
  EXPECT_EQ(Names(d.Feed("[A")), (V{"[", "A"}));
}

// At a timeout, ESC with "[" or "O" can still be read as an alt key and becomes one. Longer
// fragments have no such reading and are dropped whole, so that "1;5" does not turn up as typed
// text.
TEST(InputDecoder, ExpireOfPartialSequences) {
  const Case cases[] = {
      {"esc [ is alt+[", "\x1b[", {"alt+["}},    {"esc O is alt+O", "\x1bO", {"alt+O"}},
      {"partial csi dropped", "\x1b[1;5", {}},   {"partial sgr mouse dropped", "\x1b[<0;1", {}},
      {"partial utf-8 dropped", "\xe2\x82", {}}, {"partial x10 dropped", "\x1b[M ", {}},
  };
  for (const auto& c : cases) {
    // A new decoder for each row keeps one row's leftover bytes from joining the next row's.
    InputDecoder d;
    EXPECT_TRUE(d.Feed(c.bytes).empty()) << c.what;
    EXPECT_TRUE(d.Pending()) << c.what;
    EXPECT_EQ(Names(d.Expire()), c.names) << c.what;
    EXPECT_FALSE(d.Pending()) << c.what;
  }
}

TEST(InputDecoder, SequencesSplitAcrossReadsAreJoined) {
  // The stream ends in a complete sequence, so all its events must come out of Feed alone.
  const std::string stream =
      "a\x1b[1;5C\xe2\x82\xac\x1b[<0;12;4M\x1bOP\x1b[200~pasted text\x1b[201~\x1b"
      "b\x1b[[B";
  const V want{"a",  "ctrl+right",    "€",     "mouse left press 11,3",
               "f1", "[pasted text]", "alt+b", "f2"};
  // Every split point, and byte by byte.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    // Expire is not called between the two parts, since it would settle the prefix at the cut. At
    // cut 3 the first part is "a\x1b[", which must wait for "1;5C" and not become alt+[. Cuts at 0
    // and at the full length feed one empty part.
    InputDecoder d;
    auto evs = d.Feed(stream.substr(0, cut));
    auto more = d.Feed(stream.substr(cut));
    evs.insert(evs.end(), more.begin(), more.end());
    EXPECT_EQ(Names(evs), want) << "split at " << cut;
    EXPECT_FALSE(d.Pending());
  }
  InputDecoder d;
  std::vector<InputEvent> evs;
  for (char c : stream) {
    // The view covers one character and is good for this call alone, so sequences, UTF-8
    // characters and the paste markers all have to be pieced together from what the decoder kept.
    auto got = d.Feed(std::string_view(&c, 1));
    evs.insert(evs.end(), got.begin(), got.end());
  }
  EXPECT_EQ(Names(evs), want);
}

// Between the paste markers nothing is decoded as a key: "q", the line end and the up-arrow bytes
// all land in one event. Of "\x1b[A" the ESC is dropped and "[A" stays as text.
TEST(InputDecoder, PasteIsOneKey) {
  InputDecoder d;
  auto evs = d.Feed("x\x1b[200~q 1\r\nsecond\x1b[Aline\x7f\x1b[201~y");
  // An ASSERT, because the lines below index the events and a shorter list would be read out of
  // bounds.
  ASSERT_EQ(evs.size(), 3u);
  const auto& k = std::get<KeyMsg>(evs[1]);
  EXPECT_TRUE(k.paste);
  EXPECT_TRUE(k.name.empty());
  // Line ends become "\n"; control bytes that could draw on the screen are dropped.
  EXPECT_EQ(k.runes, "q 1\nsecond[Aline");
  EXPECT_EQ(k.String(), "[q 1\nsecond[Aline]");
  // The "y" decodes as a normal key, which shows that the end marker closed the paste.
  EXPECT_EQ(Names({evs[0], evs[2]}), (V{"x", "y"}));
}

// An open paste is the exception to the timeout rule: Expire neither ends nor drops it, and
// Pending stays true until the end marker arrives.
TEST(InputDecoder, OpenPasteSurvivesTimeout) {
  InputDecoder d;
  EXPECT_TRUE(d.Feed("\x1b[200~slow").empty());
  EXPECT_TRUE(d.Expire().empty());
  EXPECT_TRUE(d.Pending());
  // The end marker is itself split here, "\x1b[20" and then "1~"; no part of it may leak into the
  // pasted text.
  EXPECT_TRUE(d.Feed(" paste\x1b[20").empty());
  EXPECT_EQ(Names(d.Feed("1~")), V{"[slow paste]"});
  EXPECT_FALSE(d.Pending());
}

TEST(InputDecoder, EmptyPasteGivesNothing) { EXPECT_EQ(Decode("\x1b[200~\x1b[201~"), V{}); }

}  // namespace
}  // namespace lapdeck::tui
