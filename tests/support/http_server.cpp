// The loopback HTTP(S) server the tests point the program at.
#include "support/http_server.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <deque>
#include <set>
#include <thread>
#include <type_traits>

namespace lapdeck::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Answers HTTP requests on loopback, over TLS when a certificate is given, from prepared replies,
// and breaks the exchange on purpose when a reply asks for it. The constructor starts an accept
// loop on two threads, and each connection runs its own session, which reads a request, gets a
// Reply from lookup(), waits out its delay and then writes it or acts out its fault. lookup()
// records the request, lets the simulated service rules answer first, then tries the routes and
// last the fallback. One mutex guards what those threads share with the test's own thread.
bool sameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Ignores case, as HTTP does for header names, and returns the first match. A header that is
// present but empty gives "", not nullopt.
std::optional<std::string> ServedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (sameNoCase(k, name)) return v;
  }
  return std::nullopt;
}

Reply Reply::Ok(std::string body) {
  Reply r;
  r.body = std::move(body);
  return r;
}

Reply Reply::Status(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::Delayed(std::chrono::milliseconds delay, std::string body) {
  Reply r = Ok(std::move(body));
  r.delay = delay;
  return r;
}

// The session announces the full body length but sends only cutAt bytes of it. By default that is
// half, rounded down: 2 of 5 bytes. A larger wish is clamped to the body's size, and then nothing
// is missing.
Reply Reply::CutOff(std::string body, std::optional<size_t> sent) {
  Reply r = Ok(std::move(body));
  r.fault = Fault::CutOff;
  r.cutAt = std::min(sent.value_or(r.body.size() / 2), r.body.size());
  return r;
}

// The session closes the connection without writing anything.
Reply Reply::Dropped() {
  Reply r;
  r.fault = Fault::Drop;
  return r;
}

// Goes out without a Content-Length, so the client can only take the close as the end of the body
// and cannot tell that it is short.
Reply Reply::Unframed(std::string body, size_t sent) {
  Reply r = Ok(std::move(body));
  r.fault = Fault::Unframed;
  r.cutAt = std::min(sent, r.body.size());
  return r;
}

// The bytes are written as given, with no status line, headers or framing added. If they are empty
// the session treats the reply as an ordinary one and ignores the later part.
Reply Reply::Raw(std::string bytes, std::string later, std::chrono::milliseconds gap) {
  Reply r;
  r.raw = std::move(bytes);
  r.rawLater = std::move(later);
  r.rawGap = gap;
  return r;
}

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  std::optional<asio::ssl::context> tls;  // outlives the io_context: sessions use it
  asio::io_context ioc;
  // Declared after ioc because it is built on it and must be destroyed before it.
  tcp::acceptor acceptor{ioc};
  // Like tls, set before the threads start and only read afterwards, so it needs no lock.
  uint16_t port = 0;
  std::vector<std::thread> threads;

  // Guards the members below, except the atomic connections; mutable so that const readers can
  // lock it.
  mutable std::mutex mu;
  std::map<std::string, Reply> routes;
  Handler fallback;
  bool keepAlive = true;
  std::map<std::string, int64_t> perTarget;
  std::vector<ServedRequest> received;
  int64_t requests = 0;
  std::atomic<int64_t> connections{0};

  TodaysOpenF1 today;
  std::deque<std::chrono::steady_clock::time_point> anonymous;  // within the limit's window
  // Empty until a token is granted. A new one replaces it, so the earlier token stops working.
  std::string issuedToken;
  // Counts the 429 answers only, not the lock-out's 401.
  int64_t refused = 0;
  int64_t tokenRequests = 0;

  // The text is placed in the JSON unescaped, so it must not hold quotes or backslashes.
  static Reply detail(int status, const std::string& text) {
    return Reply::Status(status, R"({"detail":")" + text + R"("})");
  }

  // services.md "Accounts": the form fields of POST /token.
  Reply token(const ServedRequest& req) {
    // Counted before any check, so refused attempts count too and show in the name: one failure
    // and then a success gives tok-2.
    ++tokenRequests;
    if (today.tokenStatus != 200)
      return Reply::Status(today.tokenStatus, "<html>Bad Gateway</html>");
    // The body is compared as one string: username has to come first, and the values must match in
    // the form in which they are sent, as nothing is decoded.
    if (req.body != "username=" + today.username + "&password=" + today.password) {
      return detail(401, "Invalid username or password");
    }
    issuedToken = "tok-" + std::to_string(tokenRequests);
    return Reply::Ok(R"({"access_token":")" + issuedToken + R"(","expires_in":)" +
                     std::to_string(today.tokenSeconds) + R"(,"token_type":"bearer"})");
  }

  // What today's service says before the route is looked at, if anything. Under `mu`.
  std::optional<Reply> earlyAnswer(const ServedRequest& req) {
    // Comes before the limit and the lock-out, so asking for a token is possible during both and
    // uses up no allowance. With no username set, /token is a target like any other.
    if (!today.username.empty() && req.method == "POST" && req.target == "/token") {
      return token(req);
    }
    auto auth = req.Header("Authorization");
    // The issued token passes by both the limit and the lock-out. The check for an empty one keeps
    // a bare "Bearer " from matching before any token exists.
    if (!issuedToken.empty() && auth == "Bearer " + issuedToken) return std::nullopt;
    if (today.limitRequests > 0) {
      // services.md "Anonymous limits": N requests per S seconds, then 429.
      auto now = std::chrono::steady_clock::now();
      while (!anonymous.empty() && anonymous.front() + today.limitPer <= now) anonymous.pop_front();
      // Requests older than the window were just dropped. With 3 per second, those at 0, 0.3 and
      // 0.6 s pass, one at 0.9 is refused and one at 1.0 passes again. A refused request is not
      // added, so retrying does not lengthen the wait.
      if (static_cast<int>(anonymous.size()) >= today.limitRequests) {
        ++refused;
        Reply r = detail(429, "Too Many Requests");
        if (today.retryAfterSeconds > 0) {
          r.headers = {{"Retry-After", std::to_string(today.retryAfterSeconds)}};
        }
        return r;
      }
      anonymous.push_back(now);
    }
    // Checked after the limit, so locked-out requests use up the allowance as well and can turn
    // into 429.
    if (today.lockOut) {
      // services.md "Lock-out during sessions".
      return detail(401,
                    "Session in progress, access is restricted to authenticated users. Sign up "
                    "here: https://tally.so/r/w2yWDb");
    }
    return std::nullopt;
  }

  // services.md "Empty selections": no records is 404, not 200 [].
  Reply emptyAs404(Reply r) const {
    // Replies with another status are left as they are. Only outer whitespace is ignored below:
    // "[]\n" counts as empty, "[ ]" does not.
    if (!today.emptyAs404 || r.status != 200) return r;
    std::string_view b = r.body;
    while (!b.empty() && std::isspace(static_cast<unsigned char>(b.back()))) b.remove_suffix(1);
    while (!b.empty() && std::isspace(static_cast<unsigned char>(b.front()))) b.remove_prefix(1);
    if (b == "[]") {
      Reply empty = detail(404, "No results found.");
      // The delay carries over to the new reply; headers and a fault set on the old one do not.
      empty.delay = r.delay;
      return empty;
    }
    return r;
  }

  // Records every request before deciding on it, so those refused by the service rules are in the
  // counts too.
  Reply lookup(const ServedRequest& req) {
    Handler fb;
    {
      std::lock_guard lock(mu);
      ++requests;
      ++perTarget[req.target];
      received.push_back(req);
      if (auto early = earlyAnswer(req)) return *early;
      if (auto it = routes.find(req.target); it != routes.end()) return emptyAs404(it->second);
      fb = fallback;
    }
    if (fb) {
      // Runs on a copy and without the lock, so the handler may call the server's own methods,
      // which take the same mutex. Both threads can be in it at once, so it must guard its own
      // state.
      Reply r = fb(req);
      // Locked again because emptyAs404 reads today.
      std::lock_guard lock(mu);
      return emptyAs404(std::move(r));
    }
    std::lock_guard lock(mu);
    if (today.emptyAs404) return detail(404, "Not Found");
    return Reply::Status(404, "not found");
  }

  bool keepAliveOn() const {
    std::lock_guard lock(mu);
    return keepAlive;
  }

  template <class Stream>
  asio::awaitable<void> session(Stream socket) {
    // Lives across requests because a read may take in bytes of the next one, which would be lost
    // with a fresh buffer.
    beast::flat_buffer buffer;
    try {
      // A plain socket has no handshake, so the branch must be dropped at compile time. A failed
      // handshake throws and ends the session below.
      if constexpr (!std::is_same_v<Stream, tcp::socket>) {
        co_await socket.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      }
      for (;;) {
        http::request<http::string_body> req;
        // Throws when the client closes between requests, which is the usual way out of the loop.
        co_await http::async_read(socket, buffer, req, asio::use_awaitable);
        ServedRequest seen;
        seen.method = std::string(req.method_string());
        seen.target = std::string(req.target());
        seen.body = req.body();
        for (const auto& f : req) {
          seen.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        }
        Reply reply = lookup(seen);
        // Suspends this session only; the threads stay free for other connections.
        if (reply.delay.count() > 0) {
          asio::steady_timer timer(socket.get_executor(), reply.delay);
          co_await timer.async_wait(asio::use_awaitable);
        }
        if (reply.fault == Reply::Fault::Drop) break;
        if (!reply.raw.empty()) {
          co_await asio::async_write(socket, asio::buffer(reply.raw), asio::use_awaitable);
          if (!reply.rawLater.empty()) {
            asio::steady_timer timer(socket.get_executor(), reply.rawGap);
            co_await timer.async_wait(asio::use_awaitable);
            co_await asio::async_write(socket, asio::buffer(reply.rawLater), asio::use_awaitable);
          }
          // The connection stays open whatever the keep-alive setting says; closing it is up to
          // the client.
          continue;
        }
        if (reply.fault == Reply::Fault::CutOff) {
          co_await writeCutOff(socket, reply);
          break;
        }
        if (reply.fault == Reply::Fault::Unframed) {
          co_await writeCutOff(socket, reply, false);
          break;
        }
        if (reply.fault == Reply::Fault::Endless) {
          co_await writeEndless(socket, reply);
          break;
        }
        if (reply.fault == Reply::Fault::Stall) {
          // Promises the whole body, sends cutAt bytes and then holds the connection open, so the
          // client is left waiting instead of seeing a close.
          co_await writeCutOff(socket, reply);
          // Ends only when the client gives up or the server stops.
          char byte = 0;
          co_await socket.async_read_some(asio::buffer(&byte, 1), asio::use_awaitable);
          break;
        }
        bool keep = req.keep_alive() && keepAliveOn();
        http::response<http::string_body> res{static_cast<http::status>(reply.status),
                                              req.version()};
        res.set(http::field::content_type, reply.contentType);
        // insert adds a field and does not replace one, so a header listed twice goes out twice.
        for (const auto& [k, v] : reply.headers) res.insert(k, v);
        res.body() = reply.body;
        res.keep_alive(keep);
        // Works out Content-Length from the body, so it has to come after the body is set.
        res.prepare_payload();
        co_await http::async_write(socket, res, asio::use_awaitable);
        if (!keep) break;
      }
    } catch (const std::exception&) {
      // The peer went away or the server is stopping; either ends this connection.
    }
    // Taking an error code keeps shutdown and close from throwing on a socket that the peer has
    // already closed.
    beast::error_code ec;
    beast::get_lowest_layer(socket).shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(socket).close(ec);
  }

  template <class Stream>
  static asio::awaitable<void> writeEndless(Stream& socket, const Reply& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " OK\r\n";
    head += "Content-Type: " + reply.contentType + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(head), asio::use_awaitable);
    std::string chunk(1 << 16, 'x');
    // 10000 is hexadecimal for 65536, the 1 << 16 bytes above; the two must change together.
    chunk = "10000\r\n" + chunk + "\r\n";
    // The zero-length chunk that would end the body never comes, so this runs until a write fails
    // or the server stops.
    for (;;) co_await asio::async_write(socket, asio::buffer(chunk), asio::use_awaitable);
  }

  template <class Stream>
  static asio::awaitable<void> writeCutOff(Stream& socket, const Reply& reply,
                                           bool withLength = true) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " OK\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    // States the full size although only cutAt bytes follow: with 100 and 40 the client misses 60.
    if (withLength) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    head.append(reply.body, 0, reply.cutAt);
    co_await asio::async_write(socket, asio::buffer(head), asio::use_awaitable);
  }

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      // Counted on accept, so a connection whose TLS handshake fails is included.
      connections.fetch_add(1);
      if (tls) {
        asio::co_spawn(ioc, session(asio::ssl::stream<tcp::socket>(std::move(socket), *tls)),
                       asio::detached);
      } else {
        asio::co_spawn(ioc, session(std::move(socket)), asio::detached);
      }
    }
  }
};

HttpServer::HttpServer() : HttpServer(ServerTls{}) {}

HttpServer::HttpServer(ServerTls tlsFiles) : impl_(std::make_shared<Impl>()) {
  // An empty certificate means plain HTTP; tls then stays unset, which acceptLoop and base() go
  // by.
  if (!tlsFiles.certPem.empty()) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain(asio::buffer(tlsFiles.certPem));
    impl_->tls->use_private_key(asio::buffer(tlsFiles.keyPem), asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free one, which is read back after bind, so servers can run side
  // by side.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  // Listening starts before the constructor returns, so a client may connect at once, even ahead
  // of the first accept.
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Spawned before the threads start, since run() returns at once when there is no work. A raw
  // pointer is enough because the destructor joins the threads; a shared one held inside the
  // io_context would keep Impl alive in a circle.
  asio::co_spawn(
      impl_->ioc,
      [impl = impl_.get()]() -> asio::awaitable<void> {
        try {
          co_await impl->acceptLoop();
        } catch (const std::exception&) {
          // The acceptor was closed: the server is stopping.
        }
      },
      asio::detached);
  for (int i = 0; i < 2; ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] { impl->ioc.run(); });
  }
}

HttpServer::~HttpServer() {
  // Makes run() return without waiting for delayed or stalled sessions, so the joins below do not
  // hang on them.
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  // Pending sessions are destroyed with the io_context, which closes their sockets.
}

uint16_t HttpServer::port() const { return impl_->port; }

std::string HttpServer::base() const {
  // With TLS the address uses the name localhost, which the certificate has to cover for clients
  // that check it.
  return (impl_->tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port());
}

// The target must match in full, query and its order included. The reply is given each time until
// it is replaced or cleared.
void HttpServer::Serve(const std::string& target, Reply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[target] = std::move(reply);
}

void HttpServer::SetFallback(Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(handler);
}

void HttpServer::ClearRoutes() {
  std::lock_guard lock(impl_->mu);
  impl_->routes.clear();
  impl_->fallback = nullptr;
}

void HttpServer::SetToday(TodaysOpenF1 today) {
  std::lock_guard lock(impl_->mu);
  impl_->today = std::move(today);
  // The limit's window starts afresh, while the issued token and the counters carry on.
  impl_->anonymous.clear();
}

int64_t HttpServer::Refused() const {
  std::lock_guard lock(impl_->mu);
  return impl_->refused;
}

int64_t HttpServer::TokenRequests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->tokenRequests;
}

void HttpServer::SetKeepAlive(bool on) {
  std::lock_guard lock(impl_->mu);
  impl_->keepAlive = on;
}

int64_t HttpServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

int64_t HttpServer::Requests(const std::string& target) const {
  std::lock_guard lock(impl_->mu);
  // Uses find so that asking about a target never requested gives 0 without adding an entry.
  auto it = impl_->perTarget.find(target);
  return it == impl_->perTarget.end() ? 0 : it->second;
}

int64_t HttpServer::Connections() const { return impl_->connections.load(); }

// Returns a copy, so the caller can go through it while requests still arrive.
std::vector<ServedRequest> HttpServer::Received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

// Refused() and TokenRequests() are not reset; compare those before and after instead.
void HttpServer::ResetCounts() {
  std::lock_guard lock(impl_->mu);
  impl_->requests = 0;
  impl_->perTarget.clear();
  impl_->received.clear();
  impl_->connections.store(0);
}

}  // namespace lapdeck::testing
