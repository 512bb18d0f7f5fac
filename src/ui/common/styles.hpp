// The colour palettes and the named styles every screen shares. Set once before the first frame,
// read-only after.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/style.hpp"

namespace lapdeck::ui {

// Every colour the program draws with, for a dark and for a light terminal background. Text
// colours keep 4.5:1 against every background they are drawn on (the terminal's, the bars, the
// pills, the selected row); `accentFill` is the red behind white text and of the stripe.
struct Palette {
  std::string_view accent, accentFill, onAccent, text, muted, bar, highlight, pill, border, gold,
      silver, orange, green, blue;
  // The session's best (purple), and the fill of the LIVE badge with its text.
  std::string_view purple, liveFill, onLiveFill;
  // The terminal backgrounds the palette is made for.
  std::vector<std::string_view> backgrounds;
};
extern const Palette kDarkPalette;
extern const Palette kLightPalette;

// Sets every colour and style below from the palette (the dark one until then). Call before the
// first frame.
void UsePalette(const Palette& p);
const Palette& CurrentPalette();

extern std::string_view colorAccent;  // red text
extern std::string_view colorAccentFill;
extern std::string_view colorOnAccent;
extern std::string_view colorText;
extern std::string_view colorMuted;
extern std::string_view colorBar;
extern std::string_view colorHighlight;
extern std::string_view colorPill;
extern std::string_view colorBorder;
extern std::string_view colorGold;
extern std::string_view colorSilver;
extern std::string_view colorOrange;
extern std::string_view colorGreen;
extern std::string_view colorBlue;
extern std::string_view colorPurple;

// WCAG 2 contrast of two "#RRGGBB" colours, 1 to 21; 0 when either does not read.
double ContrastRatio(std::string_view a, std::string_view b);
// Black or white, whichever reads better on the fill `hex` (white when it does not read).
std::string_view TextOn(std::string_view hex);
// `hex` lightened (on a dark palette) or darkened (on a light one) just enough to keep 4.5:1
// against the palette's backgrounds and its selected row: for colours that come with the data.
std::string ReadableColor(std::string_view hex);

// The named styles with their names, for the contrast check.
struct NamedStyle {
  std::string_view name;
  const tui::Style* style;
};
std::vector<NamedStyle> StyleTable();

extern tui::Style styleActiveTab;
extern tui::Style styleInactiveTab;
extern tui::Style styleTabBar;
extern tui::Style styleTabStripe;
extern tui::Style styleYearBadge;
extern tui::Style stylePanelBorder;
extern tui::Style styleMuted;
extern tui::Style styleError;
extern tui::Style styleSectionTitle;
extern tui::Style styleDeltaUp;
extern tui::Style styleDeltaDown;
extern tui::Style styleDeltaEqual;
extern tui::Style styleSelected;
extern tui::Style stylePast;
extern tui::Style styleNext;
extern tui::Style styleFuture;
extern tui::Style styleFlagGreen;
extern tui::Style styleFlagYellow;
extern tui::Style styleFlagRed;
extern tui::Style styleFlagBlue;
extern tui::Style styleSafetyCar;
extern tui::Style styleDRS;
extern tui::Style styleHelp;
extern tui::Style styleHelpKey;
extern tui::Style styleHelpDesc;
extern tui::Style styleStatusBar;
extern tui::Style styleStatusLabel;
extern tui::Style styleStatusValue;
extern tui::Style styleCountdown;
extern tui::Style styleSessionActive;
extern tui::Style styleSessionInactive;
extern tui::Style styleSessionCursor;
extern tui::Style styleTeamName;
extern tui::Style stylePositionFirst;
extern tui::Style stylePositionSecond;
extern tui::Style stylePositionThird;
extern tui::Style styleDNF;
extern tui::Style styleLeader;
extern tui::Style styleGap;
extern tui::Style styleWeatherLabel;
extern tui::Style styleWeatherValue;
extern tui::Style styleRain;
extern tui::Style styleDry;
extern tui::Style styleFavourite;  // the favourite driver or team in a table
extern tui::Style styleText;
extern tui::Style styleFlagChequered;
extern tui::Style styleFastest;       // the session's best lap or sector
extern tui::Style stylePersonalBest;  // a driver's own best
extern tui::Style stylePitLane;
extern tui::Style styleLive;       // "● LIVE" beside a running session
extern tui::Style styleLiveBadge;  // the LIVE badge of Home's title
extern tui::Style styleReplayBadge;
// The track-status badges of the Live header: bright fills under black text on either palette.
extern tui::Style styleTrackGreen;
extern tui::Style styleTrackYellow;
extern tui::Style styleTrackSafetyCar;
extern tui::Style styleTrackRed;
// Tyre letters on their compound's colour, the same on either palette.
extern tui::Style styleTyreSoft;
extern tui::Style styleTyreMedium;
extern tui::Style styleTyreHard;
extern tui::Style styleTyreIntermediate;
extern tui::Style styleTyreWet;
extern tui::Style styleTyreUnknown;

}  // namespace lapdeck::ui
