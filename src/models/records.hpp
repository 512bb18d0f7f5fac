// The OpenF1 records as the program holds them, and reading them from a JSON response body.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/error.hpp"

namespace lapdeck::models {

// A JSON value whose kind varies from record to record; the kind is kept as it arrived.
struct DynValue {
  enum class Kind { Absent, Number, Text, List, Bool, Object };
  Kind kind = Kind::Absent;
  double number = 0;
  std::string text;            // Text; for Object the raw JSON
  std::vector<DynValue> list;  // List (null elements are Absent)
  bool boolean = false;

  static DynValue Num(double v) { return {Kind::Number, v, {}, {}, false}; }
  static DynValue Str(std::string s) { return {Kind::Text, 0, std::move(s), {}, false}; }
  static DynValue Arr(std::vector<DynValue> v) { return {Kind::List, 0, {}, std::move(v), false}; }
  bool operator==(const DynValue&) const = default;
};

// Texts of their own kind so they are not mixed up with other texts.
struct TyreCompound {
  std::string value;
  bool operator==(const TyreCompound&) const = default;
};
struct Flag {
  std::string value;
  bool operator==(const Flag&) const = default;
};
struct RaceControlCategory {
  std::string value;
  bool operator==(const RaceControlCategory&) const = default;
};

struct Circuit {
  int64_t CircuitKey = 0;
  std::string CircuitShortName;
  std::string CircuitType;
  std::string CircuitInfoURL;
  std::string CircuitImage;
};

// The circuit's fields are read from the meeting's own JSON object.
struct Meeting : Circuit {
  int32_t MeetingKey = 0;
  std::string MeetingName;
  std::string MeetingOfficialName;
  std::string Location;
  int64_t CountryKey = 0;
  std::string CountryCode;
  std::string CountryName;
  std::string CountryFlag;
  std::string GMTOffset;
  std::string DateStart;
  std::string DateEnd;
  int64_t Year = 0;
};

struct Session {
  int64_t SessionKey = 0;
  std::string SessionName;
  std::string SessionType;
  int64_t CircuitKey = 0;
  int64_t MeetingKey = 0;
  std::string DateStart;
  std::string DateEnd;
  std::string GMTOffset;
};

struct Driver {
  std::string BroadcastName;
  int64_t DriverNumber = 0;
  std::string FirstName;
  std::string FullName;
  std::string HeadshotURL;
  std::string LastName;
  int64_t MeetingKey = 0;
  std::string NameAcronym;
  int64_t SessionKey = 0;
  std::string TeamColour;  // hex digits without "#", may be empty
  std::string TeamName;
};

struct ChampionshipDriver {
  int64_t DriverNumber = 0;
  int64_t MeetingKey = 0;
  double PointsCurrent = 0;
  double PointsStart = 0;
  int64_t PositionCurrent = 0;
  int64_t PositionStart = 0;
  int64_t SessionKey = 0;
};

struct ChampionshipTeam {
  int64_t MeetingKey = 0;
  double PointsCurrent = 0;
  double PointsStart = 0;
  int64_t PositionCurrent = 0;
  int64_t PositionStart = 0;
  int64_t SessionKey = 0;
  std::string TeamName;
};

struct SessionResult {
  bool DNF = false;
  bool DNS = false;
  bool DSQ = false;
  int64_t DriverNumber = 0;
  DynValue Duration;
  DynValue GapToLeader;
  int64_t NumberOfLaps = 0;
  int64_t MeetingKey = 0;
  double Points = 0;
  int64_t Position = 0;
  int64_t SessionKey = 0;
};

struct Stint {
  models::TyreCompound Compound;
  int64_t DriverNumber = 0;
  int64_t LapEnd = 0;
  int64_t LapStart = 0;
  int64_t MeetingKey = 0;
  int64_t SessionKey = 0;
  int64_t StintNumber = 0;
  int64_t TyreAgeAtStart = 0;
};

struct Pit {
  std::string Date;
  int64_t DriverNumber = 0;
  std::optional<double> LaneDuration;  // null when the lane time was not taken
  int64_t LapNumber = 0;
  int64_t MeetingKey = 0;
  double PitDuration = 0;
  int64_t SessionKey = 0;
  std::optional<double> StopDuration;  // null when the stop was not timed
};

struct Lap {
  std::string DateStart;
  int64_t DriverNumber = 0;
  std::optional<double> DurationSector1;
  std::optional<double> DurationSector2;
  std::optional<double> DurationSector3;
  int64_t I1Speed = 0;
  int64_t I2Speed = 0;
  bool IsPitOutLap = false;
  std::optional<double> LapDuration;
  int64_t LapNumber = 0;
  int64_t MeetingKey = 0;
  std::vector<int64_t> SegmentsSector1;
  std::vector<int64_t> SegmentsSector2;
  std::vector<int64_t> SegmentsSector3;
  int64_t SessionKey = 0;
  int64_t StSpeed = 0;
};

struct Position {
  std::string Date;
  int64_t DriverNumber = 0;
  int64_t MeetingKey = 0;
  int64_t Position = 0;
  int64_t SessionKey = 0;
};

struct Overtake {
  std::string Date;
  int64_t MeetingKey = 0;
  int64_t OvertakenDriverNumber = 0;
  int64_t OvertakingDriverNumber = 0;
  int64_t Position = 0;
  int64_t SessionKey = 0;
};

struct RaceControl {
  RaceControlCategory Category;
  std::string Date;
  std::optional<int64_t> DriverNumber;
  models::Flag Flag;
  std::optional<int64_t> LapNumber;
  int64_t MeetingKey = 0;
  std::string Message;
  std::optional<int64_t> QualifyingPhase;
  std::string Scope;
  std::optional<int64_t> Sector;
  int64_t SessionKey = 0;
};

// The readings the weather card shows keep a missing sensor apart from a reading of 0.
struct Weather {
  std::optional<double> AirTemperature;
  std::string Date;
  std::optional<double> Humidity;
  int64_t MeetingKey = 0;
  double Pressure = 0;
  int64_t Rainfall = 0;
  int64_t SessionKey = 0;
  std::optional<double> TrackTemperature;
  std::optional<int64_t> WindDirection;
  std::optional<double> WindSpeed;
};

struct TeamRadio {
  std::string Date;
  int64_t DriverNumber = 0;
  int64_t MeetingKey = 0;
  std::string RecordingURL;
  int64_t SessionKey = 0;
};

// Reading a whole response body (its first JSON value) into records. A top-level null is an
// empty list; any error fails the whole body. Control characters in texts (C0 incl. tab and
// newline, DEL, C1, the bidi controls U+202A..U+202E and U+2066..U+2069) are replaced with
// U+FFFD: outside text must never drive the terminal.
template <class T>
std::expected<std::vector<T>, Error> ReadRecords(std::string_view body);

// Hands freed memory back to the system once a body of several hundred kilobytes read at least
// `settled` ago (its records have replaced the ones they load over by then) has had no trim since;
// whether it did. At most once for several such bodies read close together.
bool TrimAfterLargeBody(std::chrono::steady_clock::time_point now,
                        std::chrono::steady_clock::duration settled);

// Replaces C0 controls, DEL, C1 controls and bidi controls with U+FFFD (also used for live-timing
// texts).
std::string SanitizeText(std::string_view s);

}  // namespace lapdeck::models
