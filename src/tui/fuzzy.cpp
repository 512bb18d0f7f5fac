#include "tui/fuzzy.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

namespace lapdeck::tui {

namespace {

constexpr int kFirstCharMatchBonus = 10;
constexpr int kMatchFollowingSeparatorBonus = 20;
constexpr int kCamelCaseMatchBonus = 20;
constexpr int kAdjacentMatchBonus = 5;
constexpr int kUnmatchedLeadingCharPenalty = -5;
constexpr int kMaxUnmatchedLeadingCharPenalty = -15;

std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    if (p[i] < 0x80) {
      out.push_back(p[i++]);
      continue;
    }
    std::int32_t cp = 0;
    auto len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (len <= 0) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(static_cast<char32_t>(cp));
    i += static_cast<std::size_t>(len);
  }
  return out;
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<std::int32_t>(c)));
}

bool IsLower(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z';
  return utf8proc_islower(static_cast<std::int32_t>(c)) != 0;
}

bool IsUpper(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z';
  return utf8proc_isupper(static_cast<std::int32_t>(c)) != 0;
}

bool IsSeparator(char32_t c) {
  return c == U'/' || c == U'-' || c == U'_' || c == U' ' || c == U'.' || c == U'\\';
}

// Scores one text, or returns false when the pattern's characters do not all occur in order.
// For each pattern character the best-scoring candidate is kept until the text reaches the
// next pattern character, so a later word start can win over an earlier plain match.
bool Score(const std::u32string& pattern, const std::u32string& text, int& total) {
  std::size_t pi = 0;
  int score = 0, best = -1, bestAt = -1, adjacentBonus = 0, lastMatch = -1, matched = 0;
  total = 0;
  char32_t last = 0;
  const int n = static_cast<int>(text.size());
  for (int j = 0; j < n && pi < pattern.size(); ++j) {
    const char32_t c = text[static_cast<std::size_t>(j)];
    if (Fold(c) == pattern[pi]) {
      score = 0;
      if (j == 0) score += kFirstCharMatchBonus;
      if (IsLower(last) && IsUpper(c)) score += kCamelCaseMatchBonus;
      if (j != 0 && IsSeparator(last)) score += kMatchFollowingSeparatorBonus;
      if (matched > 0 && lastMatch == j - 1) {
        int bonus = adjacentBonus * 2 + kAdjacentMatchBonus;
        score += bonus;
        adjacentBonus += bonus;
      }
      if (score > best) {
        best = score;
        bestAt = j;
      }
    }
    const char32_t nextPattern = pi + 1 < pattern.size() ? pattern[pi + 1] : 0;
    const bool atEnd = j + 1 >= n;
    const bool nextComes =
        !atEnd && nextPattern != 0 && Fold(text[static_cast<std::size_t>(j + 1)]) == nextPattern;
    if ((nextComes || atEnd) && bestAt > -1) {
      if (matched == 0) {
        best += std::max(bestAt * kUnmatchedLeadingCharPenalty, kMaxUnmatchedLeadingCharPenalty);
      }
      total += best;
      lastMatch = bestAt;
      ++matched;
      score = 0;
      best = -1;
      bestAt = -1;
      ++pi;
    }
    last = c;
  }
  if (pi < pattern.size()) return false;
  total += matched - n;
  return true;
}

}  // namespace

std::vector<FuzzyMatch> FuzzyFind(std::string_view pattern, const std::vector<std::string>& texts) {
  std::vector<FuzzyMatch> out;
  std::u32string folded = Decode(pattern);
  if (folded.empty()) return out;
  for (auto& c : folded) c = Fold(c);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    int score = 0;
    if (Score(folded, Decode(texts[i]), score)) {
      out.push_back(FuzzyMatch{static_cast<int>(i), score});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const FuzzyMatch& a, const FuzzyMatch& b) { return a.score > b.score; });
  return out;
}

}  // namespace lapdeck::tui
