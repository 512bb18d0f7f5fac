// The live-timing client against a loopback service: both endpoints, the reader task, the queue,
// and replays of the real recordings.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "support/live_server.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/official_live.hpp"

namespace lapdeck::ui {
namespace {

using namespace std::chrono_literals;
using testing::LiveAction;
using testing::LiveServer;
using testing::LiveServerOptions;

// Ends in a slash, so the replay tests append a bare file name to it.
const std::string kFixtures = std::string(LAPDECK_SHARED_DIR) + "/fixtures/livetiming/";

// Collects the "WS Read Error:" lines of a connection. Shared with the reader task, which may
// outlive the test.
struct ErrorLines : std::enable_shared_from_this<ErrorLines> {
  // Guards lines. The sink runs on the reader task while wait and get run on the test's thread.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;

  // The callback holds a shared pointer to this object, so a line logged after the test body has
  // returned still lands in live memory. shared_from_this requires the object to be owned by a
  // shared_ptr already, so create ErrorLines with make_shared, never on the stack.
  std::function<void(const std::string&)> sink() {
    return [self = shared_from_this()](const std::string& l) {
      std::lock_guard lock(self->mu);
      self->lines.push_back(l);
      self->cv.notify_all();
    };
  }
  // Returns true as soon as one line is held, including one logged before the call, because the
  // predicate is checked before sleeping. False means the limit passed with no line.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return !lines.empty(); });
  }
  // Returns a copy, so the caller can read it without the lock while the reader may still be
  // appending.
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return lines;
  }
};

// Each test gets a fresh instance, and with it an empty queue and error list. Both are held by
// shared_ptr because the reader task started by a successful connect shares them and may still run
// when the fixture is destroyed.
class LiveStream : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { api::GlobalHttpInit(); }

  // Points the client at the loopback server's port and sends its log lines to this test's errors.
  // Tests that need another timeout, ping interval or sink change the returned copy before
  // connecting.
  LiveConfig config(const LiveServer& server) {
    LiveConfig c;
    c.endpoint = {"127.0.0.1", server.port(), false};
    c.negotiateTimeout = 2s;
    c.handshakeTimeout = 2s;
    c.logLine = errors->sink();
    return c;
  }

  // Wraps a Lines object in a classic hub message. The argument is pasted in as raw JSON, so it
  // must be a complete object: {"1":{"Position":"1"}} becomes the value of "Lines" in a single
  // TimingData delta.
  static std::string feed(const std::string& lines) {
    return R"({"C":"c","M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":)" + lines +
           R"(},"2025-01-01T00:00:00Z"]}]})";
  }
  // The same delta as feed makes, in the form the current endpoint uses. The trailing 0x1e byte is
  // the record separator that ends each message in that protocol; without it the message is
  // incomplete.
  static std::string coreFeed(const std::string& lines) {
    return R"({"type":1,"target":"feed","arguments":["TimingData",{"Lines":)" + lines + "}]}\x1e";
  }

  std::shared_ptr<ErrorLines> errors = std::make_shared<ErrorLines>();
  // The capacity of 10 is what ElevenSnapshotsWhileNothingIsTakenKeepTheFirstTen counts on; change
  // the two together.
  std::shared_ptr<LiveStreamQueue> queue = std::make_shared<LiveStreamQueue>(10);
};

// The connectionData value is the percent-encoded form of [{"name":"Streaming"}]. The comparison
// is on the raw target, so the order of the parameters and the case of the hex digits matter too.
const std::string kClassicNegotiate =
    "/signalr/negotiate?clientProtocol=1.5&connectionData=%5B%7B%22name%22%3A%22Streaming%22%7D%5D";
const std::string kClassicSubscribe =
    R"({"H":"Streaming","M":"Subscribe","A":[["Heartbeat","TimingData"]],"I":1})";

TEST_F(LiveStream, ClassicEndpointWithCookies) {
  LiveServerOptions o;
  // The cookies are written untidily on purpose of comparison: lower-case path, a leading dot on
  // the domain, a dashed date and SameSite=none. The Cookie check below expects each of these in
  // normalised form and in a fixed attribute order.
  o.classicCookies = {"GCLB=CKf_q6yD58XUUg; path=/; HttpOnly",
                      "AWSALB=a/b+c; Expires=Thu, 01-Jan-2037 00:00:00 GMT; Max-Age=600; "
                      "Domain=.formula1.com; Path=/; SameSite=none; Secure"};
  LiveServer server(o);
  // Only the third frame carries timing lines. The first has an empty message list and the second
  // is an empty object, so the first snapshot taken must come from the subscribe reply.
  server.SetScript(
      {LiveAction::Send(R"({"C":"d-1","S":1,"M":[]})"), LiveAction::Send("{}"),
       LiveAction::Send(R"({"R":{"TimingData":{"Lines":{"44":{"Position":"1"}}}},"I":"1"})")});

  ASSERT_TRUE(ConnectToF1LiveTiming(queue, config(server)));
  auto snap = queue->TakeFor(5s);
  ASSERT_TRUE(snap);
  // The position arrives as the string "1" and is held as the number 1. Fields that the frame
  // leaves out stay empty strings.
  EXPECT_EQ(snap->Drivers.at("44"), (LiveDriverData{"44", 1, "", ""}));

  auto requests = server.Requests();
  // Exactly one negotiate and one connect: a working classic endpoint must not lead to a request
  // to the current one.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kClassicNegotiate);
  // The token decodes to tok+en/1==. Its plus, slash and equals signs must be escaped, since a
  // bare plus in a query can be read as a space.
  EXPECT_EQ(
      requests[1].target,
      "/signalr/connect?clientProtocol=1.5&transport=webSockets&connectionToken=tok%2Ben%2F1%3D%3D"
      "&connectionData=%5B%7B%22name%22%3A%22Streaming%22%7D%5D");
  // Each cookie goes out as its own Cookie value with its attributes still attached, rather than
  // as bare name=value pairs joined in one header.
  EXPECT_EQ(
      requests[1].Values("Cookie"),
      (std::vector<std::string>{"GCLB=CKf_q6yD58XUUg; Path=/; HttpOnly",
                                "AWSALB=a/b+c; Path=/; Domain=formula1.com; Expires=Thu, 01 "
                                "Jan 2037 00:00:00 GMT; Max-Age=600; Secure; SameSite=None"}));
  EXPECT_EQ(requests[1].Values("User-Agent"), std::vector<std::string>{"BestHTTP"});
  // The snapshot can be taken before the server has recorded the subscribe message, so wait for it
  // before indexing Messages.
  ASSERT_TRUE(server.WaitForMessages(1, 2s));
  EXPECT_EQ(server.Messages()[0], kClassicSubscribe);
  // Frames that merge nothing (init, keep-alive) sent no snapshot.
  EXPECT_EQ(queue->Size(), 0u);
}

TEST_F(LiveStream, FailureStatusWithATokenStillConnects) {
  LiveServerOptions o;
  // Only the status changes; the reply body keeps its default token. The client decides by the
  // token and not by the status, so it connects with the usual two requests and no fallback.
  o.classicStatus = 503;
  LiveServer server(o);
  server.SetScript({LiveAction::Send(feed(R"({"1":{"Position":"1"}})"))});
  ASSERT_TRUE(ConnectToF1LiveTiming(queue, config(server)));
  EXPECT_TRUE(queue->TakeFor(5s));
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(LiveStream, ClassicRefusedThenCurrentEndpoint) {
  LiveServerOptions o;
  o.classicStatus = 401;
  // With no body there is no token to use, and this is what sends the client on to the current
  // endpoint.
  o.classicBody = "";
  o.coreCookies = {"AWSALB=xyz; Path=/", "AWSALBCORS=xyz; Path=/; SameSite=None; Secure"};
  LiveServer server(o);
  server.SetScript({LiveAction::Send(
      "{\"type\":3,\"invocationId\":\"1\",\"result\":{\"Heartbeat\":{},\"TimingData\":{\"Lines\":"
      "{\"1\":{\"Position\":\"1\"},\"4\":{\"Position\":\"2\",\"GapToLeader\":\"+0.845\"}}}}}"
      "\x1e")});
  LiveConfig c = config(server);
  // Short enough for two pings to arrive well within the five-second wait for four messages below.
  c.pingInterval = 20ms;
  ASSERT_TRUE(ConnectToF1LiveTiming(queue, c));
  auto snap = queue->TakeFor(5s);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Drivers.at("4"), (LiveDriverData{"4", 2, "+0.845", ""}));

  auto requests = server.Requests();
  // The refused classic negotiate, the POST to the current endpoint's negotiate, then the
  // websocket upgrade.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/signalrcore/negotiate?negotiateVersion=1");
  // The id is the escaped form of core+tok/2=, taken from the connection token.
  EXPECT_EQ(requests[2].target, "/signalrcore?id=core%2Btok%2F2%3D");
  EXPECT_EQ(requests[2].Values("Cookie"),
            (std::vector<std::string>{"AWSALB=xyz; Path=/",
                                      "AWSALBCORS=xyz; Path=/; Secure; SameSite=None"}));
  EXPECT_EQ(requests[2].Values("User-Agent"), std::vector<std::string>{"BestHTTP"});

  // Handshake, subscribe, then keep-alive pings while the server sends nothing.
  ASSERT_TRUE(server.WaitForMessages(4, 5s));
  // The order is part of the check: the protocol handshake has to come before the subscribe call,
  // and pings follow only after both.
  auto messages = server.Messages();
  EXPECT_EQ(messages[0], "{\"protocol\":\"json\",\"version\":1}\x1e");
  EXPECT_EQ(messages[1],
            "{\"type\":1,\"invocationId\":\"1\",\"target\":\"Subscribe\",\"arguments\":[["
            "\"Heartbeat\",\"TimingData\"]]}\x1e");
  EXPECT_EQ(messages[2], "{\"type\":6}\x1e");
  EXPECT_EQ(messages[3], "{\"type\":6}\x1e");
}

TEST_F(LiveStream, ConnectionFailuresNameTheirCauses) {
  struct Case {
    const char* name;
    LiveServerOptions options;
    std::string want;  // the whole error text, or a prefix ending in "…"
  };
  LiveServerOptions bothRefused;
  bothRefused.classicStatus = 401;
  bothRefused.classicBody = R"({"Message":"Unauthorized"})";
  bothRefused.coreStatus = 404;
  bothRefused.coreBody = "{}";
  // Negotiation succeeds here and only the upgrade is declined. The expected text therefore has no
  // "current endpoint" part: once a classic token is in hand, a failed upgrade is reported
  // directly and no fallback is tried.
  LiveServerOptions upgradeRefused;
  upgradeRefused.upgradeStatus = 403;
  // Starts from bothRefused so that classic still fails, then lets the current endpoint negotiate.
  // The failure thus moves on to the protocol handshake, and the message must name both causes.
  LiveServerOptions coreRefusesHandshake = bothRefused;
  coreRefusesHandshake.coreStatus = 200;
  coreRefusesHandshake.coreBody = R"({"connectionToken":"t"})";
  coreRefusesHandshake.coreHandshakeReply =
      "{\"error\":\"Requested protocol 'json' is not available\"}\x1e";
  LiveServerOptions coreSilent = coreRefusesHandshake;
  // An empty reply means the handshake goes unanswered, so this case runs until handshakeTimeout
  // expires.
  coreSilent.coreHandshakeReply = "";
  LiveServerOptions badJson;
  badJson.classicStatus = 401;
  badJson.classicBody = "";
  // Valid JSON of the wrong type: it parses, but is not an object, which has its own error text.
  // The empty classic body, by contrast, does not parse at all.
  badJson.coreBody = "[]";
  const Case cases[] = {
      {"both refused", bothRefused,
       "classic endpoint: negotiate reply holds no ConnectionToken (status 401); current "
       "endpoint: signalrcore negotiate reply holds no connectionToken (status 404)"},
      {"upgrade refused", upgradeRefused,
       "websocket handshake (status 403): The WebSocket handshake was declined by the remote peer"},
      {"core refuses", coreRefusesHandshake,
       "classic endpoint: negotiate reply holds no ConnectionToken (status 401); current "
       "endpoint: signalrcore handshake refused: Requested protocol 'json' is not available"},
      {"core silent", coreSilent,
       "classic endpoint: negotiate reply holds no ConnectionToken (status 401); current "
       "endpoint: websocket read timed out"},
      {"bad json", badJson, "classic endpoint: invalid negotiate reply (status 401): …"},
  };
  for (const Case& c : cases) {
    LiveServer server(c.options);
    LiveConfig cfg = config(server);
    // Keeps the silent case short, as it must wait out the whole limit.
    cfg.handshakeTimeout = 300ms;
    auto r = ConnectToF1LiveTiming(queue, cfg);
    ASSERT_FALSE(r) << c.name;
    if (c.want.ends_with("…")) {
      // size() counts bytes, and the ellipsis takes three of them in UTF-8, so its length is
      // measured instead of assumed to be 1.
      std::string prefix = c.want.substr(0, c.want.size() - std::string("…").size());
      EXPECT_TRUE(r.error().Message().starts_with(prefix)) << c.name << ": " << r.error().Message();
      // This tail belongs to the "bad json" case, the only one with a prefix to match. The
      // parser's own wording between the two parts is left unchecked. Another case ending in an
      // ellipsis would need its own tail.
      EXPECT_NE(r.error().Message().find("; current endpoint: invalid signalrcore negotiate reply "
                                         "(status 200): not a JSON object"),
                std::string::npos)
          << r.error().Message();
    } else {
      EXPECT_EQ(r.error().Message(), c.want) << c.name;
    }
  }
  // A connection that fails is reported through the return value alone; the log sink is for
  // streams that had started.
  EXPECT_TRUE(errors->get().empty());
}

TEST_F(LiveStream, UnreachableServiceShowsOnTheScreen) {
  uint16_t port;
  {
    // The server lives only inside this block. Its port is kept, so the client then dials an
    // address where the service has gone.
    LiveServer gone;
    port = gone.port();
  }
  LiveConfig c;
  c.endpoint = {"127.0.0.1", port, false};
  c.negotiateTimeout = 1s;
  OfficialLiveModel m = NewOfficialLiveModel(c);
  tui::Cmd cmd = m.Init();
  ASSERT_TRUE(cmd);
  // Init only builds the command; the connection attempt happens here, on the test's thread, and
  // its failure comes back as an Error message.
  tui::Msg msg = cmd();
  const Error* e = tui::As<Error>(msg);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Message().starts_with("classic endpoint: ")) << e->Message();
  EXPECT_NE(e->Message().find("; current endpoint: "), std::string::npos);
  // The model learns of the failure only through Update, so View shows the error text after this
  // call.
  m.Update(msg);
  EXPECT_EQ(m.View(), "\n  Error connecting to F1 live stream: " + e->Message());
}

TEST_F(LiveStream, OneSnapshotPerFrameWhateverItHolds) {
  LiveServer server;
  // The first frame holds both a reply and a feed message that swaps the two cars. Reply first,
  // then feed gives car 1 position 1 and car 4 position 2; the other order would give the reverse.
  // The second frame splits car 16 over two messages to show that deltas merge before the one
  // snapshot is sent.
  server.SetScript({
      LiveAction::Send(
          R"({"R":{"TimingData":{"Lines":{"1":{"Position":"2"},"4":{"Position":"1"}}}},"I":"1",)"
          R"("M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":{"1":{"Position":"1"},"4":{"Position":"2"}}}]}]})"),
      LiveAction::Send(R"({"M":[{"A":["TimingData",{"Lines":{"16":{"Position":"3"}}}]},)"
                       R"({"A":["TimingData",{"Lines":{"16":{"GapToLeader":"+1.0"}}}]},)"
                       R"({"A":["TimingData",{"Lines":{"55":{"Position":"4"}}}]}]})"),
      LiveAction::Send("not json"),
      LiveAction::Send(R"({"M":[{"A":["TimingData",{"Lines":{"7":{"Position":7}}}]}]})"),
      LiveAction::Send(R"({"M":[{"A":["Heartbeat",{"Utc":"x"}]}]})"),
      LiveAction::Send(feed(R"({"7":{"Position":"5"}})")),
  });
  ASSERT_TRUE(ConnectToF1LiveTiming(queue, config(server)));
  auto first = queue->TakeFor(5s);
  auto second = queue->TakeFor(5s);
  auto third = queue->TakeFor(5s);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->Drivers.at("1").Position, 1);
  EXPECT_EQ(first->Drivers.at("4").Position, 2);
  EXPECT_EQ(first->Drivers.size(), 2u);
  // Cars 1 and 4 from the first frame plus 16 and 55: a snapshot holds the whole table so far, not
  // just the changes.
  EXPECT_EQ(second->Drivers.size(), 4u);
  EXPECT_EQ(second->Drivers.at("16"), (LiveDriverData{"16", 3, "+1.0", ""}));
  // The undecodable frames were skipped and the stream went on.
  EXPECT_EQ(third->Drivers.size(), 5u);
  // The frame with a numeric Position is skipped whole, so car 7 first appears with the later
  // frame's "5".
  EXPECT_EQ(third->Drivers.at("7").Position, 5);
  // Six frames give three snapshots. The two undecodable frames and the heartbeat add none.
  EXPECT_FALSE(queue->TakeFor(100ms));
  // Skipping a frame that cannot be decoded logs nothing; the sink stays for the end of the
  // stream.
  EXPECT_TRUE(errors->get().empty());
}

TEST_F(LiveStream, ElevenSnapshotsWhileNothingIsTakenKeepTheFirstTen) {
  LiveServer server;
  std::vector<LiveAction> script;
  for (int i = 1; i <= 11; ++i) {
    // The position doubles as a serial number, which later shows exactly which snapshots were
    // kept.
    script.push_back(LiveAction::Send(feed(R"({"1":{"Position":")" + std::to_string(i) + "\"}}")));
  }
  // Ending the stream makes the reader log a line, which serves as the signal that it is done.
  script.push_back(LiveAction::Close());
  server.SetScript(script);
  ASSERT_TRUE(ConnectToF1LiveTiming(queue, config(server)));
  ASSERT_TRUE(errors->wait(5s));  // the reader has read every frame and ended
  // A full queue drops the newest snapshot: the reader neither blocks nor pushes out older ones.
  // The size is asserted before the loop so that Take is not called on an empty queue.
  ASSERT_EQ(queue->Size(), 10u);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(queue->Take().Drivers.at("1").Position, i);
}

TEST_F(LiveStream, EndsOfTheStream) {
  struct Case {
    const char* name;
    bool core;
    LiveAction end;
    // A prefix, because the text after "websocket read: " comes from the websocket layer and
    // depends on how the connection ended.
    std::string wantPrefix;
  };
  const Case cases[] = {
      {"close frame", false, LiveAction::Close(), "WS Read Error: websocket read: "},
      {"dropped", false, LiveAction::Drop(), "WS Read Error: websocket read: "},
      {"core close message", true, LiveAction::Send("{\"type\":7,\"error\":\"bye\"}\x1e"),
       "WS Read Error: server closed the stream: bye"},
  };
  for (const Case& c : cases) {
    LiveServerOptions o;
    // Refusing classic is how a case is steered to the current endpoint; the client configuration
    // is the same for both.
    if (c.core) {
      o.classicStatus = 401;
      o.classicBody = "";
    }
    LiveServer server(o);
    // The frame must match the endpoint in use, since the two protocols wrap the same delta
    // differently.
    std::string frame =
        c.core ? coreFeed(R"({"1":{"Position":"1"}})") : feed(R"({"1":{"Position":"1"}})");
    server.SetScript({LiveAction::Send(frame), c.end});
    // Each case has its own lines and queue, so a reader left from an earlier case cannot add to
    // the counts checked here.
    auto lines = std::make_shared<ErrorLines>();
    LiveConfig cfg = config(server);
    cfg.logLine = lines->sink();
    auto q = std::make_shared<LiveStreamQueue>(10);
    ASSERT_TRUE(ConnectToF1LiveTiming(q, cfg)) << c.name;
    // The line is logged after the frame before it was handled, so once it arrives the queue size
    // is settled.
    ASSERT_TRUE(lines->wait(5s)) << c.name;
    auto got = lines->get();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_TRUE(got[0].starts_with(c.wantPrefix)) << c.name << ": " << got[0];
    // The last table stays with the UI.
    EXPECT_EQ(q->Size(), 1u) << c.name;
  }
}

TEST_F(LiveStream, AStalledStreamWaitsQuietly) {
  LiveServer server;
  server.SetScript({LiveAction::Send(feed(R"({"1":{"Position":"1"}})"))});
  ASSERT_TRUE(ConnectToF1LiveTiming(queue, config(server)));
  ASSERT_TRUE(queue->TakeFor(5s));
  // Silence after a good frame yields neither a repeated snapshot nor an error line: the reader
  // just waits for more.
  EXPECT_FALSE(queue->TakeFor(300ms));
  EXPECT_TRUE(errors->get().empty());
  // Frames after the pause still arrive.
  server.Push(LiveAction::Send(feed(R"({"1":{"Position":"2"}})")));
  auto later = queue->TakeFor(5s);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->Drivers.at("1").Position, 2);
}

// Runs the screen on a whole recording and returns the car numbers of its rows, top to bottom.
// After the recording the server repeats a frame that adds a hidden entry, so the test knows the
// table it holds came after the last real frame, even if snapshots were dropped on the way.
std::vector<std::string> replay(std::vector<std::string> frames, bool core, size_t fragment,
                                std::string* view) {
  // fragment is the size of the pieces a frame is sent in; callers pass 0 to send each frame
  // whole.
  LiveServerOptions o;
  o.fragmentSize = fragment;
  if (core) {
    o.classicStatus = 401;
    o.classicBody = "";
    // Converts the same recording for the current endpoint, so both runs carry the same data and
    // must give the same rows.
    frames = testing::CoreFramesFromClassic(frames);
  }
  LiveServer server(o);
  std::vector<LiveAction> script;
  // Moving the strings out is fine because frames was passed by value; the caller's vector stays
  // intact for the next run.
  for (auto& f : frames) script.push_back(LiveAction::Send(std::move(f)));
  // The entry has no fields, so it joins the table without showing up as a row.
  std::string marker = R"({"M":[{"A":["TimingData",{"Lines":{"zz-end":{}}}]}]})";
  if (core) marker = testing::CoreFramesFromClassic({marker})[0];
  // Repeated, because a full queue drops new snapshots and a single marker could be lost. Once the
  // screen has caught up, a later copy gets through.
  script.push_back(LiveAction::Repeat(marker, 20ms));
  server.SetScript(std::move(script));

  LiveConfig c;
  c.endpoint = {"127.0.0.1", server.port(), false};
  c.logLine = [](const std::string&) {};
  OfficialLiveModel m = NewOfficialLiveModel(c);
  tui::Cmd cmd = m.Init();
  // Each command yields one message, and Update returns the command for the next one, so calling
  // them in turn stands in for the UI loop. Since every snapshot is the whole table, the one
  // holding the marker also holds all earlier deltas.
  while (!m.drivers.contains("zz-end")) {
    tui::Msg msg = cmd();
    if (tui::As<Error>(msg)) {
      // ADD_FAILURE records the failure without returning. The fatal ASSERT macros only work in
      // functions returning void.
      ADD_FAILURE() << tui::As<Error>(msg)->Message();
      return {};
    }
    cmd = m.Update(msg);
  }
  // Turns off colour codes, which would otherwise sit among the columns and upset the parsing
  // below and the callers' exact row checks.
  tui::SetColorProfile(tui::ColorProfile::None);
  *view = m.View();
  std::vector<std::string> numbers;
  std::istringstream lines(*view);
  std::string line;
  int expectPos = 1;
  while (std::getline(lines, line)) {
    std::istringstream cols(line);
    int pos = 0;
    std::string no;
    // Counts a line as a row only if it is indented and its first column is the next expected
    // position, so headings and other text are passed over. For "  1    55   Leader" it reads pos
    // 1 and number 55, then expects 2. A gap in the positions ends the list early and fails the
    // comparison.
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

// Returns the first line whose second column is the given car number, with its spacing intact so
// that callers can check column alignment. An unknown number gives an empty string, which fails
// their prefix checks.
std::string rowOf(const std::string& view, const std::string& number) {
  std::istringstream lines(view);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream cols(line);
    int pos = 0;
    std::string no;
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
  // Checks the recording's frame count before grouping changes it, so a fixture that was cut short
  // or misread fails here and not as a puzzling row order.
  ASSERT_EQ(frames.size(), 2172u);
  frames = grouped(frames);
  for (bool core : {false, true}) {
    std::string view;
    EXPECT_EQ(replay(frames, core, 0, &view), want) << (core ? "current" : "classic");
    // Practice lines carry no GapToLeader: every gap but the leader's is shown as LAP.
    EXPECT_EQ(rowOf(view, "55"), "  1    55   Leader     -         ");
    EXPECT_TRUE(rowOf(view, "14").starts_with("  2    14   LAP ")) << rowOf(view, "14");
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
    EXPECT_EQ(replay(frames, core, 0, &view), want) << (core ? "current" : "classic");
    // Unlike the practice recording, this one does carry gaps, so the second row shows a real
    // figure.
    EXPECT_TRUE(rowOf(view, "12").starts_with("  2    12   +0.845 ")) << rowOf(view, "12");
    EXPECT_TRUE(rowOf(view, "43").starts_with("  20   43   LAP ")) << rowOf(view, "43");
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
       "  14   77   LAP        LAP       "},
  };
  for (const Case& c : cases) {
    std::string path = kFixtures + c.file;
    // Skipping returns from the whole test, so one absent archive also leaves out the cases after
    // it.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared live-timing fixtures not found";
    api::GlobalHttpInit();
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
  // Sent in pieces of 1000 below, a frame this large spans more than 40 fragments on the classic
  // endpoint, so reassembly is properly exercised.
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
  // Index 6 is just past the opening {"R":{, so the padding becomes the first key and the real
  // data follows its comma. The key and punctuation add 13 bytes: a 60,000-byte frame gets 10,000
  // filler characters and ends at 70,013. The subtraction is unsigned, so the frame must not
  // exceed 70,000 bytes.
  big.insert(6, R"("Padding":")" + std::string(70'000 - frame.size(), 'x') + R"(",)");
  ASSERT_GT(big.size(), 65'535u);
  for (bool core : {false, true}) {
    std::string view;
    // The rows must match the unpadded run: an unknown key in the reply is ignored.
    EXPECT_EQ(replay({big}, core, 0, &view), want) << (core ? "current" : "classic") << " whole";
  }
}

}  // namespace
}  // namespace lapdeck::ui
