// The Live tab's replays and its list of recordings: the keys, ticks and seeks of a replay, and
// what it adds to the tab's header, status line and help.
#include "ui/screens/live_replay.hpp"

#include <algorithm>
#include <utility>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/keys.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/sprintf.hpp"
#include "ui/common/styles.hpp"
#include "ui/common/text.hpp"
#include "ui/screens/live.hpp"

namespace lapdeck::ui {
namespace {

// The id and the tick number travel with the timer, so that updateReplay can drop a tick that
// belongs to an earlier replay or to a chain that playReplay has since replaced.
tui::Cmd replayTickCmd(int id, int ticks) {
  return tui::Tick(kReplayTick, [id, ticks](tui::Clock::time_point) -> tui::Msg {
    return replayTickMsg{id, ticks};
  });
}

// Moves a cursor of its own: replay->cursor keeps its position until updateReplay puts the one
// from the message in its place.
tui::Cmd seekCmd(api::ReplayCursor cursor, int64_t to, int id) {
  return tui::Cmd([cursor = std::move(cursor), to, id]() mutable -> tui::Msg {
    cursor.SeekTo(to);
    return replaySeekedMsg{id, std::move(cursor)};
  });
}

// Below 1 MiB the size is cut to whole kB, so 1023 bytes read "0 kB"; from there on it has one
// decimal, 1572864 bytes reading "1.5 MB".
std::string sizeText(uint64_t bytes) {
  if (bytes < 1024 * 1024) return Sprintf("%llu kB", static_cast<unsigned long long>(bytes / 1024));
  return Sprintf("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

// The recorded arrival of the replay's position, as the service writes its times.
std::string recordedTime(const api::ReplayCursor& c) {
  // positionMs counts from the first message, whose atMs is a time since the epoch; their sum is
  // the time to show. A recording without messages counts from 0.
  int64_t first = c.recording().messages.empty() ? 0 : c.recording().messages.front().atMs;
  TimePoint t{std::chrono::milliseconds(first + c.positionMs())};
  return formatInOffset(t, 0, "%Y-%m-%dT%H:%M:%S");
}

}  // namespace

// The id comes back with the recording or the error, so a slow load cannot land in a replay
// started after it.
tui::Cmd loadReplayCmd(std::string path, int id) {
  return tui::Cmd([path = std::move(path), id]() -> tui::Msg {
    auto r = api::ReadRecording(path);
    if (!r) return replayLoadedMsg{id, std::unexpected(r.error())};
    return replayLoadedMsg{id, std::make_shared<const api::Recording>(std::move(*r))};
  });
}

tui::Cmd listRecordingsCmd(std::string dir) {
  return tui::Cmd([dir = std::move(dir)]() -> tui::Msg {
    return recordingsListedMsg{api::ListRecordings(dir)};
  });
}

// Fractions of a second are dropped and negative times show as zero: 754000 ms is 754 s, which
// gives "0:12:34".
std::string replayClock(int64_t ms) {
  int64_t s = std::max<int64_t>(ms, 0) / 1000;
  return Sprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                 static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

// Until the recording is loaded the arrows keep their global meaning. During a seek they are still
// claimed, and replayKey then swallows them.
bool OfficialLiveModel::ClaimsKey(const tui::KeyMsg& key) const {
  return replay && replay->cursor &&
         (matchKey(key, LiveKeys.SeekBack) || matchKey(key, LiveKeys.SeekAhead));
}

tui::Cmd OfficialLiveModel::startReplay(std::string path, bool fromList) {
  LiveReplay r;
  r.name = path.substr(path.rfind('/') + 1);
  r.path = std::move(path);
  r.fromList = fromList;
  // A new id for each replay makes the loads, ticks and seeks still under way for an earlier one
  // recognisable as stale.
  r.id = ++replays;
  // Only the live table is put aside. When one replay follows another, the members hold the first
  // replay's state, which must not overwrite the stash.
  if (!replay)
    stashed = api::LiveStreamData{std::move(drivers), std::move(session), std::move(laps)};
  shownDriver.reset();
  marked.clear();
  drivers.clear();
  session = {};
  clockBase.reset();
  scroll = 0;
  replay = std::move(r);
  // The path is read from the replay because the parameter was moved from above.
  return loadReplayCmd(replay->path, replay->id);
}

void OfficialLiveModel::leaveReplay() {
  replay.reset();
  shownDriver.reset();
  marked.clear();
  clockBase.reset();
  scroll = 0;
  api::LiveStreamData back = stashed ? std::move(*stashed) : api::LiveStreamData{};
  stashed.reset();
  drivers.clear();
  session = {};
  // With neither a car nor a session name in the stash there is nothing to restore, and the tab
  // stays empty as cleared above.
  if (!back.Drivers.empty() || !back.Session.SessionName.empty()) show(std::move(back));
}

// Shows the cursor's state. The session clock is read at the recorded time of the position, and
// stands still while the replay does.
void OfficialLiveModel::showReplay() {
  // Needs a loaded cursor; the callers make sure of it.
  const api::ReplayCursor& c = *replay->cursor;
  api::LiveStreamData data = c.state();
  data.Session.ServerUtc = recordedTime(c);
  clockBase.reset();
  show(std::move(data));
  if (replay->paused || replay->seeking || c.atEnd()) session.Extrapolating = false;
}

// Starts the tick chain afresh after a load, a pause or a seek. Resetting lastTick keeps the time
// spent standing still out of the next step. Raising ticks outdates a tick still pending: after a
// quick pause and resume, pending tick 5 no longer matches 6, so two chains never run side by
// side.
tui::Cmd OfficialLiveModel::playReplay() {
  replay->lastTick = Now();
  showReplay();
  if (replay->paused || replay->seeking || replay->cursor->atEnd()) return {};
  return replayTickCmd(replay->id, ++replay->ticks);
}

// Nothing returned means the key is not the replay's; an empty command means it was taken and
// needs no further work.
std::optional<tui::Cmd> OfficialLiveModel::replayKey(const tui::KeyMsg& key) {
  LiveReplay& r = *replay;
  // Tested before the cursor is needed, so that a replay still loading or failed can be left too.
  if (r.fromList && matchKey(key, GlobalKeys.Back)) {
    leaveReplay();
    return recordingsDir.empty() ? tui::Cmd{} : listRecordingsCmd(recordingsDir);
  }
  const LiveKeyMap& k = LiveKeys;
  const bool faster = matchKey(key, k.Faster), back = matchKey(key, k.SeekBack);
  const bool speed = faster || matchKey(key, k.Slower);
  const bool seek = back || matchKey(key, k.SeekAhead);
  const bool pause = matchKey(key, k.Pause);
  if (!pause && !speed && !seek) return std::nullopt;
  // A key taken during a seek would act on the old cursor, which the seek's answer is about to
  // replace.
  if (!r.cursor || r.seeking) return tui::Cmd{};
  if (pause) {
    r.paused = !r.paused;
    return playReplay();
  }
  if (speed) {
    size_t last = std::size(kReplaySpeeds) - 1;
    // The speed stops at both ends of the table; the test for 0 keeps the unsigned index from
    // wrapping. The running tick chain goes on, so no new tick is ordered here.
    r.speed = faster ? std::min(r.speed + 1, last) : (r.speed == 0 ? 0 : r.speed - 1);
    showReplay();
    return tui::Cmd{};
  }
  int64_t to = r.cursor->positionMs() + (back ? -kReplaySeekMs : kReplaySeekMs);
  to = std::clamp<int64_t>(to, 0, r.cursor->durationMs());
  // Forward the cursor moves in place. Backward a copy goes to seekCmd, and seeking holds ticks
  // and keys off until it returns. Going back at position 0 clamps to 0 and takes the first way.
  if (to >= r.cursor->positionMs()) {
    r.cursor->SeekTo(to);
    return playReplay();
  }
  r.seeking = true;
  showReplay();
  return seekCmd(*r.cursor, to, r.id);
}

// Advances by the time really elapsed, not by the nominal tick, so late ticks do not slow the
// replay: 250 ms at a speed of 4 move it 1000 ms. At the end no tick is ordered and the chain
// stops.
tui::Cmd OfficialLiveModel::replayTick() {
  LiveReplay& r = *replay;
  TimePoint now = Now();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - r.lastTick).count();
  r.lastTick = now;
  int64_t to = r.cursor->positionMs() + elapsed * kReplaySpeeds[r.speed];
  r.cursor->SeekTo(to);
  showReplay();
  if (r.cursor->atEnd()) return {};
  return replayTickCmd(r.id, ++r.ticks);
}

// The list of recordings while no session is shown: j/k move, enter plays.
std::optional<tui::Cmd> OfficialLiveModel::recordingsKey(const tui::KeyMsg& key) {
  if (replay || !drivers.empty() || recordings.entries.empty()) return std::nullopt;
  int rows = static_cast<int>(recordings.entries.size());
  if (matchKey(key, LiveKeys.Open)) {
    int at = std::clamp(recordings.cursor, 0, rows - 1);
    return startReplay(recordings.entries[static_cast<size_t>(at)].path, true);
  }
  if (moveListCursor(key, recordings.cursor, recordings.scroll, rows, recordingRows()))
    return tui::Cmd{};
  return std::nullopt;
}

std::optional<tui::Cmd> OfficialLiveModel::updateReplay(const tui::Msg& msg) {
  if (const auto* list = tui::As<recordingsListedMsg>(msg)) {
    recordings.err.reset();
    if (list->entries) {
      recordings.entries = *list->entries;
    } else {
      recordings.err = list->entries.error();
    }
    // A new list may be shorter: with the cursor on 4 and two entries left it moves to 1, and with
    // none left it stays at 0.
    recordings.cursor = std::clamp(recordings.cursor, 0,
                                   std::max(0, static_cast<int>(recordings.entries.size()) - 1));
    return tui::Cmd{};
  }
  if (const auto* key = tui::As<tui::KeyMsg>(msg)) {
    if (replay) {
      // The delay, the table's scrolling and the rest stay the live table's.
      if (matchKey(*key, GlobalKeys.Retry)) return tui::Cmd{};
      return replayKey(*key);
    }
    return recordingsKey(*key);
  }
  // Answers that arrive after the replay was left end here, before anything below reads it.
  if (!replay) return std::nullopt;
  if (const auto* loaded = tui::As<replayLoadedMsg>(msg)) {
    if (loaded->id != replay->id) return tui::Cmd{};
    if (!loaded->recording) {
      // The cursor stays unset, so replayView shows the error and the playing keys do nothing.
      replay->err = loaded->recording.error();
      return tui::Cmd{};
    }
    replay->cursor.emplace(*loaded->recording);
    replay->cursor->SeekTo(0);
    return playReplay();
  }
  if (const auto* tick = tui::As<replayTickMsg>(msg)) {
    if (tick->id != replay->id || tick->ticks != replay->ticks || !replay->cursor)
      return tui::Cmd{};
    // The chain ends here while the replay stands; playReplay starts the next one.
    if (replay->paused || replay->seeking) return tui::Cmd{};
    return replayTick();
  }
  if (const auto* seeked = tui::As<replaySeekedMsg>(msg)) {
    if (seeked->id != replay->id) return tui::Cmd{};
    replay->cursor = seeked->cursor;
    // Must be cleared before playReplay, which orders no tick while a seek is under way.
    replay->seeking = false;
    return playReplay();
  }
  return std::nullopt;
}

// The header's first part: "REPLAY 0:12:34 / 1:25:06", the speed, and whether it stands.
std::string OfficialLiveModel::replayBadge() const {
  if (!replay || !replay->cursor) return "";
  const api::ReplayCursor& c = *replay->cursor;
  std::string s = styleReplayBadge.Render(" REPLAY " + replayClock(c.positionMs()) + " / " +
                                          replayClock(c.durationMs()) + " ");
  s += " " + styleMuted.Render(Sprintf("×%d", kReplaySpeeds[replay->speed]));
  // One state is shown at a time: a replay paused at its end reads END, not PAUSED.
  if (replay->seeking) {
    s += " " + styleMuted.Render("SEEKING");
  } else if (c.atEnd()) {
    s += " " + styleMuted.Render("END");
  } else if (replay->paused) {
    s += " " + styleFlagYellow.Render("PAUSED");
  }
  return s;
}

// Under the table: what the recording lacks, or why nothing is being recorded.
std::string OfficialLiveModel::recordingStatus() const {
  if (replay && replay->cursor) {
    const api::ReplayCursor& c = *replay->cursor;
    const auto& problem = c.recording().problem;
    if (!problem) return "";
    if (c.atEnd()) return "  Replay stopped at " + replayClock(c.durationMs()) + ": " + *problem;
    return "  Recording damaged: " + *problem;
  }
  if (replay || !recorder) return "";
  api::Recorder::Status st = recorder->status();
  return st.off ? "  Recording off: " + st.why : "";
}

std::vector<std::string> OfficialLiveModel::replayHelp() const {
  std::vector<std::string> help = {"space pause", "</> speed", "←/→ seek 30 s", "enter laps",
                                   "m mark"};
  if (replay->fromList) help.push_back("esc back");
  help.push_back("q quit");
  return help;
}

// A replay without a table yet: loading, an unreadable file, or no timing data before the
// position.
std::string OfficialLiveModel::replayView() const {
  std::string s = "\n  " + tui::Style().Bold().Foreground(colorAccent).Render("REPLAY") + "  " +
                  replay->name + "\n";
  // The error comes first, since a failed load also leaves the cursor unset and would read as
  // loading.
  if (replay->err) {
    s += styleError.Render("  Cannot play the recording: " + replay->err->Message()) + "\n";
  } else if (!replay->cursor) {
    s += "  Loading the recording...\n";
  } else {
    s += replayBadge() + "\n  No timing data yet at this point of the recording.\n";
  }
  std::vector<std::string> help = {"1-6 tabs"};
  if (replay->fromList) help.push_back("esc back");
  help.push_back("q quit");
  return s + "\n" + helpBar(help);
}

int OfficialLiveModel::recordingRows() const {
  int content = contentRows();
  // Nine rows are kept for the text around the list: 24 rows of content leave 15, and 5 still
  // leave one. A content of 0 gives ten.
  return content == 0 ? 10 : std::max(1, content - 9);
}

// Below the waiting text: the recordings to play meanwhile.
std::string OfficialLiveModel::recordingsView() const {
  if (replay) return "";
  if (recordings.err)
    return "\n  " + styleMuted.Render("Recordings: " + recordings.err->Message()) + "\n";
  if (recordings.entries.empty()) return "";
  std::string s = "\n  " + tui::Style().Bold().Foreground(colorText).Render("RECORDINGS") + "  " +
                  styleMuted.Render("enter plays one") + "\n";
  int rows = static_cast<int>(recordings.entries.size());
  int visible = std::min(rows, recordingRows());
  // Keeps the window full at the end of the list: with 20 entries, 8 visible and a scroll of 15,
  // it starts at 12.
  int first = std::clamp(recordings.scroll, 0, std::max(0, rows - visible));
  for (int i = first; i < first + visible; ++i) {
    const api::RecordingEntry& e = recordings.entries[static_cast<size_t>(i)];
    std::string name = e.session.empty() && e.meeting.empty()
                           ? e.fileName
                           : e.meeting + (e.session.empty() ? "" : " · " + e.session);
    std::string date =
        formatInOffset(TimePoint{std::chrono::milliseconds(e.startedMs)}, 0, "%Y-%m-%d");
    std::string line = date + "  " + name + "  " + styleMuted.Render(sizeText(e.bytes));
    bool at = i == recordings.cursor;
    line = (at ? "> " : "  ") + line;
    // Two columns are left for the indent added below.
    if (width > 2) line = tui::CutVisible(line, width - 2);
    s += "  " + (at ? styleSelected.Render(line) : line) + "\n";
  }
  return s;
}

}  // namespace lapdeck::ui
