// The whole program in tmux through a race weekend: the session that runs or comes next, the
// driver search, the clock the times are read in, the race tab's rows and the team radio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixture.hpp"

namespace lapdeck::testing {
namespace {

// The escaped line that carries the selected-row background and a team bar.
std::string HighlightedRow(const std::string& escaped) {
  for (const auto& l : Lines(escaped)) {
    if (Has(l, "48;2;45;45;68") && Has(l, "┃")) return l;
  }
  return "";
}

// Letters and digits typed over the driver list are the search's: neither the season key, the
// quit key nor the tab keys fire.
TEST(WeekendE2E, SearchFindsNamesAndCarNumbersWithoutSwitchingSeasonOrTab) {
  for (int w : {80, 160}) {
    Lapdeck app;
    app.ServeSeason2026();
    app.ServeFile("/v1/drivers?session_key=9999", E2EFixture("drivers_session_key-9999.json"));
    app.Start(w, w == 80 ? 24 : 50);
    ASSERT_TRUE(app.SkipSplash()) << app.tmux().Capture();
    auto& t = app.tmux();
    t.SendKeys("5");
    ASSERT_TRUE(t.WaitForText("Yuki TSUNODA")) << t.Capture();
    struct Case {
      const char* typed;
      const char* first;
    } cases[] = {{"gasly", "GAS"}, {"kimi", "ANT"}, {"yuki", "TSU"}, {"/44", "HAM"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.typed) + " at " + std::to_string(w));
      t.SendKeys(c.typed, true);
      const std::string box = std::string("> ") + (c.typed[0] == '/' ? c.typed + 1 : c.typed);
      std::string screen;
      ASSERT_TRUE(t.WaitFor([&](const std::string& s) { return Has(s, box); }, &screen)) << screen;
      ASSERT_TRUE(t.WaitFor(
          [&](const std::string& s) { return Has(HighlightedRow(s), c.first); }, &screen,
          std::chrono::seconds(5), true))
          << t.Capture();
      const std::vector<std::string> lines = Lines(t.Capture());
      EXPECT_TRUE(Has(lines[1], "2026")) << lines[1];
      EXPECT_TRUE(Has(lines[1], "5 Drivers")) << lines[1];
      t.SendKeys("Escape");
      ASSERT_TRUE(t.WaitForText("Search drivers...")) << t.Capture();
    }
    t.SendKeys("1");
    ASSERT_TRUE(t.WaitForText("NEXT RACE")) << "with the box left, digits are tabs again";
  }
}

}  // namespace
}  // namespace lapdeck::testing
