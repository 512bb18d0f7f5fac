// The live-timing stream: folding messages into the table, the queue, and the client against a
// loopback service on both endpoints, with the ends of a stream.
#include "api/live_timing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client.hpp"
#include "support/live_server.hpp"

namespace lapdeck::api {
namespace {

using namespace std::chrono_literals;
using testing::LiveAction;
using testing::LiveServer;
using testing::LiveServerOptions;

// The four base fields; the rest as a new entry has them.
LiveDriverData row(std::string no, int64_t pos, std::string gap, std::string interval) {
  // Only the four arguments are set and the other fields keep their defaults, so a comparison with
  // row() also notices a fold that touched something else, such as laps or sectors.
  LiveDriverData d;
  d.RacingNumber = std::move(no);
  d.Position = pos;
  d.GapToLeader = std::move(gap);
  d.Interval = std::move(interval);
  return d;
}
// The optional gap and interval tell "not sent" from "sent empty": nullopt keeps the stored text,
// while "" overwrites it. Position and RacingNumber are plain strings, where empty stands for not
// given.
F1TimingLine timing(std::optional<std::string> gap, std::optional<std::string> interval,
                    std::string pos, std::string no) {
  F1TimingLine l;
  l.GapToLeader = std::move(gap);
  l.IntervalToPositionAhead = std::move(interval);
  l.Position = std::move(pos);
  l.RacingNumber = std::move(no);
  return l;
}

// Splices `lines` unescaped into a classic hub envelope, so it must be a complete JSON object
// keyed by car, such as {"1":{"Position":"3"}}. The time text after the payload is a third
// argument, which the fold has to tolerate.
std::string classicFeed(const std::string& lines) {
  return R"({"C":"x","M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":)" + lines +
         R"(},"2023-05-26T15:31:42.859Z"]}]})";
}

// Folds the frames in order from an empty state and drops each call's result, so a frame that
// merges nothing does not stop the run. Tests that care about the result call foldClassicFrame
// themselves.
LiveStreamData foldAll(const std::vector<std::string>& frames) {
  LiveStreamData s;
  for (const auto& f : frames) foldClassicFrame(s, f);
  return s;
}
// Gives the driver table alone. Tests index it with [], which adds a default entry for a missing
// car; such an entry has no texts, so the comparisons still fail when the fold created nothing.
LiveDrivers fold(const std::vector<std::string>& frames) { return foldAll(frames).Drivers; }

TEST(UpdateDriver, CreatesEntriesAndMergesOnlyGivenFields) {
  LiveDrivers d;
  // With no racing number given, a new entry takes its key as the number, hence the "44" expected
  // below.
  updateDriver(d, "44", timing(std::nullopt, std::nullopt, "", ""));
  EXPECT_EQ(d["44"], (row("44", 0, "", "")));

  // Here key and number differ: the number sent when the entry is created wins over the key. It is
  // then fixed, so the "99" sent later does not replace "33".
  updateDriver(d, "1", timing("+1.234", "+0.5", "7", "33"));
  EXPECT_EQ(d["1"], (row("33", 7, "+1.234", "+0.5")));

  // A later RacingNumber, an empty Position, absent gap and interval change nothing.
  updateDriver(d, "1", timing(std::nullopt, std::nullopt, "", "99"));
  EXPECT_EQ(d["1"], (row("33", 7, "+1.234", "+0.5")));

  // An empty gap and interval are values and clear the stored ones. The position text "x" holds no
  // integer, so the 7 stays.
  updateDriver(d, "1", timing("", "", "x", ""));  // no integer: position kept
  EXPECT_EQ(d["1"], (row("33", 7, "", "")));
}

// Leading spaces and one sign are accepted and text after the digits is ignored: "  12" gives 12
// and "3rd" gives 3. Two signs, a lone sign or no digits at all give no number.
TEST(UpdateDriver, ReadsTheLeadingIntegerOfPosition) {
  struct Case {
    std::string text;
    int64_t want;
  } cases[] = {{"7", 7},   {"  12", 12}, {"3rd", 3}, {"+5", 5}, {"-3", -3},
               {"+-5", 9}, {"-", 9},     {"abc", 9}, {" ", 9}};
  for (const Case& c : cases) {
    // The entry starts at 9, which none of the texts spells, so a result of 9 means that the
    // position was left alone.
    LiveDrivers d{{"1", row("1", 9, "", "")}};
    updateDriver(d, "1", timing(std::nullopt, std::nullopt, c.text, ""));
    EXPECT_EQ(d["1"].Position, c.want) << '"' << c.text << '"';
  }
}

// The service may send the same field as different JSON kinds, and the table stores text for each:
// a string as it is, a number in its short form (12.0 becomes "12"), a bool as its word and an
// object as its JSON text.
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
    // One value is put in both places because the two fields arrive in different shapes: the gap
    // bare, the interval inside an object under "Value". Both ways must give the same text.
    LiveDrivers d = fold({classicFeed(R"({"1":{"GapToLeader":)" + c.json +
                                      R"(,"IntervalToPositionAhead":{"Value":)" + c.json + "}}}")});
    EXPECT_EQ(d["1"].GapToLeader, c.want) << c.json;
    EXPECT_EQ(d["1"].Interval, c.want) << c.json;
  }
  // null keeps what was stored; an interval object without "Value" too.
  LiveDrivers d = fold(
      {classicFeed(R"({"1":{"GapToLeader":"+2.0","IntervalToPositionAhead":{"Value":"+1"}}})"),
       classicFeed(R"({"1":{"GapToLeader":null,"IntervalToPositionAhead":{"Catching":true}}})")});
  EXPECT_EQ(d["1"].GapToLeader, "+2.0");
  EXPECT_EQ(d["1"].Interval, "+1");
}

TEST(FoldClassicFrame, InitialTableAndFeedInOneFrame) {
  LiveStreamData s;
  LiveDrivers& d = s.Drivers;
  // The frame holds the initial table under "R" and an update under "M", and "R" must be folded
  // first. Car 1 then goes from 2 to 1, and car 44 from 1 to 2 with "LAP 1" replaced by "+0.4".
  // The other order would leave the older table on top.
  std::string frame =
      R"({"R":{"Heartbeat":{},"TimingData":{"Lines":{"1":{"Position":"2","RacingNumber":"1"},)"
      R"("44":{"Position":"1","GapToLeader":"LAP 1"}}}},"I":"1",)"
      R"("M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":{"1":{"Position":"1"},)"
      R"("44":{"Position":"2","GapToLeader":"+0.4"}}}]}]})";
  EXPECT_TRUE(foldClassicFrame(s, frame));
  EXPECT_EQ(d["1"], (row("1", 1, "", "")));
  EXPECT_EQ(d["44"], (row("44", 2, "+0.4", "")));
}

TEST(FoldClassicFrame, SeveralFeedMessagesApplyInOrderAndOthersAreSkipped) {
  LiveStreamData s;
  LiveDrivers& d = s.Drivers;
  // Car 4 is set to 3 by the first message and to 5 by the last. Between them stand a topic that
  // is not folded, a message with no payload, one whose topic is a number, and a position sent as
  // a number where text is expected. The last message also carries an extra argument, which is
  // ignored.
  std::string frame =
      R"({"M":[)"
      R"({"M":"feed","A":["TimingData",{"Lines":{"4":{"Position":"3"}}}]},)"
      R"({"M":"feed","A":["TimingStats",{"Lines":{"4":{"Position":"9"}}}]},)"
      R"({"M":"feed","A":["TimingData"]},)"
      R"({"M":"feed","A":[7,{"Lines":{"4":{"Position":"8"}}}]},)"
      R"({"M":"feed","A":["TimingData",{"Lines":{"4":{"Position":6}}}]},)"
      R"({"M":"feed","A":["TimingData",{"Lines":{"4":{"Position":"5"},"16":{}}},"t"]})"
      R"(]})";
  EXPECT_TRUE(foldClassicFrame(s, frame));
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d["4"].Position, 5);
  // An empty line is enough to create a car, with its number taken from the key.
  EXPECT_EQ(d["16"].RacingNumber, "16");
}

TEST(FoldClassicFrame, FramesThatMergeNothing) {
  // False covers several situations alike: text that is no JSON, JSON of another shape, a
  // keep-alive, a heartbeat, and a payload of the wrong kinds. A caller learns only that there is
  // no new table to show, not why.
  const std::string frames[] = {
      "",
      "not json",
      "{}",
      "null",
      "[1,2]",
      R"({"C":"d-90A09629-B,0|gJf,0|gJg,1","S":1,"M":[]})",
      R"({"M":[{"H":"Streaming","M":"feed","A":["Heartbeat",{"Utc":"2023-05-26T15:31:42Z"}]}]})",
      R"({"R":{"Heartbeat":{}},"I":"1"})",
      R"({"R":{"TimingData":{"Lines":{"1":{"RacingNumber":1}}}}})",
      R"({"M":{"A":["TimingData",{"Lines":{"2":{}}}]}})",
      R"({"M":[{"A":["TimingData",{"Lines":{"2":{}}}]}])",  // cut short
  };
  for (const std::string& f : frames) {
    // A fresh state for each frame, so that a driver left by one cannot be blamed on another.
    LiveStreamData s;
    EXPECT_FALSE(foldClassicFrame(s, f)) << f;
    EXPECT_TRUE(s.Drivers.empty()) << f;
  }
}

// A topic whose payload does not decode is skipped whole; the frame's other topics still apply.
TEST(FoldClassicFrame, AnUndecodableTopicIsSkippedNotTheFrame) {
  struct Case {
    std::string frame;
    std::vector<std::string> keys;  // the drivers the fold leaves
  } cases[] = {
      {R"({"R":{"TimingData":{"Lines":{"1":{"RacingNumber":1}}}},"M":[{"A":["TimingData",{"Lines":{"2":{}}}]}]})",
       {"2"}},
      {R"({"R":true,"M":[{"A":["TimingData",{"Lines":{"2":{}}}]}]})", {"2"}},
      {R"({"M":[{"A":"TimingData"},{"A":["TimingData",{"Lines":{"2":{}}}]}]})", {"2"}},
      // One bad line rejects its whole payload, so the table never holds half a delta.
      {R"({"M":[{"A":["TimingData",{"Lines":{"3":{"Position":"1"},"4":{"InPit":"yes"}}}]},)"
       R"({"A":["DriverList",{"5":{"Tla":"NOR"}}]}]})",
       {"5"}},
      {R"({"R":{"DriverList":{"5":{"Tla":5}},"TimingData":{"Lines":{"6":{}}}}})", {"6"}},
  };
  // Each case has one topic that decodes, so the fold returns true although another part of the
  // frame was rejected. In the fourth case "InPit":"yes" throws out the whole TimingData payload,
  // so neither car 3 nor car 4 appears, and the DriverList after it still adds car 5.
  for (const Case& c : cases) {
    LiveStreamData s;
    EXPECT_TRUE(foldClassicFrame(s, c.frame)) << c.frame;
    std::vector<std::string> keys;
    for (const auto& [k, d] : s.Drivers) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.frame;
  }
}

TEST(FoldClassicFrame, ServiceTextsLoseControlCharacters) {
  // The doubled backslashes leave JSON escapes in the text, so the control characters come into
  // being only when the JSON is decoded. Cleaning the raw frame beforehand would miss them.
  LiveDrivers d = fold({classicFeed(
      "{\"1\\u001b\":{\"RacingNumber\":\"1\\u0007\",\"GapToLeader\":\"+1\\u009b2\"}}")});
  ASSERT_EQ(d.size(), 1u);
  // Map keys are cleaned as well as values. Each control character becomes one U+FFFD, whose UTF-8
  // bytes are EF BF BD.
  EXPECT_EQ(d.begin()->first, "1\xEF\xBF\xBD");
  EXPECT_EQ(d.begin()->second.RacingNumber, "1\xEF\xBF\xBD");
  // The expected text is split into two literals because a hex escape takes as many hex digits as
  // follow it: "\xBD2" would be read as one escape and not as BD followed by the character 2.
  EXPECT_EQ(d.begin()->second.GapToLeader,
            "+1\xEF\xBF\xBD"
            "2");
}

TEST(FoldTopic, TimingDataLapsMarksAndDeletions) {
  LiveStreamData s;
  ASSERT_TRUE(foldTopic(
      s, "TimingData",
      R"({"Lines":{"4":{"Position":"1","NumberOfLaps":3,"InPit":false,)"
      R"("LastLapTime":{"Value":"1:13.050","PersonalFastest":true},)"
      R"("BestLapTime":{"Value":"1:12.900","Lap":2}},"12":{"Position":"2"}},"_kf":true})"));
  // Partial: only the given fields change.
  ASSERT_TRUE(foldTopic(s, "TimingData",
                        R"({"Lines":{"4":{"InPit":true,"LastLapTime":{"Value":"1:20.000"}}}})"));
  // After the second payload the pit flag and the last lap time are new, while position 1, lap
  // count 3 and the best lap 1:12.900 still come from the first.
  const LiveDriverData& d = s.Drivers.at("4");
  EXPECT_EQ(d.Position, 1);
  EXPECT_EQ(d.NumberOfLaps, 3);
  EXPECT_TRUE(d.InPit);
  EXPECT_EQ(d.LastLapTime, "1:20.000");
  EXPECT_EQ(d.BestLapTime, "1:12.900");
  // Inside a line, "_deleted" names fields to put back to their defaults: the best lap becomes
  // empty and InPit false. The same payload sets other fields, and both parts must take effect.
  ASSERT_TRUE(foldTopic(s, "TimingData",
                        R"({"Lines":{"4":{"Stopped":true,"Retired":false,"PitOut":true,)"
                        R"("_deleted":["BestLapTime","InPit"]}}})"));
  EXPECT_TRUE(s.Drivers.at("4").Stopped);
  EXPECT_TRUE(s.Drivers.at("4").PitOut);
  EXPECT_FALSE(s.Drivers.at("4").InPit);
  EXPECT_EQ(s.Drivers.at("4").BestLapTime, "");
  // A deleted line forgets its timing but keeps what the other topics said.
  ASSERT_TRUE(foldTopic(s, "DriverList", R"({"12":{"Tla":"ANT"}})"));
  // At the level of "Lines" the same key names cars. The entry itself must stay, because several
  // topics write to it: position 2 goes back to 0, and the code from DriverList survives.
  ASSERT_TRUE(foldTopic(s, "TimingData", R"({"Lines":{"_deleted":["12"]}})"));
  EXPECT_EQ(s.Drivers.at("12").Position, 0);
  EXPECT_EQ(s.Drivers.at("12").Tla, "ANT");
  // A bool sent as a text fails the payload: nothing of it is applied.
  EXPECT_FALSE(foldTopic(s, "TimingData", R"({"Lines":{"4":{"Position":"9","Retired":"true"}}})"));
  // The rejected payload also held a valid position 9. It stays 1 because one field of the wrong
  // kind rejects the payload before any of it is merged.
  EXPECT_EQ(s.Drivers.at("4").Position, 1);
}

// DriverList has its cars at the top level, with no "Lines" around them, so marks such as "_kf"
// and "_deleted" stand among the car keys and must not be taken for cars.
TEST(FoldTopic, DriverListCodesColoursAndDeletion) {
  LiveStreamData s;
  ASSERT_TRUE(
      foldTopic(s, "DriverList",
                R"({"4":{"RacingNumber":"4","Tla":"NOR","TeamColour":"F47600","Line":1},)"
                R"("81":{"RacingNumber":"81","Tla":"PIA","TeamColour":"F47600"},"_kf":true})"));
  EXPECT_FALSE(s.Drivers.contains("_kf"));
  // The feed's usual delta moves only "Line": codes stay.
  ASSERT_TRUE(foldTopic(s, "DriverList", R"({"4":{"Line":2},"81":{"Line":1}})"));
  EXPECT_EQ(s.Drivers.at("4").Tla, "NOR");
  EXPECT_EQ(s.Drivers.at("81").TeamColour, "F47600");
  EXPECT_EQ(s.Drivers.at("81").Position, 0) << "DriverList gives no place in the order";
  // Deletion works on two levels here: the outer list clears what this topic said about car 81,
  // and the inner one clears a single field of car 4. Car 81 keeps its entry, or at() below would
  // throw.
  ASSERT_TRUE(foldTopic(s, "DriverList", R"({"_deleted":["81"],"4":{"_deleted":["TeamColour"]}})"));
  EXPECT_EQ(s.Drivers.at("81").Tla, "");
  EXPECT_EQ(s.Drivers.at("4").TeamColour, "");
  EXPECT_EQ(s.Drivers.at("4").Tla, "NOR");
}

TEST(FoldTopic, TimingAppDataStintsAsListAndAsObjectByIndex) {
  LiveStreamData s;
  ASSERT_TRUE(foldTopic(s, "TimingAppData",
                        R"({"Lines":{"4":{"RacingNumber":"4","Line":1,"GridPos":"1"}}})"));
  // A line without "Stints" creates the car but no stint, so readers must allow for an empty map.
  EXPECT_TRUE(s.Drivers.at("4").Stints.empty());
  // In a list the place of an item is its index, so this stint is stored under 0. That is what
  // lets a later object address it with the key "0".
  ASSERT_TRUE(
      foldTopic(s, "TimingAppData",
                R"({"Lines":{"4":{"Stints":[{"LapFlags":0,"Compound":"MEDIUM","New":"false",)"
                R"("TyresNotChanged":"0","TotalLaps":5,"StartLaps":5}]}}})"));
  // Index 0 changes in part; index 1 is a new stint.
  ASSERT_TRUE(foldTopic(s, "TimingAppData",
                        R"({"Lines":{"4":{"Stints":{"0":{"TotalLaps":12},)"
                        R"("1":{"Compound":"SOFT","New":"true","TotalLaps":0}}}}})"));
  using Stints = std::map<int64_t, LiveStint>;
  // Stint 0 keeps MEDIUM from the list and moves from 5 to 12 laps. Stint 1 did not exist and is
  // created from the delta.
  EXPECT_EQ(s.Drivers.at("4").Stints, (Stints{{0, {"MEDIUM", 12}}, {1, {"SOFT", 0}}}));
  // A deleted stint leaves the map altogether, unlike a deleted car, whose entry stays with its
  // fields cleared.
  ASSERT_TRUE(foldTopic(s, "TimingAppData", R"({"Lines":{"4":{"Stints":{"_deleted":["1"]}}}})"));
  EXPECT_EQ(s.Drivers.at("4").Stints, (Stints{{0, {"MEDIUM", 12}}}));
  // A list sent whole replaces the stored one.
  ASSERT_TRUE(foldTopic(s, "TimingAppData",
                        R"({"Lines":{"4":{"Stints":[{"Compound":"HARD","TotalLaps":1}]}}})"));
  EXPECT_EQ(s.Drivers.at("4").Stints, (Stints{{0, {"HARD", 1}}}));
  // An index that is not a number, or too many stints, fail or stop.
  EXPECT_FALSE(foldTopic(s, "TimingAppData", R"({"Lines":{"4":{"Stints":{"x":{}}}}})"));
  // Sends five more stints than the cap allows. Going over it is no error: the payload is accepted
  // and the surplus dropped, so the result is true. The four braces added at the end close the
  // stints, the car, "Lines" and the payload.
  std::string many = R"({"Lines":{"4":{"Stints":{)";
  for (size_t i = 0; i < kMaxLiveStints + 5; ++i) {
    many += (i ? "," : "") + ("\"" + std::to_string(i) + R"(":{"TotalLaps":1})");
  }
  ASSERT_TRUE(foldTopic(s, "TimingAppData", many + "}}}}"));
  EXPECT_EQ(s.Drivers.at("4").Stints.size(), kMaxLiveStints);
}

TEST(FoldTopic, RaceControlKeepsTheNewestMessages) {
  LiveStreamData s;
  ASSERT_TRUE(
      foldTopic(s, "RaceControlMessages",
                R"({"Messages":[{"Utc":"2025-11-08T13:23:00","Lap":1,"Category":"Other",)"
                R"("Message":"CHANGE IN CLIMATIC CONDITIONS"},{"Utc":"2025-11-08T13:30:01",)"
                R"("Lap":1,"Category":"Flag","Flag":"GREEN","Scope":"Track",)"
                R"("Message":"GREEN LIGHT - PIT EXIT OPEN"}],"_kf":true})"));
  // The first payload was a list, giving messages 0 and 1; this one is an object whose key "2"
  // places a third after them.
  ASSERT_TRUE(foldTopic(s, "RaceControlMessages",
                        R"({"Messages":{"2":{"Utc":"2025-11-08T14:12:00","Lap":7,)"
                        R"("Category":"Flag","Flag":"RED","Message":"RED FLAG"}}})"));
  ASSERT_EQ(s.Session.RaceControl.size(), 3u);
  // The map is ordered by index, so its last element is the newest message.
  EXPECT_EQ(s.Session.RaceControl.rbegin()->second,
            (LiveRaceControlMessage{"2025-11-08T14:12:00", 7, "Flag", "RED", "RED FLAG"}));
  EXPECT_EQ(s.Session.RaceControl.at(1).Flag, "GREEN");
  // Here the deleted index is a JSON number, whereas the stints and cars above were named by text.
  ASSERT_TRUE(foldTopic(s, "RaceControlMessages", R"({"Messages":{"_deleted":[2]}})"));
  EXPECT_EQ(s.Session.RaceControl.rbegin()->first, 1);
  // The loop fills indices 3 to cap + 20. As only the highest ones are kept, the window ends as 21
  // to cap + 20, which is exactly the cap in size.
  const int64_t last = int64_t{kMaxLiveRaceControlMessages} + 20;
  for (int64_t i = 3; i <= last; ++i) {
    foldTopic(s, "RaceControlMessages",
              R"({"Messages":{")" + std::to_string(i) + R"(":{"Message":"M"}}})");
  }
  EXPECT_EQ(s.Session.RaceControl.size(), kMaxLiveRaceControlMessages);
  EXPECT_EQ(s.Session.RaceControl.rbegin()->first, last);
  // An older index than every kept one is not brought back.
  foldTopic(s, "RaceControlMessages", R"({"Messages":{"0":{"Message":"OLD"}}})");
  // With last at cap + 20 the expected first index is 21. If message 0 were let in, it would
  // either push out a newer one or exceed the cap.
  EXPECT_EQ(s.Session.RaceControl.begin()->first, last - int64_t{kMaxLiveRaceControlMessages} + 1);
}

TEST(FoldTopic, SessionTopicsMergeInPart) {
  LiveStreamData s;
  // One frame carries several topics. Its LapCount is null, which must not spoil the others. The
  // meeting name comes from the nested "Meeting" object, while the session name is the outer
  // "Name"; the two must not be mixed up.
  ASSERT_TRUE(foldClassicFrame(
      s,
      R"({"R":{"SessionInfo":{"Meeting":{"Key":1273,"Name":"São Paulo Grand Prix",)"
      R"("Country":{"Code":"BRA"}},"SessionStatus":"Inactive","Key":9864,"Type":"Race",)"
      R"("Name":"Sprint","_kf":true},"TrackStatus":{"Status":"1","Message":"AllClear","_kf":true},)"
      R"("LapCount":null,"ExtrapolatedClock":{"Utc":"2025-11-08T13:33:16.0811552Z",)"
      R"("Remaining":"01:00:00","Extrapolating":false},"Heartbeat":{"Utc":"2025-11-08T13:33:18Z"}},"I":"1"})"));
  EXPECT_EQ(s.Session.MeetingName, "São Paulo Grand Prix");
  EXPECT_EQ(s.Session.SessionName, "Sprint");
  EXPECT_EQ(s.Session.Status, "Inactive");
  EXPECT_EQ(s.Session.TrackStatus, "1");
  EXPECT_EQ(s.Session.Remaining, "01:00:00");
  EXPECT_EQ(s.Session.ServerUtc, "2025-11-08T13:33:18Z");

  // This topic writes the same Status field that SessionInfo filled with "Inactive", so whichever
  // arrives later wins.
  ASSERT_TRUE(foldTopic(s, "SessionStatus", R"({"Status":"Aborted","Started":"Started"})"));
  ASSERT_TRUE(foldTopic(s, "TrackStatus", R"({"Status":"5","Message":"Red"})"));
  ASSERT_TRUE(
      foldTopic(s, "ExtrapolatedClock", R"({"Remaining":"00:51:21","Extrapolating":true})"));
  // Each payload gives only one of the two counts, and both must stand afterwards: 7 of 24.
  ASSERT_TRUE(foldTopic(s, "LapCount", R"({"CurrentLap":7})"));
  ASSERT_TRUE(foldTopic(s, "LapCount", R"({"TotalLaps":24})"));
  EXPECT_EQ(s.Session.Status, "Aborted");
  EXPECT_EQ(s.Session.TrackStatus, "5");
  EXPECT_EQ(s.Session.TrackMessage, "Red");
  // The clock update brought no "Utc", so the time from the first frame remains although the
  // remaining time has changed to 00:51:21.
  EXPECT_EQ(s.Session.ClockUtc, "2025-11-08T13:33:16.0811552Z");
  EXPECT_EQ(s.Session.Remaining, "00:51:21");
  EXPECT_TRUE(s.Session.Extrapolating);
  EXPECT_EQ(s.Session.CurrentLap, 7);
  EXPECT_EQ(s.Session.TotalLaps, 24);
  // Removing the nested object clears only what was read from it; the session's own name stays.
  ASSERT_TRUE(foldTopic(s, "SessionInfo", R"({"_deleted":["Meeting"]})"));
  EXPECT_EQ(s.Session.MeetingName, "");
  EXPECT_EQ(s.Session.SessionName, "Sprint");

  // A payload of the wrong kinds leaves the state as it was; a heartbeat alone asks no snapshot.
  LiveSessionState before = s.Session;
  // The message text here is valid and comes before the bad status, so a merge done field by field
  // would already have stored "Yellow".
  EXPECT_FALSE(foldTopic(s, "TrackStatus", R"({"Message":"Yellow","Status":2})"));
  EXPECT_FALSE(foldTopic(s, "LapCount", R"({"CurrentLap":"8"})"));
  EXPECT_FALSE(foldTopic(s, "ExtrapolatedClock", R"({"Extrapolating":"false"})"));
  EXPECT_FALSE(foldTopic(s, "SessionInfo", R"({"Meeting":"x"})"));
  EXPECT_FALSE(foldTopic(s, "WeatherData", R"({"AirTemp":"21.0","Rainfall":true})"));
  // This topic is not one of those folded, so even a well-formed payload gives false.
  EXPECT_FALSE(foldTopic(s, "TimingStats", R"({"Lines":{}})"));
  EXPECT_EQ(s.Session, before);
  // A heartbeat does store its time, yet returns false: the result says whether a new snapshot is
  // due, not whether anything changed. It has to come after the comparison with `before`, since it
  // alters the session.
  EXPECT_FALSE(foldTopic(s, "Heartbeat", R"({"Utc":"2025-11-08T14:00:00Z"})"));
  EXPECT_EQ(s.Session.ServerUtc, "2025-11-08T14:00:00Z");
}

TEST(FoldTopic, SectorsSegmentsAndPitStops) {
  LiveStreamData s;
  // The initial table sends the sectors and their segments as arrays.
  ASSERT_TRUE(foldTopic(
      s, "TimingData",
      R"({"Lines":{"63":{"Position":"3","NumberOfPitStops":0,"Sectors":[)"
      R"({"Stopped":false,"Segments":[{"Status":2049},{"Status":2048}],"Value":"19.558",)"
      R"("Status":0,"OverallFastest":false,"PersonalFastest":true},)"
      R"({"Segments":[{"Status":2051},{"Status":0}],"Value":"37.744","OverallFastest":true},)"
      R"({"Segments":[{"Status":0}],"Value":"","PreviousValue":"16.521"}]}}})"));
  // Deltas address them by index; a car's pit stop comes with InPit.
  ASSERT_TRUE(foldTopic(s, "TimingData",
                        R"({"Lines":{"63":{"Sectors":{"1":{"Segments":{"1":{"Status":2064}},)"
                        R"("OverallFastest":false},"2":{"Value":"16.519"}}},)"
                        R"("12":{"InPit":true,"Status":80,"NumberOfPitStops":1}}})"));
  const LiveDriverData& d = s.Drivers.at("63");
  ASSERT_EQ(d.Sectors.size(), 3u);
  // The values stand in the order time, previous time, overall fastest, personal fastest, segment
  // statuses. The fields of the payload that have no place in the struct are left out.
  EXPECT_EQ(d.Sectors.at(0), (LiveSector{"19.558", "", false, true, {2049, 2048}}));
  // The delta changed segment 1 from 0 to 2064 and withdrew the overall-fastest mark. The time
  // 37.744 and segment 0 were not sent and stay.
  EXPECT_EQ(d.Sectors.at(1), (LiveSector{"37.744", "", false, false, {2051, 2064}}));
  // Only the time was sent. The previous time from the first table is kept beside it and is not
  // recalculated.
  EXPECT_EQ(d.Sectors.at(2), (LiveSector{"16.519", "16.521", false, false, {0}}));
  EXPECT_EQ(s.Drivers.at("12").NumberOfPitStops, 1);
  EXPECT_TRUE(s.Drivers.at("12").InPit);
  // A new lap: sector 1 done, the other two cleared; a sector list sent whole replaces the old.
  ASSERT_TRUE(foldTopic(s, "TimingData",
                        R"({"Lines":{"63":{"Sectors":{"0":{"Value":"19.350"},)"
                        R"("1":{"Value":"","PersonalFastest":false},"2":{"Value":""}}}}})"));
  // An empty value is a real update and clears the time, while the previous time stays available
  // for display.
  EXPECT_EQ(s.Drivers.at("63").Sectors.at(2).Value, "");
  EXPECT_EQ(s.Drivers.at("63").Sectors.at(2).PreviousValue, "16.521");
  // An array replaces the sectors as a whole, so the two that it does not mention disappear. An
  // object with the key "0" would have kept them.
  ASSERT_TRUE(foldTopic(s, "TimingData", R"({"Lines":{"63":{"Sectors":[{"Value":"20.0"}]}}})"));
  EXPECT_EQ(s.Drivers.at("63").Sectors, (std::map<int64_t, LiveSector>{{0, {"20.0"}}}));
  // A segment status of the wrong kind fails the payload; too many segments stop at the cap.
  EXPECT_FALSE(
      foldTopic(s, "TimingData",
                R"({"Lines":{"63":{"Sectors":{"0":{"Segments":{"0":{"Status":"2048"}}}}}}})"));
  // Six braces are opened here and closed after the loop. As with the stints, five surplus entries
  // are dropped and the payload still succeeds.
  std::string many = R"({"Lines":{"63":{"Sectors":{"0":{"Segments":{)";
  for (size_t i = 0; i < kMaxLiveSegments + 5; ++i) {
    many += (i ? "," : "") + ("\"" + std::to_string(i) + R"(":{"Status":2048})");
  }
  ASSERT_TRUE(foldTopic(s, "TimingData", many + "}}}}}}"));
  EXPECT_EQ(s.Drivers.at("63").Sectors.at(0).Segments.size(), kMaxLiveSegments);
}

TEST(FoldTopic, WeatherMergesInPart) {
  LiveStreamData s;
  ASSERT_TRUE(
      foldTopic(s, "WeatherData",
                R"({"AirTemp":"22.4","Humidity":"76.0","Pressure":"919.2","Rainfall":"0",)"
                R"("TrackTemp":"24.5","WindDirection":"30","WindSpeed":"1.9","_kf":true})"));
  // The struct's order is air, track, humidity, rainfall, wind speed, wind direction, which is not
  // the order of the payload. The pressure is not kept.
  EXPECT_EQ(s.Session.Weather, (LiveWeather{"22.4", "24.5", "76.0", "0", "1.9", "30"}));
  // A partial update, and a reading sent as a number.
  ASSERT_TRUE(foldTopic(s, "WeatherData", R"({"Rainfall":"1","TrackTemp":21.5})"));
  // The number 21.5 is stored as text like the other readings, and the four readings that were not
  // sent stay.
  EXPECT_EQ(s.Session.Weather, (LiveWeather{"22.4", "21.5", "76.0", "1", "1.9", "30"}));
}

TEST(RaceControlMarks, StewardsMessagesMarkTheCarsTheyName) {
  using Marks = std::map<std::string, LiveCarMarks>;
  // Applies the texts in order to an empty map, without the message indices that foldTopic uses to
  // skip repeats. The same text given twice therefore counts twice here.
  auto marks = [](std::vector<std::string> messages) {
    Marks m;
    for (const auto& text : messages) applyRaceControlMarks(m, text);
    return m;
  };
  // Puts cars 30 and 87 under investigation. Several cases start with it, so that the effect of
  // the message that follows is visible on one car and its absence on the other.
  const std::string inv =
      "FIA STEWARDS: TURN 4 INCIDENT INVOLVING CARS 30 (LAW) AND 87 (BEA) UNDER INVESTIGATION - "
      "CAUSING A COLLISION";
  struct Case {
    std::vector<std::string> messages;
    // A car whose marks are all back at their defaults must be gone from the map, not present with
    // empty marks: one drive-through given and then served is expected as {}.
    Marks want;
  } cases[] = {
      // Noted is not yet an investigation; three cars in one list.
      {{"TURN 4 INCIDENT INVOLVING CARS 30 (LAW) AND 87 (BEA) NOTED - CAUSING A COLLISION"}, {}},
      {{"FIA STEWARDS: INCIDENT INVOLVING CARS 27 (HUL), 43 (COL) AND 5 (BOR) WILL BE INVESTIGATED "
        "AFTER THE SPRINT - FAILING TO FOLLOW RACE DIRECTORS INSTRUCTIONS"},
       {{"27", {.Investigated = true}},
        {"43", {.Investigated = true}},
        {"5", {.Investigated = true}}}},
      // A penalty ends the investigation of the car it names only.
      {{inv, "FIA STEWARDS: 10 SECOND TIME PENALTY FOR CAR 87 (BEA) - CAUSING A COLLISION"},
       {{"30", {.Investigated = true}}, {"87", {.TimePenalty = 10}}}},
      {{inv,
        "FIA STEWARDS: TURN 4 INCIDENT INVOLVING CARS 30 (LAW) AND 87 (BEA) REVIEWED NO "
        "FURTHER INVESTIGATION"},
       {}},
      {{inv, "FIA STEWARDS: TURN 4 INCIDENT INVOLVING CAR 30 (LAW) - NO FURTHER ACTION"},
       {{"87", {.Investigated = true}}}},
      // Penalties add up and are taken off as served.
      {{"FIA STEWARDS: 5 SECOND TIME PENALTY FOR CAR 1 (VER) - TRACK LIMITS",
        "FIA STEWARDS: 5 SECOND TIME PENALTY FOR CAR 1 (VER) - SPEEDING IN THE PIT LANE",
        "FIA STEWARDS: PENALTY SERVED - 5 SECOND TIME PENALTY FOR CAR 1 (VER) - TRACK LIMITS"},
       {{"1", {.TimePenalty = 5}}}},
      {{"FIA STEWARDS: DRIVE THROUGH PENALTY FOR CAR 18 (STR) - PIT LANE INFRINGEMENT",
        "FIA STEWARDS: 10 SECOND STOP/GO PENALTY FOR CAR 2 (SAR) - UNSAFE RELEASE"},
       {{"18", {.DriveThroughs = 1}}, {"2", {.StopGos = 1}}}},
      {{"FIA STEWARDS: DRIVE THROUGH PENALTY FOR CAR 18 (STR) - PIT LANE INFRINGEMENT",
        "FIA STEWARDS: PENALTY SERVED - DRIVE THROUGH PENALTY FOR CAR 18 (STR)"},
       {}},
      // Deleted lap times count until reinstated; the lap's own numbers are no cars.
      {{"CAR 44 (HAM) TIME 1:27.123 DELETED - TRACK LIMITS AT TURN 4 LAP 12 14:05:32",
        "CAR 44 (HAM) TIME 1:26.900 DELETED - TRACK LIMITS AT TURN 10 LAP 15 14:09:01"},
       {{"44", {.DeletedTimes = 2}}}},
      {{"CAR 44 (HAM) TIME 1:27.123 DELETED - TRACK LIMITS AT TURN 4 LAP 12 14:05:32",
        "CAR 44 (HAM) TIME 1:27.123 REINSTATED"},
       {}},
      // Messages without a car, or with numbers that are no cars.
      {{"ORDER FOR RESTART: 4, 12, 63, 1", "DOUBLE YELLOW IN TRACK SECTOR 5",
        "RISK OF RAIN FOR F1 SPRINT IS 30%", "SERVED 5 SECOND TIME PENALTY"},
       {}},
  };
  // For car 1, 5 + 5 seconds less the 5 served leaves 5. The served message repeats the wording of
  // the penalty itself, so it must be recognised as served first; read as a new penalty it would
  // give 15. Numbers count as cars only after CAR or CARS, which keeps turns, laps and the restart
  // order out.
  for (const Case& c : cases) EXPECT_EQ(marks(c.messages), c.want) << c.messages.back();
}

TEST(FoldTopic, RaceControlMarksEachMessageOnceAndOutliveTheList) {
  LiveStreamData s;
  // The text is spliced into the JSON unescaped, so the messages passed in must not contain quotes
  // or backslashes.
  auto send = [&](int index, const std::string& message) {
    return foldTopic(s, "RaceControlMessages",
                     R"({"Messages":{")" + std::to_string(index) + R"(":{"Lap":3,"Message":")" +
                         message + R"("}}})");
  };
  ASSERT_TRUE(send(0, "FIA STEWARDS: 5 SECOND TIME PENALTY FOR CAR 23 (ALB) - TRACK LIMITS"));
  // The same index again (an update of the message) adds nothing.
  ASSERT_TRUE(send(0, "FIA STEWARDS: 5 SECOND TIME PENALTY FOR CAR 23 (ALB) - TRACK LIMITS"));
  // Indices 1 to cap + 5 push message 0 out of the kept window, which then starts at 6.
  for (int i = 1; i <= static_cast<int>(kMaxLiveRaceControlMessages) + 5; ++i) send(i, "M");
  EXPECT_FALSE(s.Session.RaceControl.contains(0));
  // The penalty is 5 and not 10 although index 0 was sent twice, and it is still there although
  // its message has gone. The marks therefore cannot be rebuilt from the stored list.
  EXPECT_EQ(s.Session.Marks, (std::map<std::string, LiveCarMarks>{{"23", {.TimePenalty = 5}}}));
  // A list sent whole (a new subscription) reads its marks afresh.
  ASSERT_TRUE(foldTopic(s, "RaceControlMessages",
                        R"({"Messages":[{"Message":"CAR 4 (NOR) TIME 1:12.0 DELETED"}]})"));
  // An array starts the topic again: the penalty of car 23 is forgotten and only the deleted time
  // of car 4 counts. Keeping the old marks would count them twice when a new subscription repeats
  // its messages.
  EXPECT_EQ(s.Session.Marks, (std::map<std::string, LiveCarMarks>{{"4", {.DeletedTimes = 1}}}));
}

// The directory comes from a macro set by the build, and the path ends in a slash so that file
// names can be appended directly. The replay tests skip themselves when a file is absent.
const std::string kFixtures = std::string(LAPDECK_SHARED_DIR) + "/fixtures/livetiming/";

// Folds every frame in order on one endpoint; `seen` gets each track status as it changes.
LiveStreamData replayFold(const std::vector<std::string>& frames, bool core,
                          std::vector<std::string>* seen) {
  LiveStreamData s;
  // The core run uses the same classic frames converted to core records, so one set of
  // expectations serves both folds.
  for (const std::string& f : core ? testing::CoreFramesFromClassic(frames) : frames) {
    if (core) {
      foldCoreFrame(s, f);
    } else {
      foldClassicFrame(s, f);
    }
    // The first frame adds its status whatever it is, even an empty one; after that only a change
    // is added. The status is read once per frame, so two changes inside one frame would show as
    // the last of them. `seen` must not be null.
    if (seen->empty() || seen->back() != s.Session.TrackStatus) {
      seen->push_back(s.Session.TrackStatus);
    }
  }
  return s;
}

std::string lastCompound(const LiveDriverData& d) {
  // Empty means that there is no stint at all. A stint whose compound is still unknown gives a
  // space and its laps, which is not empty.
  if (d.Stints.empty()) return "";
  // Stints are ordered by index, so the last one is the set now on the car, for example "SOFT 23".
  const LiveStint& st = d.Stints.rbegin()->second;
  return st.Compound + " " + std::to_string(st.TotalLaps);
}

// The capture's last state, as its TimingData, WeatherData and RaceControlMessages leave it.
void expectSaoPauloEnd(const LiveStreamData& s) {
  // Everyone came in under the red flag; HUL and ALB came in once more, PIA and COL went out
  // before it. ALB ends in the pit lane.
  std::map<std::string, int64_t> pits;
  for (const auto& [key, d] : s.Drivers) pits[d.Tla] = d.NumberOfPitStops;
  std::map<std::string, int64_t> want;
  // Starts from one stop for each car present and then overwrites the exceptions. Since []
  // inserts, an exception missing from the table would make the maps differ in size and fail the
  // comparison.
  for (const auto& [key, d] : s.Drivers) want[d.Tla] = 1;
  want["HUL"] = want["ALB"] = 2;
  want["PIA"] = want["COL"] = 0;
  EXPECT_EQ(pits, want);
  EXPECT_TRUE(s.Drivers.at("23").InPit);
  // The leader's last lap, and a car stopped in its first sector.
  EXPECT_EQ(s.Drivers.at("4").Sectors.at(0).Value, "19.080");
  EXPECT_EQ(s.Drivers.at("4").Sectors.at(1).Value, "37.523");
  EXPECT_EQ(s.Drivers.at("4").Sectors.at(2).Value, "18.207");
  // Car 5 stopped on track: the current time of the sector is empty and the previous one is still
  // there, so code that shows sector times has to cope with this pair.
  const LiveSector& bor = s.Drivers.at("5").Sectors.at(0);
  EXPECT_EQ(bor.Value, "");
  EXPECT_EQ(bor.PreviousValue, "20.019");
  EXPECT_EQ(bor.Segments.at(1), 2051);
  EXPECT_EQ(s.Session.Weather, (LiveWeather{"23.5", "29.2", "67.0", "0", "2.7", "16"}));
  // The two incidents to be investigated after the sprint.
  std::map<std::string, LiveCarMarks> marks;
  // Creates each car with the investigation mark alone, so the equality also shows that no other
  // car is marked and that no penalty or deleted time was read from the messages.
  for (const char* car : {"27", "43", "5", "30", "87"}) marks[car].Investigated = true;
  EXPECT_EQ(s.Session.Marks, marks);
  EXPECT_EQ(s.Session.RaceControl.size(), 37u);
}

TEST(FoldReplay, SaoPauloSprintCaptureHoldsEveryTopic) {
  std::string path = kFixtures + "capture_2025-11-08_sao_paulo_sprint.txt";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared live-timing fixtures not found";
  auto frames = testing::ClassicFramesFromCapture(path);
  // Both endpoints are replayed, each from an empty state, and must reach the same end.
  for (bool core : {false, true}) {
    std::vector<std::string> seen;
    LiveStreamData s = replayFold(frames, core, &seen);
    // Yellow, safety car, the red flag, the restart.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "1", "2", "4", "5", "1", "2"}));
    const LiveSessionState& session = s.Session;
    EXPECT_EQ(session.MeetingName, "São Paulo Grand Prix");
    EXPECT_EQ(session.SessionName, "Sprint");
    EXPECT_EQ(session.Status, "Finalised");
    EXPECT_EQ(session.RaceControl.rbegin()->second.Message, "CHEQUERED FLAG");
    EXPECT_EQ(s.Drivers.size(), 20u);
    // A sample of six of the twenty cars: three still running and the three that stopped, which
    // keep places 18 to 20 at the end of the order. `tyre` is in the form that lastCompound()
    // gives.
    struct Want {
      std::string num, tla, colour, tyre;
      int64_t position;
      bool stopped;
    } wants[] = {
        {"4", "NOR", "F47600", "SOFT 23", 1, false},
        {"12", "ANT", "00D7B6", "MEDIUM 22", 2, false},
        {"23", "ALB", "1868DB", "SOFT 24", 17, false},
        {"5", "BOR", "01C00E", "MEDIUM 26", 18, true},
        {"81", "PIA", "F47600", "MEDIUM 9", 19, true},
        {"43", "COL", "00A1E8", "MEDIUM 11", 20, true},
    };
    for (const Want& w : wants) {
      const LiveDriverData& d = s.Drivers.at(w.num);
      EXPECT_EQ(d.Tla, w.tla) << w.num;
      EXPECT_EQ(d.TeamColour, w.colour) << w.num;
      EXPECT_EQ(lastCompound(d), w.tyre) << w.num;
      EXPECT_EQ(d.Position, w.position) << w.num;
      EXPECT_EQ(d.Stopped, w.stopped) << w.num;
      // Stopped and Retired are separate flags, and in this capture even the cars that stopped are
      // not marked as retired.
      EXPECT_FALSE(d.Retired) << w.num;
    }
    // For the leader this field holds the lap and not a gap, so it cannot be parsed as a time
    // without checking.
    EXPECT_EQ(s.Drivers.at("4").GapToLeader, "LAP 24");
    EXPECT_FALSE(s.Drivers.at("4").BestLapTime.empty());
    expectSaoPauloEnd(s);
  }
}

TEST(FoldReplay, MonacoPracticeClassicFrames) {
  std::string path = kFixtures + "classic_frames_2023-05-26_monaco_fp2.txt";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared live-timing fixtures not found";
  auto frames = testing::ClassicFramesFromRawFile(path);
  for (bool core : {false, true}) {
    std::vector<std::string> seen;
    LiveStreamData s = replayFold(frames, core, &seen);
    // The first frame brings no track status, which gives the empty entry at the start.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "1"}));
    EXPECT_EQ(s.Session.MeetingName, "Monaco Grand Prix");
    EXPECT_EQ(s.Session.SessionName, "Practice 2");
    EXPECT_EQ(s.Drivers.at("55").Tla, "SAI");
    EXPECT_EQ(s.Drivers.at("55").Position, 1);
    EXPECT_EQ(s.Drivers.at("1").Tla, "VER");
    // Shows only that the car has a stint, since lastCompound() returns a non-empty text even for
    // an unknown compound.
    EXPECT_FALSE(lastCompound(s.Drivers.at("1")).empty());
    EXPECT_FALSE(s.Drivers.at("55").BestLapTime.empty());
  }
}

TEST(FoldCoreFrame, RecordsOfOneMessage) {
  LiveStreamData s;
  LiveDrivers& d = s.Drivers;
  // One websocket message may hold several records, each ended by the byte 0x1e. Only two of these
  // merge: the reply to invocation "1", which adds car 1, and the call to "feed", which adds car
  // 4. The ping, the garbage, the other target and the reply to invocation "2" are passed over
  // without ending the fold.
  std::string frame =
      "{\"type\":3,\"invocationId\":\"1\",\"result\":{\"TimingData\":{\"Lines\":{\"1\":"
      "{\"Position\":\"1\"}}}}}\x1e"
      "{\"type\":6}\x1e"
      "garbage\x1e"
      "{\"type\":1,\"target\":\"feed\",\"arguments\":[\"TimingData\",{\"Lines\":{\"4\":"
      "{\"Position\":\"2\",\"GapToLeader\":\"+0.845\"}}},\"t\"]}\x1e"
      "{\"type\":1,\"target\":\"other\",\"arguments\":[\"TimingData\",{\"Lines\":{\"9\":{}}}]}\x1e"
      "{\"type\":3,\"invocationId\":\"2\",\"result\":{\"TimingData\":{\"Lines\":{\"8\":{}}}}}\x1e";
  CoreFoldResult r = foldCoreFrame(s, frame);
  EXPECT_TRUE(r.merged);
  EXPECT_FALSE(r.closed);
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d["1"].Position, 1);
  EXPECT_EQ(d["4"], (row("4", 2, "+0.845", "")));

  LiveStreamData e;
  EXPECT_FALSE(foldCoreFrame(e, "{\"type\":6}\x1e").merged);
  CoreFoldResult closed = foldCoreFrame(e, "{\"type\":7,\"error\":\"Server shutting down\"}\x1e");
  EXPECT_EQ(closed.closed, "Server shutting down");
  // A close without an error gives an empty text, which is still a value. Callers must test
  // whether `closed` is set and not whether it has content, or they would miss this end.
  EXPECT_EQ(foldCoreFrame(e, "{\"type\":7}\x1e").closed, "");
}

TEST(LiveStreamQueue, ANewerSnapshotReplacesOneNotTaken) {
  LiveStreamQueue q;
  // Eleven offers with no taker leave one entry, the newest. Each offer still returns true,
  // because replacing an untaken snapshot is no failure; nothing is lost, as a snapshot is the
  // whole table and not a delta.
  for (int i = 1; i <= 11; ++i) {
    LiveStreamData s;
    s.Drivers["1"].Position = i;
    EXPECT_TRUE(q.Offer(s)) << i;
  }
  EXPECT_EQ(q.Size(), 1u);
  EXPECT_EQ(q.Take()->Drivers["1"].Position, 11);
  // Taking empties the slot, so a timed take with nothing new ends without a value, and the queue
  // can be used again afterwards.
  EXPECT_FALSE(q.TakeFor(std::chrono::milliseconds(1)));
  LiveStreamData later;
  later.Drivers["1"].Position = 12;
  q.Offer(later);
  EXPECT_EQ(q.TakeFor(std::chrono::milliseconds(1))->Drivers["1"].Position, 12);
}

TEST(LiveStreamQueue, CloseWakesAWaitingTakeAndEndsLaterOnes) {
  LiveStreamQueue q;
  // Starts out holding a value, so that finding it empty later proves that Take() returned
  // nothing.
  std::optional<LiveStreamData> got = LiveStreamData{};
  std::thread waiter([&] { got = q.Take(); });
  // The waiter may or may not have reached its wait by now, and both orders must end it. The join
  // has to come before `got` is read, since the other thread writes it.
  q.Close();
  waiter.join();
  EXPECT_FALSE(got);
  EXPECT_FALSE(q.Offer(LiveStreamData{}));
  EXPECT_FALSE(q.Take());
  // The limit of an hour makes a closed queue that still waits show up as a hanging test.
  EXPECT_FALSE(q.TakeFor(std::chrono::hours(1)));
}

TEST(UpdateDriver, NewKeysPastTheCapAreIgnoredByEveryDriverTopic) {
  LiveStreamData s;
  LiveDrivers& d = s.Drivers;
  // Fills the table with the keys "0" to cap - 1. Key "7" is therefore a known car in the checks
  // further down, while "new" is not.
  for (size_t i = 0; i < kMaxLiveDriverKeys; ++i) {
    updateDriver(d, std::to_string(i), timing(std::nullopt, std::nullopt, "1", ""));
  }
  ASSERT_EQ(d.size(), kMaxLiveDriverKeys);
  // A refused car counts as nothing merged, so the result is false. The cap must hold in each
  // topic that can create an entry, because all of them share one table.
  EXPECT_FALSE(foldClassicFrame(s, classicFeed(R"({"new":{"Position":"2"}})")));
  EXPECT_FALSE(foldTopic(s, "DriverList", R"({"new":{"Tla":"NEW"}})"));
  EXPECT_FALSE(foldTopic(s, "TimingAppData", R"({"Lines":{"new":{"Stints":[]}}})"));
  EXPECT_FALSE(d.contains("new"));
  // Known keys still change.
  EXPECT_TRUE(foldClassicFrame(s, classicFeed(R"({"7":{"Position":"3"}})")));
  EXPECT_EQ(d["7"].Position, 3);
  EXPECT_TRUE(foldTopic(s, "DriverList", R"({"7":{"Tla":"SEV"}})"));
  EXPECT_EQ(d["7"].Tla, "SEV");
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
  // Without a port the scheme decides: 443 for https and 80 for http. A trailing slash is dropped,
  // and an IPv6 host loses its brackets.
  for (const Case& c : cases) {
    auto e = ParseLiveEndpoint(c.base);
    ASSERT_TRUE(e) << c.base;
    EXPECT_EQ(e->host, c.host);
    EXPECT_EQ(e->port, c.port);
    EXPECT_EQ(e->secure, c.secure);
  }
  // Refused are another scheme, an empty host, port 0, a port that is no number, and a text
  // without a scheme.
  for (std::string bad : {"ftp://x", "http://", "http://h:0", "http://h:port", "livetiming"}) {
    EXPECT_FALSE(ParseLiveEndpoint(bad)) << bad;
  }
  LiveEndpoint def;
  EXPECT_EQ(def.host, "livetiming.formula1.com");
  EXPECT_EQ(def.port, 443);
  EXPECT_TRUE(def.secure);
}

// Collects the "WS Read Error:" lines of a connection. Shared with the reader task, which may
// outlive the test.
struct ErrorLines : std::enable_shared_from_this<ErrorLines> {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;

  // The returned function holds a shared pointer to this object, so the lines stay valid as long
  // as a reader keeps its copy. The object must therefore be created through make_shared; on a
  // plain one shared_from_this() throws.
  std::function<void(const std::string&)> sink() {
    return [self = shared_from_this()](const std::string& l) {
      std::lock_guard lock(self->mu);
      self->lines.push_back(l);
      self->cv.notify_all();
    };
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    // The predicate covers a line that arrived before the wait began as well as a spurious
    // wake-up. False means that the limit passed with no line.
    return cv.wait_for(lock, limit, [&] { return !lines.empty(); });
  }
  std::vector<std::string> get() {
    // Returns a copy made under the lock, so the caller can look at it while a reader is still
    // adding lines.
    std::lock_guard lock(mu);
    return lines;
  }
};

class LiveStream : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, as the HTTP library needs its global set-up
  // before connections are made from several threads.
  static void SetUpTestSuite() { api::GlobalHttpInit(); }

  LiveConfig config(const LiveServer& server) {
    LiveConfig c;
    // Plain, unencrypted loopback on the port that this server was given. The intervals for pings
    // and stalls stay at their defaults unless a test sets them.
    c.endpoint = {"127.0.0.1", server.port(), false};
    c.negotiateTimeout = 2s;
    c.handshakeTimeout = 2s;
    c.logLine = errors->sink();
    return c;
  }

  static std::string feed(const std::string& lines) {
    return R"({"C":"c","M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":)" + lines +
           R"(},"2025-01-01T00:00:00Z"]}]})";
  }
  static std::string coreFeed(const std::string& lines) {
    // The record must end with 0x1e, as the core protocol splits messages on that byte.
    return R"({"type":1,"target":"feed","arguments":["TimingData",{"Lines":)" + lines + "}]}\x1e";
  }

  // Connects and runs the reader on a thread of its own, as the screen's command does.
  bool connect(const LiveConfig& c, LiveQueueRef q = nullptr) {
    // Tests that run several servers pass a queue of their own, since the fixture's queue could
    // still hold a snapshot from an earlier one.
    if (!q) q = queue;
    auto session = ConnectToF1LiveTiming(c);
    // Reports the cause here and returns false, so callers wrap this in ASSERT_TRUE to stop before
    // they wait for snapshots that cannot come.
    if (!session) {
      ADD_FAILURE() << session.error().Message();
      return false;
    }
    // The reader outlives this call, so the session, the queue pointer and the settings are
    // captured by value; the captured pointer keeps the queue alive that the reader gets by
    // reference. The future has to be stored, because the destructor of one from std::async waits
    // for its task and would block right here.
    readers.push_back(
        std::async(std::launch::async, [s = *session, q, c] { return RunLiveReader(s, *q, c); }));
    return true;
  }

  std::shared_ptr<ErrorLines> errors = std::make_shared<ErrorLines>();
  std::shared_ptr<LiveStreamQueue> queue = std::make_shared<LiveStreamQueue>();
  // Declared last: destroyed first, each waiting for its reader, which ends with its server.
  std::vector<std::future<LiveStreamEnd>> readers;
};

const std::string kCoreNegotiate = "/signalrcore/negotiate?negotiateVersion=1";
const std::string kClassicNegotiate =
    "/signalr/negotiate?clientProtocol=1.5&connectionData=%5B%7B%22name%22%3A%22Streaming%22%7D%5D";
// The subscribe messages are compared as whole texts, so the order of the topics matters as much
// as their names.
const std::string kTopics =
    R"(["Heartbeat","TimingData","DriverList","TimingAppData","TrackStatus","SessionInfo",)"
    R"("SessionStatus","LapCount","ExtrapolatedClock","RaceControlMessages","WeatherData"])";
// Built from kTopics when the program starts, so it must stay below it: objects in one source file
// are initialised from top to bottom.
const std::string kClassicSubscribe =
    R"({"H":"Streaming","M":"Subscribe","A":[)" + kTopics + R"(],"I":1})";

TEST_F(LiveStream, ClassicEndpointWithCookies) {
  LiveServerOptions o = testing::ClassicOnlyService();
  o.classicCookies = {"GCLB=CKf_q6yD58XUUg; path=/; HttpOnly",
                      "AWSALB=a/b+c; Expires=Thu, 01-Jan-2037 00:00:00 GMT; Max-Age=600; "
                      "Domain=.formula1.com; Path=/; SameSite=none; Secure"};
  LiveServer server(o);
  // The first two frames are an opening message and a keep-alive. They merge nothing, so the first
  // snapshot taken is the one from the third frame.
  server.SetScript(
      {LiveAction::Send(R"({"C":"d-1","S":1,"M":[]})"), LiveAction::Send("{}"),
       LiveAction::Send(R"({"R":{"TimingData":{"Lines":{"44":{"Position":"1"}}}},"I":"1"})")});

  ASSERT_TRUE(connect(config(server)));
  auto snap = queue->TakeFor(5s);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Drivers.at("44"), (row("44", 1, "", "")));

  // The current endpoint was asked first and refused.
  auto requests = server.Requests();
  // Three requests: the refused core negotiate, the classic negotiate, and the upgrade to a
  // websocket.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kCoreNegotiate);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, kClassicNegotiate);
  // The token must be percent-encoded in the query: + becomes %2B, / becomes %2F and = becomes
  // %3D. A bare + would commonly be read as a space and spoil the token.
  EXPECT_EQ(
      requests[2].target,
      "/signalr/connect?clientProtocol=1.5&transport=webSockets&connectionToken=tok%2Ben%2F1%3D%3D"
      "&connectionData=%5B%7B%22name%22%3A%22Streaming%22%7D%5D");
  // The cookies of the negotiate reply go back with their attributes, one header each, written in
  // a fixed form: "path" becomes "Path", the dot before the domain is dropped, the hyphens in the
  // date become spaces and "none" becomes "None".
  EXPECT_EQ(
      requests[2].Values("Cookie"),
      (std::vector<std::string>{"GCLB=CKf_q6yD58XUUg; Path=/; HttpOnly",
                                "AWSALB=a/b+c; Path=/; Domain=formula1.com; Expires=Thu, 01 "
                                "Jan 2037 00:00:00 GMT; Max-Age=600; Secure; SameSite=None"}));
  EXPECT_EQ(requests[2].Values("User-Agent"), std::vector<std::string>{"BestHTTP"});
  // The subscribe message reaches the server on its own time, so it is waited for before it is
  // read.
  ASSERT_TRUE(server.WaitForMessages(1, 2s));
  EXPECT_EQ(server.Messages()[0], kClassicSubscribe);
  // Frames that merge nothing (init, keep-alive) sent no snapshot.
  EXPECT_EQ(queue->Size(), 0u);
}

TEST_F(LiveStream, FailureStatusWithATokenStillConnects) {
  LiveServerOptions o = testing::ClassicOnlyService();
  // The client goes by the token in the body and not by the status, so a 503 that still carries
  // one leads on to the upgrade.
  o.classicStatus = 503;
  LiveServer server(o);
  server.SetScript({LiveAction::Send(feed(R"({"1":{"Position":"1"}})"))});
  ASSERT_TRUE(connect(config(server)));
  EXPECT_TRUE(queue->TakeFor(5s));
  EXPECT_EQ(server.Requests().size(), 3u);
}

// The service as it is today: the classic endpoint refuses and is never asked while the current
// one works.
TEST_F(LiveStream, TheCurrentEndpointFirst) {
  LiveServerOptions o;
  o.coreCookies = {"AWSALB=xyz; Path=/", "AWSALBCORS=xyz; Path=/; SameSite=None; Secure"};
  LiveServer server(o);
  server.SetScript({LiveAction::Send(
      "{\"type\":3,\"invocationId\":\"1\",\"result\":{\"Heartbeat\":{},\"TimingData\":{\"Lines\":"
      "{\"1\":{\"Position\":\"1\"},\"4\":{\"Position\":\"2\",\"GapToLeader\":\"+0.845\"}}}}}"
      "\x1e")});
  LiveConfig c = config(server);
  // Short enough for two pings to be seen within the test.
  c.pingInterval = 20ms;
  ASSERT_TRUE(connect(c));
  auto snap = queue->TakeFor(5s);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Drivers.at("4"), (row("4", 2, "+0.845", "")));

  auto requests = server.Requests();
  // Two requests, negotiate and upgrade: the classic endpoint is not asked at all.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kCoreNegotiate);
  EXPECT_EQ(requests[1].target, "/signalrcore?id=core%2Btok%2F2%3D");
  EXPECT_EQ(requests[1].Values("Cookie"),
            (std::vector<std::string>{"AWSALB=xyz; Path=/",
                                      "AWSALBCORS=xyz; Path=/; Secure; SameSite=None"}));
  EXPECT_EQ(requests[1].Values("User-Agent"), std::vector<std::string>{"BestHTTP"});

  // Handshake, subscribe, then keep-alive pings while the server sends nothing.
  ASSERT_TRUE(server.WaitForMessages(4, 5s));
  auto messages = server.Messages();
  // The order is fixed by the protocol: the handshake settles the message format before anything
  // else may be sent, then comes the subscription, then the pings.
  EXPECT_EQ(messages[0], "{\"protocol\":\"json\",\"version\":1}\x1e");
  EXPECT_EQ(messages[1], R"({"type":1,"invocationId":"1","target":"Subscribe","arguments":[)" +
                             kTopics + "]}\x1e");
  EXPECT_EQ(messages[2], "{\"type\":6}\x1e");
  EXPECT_EQ(messages[3], "{\"type\":6}\x1e");
}

// With both endpoints able to serve, only the current one is asked; each way the current one can
// fail sends the client on to the classic one, whose stream it then reads.
TEST_F(LiveStream, TheClassicEndpointOnlyWhenTheCurrentOneFails) {
  // Both endpoints can serve here, and each failing variant below changes only the core side. A
  // switch to the classic endpoint therefore has a single cause.
  LiveServerOptions both;
  both.classicStatus = 200;
  both.classicBody = testing::kClassicNegotiateBody;
  LiveServerOptions noCore = both;
  noCore.coreStatus = 404;
  noCore.coreBody = R"({"detail":"Not Found"})";
  LiveServerOptions noToken = both;
  noToken.coreBody = R"({"negotiateVersion":1})";
  LiveServerOptions handshakeRefused = both;
  handshakeRefused.coreHandshakeReply = "{\"error\":\"Handshake was canceled.\"}\x1e";
  LiveServerOptions handshakeSilent = both;
  handshakeSilent.coreHandshakeReply = "";
  struct Case {
    const char* name;
    LiveServerOptions options;
    bool classic;  // the stream comes from the classic endpoint
  } cases[] = {{"both serve", both, false},
               {"current negotiate refused", noCore, true},
               {"current negotiate without a token", noToken, true},
               {"current handshake refused", handshakeRefused, true},
               {"current handshake never answered", handshakeSilent, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveServer server(c.options);
    // The frame has to match the endpoint that will carry it, since the two wrap the same line in
    // different envelopes.
    server.SetScript({LiveAction::Send(c.classic ? feed(R"({"1":{"Position":"1"}})")
                                                 : coreFeed(R"({"1":{"Position":"1"}})"))});
    LiveConfig cfg = config(server);
    // The case without an answer has to run out this limit before the client moves on, so it is
    // kept short.
    cfg.handshakeTimeout = 300ms;
    auto q = std::make_shared<LiveStreamQueue>();
    ASSERT_TRUE(connect(cfg, q));
    auto snap = q->TakeFor(5s);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->Drivers.at("1").Position, 1);
    std::vector<std::string> asked;
    for (const auto& r : server.Requests()) asked.push_back(r.method + " " + r.target);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "POST " + kCoreNegotiate);
    // The fallback asks the classic endpoint exactly once and does not retry it.
    bool classicAsked = std::ranges::count(asked, "GET " + kClassicNegotiate) == 1;
    EXPECT_EQ(classicAsked, c.classic);
    // The last request is the websocket upgrade, which shows where the stream really comes from.
    EXPECT_EQ(asked.back().starts_with("GET /signalr/connect?"), c.classic) << asked.back();
  }
}

TEST_F(LiveStream, ConnectionFailuresNameTheirCauses) {
  struct Case {
    const char* name;
    LiveServerOptions options;
    std::string want;  // the whole error text, or a prefix ending in "…"
  };
  // Both sides fail in this base. The handshake variants are copied from it, so the classic half
  // of their message stays the same and only the core half differs.
  LiveServerOptions bothRefused;
  bothRefused.classicStatus = 401;
  bothRefused.classicBody = R"({"Message":"Unauthorized"})";
  bothRefused.coreStatus = 404;
  bothRefused.coreBody = "{}";
  LiveServerOptions upgradeRefused;
  upgradeRefused.classicStatus = 200;
  upgradeRefused.classicBody = testing::kClassicNegotiateBody;
  upgradeRefused.upgradeStatus = 403;
  LiveServerOptions coreRefusesHandshake = bothRefused;
  coreRefusesHandshake.coreStatus = 200;
  coreRefusesHandshake.coreBody = R"({"connectionToken":"t"})";
  coreRefusesHandshake.coreHandshakeReply =
      "{\"error\":\"Requested protocol 'json' is not available\"}\x1e";
  LiveServerOptions coreSilent = coreRefusesHandshake;
  coreSilent.coreHandshakeReply = "";
  LiveServerOptions badJson;
  badJson.coreBody = "[]";
  const Case cases[] = {
      {"both refused", bothRefused,
       "current endpoint: signalrcore negotiate reply holds no connectionToken (status 404); "
       "classic endpoint: negotiate reply holds no ConnectionToken (status 401)"},
      {"upgrade refused", upgradeRefused,
       "current endpoint: websocket handshake (status 403): The WebSocket handshake was declined "
       "by the remote peer; classic endpoint: websocket handshake (status 403): The WebSocket "
       "handshake was declined by the remote peer"},
      {"core refuses", coreRefusesHandshake,
       "current endpoint: signalrcore handshake refused: Requested protocol 'json' is not "
       "available; classic endpoint: negotiate reply holds no ConnectionToken (status 401)"},
      {"core silent", coreSilent,
       "current endpoint: websocket read timed out; classic endpoint: negotiate reply holds no "
       "ConnectionToken (status 401)"},
      // Today's classic refusal has an empty body.
      {"bad json", badJson,
       "current endpoint: invalid signalrcore negotiate reply (status 200): not a JSON object; "
       "classic endpoint: invalid negotiate reply (status 401): …"},
  };
  for (const Case& c : cases) {
    LiveServer server(c.options);
    LiveConfig cfg = config(server);
    cfg.handshakeTimeout = 300ms;
    auto r = ConnectToF1LiveTiming(cfg);
    ASSERT_FALSE(r) << c.name;
    if (c.want.ends_with("…")) {
      // The mark is one character but several bytes in UTF-8, so its size is computed and not
      // taken as 1.
      std::string prefix = c.want.substr(0, c.want.size() - std::string("…").size());
      EXPECT_TRUE(r.error().Message().starts_with(prefix)) << c.name << ": " << r.error().Message();
      // Something must follow the prefix: the parser's own explanation, whose wording is left open
      // here.
      EXPECT_GT(r.error().Message().size(), prefix.size()) << c.name;
    } else {
      EXPECT_EQ(r.error().Message(), c.want) << c.name;
    }
  }
  // A failed connection is reported through the return value alone; the log line belongs to a
  // stream that was already being read.
  EXPECT_TRUE(errors->get().empty());
}

// Frames are paced so that each snapshot is taken before the next replaces it.
TEST_F(LiveStream, OneSnapshotPerFrameWhateverItHolds) {
  LiveServer server(testing::ClassicOnlyService());
  // The queue holds one snapshot, so the pauses let each be taken before the next frame comes. The
  // last four messages need none, since only the final one merges anything.
  const auto gap = LiveAction::Pause(300ms);
  server.SetScript({
      LiveAction::Send(
          R"({"R":{"TimingData":{"Lines":{"1":{"Position":"2"},"4":{"Position":"1"}}}},"I":"1",)"
          R"("M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":{"1":{"Position":"1"},"4":{"Position":"2"}}}]}]})"),
      gap,
      LiveAction::Send(R"({"M":[{"A":["TimingData",{"Lines":{"16":{"Position":"3"}}}]},)"
                       R"({"A":["TimingData",{"Lines":{"16":{"GapToLeader":"+1.0"}}}]},)"
                       R"({"A":["TimingData",{"Lines":{"55":{"Position":"4"}}}]}]})"),
      gap,
      LiveAction::Send("not json"),
      LiveAction::Send(R"({"M":[{"A":["TimingData",{"Lines":{"7":{"Position":7}}}]}]})"),
      LiveAction::Send(R"({"M":[{"A":["Heartbeat",{"Utc":"x"}]}]})"),
      LiveAction::Send(feed(R"({"7":{"Position":"5"}})")),
  });
  ASSERT_TRUE(connect(config(server)));
  // The drivers grow from 2 to 4 to 5. The second frame holds three messages, two for car 16 and
  // one for car 55, and still gives one snapshot with all of them applied.
  auto first = queue->TakeFor(5s);
  auto second = queue->TakeFor(5s);
  auto third = queue->TakeFor(5s);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->Drivers.at("1").Position, 1);
  EXPECT_EQ(first->Drivers.at("4").Position, 2);
  EXPECT_EQ(first->Drivers.size(), 2u);
  EXPECT_EQ(second->Drivers.size(), 4u);
  EXPECT_EQ(second->Drivers.at("16"), (row("16", 3, "+1.0", "")));
  // The undecodable frames were skipped and the stream went on.
  EXPECT_EQ(third->Drivers.size(), 5u);
  EXPECT_EQ(third->Drivers.at("7").Position, 5);
  // No fourth snapshot: neither the unreadable frames nor the heartbeat produced one.
  EXPECT_FALSE(queue->TakeFor(100ms));
  EXPECT_TRUE(errors->get().empty());
}

// However the frames come (one a message, several a message, or read while nobody takes), the
// table taken last is the fold of all of them.
TEST_F(LiveStream, TheLastSnapshotIsTheSameForSingleFramesBurstsAndFramesNobodyTook) {
  std::vector<std::string> frames;
  // The car named first gets no gap in its frame, so it keeps the one from before. Car 1 leads at
  // the end but still holds "+1.5" from the fifth frame. The final table thus depends on more than
  // the last frame, and comparing it whole reveals one that was lost.
  const char* order[][3] = {{"1", "44", "16"}, {"44", "1", "16"}, {"44", "16", "1"},
                            {"16", "44", "1"}, {"16", "1", "44"}, {"1", "16", "44"}};
  for (const auto& o : order) {
    frames.push_back(feed(std::string(R"({")") + o[0] + R"(":{"Position":"1"},")" + o[1] +
                          R"(":{"Position":"2","GapToLeader":"+1.5"},")" + o[2] +
                          R"(":{"Position":"3","GapToLeader":"+3.0"}})"));
  }
  std::vector<std::string> bursts = testing::GroupClassicFrames(frames, 4);
  // Makes sure that the grouping really joined frames; otherwise the burst case would repeat the
  // first one.
  ASSERT_LT(bursts.size(), frames.size());
  struct Case {
    const char* name;
    const std::vector<std::string>* sent;
    std::chrono::milliseconds takeEvery;  // 0: taken only at the end
  };
  const Case cases[] = {{"single frames taken as they come", &frames, 1ms},
                        {"bursts", &bursts, 1ms},
                        {"single frames nobody takes", &frames, 0ms}};
  std::optional<LiveDrivers> first;
  for (const Case& c : cases) {
    LiveServer server(testing::ClassicOnlyService());
    std::vector<LiveAction> script;
    for (const std::string& f : *c.sent) {
      script.push_back(LiveAction::Send(f));
      script.push_back(LiveAction::Pause(5ms));
    }
    server.SetScript(script);
    auto q = std::make_shared<LiveStreamQueue>();
    ASSERT_TRUE(connect(config(server), q)) << c.name;
    std::optional<LiveStreamData> last;
    if (c.takeEvery.count() > 0) {
      // The wait for the script doubles as the pause between takes, so this loop ends soon after
      // the server has sent its last frame.
      while (!server.WaitScriptDone(c.takeEvery)) {
        if (auto got = q->TakeFor(c.takeEvery)) last = std::move(got);
      }
    } else {
      ASSERT_TRUE(server.WaitScriptDone(5s)) << c.name;
    }
    // The server being done means only that the frames were sent; the reader may still be folding
    // them.
    std::this_thread::sleep_for(100ms);  // the reader folds what it read last
    // Nothing may be left here if the loop already took the final table, in which case `last`
    // keeps it.
    if (auto got = q->TakeFor(100ms)) last = std::move(got);
    ASSERT_TRUE(last) << c.name;
    EXPECT_EQ(last->Drivers.at("1").Position, 1) << c.name;
    EXPECT_EQ(last->Drivers.at("16").Position, 2) << c.name;
    EXPECT_EQ(last->Drivers.at("44").Position, 3) << c.name;
    if (!first) first = last->Drivers;
    EXPECT_EQ(last->Drivers, *first) << c.name;
  }
}

TEST_F(LiveStream, EndsOfTheStream) {
  struct Case {
    const char* name;
    bool core;
    std::vector<LiveAction> end;  // after one frame with a timing line
    std::string want;             // the start of the reason
  };
  // The oversized case sends one byte more than the limit: 16 x 1024 x 1024 + 1 = 16777217.
  const Case cases[] = {
      {"close frame", false, {LiveAction::Close()}, "websocket read: "},
      {"dropped", false, {LiveAction::Drop()}, "websocket read: "},
      {"core close message",
       true,
       {LiveAction::Send("{\"type\":7,\"error\":\"bye\"}\x1e")},
       "server closed the stream: bye"},
      // Nothing more: no message and no keep-alive.
      {"stalled", false, {}, "stream stalled: no message for 300 ms"},
      {"stalled on the current endpoint", true, {}, "stream stalled: no message for 300 ms"},
      {"oversized",
       false,
       {LiveAction::Send(std::string(kMaxLiveMessageBytes + 1, ' '))},
       "live message of 16777217 bytes is over the 16 MiB limit"},
  };
  for (const Case& c : cases) {
    LiveServer server(c.core ? LiveServerOptions{} : testing::ClassicOnlyService());
    std::string frame =
        c.core ? coreFeed(R"({"1":{"Position":"1"}})") : feed(R"({"1":{"Position":"1"}})");
    std::vector<LiveAction> script = {LiveAction::Send(frame)};
    script.insert(script.end(), c.end.begin(), c.end.end());
    server.SetScript(script);
    auto lines = std::make_shared<ErrorLines>();
    LiveConfig cfg = config(server);
    cfg.logLine = lines->sink();
    cfg.stallTimeout = 300ms;
    // Several pings go out within the 300 ms of the stall limit. If sending them counted as
    // activity, the stalled cases would not end.
    cfg.pingInterval = 100ms;  // our own keep-alive is no message from the service
    auto q = std::make_shared<LiveStreamQueue>();
    auto session = ConnectToF1LiveTiming(cfg);
    ASSERT_TRUE(session) << c.name << ": " << session.error().Message();
    // Runs on the test's own thread, unlike connect(), because the returned end is what is being
    // checked. Nobody takes from the queue meanwhile, so the last table is still in it afterwards.
    LiveStreamEnd end = RunLiveReader(*session, *q, cfg);
    EXPECT_TRUE(end.err.Message().starts_with(c.want)) << c.name << ": " << end.err.Message();
    EXPECT_TRUE(end.delivered) << c.name;
    // Exactly one line is logged per ended stream, with the same text as the returned error.
    EXPECT_EQ(lines->get(), std::vector<std::string>{"WS Read Error: " + end.err.Message()})
        << c.name;
    // The last table stays with the UI.
    EXPECT_EQ(q->Size(), 1u) << c.name;
  }
}

// The backoff starts again only after a connection that carried the stream on: the subscribe
// result's snapshot alone, as from a server that closes right after it, does not count.
TEST_F(LiveStream, OnlyAnUpdateAfterTheSnapshotCountsAsDelivered) {
  // The reply to the subscription in classic form: the table stands under "R", with the invocation
  // number under "I". The core form below carries the same table in a type 3 record.
  const std::string snapshot = R"({"R":{"TimingData":{"Lines":{"1":{"Position":"1"}}}},"I":"1"})";
  const std::string coreSnapshot =
      R"({"type":3,"invocationId":"1","result":{"TimingData":{"Lines":{"1":{"Position":"1"}}}}})"
      "\x1e";
  struct Case {
    const char* name;
    bool core;
    std::vector<std::string> frames;
    bool delivered;
  };
  const Case cases[] = {
      {"the snapshot, then the close", false, {snapshot}, false},
      {"the snapshot and an update", false, {snapshot, feed(R"({"1":{"Position":"2"}})")}, true},
      {"an update without a snapshot", false, {feed(R"({"1":{"Position":"2"}})")}, true},
      {"the snapshot on the current endpoint", true, {coreSnapshot}, false},
      {"the snapshot and an update on the current endpoint",
       true,
       {coreSnapshot, coreFeed(R"({"1":{"Position":"2"}})")},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveServer server(c.core ? LiveServerOptions{} : testing::ClassicOnlyService());
    std::vector<LiveAction> script;
    for (const std::string& f : c.frames) script.push_back(LiveAction::Send(f));
    // Each case ends in a close, so that the reader returns and its result can be read.
    script.push_back(LiveAction::Close());
    server.SetScript(script);
    LiveConfig cfg = config(server);
    auto q = std::make_shared<LiveStreamQueue>();
    auto session = ConnectToF1LiveTiming(cfg);
    ASSERT_TRUE(session) << session.error().Message();
    LiveStreamEnd end = RunLiveReader(*session, *q, cfg);
    EXPECT_EQ(end.delivered, c.delivered);
    // One entry whether one or two frames were sent, as the second snapshot replaced the first.
    EXPECT_EQ(q->Size(), 1u) << "the table stays with the screen";
  }
}

TEST_F(LiveStream, AStalledStreamWaitsQuietly) {
  LiveServer server;
  server.SetScript({LiveAction::Send(coreFeed(R"({"1":{"Position":"1"}})"))});
  ASSERT_TRUE(connect(config(server)));
  ASSERT_TRUE(queue->TakeFor(5s));
  // This pause stays below the default stall limit, which config() leaves in place, so silence
  // alone is neither a snapshot nor an error.
  EXPECT_FALSE(queue->TakeFor(300ms));
  EXPECT_TRUE(errors->get().empty());
  // Frames after the pause still arrive.
  server.Push(LiveAction::Send(coreFeed(R"({"1":{"Position":"2"}})")));
  auto later = queue->TakeFor(5s);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->Drivers.at("1").Position, 2);
}

}  // namespace
}  // namespace lapdeck::api
