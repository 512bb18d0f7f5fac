// Tests of the palettes, the named styles and their contrast.
#include "ui/common/styles.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/text.hpp"

namespace lapdeck::ui {
namespace {

// Pins the look of the named styles and checks that their text can be read. Each Row gives a
// style's colours, weight and padding under the dark palette, and the first two tests render them
// with and without colour. The later tests switch palettes and measure contrast ratios, both for
// the styles and for team colours that come with the data. Colour profile and palette are shared
// by the whole program, so a test that switches the palette puts the dark one back at its end.
struct Row {
  const char* name;
  const tui::Style* style;
  const char* fg;  // nullptr: not set
  const char* bg;
  bool bold;
  const char* padded;  // StripAnsi of Render("x")
};

// The rows point at the shared styles, which UsePalette changes in place, so these values hold
// only while the dark palette is in use. stylePanelBorder has no row; its border needs a test of
// its own.
const Row kRows[] = {
    {"ActiveTab", &styleActiveTab, "#FFFFFF", "#E10600", true, "  x  "},
    {"InactiveTab", &styleInactiveTab, "#9898A6", "#1B1B2F", false, "  x  "},
    {"TabBar", &styleTabBar, nullptr, "#1B1B2F", false, "x"},
    {"TabStripe", &styleTabStripe, "#E10600", "#E10600", false, "x"},
    {"YearBadge", &styleYearBadge, "#FFD700", "#1B1B2F", true, " x "},
    {"Muted", &styleMuted, "#9898A6", nullptr, false, "x"},
    {"Error", &styleError, "#FF6A5C", nullptr, true, "x"},
    {"SectionTitle", &styleSectionTitle, "#FF6A5C", nullptr, true, " x"},
    {"DeltaUp", &styleDeltaUp, "#00D26A", nullptr, true, "x"},
    {"DeltaDown", &styleDeltaDown, "#FF6A5C", nullptr, true, "x"},
    {"DeltaEqual", &styleDeltaEqual, "#9898A6", nullptr, false, "x"},
    {"Selected", &styleSelected, "#FFFFFF", "#2D2D44", true, "x"},
    {"Past", &stylePast, "#00D26A", nullptr, false, "x"},
    {"Next", &styleNext, "#FF6A5C", nullptr, true, "x"},
    {"Future", &styleFuture, "#9898A6", nullptr, false, "x"},
    {"FlagGreen", &styleFlagGreen, "#00D26A", nullptr, false, "x"},
    {"FlagYellow", &styleFlagYellow, "#FFD700", nullptr, false, "x"},
    {"FlagRed", &styleFlagRed, "#FF6A5C", nullptr, false, "x"},
    {"FlagBlue", &styleFlagBlue, "#00BFFF", nullptr, false, "x"},
    {"SafetyCar", &styleSafetyCar, "#FF8700", nullptr, true, "x"},
    {"DRS", &styleDRS, "#00BFFF", nullptr, false, "x"},
    {"Help", &styleHelp, "#9898A6", "#1B1B2F", false, " x "},
    {"HelpKey", &styleHelpKey, "#FFFFFF", nullptr, true, "x"},
    {"HelpDesc", &styleHelpDesc, "#9898A6", nullptr, false, "x"},
    {"StatusBar", &styleStatusBar, "#FFFFFF", "#1B1B2F", false, " x "},
    {"StatusLabel", &styleStatusLabel, "#9898A6", nullptr, false, "x"},
    {"StatusValue", &styleStatusValue, "#FFFFFF", nullptr, true, "x"},
    {"Countdown", &styleCountdown, "#FFD700", nullptr, true, "x"},
    {"SessionActive", &styleSessionActive, "#FFFFFF", "#E10600", true, " x "},
    {"SessionInactive", &styleSessionInactive, "#9898A6", "#222236", false, " x "},
    {"SessionCursor", &styleSessionCursor, "#FFFFFF", "#2D2D44", true, " x "},
    {"TeamName", &styleTeamName, "#9898A6", nullptr, false, "x"},
    {"PositionFirst", &stylePositionFirst, "#FFD700", nullptr, true, "x"},
    {"PositionSecond", &stylePositionSecond, "#CCCCCC", nullptr, false, "x"},
    {"PositionThird", &stylePositionThird, "#FF8700", nullptr, false, "x"},
    {"DNF", &styleDNF, "#FF6A5C", nullptr, true, "x"},
    {"Leader", &styleLeader, "#FFD700", nullptr, true, "x"},
    {"Gap", &styleGap, "#9898A6", nullptr, false, "x"},
    {"WeatherLabel", &styleWeatherLabel, "#9898A6", nullptr, false, "x"},
    {"WeatherValue", &styleWeatherValue, "#FFFFFF", nullptr, true, "x"},
    {"Rain", &styleRain, "#00BFFF", nullptr, true, "x"},
    {"Dry", &styleDry, "#00D26A", nullptr, false, "x"},
    {"Favourite", &styleFavourite, "#FFD700", nullptr, true, "x"},
    {"Text", &styleText, "#FFFFFF", nullptr, false, "x"},
    {"FlagChequered", &styleFlagChequered, "#FFFFFF", nullptr, true, "x"},
    {"Fastest", &styleFastest, "#C084FC", nullptr, true, "x"},
    {"PersonalBest", &stylePersonalBest, "#00D26A", nullptr, false, "x"},
    {"PitLane", &stylePitLane, "#00BFFF", nullptr, false, "x"},
    {"Live", &styleLive, "#FF6A5C", nullptr, true, "x"},
    {"LiveBadge", &styleLiveBadge, "#1B1B2F", "#FF3333", true, " x "},
    {"ReplayBadge", &styleReplayBadge, "#FFFFFF", "#E10600", true, "x"},
    {"TrackGreen", &styleTrackGreen, "#000000", "#00D26A", true, "x"},
    {"TrackYellow", &styleTrackYellow, "#000000", "#FFD700", true, "x"},
    {"TrackSafetyCar", &styleTrackSafetyCar, "#000000", "#FF8700", true, "x"},
    {"TrackRed", &styleTrackRed, "#FFFFFF", "#E10600", true, "x"},
    {"TyreSoft", &styleTyreSoft, "#000000", "#FF3333", true, "x"},
    {"TyreMedium", &styleTyreMedium, "#000000", "#FFD700", true, "x"},
    {"TyreHard", &styleTyreHard, "#000000", "#CCCCCC", true, "x"},
    {"TyreIntermediate", &styleTyreIntermediate, "#000000", "#39B54A", true, "x"},
    {"TyreWet", &styleTyreWet, "#000000", "#0080FF", true, "x"},
    {"TyreUnknown", &styleTyreUnknown, "#9898A6", "#2D2D44", false, "x"},
};

// A std::string cannot be made from a null pointer, so an unset colour becomes an empty optional,
// to compare with what the style returns.
std::optional<std::string> opt(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

TEST(StylesTest, EveryNamedStyle) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  for (const auto& r : kRows) {
    EXPECT_EQ(r.style->foreground(), opt(r.fg)) << r.name;
    EXPECT_EQ(r.style->background(), opt(r.bg)) << r.name;
    EXPECT_EQ(r.style->bold(), r.bold) << r.name;
    // Stripping the escape codes leaves the letter and its padding, so " x" means one space on the
    // left and none on the right.
    EXPECT_EQ(tui::StripAnsi(r.style->Render("x")), r.padded) << r.name;
  }
}

TEST(StylesTest, WithoutColourBoldAndPaddingRemain) {
  tui::SetColorProfile(tui::ColorProfile::None);
  for (const auto& r : kRows) {
    std::string out = r.style->Render("x");
    EXPECT_EQ(tui::StripAnsi(out), r.padded) << r.name;
    // 38 and 48 open the terminal codes for an extended text colour and background, so neither may
    // appear in the output.
    EXPECT_EQ(out.find("38;"), std::string::npos) << r.name;
    EXPECT_EQ(out.find("48;"), std::string::npos) << r.name;
    // With no colours in the output, bold stands in a sequence of its own. The test works both
    // ways: styles that are not bold must not contain it.
    EXPECT_EQ(out.find("\x1b[1m") != std::string::npos, r.bold) << r.name;
  }
  // The profile outlives the test, so colour is turned on again for those that follow.
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
}

TEST(StylesTest, TabStripeIsSolidRed) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  std::string out = styleTabStripe.Render("▔▔▔");
  // #E10600 in decimal is 225, 6, 0. Text and background share it, so the part of the cell the
  // glyph leaves open is red too.
  EXPECT_NE(out.find("38;2;225;6;0"), std::string::npos);
  EXPECT_NE(out.find("48;2;225;6;0"), std::string::npos);
  EXPECT_EQ(tui::StripAnsi(out), "▔▔▔");
}

TEST(StylesTest, PanelBorderIsRoundedAndPadded) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  // The shorter line is filled up to the longer: "cde" is three cells, and one cell of padding on
  // each side makes the five dashes of the border.
  std::string out = stylePanelBorder.Render("ab\ncde");
  EXPECT_EQ(tui::StripAnsi(out),
            "╭─────╮\n"
            "│ ab  │\n"
            "│ cde │\n"
            "╰─────╯");
  // The border has a colour of its own, #3C3C54 or 60, 60, 84, while the style's text colour and
  // background stay unset, as the next two checks require.
  EXPECT_NE(out.find("38;2;60;60;84"), std::string::npos);
  EXPECT_EQ(stylePanelBorder.foreground(), std::nullopt);
  EXPECT_EQ(stylePanelBorder.background(), std::nullopt);
  // A fixed width on a copy leaves the shared style untouched.
  std::string wide = stylePanelBorder.Width(10).Render("ab");
  // Without a fixed width the box around "ab" is six cells wide: two letters, two of padding and
  // two of border.
  EXPECT_GT(tui::VisibleWidth(wide), 6);
  EXPECT_EQ(tui::StripAnsi(stylePanelBorder.Render("ab")), "╭────╮\n│ ab │\n╰────╯");
}

// Every text colour against every background it is drawn on: its own, else the terminal's
// (both kinds the palette is made for) and the selected row's, in which plain text also sits.
TEST(StylesTest, EveryTextColourReadsInBothPalettes) {
  for (const Palette* p : {&kDarkPalette, &kLightPalette}) {
    // Has to come before the styles are read, since it is what gives them this palette's colours.
    UsePalette(*p);
    for (const NamedStyle& n : StyleTable()) {
      const auto& fg = n.style->foreground();
      const auto& bg = n.style->background();
      if (!fg || (bg && *bg == *fg)) continue;  // no text colour, or a solid block
      // A copy, so adding the highlight does not change the palette. A style with its own
      // background is measured against that alone, as the terminal's never shows behind its text.
      std::vector<std::string_view> under = p->backgrounds;
      under.push_back(p->highlight);
      if (bg) under = {*bg};
      for (std::string_view b : under) {
        // 4.5 to 1 is the least contrast WCAG level AA asks of normal text.
        EXPECT_GE(ContrastRatio(*fg, b), 4.5)
            << n.name << " " << *fg << " on " << b << (p == &kLightPalette ? " (light)" : "");
      }
    }
  }
  UsePalette(kDarkPalette);
  // Colours the screens once drew with: the tower's purple, the LIVE mark's red, the wet tyre's
  // white letter, the unknown tyre's grey and the replay badge's white on red text.
  const std::pair<const char*, const char*> replaced[] = {{"#A855F7", "#1E1E1E"},
                                                          {"#FF3333", "#2D2D44"},
                                                          {"#FFFFFF", "#0080FF"},
                                                          {"#6B6B7A", "#2D2D44"},
                                                          {"#FFFFFF", "#FF6A5C"}};
  // These pairs must stay under the limit, which shows that the measure does tell unreadable pairs
  // from readable ones.
  for (auto [fg, bg] : replaced) EXPECT_LT(ContrastRatio(fg, bg), 4.5) << fg << " on " << bg;
  // The highest ratio there is: white has luminance 1 and black 0, and (1 + 0.05) / (0 + 0.05) is
  // 21.
  EXPECT_NEAR(ContrastRatio("#FFFFFF", "#000000"), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio("#6B6B7A", "#000000"), 4.0, 0.05);  // the grey this palette replaced
  // Five digits are no colour, and the answer is 0, so a mistyped colour fails a minimum instead
  // of passing it.
  EXPECT_EQ(ContrastRatio("#12345", "#000000"), 0);
}

// Filled cells (tyres, flags) keep their fills on a light background; text colours change.
TEST(StylesTest, TheLightPaletteKeepsFillsAndChangesTextColours) {
  UsePalette(kLightPalette);
  // The same fill as in the table of dark styles above; the next line checks this for a flag.
  EXPECT_EQ(styleTyreSoft.background(), "#FF3333");
  EXPECT_EQ(styleTrackGreen.background(), "#00D26A");
  EXPECT_EQ(styleFastest.foreground(), "#6B21A8");
  EXPECT_EQ(styleLive.foreground(), "#B20500");
  // This badge does change its fill, from #FF3333 to a darker red, and its letters go from dark to
  // white with it. The unknown tyre's fill changes too, from #2D2D44 to a light grey.
  EXPECT_EQ(styleLiveBadge.foreground(), "#FFFFFF");
  EXPECT_EQ(styleLiveBadge.background(), "#C00500");
  EXPECT_EQ(styleTyreUnknown.background(), "#CFCFDD");
  // The named colour follows the palette like the styles do, and the last check sees it return
  // with the dark one.
  EXPECT_EQ(colorPurple, "#6B21A8");
  UsePalette(kDarkPalette);
  EXPECT_EQ(colorPurple, "#C084FC");
}

// The text of a fill whose colour comes with the data (a team's): black or white, whichever
// reads.
TEST(StylesTest, TextOnAFillReads) {
  for (const char* fill : {"#27F4D2", "#3671C6", "#FFD700", "#E10600", "#000000", "#FFFFFF"}) {
    // The limit can be met on any fill: the better of black and white never falls below the square
    // root of 21, about 4.58.
    EXPECT_GE(ContrastRatio(TextOn(fill), fill), 4.5) << fill;
  }
  EXPECT_EQ(TextOn("#27F4D2"), "#000000");
  EXPECT_EQ(TextOn("#1B1B2F"), "#FFFFFF");
  // Text that is no colour gets white letters and no error.
  EXPECT_EQ(TextOn("bad"), "#FFFFFF");
}

TEST(StylesTest, TeamColoursAreMadeReadableOnTheirPalette) {
  struct Case {
    const char* team;
    bool changedOnDark;
  } cases[] = {
      {"#3671C6", true},   // Red Bull's blue, 4.4:1 on black
      {"#229971", true},   // Aston Martin's green
      {"#27F4D2", false},  // Mercedes: bright already
      {"#B6BABD", false},
  };
  for (const Palette* p : {&kDarkPalette, &kLightPalette}) {
    UsePalette(*p);
    for (const Case& c : cases) {
      std::string got = ReadableColor(c.team);
      // The same grounds as for the named styles, the terminal backgrounds and the selected row,
      // since a team's colour is drawn as text on both.
      for (std::string_view b : p->backgrounds) EXPECT_GE(ContrastRatio(got, b), 4.5) << c.team;
      EXPECT_GE(ContrastRatio(got, p->highlight), 4.5) << c.team;
      // On the dark palette a colour that already reads must come back unchanged, and one that
      // does not must differ. On the light palette only the contrast is checked.
      if (p == &kDarkPalette) EXPECT_EQ(got != c.team, c.changedOnDark) << c.team << " " << got;
    }
  }
  UsePalette(kDarkPalette);
  // A string that cannot be read as a colour is handed back as it came.
  EXPECT_EQ(ReadableColor("not a colour"), "not a colour");
}

}  // namespace
}  // namespace lapdeck::ui
