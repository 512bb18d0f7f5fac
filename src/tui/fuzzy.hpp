// A fuzzy matcher in the manner of editors' file finders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lapdeck::tui {

struct FuzzyMatch {
  int index = 0;  // into the texts given
  int score = 0;
};

// The texts that contain the pattern's characters in order (letters compared without case),
// best score first, equal scores in list order. A text's score is that of the best placement of
// the pattern in it: it rewards a match at the start, at word starts and in runs (most for a run
// that begins at a word start), and penalises gaps into the middle of a word, unmatched leading
// characters and every unmatched character.
std::vector<FuzzyMatch> FuzzyFind(std::string_view pattern, const std::vector<std::string>& texts);

}  // namespace lapdeck::tui
