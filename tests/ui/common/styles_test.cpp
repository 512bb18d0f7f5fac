// Tests of the palette and named styles.
#include "ui/common/styles.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tui/text.hpp"

namespace lapdeck::ui {
namespace {

struct Row {
  const char* name;
  const tui::Style* style;
  const char* fg;  // nullptr: not set
  const char* bg;
  bool bold;
  const char* padded;  // StripAnsi of Render("x")
};

const Row kRows[] = {
    {"ActiveTab", &styleActiveTab, "#FFFFFF", "#E10600", true, "  x  "},
    {"InactiveTab", &styleInactiveTab, "#6B6B7A", "#1B1B2F", false, "  x  "},
    {"TabBar", &styleTabBar, nullptr, "#1B1B2F", false, "x"},
    {"TabStripe", &styleTabStripe, "#E10600", "#E10600", false, "x"},
    {"YearBadge", &styleYearBadge, "#FFD700", "#1B1B2F", true, " x "},
    {"Muted", &styleMuted, "#6B6B7A", nullptr, false, "x"},
    {"Error", &styleError, "#E10600", nullptr, true, "x"},
    {"SectionTitle", &styleSectionTitle, "#E10600", nullptr, true, " x"},
    {"DeltaUp", &styleDeltaUp, "#00D26A", nullptr, true, "x"},
    {"DeltaDown", &styleDeltaDown, "#E10600", nullptr, true, "x"},
    {"DeltaEqual", &styleDeltaEqual, "#6B6B7A", nullptr, false, "x"},
    {"Selected", &styleSelected, "#FFFFFF", "#2D2D44", true, "x"},
    {"Past", &stylePast, "#00D26A", nullptr, false, "x"},
    {"Next", &styleNext, "#E10600", nullptr, true, "x"},
    {"Future", &styleFuture, "#6B6B7A", nullptr, false, "x"},
    {"FlagGreen", &styleFlagGreen, "#00D26A", nullptr, false, "x"},
    {"FlagYellow", &styleFlagYellow, "#FFD700", nullptr, false, "x"},
    {"FlagRed", &styleFlagRed, "#E10600", nullptr, false, "x"},
    {"FlagBlue", &styleFlagBlue, "#00BFFF", nullptr, false, "x"},
    {"SafetyCar", &styleSafetyCar, "#FF8700", nullptr, true, "x"},
    {"DRS", &styleDRS, "#00BFFF", nullptr, false, "x"},
    {"Help", &styleHelp, "#6B6B7A", "#1B1B2F", false, " x "},
    {"HelpKey", &styleHelpKey, "#FFFFFF", nullptr, true, "x"},
    {"HelpDesc", &styleHelpDesc, "#6B6B7A", nullptr, false, "x"},
    {"StatusBar", &styleStatusBar, "#FFFFFF", "#1B1B2F", false, " x "},
    {"StatusLabel", &styleStatusLabel, "#6B6B7A", nullptr, false, "x"},
    {"StatusValue", &styleStatusValue, "#FFFFFF", nullptr, true, "x"},
    {"Countdown", &styleCountdown, "#FFD700", nullptr, true, "x"},
    {"SessionActive", &styleSessionActive, "#FFFFFF", "#E10600", true, " x "},
    {"SessionInactive", &styleSessionInactive, "#6B6B7A", "#222236", false, " x "},
    {"SessionCursor", &styleSessionCursor, "#FFFFFF", "#2D2D44", true, " x "},
    {"TeamName", &styleTeamName, "#6B6B7A", nullptr, false, "x"},
    {"PositionFirst", &stylePositionFirst, "#FFD700", nullptr, true, "x"},
    {"PositionSecond", &stylePositionSecond, "#CCCCCC", nullptr, false, "x"},
    {"PositionThird", &stylePositionThird, "#FF8700", nullptr, false, "x"},
    {"DNF", &styleDNF, "#E10600", nullptr, true, "x"},
    {"Leader", &styleLeader, "#FFD700", nullptr, true, "x"},
    {"Gap", &styleGap, "#6B6B7A", nullptr, false, "x"},
    {"WeatherLabel", &styleWeatherLabel, "#6B6B7A", nullptr, false, "x"},
    {"WeatherValue", &styleWeatherValue, "#FFFFFF", nullptr, true, "x"},
    {"Rain", &styleRain, "#00BFFF", nullptr, true, "x"},
    {"Dry", &styleDry, "#00D26A", nullptr, false, "x"},
};

std::optional<std::string> opt(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

TEST(StylesTest, EveryNamedStyle) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  for (const auto& r : kRows) {
    EXPECT_EQ(r.style->foreground(), opt(r.fg)) << r.name;
    EXPECT_EQ(r.style->background(), opt(r.bg)) << r.name;
    EXPECT_EQ(r.style->bold(), r.bold) << r.name;
    EXPECT_EQ(tui::StripAnsi(r.style->Render("x")), r.padded) << r.name;
  }
}

TEST(StylesTest, WithoutColourBoldAndPaddingRemain) {
  tui::SetColorProfile(tui::ColorProfile::None);
  for (const auto& r : kRows) {
    std::string out = r.style->Render("x");
    EXPECT_EQ(tui::StripAnsi(out), r.padded) << r.name;
    EXPECT_EQ(out.find("38;"), std::string::npos) << r.name;
    EXPECT_EQ(out.find("48;"), std::string::npos) << r.name;
    EXPECT_EQ(out.find("\x1b[1m") != std::string::npos, r.bold) << r.name;
  }
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
}

TEST(StylesTest, TabStripeIsSolidRed) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  std::string out = styleTabStripe.Render("▔▔▔");
  EXPECT_NE(out.find("38;2;225;6;0"), std::string::npos);
  EXPECT_NE(out.find("48;2;225;6;0"), std::string::npos);
  EXPECT_EQ(tui::StripAnsi(out), "▔▔▔");
}

TEST(StylesTest, PanelBorderIsRoundedAndPadded) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  std::string out = stylePanelBorder.Render("ab\ncde");
  EXPECT_EQ(tui::StripAnsi(out),
            "╭─────╮\n"
            "│ ab  │\n"
            "│ cde │\n"
            "╰─────╯");
  EXPECT_NE(out.find("38;2;60;60;84"), std::string::npos);
  EXPECT_EQ(stylePanelBorder.foreground(), std::nullopt);
  EXPECT_EQ(stylePanelBorder.background(), std::nullopt);
  // A fixed width on a copy leaves the shared style untouched.
  std::string wide = stylePanelBorder.Width(10).Render("ab");
  EXPECT_GT(tui::VisibleWidth(wide), 6);
  EXPECT_EQ(tui::StripAnsi(stylePanelBorder.Render("ab")), "╭────╮\n│ ab │\n╰────╯");
}

}  // namespace
}  // namespace lapdeck::ui
