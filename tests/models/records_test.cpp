// Tests of reading OpenF1 records from JSON, real and hand-made.
#include "models/records.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "support/record_readers.hpp"

namespace lapdeck::models {
namespace {

namespace fs = std::filesystem;

// Feeds JSON bodies to ReadRecords for several record kinds and checks either the records that
// come back, in body order, or the error message. Many of the tests are tables pairing a body with
// its expected outcome, and a case that must fail has to fail the whole body, not one record.
// Later tests call SanitizeText directly, read recorded fixture files from a shared folder, and
// ask TrimAfterLargeBody for its answer, which depends on reads made earlier in the same process.
// The fixture tests skip themselves when their data is absent.
TEST(ReadRecords, TopLevelShapes) {
  struct Case {
    std::string body;
    bool ok;
    // Compared only when ok is true; the failing cases carry 0 as a filler.
    size_t count;
  };
  // A null body counts as an empty list, but an empty or blank one is an error: having nothing to
  // parse is not the same as having no records.
  const Case cases[] = {
      {"[]", true, 0},
      {"null", true, 0},
      {" \n null \t", true, 0},
      {"[{}, {}]", true, 2},
      {"[] trailing words", true, 0},  // only the first value is read
      {"[{}] [{\"broken", true, 1},    // whatever follows is never parsed
      {"null, 5", true, 0},
      {"{}", false, 0},
      {"{\"position\": 1}", false, 0},
      {"5", false, 0},
      {"\"[]\"", false, 0},
      {"", false, 0},
      {"  \n ", false, 0},
      {"[1]", false, 0},  // elements must be objects
      {"[{}, null]", false, 0},
      {"[{}", false, 0},  // cut off
      {"[{\"position\": }]", false, 0},
      {"[{\"unknown\": [1,,2]}]", false, 0},  // unknown keys must still be valid JSON
  };
  for (const auto& c : cases) {
    auto got = ReadRecords<Position>(c.body);
    EXPECT_EQ(got.has_value(), c.ok) << "body: " << c.body;
    // Without the test of got, a case that fails unexpectedly would be dereferenced as a list
    // after the check above had already reported it.
    if (c.ok && got) {
      EXPECT_EQ(got->size(), c.count) << "body: " << c.body;
    }
  }
}

// Puts each literal into a one-record body as the value of position. Spelling decides, not the
// value: 1.0 and 1e2 are whole numbers yet fail, having a point or an exponent. At the ends of the
// 64-bit range 9223372036854775807 reads, and one more is an error, neither wrapped nor rounded.
TEST(ReadRecords, IntegerFieldsTakeOnlyIntegerLiteralsInRange) {
  struct Case {
    std::string value;
    bool ok;
    int64_t want;
  };
  const Case cases[] = {
      {"3", true, 3},
      {"-7", true, -7},
      {"null", true, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"1.0", false, 0},
      {"1e2", false, 0},
      {"1.5", false, 0},
      {"\"1\"", false, 0},
      {"true", false, 0},
      {"[1]", false, 0},
      {"{}", false, 0},
  };
  for (const auto& c : cases) {
    auto got = ReadRecords<Position>("[{\"position\": " + c.value + "}]");
    // ASSERT rather than EXPECT because the next lines dereference got; a mismatch ends the test
    // here and the remaining cases do not run.
    ASSERT_EQ(got.has_value(), c.ok) << "position: " << c.value;
    if (c.ok) {
      EXPECT_EQ((*got)[0].Position, c.want) << "position: " << c.value;
    }
  }
  // A key left out gives the same 0 as an explicit null, so in a plain integer field neither can
  // be told from a real 0.
  auto missing = ReadRecords<Position>(R"([{"date": "x"}])");
  ASSERT_TRUE(missing);
  EXPECT_EQ((*missing)[0].Position, 0);
}

TEST(ReadRecords, MeetingKeyIs32Bits) {
  struct Case {
    std::string value;
    bool ok;
  };
  const Case cases[] = {
      {"2147483647", true}, {"-2147483648", true}, {"2147483648", false}, {"-2147483649", false}};
  for (const auto& c : cases) {
    // The value under test sits in the second record, hence index 1 below.
    auto got = ReadRecords<Meeting>("[{\"year\": 2024}, {\"meeting_key\": " + c.value + "}]");
    ASSERT_EQ(got.has_value(), c.ok) << c.value;
    if (c.ok) {
      // Printing the key back lets the literal serve as the expected value too, sign included, so
      // the table needs no separate number.
      EXPECT_EQ(std::to_string((*got)[1].MeetingKey), c.value);
    }
  }
  // Other keys of the same record are 64-bit.
  auto wide = ReadRecords<Meeting>(R"([{"country_key": 2147483648, "year": 4294967296}])");
  ASSERT_TRUE(wide);
  // Both values need more than 32 bits: cut down to a signed 32-bit field, 2147483648 (2^31) would
  // turn negative and 4294967296 (2^32) would become 0.
  EXPECT_EQ((*wide)[0].CountryKey, 2147483648LL);
  EXPECT_EQ((*wide)[0].Year, 4294967296LL);
}

// Pins the exact wording: the record's index counted from 0, the key in quotes, the kind wanted,
// and the value as the body spells it, so 1e2 is not shown as 100. Where the trouble is the record
// or the whole body, the parts that do not apply are left out.
TEST(ReadRecords, ErrorsNameTheRecordKeyAndValue) {
  auto e = [](int n) {  // n times "é", two bytes each
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xC3\xA9";
    return s;
  };
  struct Case {
    std::string body;
    std::string message;
  };
  // In the long case the value is a quote, an x and 30 two-byte characters. The message keeps 17
  // of them, 2 + 34 = 36 bytes, and then the dots, so the kept part ends on a whole character.
  const Case cases[] = {
      {R"([{}, {}, {}, {"position": 1.0}])", R"(record 3: "position": want an integer, got 1.0)"},
      {R"([{"position": 1e2}])", R"(record 0: "position": want an integer, got 1e2)"},
      {R"([{"date": "x", "position": "1"}])", R"(record 0: "position": want an integer, got "1")"},
      {R"([{"date": 5}])", R"(record 0: "date": want a text, got 5)"},
      {R"([{}, 7])", "record 1: want an object, got 7"},
      {R"([{"position": "x)" + e(30) + "\"}]",  // cut short, never inside a character
       R"(record 0: "position": want an integer, got "x)" + e(17) + "..."},
      {R"({"a": 1})", "want a JSON array of records, got an object"},
  };
  for (const auto& c : cases) {
    auto got = ReadRecords<Position>(c.body);
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().Message(), c.message);
  }
  // A bad list element is named by the list's key and its own index. The null at index 1 is
  // accepted, so the first value to be refused is 2.5 at index 2.
  auto list = ReadRecords<Lap>(R"([{"segments_sector_1": [2048, null, 2.5]}])");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(),
            R"(record 0: "segments_sector_1"[2]: want an integer, got 2.5)");
  // The width is part of the wanted kind here, since the value is an integer and "want an integer"
  // would mislead the reader.
  auto meeting = ReadRecords<Meeting>(R"([{"meeting_key": 2147483648}])");
  ASSERT_FALSE(meeting);
  EXPECT_EQ(meeting.error().Message(),
            R"(record 0: "meeting_key": want a 32-bit integer, got 2147483648)");
  // For an empty body only the presence of some text is required; its wording may change freely.
  EXPECT_FALSE(ReadRecords<Position>("").error().Message().empty());
}

// Each body gives one field a value of the wrong kind. Nothing is converted to fit: 1 is not true,
// "91.2" is not 91.2, and a lone 5 is not a list of one.
TEST(ReadRecords, WrongKindsForTextBoolRealAndListFail) {
  const std::string bodies[] = {
      R"([{"is_pit_out_lap": 1}])",        R"([{"is_pit_out_lap": "true"}])",
      R"([{"lap_duration": "91.2"}])",     R"([{"segments_sector_1": 5}])",
      R"([{"segments_sector_1": ["a"]}])", R"([{"date_start": false}])",
      R"([{"date_start": ["x"]}])",
  };
  for (const auto& b : bodies) EXPECT_FALSE(ReadRecords<Lap>(b)) << b;
}

TEST(ReadRecords, OptionalNumbersKeepAbsentApartFromZero) {
  auto laps = ReadRecords<Lap>(R"([
    {"lap_duration": null, "duration_sector_1": 0, "duration_sector_2": 31.25},
    {"lap_duration": 0},
    {"lap_duration": 91}
  ])");
  ASSERT_TRUE(laps);
  ASSERT_EQ(laps->size(), 3u);
  EXPECT_FALSE((*laps)[0].LapDuration.has_value());
  // Comparing with a filled optional checks presence and value together: an empty optional is not
  // equal to one holding 0.0.
  EXPECT_EQ((*laps)[0].DurationSector1, std::optional<double>(0.0));
  EXPECT_EQ((*laps)[0].DurationSector2, std::optional<double>(31.25));
  EXPECT_FALSE((*laps)[0].DurationSector3.has_value());  // missing key
  EXPECT_EQ((*laps)[1].LapDuration, std::optional<double>(0.0));
  EXPECT_EQ((*laps)[2].LapDuration, std::optional<double>(91.0));

  // The other values in this body are valid for their fields, so the failure comes from the 1.0;
  // the same body without that key must read just below.
  auto rc = ReadRecords<RaceControl>(
      R"([{"driver_number": null, "lap_number": 0, "sector": 7, "qualifying_phase": 1.0}])");
  ASSERT_FALSE(rc);  // optional integers are still integers
  rc = ReadRecords<RaceControl>(R"([{"driver_number": null, "lap_number": 0, "sector": 7}])");
  ASSERT_TRUE(rc);
  EXPECT_FALSE((*rc)[0].DriverNumber.has_value());
  EXPECT_EQ((*rc)[0].LapNumber, std::optional<int64_t>(0));
  EXPECT_EQ((*rc)[0].Sector, std::optional<int64_t>(7));
  EXPECT_FALSE((*rc)[0].QualifyingPhase.has_value());
}

TEST(ReadRecords, IntegerListsReadNullAsZero) {
  auto laps = ReadRecords<Lap>(
      R"([{"segments_sector_1": [2048, null, 2049], "segments_sector_2": null,
           "segments_sector_3": []}])");
  ASSERT_TRUE(laps);
  // A null inside a list keeps its place as 0, so the elements after it do not shift and the list
  // stays three long.
  EXPECT_EQ((*laps)[0].SegmentsSector1, (std::vector<int64_t>{2048, 0, 2049}));
  // A null list and an empty one end up alike, unlike the optional numbers, where null stays apart
  // from 0.
  EXPECT_TRUE((*laps)[0].SegmentsSector2.empty());
  EXPECT_TRUE((*laps)[0].SegmentsSector3.empty());
}

TEST(ReadRecords, RealsAcceptAnyNumber) {
  // An integer literal and the exponent form, which integer fields refuse, are both fine for a
  // real.
  auto w = ReadRecords<Weather>(R"([{"air_temperature": 30, "humidity": 1e1, "pressure": -0.5}])");
  ASSERT_TRUE(w);
  // Exact comparison holds because 30, 10 and -0.5 have exact binary forms.
  EXPECT_EQ((*w)[0].AirTemperature, 30.0);
  EXPECT_EQ((*w)[0].Humidity, 10.0);
  EXPECT_EQ((*w)[0].Pressure, -0.5);
}

TEST(ReadRecords, DynamicValuesKeepTheirKind) {
  auto got = ReadRecords<SessionResult>(R"([
    {"duration": [5261.1, null, null], "gap_to_leader": "+1 LAP"},
    {"duration": 5270.5, "gap_to_leader": 0},
    {"duration": null},
    {"gap_to_leader": true, "duration": {"a": [1, 2]}},
    {"gap_to_leader": [[1, "x"], false]}
  ])");
  ASSERT_TRUE(got);
  const auto& r = *got;
  using K = DynValue::Kind;
  // Equality goes into nested lists, and a default DynValue stands for each null, so the list
  // keeps all three places.
  EXPECT_EQ(r[0].Duration, DynValue::Arr({DynValue::Num(5261.1), DynValue{}, DynValue{}}));
  EXPECT_EQ(r[0].GapToLeader, DynValue::Str("+1 LAP"));
  EXPECT_EQ(r[1].Duration, DynValue::Num(5270.5));
  // A gap of 0 is a number in its own right and must not fall together with the missing gap
  // checked below.
  EXPECT_EQ(r[1].GapToLeader, DynValue::Num(0));
  EXPECT_EQ(r[2].Duration.kind, K::Absent);
  EXPECT_EQ(r[2].GapToLeader.kind, K::Absent);  // missing key
  EXPECT_EQ(r[3].GapToLeader.kind, K::Bool);
  EXPECT_TRUE(r[3].GapToLeader.boolean);
  EXPECT_EQ(r[3].Duration.kind, K::Object);
  // An object is not taken apart but kept as JSON text. It is written out anew, which is why the
  // spaces of the body are gone.
  EXPECT_EQ(r[3].Duration.text, R"({"a":[1,2]})");
  // Kind and size are asserted first because the lines below index into the list.
  ASSERT_EQ(r[4].GapToLeader.kind, K::List);
  ASSERT_EQ(r[4].GapToLeader.list.size(), 2u);
  EXPECT_EQ(r[4].GapToLeader.list[0], DynValue::Arr({DynValue::Num(1), DynValue::Str("x")}));
  EXPECT_EQ(r[4].GapToLeader.list[1].kind, K::Bool);
  EXPECT_FALSE(r[4].GapToLeader.list[1].boolean);
}

TEST(ReadRecords, UntimedPitStopStaysApartFromZero) {
  auto got = ReadRecords<Pit>(R"([
    {"lap_number": 6, "stop_duration": null, "lane_duration": 22.5},
    {"lap_number": 7, "stop_duration": 0},
    {"lap_number": 8, "stop_duration": 2.4},
    {"lap_number": 9}
  ])");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 4u);
  // Null here and the missing key in the last record both mean that no time was taken, while the
  // explicit 0 of the second record is kept as a time.
  EXPECT_EQ((*got)[0].StopDuration, std::nullopt);
  EXPECT_EQ((*got)[0].LaneDuration, 22.5);
  EXPECT_EQ((*got)[1].StopDuration, std::optional<double>(0.0));
  // 2.4 has no exact binary form, but the JSON text and the literal round to the same double, so
  // equality still holds.
  EXPECT_EQ((*got)[2].StopDuration, std::optional<double>(2.4));
  EXPECT_EQ((*got)[3].StopDuration, std::nullopt);
  EXPECT_FALSE(ReadRecords<Pit>(R"([{"stop_duration": "2.4"}])"));
}

TEST(ReadRecords, MeetingCircuitFieldsComeFromTheTopLevel) {
  // The nested circuit object repeats two of the keys with other values and comes last. A reader
  // that also took keys from nested objects would end with 99 and "Nested".
  auto got = ReadRecords<Meeting>(R"([{
    "circuit_key": 4, "circuit_short_name": "Hungaroring", "circuit_type": "Permanent",
    "circuit_info_url": "https://x/info", "circuit_image": "https://x/img.png",
    "meeting_key": 1241, "meeting_name": "Hungarian Grand Prix", "year": 2024,
    "circuit": {"circuit_key": 99, "circuit_short_name": "Nested"}
  }])");
  ASSERT_TRUE(got);
  const Meeting& m = (*got)[0];
  EXPECT_EQ(m.CircuitKey, 4);
  EXPECT_EQ(m.CircuitShortName, "Hungaroring");
  EXPECT_EQ(m.CircuitType, "Permanent");
  EXPECT_EQ(m.CircuitInfoURL, "https://x/info");
  EXPECT_EQ(m.CircuitImage, "https://x/img.png");
  EXPECT_EQ(m.MeetingKey, 1241);
  EXPECT_EQ(m.MeetingName, "Hungarian Grand Prix");
  EXPECT_EQ(m.Year, 2024);
}

TEST(ReadRecords, UnknownKeysLeaveZeroValuesAndOrderIsKept) {
  auto got = ReadRecords<Driver>(R"([{"foo": 1, "bar": {"x": [1]}},
    {"driver_number": 44, "team_colour": "27F4D2", "name_acronym": "HAM"},
    {"driver_number": 1}])");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  // Holds only keys that Driver does not know, one of them with a nested value. It still takes up
  // a place in the result, so the two records after it are found at 1 and 2.
  const Driver& zero = (*got)[0];
  EXPECT_EQ(zero.DriverNumber, 0);
  EXPECT_EQ(zero.FullName, "");
  EXPECT_EQ(zero.TeamColour, "");
  EXPECT_EQ((*got)[1].DriverNumber, 44);
  EXPECT_EQ((*got)[1].TeamColour, "27F4D2");
  EXPECT_EQ((*got)[1].NameAcronym, "HAM");
  EXPECT_EQ((*got)[2].DriverNumber, 1);
}

// A reply meant for another address must not read as rows of zeros (and so be cached as them).
TEST(ReadRecords, AnotherKindsAnswerIsAnError) {
  const std::string sessions =
      R"([{"session_key": 11253, "meeting_key": 1280, "session_name": "Race",
           "session_type": "Race", "date_start": "2026-05-03T20:00:00+00:00"}])";
  auto teams = ReadRecords<ChampionshipTeam>(sessions);
  ASSERT_FALSE(teams);
  // Searches for the telling phrase only, leaving the rest of the message free to change.
  EXPECT_NE(teams.error().Message().find("records of another kind"), std::string::npos)
      << teams.error().Message();
  EXPECT_FALSE(ReadRecords<Lap>(sessions));
  // Driver does read driver_number, yet that key is used by other kinds too and does not prove the
  // kind on its own; points_current beside it belongs to another.
  EXPECT_FALSE(ReadRecords<Driver>(R"([{"driver_number": 1, "points_current": 25}])"));
  // The kind asked for, an empty list, and a body where one record has a field of its own read.
  EXPECT_TRUE(ReadRecords<Session>(sessions));
  EXPECT_TRUE(ReadRecords<ChampionshipTeam>("[]"));
  // The kind is judged over the whole body: name_acronym in the second record is enough for the
  // first, which has only the shared key.
  EXPECT_TRUE(ReadRecords<Driver>(R"([{"driver_number": 1}, {"name_acronym": "VER"}])"));
}

TEST(ReadRecords, NamedTextKindsAcceptAnyText) {
  auto stints = ReadRecords<Stint>(R"([{"compound": "SOFT"}, {"compound": "TEST_UNKNOWN"}])");
  ASSERT_TRUE(stints);
  // The words are carried through as they came, so a compound or flag that nobody has listed does
  // not fail the read.
  EXPECT_EQ((*stints)[0].Compound.value, "SOFT");
  EXPECT_EQ((*stints)[1].Compound.value, "TEST_UNKNOWN");
  auto rc = ReadRecords<RaceControl>(R"([{"category": "SafetyCar", "flag": "DOUBLE YELLOW"}])");
  ASSERT_TRUE(rc);
  EXPECT_EQ((*rc)[0].Category.value, "SafetyCar");
  EXPECT_EQ((*rc)[0].Flag.value, "DOUBLE YELLOW");
}

TEST(ReadRecords, ControlCharactersInTextsBecomeReplacementCharacters) {
  // U+FFFD in UTF-8, the mark that takes the place of each control character.
  const std::string fffd = "\xEF\xBF\xBD";
  auto rc = ReadRecords<RaceControl>(
      R"([{"message": "\u001b]0;owned\u0007 TRACK\tCLEAR\nNOW\u007f\u0085 – é",
           "scope": "Track", "flag": "\u009bRED"}])");
  ASSERT_TRUE(rc);
  // One mark for each character, not for each byte: U+0085 takes two bytes in UTF-8 and yields a
  // single mark. Tab and newline are replaced as well, while the dash and the accented letter
  // stay.
  EXPECT_EQ((*rc)[0].Message, fffd + "]0;owned" + fffd + " TRACK" + fffd + "CLEAR" + fffd + "NOW" +
                                  fffd + fffd + " – é");
  EXPECT_EQ((*rc)[0].Scope, "Track");
  EXPECT_EQ((*rc)[0].Flag.value, fffd + "RED");
  // Texts inside a dynamic value get the same treatment, even within a list.
  auto res = ReadRecords<SessionResult>(R"([{"gap_to_leader": ["\u001b[2J"]}])");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->at(0).GapToLeader.list.at(0).text, fffd + "[2J");
}

TEST(ReadRecords, InvalidUtf8FailsTheBody) {
  // 0xC3 opens a two-byte sequence that 0x28 cannot continue, and 0xFF occurs nowhere in UTF-8.
  // Such bytes fail the body, whereas control characters are merely replaced.
  EXPECT_FALSE(ReadRecords<Driver>("[{\"full_name\": \"\xC3\x28\"}]"));
  EXPECT_FALSE(ReadRecords<Driver>("[{\"full_name\": \"\xFF\"}]"));
}

TEST(SanitizeText, ReplacesEveryControlCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // The NUL case passes a length because a std::string built from the bare literal would stop at
  // the NUL. U+0080 and U+009F are the two ends of the upper control range, and U+00A0, the first
  // character past it, must stay.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {std::string("a\0b", 3), "a" + r + "b"},
      {"\x1b[31mred", r + "[31mred"},
      {"tab\there", "tab" + r + "here"},
      {"line\r\nbreak", "line" + r + r + "break"},
      {"\x7f", r},
      {"\xC2\x80\xC2\x9F", r + r},
      {"\xC2\xA0 nbsp stays", "\xC2\xA0 nbsp stays"},
      {"\xC2\x7F", "\xC2" + r},  // a broken sequence is left alone, DEL still replaced
      {"Pérez – 日本", "Pérez – 日本"},
      // Bidi embeddings, overrides and isolates; their neighbours (U+2029, U+202F, U+2065,
      // U+206A) stay.
      {"\u202A\u202B\u202C\u202D\u202E", r + r + r + r + r},
      {"\u2066\u2067\u2068\u2069", r + r + r + r},
      {"a\u2029\u202F\u2065\u206Ab", "a\u2029\u202F\u2065\u206Ab"},
      {"\xE2\x80", "\xE2\x80"},  // cut short: not a control
  };
  // Called directly because the broken sequences in the table would already fail as invalid UTF-8
  // inside a JSON body.
  for (const auto& c : cases) EXPECT_EQ(SanitizeText(c.in), c.out);
  auto read = ReadRecords<Driver>(R"([{"full_name": "abc\u202Edef"}])");
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0].FullName, "abc" + r + "def");
}

// Binary mode keeps the bytes and the size as they are on disk. A file that cannot be opened gives
// "", which ReadRecords refuses as a body.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ReadRecords, EverySharedFixtureReadsIntoItsRecordKind) {
  const fs::path root = fs::path(LAPDECK_SHARED_DIR) / "fixtures";
  // Only the first folder decides about skipping; with it present, the second must exist too, or
  // the directory iterator throws and the test fails.
  if (!fs::is_directory(root / "openf1")) {
    GTEST_SKIP() << "shared fixtures not found at " << root << "; skipping the real-data check";
  }
  size_t files = 0;
  std::map<std::string, size_t> records;  // per file, for the totals below
  for (const char* set : {"openf1", "openf1-2026"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / set)) {
      if (!e.is_regular_file() || e.path().extension() != ".json") continue;
      const std::string name = e.path().filename().string();
      const testing::RecordReader reader = testing::recordReaderForFile(name);
      // A fixture whose name recordReaderForFile does not recognise stops the test, so a new kind
      // of recording needs its reader there first.
      ASSERT_TRUE(reader) << "no record kind known for " << e.path();
      const std::string body = slurp(e.path());
      auto got = reader(body);
      ASSERT_TRUE(got) << e.path() << ": " << got.error().Message();
      // Two bytes is the length of "[]"; a longer body has to yield at least one record.
      if (body.size() > 2) {
        EXPECT_GT(*got, 0u) << e.path();
      }
      // Paths relative to the fixtures folder keep files of the same name in the two sets apart,
      // and give the keys used below.
      records[fs::relative(e.path(), root).string()] = *got;
      ++files;
    }
  }
  // Without a floor, a nearly empty folder would pass because the loop had little to check.
  EXPECT_GT(files, 100u);
  // Counts recorded with the fixtures.
  EXPECT_EQ(records["openf1/drivers_session_key-9566.json"], 20u);
  // Looking up a file that was not read yields 0, so a missing recording shows up as a wrong
  // count.
  EXPECT_EQ(records["openf1/session_result_session_key-9566.json"], 20u);
  EXPECT_EQ(records["openf1/race_control_session_key-9566.json"], 75u);
  EXPECT_EQ(records["openf1/position_session_key-9566_driver_number-4_driver_number-81.json"], 29u);
  size_t laps = 0;
  for (const auto& [path, n] : records) {
    // Adds up the laps files whose names go on after the session key. The slash right after openf1
    // keeps out the openf1-2026 set.
    if (path.starts_with("openf1/laps_session_key-9566_")) laps += n;
  }
  EXPECT_EQ(laps, 1356u);
}

TEST(ReadRecords, RealSessionResultKeepsGapKinds) {
  const fs::path file =
      fs::path(LAPDECK_SHARED_DIR) / "fixtures/openf1-2026/session_result_session_key-11280.json";
  if (!fs::exists(file)) GTEST_SKIP() << "shared fixture " << file << " not found";
  auto got = ReadRecords<SessionResult>(slurp(file));
  ASSERT_TRUE(got) << got.error().Message();
  // One row of each sort is enough; rows with other gaps are passed over.
  bool sawLapText = false, sawLeaderZero = false;
  for (const auto& r : *got) {
    if (r.GapToLeader.kind == DynValue::Kind::Text &&
        r.GapToLeader.text.find("LAP") != std::string::npos)
      sawLapText = true;
    if (r.GapToLeader == DynValue::Num(0)) sawLeaderZero = true;
  }
  EXPECT_TRUE(sawLapText);
  EXPECT_TRUE(sawLeaderZero);
}

// Memory goes back to the system once after a large body, when its records have settled; small
// bodies ask for nothing.
TEST(ReadRecords, ATrimFollowsALargeBodyOnceItHasSettled) {
  using std::chrono::seconds;
  using SteadyClock = std::chrono::steady_clock;
  (void)TrimAfterLargeBody(SteadyClock::now() + std::chrono::hours(1),
                           seconds(0));  // earlier tests
  // Each record comes to 149 characters and a comma, so 3000 of them make about 450,000 bytes,
  // well above the 307,200 asserted below.
  std::string body = "[";
  for (int i = 0; i < 3000; ++i) {
    body += (i ? "," : "") + std::string(R"({"category":"Other","message":")") +
            std::string(100, 'x') + R"(","session_key":1})";
  }
  body += "]";
  ASSERT_GT(body.size(), 300u * 1024);
  for (std::string_view small : {"[]", R"([{"category":"Flag","message":"GREEN"}])"}) {
    ASSERT_TRUE(ReadRecords<RaceControl>(small));
    // Asks about a moment 10 s ahead with only 1 s to settle, so the refusal is due to the size of
    // the body and not to the time.
    EXPECT_FALSE(TrimAfterLargeBody(SteadyClock::now() + seconds(10), seconds(1))) << small;
  }
  // Time is handed in as an argument, so nothing has to sleep: asked at 0, 2 and 3 s after this
  // point with 1 s to settle, the answers are no, yes and no, the yes having used up the request.
  const auto read = SteadyClock::now();
  auto got = ReadRecords<RaceControl>(body);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 3000u);
  EXPECT_FALSE(TrimAfterLargeBody(read, seconds(1)));  // not settled yet
  EXPECT_TRUE(TrimAfterLargeBody(read + seconds(2), seconds(1)));
  EXPECT_FALSE(TrimAfterLargeBody(read + seconds(3), seconds(1)));  // once
}

}  // namespace
}  // namespace lapdeck::models
