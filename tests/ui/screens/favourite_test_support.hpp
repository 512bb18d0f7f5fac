// The favourite driver and team of one screen test, and how to see that a cell is drawn as the
// favourite.
#pragma once

#include <string>

#include "ui/common/config.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::favourite_test {

// The settings name these favourites until the end of the scope, then the defaults again.
class Favourites {
 public:
  Favourites(std::string driver, std::string team) {
    ui::Settings s;
    s.favouriteDriver = std::move(driver);
    s.favouriteTeam = std::move(team);
    ui::SetCurrentSettings(std::move(s));
  }
  ~Favourites() { ui::SetCurrentSettings({}); }
  Favourites(const Favourites&) = delete;
  Favourites& operator=(const Favourites&) = delete;
};

// Whether `text` starts a cell drawn in the favourite's style somewhere in `view`.
inline bool ShownAsFavourite(const std::string& view, const std::string& text) {
  const std::string x = ui::styleFavourite.Render("x");
  return view.find(x.substr(0, x.find('x')) + text) != std::string::npos;
}

}  // namespace lapdeck::favourite_test
