// The WebSocket client: TLS verification, the CONNECT tunnel, handshake limits and closing.
#include "api/websocket.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/env_guard.hpp"
#include "support/live_server.hpp"

namespace lapdeck::api {
namespace {

using namespace std::chrono_literals;
using testing::LiveAction;
using testing::LiveServer;
using testing::LiveServerOptions;

class TlsDial : public ::testing::Test {
 protected:
  void SetUp() override {
    LiveServerOptions o;
    o.certPem = cert.certPem;
    o.keyPem = cert.keyPem;
    server = std::make_unique<LiveServer>(o);
    server->SetScript({LiveAction::Send("hello")});
  }
  WebSocketOptions options(bool trusted) {
    WebSocketOptions o;
    o.handshakeTimeout = 5s;
    o.useEnvironmentProxy = false;
    if (trusted) o.extraCaPem = cert.certPem;
    return o;
  }
  static constexpr const char* target = "/signalr/connect?x=1";

  testing::TestCertificate cert = testing::MakeSelfSignedCertificate("localhost");
  std::unique_ptr<LiveServer> server;
};

TEST_F(TlsDial, SelfSignedCertificateIsRefused) {
  auto ws = WebSocket::Dial("localhost", server->port(), true, target, options(false));
  ASSERT_FALSE(ws);
  EXPECT_NE(ws.error().Message().find("certificate verify failed"), std::string::npos)
      << ws.error().Message();
}

TEST_F(TlsDial, TrustedChainButWrongHostNameIsRefused) {
  auto ws = WebSocket::Dial("127.0.0.1", server->port(), true, target, options(true));
  ASSERT_FALSE(ws);
  EXPECT_NE(ws.error().Message().find("certificate verify failed"), std::string::npos)
      << ws.error().Message();
}

TEST_F(TlsDial, TrustedCertificateForTheHostConnects) {
  auto ws = WebSocket::Dial("localhost", server->port(), true, target, options(true));
  ASSERT_TRUE(ws) << ws.error().Message();
  ASSERT_TRUE((*ws)->WriteText("subscribe"));
  auto msg = (*ws)->ReadFor(5s);
  ASSERT_TRUE(msg) << msg.error().Message();
  EXPECT_EQ(*msg, "hello");
  auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Values("Host"),
            std::vector<std::string>{"localhost:" + std::to_string(server->port())});
}

TEST_F(TlsDial, ThroughAConnectProxy) {
  testing::ConnectProxy proxy;
  WebSocketOptions o = options(true);
  o.proxy = "http://user:p%40ss@127.0.0.1:" + std::to_string(proxy.port());
  o.headers = {{"Cookie", "a=1"}, {"Cookie", "b=2; Path=/"}, {"User-Agent", "BestHTTP"}};
  auto ws = WebSocket::Dial("localhost", server->port(), true, target, o);
  ASSERT_TRUE(ws) << ws.error().Message();
  ASSERT_TRUE((*ws)->WriteText("subscribe"));
  auto msg = (*ws)->ReadFor(5s);
  ASSERT_TRUE(msg) << msg.error().Message();
  EXPECT_EQ(*msg, "hello");

  auto tunnels = proxy.Requests();
  ASSERT_EQ(tunnels.size(), 1u);
  EXPECT_EQ(tunnels[0].method, "CONNECT");
  EXPECT_EQ(tunnels[0].target, "localhost:" + std::to_string(server->port()));
  EXPECT_EQ(tunnels[0].Values("Proxy-Authorization"),
            std::vector<std::string>{"Basic dXNlcjpwQHNz"});  // user:p@ss
  auto upgrade = server->Requests().at(0);
  EXPECT_EQ(upgrade.Values("Cookie"), (std::vector<std::string>{"a=1", "b=2; Path=/"}));
  EXPECT_EQ(upgrade.Values("User-Agent"), std::vector<std::string>{"BestHTTP"});
}

TEST_F(TlsDial, ProxyFromTheEnvironmentAndItsRefusal) {
  testing::ProxyEnvGuard guard;
  testing::ConnectProxy proxy(403);
  setenv("HTTPS_PROXY", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  WebSocketOptions o = options(true);
  o.useEnvironmentProxy = true;
  auto ws = WebSocket::Dial("localhost", server->port(), true, target, o);
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().Message(), "proxy refused the tunnel: 403 Forbidden");
  EXPECT_EQ(proxy.Requests().size(), 1u);

  setenv("NO_PROXY", "localhost", 1);
  auto direct = WebSocket::Dial("localhost", server->port(), true, target, o);
  EXPECT_TRUE(direct) << direct.error().Message();
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST(PlainDial, HandshakeLimitAgainstASilentServer) {
  // The kernel completes the TCP connection on a listening socket; nobody ever answers on it.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  WebSocketOptions opts;
  opts.handshakeTimeout = 200ms;
  opts.useEnvironmentProxy = false;
  auto ws = WebSocket::Dial("127.0.0.1", silent.local_endpoint().port(), false, "/", opts);
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().Message(), "websocket handshake timed out");
}

// The upgrade reply is read with the limits of every HTTP reply and named for what it is: no
// status of a reply that was never parsed.
TEST(PlainDial, AnOversizedUpgradeReplyFailsWithItsLimit) {
  std::string manyFields;
  for (int i = 0; manyFields.size() < (2u << 20); ++i)
    manyFields += "X-" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
  const std::string head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n";
  struct Case {
    const char* name;
    std::string raw;
    std::string error;
  };
  const Case cases[] = {
      {"a 70 kB field", head + "X-Big: " + std::string(70'000, 'a') + "\r\n\r\n",
       "websocket handshake reply header field exceeds 64 KiB"},
      {"a 2 MB header", head + manyFields + "\r\n",
       "websocket handshake reply header exceeds 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveServerOptions o;
    o.upgradeReplyRaw = c.raw;
    LiveServer server(o);
    WebSocketOptions opts;
    opts.handshakeTimeout = 10s;
    opts.useEnvironmentProxy = false;
    auto ws = WebSocket::Dial("127.0.0.1", server.port(), false, "/signalr/connect", opts);
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error().Message(), c.error);
  }
}

TEST_F(TlsDial, CloseFromAnotherThreadEndsAWaitingRead) {
  auto ws = WebSocket::Dial("localhost", server->port(), true, target, options(true));
  ASSERT_TRUE(ws) << ws.error().Message();
  ASSERT_TRUE((*ws)->WriteText("subscribe"));
  auto first = (*ws)->ReadFor(5s);
  ASSERT_TRUE(first) << first.error().Message();
  // The script is over: the server now stays silent and this Read waits until Close.
  std::expected<std::string, Error> second = std::unexpected(Error("not read"));
  std::thread reader([&] { second = (*ws)->Read(); });
  std::this_thread::sleep_for(100ms);
  (*ws)->Close();
  reader.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "websocket is closed");
  auto after = (*ws)->WriteText("late");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Message(), "websocket is closed");
}

// Every message reaches the handler whole and in order on the network thread, until the handler
// stops, the stream is silent too long, the peer cuts it, or another thread closes it. The last
// message is sent in fragments: the handler gets them joined.
TEST_F(TlsDial, ReadEachHandsOverEveryMessageUntilTheStreamEnds) {
  const std::string big(70'000, 'x');
  struct Case {
    const char* name;
    std::vector<LiveAction> after;  // after "one", "two" and the fragmented message
    bool closeFromOutside;
    std::string stopAt;  // the handler says stop at this message; empty: never
    std::string want;    // the error; empty: a success
  } cases[] = {
      {"the handler stops", {LiveAction::Send("four")}, false, "four", ""},
      {"silence", {}, false, "", "websocket read timed out"},
      {"the connection cut", {LiveAction::Drop()}, false, "", "websocket read: "},
      {"closed by another thread", {}, true, "", "websocket is closed"},
  };
  for (const Case& c : cases) {
    LiveServerOptions o;
    o.certPem = cert.certPem;
    o.keyPem = cert.keyPem;
    o.fragmentSize = 16'384;
    LiveServer live(o);
    std::vector<LiveAction> script = {LiveAction::Send("one"), LiveAction::Send("two"),
                                      LiveAction::Send(big)};
    script.insert(script.end(), c.after.begin(), c.after.end());
    live.SetScript(script);
    auto ws = WebSocket::Dial("localhost", live.port(), true, target, options(true));
    ASSERT_TRUE(ws) << c.name << ": " << ws.error().Message();
    ASSERT_TRUE((*ws)->WriteText("subscribe")) << c.name;
    std::vector<std::string> got;
    std::set<std::thread::id> threads;
    std::thread closer;
    if (c.closeFromOutside) {
      closer = std::thread([&] {
        live.WaitScriptDone(5s);
        std::this_thread::sleep_for(200ms);
        (*ws)->Close();
      });
    }
    auto end = (*ws)->ReadEach(c.closeFromOutside ? 10s : 500ms, [&](std::string_view m) {
      got.emplace_back(m);
      threads.insert(std::this_thread::get_id());
      return m != c.stopAt;
    });
    if (closer.joinable()) closer.join();
    std::vector<std::string> want = {"one", "two", big};
    if (!c.stopAt.empty()) want.push_back(c.stopAt);
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(threads.size(), 1u) << c.name;
    EXPECT_FALSE(threads.contains(std::this_thread::get_id())) << c.name;
    if (c.want.empty()) {
      EXPECT_TRUE(end) << c.name << ": " << end.error().Message();
    } else {
      ASSERT_FALSE(end) << c.name;
      EXPECT_TRUE(end.error().Message().starts_with(c.want))
          << c.name << ": " << end.error().Message();
    }
  }
}

// Bytes are not read before the time readFrom gives: messages that arrive meanwhile are handed over
// together after it, in order. A Close ends a held read at once, not when the hold is over.
TEST_F(TlsDial, ReadEachHoldsReadsUntilTheTimeReadFromGives) {
  using Clock = std::chrono::steady_clock;
  for (bool closeWhileHeld : {false, true}) {
    LiveServerOptions o;
    o.certPem = cert.certPem;
    o.keyPem = cert.keyPem;
    LiveServer live(o);
    live.SetScript({LiveAction::Send("one"), LiveAction::Pause(50ms), LiveAction::Send("two"),
                    LiveAction::Send("three"), LiveAction::Send("four")});
    auto ws = WebSocket::Dial("localhost", live.port(), true, target, options(true));
    ASSERT_TRUE(ws) << ws.error().Message();
    ASSERT_TRUE((*ws)->WriteText("subscribe"));
    const auto hold = closeWhileHeld ? 20s : 400ms;
    std::optional<Clock::time_point> heldUntil;
    std::vector<std::pair<std::string, Clock::time_point>> got;
    std::thread closer;
    if (closeWhileHeld) {
      closer = std::thread([&] {
        live.WaitScriptDone(5s);
        std::this_thread::sleep_for(200ms);
        (*ws)->Close();
      });
    }
    const auto started = Clock::now();
    auto end = (*ws)->ReadEach(
        10s,
        [&](std::string_view m) {
          got.emplace_back(std::string(m), Clock::now());
          return m != "four";
        },
        [&] {
          if (got.size() == 1 && !heldUntil) heldUntil = Clock::now() + hold;
          return got.size() == 1 ? *heldUntil : Clock::now();
        });
    if (closer.joinable()) closer.join();
    ASSERT_TRUE(heldUntil) << closeWhileHeld;
    if (closeWhileHeld) {
      ASSERT_FALSE(end);
      EXPECT_EQ(end.error().Message(), "websocket is closed");
      ASSERT_EQ(got.size(), 1u);
      EXPECT_LT(Clock::now() - started, hold) << "the close waited for the hold";
      continue;
    }
    ASSERT_TRUE(end) << end.error().Message();
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 1; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, std::vector<std::string>({"one", "two", "three", "four"})[i]);
      EXPECT_GE(got[i].second, *heldUntil) << got[i].first << " read before the hold ended";
    }
  }
}

}  // namespace
}  // namespace lapdeck::api
