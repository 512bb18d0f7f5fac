// A fuzzy matcher in the manner of editors' file finders.
#include "tui/fuzzy.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

namespace lapdeck::tui {

namespace {

constexpr int kFirstCharMatchBonus = 10;
constexpr int kMatchFollowingSeparatorBonus = 20;
constexpr int kCamelCaseMatchBonus = 20;
constexpr int kAdjacentMatchBonus = 5;
constexpr int kUnmatchedLeadingCharPenalty = -5;
constexpr int kMaxUnmatchedLeadingCharPenalty = -15;
// A run that begins at a word start reads as the user typing that word ("ver" for VERSTAPPEN),
// so each further character of it earns this on top of the adjacency bonus; together they must
// outweigh landing on another word start, or "sa" would read as initials (Stroll Aston) as much
// as the start of SAINZ.
constexpr int kWordRunBonus = 20;
// Skipping characters to land inside a word is a weak match ("ve" in "Valtteri"); landing on a
// word start after a gap is how initials are typed, so that costs nothing.
constexpr int kMidWordGapCharPenalty = -2;

// The adjacency bonus of the k-th character of a run (k >= 2) is twice the bonus the run has
// earned so far plus kAdjacentMatchBonus: 5, 15, 45, 135. It stops growing there, so scores
// cannot overflow and the alignment needs only this many run lengths (the last one means "or
// longer").
constexpr int kRunLengths = 5;
constexpr std::array<int, kRunLengths + 1> kRunBonus = [] {
  std::array<int, kRunLengths + 1> bonus{};
  int earned = 0;
  for (int k = 2; k <= kRunLengths; ++k) {
    bonus[static_cast<std::size_t>(k)] = earned * 2 + kAdjacentMatchBonus;
    earned += bonus[static_cast<std::size_t>(k)];
  }
  return bonus;
}();
static_assert(kRunBonus[kRunLengths] == 135);

constexpr int kNone = INT_MIN / 4;

// Writes the code points of s to out; a byte that starts no valid sequence becomes U+FFFD.
void DecodeInto(std::string_view s, std::u32string& out) {
  out.resize(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  std::size_t i = 0, n = 0;
  while (i < s.size()) {
    if (p[i] < 0x80) {
      out[n++] = p[i++];
      continue;
    }
    std::int32_t cp = 0;
    auto len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (len <= 0) {
      out[n++] = U'\uFFFD';
      ++i;
      continue;
    }
    out[n++] = static_cast<char32_t>(cp);
    i += static_cast<std::size_t>(len);
  }
  out.resize(n);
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

// Scores the best alignment of the pattern in one text. An alignment state is (pattern index,
// text position, length of the run ending there, whether that run began at a word start); rows
// of states are kept for the previous and the current pattern character only.
class Aligner {
 public:
  explicit Aligner(std::u32string pattern) : pattern_(std::move(pattern)) {}

  // False when the pattern's characters do not all occur in order.
  bool Score(std::string_view utf8, int& total) {
    if (!Contains(utf8)) return false;
    DecodeInto(utf8, text_);
    const int n = static_cast<int>(text_.size());
    const int m = static_cast<int>(pattern_.size());
    folded_.resize(text_.size());
    for (int j = 0; j < n; ++j) folded_[j] = Fold(text_[j]);

    bonus_.assign(text_.size(), 0);
    wordStart_.assign(text_.size(), 0);
    for (int j = 0; j < n; ++j) {
      const char32_t last = j > 0 ? text_[j - 1] : 0;
      const bool camel = IsLower(last) && IsUpper(text_[j]);
      const bool separated = j > 0 && IsSeparator(last);
      // The text's first character starts a word too, so a run from it is a typed word.
      bonus_[j] = (j == 0 ? kFirstCharMatchBonus : 0) + (camel ? kCamelCaseMatchBonus : 0) +
                  (separated ? kMatchFollowingSeparatorBonus : 0);
      wordStart_[j] = j == 0 || camel || separated;
    }

    prev_.assign(text_.size() * kStates, kNone);
    cur_.assign(text_.size() * kStates, kNone);
    prevBest_.assign(text_.size(), kNone);
    curBest_.assign(text_.size(), kNone);
    for (int j = 0; j < n; ++j) {
      if (folded_[j] != pattern_[0]) continue;
      curBest_[j] = At(cur_, j, 1, wordStart_[j]) =
          bonus_[j] + std::max(j * kUnmatchedLeadingCharPenalty, kMaxUnmatchedLeadingCharPenalty);
    }
    for (int i = 1; i < m; ++i) {
      std::swap(prev_, cur_);
      std::swap(prevBest_, curBest_);
      NextRow(pattern_[static_cast<std::size_t>(i)]);
    }
    int best = kNone;
    for (int v : curBest_) best = std::max(best, v);
    if (best == kNone) return false;
    total = best + m - n;
    return true;
  }

 private:
  static constexpr int kStates = kRunLengths * 2;

  static int& At(std::vector<int>& row, int j, int run, bool fromWordStart) {
    return row[static_cast<std::size_t>(j * kStates + (run - 1) * 2 + (fromWordStart ? 1 : 0))];
  }

  // Whether the pattern's characters occur in order, read straight from the bytes so that
  // the many texts that fail cost no decoding into buffers.
  bool Contains(std::string_view s) const {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    std::size_t pi = 0, i = 0;
    while (i < s.size()) {
      char32_t c = p[i];
      if (c < 0x80) {
        ++i;
      } else {
        std::int32_t cp = 0;
        auto len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        c = len <= 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
        i += len <= 0 ? 1 : static_cast<std::size_t>(len);
      }
      if (Fold(c) == pattern_[pi] && ++pi == pattern_.size()) return true;
    }
    return false;
  }

  // Fills cur_ for pattern character c from prev_. A new run may follow any earlier match
  // that leaves a gap; prefix maxima keep that O(1) per position.
  void NextRow(char32_t c) {
    const int n = static_cast<int>(text_.size());
    std::fill(cur_.begin(), cur_.end(), kNone);
    std::fill(curBest_.begin(), curBest_.end(), kNone);
    int bestBefore = kNone;         // best state ending at or before j - 2
    int bestBeforeShifted = kNone;  // the same plus the gap's cost offset, for mid-word landings
    for (int j = 0; j < n; ++j) {
      if (j >= 2) {
        const int k = j - 2;
        const int atK = prevBest_[static_cast<std::size_t>(k)];
        if (atK != kNone) {
          bestBefore = std::max(bestBefore, atK);
          bestBeforeShifted = std::max(bestBeforeShifted, atK - kMidWordGapCharPenalty * k);
        }
      }
      if (folded_[j] != c) continue;
      const bool ws = wordStart_[j];
      if (ws && bestBefore != kNone) {
        At(cur_, j, 1, true) = bestBefore + bonus_[j];
      } else if (!ws && bestBeforeShifted != kNone) {
        // gap of j - k - 1 characters after a match at k
        At(cur_, j, 1, false) = bestBeforeShifted + kMidWordGapCharPenalty * (j - 1) + bonus_[j];
      }
      if (j > 0) ExtendRuns(j);
      for (int st = 0; st < kStates; ++st) {
        curBest_[j] = std::max(curBest_[j], cur_[static_cast<std::size_t>(j * kStates + st)]);
      }
    }
  }

  // The runs that ended at j - 1 grow by the match at j.
  void ExtendRuns(int j) {
    if (prevBest_[static_cast<std::size_t>(j - 1)] == kNone) return;
    for (int run = 1; run <= kRunLengths; ++run) {
      for (int f = 0; f < 2; ++f) {
        const int from = At(prev_, j - 1, run, f != 0);
        if (from == kNone) continue;
        const int next = std::min(run + 1, kRunLengths);
        const int score =
            from + bonus_[j] + kRunBonus[static_cast<std::size_t>(next)] + (f ? kWordRunBonus : 0);
        int& slot = At(cur_, j, next, f != 0);
        slot = std::max(slot, score);
      }
    }
  }

  std::u32string pattern_;
  std::u32string text_;
  std::u32string folded_;
  std::vector<int> bonus_;
  std::vector<char> wordStart_;
  std::vector<int> prev_;
  std::vector<int> cur_;
  std::vector<int> prevBest_;  // best state per text position, over run lengths
  std::vector<int> curBest_;
};

}  // namespace

std::vector<FuzzyMatch> FuzzyFind(std::string_view pattern, const std::vector<std::string>& texts) {
  std::vector<FuzzyMatch> out;
  std::u32string folded;
  DecodeInto(pattern, folded);
  if (folded.empty()) return out;
  for (auto& c : folded) c = Fold(c);
  Aligner aligner(std::move(folded));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    int score = 0;
    if (aligner.Score(texts[i], score)) out.push_back(FuzzyMatch{static_cast<int>(i), score});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const FuzzyMatch& a, const FuzzyMatch& b) { return a.score > b.score; });
  return out;
}

}  // namespace lapdeck::tui
