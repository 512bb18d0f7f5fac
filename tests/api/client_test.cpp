// Tests of the HTTP client against the loopback server: statuses, bodies, keep-alive, proxies.
#include "api/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/http_server.hpp"

namespace lapdeck::api {
namespace {

using namespace std::chrono_literals;
using testing::HttpServer;
using testing::Reply;

TEST(HttpClient, GetReturnsStatusBodyAndHeaders) {
  HttpServer server;
  Reply r = Reply::Ok("[{\"a\":1}]");
  // The same header comes twice in different case. HeaderValues must match names without regard to
  // case and return the values in the order received.
  r.headers = {{"Set-Cookie", "a=1; Path=/"}, {"set-cookie", "b=2"}, {"X-Other", "v"}};
  server.Serve("/v1/x?q=1", r);
  server.Serve("/missing", Reply::Status(404, "gone"));
  HttpClient client(5s);

  auto res = client.Get(server.base() + "/v1/x?q=1");
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "[{\"a\":1}]");
  EXPECT_EQ(res->HeaderValues("SET-COOKIE"), (std::vector<std::string>{"a=1; Path=/", "b=2"}));
  EXPECT_EQ(res->HeaderValues("x-other"), std::vector<std::string>{"v"});
  EXPECT_TRUE(res->HeaderValues("Absent").empty());

  auto missing = client.Get(server.base() + "/missing");
  ASSERT_TRUE(missing) << "any status is a response";
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "gone");
}

TEST(HttpClient, SendsNoHeadersOfItsOwn) {
  HttpServer server;
  server.Serve("/", "ok");
  HttpClient client(5s);
  ASSERT_TRUE(client.Get(server.base() + "/"));
  auto seen = server.Received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // HTTP/1.1 needs Host; nothing else is the client's own.
  ASSERT_EQ(seen[0].headers.size(), 1u);
  EXPECT_EQ(seen[0].headers[0].first, "Host");
  // Host carries the port because it is not the default one for http.
  EXPECT_EQ(seen[0].headers[0].second, "127.0.0.1:" + std::to_string(server.port()));
}

TEST(HttpClient, PostSendsBodyAndHeaders) {
  HttpServer server;
  // The reply echoes the method, the body and one header, so a single comparison shows that all
  // three arrived.
  server.SetFallback([](const testing::ServedRequest& req) {
    return Reply::Ok(req.method + " " + req.body + " " + req.Header("X-Token").value_or("-"));
  });
  HttpClient client(5s);
  HttpRequest req;
  req.method = "POST";
  req.url = server.base() + "/negotiate?clientProtocol=1.5";
  req.body = "{\"k\":1}";
  req.headers = {{"X-Token", "t1"}};
  auto res = client.Do(req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->body, "POST {\"k\":1} t1");
  EXPECT_EQ(server.Requests("/negotiate?clientProtocol=1.5"), 1);
}

// The Location is a path without a host, so it has to be resolved against the address just
// requested. The cookie of the first reply must not leak into the final one.
TEST(HttpClient, FollowsRedirects) {
  HttpServer server;
  Reply moved = Reply::Status(302);
  moved.headers = {{"Location", "/new"}, {"Set-Cookie", "old=1"}};
  server.Serve("/old", moved);
  server.Serve("/new", "here");
  HttpClient client(5s);
  auto res = client.Get(server.base() + "/old");
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "here");
  EXPECT_TRUE(res->HeaderValues("Set-Cookie").empty()) << "headers are the final response's";
}

TEST(HttpClient, AWantedStatusEndsOtherFinalRepliesAfterTheirHeaders) {
  HttpServer server;
  Reply cut = Reply::CutOff(std::string(5000, 'x'), 10);
  cut.status = 404;
  cut.headers = {{"X-Why", "gone"}};
  server.Serve("/cut", cut);
  Reply moved = Reply::Status(301);
  moved.headers = {{"Location", "/new"}};
  server.Serve("/old", moved);
  server.Serve("/new", "here");
  HttpClient client(5s);
  HttpRequest req;
  // Asks for the body just when the final status is 200. The 404 then succeeds with its headers
  // and an empty body although its body is cut off, because that body is not read. The 301 is no
  // final reply and is still followed.
  req.bodyOnlyForStatus = 200;

  req.url = server.base() + "/cut";
  auto res = client.Do(req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "");
  EXPECT_EQ(res->HeaderValues("X-Why"), std::vector<std::string>{"gone"});

  req.url = server.base() + "/old";
  res = client.Do(req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "here");

  // Without it the body of any status is read, and a broken one is the transport's error.
  req.bodyOnlyForStatus = 0;
  req.url = server.base() + "/cut";
  res = client.Do(req);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().Message().find("partial"), std::string::npos) << res.error().Message();
}

TEST(HttpClient, TransportFaultsAreErrors) {
  uint16_t closedPort = 0;
  {
    // Starting a server and ending its scope yields a port that was free a moment ago and on which
    // nobody listens now, so connecting to it is refused.
    HttpServer gone;
    closedPort = gone.port();
  }
  HttpServer server;
  server.Serve("/slow", Reply::Delayed(3s, "late"));
  server.Serve("/cut", Reply::CutOff(std::string(10000, 'x'), 4000));
  server.Serve("/drop", Reply::Dropped());
  // The limit of 300 ms is well below the 3 s that the slow reply takes.
  HttpClient client(300ms);

  struct Case {
    std::string url;
    std::string words;  // part of the message, naming the cause
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "connect"},
      {server.base() + "/slow", "timed out"},
      {server.base() + "/cut", "partial"},
      {server.base() + "/drop", "empty reply from server"},
      {"ftp://127.0.0.1/", "unsupported protocol \"ftp\""},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto res = client.Get(c.url);
    ASSERT_FALSE(res) << c.url << " answered " << res->status;
    EXPECT_NE(res.error().Message().find(c.words), std::string::npos)
        << c.url << ": " << res.error().Message();
    // The bound lies under the slow reply's 3 s, so the client must have given up by itself and
    // not waited for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "the overall limit holds";
  }
  // A request's own limit overrides the client's.
  HttpRequest longer;
  longer.url = server.base() + "/slow";
  longer.timeout = 10s;
  // The new reply takes 500 ms: too long for the client's 300 ms, but well within the 10 s this
  // request brings along.
  server.Serve("/slow", Reply::Delayed(500ms, "late"));
  auto res = client.Do(longer);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->body, "late");
}

TEST(HttpClient, ReusesConnectionsAcrossRequestsAndThreads) {
  HttpServer server;
  server.Serve("/a", "A");
  HttpClient client(5s);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(client.Get(server.base() + "/a"));
  // Ten requests in a row share one connection, which requires each reply to be read to its end
  // before the connection is used again.
  EXPECT_EQ(server.Connections(), 1);

  server.ResetCounts();
  // The 20 ms delay makes the five requests of a round overlap. A client that opened a connection
  // for each request would need 50 here.
  server.Serve("/b", Reply::Delayed(20ms, "B"));
  for (int round = 0; round < 10; ++round) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 5; ++i) {
      threads.emplace_back([&] {
        auto r = client.Get(server.base() + "/b");
        if (!r || r->body != "B") failures.fetch_add(1);
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(failures.load(), 0);
  }
  EXPECT_EQ(server.Requests("/b"), 50);
  EXPECT_LE(server.Connections(), 5) << "five concurrent requests need at most five connections";
}

TEST(HttpClient, NewConnectionWhenTheServerClosesEach) {
  HttpServer server;
  server.SetKeepAlive(false);
  server.Serve("/a", "A");
  HttpClient client(5s);
  for (int i = 0; i < 3; ++i) {
    auto r = client.Get(server.base() + "/a");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->body, "A");
  }
  // One connection per request: the client has to notice that the old one was closed and open
  // another without the caller seeing an error.
  EXPECT_EQ(server.Connections(), 3);
}

TEST(HttpClient, AnEndlessBodyStopsAtTheBodyLimit) {
  HttpServer server;
  Reply endless = Reply::Ok("");
  endless.fault = Reply::Fault::Endless;
  server.Serve("/endless", endless);
  server.Serve("/after", "ok");
  // The generous time limit makes sure that the size of the body, and not the clock, ends the
  // request.
  HttpClient client(60s);
  auto res = client.Get(server.base() + "/endless");
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "response body exceeds 64 MiB limit");
  // After giving up on the endless body the same client must still work, so the unfinished
  // connection cannot be the one that carries this request.
  auto after = client.Get(server.base() + "/after");
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(after->body, "ok");
}

// Builds a complete reply whose Content-Length is the size of the body: "[1]" announces 3.
// Whatever a test appends therefore lies past the reply's end. An extra header must bring its own
// line ending, since the blank line that closes the header follows directly.
std::string rawOk(std::string_view body, std::string_view extraHeader = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extraHeader) + "\r\n" + std::string(body);
}

// Beast stores a field with 16-bit offsets and throws past them; a header or trailer that never
// ends would fill memory. Each fails at once with its own words, and the next request is served.
TEST(HttpClient, OversizedHeadersAndTrailersFailWithTheirLimitAndTheNextRequestWorks) {
  // 70,000 characters exceed the 65,536 of one field, while the header as a whole stays far below
  // 1 MiB.
  const std::string bigField = "X-Big: " + std::string(70'000, 'a') + "\r\n";
  std::string manyFields;
  // Adds fields of about 1000 bytes until they pass 2 MiB. None comes near the limit for one
  // field, so it is the total that has to stop them.
  for (int i = 0; manyFields.size() < (2u << 20); ++i)
    manyFields += "X-" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
  // The body is one chunk of 2 bytes, "[]", then the chunk of size zero that ends the data. The
  // trailer fields follow it, and an empty line closes the message.
  auto chunked = [](const std::string& trailer) {
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-T\r\n\r\n"
           "2\r\n[]\r\n0\r\n" +
           trailer + "\r\n";
  };
  struct Case {
    const char* name;
    std::string raw;
    std::string error;
  };
  const Case cases[] = {
      {"a 70 kB header field", rawOk("[]", bigField), "response header field exceeds 64 KiB"},
      {"a 2 MB header", rawOk("[]", manyFields), "response header exceeds 1 MiB"},
      {"a 70 kB trailer field", chunked("X-T: " + std::string(70'000, 't') + "\r\n"),
       "response trailer field exceeds 64 KiB"},
      {"a 2 MB trailer", chunked("X-T: " + std::string(2'000'000, 't') + "\r\n"),
       "response trailer exceeds 1 MiB"},
      {"a 2 MB trailer of small fields", chunked(manyFields), "response trailer exceeds 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    server.Serve("/bad", Reply::Raw(c.raw));
    server.Serve("/good", "[1]");
    HttpClient client(10s);
    auto res = client.Get(server.base() + "/bad");
    ASSERT_FALSE(res);
    // The whole message is compared because the limits must be told apart. The single field of
    // 2,000,000 characters breaks both trailer limits, and the one for the whole trailer is the
    // one to be named.
    EXPECT_EQ(res.error().Message(), c.error);
    auto again = client.Get(server.base() + "/good");
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ(again->body, "[1]");
  }
}

// A connection carries the next request only when its reply ended exactly where the reading
// stopped: a reply too many, or bytes nobody asked for, must never become another request's answer.
TEST(HttpClient, BytesPastAReplyNeverReachTheNextRequest) {
  const std::string sessions = R"([{"session_key":9,"session_name":"Race"}])";
  struct Case {
    const char* name;
    Reply first;
  };
  const Case cases[] = {
      {"a second whole reply", Reply::Raw(rawOk("[1]") + rawOk(sessions))},
      {"stray bytes", Reply::Raw(rawOk("[1]") + "garbage\r\n")},
      {"a reply that comes later", Reply::Raw(rawOk("[1]"), rawOk(sessions), 50ms)},
      {"stray bytes that come later", Reply::Raw(rawOk("[1]"), "garbage", 50ms)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    server.Serve("/first", c.first);
    server.Serve("/second", "[2]");
    HttpClient client(5s);
    auto first = client.Get(server.base() + "/first");
    ASSERT_TRUE(first) << first.error().Message();
    EXPECT_EQ(first->body, "[1]");
    std::this_thread::sleep_for(150ms);  // whatever comes later has come
    auto second = client.Get(server.base() + "/second");
    ASSERT_TRUE(second) << second.error().Message();
    // On a reused connection the surplus reply with the session list could be taken for the answer
    // to this request.
    EXPECT_EQ(second->body, "[2]");
    EXPECT_EQ(server.Requests("/second"), 1);
    // Two connections show that the first was given up, and the single request for the second
    // address that it did not have to be sent again.
    EXPECT_EQ(server.Connections(), 2);
  }
}

TEST(HttpClient, RedirectChainsAndTheirLimit) {
  HttpServer server;
  server.SetFallback([](const testing::ServedRequest& req) {
    // /hop/N sends the client to /hop/N+1 (relative), /loop to itself.
    if (req.target == "/loop") {
      Reply r = Reply::Status(302);
      r.headers = {{"Location", "/loop"}};
      return r;
    }
    // The number starts after the five characters of "/hop/".
    int n = std::stoi(req.target.substr(5));
    if (n == 10) return Reply::Ok(req.method + " " + req.body);
    // The first hop answers 303, which turns the POST into a GET. The later ones answer 307, which
    // keeps the method, so the request must still be a GET at the end.
    Reply r = Reply::Status(n == 0 ? 303 : 307);
    // Just the number is sent: "1" resolved against /hop/0 gives /hop/1.
    r.headers = {{"Location", std::to_string(n + 1)}};
    return r;
  });
  HttpClient client(5s);
  HttpRequest post;
  post.method = "POST";
  post.body = "b";
  post.url = server.base() + "/hop/0";
  auto res = client.Do(post);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->body, "GET ") << "a 303 goes on as a GET without the body";
  // Hops 0 to 9 each redirect once and hop 10 answers, which makes 10 redirects and 11 requests.
  // Ten are therefore still allowed, and the loop below fails for wanting one more.
  EXPECT_EQ(server.Requests(), 11);

  auto loop = client.Get(server.base() + "/loop");
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().Message().find("stopped after 10 redirects"), std::string::npos)
      << loop.error().Message();
}

// Clears the proxy variables in both spellings before and after a test, so settings of the machine
// or of an earlier test cannot decide the route. The former values are not restored.
class ProxyEnv {
 public:
  ProxyEnv() { clear(); }
  ~ProxyEnv() { clear(); }

 private:
  static void clear() {
    for (const char* n :
         {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
      unsetenv(n);
    }
  }
};

TEST(HttpClient, PlainRequestsGoThroughHttpProxyInAbsoluteForm) {
  ProxyEnv env;
  HttpServer proxy;
  proxy.SetFallback([](const testing::ServedRequest& req) {
    return Reply::Ok(req.target + " " + req.Header("Host").value_or("-") + " " +
                     req.Header("Proxy-Authorization").value_or("-"));
  });
  setenv("http_proxy", ("http://u:p@127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  HttpClient client(5s);
  // Names under .invalid never resolve, so an answer proves that the client left the name to the
  // proxy and did not look it up itself.
  auto res = client.Get("http://data.invalid:8080/v1/x?y=1");
  ASSERT_TRUE(res) << res.error().Message();
  // The proxy echoes the full address as the request target, the Host of the real destination, and
  // the credentials from its own address: "u:p" in Base64 is "dTpw".
  EXPECT_EQ(res->body, "http://data.invalid:8080/v1/x?y=1 data.invalid:8080 Basic dTpw");

  // Set after the client was built and still expected to work, so the environment has to be read
  // later than the constructor.
  setenv("NO_PROXY", "127.0.0.1", 1);
  HttpServer direct;
  direct.Serve("/", "direct");
  auto exempt = client.Get(direct.base() + "/");
  ASSERT_TRUE(exempt) << exempt.error().Message();
  EXPECT_EQ(exempt->body, "direct");
  // The proxy's count stays at the first request, so the exempt one did not pass through it.
  EXPECT_EQ(proxy.Requests(), 1);
}

}  // namespace
}  // namespace lapdeck::api
