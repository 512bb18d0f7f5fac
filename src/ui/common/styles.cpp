// The colour palettes and the named styles every screen shares. Set once before the first frame,
// read-only after.
#include "ui/common/styles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace lapdeck::ui {

// Holds two colour tables and turns the chosen one into the shared colours and styles. UsePalette
// copies the palette into the colour globals, then builds the styles from those, so that order
// matters. A start-up initialiser applies this dark table once; a later call replaces everything.
// The second half measures contrast between hex colours and uses it to pick black or white text,
// or to shift a colour until it reads on the current palette.
const Palette kDarkPalette = {
    .accent = "#FF6A5C",
    .accentFill = "#E10600",
    .onAccent = "#FFFFFF",
    .text = "#FFFFFF",
    .muted = "#9898A6",
    .bar = "#1B1B2F",
    .highlight = "#2D2D44",
    .pill = "#222236",
    .border = "#3C3C54",
    .gold = "#FFD700",
    .silver = "#CCCCCC",
    .orange = "#FF8700",
    .green = "#00D26A",
    .blue = "#00BFFF",
    .purple = "#C084FC",
    .liveFill = "#FF3333",
    .onLiveFill = "#1B1B2F",
    .backgrounds = {"#000000", "#1E1E1E"},
};

// Fields must stay in the order Palette declares them, as designated initialisers require.
// ReadableColor recognises this palette by its address, so a copy of it passed to UsePalette would
// count as dark.
const Palette kLightPalette = {
    .accent = "#B20500",
    .accentFill = "#C00500",
    .onAccent = "#FFFFFF",
    .text = "#1A1A1A",
    .muted = "#575763",
    .bar = "#E4E4EC",
    .highlight = "#CFCFDD",
    .pill = "#DCDCE6",
    .border = "#9A9AAE",
    .gold = "#665600",
    .silver = "#585858",
    .orange = "#874800",
    .green = "#006533",
    .blue = "#005E7D",
    .purple = "#6B21A8",
    .liveFill = "#C00500",
    .onLiveFill = "#FFFFFF",
    .backgrounds = {"#FFFFFF", "#F2F2F2"},
};

// The dark palette's values from the first instant (constant initialisation), so that a style
// built during another file's start-up already has them.
std::string_view colorAccent = "#FF6A5C";
// These literals repeat kDarkPalette by hand, so a colour changed there has to be changed here
// too. Otherwise code that runs before this file's own start-up would see the old value.
std::string_view colorAccentFill = "#E10600";
std::string_view colorOnAccent = "#FFFFFF";
std::string_view colorText = "#FFFFFF";
std::string_view colorMuted = "#9898A6";
std::string_view colorBar = "#1B1B2F";
std::string_view colorHighlight = "#2D2D44";
std::string_view colorPill = "#222236";
std::string_view colorBorder = "#3C3C54";
std::string_view colorGold = "#FFD700";
std::string_view colorSilver = "#CCCCCC";
std::string_view colorOrange = "#FF8700";
std::string_view colorGreen = "#00D26A";
std::string_view colorBlue = "#00BFFF";
std::string_view colorPurple = "#C084FC";

// Defined above kDarkFirst on purpose: objects in one file are initialised from top to bottom, so
// the styles exist by the time that initialiser assigns to them.
tui::Style styleActiveTab, styleInactiveTab, styleTabBar, styleTabStripe, styleYearBadge,
    stylePanelBorder, styleMuted, styleError, styleSectionTitle, styleDeltaUp, styleDeltaDown,
    styleDeltaEqual, styleSelected, stylePast, styleNext, styleFuture, styleFlagGreen,
    styleFlagYellow, styleFlagRed, styleFlagBlue, styleSafetyCar, styleDRS, styleHelp, styleHelpKey,
    styleHelpDesc, styleStatusBar, styleStatusLabel, styleStatusValue, styleCountdown,
    styleSessionActive, styleSessionInactive, styleSessionCursor, styleTeamName, stylePositionFirst,
    stylePositionSecond, stylePositionThird, styleDNF, styleLeader, styleGap, styleWeatherLabel,
    styleWeatherValue, styleRain, styleDry, styleFavourite, styleText, styleFlagChequered,
    styleFastest, stylePersonalBest, stylePitLane, styleLive, styleLiveBadge, styleReplayBadge,
    styleTrackGreen, styleTrackYellow, styleTrackSafetyCar, styleTrackRed, styleTyreSoft,
    styleTyreMedium, styleTyreHard, styleTyreIntermediate, styleTyreWet, styleTyreUnknown;

namespace {

// A pointer and not a copy, so a palette given to UsePalette must outlive its use here.
const Palette* gPalette = &kDarkPalette;

// Sets the text colour alone and leaves the background unset; fgBg is for styles that bring their
// own fill.
tui::Style fg(std::string_view hex) { return tui::Style{}.Foreground(hex); }
tui::Style fgBg(std::string_view f, std::string_view b) {
  return tui::Style{}.Foreground(f).Background(b);
}

// Copies views, not characters, so the palette's strings must stay alive as well; those of the two
// built-in palettes are literals. The LIVE badge's two colours and the backgrounds have no global,
// and are read from the palette itself.
void SetColors(const Palette& p) {
  colorAccent = p.accent;
  colorAccentFill = p.accentFill;
  colorOnAccent = p.onAccent;
  colorText = p.text;
  colorMuted = p.muted;
  colorBar = p.bar;
  colorHighlight = p.highlight;
  colorPill = p.pill;
  colorBorder = p.border;
  colorGold = p.gold;
  colorSilver = p.silver;
  colorOrange = p.orange;
  colorGreen = p.green;
  colorBlue = p.blue;
  colorPurple = p.purple;
}

// Fills that carry their own text colour, kept on both palettes: the track flags of the Live
// header and the tyre compounds.
constexpr std::string_view kFillGreen = "#00D26A", kFillYellow = "#FFD700", kFillOrange = "#FF8700",
                           kTyreSoft = "#FF3333", kTyreMedium = "#FFD700", kTyreHard = "#CCCCCC",
                           kTyreIntermediate = "#39B54A", kTyreWet = "#0080FF", kOnFill = "#000000";

// Needs SetColors to have run, since it mixes the colour globals with the palette's own fields and
// the fixed fills above.
void SetFillStyles(const Palette& p) {
  styleLive = fg(colorAccent).Bold();
  styleLiveBadge = fgBg(p.onLiveFill, p.liveFill).Bold().Padding(1, 1);
  styleReplayBadge = fgBg(colorOnAccent, colorAccentFill).Bold();
  styleTrackGreen = fgBg(kOnFill, kFillGreen).Bold();
  styleTrackYellow = fgBg(kOnFill, kFillYellow).Bold();
  styleTrackSafetyCar = fgBg(kOnFill, kFillOrange).Bold();
  // Unlike its three neighbours this one follows the palette: white on #E10600 when dark, white on
  // #C00500 when light.
  styleTrackRed = fgBg(colorOnAccent, colorAccentFill).Bold();
  styleTyreSoft = fgBg(kOnFill, kTyreSoft).Bold();
  styleTyreMedium = fgBg(kOnFill, kTyreMedium).Bold();
  styleTyreHard = fgBg(kOnFill, kTyreHard).Bold();
  styleTyreIntermediate = fgBg(kOnFill, kTyreIntermediate).Bold();
  styleTyreWet = fgBg(kOnFill, kTyreWet).Bold();
  styleTyreUnknown = fgBg(colorMuted, colorHighlight);
}

// Reads the colour globals at the moment of the call. Changing a global later does not reach a
// style already built, which is why UsePalette runs this again after SetColors.
void SetStyles() {
  styleActiveTab = fgBg(colorOnAccent, colorAccentFill).Bold().Padding(2, 2).ReverseWithoutColor();
  // The same padding as the active tab, so a tab keeps its width when it gains or loses focus.
  styleInactiveTab = fgBg(colorMuted, colorBar).Padding(2, 2);
  styleTabBar = tui::Style{}.Background(colorBar);
  // Text and background share one colour, so the stripe looks solid whatever character is drawn in
  // it.
  styleTabStripe = fgBg(colorAccentFill, colorAccentFill);
  styleYearBadge = fgBg(colorGold, colorBar).Bold().Padding(1, 1);
  stylePanelBorder = tui::Style{}.Padding(1, 1).RoundedBorder().BorderForeground(colorBorder);
  styleMuted = fg(colorMuted);
  styleError = fg(colorAccent).Bold();
  styleSectionTitle = fg(colorAccent).Bold().PaddingLeft(1);
  styleDeltaUp = fg(colorGreen).Bold();
  styleDeltaDown = fg(colorAccent).Bold();
  styleDeltaEqual = fg(colorMuted);
  // The highlight behind a selected row is the reason ReadableColor tests against that colour
  // besides the terminal backgrounds.
  styleSelected = fgBg(colorText, colorHighlight).Bold().ReverseWithoutColor();
  stylePast = fg(colorGreen);
  styleNext = fg(colorAccent).Bold();
  styleFuture = fg(colorMuted);
  styleFlagGreen = fg(colorGreen);
  styleFlagYellow = fg(colorGold);
  styleFlagRed = fg(colorAccent);
  styleFlagBlue = fg(colorBlue);
  styleSafetyCar = fg(colorOrange).Bold();
  styleDRS = fg(colorBlue);
  styleHelp = fgBg(colorMuted, colorBar).Padding(1, 1);
  styleHelpKey = fg(colorText).Bold();
  styleHelpDesc = fg(colorMuted);
  styleStatusBar = fgBg(colorText, colorBar).Padding(1, 1);
  styleStatusLabel = fg(colorMuted);
  styleStatusValue = fg(colorText).Bold();
  styleCountdown = fg(colorGold).Bold();
  styleSessionActive =
      fgBg(colorOnAccent, colorAccentFill).Bold().Padding(1, 1).ReverseWithoutColor();
  // Padded like the active and cursor variants, so moving between sessions does not shift the row.
  styleSessionInactive = fgBg(colorMuted, colorPill).Padding(1, 1);
  styleSessionCursor = fgBg(colorText, colorHighlight).Bold().Padding(1, 1).ReverseWithoutColor();
  styleTeamName = fg(colorMuted);
  stylePositionFirst = fg(colorGold).Bold();
  stylePositionSecond = fg(colorSilver);
  stylePositionThird = fg(colorOrange);
  styleDNF = fg(colorAccent).Bold();
  styleLeader = fg(colorGold).Bold();
  styleGap = fg(colorMuted);
  styleWeatherLabel = fg(colorMuted);
  styleWeatherValue = fg(colorText).Bold();
  styleRain = fg(colorBlue).Bold();
  styleDry = fg(colorGreen);
  styleFavourite = fg(colorGold).Bold();
  styleText = fg(colorText);
  styleFlagChequered = fg(colorText).Bold();
  styleFastest = fg(colorPurple).Bold();
  stylePersonalBest = fg(colorGreen);
  stylePitLane = fg(colorBlue);
}

// The dark palette from the start, so that tests and the splash need no call.
const bool kDarkFirst = (UsePalette(kDarkPalette), true);

// Channels run from 0 to 255 and are kept as doubles, so a blend is rounded only once, in Hex.
struct Rgb {
  double r, g, b;
};

// Accepts six hex digits of either case, with or without the "#". Short forms such as "#FFF" and
// any other character give nothing.
std::optional<Rgb> ReadHex(std::string_view hex) {
  if (hex.starts_with('#')) hex.remove_prefix(1);
  if (hex.size() != 6) return std::nullopt;
  unsigned v = 0;
  for (char c : hex) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  // "#FF8700" has become 0xFF8700 by now, which splits into 255, 135 and 0.
  return Rgb{static_cast<double>((v >> 16) & 255), static_cast<double>((v >> 8) & 255),
             static_cast<double>(v & 255)};
}

// Relative luminance as WCAG defines it: 0 for black, 1 for white. The weights add up to 1, and
// green counts the most.
double Luminance(Rgb c) {
  auto lin = [](double v) {
    v /= 255.0;
    // Undoes the sRGB curve, which is a straight line near black and a power above it. Weighing
    // the raw channel values instead would give wrong ratios.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// Each channel must round to 0..255, because the buffer holds exactly "#", six digits and the
// closing null. Blends between a parsed colour and white or black stay in that range.
std::string Hex(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", static_cast<int>(std::lround(c.r)),
                static_cast<int>(std::lround(c.g)), static_cast<int>(std::lround(c.b)));
  return buf;
}

}  // namespace

// The order is fixed: both style builders read the globals that SetColors fills. The styles are
// rebuilt in place, so pointers handed out by StyleTable stay valid and show the new look.
void UsePalette(const Palette& p) {
  gPalette = &p;
  SetColors(p);
  SetStyles();
  SetFillStyles(p);
}

const Palette& CurrentPalette() { return *gPalette; }

double ContrastRatio(std::string_view a, std::string_view b) {
  auto x = ReadHex(a), y = ReadHex(b);
  // Real ratios start at 1, so 0 fails every threshold a caller may set.
  if (!x || !y) return 0;
  double la = Luminance(*x), lb = Luminance(*y);
  // The lighter colour goes on top, which makes the order of the arguments irrelevant. White and
  // black give 1.05 / 0.05 = 21.
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

std::string_view TextOn(std::string_view hex) {
  // With an unreadable fill both ratios are 0, and the strict comparison then falls to white, as
  // it does on a tie.
  return ContrastRatio("#000000", hex) > ContrastRatio("#FFFFFF", hex) ? "#000000" : "#FFFFFF";
}

// Tries ever stronger blends and returns the first that passes on every background. On the dark
// palette "#000000" ends at step 12 as "#999999", about 4.7:1 on the highlight, since step 11
// reaches only about 4.0. Text that is not a colour comes back unchanged.
std::string ReadableColor(std::string_view hex) {
  auto c = ReadHex(hex);
  if (!c) return std::string(hex);
  const Palette& p = *gPalette;
  // A copy, because the highlight is added to it and the palette must stay as it is.
  std::vector<std::string_view> under = p.backgrounds;
  under.push_back(p.highlight);
  const bool dark = gPalette != &kLightPalette;
  // Towards white on a dark palette, towards black on a light one, in steps of 5%.
  for (int step = 0; step <= 20; ++step) {
    double k = step / 20.0, target = dark ? 255.0 : 0.0;
    Rgb m{c->r + (target - c->r) * k, c->g + (target - c->g) * k, c->b + (target - c->b) * k};
    // Step 0 tests the colour as given and returns its original spelling if it already passes.
    std::string out = step == 0 ? std::string(hex) : Hex(m);
    bool ok = std::all_of(under.begin(), under.end(),
                          [&](std::string_view bg) { return ContrastRatio(out, bg) >= 4.5; });
    if (ok) return out;
  }
  // Reached only if step 20, which is already pure white or black, fails on some background.
  return dark ? "#FFFFFF" : "#000000";
}

// Points at the live globals, so a table taken earlier also shows a palette set later. A new style
// needs a row here, or code that walks the table will miss it.
std::vector<NamedStyle> StyleTable() {
  return {
      {"ActiveTab", &styleActiveTab},
      {"InactiveTab", &styleInactiveTab},
      {"TabBar", &styleTabBar},
      {"TabStripe", &styleTabStripe},
      {"YearBadge", &styleYearBadge},
      {"PanelBorder", &stylePanelBorder},
      {"Muted", &styleMuted},
      {"Error", &styleError},
      {"SectionTitle", &styleSectionTitle},
      {"DeltaUp", &styleDeltaUp},
      {"DeltaDown", &styleDeltaDown},
      {"DeltaEqual", &styleDeltaEqual},
      {"Selected", &styleSelected},
      {"Past", &stylePast},
      {"Next", &styleNext},
      {"Future", &styleFuture},
      {"FlagGreen", &styleFlagGreen},
      {"FlagYellow", &styleFlagYellow},
      {"FlagRed", &styleFlagRed},
      {"FlagBlue", &styleFlagBlue},
      {"SafetyCar", &styleSafetyCar},
      {"DRS", &styleDRS},
      {"Help", &styleHelp},
      {"HelpKey", &styleHelpKey},
      {"HelpDesc", &styleHelpDesc},
      {"StatusBar", &styleStatusBar},
      {"StatusLabel", &styleStatusLabel},
      {"StatusValue", &styleStatusValue},
      {"Countdown", &styleCountdown},
      {"SessionActive", &styleSessionActive},
      {"SessionInactive", &styleSessionInactive},
      {"SessionCursor", &styleSessionCursor},
      {"TeamName", &styleTeamName},
      {"PositionFirst", &stylePositionFirst},
      {"PositionSecond", &stylePositionSecond},
      {"PositionThird", &stylePositionThird},
      {"DNF", &styleDNF},
      {"Leader", &styleLeader},
      {"Gap", &styleGap},
      {"WeatherLabel", &styleWeatherLabel},
      {"WeatherValue", &styleWeatherValue},
      {"Rain", &styleRain},
      {"Dry", &styleDry},
      {"Favourite", &styleFavourite},
      {"Text", &styleText},
      {"FlagChequered", &styleFlagChequered},
      {"Fastest", &styleFastest},
      {"PersonalBest", &stylePersonalBest},
      {"PitLane", &stylePitLane},
      {"Live", &styleLive},
      {"LiveBadge", &styleLiveBadge},
      {"ReplayBadge", &styleReplayBadge},
      {"TrackGreen", &styleTrackGreen},
      {"TrackYellow", &styleTrackYellow},
      {"TrackSafetyCar", &styleTrackSafetyCar},
      {"TrackRed", &styleTrackRed},
      {"TyreSoft", &styleTyreSoft},
      {"TyreMedium", &styleTyreMedium},
      {"TyreHard", &styleTyreHard},
      {"TyreIntermediate", &styleTyreIntermediate},
      {"TyreWet", &styleTyreWet},
      {"TyreUnknown", &styleTyreUnknown},
  };
}

}  // namespace lapdeck::ui
