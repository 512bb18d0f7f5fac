// The Live tab without a network: folding frames into the table, the queue, and the screen.
#include "ui/official_live.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/util.hpp"

namespace lapdeck::ui {
namespace {

std::string feed(const std::string& lines) {
  return R"({"C":"x","M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":)" + lines +
         R"(},"2023-05-26T15:31:42.859Z"]}]})";
}

LiveDrivers fold(const std::vector<std::string>& frames) {
  LiveDrivers d;
  for (const auto& f : frames) foldClassicFrame(d, f);
  return d;
}

TEST(UpdateDriver, CreatesEntriesAndMergesOnlyGivenFields) {
  LiveDrivers d;
  updateDriver(d, "44", F1TimingLine{});
  EXPECT_EQ(d["44"], (LiveDriverData{"44", 0, "", ""}));

  updateDriver(d, "1", F1TimingLine{"+1.234", "+0.5", "7", "33"});
  EXPECT_EQ(d["1"], (LiveDriverData{"33", 7, "+1.234", "+0.5"}));

  // A later RacingNumber, an empty Position, absent gap and interval change nothing.
  updateDriver(d, "1", F1TimingLine{std::nullopt, std::nullopt, "", "99"});
  EXPECT_EQ(d["1"], (LiveDriverData{"33", 7, "+1.234", "+0.5"}));

  updateDriver(d, "1", F1TimingLine{"", "", "x", ""});  // no integer: position kept
  EXPECT_EQ(d["1"], (LiveDriverData{"33", 7, "", ""}));
}

TEST(UpdateDriver, ReadsTheLeadingIntegerOfPosition) {
  struct Case {
    std::string text;
    int64_t want;
  } cases[] = {{"7", 7},   {"  12", 12}, {"3rd", 3}, {"+5", 5}, {"-3", -3},
               {"+-5", 9}, {"-", 9},     {"abc", 9}, {" ", 9}};
  for (const Case& c : cases) {
    LiveDrivers d{{"1", LiveDriverData{"1", 9, "", ""}}};
    updateDriver(d, "1", F1TimingLine{std::nullopt, std::nullopt, c.text, ""});
    EXPECT_EQ(d["1"].Position, c.want) << '"' << c.text << '"';
  }
}

TEST(FoldClassicFrame, TextFormsOfGapAndInterval) {
  struct Case {
    std::string json;  // the GapToLeader value
    std::string want;
  } cases[] = {{R"("+1.234")", "+1.234"},
               {"1.5", "1.5"},
               {"12", "12"},
               {"12.0", "12"},
               {R"("")", ""},
               {"true", "true"},
               {R"({"a":1})", R"({"a":1})"}};
  for (const Case& c : cases) {
    LiveDrivers d = fold({feed(R"({"1":{"GapToLeader":)" + c.json +
                               R"(,"IntervalToPositionAhead":{"Value":)" + c.json + "}}}")});
    EXPECT_EQ(d["1"].GapToLeader, c.want) << c.json;
    EXPECT_EQ(d["1"].Interval, c.want) << c.json;
  }
  // null keeps what was stored; an interval object without "Value" too.
  LiveDrivers d =
      fold({feed(R"({"1":{"GapToLeader":"+2.0","IntervalToPositionAhead":{"Value":"+1"}}})"),
            feed(R"({"1":{"GapToLeader":null,"IntervalToPositionAhead":{"Catching":true}}})")});
  EXPECT_EQ(d["1"].GapToLeader, "+2.0");
  EXPECT_EQ(d["1"].Interval, "+1");
}

TEST(FoldClassicFrame, InitialTableAndFeedInOneFrame) {
  LiveDrivers d;
  std::string frame =
      R"({"R":{"Heartbeat":{},"TimingData":{"Lines":{"1":{"Position":"2","RacingNumber":"1"},)"
      R"("44":{"Position":"1","GapToLeader":"LAP 1"}}}},"I":"1",)"
      R"("M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":{"1":{"Position":"1"},)"
      R"("44":{"Position":"2","GapToLeader":"+0.4"}}}]}]})";
  EXPECT_TRUE(foldClassicFrame(d, frame));
  EXPECT_EQ(d["1"], (LiveDriverData{"1", 1, "", ""}));
  EXPECT_EQ(d["44"], (LiveDriverData{"44", 2, "+0.4", ""}));
}

TEST(FoldClassicFrame, SeveralFeedMessagesApplyInOrderAndOthersAreSkipped) {
  LiveDrivers d;
  std::string frame =
      R"({"M":[)"
      R"({"M":"feed","A":["TimingData",{"Lines":{"4":{"Position":"3"}}}]},)"
      R"({"M":"feed","A":["TimingStats",{"Lines":{"4":{"Position":"9"}}}]},)"
      R"({"M":"feed","A":["TimingData"]},)"
      R"({"M":"feed","A":[7,{"Lines":{"4":{"Position":"8"}}}]},)"
      R"({"M":"feed","A":["TimingData",{"Lines":{"4":{"Position":6}}}]},)"
      R"({"M":"feed","A":["TimingData",{"Lines":{"4":{"Position":"5"},"16":{}}},"t"]})"
      R"(]})";
  EXPECT_TRUE(foldClassicFrame(d, frame));
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d["4"].Position, 5);
  EXPECT_EQ(d["16"].RacingNumber, "16");
}

TEST(FoldClassicFrame, FramesThatMergeNothing) {
  const std::string frames[] = {
      "", "not json", "{}", "null", "[1,2]", R"({"C":"d-90A09629-B,0|gJf,0|gJg,1","S":1,"M":[]})",
      R"({"M":[{"H":"Streaming","M":"feed","A":["Heartbeat",{"Utc":"2023-05-26T15:31:42Z"}]}]})",
      R"({"R":{"Heartbeat":{}},"I":"1"})",
      // A kind mismatch anywhere in the message rejects all of it, the good feed entry too.
      R"({"R":{"TimingData":{"Lines":{"1":{"RacingNumber":1}}}},"M":[{"A":["TimingData",{"Lines":{"2":{}}}]}]})",
      R"({"R":true,"M":[{"A":["TimingData",{"Lines":{"2":{}}}]}]})",
      R"({"M":[{"A":"TimingData"},{"A":["TimingData",{"Lines":{"2":{}}}]}]})",
      R"({"M":{"A":["TimingData",{"Lines":{"2":{}}}]}})",
      R"({"M":[{"A":["TimingData",{"Lines":{"2":{}}}]}])",  // cut short
  };
  for (const std::string& f : frames) {
    LiveDrivers d;
    EXPECT_FALSE(foldClassicFrame(d, f)) << f;
    EXPECT_TRUE(d.empty()) << f;
  }
}

TEST(FoldClassicFrame, ServiceTextsLoseControlCharacters) {
  LiveDrivers d =
      fold({feed("{\"1\\u001b\":{\"RacingNumber\":\"1\\u0007\",\"GapToLeader\":\"+1\\u009b2\"}}")});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d.begin()->first, "1\xEF\xBF\xBD");
  EXPECT_EQ(d.begin()->second.RacingNumber, "1\xEF\xBF\xBD");
  EXPECT_EQ(d.begin()->second.GapToLeader,
            "+1\xEF\xBF\xBD"
            "2");
}

TEST(FoldCoreFrame, RecordsOfOneMessage) {
  LiveDrivers d;
  std::string frame =
      "{\"type\":3,\"invocationId\":\"1\",\"result\":{\"TimingData\":{\"Lines\":{\"1\":"
      "{\"Position\":\"1\"}}}}}\x1e"
      "{\"type\":6}\x1e"
      "garbage\x1e"
      "{\"type\":1,\"target\":\"feed\",\"arguments\":[\"TimingData\",{\"Lines\":{\"4\":"
      "{\"Position\":\"2\",\"GapToLeader\":\"+0.845\"}}},\"t\"]}\x1e"
      "{\"type\":1,\"target\":\"other\",\"arguments\":[\"TimingData\",{\"Lines\":{\"9\":{}}}]}\x1e"
      "{\"type\":3,\"invocationId\":\"2\",\"result\":{\"TimingData\":{\"Lines\":{\"8\":{}}}}}\x1e";
  CoreFoldResult r = foldCoreFrame(d, frame);
  EXPECT_TRUE(r.merged);
  EXPECT_FALSE(r.closed);
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d["1"].Position, 1);
  EXPECT_EQ(d["4"], (LiveDriverData{"4", 2, "+0.845", ""}));

  LiveDrivers e;
  EXPECT_FALSE(foldCoreFrame(e, "{\"type\":6}\x1e").merged);
  CoreFoldResult closed = foldCoreFrame(e, "{\"type\":7,\"error\":\"Server shutting down\"}\x1e");
  EXPECT_EQ(closed.closed, "Server shutting down");
  EXPECT_EQ(foldCoreFrame(e, "{\"type\":7}\x1e").closed, "");
}

TEST(LiveStreamQueue, ElevenOffersKeepTheFirstTen) {
  LiveStreamQueue q(10);
  for (int i = 1; i <= 11; ++i) {
    LiveStreamData s;
    s.Drivers["1"].Position = i;
    EXPECT_EQ(q.Offer(std::move(s)), i <= 10) << i;
  }
  EXPECT_EQ(q.Size(), 10u);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(q.Take().Drivers["1"].Position, i);
  EXPECT_FALSE(q.TakeFor(std::chrono::milliseconds(1)));
}

TEST(ListenForWSData, AnswersTheNextSnapshot) {
  auto q = std::make_shared<LiveStreamQueue>(10);
  LiveStreamData s;
  s.Drivers["44"] = {"44", 1, "", ""};
  q->Offer(s);
  tui::Cmd cmd = listenForWSData(q);
  ASSERT_EQ(cmd.kind(), tui::Cmd::Kind::Run);
  tui::Msg msg = cmd();
  const auto* data = tui::As<wsDataMsg>(msg);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Drivers, s.Drivers);
  EXPECT_EQ(q->Size(), 0u);
}

TEST(ParseLiveEndpoint, Forms) {
  struct Case {
    std::string base;
    std::string host;
    int port;
    bool secure;
  } cases[] = {{"https://livetiming.formula1.com", "livetiming.formula1.com", 443, true},
               {"http://127.0.0.1:8123", "127.0.0.1", 8123, false},
               {"http://localhost/", "localhost", 80, false},
               {"https://[::1]:9443", "::1", 9443, true}};
  for (const Case& c : cases) {
    auto e = ParseLiveEndpoint(c.base);
    ASSERT_TRUE(e) << c.base;
    EXPECT_EQ(e->host, c.host);
    EXPECT_EQ(e->port, c.port);
    EXPECT_EQ(e->secure, c.secure);
  }
  for (std::string bad : {"ftp://x", "http://", "http://h:0", "http://h:port", "livetiming"}) {
    EXPECT_FALSE(ParseLiveEndpoint(bad)) << bad;
  }
  LiveEndpoint def;
  EXPECT_EQ(def.host, "livetiming.formula1.com");
  EXPECT_EQ(def.port, 443);
  EXPECT_TRUE(def.secure);
}

class LiveScreen : public ::testing::Test {
 protected:
  // The colour profile is shared by the whole process, so it is switched off for plain text
  // comparisons and put back in TearDown for the tests that follow.
  void SetUp() override { tui::SetColorProfile(tui::ColorProfile::None); }
  void TearDown() override { tui::SetColorProfile(tui::ColorProfile::TrueColor); }

  static std::string helpLine() { return tui::StripAnsi(helpBar({"1-6 tabs", "q quit"})); }
  static constexpr const char* head =
      "\n  LIVE TIMING (Official Stream)\n\n"
      "  POS  NO   GAP        INT\n"
      "  ──────────────────────────────\n";
};

TEST_F(LiveScreen, ConnectingErrorAndEmptyTable) {
  OfficialLiveModel m = NewOfficialLiveModel();
  EXPECT_EQ(m.dataChan->capacity(), 10u);
  EXPECT_EQ(m.View(), "\n  Connecting to Official F1 Live Timing Stream...\n");

  // Only positions above 0 make rows.
  m.Update(wsDataMsg{{{"1", {"1", 0, "+1", "+1"}}, {"44", {"44", 0, "", ""}}}});
  EXPECT_EQ(tui::StripAnsi(m.View()), std::string(head) + "\n" + helpLine());

  EXPECT_FALSE(m.Update(Error("dial tcp: connection refused")));
  EXPECT_EQ(m.View(), "\n  Error connecting to F1 live stream: dial tcp: connection refused");
}

TEST_F(LiveScreen, RowsSortedWithLeaderLapAndWideValues) {
  OfficialLiveModel m = NewOfficialLiveModel();
  LiveDrivers d = {
      {"1", {"1", 3, "", "+0.3"}},     {"4", {"4", 1, "+9.9", "+9.9"}},
      {"16", {"16", 2, "+0.845", ""}}, {"99", {"12345", 4, "+1306.816999", "1L"}},
      {"63", {"63", 0, "+5", "+5"}},
  };
  tui::Cmd cmd = m.Update(wsDataMsg{d});
  EXPECT_EQ(cmd.kind(), tui::Cmd::Kind::Run);  // the next wait
  EXPECT_EQ(tui::StripAnsi(m.View()), std::string(head) +
                                          "  1    4    Leader     -         \n"
                                          "  2    16   +0.845     LAP       \n"
                                          "  3    1    LAP        +0.3      \n"
                                          "  4    12345 +1306.816999 1L        \n"
                                          "\n" +
                                          helpLine());

  // A snapshot replaces the table, it is not merged into it.
  m.Update(wsDataMsg{{{"7", {"7", 1, "", ""}}}});
  EXPECT_EQ(m.drivers.size(), 1u);
  EXPECT_EQ(tui::StripAnsi(m.View()),
            std::string(head) + "  1    7    Leader     -         \n\n" + helpLine());
}

TEST_F(LiveScreen, TitleIsBoldAccentRed) {
  tui::SetColorProfile(tui::ColorProfile::TrueColor);
  OfficialLiveModel m = NewOfficialLiveModel();
  m.Update(wsDataMsg{{{"1", {"1", 1, "", ""}}}});
  std::string v = m.View();
  size_t title = v.find("LIVE TIMING (Official Stream)");
  ASSERT_NE(title, std::string::npos);
  std::string before = v.substr(0, title);
  EXPECT_NE(before.find("38;2;225;6;0"), std::string::npos);
  EXPECT_NE(before.find("\x1b[1"), std::string::npos);
}

TEST_F(LiveScreen, StoresTheWindowSizeAndIgnoresOtherMessages) {
  OfficialLiveModel m = NewOfficialLiveModel();
  EXPECT_FALSE(m.Update(tui::WindowSizeMsg{120, 40}));
  EXPECT_EQ(m.width, 120);
  EXPECT_EQ(m.height, 40);
  // There is no countdown to cut short while the first connection is being made, so "r" returns no
  // command.
  EXPECT_FALSE(m.Update(tui::KeyFromName("r")));
  EXPECT_FALSE(m.Update(std::string("something")));
  EXPECT_EQ(m.View(), "\n  Connecting to Official F1 Live Timing Stream...\n");
}

}  // namespace
}  // namespace lapdeck::ui
