// Tests of the shared screen pieces: list cursor, spinners, error block, loading line.
#include "ui/common/kit.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {
namespace {

TEST(MoveListCursor, MovesWithinTheRowsAndKeepsTheCursorShown) {
  struct Case {
    const char* key;
    int cursor, scroll, rows, visible;
    int wantCursor, wantScroll;
  };
  const Case cases[] = {
      {"k", 0, 0, 10, 4, 0, 0},       // up at the top stays
      {"up", 4, 4, 10, 4, 3, 3},      // up past the window's top scrolls it
      {"j", 3, 0, 10, 4, 4, 1},       // down past the window's foot scrolls it
      {"down", 9, 6, 10, 4, 9, 6},    // down at the last row stays
      {"j", 0, 0, 0, 4, 0, 0},        // an empty list does not move
      {"g", 7, 5, 10, 4, 0, 0},       // top
      {"G", 0, 0, 10, 4, 9, 6},       // bottom
      {"end", 0, 0, 0, 4, 0, 0},      // bottom of nothing
      {"ctrl+u", 1, 0, 10, 4, 0, 0},  // half up stops at the first row
      {"ctrl+u", 8, 6, 10, 4, 6, 6},  // half up inside the window
      {"ctrl+d", 7, 4, 10, 4, 9, 6},  // half down stops at the last row
      {"ctrl+d", 0, 0, 0, 4, 0, 0},   // half down in an empty list
      {"ctrl+d", 0, 0, 10, 5, 2, 0},  // half a page of five is two rows
  };
  for (const auto& c : cases) {
    int cursor = c.cursor, scroll = c.scroll;
    EXPECT_TRUE(moveListCursor(tui::KeyFromName(c.key), cursor, scroll, c.rows, c.visible))
        << c.key;
    EXPECT_EQ(cursor, c.wantCursor) << c.key << " from " << c.cursor;
    EXPECT_EQ(scroll, c.wantScroll) << c.key << " from " << c.cursor;
  }
}

TEST(MoveListCursor, LeavesOtherKeysToTheScreen) {
  for (const char* key : {"enter", "r", "b", "tab"}) {
    int cursor = 3, scroll = 1;
    EXPECT_FALSE(moveListCursor(tui::KeyFromName(key), cursor, scroll, 10, 4)) << key;
    EXPECT_EQ(cursor, 3) << key;
    EXPECT_EQ(scroll, 1) << key;
  }
}

// A loading line says how long its screen's request has waited for its turn, once that is over a
// second; another screen's wait is not its own.
TEST(LoadingText, SaysTheWaitForOpenF1AfterASecond) {
  using namespace std::chrono_literals;
  api::ClientOptions o;
  o.limits = {{1, 1500ms}};
  // A closed loopback port: each request, once its turn comes, fails at once.
  auto client = std::make_shared<api::OpenF1Client>("http://127.0.0.1:9", 1s, nullptr, o);
  client->SetActiveScreen(2);
  EXPECT_EQ(loadingText(client, "Loading calendar..."), "Loading calendar...");
  std::thread requests([&] {
    api::ScreenScope scope(2);
    (void)client->GetMeetingsForYear(2026);
    (void)client->GetMeetingsForYear(2025);  // waits for the allowance
  });
  bool said = false;
  for (int i = 0; i < 1000 && !said; ++i) {
    auto before = client->QueueWait();
    std::string text = loadingText(client, "Loading calendar...");
    auto after = client->QueueWait();
    if (after && *after <= 1s) EXPECT_EQ(text, "Loading calendar...");
    if (before && *before > 1s) {
      // Whole seconds, as long as the wait had lasted when the line was made.
      const auto s = std::chrono::duration_cast<std::chrono::seconds>(*before).count();
      EXPECT_TRUE(text == "waiting for OpenF1 · " + std::to_string(s) + " s" ||
                  text == "waiting for OpenF1 · " + std::to_string(s + 1) + " s")
          << text;
      client->SetActiveScreen(3);
      EXPECT_EQ(loadingText(client, "Loading standings..."), "Loading standings...");
      said = true;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(said) << "no request waited over a second";
  requests.join();
}

TEST(ErrorBlock, StylesOnlyTheMessageLineAndOffersRetry) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  const std::string block = errorBlock(Error("timeout"));
  const std::string line = styleError.Render("  Error: timeout");
  EXPECT_EQ(tui::StripAnsi(line), "  Error: timeout");
  ASSERT_TRUE(block.starts_with("\n" + line + "\n\n"));
  const std::string help = tui::StripAnsi(block.substr(line.size() + 3));
  EXPECT_NE(help.find("r retry"), std::string::npos) << help;
  EXPECT_NE(help.find("q quit"), std::string::npos) << help;
  const std::string cut = errorBlock(Error("openf1 API returned status 502 for http://x/v1/y"), 30);
  EXPECT_TRUE(tui::StripAnsi(cut).starts_with("\n  Error: openf1 API returned …\n\n"))
      << tui::StripAnsi(cut);
}

// One line whatever the message: cut to the width with room kept for the retry key, and served
// control characters never break the line.
TEST(PanelError, OneLineWithinTheWidth) {
  struct Case {
    std::string message;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {"timeout", 40, "  Error: timeout  r retry"},
      {"openf1 API returned status 502 for http://x/v1/weather", 40,
       "  Error: openf1 API returned s…  r retry"},
      {"line\nbreak\tand \x1b[2J", 60,
       "  Error: line\xEF\xBF\xBD"
       "break\xEF\xBF\xBD"
       "and "
       "\xEF\xBF\xBD[2J  r retry"},
      {"openf1 API returned status 502", 16, "  Error: openf1…"},
  };
  for (const auto& c : cases) {
    const std::string line = panelError(Error(c.message), c.width);
    EXPECT_EQ(tui::StripAnsi(line), c.want) << c.width;
    EXPECT_LE(tui::VisibleWidth(line), c.width) << c.want;
  }
}

// Too narrow for the whole lock-out line, the way to follow the session is kept and the reason
// given up first; only then is the line cut.
TEST(LockOutLine, KeepsTheLiveTabWhereTheLineIsCut) {
  const std::string full =
      "  OpenF1 is closed to anonymous use while a session runs · follow it live on tab 6";
  struct Case {
    int width;
    std::string want;
  };
  const Case cases[] = {
      {0, full},
      {82, full},
      {81, "  OpenF1 is closed to anonymous use · follow it live on tab 6"},
      {61, "  OpenF1 is closed to anonymous use · follow it live on tab 6"},
      {30, "  OpenF1 is closed to anonymo…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lockOutLine(std::nullopt, c.width), c.want) << c.width;
    const Error locked{std::string(api::kLockOutText)};
    if (c.width >= 61) {
      EXPECT_EQ(tui::StripAnsi(errorBlock(locked, c.width)).substr(0, c.want.size() + 1),
                "\n" + c.want)
          << c.width;
    }
  }
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  const std::string panel = tui::StripAnsi(panelError(Error(std::string(api::kLockOutText)), 80));
  EXPECT_EQ(panel, "  OpenF1 is closed to anonymous use · follow it live on tab 6  r retry");
}

}  // namespace
}  // namespace lapdeck::ui
