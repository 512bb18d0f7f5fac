// The Live tab: its states and texts, its connection and reconnection against a loopback service,
// and replays of the real recordings.
#include "ui/screens/live.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/client.hpp"
#include "click_test_support.hpp"
#include "favourite_test_support.hpp"
#include "support/live_server.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/clock.hpp"
#include "ui/common/format.hpp"
#include "ui/common/kit.hpp"
#include "ui/common/styles.hpp"

namespace lapdeck::ui {
namespace {

using namespace std::chrono_literals;
using testing::LiveAction;
using testing::LiveServer;
using testing::LiveServerOptions;

// placeholder
const std::string kFixtures = std::string(LAPDECK_SHARED_DIR) + "/fixtures/livetiming/";

// The screen lists the user's recordings and remembers the delay: every test here sees an empty
// folder of its own for both, never the home folder's.
class PrivateDataFolders : public ::testing::Environment {
 public:
  // googletest calls this before the first test, so both variables are set before a model is built
  // inside a test.
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X letters, so the template has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/lapdeck-live-test-XXXXXX";
    if (char* dir = mkdtemp(tmpl)) {
      dir_ = dir;
      setenv("XDG_DATA_HOME", dir, 1);
      setenv("XDG_STATE_HOME", dir, 1);
    }
  }
  void TearDown() override {
    // dir_ stays empty when the folder could not be made, and then there is nothing of this run to
    // delete.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
};
// Environments must be registered before RUN_ALL_TESTS, which the initializer of a namespace-scope
// constant achieves. googletest takes ownership of the object and deletes it, so the plain new
// needs no delete here.
const auto* const kPrivateFolders = ::testing::AddGlobalTestEnvironment(new PrivateDataFolders);

// Runs the screen's commands as the runtime does: each run-command and each timer on a thread of
// its own, and every answer through Update on the test's thread. Declared before the live server,
// so that the server is gone (and the readers have ended) when the destructor closes the queue and
// joins.
class Runner {
 public:
  // Closing the queue wakes a reader command that still waits for a snapshot, which would
  // otherwise block its join for ever. Timer threads are not interrupted: the join waits until
  // their delay has passed. The model is empty when a test stopped before setting it.
  ~Runner() {
    if (model) model->dataChan->Close();
    for (auto& t : threads_) t.join();
  }
  // The model is moved into place before Init runs, so the commands and the later answers belong
  // to the same object.
  void Start(OfficialLiveModel m) {
    model = std::move(m);
    Dispatch(model->Init());
  }
  void Send(const tui::Msg& msg) { Dispatch(model->Update(msg)); }
  // Turns one command into zero or more messages in the inbox. Nothing here calls Update, so an
  // answer is handled later by RunUntil and Update is not entered from within itself.
  void Dispatch(const tui::Cmd& c) {
    switch (c.kind()) {
      case tui::Cmd::Kind::None:
      case tui::Cmd::Kind::Quit:
        return;
      // An immediate command runs on the calling thread, but its answer still goes through the
      // inbox and so keeps its place behind answers that arrived earlier.
      case tui::Cmd::Kind::Immediate:
        push(c());
        return;
      case tui::Cmd::Kind::Batch:
        for (const tui::Cmd& child : c.children()) Dispatch(child);
        return;
      case tui::Cmd::Kind::Timer:
        // The command is captured by value, because the reference c may be gone by the time the
        // thread wakes.
        threads_.emplace_back([this, c] {
          std::this_thread::sleep_for(c.delay());
          push(c.Fire(tui::Clock::now()));
        });
        return;
      case tui::Cmd::Kind::Run:
      case tui::Cmd::Kind::Watch:  // waits for its signal, then reads
        // The call blocks until the work is done or the queue has something to read, so it gets a
        // thread of its own and the test's thread stays free for the other answers.
        threads_.emplace_back([this, c] { push(c()); });
        return;
    }
  }
  // Hands answers to Update until `done` holds; false when `limit` passes first.
  bool RunUntil(const std::function<bool(const OfficialLiveModel&)>& done,
                std::chrono::milliseconds limit = 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before each message is taken, so the model is left exactly in the
    // state that satisfied it and later answers stay in the inbox for the next call.
    while (!done(*model)) {
      std::unique_lock lock(mu_);
      // The predicate covers spurious wake-ups and messages that were pushed before the wait
      // began. The deadline is one fixed moment, so a steady flow of messages does not extend a
      // single wait beyond it.
      if (!cv_.wait_until(lock, deadline, [&] { return !inbox_.empty(); })) return false;
      tui::Msg msg = std::move(inbox_.front());
      inbox_.pop_front();
      // The lock must be released before Send: an immediate command pushes from this same thread,
      // and locking a std::mutex a second time there would deadlock.
      lock.unlock();
      Send(msg);
    }
    return true;
  }
  std::string View() const { return tui::StripAnsi(model->View()); }

  // Public, so that tests can look at the state and change the configuration between attempts. It
  // is used on the test's thread; the worker threads work with their own copies of commands and
  // the inbox.
  std::optional<OfficialLiveModel> model;

 private:
  void push(tui::Msg m) {
    std::lock_guard lock(mu_);
    inbox_.push_back(std::move(m));
    cv_.notify_all();
  }

  // Guards the inbox. The model and the list of threads need no lock because the test's thread
  // alone touches them.
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<tui::Msg> inbox_;
  std::vector<std::thread> threads_;
};

// The four base fields; the rest as a new entry has them.
api::LiveDriverData row(std::string no, int64_t pos, std::string gap, std::string interval) {
  api::LiveDriverData d;
  d.RacingNumber = std::move(no);
  d.Position = pos;
  d.GapToLeader = std::move(gap);
  d.Interval = std::move(interval);
  return d;
}

// A configuration for a server on this machine. The timeouts are short so that a broken connection
// fails a test within seconds, and the log function is set to discard its lines.
api::LiveConfig loopback(uint16_t port) {
  api::LiveConfig c;
  c.endpoint = {"127.0.0.1", port, false};
  // Short timeouts let a connection that hangs fail within seconds, well inside the 15 seconds
  // that RunUntil waits by default.
  c.negotiateTimeout = 2s;
  c.handshakeTimeout = 2s;
  c.logLine = [](const std::string&) {};
  return c;
}

// The subscribe answer of the current endpoint: the initial table.
std::string table(const std::string& lines) {
  // The frame ends with the record separator 0x1e, which closes a message in the SignalR JSON
  // protocol. It stands in an ordinary literal because a raw string would keep the escape as text.
  return R"({"type":3,"invocationId":"1","result":{"TimingData":{"Lines":)" + lines + "}}}\x1e";
}

TEST(ListenForWSData, AnswersTheNextSnapshotAndNothingOnceClosed) {
  // The queue is shared because the command keeps it and may outlive the variable of whoever made
  // the command.
  auto q = std::make_shared<api::LiveStreamQueue>();
  api::LiveStreamData s;
  s.Drivers["44"] = row("44", 1, "", "");
  // The snapshot is offered before the command runs, so the call below returns at once and can
  // stay on this thread.
  q->Offer(s);
  tui::Cmd cmd = listenForWSData(q);
  ASSERT_EQ(cmd.kind(), tui::Cmd::Kind::Watch);
  // The command exposes the queue's own signal, so a runtime can wait for it without spending a
  // thread on the call.
  EXPECT_EQ(cmd.signal(), q->Signal());
  tui::Msg msg = cmd();
  const auto* data = tui::As<wsDataMsg>(msg);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Drivers, s.Drivers);
  EXPECT_EQ(q->Size(), 0u);

  tui::Msg none;
  std::thread waiter([&] { none = listenForWSData(q)(); });
  // The waiter may or may not have begun to wait when the queue closes; both orders must end in an
  // empty message. The join comes before none is read, because the other thread writes it.
  q->Close();
  waiter.join();
  EXPECT_FALSE(none.has_value());
}

class LiveScreen : public ::testing::Test {
 protected:
  // Without colours most texts can be compared as they are. The tests that check colours switch
  // TrueColor on themselves, and TearDown leaves that profile for whatever runs next.
  void SetUp() override { tui::SetColorProfile(tui::ColorProfile::None); }
  void TearDown() override { tui::SetColorProfile(tui::ColorProfile::TrueColor); }

  // The expected help line is built with the same helpBar the screen's kit offers, so these tests
  // fix which keys are listed and not how the bar is drawn.
  static std::string helpLine() {
    return tui::StripAnsi(helpBar({"1-6 tabs", "j/k scroll", "+/- delay", "q quit"}));
  }
  // The K/J entry is listed while there are race-control messages to scroll; the snapshots without
  // messages expect the shorter line.
  static std::string helpWithFeed() {
    return tui::StripAnsi(
        helpBar({"1-6 tabs", "j/k scroll", "K/J race control", "+/- delay", "q quit"}));
  }
  // Everything above the first row, up to and including the rule. It is the narrow form of the
  // table, for a model that was not told a window size.
  static constexpr const char* head =
      "\n  LIVE TIMING (Official Stream)\n\n"
      "  POS  NO   GAP        INT\n"
      "  ──────────────────────────────\n";
};

const std::string kConnecting = "\n  Connecting to Official F1 Live Timing Stream...\n";
const std::string kWaiting =
    "\n  Connected to Official F1 Live Timing Stream, waiting for timing data...\n";

TEST_F(LiveScreen, StatesWithoutATable) {
  OfficialLiveModel m = NewOfficialLiveModel();
  EXPECT_EQ(m.View(), kConnecting);

  // The first argument of these messages is the number of the attempt they answer. A model on
  // which Init was not called is at attempt 0.
  EXPECT_EQ(
      m.Update(liveConnectResultMsg{0, nullptr, Error("dial tcp: connection refused")}).kind(),
      tui::Cmd::Kind::Timer);
  EXPECT_EQ(m.View(),
            "\n  Error connecting to F1 live stream: dial tcp: connection refused"
            "\n  reconnecting in 1 s");

  // The wait was one second, so a single tick uses it up and starts attempt 1.
  EXPECT_EQ(m.Update(liveRetryTickMsg{0}).kind(), tui::Cmd::Kind::Run);  // the next attempt
  EXPECT_EQ(m.View(), kConnecting);
  // A result without an error means connected, even with the null stream used here; the returned
  // reader command is only looked at and not run.
  EXPECT_EQ(m.Update(liveConnectResultMsg{1, nullptr, std::nullopt}).kind(),
            tui::Cmd::Kind::Run);  // the reader
  EXPECT_EQ(m.View(), kWaiting);
  // This stream delivered nothing, so the earlier failure still counts and the wait has doubled
  // from one second to two.
  m.Update(liveStreamEndedMsg{1, Error("stream stalled: no message for 30 s"), false});
  EXPECT_EQ(m.View(), "\n  Stream lost: stream stalled: no message for 30 s · reconnecting in 2 s");

  // Only positions above 0 make rows.
  OfficialLiveModel t = NewOfficialLiveModel();
  // A snapshot with no car in a position is still a snapshot: the head of the table and the help
  // line replace the connecting text.
  t.Update(wsDataMsg{{{"1", row("1", 0, "+1", "+1")}, {"44", row("44", 0, "", "")}}});
  EXPECT_EQ(tui::StripAnsi(t.View()), std::string(head) + "\n" + helpLine());
}

TEST_F(LiveScreen, BackoffDoublesUpToAMinuteAndRestartsAfterData) {
  OfficialLiveModel m = NewOfficialLiveModel();
  // Doubling 32 would give 64, which is cut to 60, and the value stays there on further failures.
  for (int want : {1, 2, 4, 8, 16, 32, 60, 60}) {
    m.Update(liveConnectResultMsg{m.attempt, nullptr, Error("refused")});
    ASSERT_EQ(m.retryIn, want);
    // A wait of n seconds takes n ticks: n - 1 of them repaint the countdown and ask for another
    // timer, and the last one starts the attempt. With a wait of 1 this loop does not run at all.
    for (int left = want - 1; left > 0; --left) {
      ASSERT_EQ(m.Update(liveRetryTickMsg{m.attempt}).kind(), tui::Cmd::Kind::Timer);
      ASSERT_TRUE(m.View().ends_with("\n  reconnecting in " + std::to_string(left) + " s"))
          << m.View();
    }
    ASSERT_EQ(m.Update(liveRetryTickMsg{m.attempt}).kind(), tui::Cmd::Kind::Run);
    ASSERT_EQ(m.state, LiveState::Connecting);
  }
  // A stream without data counts on; one that delivered data starts again at a second.
  m.Update(liveConnectResultMsg{m.attempt, nullptr, std::nullopt});
  // The last argument says whether the stream delivered data. Being connected is not enough to
  // reset the wait, or a service that accepts and then drops at once would be asked again each
  // second.
  m.Update(liveStreamEndedMsg{m.attempt, Error("gone"), false});
  EXPECT_EQ(m.retryIn, 60);
  // The key ends the 60-second countdown and starts the next attempt, so the following messages
  // carry a new number through m.attempt.
  m.Update(tui::KeyFromName("r"));
  m.Update(liveConnectResultMsg{m.attempt, nullptr, std::nullopt});
  m.Update(liveStreamEndedMsg{m.attempt, Error("gone"), true});
  EXPECT_EQ(m.retryIn, 1);
  m.Update(tui::KeyFromName("r"));
  m.Update(liveConnectResultMsg{m.attempt, nullptr, Error("refused")});
  // After the reset the doubling starts over, so the failure that follows the one-second wait
  // gives two.
  EXPECT_EQ(m.retryIn, 2);
}

TEST_F(LiveScreen, RetryKeyAndAnswersOfOlderAttempts) {
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(liveConnectResultMsg{0, nullptr, Error("refused")});
  // The key starts attempt 1 while the timer of attempt 0 is still running somewhere and cannot be
  // called back. The attempt number is what tells its tick from a current one.
  EXPECT_EQ(m.Update(tui::KeyFromName("r")).kind(), tui::Cmd::Kind::Run);
  EXPECT_EQ(m.state, LiveState::Connecting);
  EXPECT_EQ(m.attempt, 1);
  // The countdown of attempt 0 goes on after "r"; it and a late answer change nothing.
  EXPECT_FALSE(m.Update(liveRetryTickMsg{0}));
  EXPECT_FALSE(m.Update(liveConnectResultMsg{0, nullptr, Error("late")}));
  EXPECT_EQ(m.View(), kConnecting);
  // "r" only acts while counting down: an attempt under way or a running stream is left alone.
  EXPECT_FALSE(m.Update(tui::KeyFromName("r")));
  m.Update(liveConnectResultMsg{1, nullptr, std::nullopt});
  EXPECT_FALSE(m.Update(tui::KeyFromName("r")));
  // The end of an older stream must not tear down the one that is running now, so the state and
  // the number stay as they are.
  EXPECT_FALSE(m.Update(liveStreamEndedMsg{0, Error("old"), false}));
  EXPECT_EQ(m.state, LiveState::Connected);
  EXPECT_EQ(m.attempt, 1);
}

TEST_F(LiveScreen, TheLastTableStaysWithOneLineUnderIt) {
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(liveConnectResultMsg{0, nullptr, std::nullopt});
  m.Update(wsDataMsg{{{"1", row("1", 1, "", "")}}});
  // The car in first place has empty gaps in the snapshot; the table writes "Leader" and "-" for
  // it.
  const std::string rows = std::string(head) + "  1    1    Leader     -         \n";
  EXPECT_EQ(tui::StripAnsi(m.View()), rows + "\n" + helpLine());

  m.Update(liveStreamEndedMsg{0, Error("websocket read: End of file"), true});
  // "r reconnect" is listed during a countdown, which is when the key has an effect, and is gone
  // again as soon as the attempt starts.
  const std::string withRetry =
      "\n" +
      tui::StripAnsi(helpBar({"1-6 tabs", "j/k scroll", "+/- delay", "r reconnect", "q quit"}));
  EXPECT_EQ(
      tui::StripAnsi(m.View()),
      rows + "  Stream lost: websocket read: End of file · reconnecting in 1 s\n" + withRetry);
  // At 30 columns the line is cut to the width: two of indent, 27 letters and the ellipsis make
  // 30. The table and the help line are not cut by this.
  m.Update(tui::WindowSizeMsg{30, 20});
  EXPECT_EQ(tui::StripAnsi(m.View()), rows + "  Stream lost: websocket read…\n" + withRetry);

  // A width of 0 means the size is not known, and the line is then written in full.
  m.Update(tui::WindowSizeMsg{0, 0});
  m.Update(liveRetryTickMsg{0});
  EXPECT_EQ(tui::StripAnsi(m.View()),
            rows + "  Stream lost: websocket read: End of file · reconnecting...\n\n" + helpLine());
  // The number has gone up to 1 with the tick above, so the result must carry 1 to be accepted.
  // The old row is still on the screen until a snapshot comes.
  m.Update(liveConnectResultMsg{1, nullptr, std::nullopt});
  EXPECT_EQ(tui::StripAnsi(m.View()),
            rows + "  Reconnected, waiting for timing data...\n\n" + helpLine());
  m.Update(wsDataMsg{{{"1", row("1", 1, "", "")}}});
  EXPECT_EQ(tui::StripAnsi(m.View()), rows + "\n" + helpLine());
}

TEST_F(LiveScreen, RowsSortedWithLeaderBlankGapsAndWideValues) {
  OfficialLiveModel m = NewOfficialLiveModel();
  // Entries are given out of order and must be sorted by position. The NO column shows the racing
  // number and not the map key, as the entry "99" with number 12345 proves, and the leader's own
  // gap texts give way to "Leader" and "-".
  api::LiveDrivers d = {
      {"1", row("1", 3, "", "+0.3")},     {"4", row("4", 1, "+9.9", "+9.9")},
      {"16", row("16", 2, "+0.845", "")}, {"99", row("12345", 4, "+1306.816999", "1L")},
      {"63", row("63", 0, "+5", "+5")},   {"5", row("5", 5, "+1 LAP", "LAP 12")},
  };
  tui::Cmd cmd = m.Update(wsDataMsg{d});
  EXPECT_EQ(cmd.kind(), tui::Cmd::Kind::Watch);  // the next wait
  EXPECT_EQ(tui::StripAnsi(m.View()), std::string(head) +
                                          "  1    4    Leader     -         \n"
                                          "  2    16   +0.845               \n"
                                          "  3    1               +0.3      \n"
                                          "  4    12345 +1306.816999 1L        \n"
                                          "  5    5    +1 LAP     LAP 12    \n"
                                          "\n" +
                                          helpLine());

  // A snapshot replaces the table, it is not merged into it.
  m.Update(wsDataMsg{{{"7", row("7", 1, "", "")}}});
  // Five visible cars were there before; a merge would have left them beside car 7.
  EXPECT_EQ(m.drivers.size(), 1u);
  EXPECT_EQ(tui::StripAnsi(m.View()),
            std::string(head) + "  1    7    Leader     -         \n\n" + helpLine());
}

// Three cars late in a sprint under a red flag: codes, tyres, laps, marks, the session header.
wsDataMsg redFlagSnapshot() {
  // The leader's gap carries the lap text instead of a time, and the header takes its "LAP 12"
  // from there because no lap count is set in this snapshot.
  api::LiveDrivers d;
  // The leader's gap carries the lap text instead of a time, and the header takes its "LAP 12"
  // from there because this snapshot sets no lap count.
  d["4"] = row("4", 1, "LAP 12", "LAP 12");
  d["4"].Tla = "NOR";
  d["4"].TeamColour = "F47600";
  d["4"].LastLapTime = "1:13.050";
  d["4"].BestLapTime = "1:12.900";
  // The stint with the highest number is the current one, so the row must read "S 3" and not "M
  // 9".
  d["4"].Stints = {{0, {"MEDIUM", 9}}, {1, {"SOFT", 3}}};
  d["12"] = row("12", 2, "+0.845", "+0.845");
  d["12"].Tla = "ANT";
  d["12"].LastLapTime = "1:14.000";
  // One thousandth faster than the leader's 1:12.900, which makes it the session's best lap
  // although the car is second.
  d["12"].BestLapTime = "1:12.899";
  d["12"].InPit = true;
  d["12"].Stints = {{0, {"HARD", 12}}};
  d["81"] = row("81", 3, "", "");
  d["81"].Tla = "PIA";
  d["81"].Stopped = true;
  api::LiveSessionState s;
  s.MeetingName = "São Paulo Grand Prix";
  s.SessionName = "Sprint";
  s.Status = "Aborted";
  s.TrackStatus = "5";
  // Messages are keyed by a running number. The entry holds the time, the lap, the category, the
  // flag and the text, and since its lap is 7 the feed shows "L7" instead of the time.
  s.RaceControl[30] = {"2025-11-08T14:12:00", 7, "Flag", "RED", "RED FLAG"};
  return wsDataMsg{d, s};
}

// At 52 columns the tower ends after LAST, at column 51. At 33 it ends after INT, exactly at the
// edge, and the session header is cut in the middle of "ABORTED".
TEST_F(LiveScreen, ColumnsAndHeaderAsTheWidthAllows) {
  struct Case {
    int width;
    std::string view;
  } cases[] = {
      {80,
       "\n  LIVE TIMING (Official Stream)\n"
       "  São Paulo Grand Prix · Sprint  LAP 12   RED FLAG   ABORTED\n"
       "  POS  NO   GAP        INT        DRV TYRE LAST     BEST          PITS\n"
       "  ──────────────────────────────\n"
       "  1    4    Leader     -          NOR S 3  1:13.050 1:12.900         0\n"
       "  2    12   +0.845     +0.845     ANT H 12 1:14.000 1:12.899 PIT     0\n"
       "  3    81                         PIA                        STOP    0\n"
       "  RACE CONTROL\n"
       "  L7     ●  RED FLAG\n"},
      // The meeting's name gives way first; columns drop from the right.
      {52,
       "\n  LIVE TIMING (Official Stream)\n"
       "  Sprint  LAP 12   RED FLAG   ABORTED\n"
       "  POS  NO   GAP        INT        DRV TYRE LAST    \n"
       "  ──────────────────────────────\n"
       "  1    4    Leader     -          NOR S 3  1:13.050\n"
       "  2    12   +0.845     +0.845     ANT H 12 1:14.000\n"
       "  3    81                         PIA              \n"
       "  RACE CONTROL\n"
       "  L7     ●  RED FLAG\n"},
      {33,
       "\n  LIVE TIMING (Official Stream)\n"
       "  Sprint  LAP 12   RED FLAG   ABO\n"
       "  POS  NO   GAP        INT\n"
       "  ──────────────────────────────\n"
       "  1    4    Leader     -         \n"
       "  2    12   +0.845     +0.845    \n"
       "  3    81                        \n"
       "  RACE CONTROL\n"
       "  L7     ●  RED FLAG\n"},
  };
  for (const Case& c : cases) {
    OfficialLiveModel m = NewOfficialLiveModel();
    // The size is set before the snapshot because the columns and the place of the feed depend on
    // it.
    m.Update(tui::WindowSizeMsg{c.width, 40});
    m.Update(redFlagSnapshot());
    EXPECT_EQ(tui::StripAnsi(m.View()), c.view + "\n" + helpWithFeed()) << c.width;
  }
}

TEST_F(LiveScreen, ALapOfTwentyMinutesWidensTheTimeColumns) {
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(tui::WindowSizeMsg{80, 40});
  wsDataMsg msg = redFlagSnapshot();
  // This time has nine characters where the others have eight. LAST and BEST both grow by one cell
  // for all rows, so the columns to their right stay aligned.
  msg.Drivers["12"].LastLapTime = "23:37.188";  // Sao Paulo 2025, the lap of the red flag
  m.Update(msg);
  const std::string view = tui::StripAnsi(m.View());
  EXPECT_NE(view.find("  POS  NO   GAP        INT        DRV TYRE LAST      BEST           PITS\n"
                      "  ──────────────────────────────\n"
                      "  1    4    Leader     -          NOR S 3  1:13.050  1:12.900          0\n"
                      "  2    12   +0.845     +0.845     ANT H 12 23:37.188 1:12.899  PIT     0\n"
                      "  3    81                         PIA                          STOP    0\n"),
            std::string::npos)
      << view;
}

TEST_F(LiveScreen, ColoursOfBadgeCodeTyreBestAndStoppedCars) {
  // This undoes the profile of SetUp, which would leave no sequences to find.
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(tui::WindowSizeMsg{120, 40});
  m.Update(redFlagSnapshot());
  std::string v = m.View();
  EXPECT_NE(v.find("48;2;225;6;0"), std::string::npos) << "red badge background";
  // The team colour F47600 is split into its bytes: F4 is 244, 76 is 118 and 00 is 0. The code
  // follows the sequence directly, so the search also shows that nothing else is drawn between
  // them.
  EXPECT_NE(v.find("38;2;244;118;0m"
                   "NOR"),
            std::string::npos)
      << "team colour";
  EXPECT_NE(v.find("48;2;255;51;51"), std::string::npos) << "soft tyre";
  // The session's best lap (ANT's 1:12.899) is purple; NOR's is not.
  EXPECT_NE(v.find("38;2;192;132;252m"
                   "1:12.899"),
            std::string::npos);
  EXPECT_EQ(v.find("38;2;192;132;252m"
                   "1:12.900"),
            std::string::npos);
  // A stopped car is drawn muted from its position on.
  EXPECT_NE(v.find("38;2;152;152;166m"
                   "3    81"),
            std::string::npos);

  // On a light background the tower takes the light palette's colours; the flag's and the
  // tyre's fills stay.
  UsePalette(kLightPalette);
  // The palette is global, so it is put back right after the view is taken and before the checks.
  // The model is the same as above: colours are chosen when the view is drawn and not when the
  // snapshot arrives.
  v = m.View();
  UsePalette(kDarkPalette);
  EXPECT_NE(v.find("38;2;107;33;168m"
                   "1:12.899"),
            std::string::npos)
      << "the light palette's purple";
  EXPECT_NE(v.find("38;2;87;87;99m"
                   "3    81"),
            std::string::npos)
      << "the light palette's muted grey";
  EXPECT_NE(v.find("48;2;192;5;0"), std::string::npos) << "red badge background";
  EXPECT_NE(v.find("48;2;255;51;51"), std::string::npos) << "soft tyre";
}

// The favourite's code in the tower, by code, number or team; a stopped car stays grey.
TEST_F(LiveScreen, TheFavouriteIsMarkedInTheTower) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  // One snapshot serves all the cases. It gets team names here because the one shared with the
  // other tests has none, and the team cases need them.
  wsDataMsg snapshot = redFlagSnapshot();
  snapshot.Drivers["4"].TeamName = "McLaren";
  snapshot.Drivers["12"].TeamName = "Mercedes";
  snapshot.Drivers["81"].TeamName = "McLaren";
  // Codes and team names match without regard to case, as "nor" and "mercedes" show, and a driver
  // can also be given by number. Two cars belong to McLaren, but the stopped one keeps its grey
  // and is not marked.
  struct Case {
    const char *driver, *team;
    std::vector<std::string> marked, plain;
  } cases[] = {
      {"nor", "", {"NOR"}, {"ANT", "PIA"}},
      {"12", "", {"ANT"}, {"NOR"}},
      {"", "mercedes", {"ANT"}, {"NOR"}},
      {"", "McLaren", {"NOR"}, {"ANT", "PIA"}},  // PIA has stopped
      {"PIA", "", {}, {"PIA", "NOR"}},
      {"", "", {}, {"NOR", "ANT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + "/" + c.team);
    favourite_test::Favourites f(c.driver, c.team);
    OfficialLiveModel m = NewOfficialLiveModel();
    m.Update(tui::WindowSizeMsg{120, 40});
    m.Update(snapshot);
    const std::string v = m.View();
    for (const auto& t : c.marked) EXPECT_TRUE(favourite_test::ShownAsFavourite(v, t)) << t;
    for (const auto& t : c.plain) EXPECT_FALSE(favourite_test::ShownAsFavourite(v, t)) << t;
  }
}

// Imperial units turn the header's temperatures into °F; a 12-hour clock the feed's times.
TEST_F(LiveScreen, HeaderAndFeedFollowTheUnitsAndClockSettings) {
  wsDataMsg snapshot = redFlagSnapshot();
  // 22.4 times 9/5 plus 32 is 72.32, shown as 72.3, and 24.5 becomes 76.1.
  snapshot.Session.Weather.AirTemp = "22.4";
  snapshot.Session.Weather.TrackTemp = "24.5";
  // Lap 0 stands for a message without a lap, so the feed falls back to its time, and 14:20 must
  // read 02:20 PM. That label is longer than "14:20", which is why the lap label beside it gets
  // more padding.
  snapshot.Session.RaceControl[31] = {"2025-11-08T14:20:00", 0, "Other", "", "TRACK CLEAR"};
  ui::Settings s;
  s.imperial = true;
  s.clock12 = true;
  SetCurrentSettings(s);
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(tui::WindowSizeMsg{120, 40});
  m.Update(snapshot);
  const std::string v = tui::StripAnsi(m.View());
  // The settings are global and go back to their defaults before the checks.
  SetCurrentSettings({});
  EXPECT_NE(v.find("AIR 72.3°F TRACK 76.1°F"), std::string::npos) << v;
  EXPECT_NE(v.find("  02:20 PM  ·  TRACK CLEAR"), std::string::npos) << v;
  EXPECT_NE(v.find("  L7        ●  RED FLAG"), std::string::npos) << "laps take the same width";
}

// Four cars under a safety car, with sectors, mini-sectors, pit stops, race-control marks and the
// weather: what every width shows of them.
wsDataMsg towerSnapshot() {
  api::LiveDrivers d;
  // Adds a car and returns a pointer into the map for the fields that differ. Each pointer is used
  // up before the next car is added. The gap also serves as the interval.
  auto car = [&](std::string no, int64_t pos, std::string gap, std::string tla, int64_t pits) {
    api::LiveDriverData& c = d[no] = row(no, pos, gap, gap);
    c.Tla = std::move(tla);
    c.NumberOfPitStops = pits;
    c.LastLapTime = "1:13.050";
    // The position becomes a digit of the time, from 1:12.910 to 1:12.940, so the best laps differ
    // and the first car holds the fastest.
    c.BestLapTime = "1:12.9" + std::to_string(pos) + "0";
    c.Stints = {{0, {"MEDIUM", 12}}};
    return &c;
  };
  api::LiveDriverData* nor = car("4", 1, "LAP 12", "NOR", 1);
  // The two flags of a sector decide its colour: both set is the session's best, the second alone
  // a personal best, neither is plain yellow. The list behind them holds the mini-sectors, where 0
  // is drawn as a dot instead of a block.
  nor->Sectors = {{0, {"19.080", "", true, true, {2051, 2049, 2048}}},
                  {1, {"37.523", "", false, true, {2049, 2048}}},
                  {2, {"18.207", "", false, false, {2048, 0}}}};
  api::LiveDriverData* ant = car("12", 2, "+0.845", "ANT", 2);
  ant->InPit = true;
  // The current time is empty and the second text is the last lap's, so the tower shows 19.100 in
  // the muted colour.
  ant->Sectors = {{0, {"", "19.100", false, false, {2064, 2064, 0}}}};
  car("87", 3, "+3.100", "BEA", 0);
  api::LiveDriverData* law = car("30", 4, "+4.200", "LAW", 1);
  law->PitOut = true;
  api::LiveSessionState s;
  s.MeetingName = "São Paulo Grand Prix";
  s.SessionName = "Sprint";
  s.TrackStatus = "4";
  s.CurrentLap = 12;
  s.TotalLaps = 24;
  s.Weather = {"22.4", "24.5", "76.0", "1", "1.9", "30"};
  s.RaceControl[17] = {"2025-11-08T14:10:09", 6, "SafetyCar", "", "SAFETY CAR DEPLOYED"};
  s.RaceControl[18] = {"2025-11-08T14:10:20", 6, "Flag", "DOUBLE YELLOW",
                       "DOUBLE YELLOW IN TRACK SECTOR 3"};
  s.RaceControl[19] = {
      "2025-11-08T14:11:00", 7, "Other", "",
      "FIA STEWARDS: 10 SECOND TIME PENALTY FOR CAR 87 (BEA) - CAUSING A COLLISION"};
  // With lap 0 this is the one message shown by time, which makes the feed's title name the clock
  // and the zone.
  s.RaceControl[20] = {"2025-11-08T14:12:00", 0, "Other", "",
                       "FIA STEWARDS: CAR 30 (LAW) UNDER INVESTIGATION - LEAVING THE TRACK"};
  // Marks are kept by car number, apart from the car's own entry. They fill the PEN column: 10
  // seconds reads "10s" and an investigation "INV".
  s.Marks["87"].TimePenalty = 10;
  s.Marks["30"].Investigated = true;
  return wsDataMsg{d, s};
}

// Columns join in the order of their value as the width allows; from 140 columns the feed moves
// beside the tower, from 160 the mini-sectors show.
struct WidthCase {
  int width;
  const char* view;
};
// At 80 columns a long message is cut with an ellipsis, at 120 it fits, and at 160 the narrower
// feed beside the tower wraps it under its own text. PEN is there at 80 although the sectors are
// not, so it is not simply the last column to join.
const WidthCase kTowerAtEveryWidth[] = {
    {80,
     "\n"
     "  LIVE TIMING (Official Stream)\n"
     "  São Paulo Grand Prix · Sprint  LAP 12/24   SC   AIR 22.4° TRACK 24.5° RAIN\n"
     "  POS  NO   GAP        INT        DRV TYRE LAST     BEST          PITS PEN\n"
     "  ──────────────────────────────\n"
     "  1    4    Leader     -          NOR M 12 1:13.050 1:12.910         1    \n"
     "  2    12   +0.845     +0.845     ANT M 12 1:13.050 1:12.920 PIT     2    \n"
     "  3    87   +3.100     +3.100     BEA M 12 1:13.050 1:12.930         0 10s\n"
     "  4    30   +4.200     +4.200     LAW M 12 1:13.050 1:12.940 OUT     1 INV\n"
     "  RACE CONTROL (Local Time · UTC)\n"
     "  L6    SC  SAFETY CAR DEPLOYED\n"
     "  L6     ●  DOUBLE YELLOW IN TRACK SECTOR 3\n"
     "  L7    FIA FIA STEWARDS: 10 SECOND TIME PENALTY FOR CAR 87 (BEA) - CAUSING A C…\n"
     "  14:12 FIA FIA STEWARDS: CAR 30 (LAW) UNDER INVESTIGATION - LEAVING THE TRACK\n"
     "\n"},
    {120,
     "\n"
     "  LIVE TIMING (Official Stream)\n"
     "  São Paulo Grand Prix · Sprint  LAP 12/24   SC   AIR 22.4° TRACK 24.5° RAIN\n"
     "  POS  NO   GAP        INT        DRV TYRE LAST     BEST          PITS S1     S2     S3    "
     " PEN\n"
     "  ──────────────────────────────\n"
     "  1    4    Leader     -          NOR M 12 1:13.050 1:12.910         1 19.080 37.523 "
     "18.207    \n"
     "  2    12   +0.845     +0.845     ANT M 12 1:13.050 1:12.920 PIT     2 19.100              "
     "    \n"
     "  3    87   +3.100     +3.100     BEA M 12 1:13.050 1:12.930         0                     "
     " 10s\n"
     "  4    30   +4.200     +4.200     LAW M 12 1:13.050 1:12.940 OUT     1                     "
     " INV\n"
     "  RACE CONTROL (Local Time · UTC)\n"
     "  L6    SC  SAFETY CAR DEPLOYED\n"
     "  L6     ●  DOUBLE YELLOW IN TRACK SECTOR 3\n"
     "  L7    FIA FIA STEWARDS: 10 SECOND TIME PENALTY FOR CAR 87 (BEA) - CAUSING A COLLISION\n"
     "  14:12 FIA FIA STEWARDS: CAR 30 (LAW) UNDER INVESTIGATION - LEAVING THE TRACK\n"
     "\n"},
    {160,
     "\n"
     "  LIVE TIMING (Official Stream)\n"
     "  São Paulo Grand Prix · Sprint  LAP 12/24   SC   AIR 22.4° TRACK 24.5° RAIN\n"
     "  POS  NO   GAP        INT        DRV TYRE LAST     BEST          PITS S1     S2     S3    "
     " MINI      PEN  RACE CONTROL (Local Time · UTC)\n"
     "  ──────────────────────────────                                                           "
     "                ─────────────────────────────────────────────────────\n"
     "  1    4    Leader     -          NOR M 12 1:13.050 1:12.910         1 19.080 37.523 "
     "18.207 ▆▆▆ ▆▆ ▆∙      L6    SC  SAFETY CAR DEPLOYED\n"
     "  2    12   +0.845     +0.845     ANT M 12 1:13.050 1:12.920 PIT     2 19.100              "
     " ▆▆∙            L6     ●  DOUBLE YELLOW IN TRACK SECTOR 3\n"
     "  3    87   +3.100     +3.100     BEA M 12 1:13.050 1:12.930         0                     "
     "           10s  L7    FIA FIA STEWARDS: 10 SECOND TIME PENALTY FOR\n"
     "  4    30   +4.200     +4.200     LAW M 12 1:13.050 1:12.940 OUT     1                     "
     "           INV            CAR 87 (BEA) - CAUSING A COLLISION\n"
     "                                                                                           "
     "                14:12 FIA FIA STEWARDS: CAR 30 (LAW) UNDER\n"
     "                                                                                           "
     "                          INVESTIGATION - LEAVING THE TRACK\n"
     "\n"},
    {200,
     "\n"
     "  LIVE TIMING (Official Stream)\n"
     "  São Paulo Grand Prix · Sprint  LAP 12/24   SC   AIR 22.4° TRACK 24.5° RAIN\n"
     "  POS  NO   GAP        INT        DRV TYRE LAST     BEST          PITS S1     S2     S3    "
     " MINI      PEN  RACE CONTROL (Local Time · UTC)\n"
     "  ──────────────────────────────                                                           "
     "                "
     "───────────────────────────────────────────────────────────────────────────────────────────"
     "──\n"
     "  1    4    Leader     -          NOR M 12 1:13.050 1:12.910         1 19.080 37.523 "
     "18.207 ▆▆▆ ▆▆ ▆∙      L6    SC  SAFETY CAR DEPLOYED\n"
     "  2    12   +0.845     +0.845     ANT M 12 1:13.050 1:12.920 PIT     2 19.100              "
     " ▆▆∙            L6     ●  DOUBLE YELLOW IN TRACK SECTOR 3\n"
     "  3    87   +3.100     +3.100     BEA M 12 1:13.050 1:12.930         0                     "
     "           10s  L7    FIA FIA STEWARDS: 10 SECOND TIME PENALTY FOR CAR 87 (BEA) - CAUSING "
     "A COLLISION\n"
     "  4    30   +4.200     +4.200     LAW M 12 1:13.050 1:12.940 OUT     1                     "
     "           INV  14:12 FIA FIA STEWARDS: CAR 30 (LAW) UNDER INVESTIGATION - LEAVING THE "
     "TRACK\n"
     "\n"},
};

TEST_F(LiveScreen, TowerAndFeedAtEveryWidth) {
  for (const WidthCase& c : kTowerAtEveryWidth) {
    OfficialLiveModel m = NewOfficialLiveModel();
    m.Update(tui::WindowSizeMsg{c.width, 24});
    m.Update(towerSnapshot());
    EXPECT_EQ(tui::StripAnsi(m.View()), std::string(c.view) + helpWithFeed()) << c.width;
  }
}

// A message without a lap reads in the clock the schedules use, and the title names the zone;
// while every message in view has its lap, no zone is named.
TEST_F(LiveScreen, FeedTimesFollowTheShownClock) {
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(tui::WindowSizeMsg{80, 24});
  wsDataMsg msg = towerSnapshot();
  // The third message time, 14:12 UTC, becomes 23:12 in Tokyo, nine hours ahead, and 11:12 at the
  // track, three hours behind.
  msg.Session.GmtOffset = "-03:00:00";
  m.Update(msg);
  setenv("TZ", "Asia/Tokyo", 1);
  // Changing TZ alone is not enough for the C library's local time; tzset makes it read the
  // variable again.
  tzset();
  std::string v = tui::StripAnsi(m.View());
  EXPECT_NE(v.find("RACE CONTROL (Local Time · JST)\n"), std::string::npos) << v;
  EXPECT_NE(v.find("  23:12 FIA FIA STEWARDS: CAR 30"), std::string::npos) << v;
  setShownClock(ShownClock::Track);
  v = tui::StripAnsi(m.View());
  EXPECT_NE(v.find("RACE CONTROL (Track Time · UTC-3)\n"), std::string::npos) << v;
  EXPECT_NE(v.find("  11:12 FIA FIA STEWARDS: CAR 30"), std::string::npos) << v;
  setShownClock(ShownClock::Local);
  setenv("TZ", "UTC", 1);
  tzset();
  // Message 20 is the one without a lap. Once it is gone no time is shown, so the title has no
  // zone to name.
  msg.Session.RaceControl.erase(20);
  m.Update(msg);
  v = tui::StripAnsi(m.View());
  EXPECT_NE(v.find("  RACE CONTROL\n"), std::string::npos) << v;
}

TEST_F(LiveScreen, ColoursOfSectorsMiniSectorsMarksAndFeed) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  OfficialLiveModel m = NewOfficialLiveModel();
  // The mini-sectors need at least 160 columns, and half of the colours below are theirs or the
  // feed's.
  m.Update(tui::WindowSizeMsg{200, 24});
  m.Update(towerSnapshot());
  std::string v = m.View();
  const std::string purple = "38;2;192;132;252m", green = "38;2;0;210;106m",
                    yellow = "38;2;255;215;0m", muted = "38;2;152;152;166m",
                    blue = "38;2;0;191;255m", red = "38;2;255;106;92m", orange = "38;2;255;135;0m";
  struct Want {
    std::string code, text, what;
  } wants[] = {
      {purple, "19.080", "the session's best first sector"},
      {green, "37.523", "a personal best"},
      {yellow, "18.207", "neither"},
      {muted, "19.100", "the last lap's sector while it runs again"},
      {purple, "▆", "a best mini-sector"},
      {green, "▆", "a personal best mini-sector"},
      {yellow, "▆", "a mini-sector run"},
      {blue, "▆", "a mini-sector in the pit lane"},
      {red, "10s", "an unserved penalty"},
      {yellow, "INV", "an investigation"},
      {orange, "SC ", "the safety car's mark"},
      {yellow, " ● ", "a yellow flag's mark"},
      {blue, "RAIN", "rain"},
  };
  for (const Want& w : wants) {
    // Code and text are joined, so a match means that the text comes straight after the sequence
    // that sets its colour.
    EXPECT_NE(v.find(w.code + w.text), std::string::npos) << w.what;
  }
  // The first sector of the car whose time is not the session's best is not purple.
  EXPECT_EQ(v.find(purple + "37.523"), std::string::npos);
}

// The range line after the rule: "P3–P14 of 20", or nothing when every row shows.
std::string rangeOf(const std::string& view) {
  // The rule marks the line to read, so a letter P in the title or in the column names is not
  // taken for the range. The caller must pass a view with a table and without colours.
  size_t rule = view.find("──────────────────────────────");
  size_t end = view.find('\n', rule);
  std::string rest = view.substr(rule, end - rule);
  size_t p = rest.find('P');
  return p == std::string::npos ? "" : rest.substr(p);
}

TEST_F(LiveScreen, ScrollsATableTallerThanTheScreen) {
  OfficialLiveModel m = NewOfficialLiveModel();
  api::LiveDrivers d;
  for (int i = 1; i <= 20; ++i) d[std::to_string(i)] = row(std::to_string(i), i, "+1", "+1");
  api::LiveSessionState s;
  s.RaceControl[1] = {"", 1, "Other", "", "PIT EXIT CLOSED"};
  m.Update(tui::WindowSizeMsg{80, 24});
  m.Update(wsDataMsg{d, s});
  // Twelve of the 20 rows fit, so the top row can go no further than P9. A wheel step moves three
  // rows and ctrl+d half a page, six: from P4 that would be P10, which is held at P9.
  struct Step {
    tui::Msg input;
    std::string range;
  } steps[] = {
      {std::string("nothing"), "P1–P12 of 20"},
      {tui::KeyFromName("k"), "P1–P12 of 20"},
      {tui::KeyFromName("j"), "P2–P13 of 20"},
      {tui::KeyFromName("j"), "P3–P14 of 20"},
      {tui::KeyFromName("G"), "P9–P20 of 20"},
      {tui::KeyFromName("j"), "P9–P20 of 20"},
      {tui::MouseMsg{.button = tui::MouseButton::WheelUp}, "P6–P17 of 20"},
      {tui::KeyFromName("g"), "P1–P12 of 20"},
      {tui::MouseMsg{.button = tui::MouseButton::WheelDown}, "P4–P15 of 20"},
      // Half a page past the end stops at the end.
      {tui::KeyFromName("ctrl+d"), "P9–P20 of 20"},
  };
  for (const Step& st : steps) {
    m.Update(st.input);
    std::string v = tui::StripAnsi(m.View());
    EXPECT_EQ(rangeOf(v), st.range);
    // The frame keeps height - kFrameRows rows: the help line is the last of them.
    EXPECT_EQ(std::count(v.begin(), v.end(), '\n'), 24 - kFrameRows - 1) << v;
    EXPECT_NE(v.find("\n  RACE CONTROL\n  L1     ·  PIT EXIT CLOSED\n"), std::string::npos) << v;
  }
  // The rows shown are the range's, the feed right under the last.
  std::string v = tui::StripAnsi(m.View());
  EXPECT_NE(v.find("P9–P20 of 20\n  9    9 "), std::string::npos) << v;
  EXPECT_NE(v.find("  20   20   +1         +1 "), std::string::npos) << v;
  EXPECT_NE(v.find("   0\n  RACE CONTROL\n"), std::string::npos) << v;

  // A taller screen shows every row and no range; a shorter one gives up the feed.
  m.Update(tui::WindowSizeMsg{80, 40});
  // Nothing needs scrolling at this height, yet the position is kept: on the shorter screen below
  // the range starts at P9 again.
  EXPECT_EQ(rangeOf(tui::StripAnsi(m.View())), "");
  m.Update(tui::WindowSizeMsg{80, 16});
  v = tui::StripAnsi(m.View());
  EXPECT_EQ(v.find("RACE CONTROL"), std::string::npos) << v;
  EXPECT_EQ(rangeOf(v), "P9–P14 of 20");
}

// A click on a tower row selects it (the cursor mark shows on it), a double click opens its laps
// as Enter does; the column names, the rule and the feed select nothing.
TEST_F(LiveScreen, ClicksSelectTowerRowsAndADoubleClickOpensTheCar) {
  using namespace click_test;
  OfficialLiveModel m = NewOfficialLiveModel();
  api::LiveDrivers d;
  for (int i = 1; i <= 20; ++i) d[std::to_string(i)] = row(std::to_string(i), i, "+1", "+1");
  api::LiveSessionState s;
  s.RaceControl[1] = {"", 1, "Other", "", "PIT EXIT CLOSED"};
  api::LiveLaps laps;
  std::vector<api::LiveLap> list;
  for (int64_t lap = 1; lap <= 30; ++lap) list.push_back({.Lap = lap, .Time = "1:30.000"});
  // Car 7 alone gets laps, so opening it later shows a list long enough to scroll.
  laps["7"] = std::make_shared<const std::vector<api::LiveLap>>(list);
  m.Update(tui::WindowSizeMsg{80, 24});
  m.Update(wsDataMsg{d, s, laps});
  ASSERT_EQ(rangeOf(tui::StripAnsi(m.View())), "P1–P12 of 20");
  // The rows are found from the line of the column names: the rule is one line below it and the
  // first car two.
  const int names = CellOf(m.View(), "POS  NO").y;
  ASSERT_GT(names, 0);
  // The clicks run in this order on one model. A click that hits no car leaves the cursor of the
  // click before, and neighbouring clicks differ in their line, so none of them counts as a double
  // click.
  const struct {
    const char* what;
    int y;
    int cursor;
  } clicks[] = {
      {"the third row", names + 2 + 2, 2},
      {"the column names", names, 2},
      {"the rule", names + 1, 2},
      {"the last row shown", names + 2 + 11, 11},
      {"the feed's title", CellOf(m.View(), "RACE CONTROL").y, 11},
      {"the first row", names + 2, 0},
  };
  for (const auto& c : clicks) {
    m.Update(LeftClick(10, c.y));
    EXPECT_EQ(m.cursor, c.cursor) << c.what;
    EXPECT_TRUE(m.cursorShown) << c.what;
    EXPECT_FALSE(m.shownDriver) << c.what;
  }
  // Scrolled three rows, the first row drawn is P4; the cursor mark is drawn on the row clicked.
  m.Update(Wheel(true));
  ASSERT_EQ(rangeOf(tui::StripAnsi(m.View())), "P4–P15 of 20");
  // The top row drawn is P4, at index 3, so the fourth line is P7, at index 6.
  m.Update(LeftClick(10, names + 2 + 3));
  EXPECT_EQ(m.cursor, 6);
  const std::vector<std::string> shown = [&] {
    std::vector<std::string> out;
    std::stringstream in(tui::StripAnsi(m.View()));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }();
  // The mark takes the place of the row's indent, so the line must begin with it.
  EXPECT_EQ(shown[static_cast<size_t>(names + 2 + 3)].rfind("▸ 7 ", 0), 0u)
      << shown[static_cast<size_t>(names + 2 + 3)];
  // The second click opens the car; there clicks change nothing and the wheel scrolls its laps.
  m.Update(LeftClick(10, names + 2 + 3));
  ASSERT_EQ(m.shownDriver, std::optional<std::string>("7"));
  EXPECT_NE(tui::StripAnsi(m.View()).find("LIVE TIMING · #7"), std::string::npos);
  ASSERT_NE(tui::StripAnsi(m.View()).find("\n  30   1:30.000"), std::string::npos);
  // One wheel step up goes three laps back: lap 30 leaves the view and lap 27 is still in it.
  m.Update(Wheel(false));
  const std::string laps30 = tui::StripAnsi(m.View());
  EXPECT_EQ(laps30.find("\n  30   1:30.000"), std::string::npos) << laps30;
  EXPECT_NE(laps30.find("\n  27   1:30.000"), std::string::npos) << laps30;
  // In the car's own view this line is not a tower row, so neither the car shown nor the cursor
  // may change.
  m.Update(LeftClick(10, names + 2));
  EXPECT_EQ(m.shownDriver, std::optional<std::string>("7"));
  EXPECT_EQ(m.cursor, 6);
}

// Beside the feed (wide screens), the tower's rows end where its columns do.
TEST_F(LiveScreen, AClickOnTheFeedBesideTheTowerSelectsNoCar) {
  using namespace click_test;
  OfficialLiveModel m = NewOfficialLiveModel();
  api::LiveDrivers d;
  for (int i = 1; i <= 5; ++i) d[std::to_string(i)] = row(std::to_string(i), i, "+1", "+1");
  api::LiveSessionState s;
  s.RaceControl[1] = {"", 1, "Other", "", "PIT EXIT CLOSED"};
  m.Update(tui::WindowSizeMsg{150, 30});
  m.Update(wsDataMsg{d, s});
  const Cell feed = CellOf(m.View(), "PIT EXIT CLOSED");
  // A column beyond 40 confirms that the feed really stands beside the tower at this width; under
  // it the message would start near the left edge.
  ASSERT_GT(feed.x, 40) << tui::StripAnsi(m.View());
  m.Update(LeftClick(feed));
  EXPECT_FALSE(m.cursorShown);
  // The same line, but inside the tower's columns, selects the car drawn there. This shows that
  // the click before was turned down for its column.
  m.Update(LeftClick(10, feed.y));
  EXPECT_TRUE(m.cursorShown);
  EXPECT_EQ(m.cursor, feed.y - CellOf(m.View(), "POS  NO").y - 2);
}

// Many messages and a full field at 80x24: the feed takes a share of the rows, shows the newest,
// scrolls back with K and forward with J, and stays where it is while messages arrive.
TEST_F(LiveScreen, TheFeedSharesTheRowsAndScrollsOnItsOwn) {
  OfficialLiveModel m = NewOfficialLiveModel();
  api::LiveDrivers d;
  for (int i = 1; i <= 20; ++i) d[std::to_string(i)] = row(std::to_string(i), i, "+1", "+1");
  api::LiveSessionState s;
  for (int i = 1; i <= 30; ++i) s.RaceControl[i] = {"", i, "Other", "", "M" + std::to_string(i)};
  m.Update(tui::WindowSizeMsg{80, 24});
  m.Update(wsDataMsg{d, s});
  // Cuts out the feed, from its title up to the empty line in front of the help line.
  auto feed = [&] {
    std::string v = tui::StripAnsi(m.View());
    size_t at = v.find("  RACE CONTROL");
    return v.substr(at, v.find("\n\n", at) - at);
  };
  // 14 rows: ten cars, the title and three messages.
  EXPECT_EQ(rangeOf(tui::StripAnsi(m.View())), "P1–P10 of 20");
  EXPECT_EQ(feed(),
            "  RACE CONTROL  28–30 of 30 · K/J\n"
            "  L28    ·  M28\n"
            "  L29    ·  M29\n"
            "  L30    ·  M30");
  // Each K goes back one message, so two of them move the view from 28–30 to 26–28.
  m.Update(tui::KeyFromName("K"));
  m.Update(tui::KeyFromName("K"));
  EXPECT_TRUE(feed().starts_with("  RACE CONTROL  26–28 of 30")) << feed();
  // A new message does not move what is in view.
  s.RaceControl[31] = {"", 31, "Other", "", "M31"};
  m.Update(wsDataMsg{d, s});
  EXPECT_TRUE(feed().starts_with("  RACE CONTROL  26–28 of 31")) << feed();
  // More key presses than there are messages must stop at the oldest three, and then at the newest
  // three.
  for (int i = 0; i < 40; ++i) m.Update(tui::KeyFromName("K"));
  EXPECT_TRUE(feed().starts_with("  RACE CONTROL  1–3 of 31")) << feed();
  for (int i = 0; i < 40; ++i) m.Update(tui::KeyFromName("J"));
  EXPECT_TRUE(feed().starts_with("  RACE CONTROL  29–31 of 31")) << feed();
  EXPECT_EQ(rangeOf(tui::StripAnsi(m.View())), "P1–P10 of 20") << "the tower did not move";
}

// The wheel over the feed (under the tower, or beside it on a wide screen) scrolls the feed, up
// to older messages as K does; over the tower it scrolls the tower.
TEST_F(LiveScreen, TheWheelScrollsWhatItIsOver) {
  using namespace click_test;
  // 80 columns put the feed under the tower and 150 beside it. Beside the tower it takes none of
  // its lines, so 14 cars fit instead of 10.
  for (auto [w, h] : {std::pair{80, 24}, std::pair{150, 24}}) {
    SCOPED_TRACE(w);
    OfficialLiveModel m = NewOfficialLiveModel();
    api::LiveDrivers d;
    for (int i = 1; i <= 20; ++i) d[std::to_string(i)] = row(std::to_string(i), i, "+1", "+1");
    api::LiveSessionState s;
    for (int i = 1; i <= 30; ++i) {
      s.RaceControl[i] = {"", i, "Other", "", "M" + std::to_string(i)};
    }
    m.Update(tui::WindowSizeMsg{w, h});
    m.Update(wsDataMsg{d, s});
    auto feedTitle = [&] {
      const std::string v = tui::StripAnsi(m.View());
      const size_t at = v.find("RACE CONTROL");
      return v.substr(at, v.find(" · K/J", at) - at);
    };
    // Beside the tower the feed's rule follows the range on its line.
    auto range = [&] {
      const std::string r = rangeOf(tui::StripAnsi(m.View()));
      // The 6 is the length of " of 20", so the text ends with the count.
      return r.substr(0, r.find(" of 20") + 6);
    };
    const std::string newest = feedTitle();
    // The cell is taken from the view because the feed's place differs between the two widths.
    const Cell message = CellOf(m.View(), "M30");
    ASSERT_GE(message.y, 0);
    m.Update(Wheel(false, message.x, message.y));
    EXPECT_NE(feedTitle(), newest);
    EXPECT_EQ(range(), w < 140 ? "P1–P10 of 20" : "P1–P14 of 20");
    m.Update(Wheel(true, message.x, message.y));
    EXPECT_EQ(feedTitle(), newest);
    // Over the tower's rows the tower moves and the feed stays.
    m.Update(Wheel(true, 10, CellOf(m.View(), "POS  NO").y + 3));
    EXPECT_EQ(range(), w < 140 ? "P4–P13 of 20" : "P4–P17 of 20");
    EXPECT_EQ(feedTitle(), newest);
  }
}

// Before any session data, the wheel moves the cursor of the recordings listed, as the arrows do.
TEST_F(LiveScreen, TheWheelMovesThroughTheRecordings) {
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(tui::WindowSizeMsg{80, 24});
  std::vector<api::RecordingEntry> list;
  // Five entries with names that end in their index make the chosen line tell the cursor's
  // position.
  for (int i = 0; i < 5; ++i) list.push_back({.fileName = "rec" + std::to_string(i) + ".lapdeck"});
  m.Update(recordingsListedMsg{list});
  auto chosen = [&] {
    const std::string v = tui::StripAnsi(m.View());
    const size_t at = v.find("> ");
    return at == std::string::npos ? std::string() : v.substr(at, v.find('\n', at) - at);
  };
  EXPECT_NE(chosen().find("rec0"), std::string::npos) << chosen();
  // The wheel moves three entries, from 0 to 3. The next step stops at the last one, 4, and a step
  // back from there lands on 1.
  m.Update(click_test::Wheel(true));
  EXPECT_NE(chosen().find("rec3"), std::string::npos) << chosen();
  m.Update(click_test::Wheel(true));
  EXPECT_NE(chosen().find("rec4"), std::string::npos) << chosen();
  m.Update(click_test::Wheel(false));
  EXPECT_NE(chosen().find("rec1"), std::string::npos) << chosen();
}

class LiveClock : public LiveScreen {
 protected:
  void SetUp() override {
    LiveScreen::SetUp();
    // The function reads this object's member, so moving now moves the screen's time. It must be
    // taken out in TearDown, before the object it points to is destroyed.
    SetClockForTesting([this] { return now; });
  }
  void TearDown() override {
    SetClockForTesting({});
    LiveScreen::TearDown();
  }
  TimePoint now = *parseRFC3339("2026-05-03T17:00:00Z");
};

// A table of one car. Its number serves as a label that tells which snapshot the screen shows.
api::LiveDrivers leaderOn(const std::string& number) { return {{number, row(number, 1, "", "")}}; }

TEST_F(LiveClock, TheDelayHoldsSnapshotsBack) {
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(wsDataMsg{leaderOn("1")});
  // Steps of 5 seconds would reach 150, but the delay stops at 120; on the way down it stops at 0.
  for (int i = 0; i < 30; ++i) m.Update(tui::KeyFromName("+"));
  EXPECT_EQ(m.delay, 120);
  for (int i = 0; i < 30; ++i) m.Update(tui::KeyFromName("-"));
  EXPECT_EQ(m.delay, 0);
  m.Update(tui::KeyFromName("+"));
  EXPECT_NE(tui::StripAnsi(m.View()).find("\n  DELAY 5 s\n"), std::string::npos) << m.View();

  // Counted from here, "2" arrives at 1 s, "3" at 4 s and "4" at 4.2 s, with a delay of 5 s.
  now += 1s;
  m.Update(wsDataMsg{leaderOn("2")});
  EXPECT_TRUE(m.drivers.contains("1")) << "held for 5 s";
  now += 3s;
  m.Update(wsDataMsg{leaderOn("3")});
  now += 200ms;  // close behind: replaces "3" in the hold
  m.Update(wsDataMsg{leaderOn("4")});
  EXPECT_EQ(m.held.size(), 2u);
  now += 1800ms;  // "2" is 5 s old
  m.Update(liveClockTickMsg{});
  EXPECT_TRUE(m.drivers.contains("2"));
  // The time is now 9 s. "4" is 4.8 s old, but it took the place of "3" and is due by that one's
  // time, 4 s plus 5 s. Snapshots in quick succession therefore cannot put off their own showing
  // for ever.
  now += 3s;
  m.Update(liveClockTickMsg{});
  EXPECT_TRUE(m.drivers.contains("4"));
  EXPECT_TRUE(m.held.empty());

  // Less delay shows what is due at once; none shows the newest.
  m.Update(tui::KeyFromName("+"));
  // The delay is 10 s now. When "6" arrives, "5" has waited 6 s and is still held; cutting the
  // delay to 5 s makes it due without a tick.
  m.Update(wsDataMsg{leaderOn("5")});
  now += 6s;
  m.Update(wsDataMsg{leaderOn("6")});
  EXPECT_TRUE(m.drivers.contains("4"));
  m.Update(tui::KeyFromName("-"));
  EXPECT_TRUE(m.drivers.contains("5"));
  m.Update(tui::KeyFromName("-"));
  EXPECT_TRUE(m.drivers.contains("6"));
  EXPECT_EQ(tui::StripAnsi(m.View()).find("DELAY"), std::string::npos);

  // However fast frames come, the hold stays bounded.
  m.Update(tui::KeyFromName("+"));
  // Ten snapshots a second over 500 seconds would pile up without the merging and the removal of
  // those that are due.
  for (int i = 0; i < 5000; ++i) {
    now += 100ms;
    m.Update(wsDataMsg{leaderOn("7")});
  }
  EXPECT_LE(m.held.size(), kMaxHeldSnapshots);
}

TEST_F(LiveClock, TheSessionClockCountsDownBetweenUpdates) {
  OfficialLiveModel m = NewOfficialLiveModel();
  api::LiveSessionState s;
  s.SessionName = "Practice 2";
  // The server's time is 10.49 s after the clock was set, which leaves 51:09.51 of the 51:20,
  // shown as 0:51:10. From there the count follows the local clock.
  s.ClockUtc = "2025-11-08T14:35:01.01Z";
  s.Remaining = "00:51:20";
  s.Extrapolating = true;
  // Joined 10 s after the clock was set running.
  s.ServerUtc = "2025-11-08T14:35:11.5Z";
  api::LiveDrivers d = {{"1", row("1", 1, "", "")}};
  m.Update(wsDataMsg{d, s});
  auto header = [&] {
    std::string v = tui::StripAnsi(m.View());
    size_t at = v.find("Practice 2");
    return v.substr(at, v.find('\n', at) - at);
  };
  EXPECT_EQ(header(), "Practice 2  0:51:10");
  now += 5s;
  m.Update(liveClockTickMsg{});
  EXPECT_EQ(header(), "Practice 2  0:51:05");
  // The same clock in a later snapshot does not restart the count.
  m.Update(wsDataMsg{d, s});
  EXPECT_EQ(header(), "Practice 2  0:51:05");
  // With the flag off the remaining time stands still, so the five seconds that pass below change
  // nothing.
  s.Extrapolating = false;
  s.Remaining = "00:40:00";
  m.Update(wsDataMsg{d, s});
  now += 5s;
  EXPECT_EQ(header(), "Practice 2  0:40:00");
  // A lap count or the leader's lap text takes the clock's place.
  s.CurrentLap = 12;
  s.TotalLaps = 24;
  m.Update(wsDataMsg{d, s});
  EXPECT_EQ(header(), "Practice 2  LAP 12/24");
}

TEST_F(LiveScreen, TitleIsBoldAccentRed) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(wsDataMsg{{{"1", row("1", 1, "", "")}}});
  std::string v = m.View();
  size_t title = v.find("LIVE TIMING (Official Stream)");
  ASSERT_NE(title, std::string::npos);
  // Styles are set by the sequences in front of the text, so the part before the title is
  // searched, for the colour and for the bold attribute.
  std::string before = v.substr(0, title);
  EXPECT_NE(before.find("38;2;255;106;92"), std::string::npos);
  EXPECT_NE(before.find("\x1b[1"), std::string::npos);
}

TEST_F(LiveScreen, StoresTheWindowSizeAndIgnoresOtherMessages) {
  OfficialLiveModel m = NewOfficialLiveModel();
  EXPECT_FALSE(m.Update(tui::WindowSizeMsg{120, 40}));
  EXPECT_EQ(m.width, 120);
  EXPECT_EQ(m.height, 40);
  // No countdown is running yet, so the key has nothing to cut short.
  EXPECT_FALSE(m.Update(tui::KeyFromName("r")));
  EXPECT_FALSE(m.Update(std::string("something")));
  EXPECT_EQ(m.View(), "\n  Connecting to Official F1 Live Timing Stream...\n");
}

class LiveStates : public ::testing::Test {
 protected:
  // Runs once before the first test of this suite; the replay tests have no such fixture and make
  // the call themselves.
  static void SetUpTestSuite() { api::GlobalHttpInit(); }
};

TEST_F(LiveStates, InitOnlyReturnsTheConnectCommand) {
  // The runner must come before the server, so that it is destroyed after it and joins threads
  // whose connection has ended.
  Runner run;
  LiveServer server;  // subscribes and sends nothing, as outside a session
  OfficialLiveModel m = NewOfficialLiveModel(loopback(server.port()));
  tui::Cmd init = m.Init();
  EXPECT_TRUE(server.Requests().empty()) << "Init itself contacted the service";
  EXPECT_EQ(m.View(), kConnecting);
  // The command was made before the model moved and is dispatched afterwards, so it must not
  // depend on the model's old address.
  run.model = std::move(m);
  run.Dispatch(init);
  ASSERT_TRUE(
      run.RunUntil([](const OfficialLiveModel& m) { return m.state == LiveState::Connected; }));
  EXPECT_EQ(run.View(), kWaiting);
  EXPECT_EQ(server.Requests().size(), 2u);

  server.Push(LiveAction::Send(table(R"({"1":{"Position":"1"}})")));
  ASSERT_TRUE(run.RunUntil([](const OfficialLiveModel& m) { return !m.drivers.empty(); }));
  EXPECT_NE(run.View().find("  1    1    Leader     -"), std::string::npos) << run.View();
}

TEST_F(LiveStates, AServiceThatNeverAnswers) {
  // The kernel completes the TCP connection on a listening socket; nobody ever answers on it.
  boost::asio::io_context ioc;
  // Port 0 lets the system pick a free port, which is read back for the configuration. There is no
  // accept call, so a client connects and then waits for a reply.
  boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  Runner run;
  api::LiveConfig c = loopback(silent.local_endpoint().port());
  // Shorter than the usual 2 seconds, as the test has to wait for exactly this timeout.
  c.negotiateTimeout = 300ms;
  OfficialLiveModel m = NewOfficialLiveModel(c);
  tui::Cmd init = m.Init();
  EXPECT_EQ(m.View(), kConnecting);
  run.model = std::move(m);
  run.Dispatch(init);
  ASSERT_TRUE(
      run.RunUntil([](const OfficialLiveModel& m) { return m.state == LiveState::Waiting; }));
  EXPECT_TRUE(run.View().starts_with("\n  Error connecting to F1 live stream: current endpoint: "))
      << run.View();
  EXPECT_TRUE(run.View().ends_with("\n  reconnecting in 1 s")) << run.View();
}

TEST_F(LiveStates, AStreamThatEndsComesBackWithoutAKey) {
  struct Case {
    const char* name;
    std::vector<LiveAction> end;  // after the first table
    std::string line;             // the start of the line under the table
  };
  const Case cases[] = {
      {"dropped", {LiveAction::Drop()}, "  Stream lost: websocket read: "},
      {"closed", {LiveAction::Close()}, "  Stream lost: websocket read: "},
      // The server's session sleeps on, so that only the next session takes the next table.
      {"stalled",
       {LiveAction::Pause(5s)},
       "  Stream lost: stream stalled: no message for 300 ms · reconnecting in 1 s\n"},
  };
  for (const Case& c : cases) {
    Runner run;
    LiveServer server;
    std::vector<LiveAction> script = {LiveAction::Send(table(R"({"1":{"Position":"1"}})"))};
    script.insert(script.end(), c.end.begin(), c.end.end());
    server.SetScript(script);
    api::LiveConfig cfg = loopback(server.port());
    // The stall limit has to run out quickly in the third case; the other two end before it
    // matters.
    cfg.stallTimeout = 300ms;
    run.Start(NewOfficialLiveModel(cfg));
    ASSERT_TRUE(run.RunUntil([](const OfficialLiveModel& m) {
      return m.state == LiveState::Waiting && m.drivers.contains("1");
    })) << c.name;
    std::string view = run.View();
    EXPECT_NE(view.find("  1    1    Leader     -         \n" + c.line), std::string::npos)
        << c.name << view;
    // The next attempt uses the changed configuration. With 300 ms the quiet new stream could
    // count as stalled again before the table below is pushed.
    run.model->config.stallTimeout = 30s;

    // Init made attempt 1, so the automatic reconnection is attempt 2.
    ASSERT_TRUE(run.RunUntil([](const OfficialLiveModel& m) {
      return m.state == LiveState::Connected && m.attempt == 2;
    })) << c.name;
    EXPECT_NE(run.View().find("  Reconnected, waiting for timing data..."), std::string::npos)
        << c.name << run.View();
    server.Push(LiveAction::Send(table(R"({"44":{"Position":"1"}})")));
    ASSERT_TRUE(run.RunUntil([](const OfficialLiveModel& m) { return m.drivers.contains("44"); }))
        << c.name;
    view = run.View();
    EXPECT_NE(view.find("  1    44   Leader     -         \n\n"), std::string::npos)
        << c.name << view;
    EXPECT_EQ(run.model->drivers.size(), 1u) << "a snapshot replaces the table";
  }
}

TEST_F(LiveStates, RetryKeyAfterAFailureReconnectsAtOnce) {
  uint16_t refused;
  {
    // The server lives just long enough to give a port that was free a moment ago. After the block
    // nobody listens there and a connection is refused.
    LiveServer gone;
    refused = gone.port();
  }
  Runner run;
  LiveServer server;
  server.SetScript({LiveAction::Send(table(R"({"16":{"Position":"1"}})"))});
  run.Start(NewOfficialLiveModel(loopback(refused)));
  ASSERT_TRUE(
      run.RunUntil([](const OfficialLiveModel& m) { return m.state == LiveState::Waiting; }));
  EXPECT_TRUE(run.View().starts_with("\n  Error connecting to F1 live stream: current endpoint: "))
      << run.View();

  // The port is changed during the countdown, before the key, so the new attempt goes to the
  // working server.
  run.model->config.endpoint.port = server.port();
  run.Send(tui::KeyFromName("r"));
  EXPECT_EQ(run.model->state, LiveState::Connecting);
  EXPECT_EQ(run.View(), kConnecting);
  ASSERT_TRUE(run.RunUntil([](const OfficialLiveModel& m) { return m.drivers.contains("16"); }));
  EXPECT_EQ(run.model->attempt, 2);
}

// Runs the screen on a whole recording and returns the car numbers of its rows, top to bottom.
// After the recording the server repeats a frame that adds a hidden entry, so the test knows the
// table it holds came after the last real frame, even if snapshots were dropped on the way.
std::vector<std::string> replay(std::vector<std::string> frames, bool core, size_t fragment,
                                std::string* view, int width = 0) {
  // The classic service offers the older endpoint alone, so the screen has to fall back to it. For
  // the current one the recorded frames are converted below.
  LiveServerOptions o = core ? LiveServerOptions{} : testing::ClassicOnlyService();
  o.fragmentSize = fragment;
  if (core) frames = testing::CoreFramesFromClassic(frames);
  Runner run;
  LiveServer server(o);
  std::vector<LiveAction> script;
  for (auto& f : frames) script.push_back(LiveAction::Send(std::move(f)));
  // The marker car has no position and so no row, but it is in the model's map where the wait can
  // see it.
  std::string marker = R"({"M":[{"A":["TimingData",{"Lines":{"zz-end":{}}}]}]})";
  if (core) marker = testing::CoreFramesFromClassic({marker})[0];
  script.push_back(LiveAction::Repeat(marker, 20ms));
  server.SetScript(std::move(script));

  run.Start(NewOfficialLiveModel(loopback(server.port())));
  if (width > 0) run.Send(tui::WindowSizeMsg{width, 60});
  bool done = run.RunUntil(
      [](const OfficialLiveModel& m) {
        // Waiting means that the stream failed; stopping there reports the error at once instead
        // of after 300 seconds.
        return m.drivers.contains("zz-end") || m.state == LiveState::Waiting;
      },
      300s);
  if (!done || !run.model->drivers.contains("zz-end")) {
    ADD_FAILURE() << (run.model->err ? run.model->err->Message() : "no end marker");
    return {};
  }
  *view = run.View();
  std::vector<std::string> numbers;
  std::istringstream lines(*view);
  std::string line;
  // A line counts as a row when its first number is the next position expected. This passes over
  // the headings and the feed, and it also means that the list ends at the first position missing.
  int expectPos = 1;
  while (std::getline(lines, line)) {
    std::istringstream cols(line);
    int pos = 0;
    std::string no;
    if (line.starts_with("  ") && (cols >> pos >> no) && pos == expectPos) {
      numbers.push_back(no);
      ++expectPos;
    }
  }
  return numbers;
}

// Feed messages travel 25 to a frame: every message is still folded, in order, at a fraction of
// the cost of one round trip each.
std::vector<std::string> grouped(const std::vector<std::string>& frames) {
  return testing::GroupClassicFrames(frames, 25);
}

std::string rowOf(const std::string& view, const std::string& number) {
  std::istringstream lines(view);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream cols(line);
    int pos = 0;
    std::string no;
    // The second word must be the whole number, so looking for car 1 does not find car 11. Without
    // a match the caller gets an empty string.
    if ((cols >> pos >> no) && no == number) return line;
  }
  return "";
}

TEST(LiveReplay, MonacoPracticeFramesOnBothEndpoints) {
  std::string path = kFixtures + "classic_frames_2023-05-26_monaco_fp2.txt";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared live-timing fixtures not found";
  api::GlobalHttpInit();
  const std::vector<std::string> want = {"55", "14", "1",  "16", "4",  "11", "44",
                                         "77", "10", "31", "18", "63", "20", "27",
                                         "24", "22", "21", "81", "2",  "23"};
  auto frames = testing::ClassicFramesFromRawFile(path);
  // The number of frames guards the fixture: a shortened file would end in another order of cars.
  ASSERT_EQ(frames.size(), 2172u);
  frames = grouped(frames);
  for (bool core : {false, true}) {
    std::string view;
    EXPECT_EQ(replay(frames, core, 0, &view), want) << (core ? "current" : "classic");
    // Practice lines carry no GapToLeader: every gap but the leader's is blank.
    EXPECT_EQ(rowOf(view, "55"), "  1    55   Leader     -         ");
    // The gap column is ten cells and a space, so eleven spaces mean that it is empty.
    EXPECT_TRUE(rowOf(view, "14").starts_with("  2    14   " + std::string(11, ' ')))
        << rowOf(view, "14");
  }
}

TEST(LiveReplay, SaoPauloSprintCaptureOnBothEndpoints) {
  std::string path = kFixtures + "capture_2025-11-08_sao_paulo_sprint.txt";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared live-timing fixtures not found";
  api::GlobalHttpInit();
  const std::vector<std::string> want = {"4",  "12", "63", "1",  "16", "14", "44",
                                         "10", "18", "6",  "31", "87", "30", "22",
                                         "55", "27", "23", "5",  "81", "43"};
  auto frames = grouped(testing::ClassicFramesFromCapture(path));
  for (bool core : {false, true}) {
    std::string view;
    // At 120 columns the tower has the tyre, sector and PEN columns that the checks below read.
    EXPECT_EQ(replay(frames, core, 0, &view, 120), want) << (core ? "current" : "classic");
    EXPECT_TRUE(rowOf(view, "12").starts_with("  2    12   +0.845 ")) << rowOf(view, "12");
    EXPECT_TRUE(rowOf(view, "43").starts_with("  20   43   " + std::string(11, ' ')))
        << rowOf(view, "43");
    // Codes, the tyre each car finished on with its laps, the stopped cars marked.
    EXPECT_TRUE(rowOf(view, "4").starts_with("  1    4    Leader     -          NOR S 23 "))
        << rowOf(view, "4");
    EXPECT_TRUE(rowOf(view, "12").find(" ANT M 22 ") != std::string::npos) << rowOf(view, "12");
    for (std::string stopped : {"5", "81", "43"}) {
      EXPECT_NE(rowOf(view, stopped).find(" STOP "), std::string::npos) << rowOf(view, stopped);
    }
    // Pit stops as the capture counts them, the last lap's sectors, the cars under investigation.
    EXPECT_NE(rowOf(view, "4").find(" 1:12.120         1 19.080 37.523 18.207 "), std::string::npos)
        << rowOf(view, "4");
    EXPECT_NE(rowOf(view, "23").find(" PIT     2 "), std::string::npos) << rowOf(view, "23");
    EXPECT_NE(rowOf(view, "81").find(" STOP    0 "), std::string::npos) << rowOf(view, "81");
    for (std::string car : {"87", "30", "27", "5", "43"}) {
      // PEN is the last column, and at this width the feed is under the tower, so the mark closes
      // the line.
      EXPECT_TRUE(rowOf(view, car).ends_with(" INV")) << rowOf(view, car);
    }
    EXPECT_EQ(rowOf(view, "12").find("INV"), std::string::npos) << rowOf(view, "12");
    EXPECT_NE(view.find("  São Paulo Grand Prix · Sprint  LAP 24   YELLOW   FINALISED  AIR 23.5° "
                        "TRACK 29.2° DRY\n"),
              std::string::npos)
        << view;
    EXPECT_NE(view.find("  L24    ●  CHEQUERED FLAG\n"), std::string::npos) << view;
  }
}

// The static archives: one TimingData delta a line, the first line the initial table.
TEST(LiveReplay, StaticArchivesOnBothEndpoints) {
  struct Case {
    std::string file;
    std::vector<std::string> want;
    std::string number, rowStart;  // a lapped or stopped car's row
  };
  const Case cases[] = {
      {"static_2025-05-03_Miami_Sprint_TimingData.jsonStream",
       {"4",  "81", "44", "23", "63", "18", "30", "87", "22", "12",
        "10", "27", "6",  "31", "5",  "7",  "1",  "14", "55", "16"},
       "55",
       "  19   55   6L         1L "},
      {"static_2018-04-29_Azerbaijan_Race_TimingData.jsonStream",
       {"44", "7",  "11", "5",  "55", "16", "14", "18", "2",  "28",
        "9",  "10", "20", "77", "8",  "33", "3",  "27", "31", "35"},
       "77",
       "  14   77   " + std::string(21, ' ')},
  };
  for (const Case& c : cases) {
    std::string path = kFixtures + c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared live-timing fixtures not found";
    api::GlobalHttpInit();
    // The archive holds bare data lines, which are turned into the same frames as a recording
    // before they are grouped.
    auto frames = grouped(testing::ClassicFramesFromJsonStream(path));
    for (bool core : {false, true}) {
      std::string view;
      EXPECT_EQ(replay(frames, core, 0, &view), c.want) << c.file << (core ? " current" : "");
      EXPECT_TRUE(rowOf(view, c.number).starts_with(c.rowStart)) << rowOf(view, c.number);
    }
  }
}

TEST(LiveReplay, LargeInitialTableInFragments) {
  std::string path = kFixtures + "subscribe_reply_2023-05-28_monaco_race.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared live-timing fixtures not found";
  api::GlobalHttpInit();
  std::ifstream in(path, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string frame = testing::MinifyJson(body);
  // More than 40,000 bytes in pieces of 1,000 are over 40 fragments, which the client must join
  // before it can parse the table.
  ASSERT_GT(frame.size(), 40'000u);
  const std::vector<std::string> want = {"1",  "14", "31", "55", "44", "16", "10",
                                         "63", "22", "4",  "81", "21", "23", "18",
                                         "77", "2",  "20", "27", "24", "11"};
  for (bool core : {false, true}) {
    std::string view;
    EXPECT_EQ(replay({frame}, core, 1000, &view), want) << (core ? "current" : "classic");
  }
  // A reply past 65,535 bytes, sent whole, needs the 64-bit payload length.
  ASSERT_TRUE(frame.starts_with(R"({"R":{)"));
  std::string big = frame;
  // Six characters in is just behind the opening brace of "R", so the padding becomes its first
  // member. The filler brings the frame to 70,000 bytes and the member's name and quotes add 13,
  // which is past 65,535.
  big.insert(6, R"("Padding":")" + std::string(70'000 - frame.size(), 'x') + R"(",)");
  ASSERT_GT(big.size(), 65'535u);
  for (bool core : {false, true}) {
    std::string view;
    EXPECT_EQ(replay({big}, core, 0, &view), want) << (core ? "current" : "classic") << " whole";
  }
}

}  // namespace
}  // namespace lapdeck::ui
