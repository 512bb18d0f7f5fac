// The colour palette and the named styles every screen shares. Read-only after start-up.
#pragma once

#include <string_view>

#include "tui/style.hpp"

namespace lapdeck::ui {

inline constexpr std::string_view colorAccent = "#E10600";
inline constexpr std::string_view colorText = "#FFFFFF";
inline constexpr std::string_view colorMuted = "#6B6B7A";
inline constexpr std::string_view colorBar = "#1B1B2F";
inline constexpr std::string_view colorHighlight = "#2D2D44";
inline constexpr std::string_view colorPill = "#222236";
inline constexpr std::string_view colorBorder = "#3C3C54";
inline constexpr std::string_view colorGold = "#FFD700";
inline constexpr std::string_view colorSilver = "#CCCCCC";
inline constexpr std::string_view colorOrange = "#FF8700";
inline constexpr std::string_view colorGreen = "#00D26A";
inline constexpr std::string_view colorBlue = "#00BFFF";

extern const tui::Style styleActiveTab;
extern const tui::Style styleInactiveTab;
extern const tui::Style styleTabBar;
extern const tui::Style styleTabStripe;
extern const tui::Style styleYearBadge;
extern const tui::Style stylePanelBorder;
extern const tui::Style styleMuted;
extern const tui::Style styleError;
extern const tui::Style styleSectionTitle;
extern const tui::Style styleDeltaUp;
extern const tui::Style styleDeltaDown;
extern const tui::Style styleDeltaEqual;
extern const tui::Style styleSelected;
extern const tui::Style stylePast;
extern const tui::Style styleNext;
extern const tui::Style styleFuture;
extern const tui::Style styleFlagGreen;
extern const tui::Style styleFlagYellow;
extern const tui::Style styleFlagRed;
extern const tui::Style styleFlagBlue;
extern const tui::Style styleSafetyCar;
extern const tui::Style styleDRS;
extern const tui::Style styleHelp;
extern const tui::Style styleHelpKey;
extern const tui::Style styleHelpDesc;
extern const tui::Style styleStatusBar;
extern const tui::Style styleStatusLabel;
extern const tui::Style styleStatusValue;
extern const tui::Style styleCountdown;
extern const tui::Style styleSessionActive;
extern const tui::Style styleSessionInactive;
extern const tui::Style styleSessionCursor;
extern const tui::Style styleTeamName;
extern const tui::Style stylePositionFirst;
extern const tui::Style stylePositionSecond;
extern const tui::Style stylePositionThird;
extern const tui::Style styleDNF;
extern const tui::Style styleLeader;
extern const tui::Style styleGap;
extern const tui::Style styleWeatherLabel;
extern const tui::Style styleWeatherValue;
extern const tui::Style styleRain;
extern const tui::Style styleDry;

}  // namespace lapdeck::ui
