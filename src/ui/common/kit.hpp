// Pieces every screen builds the same way: the list cursor, the spinners, the error block.
#pragma once

#include <string>
#include <string_view>

#include "api/openf1.hpp"
#include "tui/error.hpp"
#include "tui/runtime.hpp"
#include "tui/spinner.hpp"

namespace lapdeck::ui {

// Rows the frame takes around every screen: the stripe and the tab bar above, the status bar
// below. A screen lays itself out in the rest (screenRows).
inline constexpr int kFrameRows = 3;
inline constexpr int kMinContentRows = 5;
// The rows a screen may fill in a terminal `height` rows tall.
inline int screenRows(int height) {
  return height - kFrameRows < kMinContentRows ? kMinContentRows : height - kFrameRows;
}
// The first row to show so that `cursor` is among `visible` rows and no row below the last
// of `rows` is left blank.
int fitScroll(int cursor, int scroll, int rows, int visible);

// A list's cursor keys (up, down, top, bottom, half or a whole page up or down): moves `cursor` within
// [0, rows) and `scroll` (the first row shown) so that the cursor stays among the `visible`
// rows. False for any other key, which the screen handles itself.
bool moveListCursor(const tui::KeyMsg& key, int& cursor, int& scroll, int rows, int visible);

// The braille spinner of the screens that load a list.
tui::Spinner brailleSpinner();
// The three-dot spinner of the home screen and the splash.
tui::Spinner dotsSpinner();

// "OpenF1 is closed to anonymous use while a session runs · saved 05:03 · follow it live on tab
// 6"; without a saved time, the line without its "saved" part. Plain text.
std::string lockOutText(std::optional<api::SystemTime> savedAt);
// That text indented by two blanks in at most `width` cells (0: any): too wide, it leaves out why
// the service is closed before it cuts anything. Plain text.
std::string lockOutLine(std::optional<api::SystemTime> savedAt, int width);
// A screen's loading words, or "waiting for OpenF1 · 12 s" while a request has waited its turn
// over a second.
std::string loadingText(const api::ClientRef& client, std::string_view words);
// What the service is doing to us, in one muted line of at most `width` cells, or "" when it
// says nothing: the lock-out, or for a minute what became of the account.
std::string serviceLine(const api::ClientRef& client, int width);

// A failed load in place of a panel's content: "  Error: <message>" and the retry key "r", in
// one line of at most `width` cells (the message is cut to make room). The lock-out is no
// failure: its line stands in the error's place, muted.
std::string panelError(const Error& err, int width);
// A failed load in place of a screen: the error line and the retry help under it. Only the
// message line is styled: a styled block would pad its empty last line to the message's width
// and push the help line off a narrow screen.
// With a `width` above 0 the message line is cut to it.
std::string errorBlock(const Error& err, int width = 0);

}  // namespace lapdeck::ui
