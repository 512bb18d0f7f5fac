// Tests of the fuzzy matcher: what matches, and in which order.
#include "tui/fuzzy.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace lapdeck::tui {
namespace {

// Search texts as the driver lookup builds them: full name, code, team.
const std::vector<std::string> kDrivers = {
    "Max VERSTAPPEN VER Red Bull Racing",  // 0
    "Lewis HAMILTON HAM Ferrari",          // 1
    "Lando NORRIS NOR McLaren",            // 2
    "Oscar PIASTRI PIA McLaren",           // 3
    "Charles LECLERC LEC Ferrari",         // 4
    "George RUSSELL RUS Mercedes",         // 5
    "Yuki TSUNODA TSU Red Bull Racing",    // 6
    "Nico HULKENBERG HUL Kick Sauber",     // 7
    "Oliver BEARMAN BEA Haas F1 Team",     // 8
    "Sergio PÉREZ PER Cadillac",           // 9
};

// The 2024 grid as the driver lookup shows it; Pérez with his accent to exercise code points.
const std::vector<std::string> kGrid2024 = {
    "Max VERSTAPPEN VER Red Bull Racing",  // 0
    "Sergio PÉREZ PER Red Bull Racing",    // 1
    "Lewis HAMILTON HAM Mercedes",         // 2
    "George RUSSELL RUS Mercedes",         // 3
    "Charles LECLERC LEC Ferrari",         // 4
    "Carlos SAINZ SAI Ferrari",            // 5
    "Lando NORRIS NOR McLaren",            // 6
    "Oscar PIASTRI PIA McLaren",           // 7
    "Fernando ALONSO ALO Aston Martin",    // 8
    "Lance STROLL STR Aston Martin",       // 9
    "Pierre GASLY GAS Alpine",             // 10
    "Esteban OCON OCO Alpine",             // 11
    "Alexander ALBON ALB Williams",        // 12
    "Logan SARGEANT SAR Williams",         // 13
    "Yuki TSUNODA TSU RB",                 // 14
    "Daniel RICCIARDO RIC RB",             // 15
    "Valtteri BOTTAS BOT Kick Sauber",     // 16
    "ZHOU Guanyu ZHO Kick Sauber",         // 17
    "Nico HULKENBERG HUL Haas F1 Team",    // 18
    "Kevin MAGNUSSEN MAG Haas F1 Team",    // 19
};

std::vector<int> Indices(const std::vector<FuzzyMatch>& matches) {
  std::vector<int> out;
  for (const auto& m : matches) out.push_back(m.index);
  return out;
}

TEST(FuzzyFind, RanksDriverSearches) {
  struct Case {
    const char* pattern;
    std::vector<int> want;  // exact result order
  };
  const Case cases[] = {
      {"ham", {1, 8}},      // HAMILTON's word start beats Haas ... Team
      {"HAM", {1, 8}},      // case does not matter
      {"ver", {0, 8}},      // VERSTAPPEN before the "ver" inside Oliver
      {"mcl", {2, 3}},      // McLaren: a word start, a run, a camel-case hump
      {"lec", {4, 5, 7}},   // RUSSELL Mercedes, HULKENBERG Kick: l, e, c in order too
      {"ferrari", {1, 4}},  // both Ferrari drivers
      {"pérez", {9}},       // code points, not bytes
      {"PÉR", {9}},         // non-ASCII letters fold too
      {"xyz", {}},          // no match
      {"", {}},             // no pattern
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Indices(FuzzyFind(c.pattern, kDrivers)), c.want) << c.pattern;
  }
}

// What users type: codes and surname starts. The best alignment must win even where the first
// occurrence of each letter lies elsewhere (the n, o and r of "Yuki TSUNODA TSU RB").
TEST(FuzzyFind, PutsTheMeantDriverFirstOnTheGrid) {
  struct Case {
    const char* pattern;
    std::vector<int> first;  // these lead the result, in this order
  };
  const Case cases[] = {
      {"nor", {6}},         {"NOR", {6}},         {"norr", {6}},
      {"ve", {0}},          {"ver", {0}},         {"verst", {0}},
      {"ham", {2}},         {"Ham", {2}},         {"mcl", {6, 7}},
      {"ts", {14}},         {"tsu", {14}},        {"str", {9}},
      {"pia", {7}},         {"pé", {1}},          {"PÉ", {1}},
      {"pe", {1}},          {"hulk", {18}},       {"bot", {16}},
      {"alpine", {10, 11}}, {"red bull", {1, 0}},  // equal matches, the shorter text first
      {"sa", {5, 13}},  // surname starts, not the initials of Stroll Aston
      {"lan", {6, 9}},  // Lando and Lance, the shorter text first
  };
  for (const auto& c : cases) {
    auto got = Indices(FuzzyFind(c.pattern, kGrid2024));
    ASSERT_GE(got.size(), c.first.size()) << c.pattern;
    got.resize(c.first.size());
    EXPECT_EQ(got, c.first) << c.pattern;
  }
  EXPECT_TRUE(FuzzyFind("xyz", kGrid2024).empty());
  EXPECT_EQ(Indices(FuzzyFind("pérez", kGrid2024)), std::vector<int>{1}) << "É is not E";
}

TEST(FuzzyFind, EveryCodeFindsItsDriverFirst) {
  for (std::size_t i = 0; i < kGrid2024.size(); ++i) {
    const std::string& text = kGrid2024[i];
    // The code is the third word, "Max VERSTAPPEN VER ...".
    auto from = text.find(' ', text.find(' ') + 1) + 1;
    std::string code = text.substr(from, text.find(' ', from) - from);
    std::string lower = code;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const std::string& pattern : {code, lower}) {
      auto got = FuzzyFind(pattern, kGrid2024);
      ASSERT_FALSE(got.empty()) << pattern;
      EXPECT_EQ(got[0].index, static_cast<int>(i))
          << pattern << " led by " << kGrid2024[got[0].index];
    }
  }
}

TEST(FuzzyFind, EqualScoresKeepListOrder) {
  const std::vector<std::string> texts = {"Zed AAA Team", "Amy BBB Team", "Bob CCC Team"};
  auto got = FuzzyFind("team", texts);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].score, got[1].score);
  EXPECT_EQ(got[1].score, got[2].score);
  EXPECT_EQ(Indices(got), (std::vector<int>{0, 1, 2}));
  const std::vector<std::string> reversed(texts.rbegin(), texts.rend());
  EXPECT_EQ(Indices(FuzzyFind("TEAM", reversed)), (std::vector<int>{0, 1, 2}));
}

TEST(FuzzyFind, RewardsStartsWordStartsAndRuns) {
  struct Case {
    const char* what;
    const char* pattern;
    std::vector<std::string> texts;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"first character", "ab", {"xab", "abx"}, {1, 0}},
      {"after a separator", "b", {"abcd", "a_bc"}, {1, 0}},
      {"after each separator", "b", {"a.bc", "a/bc", "a-bc", "a bc", "axbc"}, {0, 1, 2, 3, 4}},
      {"camel case", "fb", {"foobar", "fooBar"}, {1, 0}},
      {"adjacent run", "abc", {"axbxc", "abcxx"}, {1, 0}},
      {"best candidate, not the first", "tk", {"txxxxxxxxxxxxxk", "The Black Knight"}, {1, 0}},
      {"fewer unmatched characters", "ab", {"ab long tail", "ab"}, {1, 0}},
      {"characters in order only", "ba", {"ab"}, {}},
      {"every pattern character needed", "abcd", {"abc"}, {}},
      {"a later run beats the first letters", "abc", {"axbxcx", "xx abc"}, {1, 0}},
      {"gap into a word costs", "ve", {"vxxxe", "ve xxx"}, {1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Indices(FuzzyFind(c.pattern, c.texts)), c.want) << c.what;
  }
}

TEST(FuzzyFind, Scores) {
  struct Case {
    std::string pattern;
    std::string text;
    int score;
  };
  const Case cases[] = {
      {"ab", "ab", 35},                // start 10, adjacent 5 + 20 in a run from a word start
      {"abc", "abc", 70},              // start 10, then 5 + 20 and 15 + 20: runs grow
      {"a", "xxxxxxxa", -22},          // leading penalty capped at -15, 7 unmatched
      {"a", "xa", -6},                 // one leading character -5, one unmatched
      {"b", "a b", 8},                 // separator 20, leading -10, unmatched -2
      {"tk", "The Black Knight", 16},  // the K of Knight, not of Black
      {"ab", "a_ab", 33},           // word start 20, leading -10, run 5 + 20 from a word start, -2
      {"ver", "Max VER", 61},       // 20 - 15, then 5 + 20 and 15 + 20; 4 unmatched
      {"ve", "Valtteri", -4},       // start 10, 4 skipped into the word -8, 6 unmatched
      {"abcdefg", "abcdefg", 600},  // 10, then 5, 15, 45 and 135 (where it stops) + 20 each
      {std::string(300, 'a'), std::string(300, 'a'), 10 + 25 + 35 + 65 + 155 * 296},  // no overflow
  };
  for (const auto& c : cases) {
    auto m = FuzzyFind(c.pattern, {c.text});
    ASSERT_EQ(m.size(), 1u) << c.text;
    EXPECT_EQ(m[0].score, c.score) << c.pattern << " in " << c.text;
  }
}

}  // namespace
}  // namespace lapdeck::tui
