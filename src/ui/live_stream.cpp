/*
 * Connects to a live timing service and folds its JSON messages into a table of drivers.
 * ConnectToF1LiveTiming negotiates over HTTP, opens a WebSocket in the classic protocol or, when
 * that gives no token, the core one, and returns a subscribed session. RunLiveReader then reads
 * that session until it fails, stalls or is closed, merging each message into its own table and
 * offering the table to a queue for another thread to take. The JSON code shares one parser per
 * thread, so parsed elements are valid only until the next parse there. Read errors may be held
 * back until FlushDeferredLiveErrors.
 */
#include "ui/live_stream.hpp"

// The flag the library was built with (pkg-config's cflags); parser layouts depend on it.
#ifndef SIMDJSON_THREADS_ENABLED
#define SIMDJSON_THREADS_ENABLED 1
#endif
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
#include "api/net.hpp"
#include "api/transport_text.hpp"
#include "api/websocket.hpp"
#include "models/records.hpp"

namespace lapdeck::ui {
namespace {

namespace dom = simdjson::dom;
using Element = dom::element;
using Lines = std::vector<std::pair<std::string, F1TimingLine>>;

// Sent query-escaped in both the negotiate and the connect request of the classic protocol.
constexpr std::string_view kConnectionData = R"([{"name":"Streaming"}])";
constexpr std::string_view kClassicSubscribe =
    R"({"H":"Streaming","M":"Subscribe","A":[["Heartbeat","TimingData"]],"I":1})";
// Core messages end with the record separator 0x1e, so it is part of each constant sent.
constexpr std::string_view kCoreHandshake = "{\"protocol\":\"json\",\"version\":1}\x1e";
// The invocationId "1" comes back in the completion record, where foldCoreFrame looks for it to
// find the initial data.
constexpr std::string_view kCoreSubscribe =
    "{\"type\":1,\"invocationId\":\"1\",\"target\":\"Subscribe\",\"arguments\":[[\"Heartbeat\","
    "\"TimingData\"]]}\x1e";
constexpr std::string_view kCorePing = "{\"type\":6}\x1e";
constexpr char kRecordSeparator = '\x1e';

// By value: a reference into a temporary simdjson_result would dangle in a range-for.
dom::object asObject(Element e) {
  // Callers check the kind before they call, so the default object is only a fallback.
  dom::object o;
  if (e.get_object().get(o) != simdjson::SUCCESS) return {};
  return o;
}
dom::array asArray(Element e) {
  dom::array a;
  if (e.get_array().get(a) != simdjson::SUCCESS) return {};
  return a;
}

// One parser per thread needs no lock, and its buffers are reused from message to message.
dom::parser& threadParser() {
  thread_local dom::parser parser;
  return parser;
}

// A JSON text unchanged, a number in its shortest decimal form, anything else as minified JSON.
std::string textForm(Element v) {
  // The unchecked getters are valid here because each case has just established the kind.
  switch (v.type()) {
    case dom::element_type::STRING:
      return models::SanitizeText(std::string_view(v.get_string().value_unsafe()));
    case dom::element_type::INT64:
      return std::to_string(v.get_int64().value_unsafe());
    case dom::element_type::UINT64:
      return std::to_string(v.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE: {
      char buf[64];
      // Without a precision, to_chars writes the shortest digits that read back as the same value,
      // whatever the locale: 1.50 becomes "1.5". It adds no terminator, so r.ptr marks the end.
      auto r = std::to_chars(buf, buf + sizeof buf, v.get_double().value_unsafe());
      return std::string(buf, r.ptr);
    }
    default:
      return models::SanitizeText(simdjson::minify(v));
  }
}

// A text field as the Go-style decoder reads it: null leaves it empty, another kind fails.
bool readText(Element v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = models::SanitizeText(std::string_view(v.get_string().value_unsafe()));
  return true;
}

// Fills only the fields the message carries. A line with just a "Position" leaves both optional
// gaps unset, which updateDriver takes as unchanged. Unknown keys are skipped; false means a known
// one had the wrong kind.
bool decodeLine(Element v, F1TimingLine& line) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (auto field : asObject(v)) {
    std::string_view key = field.key;
    if (key == "GapToLeader") {
      if (!field.value.is_null()) line.GapToLeader = textForm(field.value);
    } else if (key == "IntervalToPositionAhead") {
      if (field.value.is_null()) continue;
      if (!field.value.is_object()) return false;
      // The interval comes wrapped in an object. A missing or null "Value" leaves it unset and is
      // no error.
      auto value = asObject(field.value).at_key("Value");
      if (!value.error() && !value.value_unsafe().is_null()) {
        line.IntervalToPositionAhead = textForm(value.value_unsafe());
      }
    } else if (key == "Position") {
      if (!readText(field.value, line.Position)) return false;
    } else if (key == "RacingNumber") {
      if (!readText(field.value, line.RacingNumber)) return false;
    }
  }
  return true;
}

// An object whose "Lines" maps driver keys to timing lines (a feed payload, or "TimingData").
bool decodeLinesHolder(Element v, Lines& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  auto lines = asObject(v).at_key("Lines");
  if (lines.error() || lines.value_unsafe().is_null()) return true;
  if (!lines.value_unsafe().is_object()) return false;
  for (auto entry : asObject(lines.value_unsafe())) {
    F1TimingLine line;
    // Lines decoded before the failure stay in out, so a caller that gets false must discard them.
    if (!decodeLine(entry.value, line)) return false;
    out.emplace_back(models::SanitizeText(entry.key), std::move(line));
  }
  return true;
}

// The subscribe result: only "TimingData" is read.
bool decodeInitial(Element v, Lines& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  auto timing = asObject(v).at_key("TimingData");
  if (timing.error()) return true;
  return decodeLinesHolder(timing.value_unsafe(), out);
}

// A feed message's argument list: ["TimingData", payload, ...]. Anything else adds nothing.
void decodeFeedArguments(Element args, Lines& out) {
  if (!args.is_array()) return;
  auto list = asArray(args);
  // Makes both unchecked at() calls below valid.
  if (list.size() < 2) return;
  Element topic = list.at(0).value_unsafe();
  if (!topic.is_string() || topic.get_string().value_unsafe() != "TimingData") return;
  // Decoded apart from out, so a payload that fails halfway adds none of its lines.
  Lines payload;
  if (decodeLinesHolder(list.at(1).value_unsafe(), payload)) {
    std::move(payload.begin(), payload.end(), std::back_inserter(out));
  }
}

bool applyLines(LiveDrivers& drivers, const Lines& lines) {
  bool merged = false;
  // updateDriver must stand left of the ||: the other way round, the first merged line would
  // short-circuit the rest and they would never be applied.
  for (const auto& [num, line] : lines) merged = updateDriver(drivers, num, line) || merged;
  return merged;
}

std::string timestampNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[96];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01.
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Lines held while standard error is the terminal being drawn on.
struct DeferredErrors {
  std::mutex mu;
  std::vector<std::string> lines;
  bool flushed = false;
};

// Never destroyed: the reader task may still log while the process runs its exit handlers.
DeferredErrors& deferred() {
  static DeferredErrors* d = new DeferredErrors;
  return *d;
}

// The runtime draws on standard output; standard error on the same terminal would scribble on it.
bool stderrIsDrawTerminal() {
  // If either stream is redirected, an error line cannot disturb the screen.
  if (::isatty(STDERR_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return false;
  struct stat err {
  }, out{};
  if (::fstat(STDERR_FILENO, &err) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  // For a terminal, st_rdev is the device number, so equal values mean the same terminal even
  // through different descriptors.
  return err.st_rdev == out.st_rdev;
}

void writeStderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void logReadError(const LiveConfig& config, const std::string& cause) {
  std::string text = "WS Read Error: " + cause;
  // A configured logger takes precedence and gets the bare text, without time or line end.
  if (config.logLine) {
    config.logLine(text);
    return;
  }
  std::string line = timestampNow() + " " + text + "\n";
  DeferredErrors& d = deferred();
  {
    std::lock_guard lock(d.mu);
    // The flag is tested and the line stored under one lock. Otherwise a flush could slip in
    // between, and the line would be held with nobody left to write it.
    if (!d.flushed && stderrIsDrawTerminal()) {
      d.lines.push_back(std::move(line));
      return;
    }
  }
  writeStderr(line);
}

std::string durationText(std::chrono::milliseconds d) {
  // 30000 ms reads "30 s", while 1500 ms stays "1500 ms" rather than being rounded.
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Gives the error text for a message over the limit, or nothing when its size is allowed.
std::optional<std::string> oversized(const std::string& message) {
  if (message.size() <= kMaxLiveMessageBytes) return std::nullopt;
  return "live message of " + std::to_string(message.size()) + " bytes is over the " +
         std::to_string(kMaxLiveMessageBytes >> 20) + " MiB limit";
}

std::string httpBase(const LiveEndpoint& e) {
  // The scheme's own port is left out: a secure endpoint on 443 has no suffix, one on 8443 gets
  // ":8443".
  bool defaultPort = e.port == (e.secure ? 443 : 80);
  return std::string(e.secure ? "https://" : "http://") + e.host +
         (defaultPort ? "" : ":" + std::to_string(e.port));
}

api::Headers handshakeHeaders(const api::HttpResponse& reply) {
  api::Headers headers;
  // Cookies set by the negotiate reply go back with the WebSocket request, each in a header of its
  // own. One that CookieTextForm cannot convert is skipped.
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
  // No caller checks the HTTP status, so every error here carries it: an HTML page sent with a 403
  // shows up as an invalid reply with status 403.
  std::string status = " (status " + std::to_string(reply.status) + ")";
  auto doc = threadParser().parse(reply.body);
  if (doc.error() || !doc.value_unsafe().is_object()) {
    std::string why = doc.error() ? simdjson::error_message(doc.error()) : "not a JSON object";
    return std::unexpected(Error("invalid " + std::string(what) + " reply" + status + ": " + why));
  }
  auto token = asObject(doc.value_unsafe()).at_key(key);
  // A token of the wrong kind is reported apart from one that is missing, null or empty, which the
  // next test handles.
  if (!token.error() && !token.value_unsafe().is_null() && !token.value_unsafe().is_string()) {
    return std::unexpected(Error("invalid " + std::string(what) + " reply" + status + ": " +
                                 std::string(key) + " is not a text"));
  }
  if (token.error() || token.value_unsafe().is_null() ||
      token.value_unsafe().get_string().value_unsafe().empty()) {
    return std::unexpected(
        Error(std::string(what) + " reply holds no " + std::string(key) + status));
  }
  // Copied out, since the view points into the parser and would not survive the next parse.
  return std::string(token.value_unsafe().get_string().value_unsafe());
}

}  // namespace

// An open, subscribed connection. It owns the socket, and protocol decides which fold function
// reads its messages.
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
  // The escaping is needed: the connection data holds quotes and brackets, and a "+" in a token
  // would otherwise be read as a blank.
  std::string target = "/signalr/connect?clientProtocol=1.5&transport=webSockets&connectionToken=" +
                       api::QueryEscape(token) +
                       "&connectionData=" + api::QueryEscape(kConnectionData);
  const LiveEndpoint& e = config.endpoint;
  auto ws = api::WebSocket::Dial(e.host, e.port, e.secure, target,
                                 socketOptions(config, handshakeHeaders(reply)));
  if (!ws) return std::unexpected(ws.error());
  // Does not wait for an answer; the subscribe result arrives in the stream as "R" and is read by
  // foldClassicFrame.
  if (auto w = (*ws)->WriteText(kClassicSubscribe); !w) return std::unexpected(w.error());
  return std::make_shared<LiveSession>(std::move(*ws), LiveSession::Protocol::Classic,
                                       std::string());
}

// The handshake reply is the first record; records after it belong to the stream.
std::expected<std::string, Error> checkCoreHandshake(const std::string& reply) {
  // With no separator, end is npos and the whole reply is the first record. A reply of "{}", a
  // separator and a ping record returns the ping record for the stream.
  size_t end = reply.find(kRecordSeparator);
  std::string_view first = std::string_view(reply).substr(0, end);
  // Given pointer and length, simdjson copies the text into a padded buffer, so a slice of a
  // larger string can be parsed.
  auto doc = threadParser().parse(first.data(), first.size());
  if (doc.error() || !doc.value_unsafe().is_object()) {
    return std::unexpected(Error("invalid signalrcore handshake reply"));
  }
  auto error = asObject(doc.value_unsafe()).at_key("error");
  if (!error.error()) {
    return std::unexpected(
        Error("signalrcore handshake refused: " + textForm(error.value_unsafe())));
  }
  return end == std::string::npos ? std::string() : reply.substr(end + 1);
}

// The order is fixed by the protocol: negotiate a token, open the socket, send the handshake and
// wait for its answer, and only then subscribe. A failure at any step returns its error, and the
// socket goes with the local pointer.
std::expected<LiveSessionRef, Error> connectCore(const api::HttpClient& http,
                                                 const LiveConfig& config) {
  api::HttpRequest req;
  req.method = "POST";
  req.url = httpBase(config.endpoint) + "/signalrcore/negotiate?negotiateVersion=1";
  req.timeout = config.negotiateTimeout;
  auto reply = http.Do(req);
  if (!reply) return std::unexpected(reply.error());
  auto token = negotiateToken(*reply, "connectionToken", "signalrcore negotiate");
  if (!token) return std::unexpected(token.error());

  const LiveEndpoint& e = config.endpoint;
  auto ws =
      api::WebSocket::Dial(e.host, e.port, e.secure, "/signalrcore?id=" + api::QueryEscape(*token),
                           socketOptions(config, handshakeHeaders(*reply)));
  if (!ws) return std::unexpected(ws.error());
  if (auto w = (*ws)->WriteText(kCoreHandshake); !w) return std::unexpected(w.error());
  // Read here rather than by the reader, so a refused handshake counts as a failed connect.
  auto answer = (*ws)->ReadFor(config.handshakeTimeout);
  if (!answer) return std::unexpected(answer.error());
  // The same limit as for stream messages, as part of this answer may be kept as pending.
  if (auto big = oversized(*answer)) return std::unexpected(Error(*big));
  auto rest = checkCoreHandshake(*answer);
  if (!rest) return std::unexpected(rest.error());
  if (auto w = (*ws)->WriteText(kCoreSubscribe); !w) return std::unexpected(w.error());
  (*ws)->SetKeepalive(std::string(kCorePing), config.pingInterval);
  return std::make_shared<LiveSession>(std::move(*ws), LiveSession::Protocol::Core,
                                       std::move(*rest));
}

// Leading blanks skipped, characters after the number ignored.
std::optional<int64_t> scanInt(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  // One sign only: from_chars would take the "-" of "+-5".
  if (s.starts_with('+')) {
    // from_chars accepts no plus sign, so "+5" has to lose it first.
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Fails when there are no digits or the value exceeds 64 bits. r.ptr is not looked at, so "3rd"
  // gives 3.
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

// Never waits for room: a full or closed queue refuses the new item and keeps the older ones. The
// refused data is gone, so the producer is not held up by a slow consumer.
bool LiveStreamQueue::Offer(LiveStreamData data) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(data));
  }
  // Signalled after the lock is released, so the woken thread does not at once block on it.
  ready_.notify_one();
  return true;
}

std::optional<LiveStreamData> LiveStreamQueue::Take() {
  std::unique_lock lock(mu_);
  // The condition is also tested before waiting, so an item offered earlier is not missed, and
  // again after each spurious wakeup.
  ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
  // Nothing is returned only once the queue is closed, so a consumer can loop until then.
  if (closed_) return std::nullopt;
  LiveStreamData d = std::move(items_.front());
  items_.pop_front();
  return d;
}

std::optional<LiveStreamData> LiveStreamQueue::TakeFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // Here an empty result means either that the limit passed or that the queue was closed.
  if (!ready_.wait_for(lock, limit, [&] { return closed_ || !items_.empty(); })) {
    return std::nullopt;
  }
  if (closed_) return std::nullopt;
  LiveStreamData d = std::move(items_.front());
  items_.pop_front();
  return d;
}

// Items still waiting are dropped, not handed out, and later offers are refused. All waiting
// threads are woken, since each must see the end.
void LiveStreamQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    items_.clear();
  }
  ready_.notify_all();
}

size_t LiveStreamQueue::Size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

// Splits an address into scheme, host and port; the scheme sets the default port. Past the scheme,
// "host:8443/" first loses its slash, then yields port 8443 and the host "host".
std::expected<LiveEndpoint, Error> ParseLiveEndpoint(std::string_view base) {
  LiveEndpoint e;
  if (base.starts_with("https://")) {
    e.secure = true;
    e.port = 443;
    base.remove_prefix(8);
  } else if (base.starts_with("http://")) {
    e.secure = false;
    e.port = 80;
    base.remove_prefix(7);
  } else {
    return std::unexpected(Error("live-timing address must start with http:// or https://"));
  }
  while (base.ends_with('/')) base.remove_suffix(1);
  // A base ending in "]" is a bracketed IPv6 host without a port, so its last colon belongs to the
  // host.
  if (size_t colon = base.rfind(':'); colon != std::string_view::npos && !base.ends_with(']')) {
    std::string_view port = base.substr(colon + 1);
    int p = 0;
    auto r = std::from_chars(port.data(), port.data() + port.size(), p);
    // The pointer test rejects trailing characters such as "80a"; the range test rejects 0 and
    // anything above 65535.
    if (r.ec != std::errc() || r.ptr != port.data() + port.size() || p <= 0 || p > 65535) {
      return std::unexpected(Error("invalid port in live-timing address"));
    }
    e.port = p;
    base = base.substr(0, colon);
  }
  if (base.starts_with('[') && base.ends_with(']')) base = base.substr(1, base.size() - 2);
  if (base.empty()) return std::unexpected(Error("live-timing address has no host"));
  e.host = std::string(base);
  return e;
}

// Merges one partial line into the driver's entry, or makes a new entry. True means the line was
// taken, even if it changed no value.
bool updateDriver(LiveDrivers& drivers, const std::string& num, const F1TimingLine& line) {
  auto it = drivers.find(num);
  LiveDriverData entry;
  if (it != drivers.end()) {
    entry = it->second;
  } else {
    // The limit stops new keys only; drivers already in the table keep being updated.
    if (drivers.size() >= kMaxLiveDriverKeys) return false;
    // Set once, when the entry is made; the map key stands in when the line has no number.
    entry.RacingNumber = line.RacingNumber.empty() ? num : line.RacingNumber;
  }
  if (!line.Position.empty()) {
    // An unreadable position keeps the previous one.
    if (auto p = scanInt(line.Position)) entry.Position = *p;
  }
  // An unset field means no change, while an empty text that was sent does replace the old value.
  if (line.GapToLeader) entry.GapToLeader = *line.GapToLeader;
  if (line.IntervalToPositionAhead) entry.Interval = *line.IntervalToPositionAhead;
  drivers[num] = std::move(entry);
  return true;
}

// Returns whether any line was merged. A frame with neither "R" nor "M", such as "{}", gives false
// and leaves the table as it was.
bool foldClassicFrame(LiveDrivers& drivers, std::string_view frame) {
  auto doc = threadParser().parse(frame.data(), frame.size());
  if (doc.error()) return false;
  Element root = doc.value_unsafe();
  if (root.is_null()) return false;
  if (!root.is_object()) return false;
  auto obj = asObject(root);

  // The whole message decodes before any of it is applied, as a typed decode would.
  Lines initial;
  if (auto r = obj.at_key("R"); !r.error() && !decodeInitial(r.value_unsafe(), initial)) {
    return false;
  }
  // These elements point into the parsed document, which stays valid because nothing below parses
  // again.
  std::vector<Element> argLists;
  if (auto m = obj.at_key("M"); !m.error() && !m.value_unsafe().is_null()) {
    if (!m.value_unsafe().is_array()) return false;
    for (Element item : asArray(m.value_unsafe())) {
      if (item.is_null()) continue;
      // Null items are skipped, but one of another kind rejects the frame, including the initial
      // data decoded above.
      if (!item.is_object()) return false;
      auto a = asObject(item).at_key("A");
      if (a.error() || a.value_unsafe().is_null()) continue;
      if (!a.value_unsafe().is_array()) return false;
      argLists.push_back(a.value_unsafe());
    }
  }

  // The initial state goes in first, so the feed changes of the same frame land on top of it.
  bool merged = applyLines(drivers, initial);
  for (Element args : argLists) {
    Lines feed;
    // A payload that does not decode adds no lines, and the other messages still count.
    decodeFeedArguments(args, feed);
    merged = applyLines(drivers, feed) || merged;
  }
  return merged;
}

// One frame may hold several records, and each stands alone: one that does not parse, or has no
// integer type, is skipped without losing the others.
CoreFoldResult foldCoreFrame(LiveDrivers& drivers, std::string_view frame) {
  CoreFoldResult result;
  while (!frame.empty()) {
    size_t end = frame.find(kRecordSeparator);
    std::string_view record = frame.substr(0, end);
    // A last record without a separator takes the rest of the frame. Adding 1 to npos would give
    // 0, and the loop would never end.
    frame.remove_prefix(end == std::string_view::npos ? frame.size() : end + 1);
    if (record.empty()) continue;
    auto doc = threadParser().parse(record.data(), record.size());
    if (doc.error() || !doc.value_unsafe().is_object()) continue;
    auto obj = asObject(doc.value_unsafe());
    auto type = obj.at_key("type");
    if (type.error() || !type.value_unsafe().is_int64()) continue;
    Lines lines;
    // Record types of the SignalR JSON protocol: 1 is a call from the server, 3 the completion of
    // one of ours, 7 a close.
    switch (type.value_unsafe().get_int64().value_unsafe()) {
      case 1: {
        auto target = obj.at_key("target");
        if (target.error() || !target.value_unsafe().is_string() ||
            target.value_unsafe().get_string().value_unsafe() != "feed") {
          break;
        }
        if (auto args = obj.at_key("arguments"); !args.error()) {
          decodeFeedArguments(args.value_unsafe(), lines);
        }
        break;
      }
      case 3: {
        auto id = obj.at_key("invocationId");
        if (id.error() || !id.value_unsafe().is_string() ||
            id.value_unsafe().get_string().value_unsafe() != "1") {
          break;
        }
        auto r = obj.at_key("result");
        // Cleared on failure because decodeInitial may leave the lines it read before the bad one.
        if (!r.error() && !decodeInitial(r.value_unsafe(), lines)) lines.clear();
        break;
      }
      case 7: {
        auto error = obj.at_key("error");
        // An empty text means closed without a reason; closed stays unset while the stream is
        // open.
        result.closed = error.error() || error.value_unsafe().is_null()
                            ? std::string()
                            : textForm(error.value_unsafe());
        // Records after the close are not read, but merges from earlier ones stay in the result.
        return result;
      }
      default:
        break;
    }
    result.merged = applyLines(drivers, lines) || result.merged;
  }
  return result;
}

std::expected<LiveSessionRef, Error> ConnectToF1LiveTiming(const LiveConfig& config) {
  api::HttpClient http(config.negotiateTimeout);
  api::HttpRequest req;
  req.url = httpBase(config.endpoint) + "/signalr/negotiate?clientProtocol=1.5&connectionData=" +
            api::QueryEscape(kConnectionData);
  req.timeout = config.negotiateTimeout;

  auto reply = http.Do(req);
  std::expected<std::string, Error> token =
      reply ? negotiateToken(*reply, "ConnectionToken", "negotiate")
            : std::expected<std::string, Error>(std::unexpected(reply.error()));
  // The status is not inspected: a token is enough to go on.
  if (token) return connectClassic(*reply, *token, config);
  // Reached only without a classic token. Once there is one, a failed connect is returned as it is
  // and the core endpoint is not tried.
  auto session = connectCore(http, config);
  if (!session) {
    // Both causes go into the message, since either endpoint may be the one that should have
    // worked.
    return std::unexpected(Error::Wrap(
        "classic endpoint: " + token.error().Message() + "; current endpoint", session.error()));
  }
  return session;
}

// Blocks until the stream ends, so it needs a thread of its own. The result holds the reason and
// whether any data was merged.
LiveStreamEnd RunLiveReader(LiveSessionRef session, LiveStreamQueue& queue,
                            const LiveConfig& config) {
  // Starts empty for each session, so nothing is carried over from an earlier connection.
  LiveDrivers table;
  bool delivered = false;
  // Handles one message and returns the reason to stop, or nothing to read on.
  auto fold = [&](const std::string& message) -> std::optional<std::string> {
    if (auto big = oversized(message)) return big;
    bool merged = false;
    std::optional<std::string> closed;
    if (session->protocol == LiveSession::Protocol::Classic) {
      merged = foldClassicFrame(table, message);
    } else {
      CoreFoldResult r = foldCoreFrame(table, message);
      merged = r.merged;
      if (r.closed) {
        closed = "server closed the stream" + (r.closed->empty() ? "" : ": " + *r.closed);
      }
    }
    if (merged) {
      // Done before the close reason is returned, so data that came in the same frame as a close
      // is still offered.
      delivered = true;
      // The result is ignored: if the queue is full only this state is lost, and the next merge
      // offers the whole table again.
      queue.Offer(LiveStreamData{table});
    }
    return closed;
  };
  std::optional<std::string> ended;
  // These records came before anything ReadFor will return, so they go first. They may already
  // contain a close, and then the loop is skipped.
  if (!session->pending.empty()) ended = fold(session->pending);
  while (!ended) {
    auto started = std::chrono::steady_clock::now();
    auto message = session->ws->ReadFor(config.stallTimeout);
    if (!message) {
      // ReadFor reports a timeout as an error like any other; a wait that lasted the full limit is
      // what marks a stall.
      bool stalled = std::chrono::steady_clock::now() - started >= config.stallTimeout;
      ended = stalled ? "stream stalled: no message for " + durationText(config.stallTimeout)
                      : message.error().Message();
      break;
    }
    ended = fold(*message);
  }
  // A stream ended by the program's own quit is no read error worth a line after exit.
  if (!api::NetworkIsShutDown()) logReadError(config, *ended);
  session->ws->Close();
  return LiveStreamEnd{Error(*ended), delivered};
}

// Meant for when the screen is no longer drawn on. From then on errors are written directly, and a
// second call finds no lines unless none were held.
void FlushDeferredLiveErrors() {
  DeferredErrors& d = deferred();
  std::vector<std::string> lines;
  {
    std::lock_guard lock(d.mu);
    d.flushed = true;
    // Swapped out under the lock and written after it, so a slow terminal does not block a thread
    // that is logging.
    lines.swap(d.lines);
  }
  for (const std::string& line : lines) writeStderr(line);
}

}  // namespace lapdeck::ui
