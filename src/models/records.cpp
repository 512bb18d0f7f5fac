// The OpenF1 records as the program holds them, and reading them from a JSON response body.
#include "models/records.hpp"

#include <malloc.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <variant>

namespace lapdeck::models {

namespace {

namespace dom = simdjson::dom;

// Turns a JSON array into a vector of typed records. ReadRecords parses the body with the thread's
// simdjson parser, looks each key up in the record type's field table and lets Apply store the
// value through the member pointer found there. A value of the wrong type comes back as a Failure,
// from which fieldError builds a message with the record, the key and the value. Text passes a
// filter for control characters before it is stored. The parsed elements point into the parser, so
// it is released, by ParserLease, only after the last of them has been read.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A control at s[i]: C0, DEL, a two-byte C1 (0xC2 0x80..0x9F) or a bidi control.
bool isControlAt(std::string_view s, size_t i, size_t& width) {
  // Plain char may be signed, and then a byte such as 0xC2 would be negative and match none of the
  // tests below.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7F) {
    width = 1;
    return true;
  }
  if (c == 0xC2 && i + 1 < s.size()) {
    unsigned char n = static_cast<unsigned char>(s[i + 1]);
    if (n >= 0x80 && n <= 0x9F) {
      width = 2;
      return true;
    }
  }
  // Bidi embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069) reorder what the
  // terminal shows around them.
  if (c == 0xE2 && i + 2 < s.size()) {
    unsigned char n = static_cast<unsigned char>(s[i + 1]);
    unsigned char m = static_cast<unsigned char>(s[i + 2]);
    // The last byte holds the low six bits of the code point: E2 80 AE is U+202E and E2 81 A6 is
    // U+2066. Other characters starting with E2, such as the dash E2 80 93, pass.
    if ((n == 0x80 && m >= 0xAA && m <= 0xAE) || (n == 0x81 && m >= 0xA6 && m <= 0xA9)) {
      width = 3;
      return true;
    }
  }
  // width is set only when the answer is true.
  return false;
}

// Looks through the text first: without a control it is copied in one assign, and only a text that
// has one goes through the byte-by-byte copy of SanitizeText.
void assignText(std::string& out, std::string_view s) {
  size_t w = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (isControlAt(s, i, w)) {
      out = SanitizeText(s);
      return;
    }
  }
  out.assign(s);
}

// The member types a table row can point to. Each alternative needs its overload in Apply, or the
// std::visit in ReadRecords does not compile.
template <class T>
using Member =
    std::variant<int64_t T::*, int32_t T::*, double T::*, std::string T::*, bool T::*,
                 std::optional<double> T::*, std::optional<int64_t> T::*, std::vector<int64_t> T::*,
                 DynValue T::*, TyreCompound T::*, Flag T::*, RaceControlCategory T::*>;

// One table row: the key as it is spelled in the JSON and the member that takes its value. The key
// is a view, so it has to refer to text that lasts, as the literals below do.
template <class T>
struct Field {
  std::string_view key;
  Member<T> member;
};

// Declared without a general definition, so a record type without a table of its own fails to link
// instead of reading nothing.
template <class T>
const std::vector<Field<T>>& fieldsOf();

template <>
const std::vector<Field<Meeting>>& fieldsOf<Meeting>() {
  using M = Meeting;
  // Built at the first call and shared by all threads from then on. The order of the rows does not
  // change the result, only how soon findField meets a key.
  static const std::vector<Field<M>> f{
      {"circuit_image", static_cast<std::string M::*>(&M::CircuitImage)},
      {"circuit_info_url", static_cast<std::string M::*>(&M::CircuitInfoURL)},
      {"circuit_key", static_cast<int64_t M::*>(&M::CircuitKey)},
      {"circuit_short_name", static_cast<std::string M::*>(&M::CircuitShortName)},
      {"circuit_type", static_cast<std::string M::*>(&M::CircuitType)},
      {"country_code", &M::CountryCode},
      {"country_flag", &M::CountryFlag},
      {"country_key", &M::CountryKey},
      {"country_name", &M::CountryName},
      {"date_end", &M::DateEnd},
      {"date_start", &M::DateStart},
      {"gmt_offset", &M::GMTOffset},
      {"location", &M::Location},
      {"meeting_key", &M::MeetingKey},
      {"meeting_name", &M::MeetingName},
      {"meeting_official_name", &M::MeetingOfficialName},
      {"year", &M::Year},
  };
  return f;
}

// Only session_name and session_type lie outside the shared keys, so these two are what marks a
// body as sessions for the check at the end of ReadRecords.
template <>
const std::vector<Field<Session>>& fieldsOf<Session>() {
  using S = Session;
  static const std::vector<Field<S>> f{
      {"circuit_key", &S::CircuitKey},   {"date_end", &S::DateEnd},
      {"date_start", &S::DateStart},     {"gmt_offset", &S::GMTOffset},
      {"meeting_key", &S::MeetingKey},   {"session_key", &S::SessionKey},
      {"session_name", &S::SessionName}, {"session_type", &S::SessionType},
  };
  return f;
}

template <>
const std::vector<Field<Driver>>& fieldsOf<Driver>() {
  using D = Driver;
  static const std::vector<Field<D>> f{
      {"broadcast_name", &D::BroadcastName}, {"driver_number", &D::DriverNumber},
      {"first_name", &D::FirstName},         {"full_name", &D::FullName},
      {"headshot_url", &D::HeadshotURL},     {"last_name", &D::LastName},
      {"meeting_key", &D::MeetingKey},       {"name_acronym", &D::NameAcronym},
      {"session_key", &D::SessionKey},       {"team_colour", &D::TeamColour},
      {"team_name", &D::TeamName},
  };
  return f;
}

template <>
const std::vector<Field<ChampionshipDriver>>& fieldsOf<ChampionshipDriver>() {
  using C = ChampionshipDriver;
  static const std::vector<Field<C>> f{
      {"driver_number", &C::DriverNumber},       {"meeting_key", &C::MeetingKey},
      {"points_current", &C::PointsCurrent},     {"points_start", &C::PointsStart},
      {"position_current", &C::PositionCurrent}, {"position_start", &C::PositionStart},
      {"session_key", &C::SessionKey},
  };
  return f;
}

template <>
const std::vector<Field<ChampionshipTeam>>& fieldsOf<ChampionshipTeam>() {
  using C = ChampionshipTeam;
  static const std::vector<Field<C>> f{
      {"meeting_key", &C::MeetingKey},       {"points_current", &C::PointsCurrent},
      {"points_start", &C::PointsStart},     {"position_current", &C::PositionCurrent},
      {"position_start", &C::PositionStart}, {"session_key", &C::SessionKey},
      {"team_name", &C::TeamName},
  };
  return f;
}

template <>
const std::vector<Field<SessionResult>>& fieldsOf<SessionResult>() {
  using R = SessionResult;
  static const std::vector<Field<R>> f{
      {"dnf", &R::DNF},
      {"dns", &R::DNS},
      {"dsq", &R::DSQ},
      {"driver_number", &R::DriverNumber},
      {"duration", &R::Duration},
      {"gap_to_leader", &R::GapToLeader},
      {"meeting_key", &R::MeetingKey},
      {"number_of_laps", &R::NumberOfLaps},
      {"points", &R::Points},
      {"position", &R::Position},
      {"session_key", &R::SessionKey},
  };
  return f;
}

template <>
const std::vector<Field<Stint>>& fieldsOf<Stint>() {
  using S = Stint;
  static const std::vector<Field<S>> f{
      {"compound", &S::Compound},        {"driver_number", &S::DriverNumber},
      {"lap_end", &S::LapEnd},           {"lap_start", &S::LapStart},
      {"meeting_key", &S::MeetingKey},   {"session_key", &S::SessionKey},
      {"stint_number", &S::StintNumber}, {"tyre_age_at_start", &S::TyreAgeAtStart},
  };
  return f;
}

template <>
const std::vector<Field<Pit>>& fieldsOf<Pit>() {
  using P = Pit;
  static const std::vector<Field<P>> f{
      {"date", &P::Date},
      {"driver_number", &P::DriverNumber},
      {"lane_duration", &P::LaneDuration},
      {"lap_number", &P::LapNumber},
      {"meeting_key", &P::MeetingKey},
      {"pit_duration", &P::PitDuration},
      {"session_key", &P::SessionKey},
      {"stop_duration", &P::StopDuration},
  };
  return f;
}

template <>
const std::vector<Field<Lap>>& fieldsOf<Lap>() {
  using L = Lap;
  static const std::vector<Field<L>> f{
      {"date_start", &L::DateStart},
      {"driver_number", &L::DriverNumber},
      {"duration_sector_1", &L::DurationSector1},
      {"duration_sector_2", &L::DurationSector2},
      {"duration_sector_3", &L::DurationSector3},
      {"i1_speed", &L::I1Speed},
      {"i2_speed", &L::I2Speed},
      {"is_pit_out_lap", &L::IsPitOutLap},
      {"lap_duration", &L::LapDuration},
      {"lap_number", &L::LapNumber},
      {"meeting_key", &L::MeetingKey},
      {"segments_sector_1", &L::SegmentsSector1},
      {"segments_sector_2", &L::SegmentsSector2},
      {"segments_sector_3", &L::SegmentsSector3},
      {"session_key", &L::SessionKey},
      {"st_speed", &L::StSpeed},
  };
  return f;
}

// position is the one key here that sharedKey does not list, so it alone identifies the kind.
template <>
const std::vector<Field<Position>>& fieldsOf<Position>() {
  using P = Position;
  static const std::vector<Field<P>> f{
      {"date", &P::Date},
      {"driver_number", &P::DriverNumber},
      {"meeting_key", &P::MeetingKey},
      {"position", &P::Position},
      {"session_key", &P::SessionKey},
  };
  return f;
}

template <>
const std::vector<Field<Overtake>>& fieldsOf<Overtake>() {
  using O = Overtake;
  static const std::vector<Field<O>> f{
      {"date", &O::Date},
      {"meeting_key", &O::MeetingKey},
      {"overtaken_driver_number", &O::OvertakenDriverNumber},
      {"overtaking_driver_number", &O::OvertakingDriverNumber},
      {"position", &O::Position},
      {"session_key", &O::SessionKey},
  };
  return f;
}

template <>
const std::vector<Field<RaceControl>>& fieldsOf<RaceControl>() {
  using R = RaceControl;
  static const std::vector<Field<R>> f{
      {"category", &R::Category},
      {"date", &R::Date},
      {"driver_number", &R::DriverNumber},
      {"flag", &R::Flag},
      {"lap_number", &R::LapNumber},
      {"meeting_key", &R::MeetingKey},
      {"message", &R::Message},
      {"qualifying_phase", &R::QualifyingPhase},
      {"scope", &R::Scope},
      {"sector", &R::Sector},
      {"session_key", &R::SessionKey},
  };
  return f;
}

template <>
const std::vector<Field<Weather>>& fieldsOf<Weather>() {
  using W = Weather;
  static const std::vector<Field<W>> f{
      {"air_temperature", &W::AirTemperature},
      {"date", &W::Date},
      {"humidity", &W::Humidity},
      {"meeting_key", &W::MeetingKey},
      {"pressure", &W::Pressure},
      {"rainfall", &W::Rainfall},
      {"session_key", &W::SessionKey},
      {"track_temperature", &W::TrackTemperature},
      {"wind_direction", &W::WindDirection},
      {"wind_speed", &W::WindSpeed},
  };
  return f;
}

// recording_url is the only key of this table that sharedKey does not list.
template <>
const std::vector<Field<TeamRadio>>& fieldsOf<TeamRadio>() {
  using R = TeamRadio;
  static const std::vector<Field<R>> f{
      {"date", &R::Date},
      {"driver_number", &R::DriverNumber},
      {"meeting_key", &R::MeetingKey},
      {"recording_url", &R::RecordingURL},
      {"session_key", &R::SessionKey},
  };
  return f;
}

// What went wrong with one value; the record and key are added by the caller.
struct Failure {
  std::string want;
  // Refers to the parser's document, so it must be turned into text before the parser is used
  // again.
  dom::element got;
  std::optional<size_t> item;  // index inside an integer list
};

// Returns false so that a reader can note the failure and give up in one return statement.
bool fail(Failure& f, std::string want, dom::element got) {
  f.want = std::move(want);
  f.got = got;
  return false;
}

// Accepts only what simdjson types as INT64. That refuses 1.0 and "1", and also integers above the
// signed 64-bit range, which it reports as UINT64. out is left alone on failure.
bool readInt(dom::element v, int64_t lo, int64_t hi, int64_t& out, Failure& f) {
  // The upper bound picks the words: 3000000000 for an int32_t member fails the range test below
  // and is reported as "want a 32-bit integer".
  std::string_view want =
      hi == std::numeric_limits<int32_t>::max() ? "want a 32-bit integer" : "want an integer";
  if (v.type() != dom::element_type::INT64) return fail(f, std::string(want), v);
  int64_t x = v.get_int64().value_unsafe();
  if (x < lo || x > hi) return fail(f, std::string(want), v);
  out = x;
  return true;
}

bool readInt64(dom::element v, int64_t& out, Failure& f) {
  return readInt(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), out,
                 f);
}

// JSON writes a whole number without a point, so integers are taken as well: 25 becomes 25.0. An
// integer beyond 2^53 may be rounded.
bool readReal(dom::element v, double& out, Failure& f) {
  switch (v.type()) {
    case dom::element_type::INT64:
      out = static_cast<double>(v.get_int64().value_unsafe());
      return true;
    case dom::element_type::UINT64:
      out = static_cast<double>(v.get_uint64().value_unsafe());
      return true;
    case dom::element_type::DOUBLE:
      out = v.get_double().value_unsafe();
      return true;
    default:
      return fail(f, "want a number", v);
  }
}

// Keeps a value whatever its JSON type and has no way to fail. Null gives a DynValue in its
// default state, and a list calls this again for each item.
DynValue readDyn(dom::element v) {
  DynValue d;
  switch (v.type()) {
    case dom::element_type::NULL_VALUE:
      break;
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE: {
      // readReal fails only for values that are not numbers, which cannot reach this case.
      Failure unused;
      d.kind = DynValue::Kind::Number;
      readReal(v, d.number, unused);
      break;
    }
    case dom::element_type::STRING:
      d.kind = DynValue::Kind::Text;
      assignText(d.text, v.get_string().value_unsafe());
      break;
    case dom::element_type::BOOL:
      d.kind = DynValue::Kind::Bool;
      d.boolean = v.get_bool().value_unsafe();
      break;
    case dom::element_type::ARRAY:
      d.kind = DynValue::Kind::List;
      {
        dom::array items = v.get_array().value_unsafe();
        for (dom::element e : items) d.list.push_back(readDyn(e));
      }
      break;
    case dom::element_type::OBJECT:
      d.kind = DynValue::Kind::Object;
      // An object is kept as compact JSON text, {"a": 1} as {"a":1}. Its keys and strings may hold
      // controls too, hence the filter.
      d.text = SanitizeText(simdjson::minify(v));
      break;
  }
  return d;
}

// The visitor for one value: the type of the member pointer selects the overload. True means that
// the value was stored or was an accepted null; false means that f says what was wanted.
template <class T>
struct Apply {
  T& rec;
  dom::element v;
  Failure& f;
  bool isNull() const { return v.type() == dom::element_type::NULL_VALUE; }

  // A null leaves the member as it is, which in ReadRecords is the default that T{} gave it.
  bool operator()(int64_t T::*m) const { return isNull() || readInt64(v, rec.*m, f); }
  bool operator()(int32_t T::*m) const {
    if (isNull()) return true;
    int64_t x = 0;
    // Read into 64 bits first, so the range is checked before the value is narrowed.
    if (!readInt(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), x, f))
      return false;
    rec.*m = static_cast<int32_t>(x);
    return true;
  }
  bool operator()(double T::*m) const { return isNull() || readReal(v, rec.*m, f); }
  bool operator()(std::string T::*m) const { return text(rec.*m); }
  // This type and the next two hold plain text. No list of known values is consulted, so a value
  // the program has never met does not fail the record.
  bool operator()(TyreCompound T::*m) const { return text((rec.*m).value); }
  bool operator()(Flag T::*m) const { return text((rec.*m).value); }
  bool operator()(RaceControlCategory T::*m) const { return text((rec.*m).value); }
  bool operator()(bool T::*m) const {
    if (isNull()) return true;
    if (v.type() != dom::element_type::BOOL) return fail(f, "want true or false", v);
    rec.*m = v.get_bool().value_unsafe();
    return true;
  }
  // A null empties the optional, which keeps "no value" apart from a real 0.
  bool operator()(std::optional<double> T::*m) const {
    if (isNull()) {
      (rec.*m).reset();
      return true;
    }
    double x = 0;
    if (!readReal(v, x, f)) return false;
    rec.*m = x;
    return true;
  }
  bool operator()(std::optional<int64_t> T::*m) const {
    if (isNull()) {
      (rec.*m).reset();
      return true;
    }
    int64_t x = 0;
    if (!readInt64(v, x, f)) return false;
    rec.*m = x;
    return true;
  }
  // A null item is stored as 0 to keep the later items at their index: [2049, null, 2051] becomes
  // 2049, 0, 2051.
  bool operator()(std::vector<int64_t> T::*m) const {
    auto& out = rec.*m;
    out.clear();
    if (isNull()) return true;
    if (v.type() != dom::element_type::ARRAY) return fail(f, "want a list of integers", v);
    size_t i = 0;
    dom::array items = v.get_array().value_unsafe();
    out.reserve(items.size());
    for (dom::element e : items) {
      int64_t x = 0;
      if (e.type() != dom::element_type::NULL_VALUE && !readInt64(e, x, f)) {
        // Lets the message name the item, and rawToken find it again.
        f.item = i;
        return false;
      }
      out.push_back(x);
      ++i;
    }
    return true;
  }
  bool operator()(DynValue T::*m) const {
    rec.*m = readDyn(v);
    return true;
  }

  // Text goes in through assignText, so what is stored has no control characters left.
  bool text(std::string& out) const {
    if (isNull()) return true;
    if (v.type() != dom::element_type::STRING) return fail(f, "want a text", v);
    assignText(out, v.get_string().value_unsafe());
    return true;
  }
};

// Keys usually arrive in the table's order, so the search starts after the last match.
template <class T>
const Field<T>* findField(const std::vector<Field<T>>& fields, std::string_view key, size_t& hint) {
  const size_t n = fields.size();
  for (size_t k = 0; k < n; ++k) {
    // Wraps around the end of the table: with n = 8, hint = 6 and k = 3 the index is 9 - 8 = 1. It
    // stays in range because hint is kept below n.
    size_t i = hint + k < n ? hint + k : hint + k - n;
    if (fields[i].key == key) {
      hint = i + 1 < n ? i + 1 : 0;
      return &fields[i];
    }
  }
  // An unknown key leaves hint alone, so the next known key is still found at the first try when
  // the order matches.
  return nullptr;
}

// End of the first JSON value in `s` (scanning brackets and strings), or 0 when there is none.
size_t firstValueEnd(std::string_view s) {
  size_t i = 0;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < s.size() && ws(s[i])) ++i;
  if (i == s.size()) return 0;
  char c = s[i];
  if (c == '[' || c == '{' || c == '"') {
    // Brackets inside strings do not count, so for [1,"]"] x the value ends at 7, after the last
    // bracket. The kinds of bracket are not matched with each other; that is left to the parser.
    int depth = 0;
    bool inString = false;
    for (; i < s.size(); ++i) {
      char ch = s[i];
      if (inString) {
        if (ch == '\\') {
          // Steps over the escaped character, so \" does not end the string.
          ++i;
        } else if (ch == '"') {
          inString = false;
          // At depth 0 the string is the whole value.
          if (depth == 0) return i + 1;
        }
      } else if (ch == '"') {
        inString = true;
      } else if (ch == '[' || ch == '{') {
        ++depth;
      } else if (ch == ']' || ch == '}') {
        if (--depth == 0) return i + 1;
      }
    }
    // The value is never closed, so it takes all the text; parseFirst then sees nothing behind it
    // and reports the first parse error.
    return s.size();
  }
  // A number or a word ends at white space or punctuation: null,1 gives 4.
  while (i < s.size() && !ws(s[i]) &&
         std::string_view(",:[]{}\"").find(s[i]) == std::string_view::npos)
    ++i;
  return i;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Parses the first JSON value of the body; what follows it is not read.
std::expected<dom::element, Error> parseFirst(dom::parser& parser, std::string_view body,
                                              std::string_view& used) {
  // The whole body is tried first, so a well-formed one costs a single parse. simdjson refuses
  // text behind the value, and that case gets a second try below with the first value alone.
  auto whole = parser.parse(body.data(), body.size());
  if (!whole.error()) {
    used = body;
    return whole.value_unsafe();
  }
  size_t end = firstValueEnd(body);
  if (end == 0) return std::unexpected(Error("invalid JSON: the body holds no JSON value"));
  std::string_view head = body.substr(0, end);
  simdjson::error_code err = whole.error();
  // Worth a second parse only when something other than white space follows the value; otherwise
  // the same text would fail again.
  if (head.size() < trimRight(body).size()) {
    auto first = parser.parse(head.data(), head.size());
    if (!first.error()) {
      used = head;
      return first.value_unsafe();
    }
    // The error of the value itself is reported, not the one that the text behind it may have
    // caused.
    err = first.error();
  }
  return std::unexpected(Error(std::string("invalid JSON: ") + simdjson::error_message(err)));
}

// The value's text as it was written (1.0 stays "1.0"), found again with the on-demand reader.
std::string rawToken(std::string_view text, size_t record, size_t field,
                     std::optional<size_t> item) {
  namespace od = simdjson::ondemand;
  // The on-demand reader needs spare bytes behind the text, hence the copy. It is made only when
  // an error message is built.
  simdjson::padded_string padded(text);
  od::parser parser;
  od::document doc;
  // An empty result, here and at the exits below, tells fieldError to use describe instead.
  if (parser.iterate(padded).get(doc)) return {};
  od::array arr;
  if (doc.get_array().get(arr)) return {};
  size_t i = 0;
  for (auto&& elr : arr) {
    od::value el;
    if (std::move(elr).get(el)) return {};
    if (i++ != record) continue;
    od::object obj;
    if (el.get_object().get(obj)) return {};
    size_t j = 0;
    for (auto&& fr : obj) {
      od::field fld;
      if (std::move(fr).get(fld)) return {};
      // Found by its place in the object and not by name, so a key that occurs twice leads to the
      // value that failed.
      if (j++ != field) continue;
      od::value v = fld.value();
      // The raw token runs on to the start of the next one, so white space after the number has to
      // be cut off.
      if (!item) return std::string(trimRight(v.raw_json_token()));
      od::array list;
      if (v.get_array().get(list)) return {};
      size_t k = 0;
      for (auto&& xr : list) {
        od::value x;
        if (std::move(xr).get(x)) return {};
        if (k++ == *item) return std::string(trimRight(x.raw_json_token()));
      }
      return {};
    }
    return {};
  }
  return {};
}

std::string describe(dom::element v) {
  switch (v.type()) {
    case dom::element_type::ARRAY:
      return "an array";
    case dom::element_type::OBJECT:
      return "an object";
    default: {
      std::string s = SanitizeText(simdjson::minify(v));
      if (s.size() > 40) {
        // The result stays within 40 bytes: at most 37 of the text and three dots. If a two-byte
        // character fills bytes 36 and 37, cut moves back to 36 and the character is dropped
        // whole.
        size_t cut = 37;
        // Never split a character: the message is drawn on the terminal.
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s = s.substr(0, cut) + "...";
      }
      return s;
    }
  }
}

// Puts the message together, for example: record 2: "circuit_key": want an integer, got 1.0.
// Records are counted from 0.
Error fieldError(std::string_view used, size_t record, std::string_view key, size_t field,
                 const Failure& f) {
  std::string got;
  // Only a DOUBLE can be printed differently from how it was written, so only that type is worth
  // reading the text again.
  if (f.got.type() == dom::element_type::DOUBLE) got = rawToken(used, record, field, f.item);
  if (got.empty()) got = describe(f.got);
  std::string where = "\"" + SanitizeText(key) + "\"";
  if (f.item) where += "[" + std::to_string(*f.item) + "]";
  return Error("record " + std::to_string(record) + ": " + where + ": " + f.want + ", got " + got);
}

}  // namespace

// Puts one U+FFFD in place of each control, tab and newline included. The mark takes three bytes,
// so a tab between two letters turns three bytes into five, and the result may outgrow what was
// reserved. The other bytes are copied as they are.
std::string SanitizeText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t w = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (isControlAt(s, i, w)) {
      out += kReplacement;
      // The loop's own ++i takes the last step: for a width of 3 this adds 2.
      i += w - 1;
    } else {
      out += s[i];
    }
  }
  return out;
}

namespace {

// One parser per thread for every record type. A parser keeps the capacity of the largest body it
// has read; after a large one it is dropped and the freed pages go back to the system, so a
// reload of a long race leaves no high-water mark behind.
constexpr size_t kKeptCapacity = 256 * 1024;

// Each parse overwrites the document of the one before on this thread, so no element may be kept
// after ReadRecords returns.
dom::parser& threadParser() {
  thread_local dom::parser parser;
  return parser;
}

// When the last large body was read (steady clock ticks); 0 once a trim has followed it.
std::atomic<std::chrono::steady_clock::rep> lastLargeBody{0};

// A destructor does this work so that it happens on each way out of ReadRecords, errors included.
// A body of up to 262,144 bytes leaves the parser in place for the next call.
struct ParserLease {
  size_t bodySize;
  ~ParserLease() {
    if (bodySize <= kKeptCapacity) return;
    // The old buffers must be freed before malloc_trim runs, or there would be nothing of theirs
    // to give back.
    threadParser() = dom::parser{};
    malloc_trim(0);
    // The lower bound of 1 keeps 0 free for its meaning of nothing left to trim.
    lastLargeBody = std::max<std::chrono::steady_clock::rep>(
        1, std::chrono::steady_clock::now().time_since_epoch().count());
  }
};

// Keys that records of many kinds carry. A body with keys the asked kind does not know and none of
// its own beyond these is another kind's answer (a sessions list where team standings were asked):
// read as records it would give rows of zeros, and be cached as such.
bool sharedKey(std::string_view key) {
  static constexpr std::string_view kShared[] = {"circuit_key", "date",          "date_end",
                                                 "date_start",  "driver_number", "gmt_offset",
                                                 "meeting_key", "session_key",   "year"};
  for (std::string_view k : kShared) {
    if (k == key) return true;
  }
  return false;
}

// Guards the kind check in ReadRecords: for a type whose table held shared keys only, a single
// unknown key would otherwise be enough to refuse a body.
template <class T>
bool hasOwnKeys() {
  for (const auto& f : fieldsOf<T>()) {
    if (!sharedKey(f.key)) return true;
  }
  return false;
}

}  // namespace

// Gives freed memory back a second time, once things have settled. When ParserLease trims, the
// records made from the body are still alive, so what is freed later can go back only here. True
// means that this call did the trim.
bool TrimAfterLargeBody(std::chrono::steady_clock::time_point now,
                        std::chrono::steady_clock::duration settled) {
  auto at = lastLargeBody.load();
  // Both sides are steady clock ticks: with a body read at 100 and settled at 30, a call at 120
  // does nothing and one at 130 trims.
  if (at == 0 || now.time_since_epoch().count() - at < settled.count()) return false;
  // Fails when another large body has been read since the load or another thread has taken this
  // trim; then this call leaves it.
  if (!lastLargeBody.compare_exchange_strong(at, 0)) return false;
  malloc_trim(0);
  return true;
}

// All or nothing: the first value or record that does not fit ends the call with an error, and the
// records read so far are dropped.
template <class T>
std::expected<std::vector<T>, Error> ReadRecords(std::string_view body) {
  ParserLease lease{body.size()};  // outlives every element read below
  dom::parser& parser = threadParser();
  std::string_view used;
  auto root = parseFirst(parser, body, used);
  if (!root) return std::unexpected(root.error());
  // A body of null counts as an empty list, not as an error.
  if (root->type() == dom::element_type::NULL_VALUE) return std::vector<T>{};
  if (root->type() != dom::element_type::ARRAY) {
    return std::unexpected(Error("want a JSON array of records, got " + describe(*root)));
  }
  dom::array arr = root->get_array().value_unsafe();
  const auto& fields = fieldsOf<T>();
  std::vector<T> out;
  out.reserve(arr.size());
  size_t record = 0;
  bool ownKeySeen = false, foreignKeySeen = false;
  for (dom::element el : arr) {
    if (el.type() != dom::element_type::OBJECT) {
      return std::unexpected(
          Error("record " + std::to_string(record) + ": want an object, got " + describe(el)));
    }
    // A key missing from the object leaves its member at the value set here. A key that comes
    // twice is read twice, and for a plain value the later one stays.
    T rec{};
    size_t hint = 0;
    size_t fieldIndex = 0;
    dom::object obj = el.get_object().value_unsafe();
    for (dom::key_value_pair kv : obj) {
      const Field<T>* f = findField(fields, kv.key, hint);
      if (!f) foreignKeySeen = true;
      if (f) {
        // The key alone counts, so a record whose own fields are all null still shows its kind.
        if (!ownKeySeen && !sharedKey(f->key)) ownKeySeen = true;
        Failure failure;
        if (!std::visit(Apply<T>{rec, kv.value, failure}, f->member)) {
          return std::unexpected(fieldError(used, record, kv.key, fieldIndex, failure));
        }
      }
      // Counts unknown keys too, because rawToken finds the field by its place among all keys.
      ++fieldIndex;
    }
    out.push_back(std::move(rec));
    ++record;
  }
  // Both signs are needed, so an empty array passes, and so do records that carry shared keys
  // only. For a sessions body read as ChampionshipTeam, meeting_key and session_key match but are
  // shared, and session_name is unknown, so it is refused. One own key in any record is enough to
  // accept the body.
  if (foreignKeySeen && !ownKeySeen && hasOwnKeys<T>()) {
    return std::unexpected(Error("records of another kind: none of the " + std::to_string(record) +
                                 " records has a field of the kind asked for"));
  }
  return out;
}

// The template is defined in this file only, so a record type needs its line here before code
// elsewhere can link against ReadRecords for it.
template std::expected<std::vector<Meeting>, Error> ReadRecords<Meeting>(std::string_view);
template std::expected<std::vector<Session>, Error> ReadRecords<Session>(std::string_view);
template std::expected<std::vector<Driver>, Error> ReadRecords<Driver>(std::string_view);
template std::expected<std::vector<ChampionshipDriver>, Error> ReadRecords<ChampionshipDriver>(
    std::string_view);
template std::expected<std::vector<ChampionshipTeam>, Error> ReadRecords<ChampionshipTeam>(
    std::string_view);
template std::expected<std::vector<SessionResult>, Error> ReadRecords<SessionResult>(
    std::string_view);
template std::expected<std::vector<Stint>, Error> ReadRecords<Stint>(std::string_view);
template std::expected<std::vector<Pit>, Error> ReadRecords<Pit>(std::string_view);
template std::expected<std::vector<Lap>, Error> ReadRecords<Lap>(std::string_view);
template std::expected<std::vector<Position>, Error> ReadRecords<Position>(std::string_view);
template std::expected<std::vector<Overtake>, Error> ReadRecords<Overtake>(std::string_view);
template std::expected<std::vector<RaceControl>, Error> ReadRecords<RaceControl>(std::string_view);
template std::expected<std::vector<Weather>, Error> ReadRecords<Weather>(std::string_view);
template std::expected<std::vector<TeamRadio>, Error> ReadRecords<TeamRadio>(std::string_view);

}  // namespace lapdeck::models
