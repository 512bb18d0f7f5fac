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
// best score first, equal scores in list order. The score rewards a match at the start, at word
// starts and in runs, and penalises gaps and unmatched leading characters.
std::vector<FuzzyMatch> FuzzyFind(std::string_view pattern, const std::vector<std::string>& texts);

}  // namespace lapdeck::tui
