// The shared trust store against loopback servers whose private CA sits in a test bundle
// (SSL_CERT_FILE), on HTTPS and on WSS.
#include "api/tls.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/client.hpp"
#include "api/websocket.hpp"
#include "support/http_server.hpp"
#include "support/live_server.hpp"

namespace lapdeck::api {
namespace {

using namespace std::chrono_literals;
using testing::HttpServer;
using testing::LiveAction;
using testing::LiveServer;
using testing::LiveServerOptions;
using testing::TestCertificate;

// The system bundle with a private CA added; set as SSL_CERT_FILE before any TLS use.
class TestBundle : public ::testing::Environment {
 public:
  static const TestCertificate& Trusted() { return certs().trusted; }
  static const TestCertificate& Unknown() { return certs().unknown; }
  static const TestCertificate& Expired() { return certs().expired; }
  static const TestCertificate& NotYetValid() { return certs().notYetValid; }

  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("lapdeck-tls-test-" + std::to_string(getpid()) + ".pem");
    std::ostringstream bundle;
    if (std::ifstream system("/etc/ssl/certs/ca-certificates.crt"); system)
      bundle << system.rdbuf();
    bundle << "\n" << Trusted().certPem << Expired().certPem << NotYetValid().certPem;
    std::ofstream(path_) << bundle.str();
    setenv("SSL_CERT_FILE", path_.c_str(), 1);
    for (const char* n : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) unsetenv(n);
  }
  void TearDown() override { std::filesystem::remove(path_); }

 private:
  struct Certs {
    TestCertificate trusted = testing::MakeSelfSignedCertificate("localhost");
    TestCertificate unknown = testing::MakeSelfSignedCertificate("localhost");
    TestCertificate expired =
        testing::MakeSelfSignedCertificate("localhost", -7200, -3600, "expired CA");
    TestCertificate notYetValid =
        testing::MakeSelfSignedCertificate("localhost", 3600, 7200, "future CA");
  };
  static const Certs& certs() {
    static const Certs c;
    return c;
  }
  std::filesystem::path path_;
};

[[maybe_unused]] auto* const kBundle = ::testing::AddGlobalTestEnvironment(new TestBundle);

std::unique_ptr<LiveServer> wssServer(const TestCertificate& cert) {
  LiveServerOptions o;
  o.certPem = cert.certPem;
  o.keyPem = cert.keyPem;
  auto server = std::make_unique<LiveServer>(o);
  server->SetScript({LiveAction::Send("hello")});
  return server;
}

std::expected<std::string, Error> wssHello(const std::string& host, uint16_t port) {
  WebSocketOptions o;
  o.handshakeTimeout = 5s;
  o.useEnvironmentProxy = false;
  auto ws = WebSocket::Dial(host, port, true, "/signalr/connect", o);
  if (!ws) return std::unexpected(ws.error());
  if (auto w = (*ws)->WriteText("subscribe"); !w) return std::unexpected(w.error());
  return (*ws)->ReadFor(5s);
}

TEST(Tls, VerifiesChainAndHostNameOnHttpsAndWss) {
  struct Case {
    const char* name;
    const TestCertificate* cert;
    std::string host;
    const char* reason;  // nothing: trusted
  } cases[] = {
      {"trusted", &TestBundle::Trusted(), "localhost", nullptr},
      {"unknown issuer", &TestBundle::Unknown(), "localhost", "unknown issuer"},
      {"wrong host name", &TestBundle::Trusted(), "127.0.0.1", "host name does not match"},
      {"expired", &TestBundle::Expired(), "localhost", "certificate has expired"},
      {"not yet valid", &TestBundle::NotYetValid(), "localhost", "certificate is not yet valid"},
  };
  for (const Case& c : cases) {
    HttpServer https(testing::ServerTls{c.cert->certPem, c.cert->keyPem});
    https.Serve("/", "secret");
    HttpClient client(5s);
    auto res = client.Get("https://" + c.host + ":" + std::to_string(https.port()) + "/");
    auto live = wssServer(*c.cert);
    auto msg = wssHello(c.host, live->port());
    if (c.reason == nullptr) {
      ASSERT_TRUE(res) << c.name << ": " << res.error().Message();
      EXPECT_EQ(res->body, "secret");
      ASSERT_TRUE(msg) << c.name << ": " << msg.error().Message();
      EXPECT_EQ(*msg, "hello");
      continue;
    }
    const std::string why = c.host + ": certificate verify failed: " + c.reason;
    ASSERT_FALSE(res) << c.name;
    EXPECT_TRUE(res.error().Message().ends_with(why)) << c.name << ": " << res.error().Message();
    EXPECT_EQ(https.Requests(), 0) << c.name;
    ASSERT_FALSE(msg) << c.name;
    EXPECT_TRUE(msg.error().Message().ends_with(why)) << c.name << ": " << msg.error().Message();
  }
}

TEST(Tls, TheBundleIsReadOncePerProcess) {
  HttpServer https(testing::ServerTls{TestBundle::Trusted().certPem, TestBundle::Trusted().keyPem});
  https.Serve("/", "x");
  https.SetKeepAlive(false);  // every request a new connection and a new handshake
  HttpClient client(5s);
  for (int i = 0; i < 5; ++i) {
    auto res = client.Get(https.base() + "/");
    ASSERT_TRUE(res) << res.error().Message();
  }
  auto live = wssServer(TestBundle::Trusted());
  auto msg = wssHello("localhost", live->port());
  ASSERT_TRUE(msg) << msg.error().Message();

  // Extra trust for one client adds to a store of its own without reading the bundle again.
  HttpServer other(testing::ServerTls{TestBundle::Unknown().certPem, TestBundle::Unknown().keyPem});
  other.Serve("/", "y");
  HttpClient extra(5s);
  extra.SetExtraTrustForTesting(TestBundle::Unknown().certPem);
  auto res = extra.Get(other.base() + "/");
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(https.Connections(), 5);
  EXPECT_EQ(TrustBundleReads(), 1);
  EXPECT_FALSE(client.Get(other.base() + "/")) << "the extra trust is that client's alone";
}

TEST(Tls, HttpsNeverFollowsARedirectToHttp) {
  HttpServer plain;
  plain.Serve("/", "plain");
  HttpServer https(testing::ServerTls{TestBundle::Trusted().certPem, TestBundle::Trusted().keyPem});
  testing::Reply down = testing::Reply::Status(301);
  down.headers = {{"Location", plain.base() + "/"}};
  https.Serve("/down", down);
  testing::Reply same = testing::Reply::Status(302);
  same.headers = {{"Location", "/here"}};
  https.Serve("/same", same);
  https.Serve("/here", "here");
  HttpClient client(5s);

  auto res = client.Get(https.base() + "/down");
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "refused redirect from https to http: " + plain.base() + "/");
  EXPECT_EQ(plain.Requests(), 0);
  auto ok = client.Get(https.base() + "/same");
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->body, "here");
}

TEST(Tls, HttpsThroughAConnectProxyFromTheEnvironment) {
  testing::ConnectProxy proxy;
  HttpServer https(testing::ServerTls{TestBundle::Trusted().certPem, TestBundle::Trusted().keyPem});
  https.Serve("/", "tunnelled");
  setenv("HTTPS_PROXY", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  HttpClient client(5s);
  auto res = client.Get(https.base() + "/");
  unsetenv("HTTPS_PROXY");
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->body, "tunnelled");
  auto tunnels = proxy.Requests();
  ASSERT_EQ(tunnels.size(), 1u);
  EXPECT_EQ(tunnels[0].method, "CONNECT");
  EXPECT_EQ(tunnels[0].target, "localhost:" + std::to_string(https.port()));
}

}  // namespace
}  // namespace lapdeck::api
