#include "tui/fuzzy.hpp"

#include <gtest/gtest.h>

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
      {"best candidate, not the first", "tk", {"tkxxxxxxxxxxxxx", "The Black Knight"}, {1, 0}},
      {"fewer unmatched characters", "ab", {"ab long tail", "ab"}, {1, 0}},
      {"characters in order only", "ba", {"ab"}, {}},
      {"every pattern character needed", "abcd", {"abc"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Indices(FuzzyFind(c.pattern, c.texts)), c.want) << c.what;
  }
}

TEST(FuzzyFind, Scores) {
  struct Case {
    const char* pattern;
    const char* text;
    int score;
  };
  const Case cases[] = {
      {"ab", "ab", 15},                // start 10, adjacent 5
      {"abc", "abc", 30},              // start 10, adjacent 5, then 15: runs grow
      {"a", "xxxxxxxa", -22},          // leading penalty capped at -15, 7 unmatched
      {"a", "xa", -6},                 // one leading character -5, one unmatched
      {"b", "a b", 8},                 // separator 20, leading -10, unmatched -2
      {"tk", "The Black Knight", 16},  // the K of Knight, not of Black
  };
  for (const auto& c : cases) {
    auto m = FuzzyFind(c.pattern, {c.text});
    ASSERT_EQ(m.size(), 1u) << c.text;
    EXPECT_EQ(m[0].score, c.score) << c.pattern << " in " << c.text;
  }
}

}  // namespace
}  // namespace lapdeck::tui
