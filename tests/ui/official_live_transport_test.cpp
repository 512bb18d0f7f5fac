// The transport under the live stream: escaping, cookie text forms, proxy choice, TLS verification
// and the CONNECT tunnel.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/live_transport.hpp"
#include "support/live_server.hpp"

namespace lapdeck::api {
namespace {

using namespace std::chrono_literals;
using testing::LiveAction;
using testing::LiveServer;
using testing::LiveServerOptions;

TEST(QueryEscape, Forms) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"([{"name":"Streaming"}])", "%5B%7B%22name%22%3A%22Streaming%22%7D%5D"},
      {"a b+c/d=~-_.", "a+b%2Bc%2Fd%3D~-_."},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QueryEscape(c.in), c.want) << c.in;
}

TEST(CookieTextForm, Attributes) {
  struct Case {
    std::string setCookie;
    std::optional<std::string> want;
  } cases[] = {
      {"GCLB=CKf_q6yD58XUUg; path=/; HttpOnly", "GCLB=CKf_q6yD58XUUg; Path=/; HttpOnly"},
      {"AWSALB=v1; Expires=Sun, 06 Nov 2044 08:49:37 GMT; Path=/",
       "AWSALB=v1; Path=/; Expires=Sun, 06 Nov 2044 08:49:37 GMT"},
      {"a=b; expires=Wed, 21-Oct-2015 07:28:00 GMT", "a=b; Expires=Wed, 21 Oct 2015 07:28:00 GMT"},
      {"a=b; Expires=not a date", "a=b"},
      {"a=b; Max-Age=0", "a=b; Max-Age=0"},
      {"a=b; Max-Age=-5", "a=b; Max-Age=0"},
      {"a=b; Max-Age=3600; Max-Age=x", "a=b; Max-Age=3600"},
      {"a=b; Secure; SameSite=Strict; Domain=.example.com",
       "a=b; Domain=example.com; Secure; SameSite=Strict"},
      {"a=b; SameSite=Weird", "a=b"},
      {"a=", "a="},
      {"  x = y ; PATH=/p ", "x=y; Path=/p"},
      {"novalue", std::nullopt},
      {"=v", std::nullopt},
      {"bad name=v", std::nullopt},
      // Values: quotes around them dropped, blanks and commas quoted, bad bytes refuse the cookie.
      {"a=\"v1\"; Path=/", "a=v1; Path=/"},
      {"a=b c,d", "a=\"b c,d\""},
      {"a=b\"c", std::nullopt},
      {"a=b\\c", std::nullopt},
      {"a=\x01"
       "b",
       std::nullopt},
      {"a=\xC3\xA9", std::nullopt},
      // Attributes: a bad date or SameSite undoes an earlier one; Max-Age as a decimal integer.
      {"a=b; Expires=Sun, 06 Nov 2044 08:49:37 GMT; Expires=x", "a=b"},
      {"a=b; SameSite=Lax; SameSite=Weird", "a=b"},
      {"a=b; Max-Age=+60", "a=b; Max-Age=60"},
      {"a=b; Max-Age=060", "a=b"},
      {"a=b; Max-Age=-0", "a=b; Max-Age=0"},
      // Expiry dates in their two fixed layouts only, on real calendar days.
      {"a=b; Expires=Sun, 6 Nov 2044 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Sun, 06 Nov 44 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Sun, 06 Nov-2044 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Fri, 30 Feb 2024 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Thu, 29 Feb 2024 8:49:60 GMT", "a=b"},
      {"a=b; Expires=Thu, 29 Feb 2024 8:49:37 GMT", "a=b; Expires=Thu, 29 Feb 2024 08:49:37 GMT"},
      {"a=b; Expires=Xyz, 06 Nov 2044 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Sun, 06 Nov 1500 08:49:37 GMT", "a=b"},
      // Domains that name no host are left out; a path with a quote is not a path.
      {"a=b; Domain=exa_mple.com", "a=b"},
      {"a=b; Domain=-x.com", "a=b"},
      {"a=b; Domain=127.0.0.1", "a=b; Domain=127.0.0.1"},
      {"a=b; Domain=::1", "a=b"},
      {"a=b; Path=/\"p\"", "a=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(CookieTextForm(c.setCookie), c.want) << c.setCookie;
}

class EnvGuard {
 public:
  EnvGuard() {
    for (const char* n : kNames) unsetenv(n);
  }
  ~EnvGuard() {
    for (const char* n : kNames) unsetenv(n);
  }
  static constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                           "http_proxy",  "NO_PROXY",    "no_proxy"};
};

TEST(ProxyFromEnvironment, VariablesAndExemptions) {
  EnvGuard guard;
  const std::string host = "livetiming.formula1.com";
  EXPECT_EQ(ProxyFromEnvironment(host, 443, true), std::nullopt);

  setenv("https_proxy", "proxy.local:3128", 1);
  EXPECT_EQ(ProxyFromEnvironment(host, 443, true), "http://proxy.local:3128");
  EXPECT_EQ(ProxyFromEnvironment(host, 80, false), std::nullopt);  // plain uses HTTP_PROXY
  setenv("HTTPS_PROXY", "http://upper:8080", 1);
  EXPECT_EQ(ProxyFromEnvironment(host, 443, true), "http://upper:8080");

  struct Case {
    std::string noProxy;
    bool exempt;
  } cases[] = {
      {"*", true},
      {"formula1.com", true},
      {".formula1.com", true},
      {"*.formula1.com", true},
      {"other.com, livetiming.formula1.com", true},
      {"livetiming.formula1.com:443", true},
      {"livetiming.formula1.com:8443", false},
      {"1.com", false},
      {"timing.formula1.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    setenv("NO_PROXY", c.noProxy.c_str(), 1);
    EXPECT_EQ(ProxyFromEnvironment(host, 443, true).has_value(), !c.exempt) << c.noProxy;
  }
}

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
  EnvGuard guard;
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

}  // namespace
}  // namespace lapdeck::api
