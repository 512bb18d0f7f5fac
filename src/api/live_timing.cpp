// The client of the official live-timing stream: negotiate, WebSocket, subscribe, and the reader
// that folds the timing topics, on the network thread as they arrive, into a per-driver table and
// the session's state that the screen takes at its own pace.
#include "api/live_timing.hpp"

#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "api/client.hpp"
#include "api/log.hpp"
#include "api/net.hpp"
#include "api/transport_text.hpp"
#include "api/websocket.hpp"
#include "models/records.hpp"

namespace lapdeck::api {
namespace {

namespace dom = simdjson::dom;
using Element = dom::element;

// Sent, query-escaped, in both the classic negotiate and the classic connect request.
constexpr std::string_view kConnectionData = R"([{"name":"Streaming"}])";
// SignalR Core ends each JSON record with the byte 0x1e, so the three texts sent to that endpoint
// carry it. The classic ones do not.
constexpr std::string_view kCoreHandshake = "{\"protocol\":\"json\",\"version\":1}\x1e";
constexpr std::string_view kCorePing = "{\"type\":6}\x1e";
// One WebSocket message can hold several records; foldCoreFrame and checkCoreHandshake split at
// this byte.
constexpr char kRecordSeparator = '\x1e';

// ["Heartbeat","TimingData",...]
std::string topicList() {
  std::string list = "[";
  // A list still one character long is just "[", so the first topic gets no comma.
  for (std::string_view t : kLiveTopics)
    list += (list.size() > 1 ? ",\"" : "\"") + std::string(t) + "\"";
  return list + "]";
}
// The answer arrives as a frame with an "R" member, which foldClassicFrame reads.
std::string classicSubscribe() {
  return R"({"H":"Streaming","M":"Subscribe","A":[)" + topicList() + R"(],"I":1})";
}
// foldCoreFrame recognises the answer by the invocationId "1", so the two must change together.
std::string coreSubscribe() {
  return R"({"type":1,"invocationId":"1","target":"Subscribe","arguments":[)" + topicList() +
         "]}\x1e";
}

// By value: a reference into a temporary simdjson_result would dangle in a range-for.
dom::object asObject(Element e) {
  // Callers test the kind before they come here, so a value of the wrong kind is turned down
  // there.
  dom::object o;
  if (e.get_object().get(o) != simdjson::SUCCESS) return {};
  return o;
}
dom::array asArray(Element e) {
  dom::array a;
  if (e.get_array().get(a) != simdjson::SUCCESS) return {};
  return a;
}

dom::parser& threadParser() {
  // A parser reuses its memory, and each parse invalidates the elements of the one before.
  // Anything taken from a document must be folded or copied before the same thread parses again;
  // one parser per thread keeps threads apart.
  thread_local dom::parser parser;
  return parser;
}

// A JSON text unchanged, a number in its shortest decimal form, anything else as minified JSON.
std::string textForm(Element v) {
  // The switch has settled the kind, so value_unsafe is valid in each branch. A number sent as
  // 1.50 comes out as "1.5", a boolean as "true".
  switch (v.type()) {
    case dom::element_type::STRING:
      return models::SanitizeText(std::string_view(v.get_string().value_unsafe()));
    case dom::element_type::INT64:
      return std::to_string(v.get_int64().value_unsafe());
    case dom::element_type::UINT64:
      return std::to_string(v.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE: {
      char buf[64];
      // The shortest form of a double fits well within 64 characters, so the result code needs no
      // test.
      auto r = std::to_chars(buf, buf + sizeof buf, v.get_double().value_unsafe());
      return std::string(buf, r.ptr);
    }
    default:
      return models::SanitizeText(simdjson::minify(v));
  }
}

// A field's value, or nothing when "_deleted" named it.
using Field = const Element*;

// Calls f(key, value) for every field of `obj`, and f(key, nullptr) for every key its "_deleted"
// list names (texts, or integers for list indices). Stops at the first false.
template <class F>
bool forFields(Element obj, F&& f) {
  // Fields are handed over as they are met, so a false can come after others have already been
  // taken. Callers therefore decode into temporaries or a copy and store them after a true.
  for (auto field : asObject(obj)) {
    if (field.key == "_deleted") {
      if (field.value.is_null()) continue;
      if (!field.value.is_array()) return false;
      for (Element k : asArray(field.value)) {
        // {"_deleted":["Position",2]} leads to f("Position", nullptr) and f("2", nullptr).
        if (!k.is_string() && !k.is_int64()) return false;
        // The key is a temporary that lives until the call ends, so `f` must copy it to keep it.
        if (!f(textForm(k), nullptr)) return false;
      }
      continue;
    }
    // The pointer handed to `f` is to this local and is good for the one call.
    Element v = field.value;
    if (!f(field.key, &v)) return false;
  }
  return true;
}

// The member `key` of an object; nothing when absent or null.
std::optional<Element> member(Element obj, std::string_view key) {
  // at_key reports an absent key as an error, which is tested before the value is touched.
  auto m = asObject(obj).at_key(key);
  if (m.error() || m.value_unsafe().is_null()) return std::nullopt;
  return m.value_unsafe();
}

// A list index sent as a key: digits only.
std::optional<int64_t> scanIndex(std::string_view key) {
  int64_t v = 0;
  // "12" gives 12; "", "1a" and "-1" give nothing. The end pointer test is what turns down
  // trailing text.
  auto r = std::from_chars(key.data(), key.data() + key.size(), v);
  if (r.ec != std::errc() || r.ptr != key.data() + key.size() || v < 0) return std::nullopt;
  return v;
}

// The readers of one field: null leaves `out` as it is, a deleted field reads as empty, another
// kind fails.
bool readText(Field v, std::optional<std::string>& out) {
  // An empty optional afterwards means the message did not mention the field; one holding "" means
  // it was deleted. The folds rely on the difference to leave or clear the stored text.
  if (v == nullptr) {
    out.emplace();
    return true;
  }
  if (v->is_null()) return true;
  if (!v->is_string()) return false;
  out = models::SanitizeText(std::string_view(v->get_string().value_unsafe()));
  return true;
}
bool readText(Field v, std::string& out) {
  // Goes by way of an optional so that a null leaves the present text alone.
  std::optional<std::string> t;
  if (!readText(v, t)) return false;
  if (t) out = std::move(*t);
  return true;
}
bool readInt(Field v, std::optional<int64_t>& out) {
  if (v == nullptr) {
    out = 0;
    return true;
  }
  if (v->is_null()) return true;
  // A fraction or a number sent as text fails here, and the failure travels up until the whole
  // payload is turned down.
  if (!v->is_int64()) return false;
  out = v->get_int64().value_unsafe();
  return true;
}
bool readBool(Field v, std::optional<bool>& out) {
  if (v == nullptr) {
    out = false;
    return true;
  }
  if (v->is_null()) return true;
  if (!v->is_bool()) return false;
  out = v->get_bool().value_unsafe();
  return true;
}
// The "Value" of an object such as {"Value":"1:13.050","PersonalFastest":true}.
bool readValueOf(Field v, std::optional<std::string>& out, bool anyKind) {
  if (v == nullptr) {
    out.emplace();
    return true;
  }
  if (v->is_null()) return true;
  if (!v->is_object()) return false;
  // {"_deleted":["Value"]} inside the object empties the text as well, because forFields reports
  // it like a field.
  return forFields(*v, [&](std::string_view key, Field value) {
    if (key != "Value") return true;
    if (value == nullptr) {
      out.emplace();
    } else if (!value->is_null()) {
      // The interval may come as a number and is then taken in its text form; lap times pass
      // `anyKind` as false and must be texts.
      if (!anyKind && !value->is_string()) return false;
      out = textForm(*value);
    }
    return true;
  });
}

// One field of a TimingData line other than its sectors.
bool decodeLineField(std::string_view key, Field value, F1TimingLine& line) {
  // Takes a value of any kind, since textForm turns numbers into text.
  if (key == "GapToLeader") {
    if (value == nullptr) {
      line.GapToLeader.emplace();
    } else if (!value->is_null()) {
      line.GapToLeader = textForm(*value);
    }
    return true;
  }
  if (key == "IntervalToPositionAhead") {
    return readValueOf(value, line.IntervalToPositionAhead, true);
  }
  // A deleted position takes the car out of the order, as position 0 does.
  if (key == "Position") {
    // Written as text because the line keeps the position as sent; updateDriver turns it into the
    // number 0.
    if (value == nullptr) line.Position = "0";
    return value == nullptr || readText(value, line.Position);
  }
  // A deleted number leaves the field empty, and driverEntry then uses the driver key in its
  // place.
  if (key == "RacingNumber") return value == nullptr || readText(value, line.RacingNumber);
  if (key == "LastLapTime") return readValueOf(value, line.LastLapTime, false);
  if (key == "BestLapTime") return readValueOf(value, line.BestLapTime, false);
  if (key == "NumberOfLaps") return readInt(value, line.NumberOfLaps);
  if (key == "NumberOfPitStops") return readInt(value, line.NumberOfPitStops);
  if (key == "InPit") return readBool(value, line.InPit);
  if (key == "PitOut") return readBool(value, line.PitOut);
  if (key == "Stopped") return readBool(value, line.Stopped);
  if (key == "Retired") return readBool(value, line.Retired);
  // Unknown fields pass, so a field added by the service does not cost the rest of the message.
  return true;
}

// Entries of a map keyed by driver key (or list index); nothing for an entry "_deleted" names.
template <class T>
using Entries = std::vector<std::pair<std::string, std::optional<T>>>;

// A map from key to entry, each read by `decode`; keys such as "_kf" are the service's own.
template <class T, class D>
bool decodeEntries(Element v, Entries<T>& out, D&& decode) {
  // Null is an update with nothing in it and succeeds with no entries.
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  return forFields(v, [&](std::string_view key, Field value) {
    // Tested before the value is looked at below. The empty optional tells the folds to remove or
    // reset the entry.
    if (value == nullptr) {
      out.emplace_back(models::SanitizeText(key), std::nullopt);
      return true;
    }
    // A null entry is passed over rather than treated as a deletion.
    if (key.starts_with('_') || value->is_null()) return true;
    T entry;
    // One entry that does not decode fails the map; the folds then store nothing from it.
    if (!decode(*value, entry)) return false;
    out.emplace_back(models::SanitizeText(key), std::move(entry));
    return true;
  });
}

// A list sent whole (an array, which replaces what was stored) or in part (an object keyed by
// index).
template <class T>
struct ListUpdate {
  // Tells applyList to clear before it applies the items. A whole list without items is how a
  // deleted list is expressed.
  bool whole = false;
  std::vector<std::pair<int64_t, std::optional<T>>> items;
};

template <class T, class D>
bool decodeList(Element v, std::optional<ListUpdate<T>>& out, D&& decode) {
  // `out` stays unset, which leaves the stored list alone. An empty array, by contrast, comes out
  // as a whole list without items and clears it.
  if (v.is_null()) return true;
  ListUpdate<T> list;
  if (v.is_array()) {
    list.whole = true;
    int64_t i = 0;
    for (Element item : asArray(v)) {
      T entry;
      // A null item still takes its index, so in [a, null, b] the last keeps index 2. Its entry
      // has no fields set.
      if (!item.is_null() && !decode(item, entry)) return false;
      list.items.emplace_back(i++, std::move(entry));
    }
  } else {
    Entries<T> entries;
    if (!decodeEntries<T>(v, entries, decode)) return false;
    for (auto& [key, entry] : entries) {
      // Keys here must be list indices; any other key fails the list.
      auto index = scanIndex(key);
      if (!index) return false;
      list.items.emplace_back(*index, std::move(entry));
    }
  }
  out = std::move(list);
  return true;
}

// New indices past `cap` are dropped, or push out the oldest when `keepNewest`.
template <class T, class U, class Apply>
void applyList(std::map<int64_t, T>& stored, ListUpdate<U>& update, size_t cap, bool keepNewest,
               Apply&& apply) {
  // Has to come before the items, which then build the list from nothing.
  if (update.whole) stored.clear();
  for (auto& [index, entry] : update.items) {
    if (!entry) {
      stored.erase(index);
      continue;
    }
    auto it = stored.find(index);
    if (it == stored.end()) {
      // With a cap of 3 and 5, 6, 7 stored, index 8 goes in and 4 is skipped when `keepNewest`;
      // otherwise both are skipped. Indices already stored are still updated. The cap must be at
      // least 1, since begin() is read.
      if (stored.size() >= cap && (!keepNewest || index < stored.begin()->first)) continue;
      it = stored.emplace(index, T{}).first;
      // Reached over the cap only when keeping the newest. The new index is above the lowest, so
      // `it` is not the entry erased, and erasing another map entry leaves it valid.
      if (stored.size() > cap) stored.erase(stored.begin());
    }
    // A new entry starts from defaults and takes what the update names; an existing one is merged
    // the same way.
    apply(it->second, *entry);
  }
}

// In this and the other update types an unset optional means that the message said nothing about
// the field.
struct SegmentUpdate {
  std::optional<int64_t> Status;
};

bool decodeSegment(Element v, SegmentUpdate& seg) {
  if (!v.is_object()) return false;
  return forFields(v, [&](std::string_view key, Field value) {
    return key != "Status" || readInt(value, seg.Status);
  });
}

struct SectorUpdate {
  std::optional<std::string> Value, PreviousValue;
  std::optional<bool> OverallFastest, PersonalFastest;
  std::optional<ListUpdate<SegmentUpdate>> Segments;
};

bool decodeSector(Element v, SectorUpdate& sector) {
  if (!v.is_object()) return false;
  return forFields(v, [&](std::string_view key, Field value) {
    if (key == "Value") return readText(value, sector.Value);
    if (key == "PreviousValue") return readText(value, sector.PreviousValue);
    if (key == "OverallFastest") return readBool(value, sector.OverallFastest);
    if (key == "PersonalFastest") return readBool(value, sector.PersonalFastest);
    if (key != "Segments") return true;
    if (value == nullptr) {
      // A deleted "Segments" becomes an empty whole list, so applySegments clears the stored ones.
      sector.Segments.emplace().whole = true;
      return true;
    }
    return decodeList<SegmentUpdate>(*value, sector.Segments, decodeSegment);
  });
}

// A TimingData line: its plain fields and its sectors.
struct TimingUpdate {
  // Kept apart from the sectors because updateDriver takes the plain line, while applySectors
  // merges the nested lists afterwards.
  F1TimingLine line;
  std::optional<ListUpdate<SectorUpdate>> sectors;
};

bool decodeTiming(Element v, TimingUpdate& u) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  return forFields(v, [&](std::string_view key, Field value) {
    if (key != "Sectors") return decodeLineField(key, value, u.line);
    if (value == nullptr) {
      u.sectors.emplace().whole = true;
      return true;
    }
    return decodeList<SectorUpdate>(*value, u.sectors, decodeSector);
  });
}

// The two fields arrive independently: an update with just TotalLaps leaves the stored compound as
// it was.
struct StintUpdate {
  std::optional<std::string> Compound;
  std::optional<int64_t> TotalLaps;
};

bool decodeStint(Element v, StintUpdate& stint) {
  if (!v.is_object()) return false;
  return forFields(v, [&](std::string_view key, Field value) {
    if (key == "Compound") return readText(value, stint.Compound);
    if (key == "TotalLaps") return readInt(value, stint.TotalLaps);
    return true;
  });
}

// The racing number is used when the line makes a new driver entry; an existing entry keeps its
// own.
struct AppLine {
  std::string RacingNumber;
  std::optional<ListUpdate<StintUpdate>> Stints;
};

bool decodeAppLine(Element v, AppLine& line) {
  if (!v.is_object()) return false;
  return forFields(v, [&](std::string_view key, Field value) {
    if (key == "RacingNumber") return value == nullptr || readText(value, line.RacingNumber);
    if (key == "Stints") {
      if (value == nullptr) {
        line.Stints.emplace().whole = true;
        return true;
      }
      return decodeList<StintUpdate>(*value, line.Stints, decodeStint);
    }
    return true;
  });
}

// These lines stand at the top of the payload, not under "Lines", so foldDriverList calls
// decodeEntries directly.
struct DriverListLine {
  std::string RacingNumber;
  std::optional<std::string> Tla, TeamColour, TeamName;
};

bool decodeDriverListLine(Element v, DriverListLine& line) {
  if (!v.is_object()) return false;
  return forFields(v, [&](std::string_view key, Field value) {
    if (key == "RacingNumber") return value == nullptr || readText(value, line.RacingNumber);
    if (key == "Tla") return readText(value, line.Tla);
    if (key == "TeamColour") return readText(value, line.TeamColour);
    if (key == "TeamName") return readText(value, line.TeamName);
    return true;
  });
}

// A message is addressed by its list index, and a later update of the same index changes just the
// fields it names.
struct RaceControlUpdate {
  std::optional<std::string> Utc, Category, Flag, Message;
  std::optional<int64_t> Lap;
};

bool decodeRaceControl(Element v, RaceControlUpdate& m) {
  if (!v.is_object()) return false;
  return forFields(v, [&](std::string_view key, Field value) {
    if (key == "Utc") return readText(value, m.Utc);
    if (key == "Lap") return readInt(value, m.Lap);
    if (key == "Category") return readText(value, m.Category);
    if (key == "Flag") return readText(value, m.Flag);
    if (key == "Message") return readText(value, m.Message);
    return true;
  });
}

template <class T>
void set(T& field, std::optional<T>& value) {
  // Moves the value out, so each update can be applied once.
  if (value) field = std::move(*value);
}

// The stored entry under `num`, made when absent; nothing once the table is full.
LiveDriverData* driverEntry(LiveDrivers& drivers, const std::string& num,
                            const std::string& racingNumber) {
  // Looked up before the limit is tested, so a full table still takes updates for the drivers it
  // knows.
  auto it = drivers.find(num);
  if (it != drivers.end()) return &it->second;
  if (drivers.size() >= kMaxLiveDriverKeys) return nullptr;
  // Map entries do not move, so the returned pointer stays good while others are added and until
  // this one is erased.
  LiveDriverData& d = drivers[num];
  d.RacingNumber = racingNumber.empty() ? num : racingNumber;
  return &d;
}

// A driver key named in a topic's "_deleted": that topic's part of the entry is forgotten.
void forgetTiming(LiveDriverData& d) {
  // Starting from an empty entry resets timing fields without naming them, a newly added one
  // included. A field that another topic fills must be moved across here, or a timing deletion
  // would wipe it.
  LiveDriverData empty;
  empty.RacingNumber = d.RacingNumber;
  empty.Tla = std::move(d.Tla);
  empty.TeamColour = std::move(d.TeamColour);
  empty.TeamName = std::move(d.TeamName);
  empty.Stints = std::move(d.Stints);
  d = std::move(empty);
}

// The payload's "Lines" entries (TimingData and TimingAppData).
template <class T, class D>
bool decodeLines(Element v, Entries<T>& out, D&& decode) {
  if (!v.is_object()) return false;
  // A payload without "Lines" decodes as one with no entries, and the fold then reports no change.
  std::optional<Element> lines = member(v, "Lines");
  return !lines || decodeEntries<T>(*lines, out, decode);
}

// Indices past kMaxLiveSegments are dropped; a deleted one reads as not yet run.
void applySegments(std::vector<int64_t>& segments, ListUpdate<SegmentUpdate>& update) {
  if (update.whole) segments.clear();
  for (auto& [index, entry] : update.items) {
    if (index < 0 || index >= static_cast<int64_t>(kMaxLiveSegments)) continue;
    auto i = static_cast<size_t>(index);
    // Gaps are filled with 0: with two segments stored, a status for index 5 grows the list to
    // six, and 2 to 4 stay 0.
    if (i >= segments.size()) {
      // A deletion past the end has nothing to reset and must not grow the list.
      if (!entry) continue;
      segments.resize(i + 1, 0);
    }
    if (!entry) {
      // Reset in place, because erasing would shift the later segments to other indices.
      segments[i] = 0;
    } else {
      set(segments[i], entry->Status);
    }
  }
}

void applySectors(LiveDriverData& d, ListUpdate<SectorUpdate>& update) {
  // Sectors past the cap are dropped rather than pushing out earlier ones, since `keepNewest` is
  // false.
  applyList(d.Sectors, update, kMaxLiveSectors, false, [](LiveSector& sector, SectorUpdate& u) {
    set(sector.Value, u.Value);
    set(sector.PreviousValue, u.PreviousValue);
    set(sector.OverallFastest, u.OverallFastest);
    set(sector.PersonalFastest, u.PersonalFastest);
    if (u.Segments) applySegments(sector.Segments, *u.Segments);
  });
}

bool foldTimingData(LiveStreamData& state, Element v) {
  Entries<TimingUpdate> lines;
  // The payload is decoded completely before the table is touched, so one that fails leaves the
  // drivers as they were. The two folds after this one keep the same order.
  if (!decodeLines<TimingUpdate>(v, lines, decodeTiming)) return false;
  bool merged = false;
  for (auto& [num, update] : lines) {
    if (!update) {
      // Searched with find so that a deletion for an unknown key does not create an entry.
      auto it = state.Drivers.find(num);
      if (it != state.Drivers.end()) forgetTiming(it->second);
      merged = true;
      continue;
    }
    // False means that the table is full and the key is new; the line is then skipped and does not
    // count as a change.
    if (!updateDriver(state.Drivers, num, update->line)) continue;
    merged = true;
    // at cannot throw here, as updateDriver has just found or made the entry.
    if (update->sectors) applySectors(state.Drivers.at(num), *update->sectors);
  }
  return merged;
}

bool foldTimingAppData(LiveStreamData& state, Element v) {
  Entries<AppLine> lines;
  if (!decodeLines<AppLine>(v, lines, decodeAppLine)) return false;
  bool merged = false;
  for (auto& [num, line] : lines) {
    if (!line) {
      // Clears just the stints, which is what this topic fills; timing and names stay.
      if (auto it = state.Drivers.find(num); it != state.Drivers.end()) it->second.Stints.clear();
      merged = true;
      continue;
    }
    LiveDriverData* d = driverEntry(state.Drivers, num, line->RacingNumber);
    if (d == nullptr) continue;
    // Set before the stints are looked at, because driverEntry may have added a driver, which is a
    // change by itself.
    merged = true;
    if (!line->Stints) continue;
    applyList(d->Stints, *line->Stints, kMaxLiveStints, false,
              [](LiveStint& stint, StintUpdate& u) {
                set(stint.Compound, u.Compound);
                set(stint.TotalLaps, u.TotalLaps);
              });
  }
  return merged;
}

bool foldDriverList(LiveStreamData& state, Element v) {
  Entries<DriverListLine> lines;
  if (!decodeEntries<DriverListLine>(v, lines, decodeDriverListLine)) return false;
  bool merged = false;
  for (auto& [num, line] : lines) {
    if (!line) {
      if (auto it = state.Drivers.find(num); it != state.Drivers.end()) {
        // Clears the names but keeps the entry, as the timing topics fill it too.
        it->second.Tla.clear();
        it->second.TeamColour.clear();
        it->second.TeamName.clear();
      }
      merged = true;
      continue;
    }
    LiveDriverData* d = driverEntry(state.Drivers, num, line->RacingNumber);
    if (d == nullptr) continue;
    merged = true;
    set(d->Tla, line->Tla);
    set(d->TeamColour, line->TeamColour);
    set(d->TeamName, line->TeamName);
  }
  return merged;
}

// Marks are read from each message once, in index order, as it first arrives: the list keeps
// only the newest messages, the marks the whole session's.
void readMarks(LiveSessionState& session, const ListUpdate<RaceControlUpdate>& update) {
  // A list sent whole is read from its start again. With MarksRead at -1, index 0 counts as new;
  // without the reset its messages would be passed over as already read.
  if (update.whole) {
    session.Marks.clear();
    session.MarksRead = -1;
  }
  std::vector<std::pair<int64_t, const std::string*>> fresh;
  for (const auto& [index, entry] : update.items) {
    // An index at or below the last one read is passed over, so a message sent again does not
    // count its penalty twice.
    if (entry && entry->Message && index > session.MarksRead) {
      fresh.emplace_back(index, &*entry->Message);
    }
  }
  // Keys of a partial list need not come in index order, and order matters: a penalty must be
  // added before the message that says it was served takes it off.
  std::sort(fresh.begin(), fresh.end());
  for (const auto& [index, message] : fresh) {
    applyRaceControlMarks(session.Marks, *message);
    session.MarksRead = index;
  }
}

bool foldRaceControl(LiveStreamData& state, Element v) {
  if (!v.is_object()) return false;
  std::optional<ListUpdate<RaceControlUpdate>> messages;
  bool ok = forFields(v, [&](std::string_view key, Field value) {
    if (key != "Messages") return true;
    if (value == nullptr) {
      // A deleted "Messages" acts as an empty whole list: it clears the messages and, through
      // readMarks, the marks.
      messages.emplace().whole = true;
      return true;
    }
    return decodeList<RaceControlUpdate>(*value, messages, decodeRaceControl);
  });
  if (!ok) return false;
  if (messages) {
    // Must run before applyList, which moves the texts out of the update.
    readMarks(state.Session, *messages);
    applyList(state.Session.RaceControl, *messages, kMaxLiveRaceControlMessages, true,
              [](LiveRaceControlMessage& m, RaceControlUpdate& u) {
                set(m.Utc, u.Utc);
                set(m.Lap, u.Lap);
                set(m.Category, u.Category);
                set(m.Flag, u.Flag);
                set(m.Message, u.Message);
              });
  }
  return true;
}

// A session-level topic: every field decodes into a copy, which replaces the stored state only
// when the whole payload decoded.
template <class F>
bool foldSessionFields(LiveStreamData& state, Element v, F&& field) {
  if (!v.is_object()) return false;
  // The readers write while they decode. Working on a copy means that a failure at the third field
  // leaves no trace of the first two.
  LiveSessionState next = state.Session;
  if (!forFields(v, [&](std::string_view key, Field value) { return field(next, key, value); })) {
    return false;
  }
  state.Session = std::move(next);
  return true;
}

bool foldSessionInfo(LiveStreamData& state, Element v) {
  return foldSessionFields(state, v, [](LiveSessionState& s, std::string_view key, Field value) {
    if (key == "Name") return readText(value, s.SessionName);
    if (key == "GmtOffset") return readText(value, s.GmtOffset);
    // The SessionStatus topic writes the same field, so the later message of either topic wins.
    if (key == "SessionStatus") return readText(value, s.Status);
    if (key != "Meeting") return true;
    if (value == nullptr) {
      s.MeetingName.clear();
      return true;
    }
    if (value->is_null()) return true;
    if (!value->is_object()) return false;
    // A meeting that comes without a name leaves the stored name alone.
    return forFields(*value, [&](std::string_view k, Field name) {
      return k != "Name" || readText(name, s.MeetingName);
    });
  });
}

// A reading as text; a number is taken in its text form.
bool readReading(Field v, std::string& out) {
  // Null, deletion and text are left to readText, so a reading follows the same rules as the other
  // texts.
  if (v != nullptr && (v->is_number())) {
    out = textForm(*v);
    return true;
  }
  return readText(v, out);
}

bool foldWeather(LiveStreamData& state, Element v) {
  return foldSessionFields(state, v, [](LiveSessionState& s, std::string_view key, Field value) {
    // Part of the copy foldSessionFields made, so a reading that fails undoes those before it in
    // the same message.
    LiveWeather& w = s.Weather;
    if (key == "AirTemp") return readReading(value, w.AirTemp);
    if (key == "TrackTemp") return readReading(value, w.TrackTemp);
    if (key == "Humidity") return readReading(value, w.Humidity);
    if (key == "Rainfall") return readReading(value, w.Rainfall);
    if (key == "WindSpeed") return readReading(value, w.WindSpeed);
    if (key == "WindDirection") return readReading(value, w.WindDirection);
    return true;
  });
}

bool foldSessionTopic(LiveStreamData& state, std::string_view topic, Element v) {
  if (topic == "TrackStatus") {
    return foldSessionFields(state, v, [](LiveSessionState& s, std::string_view key, Field value) {
      if (key == "Status") return readText(value, s.TrackStatus);
      if (key == "Message") return readText(value, s.TrackMessage);
      return true;
    });
  }
  if (topic == "SessionStatus") {
    return foldSessionFields(state, v, [](LiveSessionState& s, std::string_view key, Field value) {
      return key != "Status" || readText(value, s.Status);
    });
  }
  if (topic == "LapCount") {
    return foldSessionFields(state, v, [](LiveSessionState& s, std::string_view key, Field value) {
      // Stays empty when the value fails, is null or belongs to another key, so the set that
      // follows then changes nothing.
      std::optional<int64_t> n;
      bool ok = true;
      if (key == "CurrentLap") {
        ok = readInt(value, n);
        set(s.CurrentLap, n);
      } else if (key == "TotalLaps") {
        ok = readInt(value, n);
        set(s.TotalLaps, n);
      }
      return ok;
    });
  }
  if (topic == "ExtrapolatedClock") {
    return foldSessionFields(state, v, [](LiveSessionState& s, std::string_view key, Field value) {
      if (key == "Utc") return readText(value, s.ClockUtc);
      if (key == "Remaining") return readText(value, s.Remaining);
      if (key != "Extrapolating") return true;
      std::optional<bool> b;
      // The failure is returned before anything is stored, and foldSessionFields then drops the
      // copy.
      if (!readBool(value, b)) return false;
      set(s.Extrapolating, b);
      return true;
    });
  }
  if (topic == "SessionInfo") return foldSessionInfo(state, v);
  if (topic == "WeatherData") return foldWeather(state, v);
  // An unknown topic changes nothing and is no reason for a snapshot.
  return false;
}

// One topic's payload; true when it changed what a snapshot shows.
bool foldElement(LiveStreamData& state, std::string_view topic, Element v) {
  // A topic with a null payload carries no state and leaves what is stored.
  if (v.is_null()) return false;
  if (topic == "TimingData") return foldTimingData(state, v);
  if (topic == "TimingAppData") return foldTimingAppData(state, v);
  if (topic == "DriverList") return foldDriverList(state, v);
  if (topic == "RaceControlMessages") return foldRaceControl(state, v);
  if (topic == "Heartbeat") {
    // Only the countdown's reference: no reason for a snapshot of its own.
    foldSessionFields(state, v, [](LiveSessionState& s, std::string_view key, Field value) {
      return key != "Utc" || readText(value, s.ServerUtc);
    });
    return false;
  }
  return foldSessionTopic(state, topic, v);
}

// A feed message's argument list: [topic, payload, ...].
bool foldFeedArguments(LiveStreamData& state, Element args) {
  if (!args.is_array()) return false;
  auto list = asArray(args);
  // Makes both at calls below valid; arguments after the second are not read.
  if (list.size() < 2) return false;
  Element topic = list.at(0).value_unsafe();
  if (!topic.is_string()) return false;
  return foldElement(state, topic.get_string().value_unsafe(), list.at(1).value_unsafe());
}

// The subscribe result: one entry per topic.
bool foldInitial(LiveStreamData& state, Element v) {
  if (!v.is_object()) return false;
  bool merged = false;
  // The fold stands to the left of ||, so each topic is folded even after an earlier one has
  // reported a change.
  for (auto entry : asObject(v)) merged = foldElement(state, entry.key, entry.value) || merged;
  return merged;
}

std::string timestampNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills a buffer of the caller's own, where localtime would share one between
  // threads.
  localtime_r(&t, &tm);
  char buf[96];
  // tm counts years from 1900 and months from 0.
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void logReadError(const LiveConfig& config, const std::string& cause) {
  std::string text = "WS Read Error: " + cause;
  // The hook gets the text without a timestamp; the time is put in front just for the log.
  if (config.logLine) {
    config.logLine(text);
    return;
  }
  LogLine(timestampNow() + " " + text);
}

std::string durationText(std::chrono::milliseconds d) {
  // 30,000 ms reads "30 s", while 1,500 ms stays "1500 ms" rather than losing its half second.
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

std::optional<std::string> oversized(std::string_view message) {
  // A message of exactly the limit still passes.
  if (message.size() <= kMaxLiveMessageBytes) return std::nullopt;
  return "live message of " + std::to_string(message.size()) + " bytes is over the " +
         std::to_string(kMaxLiveMessageBytes >> 20) + " MiB limit";
}

std::string httpBase(const LiveEndpoint& e) {
  return HttpUrl{.secure = e.secure, .host = e.host, .port = e.port}.origin();
}

// Cookies set by the negotiate reply go back with the WebSocket handshake, one header for each;
// those CookieTextForm gives nothing for are left out.
api::Headers handshakeHeaders(const api::HttpResponse& reply) {
  api::Headers headers;
  for (const std::string& setCookie : reply.HeaderValues("Set-Cookie")) {
    if (auto cookie = api::CookieTextForm(setCookie)) headers.emplace_back("Cookie", *cookie);
  }
  headers.emplace_back("User-Agent", "BestHTTP");
  return headers;
}

api::WebSocketOptions socketOptions(const LiveConfig& config, api::Headers headers) {
  api::WebSocketOptions o;
  o.headers = std::move(headers);
  o.handshakeTimeout = config.handshakeTimeout;
  return o;
}

// The token of a negotiate reply under `key`; an error when the body does not decode or holds none.
std::expected<std::string, Error> negotiateToken(const api::HttpResponse& reply,
                                                 std::string_view key, std::string_view what) {
  // Part of each error below, because the callers do not judge the status by themselves.
  std::string status = " (status " + std::to_string(reply.status) + ")";
  auto doc = threadParser().parse(reply.body);
  // The error is tested first, since value_unsafe means nothing when parsing failed.
  if (doc.error() || !doc.value_unsafe().is_object()) {
    std::string why = doc.error() ? simdjson::error_message(doc.error()) : "not a JSON object";
    return std::unexpected(Error("invalid " + std::string(what) + " reply" + status + ": " + why));
  }
  auto token = asObject(doc.value_unsafe()).at_key(key);
  // A token of the wrong kind gets its own message. Past this point it is absent, null or a text,
  // so get_string in the next test is valid.
  if (!token.error() && !token.value_unsafe().is_null() && !token.value_unsafe().is_string()) {
    return std::unexpected(Error("invalid " + std::string(what) + " reply" + status + ": " +
                                 std::string(key) + " is not a text"));
  }
  if (token.error() || token.value_unsafe().is_null() ||
      token.value_unsafe().get_string().value_unsafe().empty()) {
    return std::unexpected(
        Error(std::string(what) + " reply holds no " + std::string(key) + status));
  }
  // Copied out, because the text belongs to the thread's parser and the next parse overwrites it.
  return std::string(token.value_unsafe().get_string().value_unsafe());
}

}  // namespace

// Made by the connect functions once subscribing has been sent, and used up by RunLiveReader,
// which folds `pending`, reads `ws` and closes it. `protocol` decides how each message is taken
// apart.
struct LiveSession {
  enum class Protocol { Classic, Core };
  std::unique_ptr<api::WebSocket> ws;
  Protocol protocol = Protocol::Classic;
  std::string pending;  // records that came with the handshake reply, folded first
};

namespace {

std::expected<LiveSessionRef, Error> connectClassic(const api::HttpResponse& reply,
                                                    const std::string& token,
                                                    const LiveConfig& config) {
  // The token is escaped because characters such as "+" and "&" would change meaning in a query.
  std::string target = "/signalr/connect?clientProtocol=1.5&transport=webSockets&connectionToken=" +
                       api::QueryEscape(token) +
                       "&connectionData=" + api::QueryEscape(kConnectionData);
  const LiveEndpoint& e = config.endpoint;
  auto ws = api::WebSocket::Dial(e.host, e.port, e.secure, target,
                                 socketOptions(config, handshakeHeaders(reply)));
  if (!ws) return std::unexpected(ws.error());
  // Sent as soon as the socket is open; the reader takes the answer as an ordinary frame later.
  if (auto w = (*ws)->WriteText(classicSubscribe()); !w) return std::unexpected(w.error());
  return std::make_shared<LiveSession>(std::move(*ws), LiveSession::Protocol::Classic,
                                       std::string());
}

std::expected<LiveSessionRef, Error> connectClassicEndpoint(const api::HttpClient& http,
                                                            const LiveConfig& config) {
  api::HttpRequest req;
  req.url = httpBase(config.endpoint) + "/signalr/negotiate?clientProtocol=1.5&connectionData=" +
            api::QueryEscape(kConnectionData);
  req.timeout = config.negotiateTimeout;
  auto reply = http.Do(req);
  if (!reply) return std::unexpected(reply.error());
  // The status is not inspected: a token is enough to go on.
  auto token = negotiateToken(*reply, "ConnectionToken", "negotiate");
  if (!token) return std::unexpected(token.error());
  return connectClassic(*reply, *token, config);
}

// The handshake reply is the first record; records after it belong to the stream.
std::expected<std::string, Error> checkCoreHandshake(const std::string& reply) {
  size_t end = reply.find(kRecordSeparator);
  // Without a separator `end` is npos, and substr takes the whole reply.
  std::string_view first = std::string_view(reply).substr(0, end);
  auto doc = threadParser().parse(first.data(), first.size());
  if (doc.error() || !doc.value_unsafe().is_object()) {
    return std::unexpected(Error("invalid signalrcore handshake reply"));
  }
  auto error = asObject(doc.value_unsafe()).at_key("error");
  // "{}" is the reply of a server that agrees; an "error" member of whatever kind means refusal.
  if (!error.error()) {
    return std::unexpected(
        Error("signalrcore handshake refused: " + textForm(error.value_unsafe())));
  }
  // A reply of "{}", a separator and one more record returns that record with its own separator,
  // ready for foldCoreFrame.
  return end == std::string::npos ? std::string() : reply.substr(end + 1);
}

std::expected<LiveSessionRef, Error> connectCore(const api::HttpClient& http,
                                                 const LiveConfig& config) {
  api::HttpRequest req;
  req.method = "POST";
  req.url = httpBase(config.endpoint) + "/signalrcore/negotiate?negotiateVersion=1";
  req.timeout = config.negotiateTimeout;
  auto reply = http.Do(req);
  if (!reply) return std::unexpected(reply.error());
  // The lookup is by exact spelling: this endpoint writes a small "c", the classic one a capital.
  auto token = negotiateToken(*reply, "connectionToken", "signalrcore negotiate");
  if (!token) return std::unexpected(token.error());

  const LiveEndpoint& e = config.endpoint;
  auto ws =
      api::WebSocket::Dial(e.host, e.port, e.secure, "/signalrcore?id=" + api::QueryEscape(*token),
                           socketOptions(config, handshakeHeaders(*reply)));
  if (!ws) return std::unexpected(ws.error());
  // The order of the next steps is fixed by the protocol: the handshake goes out, its answer is
  // checked, and after that the subscription may follow.
  if (auto w = (*ws)->WriteText(kCoreHandshake); !w) return std::unexpected(w.error());
  auto answer = (*ws)->ReadFor(config.handshakeTimeout);
  if (!answer) return std::unexpected(answer.error());
  // Checked before parsing, as the reader does for the messages that follow.
  if (auto big = oversized(*answer)) return std::unexpected(Error(*big));
  auto rest = checkCoreHandshake(*answer);
  if (!rest) return std::unexpected(rest.error());
  if (auto w = (*ws)->WriteText(coreSubscribe()); !w) return std::unexpected(w.error());
  (*ws)->SetKeepalive(std::string(kCorePing), config.pingInterval);
  // The rest of the handshake answer goes along, since those records will not be sent again.
  return std::make_shared<LiveSession>(std::move(*ws), LiveSession::Protocol::Core,
                                       std::move(*rest));
}

// Leading blanks skipped, characters after the number ignored.
std::optional<int64_t> scanInt(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  // One sign only: from_chars would take the "-" of "+-5".
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  int64_t v = 0;
  // "+5" gives 5, "12abc" gives 12, and "abc" or an empty text gives nothing.
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The car numbers a message names: "CAR 87 (BEA)", "CARS 30 (LAW) AND 87 (BEA)", "CARS 27
// (HUL), 43 (COL) AND 5 (BOR)". A number counts when a code in brackets follows it, or "CAR "
// comes right before it.
std::vector<std::string> carsNamed(std::string_view text) {
  std::vector<std::string> cars;
  // Expects capitals, which applyRaceControlMarks provides. "CARS" is found by the same search,
  // and digits before the first match are not looked at.
  size_t from = text.find("CAR");
  if (from == std::string_view::npos) return cars;
  for (size_t i = from; i < text.size(); ++i) {
    // A number counts from its first digit, and not when a capital letter is glued to its front:
    // the 4 in "TURN4" is passed over.
    if (!isDigit(text[i]) || (i > 0 && (isDigit(text[i - 1]) || isUpper(text[i - 1])))) continue;
    size_t end = i;
    while (end < text.size() && isDigit(text[end])) ++end;
    std::string_view rest = text.substr(end);
    bool coded = false;
    if (rest.starts_with(" (")) {
      size_t close = rest.find(')');
      // In " (BEA)" the bracket closes at 5 and positions 2 to 4 must be capitals. " ()" closes at
      // 2 and holds no code.
      coded = close != std::string_view::npos && close > 2 &&
              std::all_of(rest.begin() + 2, rest.begin() + close, isUpper);
    }
    bool afterCar = i >= 4 && text.substr(i - 4, 4) == "CAR ";
    std::string number(text.substr(i, end - i));
    // Numbers of more than three digits are no car numbers, and a car named twice is listed once,
    // so a mark is applied to it once.
    if ((coded || afterCar) && end - i <= 3 &&
        std::find(cars.begin(), cars.end(), number) == cars.end()) {
      cars.push_back(std::move(number));
    }
    // The loop's own step then skips the character after the number, which is not a digit.
    i = end;
  }
  return cars;
}

// The N of "N SECOND TIME PENALTY" (or "N SECOND STOP/GO"); 0 when absent.
int64_t penaltySeconds(std::string_view text) {
  size_t at = text.find(" SECOND ");
  if (at == std::string_view::npos) return 0;
  size_t start = at;
  while (start > 0 && isDigit(text[start - 1])) --start;
  int64_t n = 0;
  // For "10 SECOND TIME PENALTY" the walk back stops at the 1 and `n` becomes 10. Without digits
  // from_chars fails and leaves 0.
  std::from_chars(text.data() + start, text.data() + at, n);
  return n;
}

void applyMark(LiveCarMarks& m, std::string_view text) {
  auto has = [&](std::string_view what) { return text.find(what) != std::string_view::npos; };
  // Stops at zero, as a message can lift something that was never counted here.
  auto less = [](int64_t& n, int64_t by) { n = std::max<int64_t>(0, n - by); };
  bool driveThrough = has("DRIVE THROUGH") || has("DRIVE-THROUGH");
  bool stopGo = has("STOP/GO") || has("STOP GO") || has("STOP AND GO");
  // Tested first because it also contains "PENALTY"; further down, a served penalty would be added
  // instead of taken off.
  if (has("PENALTY SERVED")) {
    if (driveThrough) {
      less(m.DriveThroughs, 1);
    } else if (stopGo) {
      less(m.StopGos, 1);
    } else if (has("TIME PENALTY")) {
      less(m.TimePenalty, penaltySeconds(text));
    }
  } else if (has("NO FURTHER ACTION") || has("NO FURTHER INVESTIGATION")) {
    m.Investigated = false;
  } else if (has("PENALTY") && !has("PENALTY POINT")) {
    // A decided penalty also ends the investigation. Messages with "PENALTY POINT" do not come
    // this way.
    m.Investigated = false;
    if (driveThrough) {
      ++m.DriveThroughs;
    } else if (stopGo) {
      ++m.StopGos;
    } else if (has("TIME PENALTY")) {
      // Time penalties add up: 5 s and then 10 s make 15, and serving the 10 leaves 5.
      m.TimePenalty += penaltySeconds(text);
    }
  } else if (has("UNDER INVESTIGATION") || has("WILL BE INVESTIGATED")) {
    m.Investigated = true;
  } else if (has("REINSTATED")) {
    // Tested ahead of " DELETED", so a message holding both words takes a deletion back rather
    // than adding one.
    less(m.DeletedTimes, 1);
  } else if (has(" DELETED")) {
    ++m.DeletedTimes;
  }
}

}  // namespace

// Shared, because the reader's ReadPacer keeps its own hold on the signal.
LiveStreamQueue::LiveStreamQueue() : signal_(std::make_shared<tui::Signal>()) {}

// True just when the flag goes from taken to fresh, so one untaken snapshot raises the signal
// once. Call it with the lock held.
bool LiveStreamQueue::markFresh() { return !std::exchange(fresh_, true); }

// Replaces the state outright, where Fold changes it in place. Waking a waiter and raising the
// signal happen after the lock is released, so whoever wakes does not run straight into it.
bool LiveStreamQueue::Offer(const LiveStreamData& data) {
  bool raise = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    latest_ = data;  // into the storage of the one it replaces
    raise = markFresh();
  }
  ready_.notify_one();
  if (raise) signal_->Raise();
  return true;
}

// `change` runs under the lock: it should be short, and it must not call the queue, whose mutex
// would block it for good. The result says whether the queue is open, not whether something
// changed.
bool LiveStreamQueue::Fold(const std::function<bool(LiveStreamData&)>& change) {
  bool raise = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    // What `change` wrote stays in the state even so, and goes out with the next snapshot; the
    // heartbeat's time travels this way.
    if (!change(latest_)) return true;
    raise = markFresh();
  }
  // Told once until taken: a stream faster than the screen costs no more wake-ups than a frame.
  if (raise) {
    ready_.notify_one();
    signal_->Raise();
  }
  return true;
}

// Clears what an earlier stream left behind. It does not reopen a closed queue.
void LiveStreamQueue::Restart() {
  std::lock_guard lock(mu_);
  latest_ = {};
  fresh_ = false;
}

std::optional<LiveStreamData> LiveStreamQueue::Poll() {
  std::lock_guard lock(mu_);
  if (closed_ || !fresh_) return std::nullopt;
  fresh_ = false;
  // A copy: the state stays here because later messages carry just changes and are folded onto it.
  return latest_;
}

std::optional<LiveStreamData> LiveStreamQueue::Take() {
  std::unique_lock lock(mu_);
  // The predicate covers both a spurious wake-up and a snapshot that was ready before the wait
  // began.
  ready_.wait(lock, [&] { return closed_ || fresh_; });
  // Closing wins over a snapshot that is still waiting.
  if (closed_) return std::nullopt;
  fresh_ = false;
  return latest_;
}

std::optional<LiveStreamData> LiveStreamQueue::TakeFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // False means the time ran out with nothing new, and the caller gets the same empty result as
  // from a closed queue.
  if (!ready_.wait_for(lock, limit, [&] { return closed_ || fresh_; })) return std::nullopt;
  if (closed_) return std::nullopt;
  fresh_ = false;
  return latest_;
}

void LiveStreamQueue::Close() {
  {
    std::lock_guard lock(mu_);
    // Final for this queue: from here on Offer and Fold return false and the takers return
    // nothing.
    closed_ = true;
    fresh_ = false;
    latest_ = {};
  }
  // All waiters must wake, as none of them will get another snapshot.
  ready_.notify_all();
  // Raised without asking markFresh, so that a listener waiting on the signal learns of the end
  // even if a snapshot was already announced.
  signal_->Raise();
}

size_t LiveStreamQueue::Size() const {
  std::lock_guard lock(mu_);
  // At most one snapshot is waiting, because new data goes into the same one.
  return fresh_ ? 1 : 0;
}

std::expected<LiveEndpoint, Error> ParseLiveEndpoint(std::string_view base) {
  auto url = ParseHttpUrl(base);
  if (!url) {
    // The messages name the kind of fault without quoting the address.
    switch (url.error()) {
      case UrlFault::BadPort:
        return std::unexpected(Error("invalid port in live-timing address"));
      case UrlFault::BadHost:
        return std::unexpected(Error("live-timing address has no host"));
      default:
        return std::unexpected(Error("live-timing address must start with http:// or https://"));
    }
  }
  LiveEndpoint e;
  // Only the origin is kept; the connect functions add paths of their own.
  e.secure = url->secure;
  e.host = url->host;
  e.port = url->port;
  return e;
}

void applyRaceControlMarks(std::map<std::string, LiveCarMarks>& marks, std::string_view message) {
  std::string text(message);
  // The words looked for are in capitals, so the message is raised to match.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& car : carsNamed(text)) {
    auto it = marks.find(car);
    if (it == marks.end()) {
      // A full table turns away new cars, while those already marked are still updated.
      if (marks.size() >= kMaxLiveMarkedCars) continue;
      it = marks.emplace(car, LiveCarMarks{}).first;
    }
    // The whole text is applied to each car it names, so "CARS 30 (LAW) AND 87 (BEA) UNDER
    // INVESTIGATION" marks both.
    applyMark(it->second, text);
    // A car with nothing left against it is removed, which also frees its place under the limit.
    if (it->second.Empty()) marks.erase(it);
  }
}

bool updateDriver(LiveDrivers& drivers, const std::string& num, const F1TimingLine& line) {
  LiveDriverData* entry = driverEntry(drivers, num, line.RacingNumber);
  if (entry == nullptr) return false;
  if (!line.Position.empty()) {
    // A text that is no number leaves the old position standing.
    if (auto p = scanInt(line.Position)) entry->Position = *p;
  }
  // Here and below a set optional is copied even when it holds "", 0 or false: that is how a
  // deleted field clears the stored one.
  if (line.GapToLeader) entry->GapToLeader = *line.GapToLeader;
  if (line.IntervalToPositionAhead) entry->Interval = *line.IntervalToPositionAhead;
  if (line.LastLapTime) entry->LastLapTime = *line.LastLapTime;
  if (line.BestLapTime) entry->BestLapTime = *line.BestLapTime;
  if (line.NumberOfLaps) entry->NumberOfLaps = *line.NumberOfLaps;
  if (line.NumberOfPitStops) entry->NumberOfPitStops = *line.NumberOfPitStops;
  if (line.InPit) entry->InPit = *line.InPit;
  if (line.PitOut) entry->PitOut = *line.PitOut;
  if (line.Stopped) entry->Stopped = *line.Stopped;
  if (line.Retired) entry->Retired = *line.Retired;
  return true;
}

bool foldTopic(LiveStreamData& state, std::string_view topic, std::string_view payload) {
  auto doc = threadParser().parse(payload.data(), payload.size());
  if (doc.error()) return false;
  return foldElement(state, topic, doc.value_unsafe());
}

bool foldClassicFrame(LiveStreamData& state, std::string_view frame, bool* updated) {
  auto doc = threadParser().parse(frame.data(), frame.size());
  if (doc.error()) return false;
  Element root = doc.value_unsafe();
  if (!root.is_object()) return false;
  // The two results are kept apart: the initial state counts as a change, but `updated` reports
  // live feed messages alone.
  bool merged = false;
  if (auto r = member(root, "R")) merged = foldInitial(state, *r);
  bool fed = false;
  if (auto m = member(root, "M"); m && m->is_array()) {
    for (Element item : asArray(*m)) {
      if (!item.is_object()) continue;
      // The fold comes before || so that later messages of the frame are folded whatever the
      // earlier ones gave.
      if (auto a = member(item, "A")) fed = foldFeedArguments(state, *a) || fed;
    }
  }
  if (updated != nullptr) *updated = fed;
  return merged || fed;
}

CoreFoldResult foldCoreFrame(LiveStreamData& state, std::string_view frame) {
  CoreFoldResult result;
  while (!frame.empty()) {
    size_t end = frame.find(kRecordSeparator);
    // A last record without a separator is read as well.
    std::string_view record = frame.substr(0, end);
    // Done before any of the continues below, so the loop moves on whatever the record holds.
    frame.remove_prefix(end == std::string_view::npos ? frame.size() : end + 1);
    if (record.empty()) continue;
    auto doc = threadParser().parse(record.data(), record.size());
    // A record that does not parse is skipped, and the others of the frame still count.
    if (doc.error() || !doc.value_unsafe().is_object()) continue;
    Element root = doc.value_unsafe();
    auto type = member(root, "type");
    if (!type || !type->is_int64()) continue;
    // In SignalR Core's protocol 1 is a call from the server, 3 the result of a call, and 7 a
    // close. Pings, type 6, reach the default.
    switch (type->get_int64().value_unsafe()) {
      case 1: {
        auto target = member(root, "target");
        if (!target || !target->is_string() || target->get_string().value_unsafe() != "feed") {
          break;
        }
        if (auto args = member(root, "arguments"); args && foldFeedArguments(state, *args)) {
          result.merged = result.updated = true;
        }
        break;
      }
      case 3: {
        auto id = member(root, "invocationId");
        // Matches the id sent by coreSubscribe; a result for another id is not the initial state.
        if (!id || !id->is_string() || id->get_string().value_unsafe() != "1") break;
        if (auto r = member(root, "result"))
          result.merged = foldInitial(state, *r) || result.merged;
        break;
      }
      case 7: {
        auto error = member(root, "error");
        // Set even when no reason was given, because its presence is what tells the reader that
        // the stream is closed.
        result.closed = error ? textForm(*error) : std::string();
        // Records after a close are not read, but what was folded before it stays.
        return result;
      }
      default:
        break;
    }
  }
  return result;
}

std::expected<LiveSessionRef, Error> ConnectToF1LiveTiming(const LiveConfig& config) {
  api::HttpClient http(config.negotiateTimeout);
  // The current endpoint first: the classic one now refuses everyone and is only a fallback.
  auto core = connectCore(http, config);
  if (core) return core;
  auto classic = connectClassicEndpoint(http, config);
  if (classic) return classic;
  // Both causes are kept, since the classic endpoint's error alone would hide why the current one
  // failed.
  return std::unexpected(Error::Wrap(
      "current endpoint: " + core.error().Message() + "; classic endpoint", classic.error()));
}

namespace {

// When the next read of the connection is worth making. While messages come faster than the screen
// takes them, those of one frame are read together just before it takes them, in one wake-up of the
// network thread instead of one each; a slow stream is read as each message comes.
class ReadPacer {
  using Clock = std::chrono::steady_clock;

 public:
  explicit ReadPacer(std::shared_ptr<tui::Signal> signal) : signal_(std::move(signal)) {}

  void Noted(Clock::time_point at) {
    // Judged by the last gap alone, so one pause of 40 ms or more goes back to reading at once.
    fast_ = at - last_ < kFastGap;
    last_ = at;
  }

  Clock::time_point operator()() const {
    const auto now = Clock::now();
    if (!fast_) return now;
    // Held: nobody looks, but a recording's arrival times stay close to the truth.
    auto at = signal_->NextAnswer().value_or(now + kLongestPause);
    // An answer due in 16 ms gives a read in 14 ms. One due in 500 ms is cut to 100, and with none
    // due the result is 98.
    at = std::min(at - kReadAhead, now + kLongestPause);
    // A wait under 5 ms is not worth it. A time already past gives a negative difference and also
    // comes out as now.
    return at - now < kShortestPause ? now : at;
  }

 private:
  static constexpr auto kFastGap = std::chrono::milliseconds(40);
  static constexpr auto kReadAhead = std::chrono::milliseconds(2);  // the fold done before the take
  static constexpr auto kShortestPause = std::chrono::milliseconds(5);  // worth a timer of its own
  static constexpr auto kLongestPause = std::chrono::milliseconds(100);

  std::shared_ptr<tui::Signal> signal_;
  Clock::time_point last_{};
  bool fast_ = false;
};

// What the reader's fold on the network thread holds; shared, so that it outlives the reader's
// caller should the network thread be given up on at exit.
struct ReaderState {
  LiveSessionRef session;
  LiveStreamQueue* queue;
  // A copy, so the callbacks and limits stay valid for as long as the state does.
  LiveConfig config;
  bool delivered = false;
  // Once set, fold returns false and reading stops; RunLiveReader then reports this text.
  std::optional<std::string> ended;
  // Starts at the present, so a connection that sends nothing at all can be judged as stalled.
  std::chrono::steady_clock::time_point lastMessage = std::chrono::steady_clock::now();
  // Built from `queue`, so it must be declared after it.
  ReadPacer pacer{queue->Signal()};

  // Folds one message into the queue's state; false when the stream is to end.
  bool fold(std::string_view message) {
    // Noted before the message is examined: even one that is refused or changes nothing shows that
    // the stream is alive.
    lastMessage = std::chrono::steady_clock::now();
    pacer.Noted(lastMessage);
    if (auto big = oversized(message)) {
      ended = big;
      return false;
    }
    const bool classic = session->protocol == LiveSession::Protocol::Classic;
    // Runs under the queue's lock, and so does config.onMessage inside it; neither may call the
    // queue.
    bool open = queue->Fold([&](LiveStreamData& table) {
      bool merged = false;
      bool updated = false;
      if (classic) {
        merged = foldClassicFrame(table, message, &updated);
      } else {
        CoreFoldResult r = foldCoreFrame(table, message);
        merged = r.merged;
        updated = r.updated;
        if (r.closed) {
          // Does not return yet: records ahead of the close in the same frame still reach the
          // table and its laps.
          ended = "server closed the stream" + (r.closed->empty() ? "" : ": " + *r.closed);
        }
      }
      // Called for each message, also those that change nothing, and before the laps are noted.
      if (config.onMessage) {
        config.onMessage(classic ? LiveWire::Classic : LiveWire::Core, message, table);
      }
      // Waits until the message is folded completely, so a new lap is noted with the time, sectors
      // and position that came along with its count.
      if (merged) NoteLaps(table.Laps, table.Drivers);
      // Stays true once a feed message has been folded. The initial state alone does not set it.
      delivered = delivered || updated;
      return merged;
    });
    // The lambda did not run in this case, so no other reason is overwritten.
    if (!open) ended = "the live queue is closed";
    return !ended;
  }
};

}  // namespace

LiveStreamEnd RunLiveReader(LiveSessionRef session, LiveStreamQueue& queue,
                            const LiveConfig& config) {
  // Both callbacks below hold this pointer too, so the state lives as long as the last of them.
  auto reader = std::make_shared<ReaderState>(session, &queue, config);
  // Must come before the first fold, or the new stream's changes would land on the old one's
  // drivers.
  queue.Restart();
  // These records arrived before anything ReadEach will deliver, and can already end the stream.
  if (!session->pending.empty()) reader->fold(session->pending);
  if (!reader->ended) {
    auto read = session->ws->ReadEach(
        config.stallTimeout, [reader](std::string_view message) { return reader->fold(message); },
        [reader] { return reader->pacer(); });
    // A reason set by fold is the real cause; an error from the read after it would only hide it.
    if (!read && !reader->ended) {
      // Silence is measured from the last message, so a read that fails sooner reports its own
      // error instead of a stall.
      bool stalled = std::chrono::steady_clock::now() - reader->lastMessage >= config.stallTimeout;
      reader->ended = stalled
                          ? "stream stalled: no message for " + durationText(config.stallTimeout)
                          : read.error().Message();
    }
  }
  std::string ended = reader->ended.value_or("stream ended");
  // A stream ended by the program's own quit is no read error worth a line after exit.
  if (!api::NetworkIsShutDown()) logReadError(config, ended);
  // Closed on each way out, whether the stream, the queue or the program ended it.
  session->ws->Close();
  return LiveStreamEnd{Error(ended), reader->delivered};
}

void FlushDeferredLiveErrors() { FlushLog(); }

}  // namespace lapdeck::api
