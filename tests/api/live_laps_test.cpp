// Every car's laps as the stream is folded: a lap is noted when the car's count goes up, with the
// state of that moment; lists already handed out never change.
#include "api/live_laps.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/live_timing.hpp"
#include "api/replay.hpp"
#include "support/live_server.hpp"

namespace lapdeck::api {
namespace {

LiveDriverData car(int64_t laps, std::string last, int64_t pos, std::string gap) {
  LiveDriverData d;
  d.RacingNumber = "4";
  d.NumberOfLaps = laps;
  d.LastLapTime = std::move(last);
  d.Position = pos;
  d.GapToLeader = std::move(gap);
  d.Sectors[0].Value = "19.1";
  d.Sectors[1].Value = "37.2";
  d.Sectors[2].Value = "16.9";
  d.Stints[0].Compound = "MEDIUM";
  return d;
}

TEST(NoteLaps, ALapIsNotedWhenTheCountGoesUp) {
  LiveLaps laps;
  LiveDrivers drivers{{"4", car(0, "", 1, "")}};
  NoteLaps(laps, drivers);
  EXPECT_TRUE(laps.empty());  // no lap ended yet

  drivers["4"] = car(1, "1:14.000", 2, "+0.5");
  NoteLaps(laps, drivers);
  LiveLapList first = laps.at("4");
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front(),
            (LiveLap{1, "1:14.000", {"19.1", "37.2", "16.9"}, "MEDIUM", 2, "+0.5", false}));

  drivers["4"].GapToLeader = "+0.7";  // the same lap: nothing new
  NoteLaps(laps, drivers);
  EXPECT_EQ(laps.at("4")->size(), 1u);

  drivers["4"] = car(2, "1:13.500", 1, "");
  drivers["4"].InPit = true;
  drivers["4"].Stints[1].Compound = "SOFT";
  NoteLaps(laps, drivers);
  ASSERT_EQ(laps.at("4")->size(), 2u);
  EXPECT_EQ(laps.at("4")->back().Compound, "SOFT");
  EXPECT_TRUE(laps.at("4")->back().Pit);
  EXPECT_EQ(first->size(), 1u);  // the list a snapshot holds stays as it was

  drivers["4"] = car(1, "1:20.000", 3, "");  // a new session counts from 1 again
  NoteLaps(laps, drivers);
  ASSERT_EQ(laps.at("4")->size(), 1u);
  EXPECT_EQ(laps.at("4")->front().Time, "1:20.000");
}

TEST(NoteLaps, TheSaoPauloSprintGivesEveryLapOfTheWinner) {
  std::string capture = std::string(LAPDECK_SHARED_DIR) +
                        "/fixtures/livetiming/capture_2025-11-08_sao_paulo_sprint.txt";
  if (!std::filesystem::exists(capture)) GTEST_SKIP() << "shared live-timing fixtures not found";
  auto rec = std::make_shared<Recording>();
  for (auto& [at, f] : testing::TimedClassicFramesFromCapture(capture)) {
    rec->messages.push_back({at, LiveWire::Classic, f});
  }
  ReplayCursor c(rec);
  c.SeekTo(c.durationMs());
  const auto& nor = *c.state().Laps.at("4");
  ASSERT_EQ(nor.size(), 24u);
  for (size_t i = 0; i < nor.size(); ++i) EXPECT_EQ(nor[i].Lap, static_cast<int64_t>(i + 1));
  // As the capture's lap-2 line has it: lap time, third sector and the lead.
  EXPECT_EQ(nor[1].Time, "1:13.791");
  EXPECT_EQ(nor[1].Sectors[2], "16.653");
  EXPECT_EQ(nor[1].Position, 1);
  EXPECT_EQ(nor.back().Time, c.state().Drivers.at("4").LastLapTime);
}

}  // namespace
}  // namespace lapdeck::api
