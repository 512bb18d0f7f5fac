// Replay of a recording: the position moves the fold on, a seek back folds again from the start,
// and both ends of the session are bounds.
#include "api/replay.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lapdeck::api {
namespace {

std::string feed(const std::string& lines) {
  return R"({"M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":)" + lines +
         R"(},"2026-05-03T17:10:00.000Z"]}]})";
}

// P1 then P2 for car 44 every ten seconds, from an initial table; one message on the current
// endpoint's framing.
std::shared_ptr<const Recording> sample() {
  auto r = std::make_shared<Recording>();
  r->messages = {
      {1000, LiveWire::Classic,
       R"({"R":{"TimingData":{"Lines":{"44":{"RacingNumber":"44","Position":"3"}}}},"I":"1"})"},
      {11000, LiveWire::Classic, feed(R"({"44":{"Position":"2"}})")},
      {21000, LiveWire::Core,
       R"({"type":1,"target":"feed","arguments":["TimingData",{"Lines":{"44":{"Position":"1"}}}]})"
       "\x1e"},
      {31000, LiveWire::Classic, R"({"M":[]})"},
  };
  return r;
}

int64_t position(const ReplayCursor& c) {
  auto it = c.state().Drivers.find("44");
  return it == c.state().Drivers.end() ? 0 : it->second.Position;
}

TEST(ReplayCursor, PlaysForwardAndSeeksBothWays) {
  ReplayCursor c(sample());
  EXPECT_EQ(c.durationMs(), 30000);
  EXPECT_EQ(position(c), 0);
  struct Step {
    int64_t to;
    bool changed;
    int64_t pos;
  } steps[] = {
      {0, true, 3},      {5000, false, 3}, {11000, true, 2},
      {25000, true, 1},  {2000, true, 3},  // back: folded again from the start
      {-500, true, 3},                     // clamped to the first message
      {99000, true, 1},                    // clamped to the end
      {30000, false, 1},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(c.SeekTo(s.to), s.changed) << s.to;
    EXPECT_EQ(position(c), s.pos) << s.to;
  }
  EXPECT_TRUE(c.atEnd());
  EXPECT_EQ(c.positionMs(), 30000);

  // A copy moves on its own; the recording stays shared.
  ReplayCursor copy = c;
  copy.SeekTo(0);
  EXPECT_EQ(position(copy), 3);
  EXPECT_EQ(position(c), 1);
  EXPECT_EQ(&copy.recording(), &c.recording());
}

TEST(ReplayCursor, AnEmptyRecordingIsAtItsEnd) {
  ReplayCursor c(std::make_shared<Recording>());
  EXPECT_EQ(c.durationMs(), 0);
  EXPECT_FALSE(c.SeekTo(1000));
  EXPECT_TRUE(c.atEnd());
  EXPECT_TRUE(c.state().Drivers.empty());
}

}  // namespace
}  // namespace lapdeck::api
