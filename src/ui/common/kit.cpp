// Pieces every screen builds the same way: the list cursor, the spinners, the error block.
#include "ui/common/kit.hpp"

#include <algorithm>
#include <chrono>

#include "models/records.hpp"
#include "tui/text.hpp"
#include "ui/common/clock.hpp"
#include "ui/common/format.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {

// Shared screen helpers that keep no state of their own: list scrolling works on the caller's
// cursor and offset, and the message builders return finished text. The lock-out wording starts in
// lockOutText and is fitted by lockOutLine, which serviceLine, panelError and errorBlock all use,
// so it reads alike everywhere. Messages are sanitized before they are measured and cut, and
// styled last, so a cut never has to deal with the styling.
bool moveListCursor(const tui::KeyMsg& key, int& cursor, int& scroll, int rows, int visible) {
  // Scrolls no further than needed to show the cursor: with 5 visible rows and scroll 0, moving to
  // row 5 gives scroll 1.
  auto show = [&] {
    if (cursor < scroll) scroll = cursor;
    if (cursor >= scroll + visible) scroll = cursor - visible + 1;
  };
  if (matchKey(key, GlobalKeys.Up)) {
    if (cursor > 0) {
      --cursor;
      show();
    }
  } else if (matchKey(key, GlobalKeys.Down)) {
    if (cursor < rows - 1) {
      ++cursor;
      show();
    }
  } else if (matchKey(key, GlobalKeys.GoTop)) {
    cursor = 0;
    scroll = 0;
  } else if (matchKey(key, GlobalKeys.GoBottom)) {
    // An empty list would otherwise put the cursor at -1.
    if (rows > 0) {
      cursor = rows - 1;
      show();
    }
  } else if (matchKey(key, GlobalKeys.HalfUp)) {
    cursor = std::max(cursor - visible / 2, 0);
    show();
  } else if (matchKey(key, GlobalKeys.HalfDown)) {
    // The outer max is for an empty list, where rows - 1 is -1. With 20 rows, 10 visible and the
    // cursor at 17, the target 22 becomes 19.
    cursor = std::max(std::min(cursor + visible / 2, rows - 1), 0);
    show();
  } else if (matchKey(key, GlobalKeys.PageUp)) {
    cursor = std::max(cursor - std::max(visible, 1), 0);
    show();
  } else if (matchKey(key, GlobalKeys.PageDown)) {
    cursor = std::max(std::min(cursor + std::max(visible, 1), rows - 1), 0);
    show();
  } else {
    // Only an unrelated key gets here. A movement key that changes nothing, such as up on the
    // first row, still counts as handled.
    return false;
  }
  return true;
}

// The offset is first pulled back to the last full page, then moved to include the cursor. With 20
// rows, 8 visible, scroll 15 and cursor 19, it becomes 12, which shows rows 12 to 19.
int fitScroll(int cursor, int scroll, int rows, int visible) {
  visible = std::max(visible, 1);
  scroll = std::min(scroll, std::max(rows - visible, 0));
  if (cursor < scroll) scroll = cursor;
  if (cursor >= scroll + visible) scroll = cursor - visible + 1;
  // A cursor of -1 would have made the offset negative.
  return std::max(scroll, 0);
}

tui::Spinner brailleSpinner() {
  // A twelfth of a second, in nanoseconds because it is no whole number of milliseconds.
  return tui::Spinner({"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"},
                      std::chrono::nanoseconds(83'333'333), tui::Style().Foreground(colorAccent));
}

tui::Spinner dotsSpinner() {
  return tui::Spinner({"∙∙∙", "●∙∙", "∙●∙", "∙∙●"}, std::chrono::nanoseconds(142'857'142),
                      tui::Style().Foreground(colorAccent));
}

std::string lockOutText(std::optional<api::SystemTime> savedAt) {
  std::string text(api::kLockOutText);
  if (savedAt) text += " · saved " + formatLocal(*savedAt, timeOfDayPattern());
  // The 6 is written out here, so it must be changed along with GlobalKeys.Tab6.
  return text + " · follow it live on tab 6";
}

std::string lockOutLine(std::optional<api::SystemTime> savedAt, int width) {
  std::string text = "  " + lockOutText(savedAt);
  if (width <= 0 || tui::VisibleWidth(text) <= width) return text;
  // Where to follow the session matters more on a narrow screen than why OpenF1 is closed.
  constexpr std::string_view why = " while a session runs";
  // The phrase must match the wording in api::kLockOutText; if it is not found, nothing is removed
  // and the line is simply cut.
  if (size_t at = text.find(why); at != std::string::npos) text.erase(at, why.size());
  if (tui::VisibleWidth(text) > width) text = tui::CutVisible(text, width - 1) + "…";
  return text;
}

// Without a client, or with a wait of one second or less, the caller's words stand. Seconds are
// truncated, so 1.9 s reads "1 s".
std::string loadingText(const api::ClientRef& client, std::string_view words) {
  auto waited = client ? client->QueueWait() : std::nullopt;
  if (!waited || *waited <= std::chrono::seconds(1)) return std::string(words);
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(*waited).count();
  return "waiting for OpenF1 · " + std::to_string(s) + " s";
}

std::string serviceLine(const api::ClientRef& client, int width) {
  if (!client) return "";
  const api::ServiceState st = client->Service();
  std::string text;
  // What became of the account is said first, for a minute; the lock-out stays said after.
  if (!st.accountNote.empty() && Now() - st.accountNoteAt < std::chrono::minutes(1)) {
    text = st.accountNote;
  } else if (st.lockedOut) {
    // Returns early because lockOutLine has already indented and fitted the text; the account note
    // still needs both below.
    return styleMuted.Render(lockOutLine(st.savedAt, width));
  } else {
    return "";
  }
  text = "  " + models::SanitizeText(text);
  if (width > 0 && tui::VisibleWidth(text) > width) text = tui::CutVisible(text, width - 1) + "…";
  return styleMuted.Render(text);
}

std::string panelError(const Error& err, int width) {
  const std::string hint = "  " + styleHelpKey.Render("r") + " " + styleHelpDesc.Render("retry");
  const int room = width - tui::VisibleWidth(hint);
  const bool lockOut = api::IsLockOut(err);
  // Too narrow for the hint: the error alone, cut like the rest.
  const int limit = room >= 12 ? room : std::max(width, 1);
  std::string text = lockOut ? lockOutLine(std::nullopt, limit)
                             : tui::ExpandTabs(models::SanitizeText("  Error: " + err.Message()));
  if (tui::VisibleWidth(text) > limit) text = tui::CutVisible(text, limit - 1) + "…";
  std::string line = (lockOut ? styleMuted : styleError).Render(text);
  return room >= 12 ? line + hint : line;
}

std::string errorBlock(const Error& err, int width) {
  const bool lockOut = api::IsLockOut(err);
  std::string text = lockOut ? lockOutLine(std::nullopt, width)
                             : models::SanitizeText("  Error: " + err.Message());
  if (width > 0 && tui::VisibleWidth(text) > width) text = tui::CutVisible(text, width - 1) + "…";
  return "\n" + (lockOut ? styleMuted : styleError).Render(text) + "\n\n" +
         helpBar({"r retry", "q quit"});
}

}  // namespace lapdeck::ui
