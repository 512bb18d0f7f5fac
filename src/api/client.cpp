// The HTTP/1.1 client: requests over HTTP or HTTPS with an overall time limit, safe for concurrent
// use, keeping idle connections per scheme, host and port for the next request of any thread.
#include "api/client.hpp"

#include <algorithm>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <charconv>
#include <csignal>
#include <map>
#include <mutex>

#include "api/net_internal.hpp"
#include "api/transport_text.hpp"

namespace lapdeck::api {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using net::Await;
using net::Clock;
using net::Completion;
using net::Outcome;
using net::StepResult;

// Going over this surfaces as http::error::body_limit, which attempt turns into an error, so a
// cut-off body is not handed out as a whole one. The error text spells the size out, so the two
// change together.
constexpr uint64_t kBodyLimit = 64ull << 20;
// Counts redirects followed, not requests sent: Do makes up to eleven requests, hops 0 to 10, and
// gives up when the eleventh is answered with yet another redirect.
constexpr int kMaxRedirects = 10;
// The body of a status the caller did not ask a body for (see bodyOnlyForStatus).
constexpr uint64_t kShortBodyLimit = 64 << 10;
// Counted from the moment the headers are in; the overall deadline still wins when it comes
// sooner.
constexpr auto kShortBodyWait = std::chrono::seconds(2);

// The sizes are compared first so that std::equal cannot run past the end of `b`. The casts are
// needed because std::tolower is undefined for negative char values.
bool sameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

using Url = HttpUrl;

// ParseHttpUrl gives just the kind of fault, so the address is put into the message here; Do and
// resolveLocation pass that message on as it is.
std::expected<Url, Error> parseUrl(std::string_view text) {
  auto url = ParseHttpUrl(text);
  if (url) return *std::move(url);
  switch (url.error()) {
    case UrlFault::OtherScheme: {
      std::string scheme(text.substr(0, text.find("://")));
      for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return std::unexpected(
          Error("unsupported protocol \"" + scheme + "\" in " + std::string(text)));
    }
    case UrlFault::BadPort:
      return std::unexpected(Error("invalid port in URL " + std::string(text)));
    default:
      return std::unexpected(Error("invalid URL " + std::string(text)));
  }
}

// Where a Location header points, seen from `from`.
std::expected<Url, Error> resolveLocation(const Url& from, std::string_view location) {
  if (location.find("://") != std::string_view::npos) return parseUrl(location);
  // Must be tested before the single slash below: "//b/x" names another host and would otherwise
  // be taken for a path on the present one.
  if (location.starts_with("//")) {
    return parseUrl(std::string(from.secure ? "https:" : "http:") + std::string(location));
  }
  // Both path forms stay on the same scheme, host and port, which this copy carries over.
  Url next = from;
  if (location.starts_with('/')) {
    next.target = std::string(location);
  } else {
    // The query goes first because a slash inside it would mislead rfind: from "/a/b?u=x/y" the
    // location "c" gives "/a/c". With no slash in the path, npos + 1 is 0 and the location stands
    // alone.
    std::string path = from.target.substr(0, from.target.find('?'));
    next.target = path.substr(0, path.rfind('/') + 1) + std::string(location);
  }
  return next;
}

// Other 3xx codes, 304 among them, count as ordinary final replies.
bool isRedirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Stream and buffer travel as one unit, since bytes the last read took in too many exist nowhere
// but in the buffer. One unique_ptr owns the connection at a time: the pool's while idle,
// attempt's while in use.
struct Connection {
  explicit Connection(std::unique_ptr<net::ByteStream> bytes)
      : stream(std::move(bytes)), buffer(net::kReadBufferLimit) {}
  net::AnyStream stream;
  beast::flat_buffer buffer;  // bytes read past the last response
  // Whether the connection may carry another request: nothing read past its last reply, and
  // nothing more arrived since (a second reply, stray bytes, a close). Made while no operation
  // runs on it, so it does not need the network thread.
  bool Clean() {
    return buffer.size() == 0 && stream.bytes().IsOpen() && !stream.bytes().HasInput();
  }
};

// Shared by the early refusal in Do and by stepError, so a shutdown reads the same before and
// during a request.
Error shutDown() { return Error(std::string(net::kShutDown)); }

}  // namespace

std::vector<std::string> HttpResponse::HeaderValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : headers) {
    if (sameNoCase(k, name)) values.push_back(v);
  }
  return values;
}

void GlobalHttpInit() {
  // call_once makes a concurrent first caller wait until the signal is set. Each HttpClient
  // constructor comes through here too.
  static std::once_flag once;
  // A write to a peer that has gone away must be an error, not the end of the process.
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

namespace {

// The mutex guards the map alone. A connection that take has removed belongs to the caller and is
// used without the lock.
struct ConnectionPool {
  // A total over all keys, not a limit per host.
  static constexpr size_t kMaxIdle = 16;

  std::mutex mu;
  std::multimap<std::string, std::unique_ptr<Connection>> idle;

  // An idle connection with something to read is closed, not used: what it holds was asked by
  // no one.
  std::unique_ptr<Connection> take(const std::string& key) {
    // Each turn removes one entry, so the loop ends with a fit connection or with nullptr once the
    // key has none left.
    for (;;) {
      std::unique_ptr<Connection> conn;
      {
        // Held just for the map. Looking at the socket and posting the close happen after it is
        // released, so they keep no other thread waiting.
        std::lock_guard lock(mu);
        auto it = idle.find(key);
        if (it == idle.end()) return nullptr;
        conn = std::move(it->second);
        idle.erase(it);
      }
      if (conn->Clean()) return conn;
      // The handler owns the connection through a shared_ptr, which keeps it alive until the close
      // has run on the network thread; the loop goes on without waiting.
      net::Post([c = std::shared_ptr<Connection>(std::move(conn))] { c->stream.bytes().Close(); });
    }
  }
  void give(const std::string& key, std::unique_ptr<Connection> conn) {
    std::lock_guard lock(mu);
    // When the pool is full the connection is not moved, and it is destroyed with the parameter.
    if (idle.size() < kMaxIdle) idle.emplace(key, std::move(conn));
  }
};

struct Exchange {
  HttpResponse response;
  std::optional<Url> redirect;
};

// One request and its response on one connection; the caller follows redirects.
class Transfer {
 public:
  // Keeps references to the pool and the certificates, so it must not outlive the client. The
  // deadline is fixed here and shared by all Run calls; `limit` serves the time-out message.
  Transfer(ConnectionPool& pool, const std::string& extraCaPem, Clock::time_point deadline,
           std::chrono::milliseconds limit)
      : pool_(pool), extraCaPem_(extraCaPem), deadline_(deadline), limit_(limit) {}

  std::expected<Exchange, Error> Run(const Url& url, const std::string& method,
                                     const std::string& body, const Headers& headers,
                                     long bodyOnlyForStatus);

 private:
  struct Failure {
    Error error;
    bool retry = false;  // a reused connection that the server had closed
  };

  std::expected<Exchange, Failure> attempt(std::unique_ptr<Connection> conn, bool reused,
                                           const std::string& key, const Url& url,
                                           const http::request<http::string_body>& req,
                                           long bodyOnlyForStatus);
  Error stepError(const StepResult& r, const Url& url, std::string_view words) const {
    // The outcome is judged before the error code, so a shutdown or a time-out is named as such
    // whatever code came with it.
    if (r.outcome == Outcome::ShutDown) return shutDown();
    if (r.outcome == Outcome::TimedOut) {
      return Error("request to " + url.text() + " timed out after " +
                   std::to_string(limit_.count()) + " ms");
    }
    return net::NetError(std::string(words) + " " + url.text(), r.ec);
  }

  ConnectionPool& pool_;
  const std::string& extraCaPem_;
  Clock::time_point deadline_;
  std::chrono::milliseconds limit_;
};

// Builds the request once, then tries one pooled connection. If that turns out to have been closed
// by the server, the same request goes out on a fresh connection, so there are at most two
// attempts.
std::expected<Exchange, Error> Transfer::Run(const Url& url, const std::string& method,
                                             const std::string& body, const Headers& headers,
                                             long bodyOnlyForStatus) {
  std::optional<ProxyAddress> proxy;
  // Asked anew for each hop, so a redirect to another host can take another route.
  std::optional<std::string> proxyUrl = ProxyFromEnvironment(url.host, url.port, url.secure);
  if (proxyUrl) {
    auto p = ParseProxyUrl(*proxyUrl);
    if (!p) return std::unexpected(p.error());
    proxy = *p;
  }
  // A proxy for plain HTTP gets the whole address as the request target and its credentials as a
  // header. For HTTPS the target stays a path, and the proxy is handed to Dial alone.
  const bool viaPlainProxy = proxy && !url.secure;
  http::request<http::string_body> req{http::string_to_verb(method),
                                       viaPlainProxy ? url.text() : url.target, 11};
  // A method Beast has no constant for is sent by its text.
  if (req.method() == http::verb::unknown) req.method_string(method);
  req.set(http::field::host, HostHeader(url.host, url.port, url.secure));
  if (viaPlainProxy && !proxy->authorization.empty()) {
    req.set(http::field::proxy_authorization, proxy->authorization);
  }
  // insert adds beside earlier fields where set would replace them, so repeated names from the
  // caller survive.
  for (const auto& [k, v] : headers) req.insert(k, v);
  // A POST or PUT without a body still gets "Content-Length: 0" from prepare_payload.
  if (!body.empty() || method == "POST" || method == "PUT") {
    req.body() = body;
    req.prepare_payload();
  }
  // The proxy is part of the key because a connection made through it cannot stand in for a direct
  // one.
  const std::string key = url.origin() + (proxyUrl ? " via " + *proxyUrl : "");

  if (auto conn = pool_.take(key)) {
    auto r = attempt(std::move(conn), true, key, url, req, bodyOnlyForStatus);
    // Falls through to a fresh connection just for a failure marked retry; anything else is final.
    if (r || !r.error().retry) {
      if (!r) return std::unexpected(r.error().error);
      return std::move(*r);
    }
  }
  net::DialRequest dial{url.host,
                        url.port,
                        url.secure,
                        proxy,
                        url.secure,
                        extraCaPem_,
                        "connect to " + (proxy ? proxy->host + ":" + proxy->port
                                               : net::HostPort(url.host, url.port))};
  auto bytes = net::Dial(dial, deadline_);
  if (!bytes) {
    // Worded through stepError so that running out of time while connecting reads like running out
    // while waiting for the reply.
    if (bytes.error().timedOut)
      return std::unexpected(stepError({Outcome::TimedOut, {}, 0}, url, ""));
    return std::unexpected(bytes.error().error);
  }
  // With `reused` false the retry mark cannot be set, so this second attempt is the last.
  auto r = attempt(std::make_unique<Connection>(std::move(*bytes)), false, key, url, req,
                   bodyOnlyForStatus);
  if (!r) return std::unexpected(r.error().error);
  return std::move(*r);
}

std::expected<Exchange, Transfer::Failure> Transfer::attempt(
    std::unique_ptr<Connection> conn, bool reused, const std::string& key, const Url& url,
    const http::request<http::string_body>& req, long bodyOnlyForStatus) {
  // Holds a bare pointer, so `conn` must stay in this function until the last Await has returned.
  auto cancel = [c = conn.get()] { c->stream.bytes().Close(); };
  StepResult r = Await(
      deadline_, [&](Completion done) { http::async_write(conn->stream, req, std::move(done)); },
      cancel);
  // A time-out is not marked for retry even on a reused connection, since the deadline is shared
  // and already spent.
  if (r.outcome != Outcome::Done || r.ec) {
    return std::unexpected(
        Failure{stepError(r, url, "send to"), reused && r.outcome == Outcome::Done});
  }

  // A Beast parser reads one message, so each interim reply needs a new one: after a 103 the loop
  // rebuilds it for the 200, while the buffer keeps what was already read.
  std::optional<net::ReplyParser<http::string_body>> parser;
  for (;;) {
    parser.emplace();
    parser->skip(req.method() == http::verb::head);  // its headers announce a body never sent
    parser->body_limit(kBodyLimit);
    r = Await(
        deadline_,
        [&](Completion done) {
          http::async_read_header(conn->stream, conn->buffer, *parser, std::move(done));
        },
        cancel);
    if (r.outcome == Outcome::Done && r.ec == http::error::end_of_stream) {
      // Closed before a byte of the answer: an idle connection the server had let go.
      return std::unexpected(Failure{Error("empty reply from server for " + url.text()), reused});
    }
    if (r.outcome == Outcome::Done) {
      if (auto text = net::LimitText("response", r.ec, false))
        return std::unexpected(Failure{Error(*text)});
    }
    // A reset on a reused connection is the other sign that the server had let it go, so it may be
    // retried too.
    if (r.outcome != Outcome::Done || r.ec) {
      bool gone = r.ec == boost::asio::error::connection_reset;
      return std::unexpected(Failure{stepError(r, url, "response from"),
                                     reused && gone && r.outcome == Outcome::Done});
    }
    if (parser->get().result_int() >= 200) break;
  }

  Exchange out;
  const auto& head = parser->get();
  out.response.status = head.result_int();
  // Copied, because the fields are views into the parser, which ends with this function.
  for (const auto& f : head) {
    out.response.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  }
  auto location = out.response.HeaderValues("Location");
  // A redirect status without a Location header goes back to the caller as a plain response.
  bool redirect = isRedirect(head.result_int()) && !location.empty();
  if (redirect) {
    auto next = resolveLocation(url, location.front());
    if (!next) return std::unexpected(Failure{next.error()});
    if (url.secure && !next->secure) {
      return std::unexpected(
          Failure{Error("refused redirect from https to http: " + location.front())});
    }
    // Falls through to the full read below: the body is thrown away, but the connection can be
    // reused once it has been read to its end.
    out.redirect = *next;
  } else if (bodyOnlyForStatus != 0 && out.response.status != bodyOnlyForStatus) {
    // A short explanation that comes at once is kept; one that breaks off, stalls or runs long
    // is dropped and the status stands alone. The connection goes either way.
    parser->body_limit(kShortBodyLimit);
    auto soon = std::min(deadline_, Clock::now() + kShortBodyWait);
    r = Await(
        soon,
        [&](Completion done) {
          http::async_read(conn->stream, conn->buffer, *parser, std::move(done));
        },
        cancel);
    if (r.outcome == Outcome::Done && !r.ec) out.response.body = std::move(parser->get().body());
    return out;
  }

  r = Await(
      deadline_,
      [&](Completion done) {
        http::async_read(conn->stream, conn->buffer, *parser, std::move(done));
      },
      cancel);
  if (r.outcome == Outcome::Done && r.ec == http::error::body_limit) {
    return std::unexpected(Failure{Error("response body exceeds 64 MiB limit")});
  }
  if (r.outcome == Outcome::Done) {
    if (auto text = net::LimitText("response", r.ec, true))
      return std::unexpected(Failure{Error(*text)});
  }
  if (r.outcome != Outcome::Done || r.ec)
    return std::unexpected(Failure{stepError(r, url, "response from")});
  if (!redirect) out.response.body = std::move(parser->get().body());
  // Only a reply that ended exactly where the reading stopped leaves the connection fit to reuse.
  if (parser->get().keep_alive() && conn->Clean()) pool_.give(key, std::move(conn));
  return out;
}

}  // namespace

// Deriving lets the header name HttpClient::Pool while Transfer works with the base type in this
// file.
struct HttpClient::Pool : ConnectionPool {};

HttpClient::HttpClient(std::chrono::milliseconds timeout)
    : timeout_(timeout), pool_(std::make_shared<Pool>()) {
  GlobalHttpInit();
}

std::expected<HttpResponse, Error> HttpClient::Get(const std::string& url) const {
  HttpRequest req;
  req.url = url;
  return Do(req);
}

std::expected<HttpResponse, Error> HttpClient::Do(const HttpRequest& request) const {
  if (net::IsShutDown()) return std::unexpected(shutDown());
  auto url = parseUrl(request.url);
  if (!url) return std::unexpected(url.error());
  const auto limit = request.timeout.count() > 0 ? request.timeout : timeout_;
  // One deadline covers all hops: with a limit of 10 s, a first hop of 4 s leaves 6 s for the
  // rest.
  Transfer transfer(*pool_, extraCaPem_, Clock::now() + limit, limit);
  std::string method = request.method;
  std::string body = request.body;
  for (int hops = 0;; ++hops) {
    auto step = transfer.Run(*url, method, body, request.headers, request.bodyOnlyForStatus);
    if (!step) return std::unexpected(step.error());
    if (!step->redirect) return std::move(step->response);
    if (hops == kMaxRedirects) {
      return std::unexpected(
          Error("stopped after " + std::to_string(kMaxRedirects) + " redirects at " + request.url));
    }
    // 303, and 301/302 after a POST, go on as a GET without a body, as browsers do.
    long status = step->response.status;
    // A PUT answered with 302 keeps its method and body, as does a POST answered with 307 or 308.
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.clear();
    }
    // Also becomes the base for the next relative Location.
    url = *step->redirect;
  }
}

}  // namespace lapdeck::api
