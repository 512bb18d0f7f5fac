// Formatting and drawing helpers shared by every screen, and the key test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.hpp"
#include "tui/runtime.hpp"
#include "tui/style.hpp"
#include "ui/clock.hpp"
#include "ui/keys.hpp"
#include "ui/load_cmd.hpp"
#include "ui/sprintf.hpp"

namespace lapdeck::ui {

// Whether the key's canonical name is one of the binding's names (byte for byte).
bool matchKey(const tui::KeyMsg& key, const KeyBinding& binding);

std::string formatSeconds(double s);
std::string formatGap(const models::DynValue& v);
// The gap of a classification row: an absent gap is "LEADER" only for position 1, else "--".
std::string formatGap(const models::SessionResult& r);
// Lists (qualifying phases) show their last present element.
std::string formatDuration(const models::DynValue& v);
std::string sparkline(const std::vector<models::Lap>& laps, int width);
tui::Style tyreBgStyle(const models::TyreCompound& c);
std::string tyreAbbrev(const models::TyreCompound& c);
std::string windArrow(int64_t degrees);
// "--" when either position is none (below 1).
std::string renderDelta(int64_t current, int64_t start);
// A position below 1 is none (the service sent null): "--".
std::string renderPosition(int64_t pos);
std::string renderPointsBar(double points, double maxPoints, int width, std::string_view color);
std::string meetingStatus(const models::Meeting& m, TimePoint now, bool isNext);
// RFC 3339, else the date at midnight UTC.
std::optional<TimePoint> meetingStart(const models::Meeting& m);

// Plain text, by code points.
int codePointCount(std::string_view s);
std::string truncate(std::string_view s, int max);
std::string padRight(std::string_view s, int width);
std::string padLeft(std::string_view s, int width);
// Styled text, by visible width; never cut.
std::string padRightVisible(std::string_view s, int width);
std::string padLeftVisible(std::string_view s, int width);
// Code points [from, from + n) of plain text.
std::string codePointSlice(std::string_view s, int from, int n);
std::string repeat(std::string_view s, int n);
// The text, or "--" when it has more than `width` code points: a number cut to its column would
// read as another number, and one let through would push the row out of its panel.
std::string fitCell(std::string_view text, int width);
// A number in `format` (printf, one double), or "--" when absent, not finite or wider than
// `width` code points.
std::string formatFitted(const char* format, std::optional<double> v, int width);
// A table row: each cell after two blanks.
std::string joinColumns(const std::vector<std::string>& cells);

// Two-letter codes, and the three-letter codes OpenF1 uses for its venues and drivers; an
// unknown code gives two blanks.
std::string countryFlag(std::string_view countryCode);
std::string helpBar(const std::vector<std::string>& hints);
// The help line for a screen `width` cells wide (at least 40): the hints flow onto further
// lines, never split, rather than run past the edge. A width of 0 (not known yet) gives one line.
std::string helpBar(const std::vector<std::string>& hints, int width);
// Plain text in lines of at most `width` cells, broken at blanks; a word wider than a line is cut.
std::vector<std::string> wrapWords(std::string_view text, int width);
// Lines of a text: one more than its "\n".
int lineCount(std::string_view text);
std::string divider(int width);
std::string teamColorFromName(std::string_view teamName);
// The driver's own colour ("#" + TeamColour), else the one of its team's name.
std::string driverTeamColor(const models::Driver& d);
// A live gap or interval as the service sends it ("+1.234", "LAP 12", "1L"); empty stays blank.
std::string parseGap(std::string_view val);

}  // namespace lapdeck::ui
