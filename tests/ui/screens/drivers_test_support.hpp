// Shared by the Drivers tab tests: views as plain lines, and small text builders.
#pragma once

#include <string>
#include <vector>

#include "tui/text.hpp"

namespace lapdeck::ui::driver_test {

// Plain lines with trailing blanks removed: padding that nobody sees is not part of the check.
inline std::vector<std::string> lines(const std::string& styled) {
  std::vector<std::string> out;
  std::string plain = tui::StripAnsi(styled);
  size_t start = 0;
  while (true) {
    size_t nl = plain.find('\n', start);
    std::string line =
        plain.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

inline bool hasLine(const std::vector<std::string>& ls, const std::string& want) {
  for (const auto& l : ls) {
    if (l == want) return true;
  }
  return false;
}

inline std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace lapdeck::ui::driver_test
