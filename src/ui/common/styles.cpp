// The colour palette and the named styles every screen shares. Read-only after start-up.
#include "ui/common/styles.hpp"

namespace lapdeck::ui {

namespace {

tui::Style fg(std::string_view hex) { return tui::Style{}.Foreground(hex); }
tui::Style fgBg(std::string_view f, std::string_view b) {
  return tui::Style{}.Foreground(f).Background(b);
}

}  // namespace

const tui::Style styleActiveTab =
    fgBg(colorText, colorAccent).Bold().Padding(2, 2).ReverseWithoutColor();
const tui::Style styleInactiveTab = fgBg(colorMuted, colorBar).Padding(2, 2);
const tui::Style styleTabBar = tui::Style{}.Background(colorBar);
const tui::Style styleTabStripe = fgBg(colorAccent, colorAccent);
const tui::Style styleYearBadge = fgBg(colorGold, colorBar).Bold().Padding(1, 1);
const tui::Style stylePanelBorder =
    tui::Style{}.Padding(1, 1).RoundedBorder().BorderForeground(colorBorder);
const tui::Style styleMuted = fg(colorMuted);
const tui::Style styleError = fg(colorAccent).Bold();
const tui::Style styleSectionTitle = fg(colorAccent).Bold().PaddingLeft(1);
const tui::Style styleDeltaUp = fg(colorGreen).Bold();
const tui::Style styleDeltaDown = fg(colorAccent).Bold();
const tui::Style styleDeltaEqual = fg(colorMuted);
const tui::Style styleSelected = fgBg(colorText, colorHighlight).Bold().ReverseWithoutColor();
const tui::Style stylePast = fg(colorGreen);
const tui::Style styleNext = fg(colorAccent).Bold();
const tui::Style styleFuture = fg(colorMuted);
const tui::Style styleFlagGreen = fg(colorGreen);
const tui::Style styleFlagYellow = fg(colorGold);
const tui::Style styleFlagRed = fg(colorAccent);
const tui::Style styleFlagBlue = fg(colorBlue);
const tui::Style styleSafetyCar = fg(colorOrange).Bold();
const tui::Style styleDRS = fg(colorBlue);
const tui::Style styleHelp = fgBg(colorMuted, colorBar).Padding(1, 1);
const tui::Style styleHelpKey = fg(colorText).Bold();
const tui::Style styleHelpDesc = fg(colorMuted);
const tui::Style styleStatusBar = fgBg(colorText, colorBar).Padding(1, 1);
const tui::Style styleStatusLabel = fg(colorMuted);
const tui::Style styleStatusValue = fg(colorText).Bold();
const tui::Style styleCountdown = fg(colorGold).Bold();
const tui::Style styleSessionActive =
    fgBg(colorText, colorAccent).Bold().Padding(1, 1).ReverseWithoutColor();
const tui::Style styleSessionInactive = fgBg(colorMuted, colorPill).Padding(1, 1);
const tui::Style styleSessionCursor =
    fgBg(colorText, colorHighlight).Bold().Padding(1, 1).ReverseWithoutColor();
const tui::Style styleTeamName = fg(colorMuted);
const tui::Style stylePositionFirst = fg(colorGold).Bold();
const tui::Style stylePositionSecond = fg(colorSilver);
const tui::Style stylePositionThird = fg(colorOrange);
const tui::Style styleDNF = fg(colorAccent).Bold();
const tui::Style styleLeader = fg(colorGold).Bold();
const tui::Style styleGap = fg(colorMuted);
const tui::Style styleWeatherLabel = fg(colorMuted);
const tui::Style styleWeatherValue = fg(colorText).Bold();
const tui::Style styleRain = fg(colorBlue).Bold();
const tui::Style styleDry = fg(colorGreen);

}  // namespace lapdeck::ui
