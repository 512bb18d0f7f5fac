// The loopback live-timing server (both SignalR endpoints over WebSocket) the tests use.
#include "support/live_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <simdjson.h>

#include <boost/asio.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lapdeck::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

std::string lower(std::string_view s) {
  std::string out(s);
  // Going through unsigned char matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Throws when the file cannot be opened. Lines come back without a trailing CR, so CRLF and LF
// files read alike; empty lines are kept.
std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Every line read is pushed, so `lines` is empty only for the first one, the one place a UTF-8
    // byte order mark can stand. Left in, it would defeat the prefix checks and number parsing of
    // the callers.
    if (lines.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    lines.push_back(line);
  }
  return lines;
}

// Pastes all three parts in unescaped: `json` must already be valid JSON, and `topic` and `when`
// must hold nothing that needs escaping. Topic X, json {} and time t give an "A" array of
// ["X",{},"t"].
std::string feedFrame(std::string_view topic, std::string_view json, std::string_view when) {
  return R"({"C":"d-test","M":[{"H":"Streaming","M":"feed","A":[")" + std::string(topic) + "\"," +
         std::string(json) + ",\"" + std::string(when) + "\"]}]}";
}

}  // namespace

// These statuses govern the negotiate requests only; handle() does not look at them when a
// WebSocket upgrade arrives.
LiveServerOptions ClassicOnlyService() {
  LiveServerOptions o;
  o.classicStatus = 200;
  o.classicBody = kClassicNegotiateBody;
  o.coreStatus = 404;
  o.coreBody = R"({"detail":"Not Found"})";
  return o;
}

// Returns each value of a repeated header in arrival order, comparing names without case; empty
// when there is none.
std::vector<std::string> LiveRequest::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (lower(k) == lower(name)) out.push_back(v);
  }
  return out;
}

// The io thread and the test's threads share this. `options`, `tls` and `port` are set before the
// thread starts and only read afterwards; `mu` guards the requests, messages, script and
// `scriptDone`; `signal` has no lock, so while the thread runs it may be touched only from there.
struct LiveServer::State {
  LiveServerOptions options;
  std::optional<ssl::context> tls;  // outlives the io_context: streams in its handlers use it
  std::unique_ptr<asio::io_context> ioc = std::make_unique<asio::io_context>(1);
  std::optional<tcp::acceptor> acceptor{std::in_place, *ioc};
  std::optional<asio::steady_timer> signal{std::in_place, *ioc};  // cancelled to wake a session
  std::thread thread;
  uint16_t port = 0;

  mutable std::mutex mu;
  // Serves waiters for two different conditions, a message count and the end of the script, hence
  // notify_all at each change.
  mutable std::condition_variable cv;
  std::vector<LiveRequest> requests;
  std::vector<std::string> messages;
  std::deque<LiveAction> script;
  // True once a session has asked for an action and found the queue empty; adding or replacing
  // actions clears it.
  bool scriptDone = false;

  void record(LiveRequest r) {
    std::lock_guard lock(mu);
    requests.push_back(std::move(r));
    cv.notify_all();
  }
  void recordMessage(std::string m) {
    std::lock_guard lock(mu);
    messages.push_back(std::move(m));
    cv.notify_all();
  }
  // play() asks again only after finishing the action before, so an empty queue here means that
  // the script was carried out, not merely taken off the queue.
  std::optional<LiveAction> nextAction() {
    std::lock_guard lock(mu);
    if (script.empty()) {
      scriptDone = true;
      cv.notify_all();
      return std::nullopt;
    }
    LiveAction a = std::move(script.front());
    script.pop_front();
    return a;
  }
};

namespace {

// Coroutines hold the state by plain pointer: the server outlives them (its destructor drops them).
using StatePtr = LiveServer::State*;

// Reads one whole message, however many frames it came in. A closed or failed connection surfaces
// as an exception, which callers use as their way out.
template <class Ws>
awaitable<std::string> readText(Ws& ws) {
  beast::flat_buffer buffer;
  co_await ws.async_read(buffer, use_awaitable);
  co_return beast::buffers_to_string(buffer.data());
}

// Runs until a read throws. Besides recording, the pending read is what lets Beast handle the
// client's ping and close frames while play() is busy writing or waiting. The shared pointer keeps
// the stream alive for as long as either coroutine needs it.
template <class Ws>
awaitable<void> readLoop(StatePtr s, std::shared_ptr<Ws> ws) {
  try {
    for (;;) s->recordMessage(co_await readText(*ws));
  } catch (...) {
  }
}

// Carries out the queued actions one at a time and sleeps when there are none. A failed write
// throws out of here through session() and handle() to serve(), which ends the connection.
template <class Ws>
awaitable<void> play(StatePtr s, std::shared_ptr<Ws> ws) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  for (;;) {
    std::optional<LiveAction> a = s->nextAction();
    if (!a) {
      boost::system::error_code ec;
      // With no reachable expiry, only a cancel ends the wait. No wake-up is lost: SetScript and
      // Push change the queue first and then post the cancel to this same thread, so it cannot run
      // between the empty check and the start of the wait.
      s->signal->expires_at(asio::steady_timer::time_point::max());
      // A cancelled wait completes with an error; redirecting it into `ec` keeps it from throwing
      // and ending the session. The loop then looks at the queue again.
      co_await s->signal->async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    switch (a->kind) {
      case LiveAction::Kind::Send:
        ws->text(true);
        // The buffer only refers to the text, which stays valid because `a` lives in the coroutine
        // frame until the write is done.
        co_await ws->async_write(asio::buffer(a->text), use_awaitable);
        break;
      case LiveAction::Kind::Pause:
        pause.expires_after(a->delay);
        co_await pause.async_wait(use_awaitable);
        break;
      case LiveAction::Kind::Close:
        // Performs the WebSocket closing handshake. Actions queued behind a Close or a Drop are
        // not played on this connection; they stay in the script.
        co_await ws->async_close(websocket::close_code::normal, use_awaitable);
        co_return;
      case LiveAction::Kind::Drop:
        // Closes the TCP socket underneath, with neither a WebSocket close frame nor a TLS
        // shutdown, so the client sees the connection break.
        beast::get_lowest_layer(*ws).socket().close();
        co_return;
      case LiveAction::Kind::Repeat:
        // Has no exit of its own: it lasts until a write fails or the server is destroyed, and
        // actions queued after a Repeat are not reached on this connection.
        for (;;) {
          ws->text(true);
          co_await ws->async_write(asio::buffer(a->text), use_awaitable);
          pause.expires_after(a->delay);
          co_await pause.async_wait(use_awaitable);
        }
    }
  }
}

// Follows the client's order of messages: on the core endpoint a handshake and its reply, then on
// both endpoints the subscribe message, and only then the script. Nothing scripted goes out before
// the client has subscribed.
template <class Stream>
awaitable<void> session(StatePtr s, std::shared_ptr<websocket::stream<Stream>> ws, bool core) {
  // Each new connection starts the script afresh, replacing whatever an earlier session left
  // unplayed. With `everySession` empty, a reconnecting client continues with what remains in the
  // queue.
  if (!s->options.everySession.empty()) {
    std::lock_guard lock(s->mu);
    s->script.assign(s->options.everySession.begin(), s->options.everySession.end());
    s->scriptDone = false;
  }
  if (core) {
    s->recordMessage(co_await readText(*ws));  // the protocol handshake
    // An empty reply plays a server that never answers the handshake: it goes on reading and
    // recording but sends no message.
    if (s->options.coreHandshakeReply.empty()) {
      co_await readLoop(s, ws);
      co_return;
    }
    ws->text(true);
    co_await ws->async_write(asio::buffer(s->options.coreHandshakeReply), use_awaitable);
  }
  s->recordMessage(co_await readText(*ws));  // the subscribe message
  // Reading gets its own coroutine so that client messages are recorded while play() writes or
  // pauses. Both run on the one io thread, so the stream needs no lock.
  asio::co_spawn(ws->get_executor(), readLoop(s, ws), asio::detached);
  co_await play(s, ws);
}

// Answers plain requests in a loop, so a negotiate and the upgrade after it may share one
// connection. An upgrade leaves the loop for good, whether refused or accepted. Returning destroys
// the stream and thereby closes the connection.
template <class Stream>
awaitable<void> handle(StatePtr s, Stream stream) {
  // Kept across requests: a read may take in bytes beyond the current request, and the next read
  // needs them.
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> req;
    co_await http::async_read(stream, buffer, req, use_awaitable);
    LiveRequest seen{std::string(req.method_string()), std::string(req.target()), {}};
    for (const auto& f : req) seen.headers.emplace_back(f.name_string(), f.value());
    // Recorded before any answer is written, so a test whose client holds the reply will find the
    // request in Requests().
    s->record(seen);

    const LiveServerOptions& o = s->options;
    if (websocket::is_upgrade(req)) {
      // The raw reply takes precedence over `upgradeStatus`; with both unset the upgrade is
      // accepted.
      if (!o.upgradeReplyRaw.empty()) {
        co_await asio::async_write(stream, asio::buffer(o.upgradeReplyRaw), use_awaitable);
        co_return;
      }
      if (o.upgradeStatus != 0) {
        http::response<http::string_body> res{static_cast<http::status>(o.upgradeStatus), 11};
        res.body() = "refused";
        res.keep_alive(false);
        res.prepare_payload();
        co_await http::async_write(stream, res, use_awaitable);
        co_return;
      }
      // The question mark is part of the match: "/signalrcore?id=1" is a core session, while any
      // other upgrade target, even a bare "/signalrcore", is treated as classic.
      bool core = seen.target.starts_with("/signalrcore?");
      auto ws = std::make_shared<websocket::stream<Stream>>(std::move(stream));
      // Beast splits messages at 4 KiB unless told not to.
      ws->auto_fragment(o.fragmentSize != 0);
      // With automatic fragmenting on, the write buffer size is the limit at which Beast splits a
      // message into frames, so a small value makes the client reassemble.
      if (o.fragmentSize != 0) ws->write_buffer_bytes(o.fragmentSize);
      co_await ws->async_accept(req, use_awaitable);
      co_await session(s, ws, core);
      co_return;
    }

    http::response<http::string_body> res;
    res.version(11);
    // Stays null for an unknown target, so the 404 carries no cookies.
    const std::vector<std::string>* cookies = nullptr;
    if (seen.method == "GET" && seen.target.starts_with("/signalr/negotiate?")) {
      res.result(static_cast<http::status>(o.classicStatus));
      res.body() = o.classicBody;
      cookies = &o.classicCookies;
    } else if (seen.method == "POST" && seen.target.starts_with("/signalrcore/negotiate?")) {
      res.result(static_cast<http::status>(o.coreStatus));
      res.body() = o.coreBody;
      cookies = &o.coreCookies;
    } else {
      res.result(http::status::not_found);
      res.body() = "not found";
    }
    res.set(http::field::content_type, "application/json; charset=UTF-8");
    if (cookies != nullptr) {
      // insert() adds a further Set-Cookie line for each cookie; set() would replace the one
      // before.
      for (const std::string& c : *cookies) res.insert(http::field::set_cookie, c);
    }
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    co_await http::async_write(stream, res, use_awaitable);
    if (!req.keep_alive()) co_return;
  }
}

// Owns one connection from handshake to end. It must catch everything, a failed TLS handshake
// included, because it is spawned detached and nobody awaits its result.
awaitable<void> serve(StatePtr s, tcp::socket socket) {
  try {
    // Turns off Nagle's algorithm, so small frames leave at once instead of being held back to be
    // merged.
    socket.set_option(tcp::no_delay(true));
    if (s->tls) {
      beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *s->tls);
      co_await stream.async_handshake(ssl::stream_base::server, use_awaitable);
      co_await handle(s, std::move(stream));
    } else {
      co_await handle(s, beast::tcp_stream(std::move(socket)));
    }
  } catch (...) {
    // A client that goes away ends its connection, nothing more.
  }
}

// Each connection runs as its own coroutine, so a slow or silent client does not hold up the next
// accept.
awaitable<void> acceptLoop(StatePtr s) {
  try {
    for (;;) {
      tcp::socket socket = co_await s->acceptor->async_accept(use_awaitable);
      asio::co_spawn(*s->ioc, serve(s, std::move(socket)), asio::detached);
    }
  } catch (...) {
  }
}

}  // namespace

// The socket is bound and listening before the thread starts, so port() is valid and clients can
// connect as soon as the constructor returns. A bad certificate or key, or a failed bind, throws
// from here.
LiveServer::LiveServer(LiveServerOptions options) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.options = std::move(options);
  // Both parts are needed for TLS; with either one empty the server speaks plain HTTP.
  if (!s.options.certPem.empty() && !s.options.keyPem.empty()) {
    s.tls.emplace(ssl::context::tls_server);
    s.tls->use_certificate_chain(asio::buffer(s.options.certPem));
    s.tls->use_private_key(asio::buffer(s.options.keyPem), ssl::context::pem);
  }
  // Port 0 lets the system pick a free port, which is read back after the bind, so servers in
  // parallel tests do not collide.
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor->open(at.protocol());
  s.acceptor->set_option(tcp::acceptor::reuse_address(true));
  s.acceptor->bind(at);
  s.acceptor->listen();
  s.port = s.acceptor->local_endpoint().port();
  // Must come before run(), which returns at once when the io_context has no work.
  asio::co_spawn(*s.ioc, acceptLoop(&s), asio::detached);
  s.thread = std::thread([&s] { s.ioc->run(); });
}

// The order matters: stop and join first, so that nothing runs on the state any more, then the
// acceptor and timer, which refer to the io_context, and the io_context last. `tls` is still alive
// at that point for the streams being dropped.
LiveServer::~LiveServer() {
  State& s = *state_;
  s.ioc->stop();
  s.thread.join();
  s.acceptor.reset();
  s.signal.reset();
  // Destroying the io_context drops the suspended sessions, which closes their sockets.
  s.ioc.reset();
}

uint16_t LiveServer::port() const { return state_->port; }

// Replaces the actions not yet played; one already under way runs to its end.
void LiveServer::SetScript(std::vector<LiveAction> script) {
  {
    std::lock_guard lock(state_->mu);
    state_->script.assign(script.begin(), script.end());
    state_->scriptDone = false;
  }
  // Asio timers may not be used from two threads at once, so the cancel is posted to the io thread
  // instead of being called here.
  asio::post(*state_->ioc, [s = state_.get()] { s->signal->cancel(); });
}

// Appends behind the actions still queued, where SetScript discards them.
void LiveServer::Push(LiveAction action) {
  {
    std::lock_guard lock(state_->mu);
    state_->script.push_back(std::move(action));
    state_->scriptDone = false;
  }
  asio::post(*state_->ioc, [s = state_.get()] { s->signal->cancel(); });
}

std::vector<LiveRequest> LiveServer::Requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

std::vector<std::string> LiveServer::Messages() const {
  std::lock_guard lock(state_->mu);
  return state_->messages;
}

// Counts messages from all sessions since construction, the handshake included: the first
// subscription is in at n = 1 on the classic endpoint and at n = 2 on the core one. Returns false
// when the limit passes first.
bool LiveServer::WaitForMessages(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, limit, [&] { return state_->messages.size() >= n; });
}

// False on timeout. A script ending in Close, Drop or Repeat does not report done by itself, since
// play() then does not come back to ask for a next action.
bool LiveServer::WaitScriptDone(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, limit, [&] { return state_->scriptDone; });
}

// As in LiveServer::State, everything but `requests` is settled before the thread starts; `mu`
// guards that list.
struct ConnectProxy::State {
  int refuseStatus = 0;
  std::unique_ptr<asio::io_context> ioc = std::make_unique<asio::io_context>(1);
  std::optional<tcp::acceptor> acceptor{std::in_place, *ioc};
  std::thread thread;
  uint16_t port = 0;
  mutable std::mutex mu;
  std::vector<LiveRequest> requests;
};

namespace {

// Copies one direction until a read or write throws, which includes the ordinary end of the
// stream. It then closes both sockets, which also ends the relay running the other way. The
// sockets are taken by reference and must outlive the coroutine.
awaitable<void> relay(tcp::socket& from, tcp::socket& to) {
  try {
    char buf[16384];
    for (;;) {
      size_t n = co_await from.async_read_some(asio::buffer(buf), use_awaitable);
      co_await asio::async_write(to, asio::buffer(buf, n), use_awaitable);
    }
  } catch (...) {
    boost::system::error_code ec;
    from.close(ec);
    to.close(ec);
  }
}

// Reads one request and records it, then either refuses it or connects to the named host and turns
// into a two-way byte relay. TLS passes through untouched, as nothing after the CONNECT request is
// parsed.
awaitable<void> tunnel(ConnectProxy::State* s, tcp::socket client) {
  try {
    beast::flat_buffer buffer;
    http::request<http::empty_body> req;
    co_await http::async_read(client, buffer, req, use_awaitable);
    LiveRequest seen{std::string(req.method_string()), std::string(req.target()), {}};
    for (const auto& f : req) seen.headers.emplace_back(f.name_string(), f.value());
    {
      std::lock_guard lock(s->mu);
      s->requests.push_back(seen);
    }
    auto executor = co_await asio::this_coro::executor;
    if (s->refuseStatus != 0 || req.method() != http::verb::connect) {
      std::string reply = "HTTP/1.1 " + std::to_string(s->refuseStatus) +
                          " Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      co_await asio::async_write(client, asio::buffer(reply), use_awaitable);
      co_return;
    }
    std::string target = seen.target;
    // Splits at the last colon: "localhost:8443" becomes host "localhost" and service "8443".
    size_t colon = target.rfind(':');
    tcp::resolver resolver(executor);
    auto endpoints = co_await resolver.async_resolve(target.substr(0, colon),
                                                     target.substr(colon + 1), use_awaitable);
    tcp::socket upstream(executor);
    co_await asio::async_connect(upstream, endpoints, use_awaitable);
    // The reply in two writes: a client must read all of it before starting TLS.
    std::string head = "HTTP/1.1 200 Connection established\r\n";
    co_await asio::async_write(client, asio::buffer(head), use_awaitable);
    asio::steady_timer pause(executor, std::chrono::milliseconds(20));
    co_await pause.async_wait(use_awaitable);
    std::string rest = "Proxy-Agent: lapdeck-test\r\n\r\n";
    co_await asio::async_write(client, asio::buffer(rest), use_awaitable);
    // Bytes the client sent right behind its request were already read into `buffer`. They have to
    // go upstream before the relay starts, or they would be lost or arrive out of order.
    if (buffer.size() != 0) {
      co_await asio::async_write(upstream, buffer.data(), use_awaitable);
    }
    // Two coroutines use both sockets and either may finish last, so ownership is shared.
    auto c = std::make_shared<tcp::socket>(std::move(client));
    auto u = std::make_shared<tcp::socket>(std::move(upstream));
    asio::co_spawn(
        executor, [c, u]() -> awaitable<void> { co_await relay(*c, *u); }, asio::detached);
    co_await relay(*u, *c);
  } catch (...) {
  }
}

awaitable<void> proxyAccept(ConnectProxy::State* s) {
  try {
    for (;;) {
      tcp::socket socket = co_await s->acceptor->async_accept(use_awaitable);
      asio::co_spawn(*s->ioc, tunnel(s, std::move(socket)), asio::detached);
    }
  } catch (...) {
  }
}

}  // namespace

ConnectProxy::ConnectProxy(int refuseStatus) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.refuseStatus = refuseStatus;
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor->open(at.protocol());
  s.acceptor->bind(at);
  s.acceptor->listen();
  s.port = s.acceptor->local_endpoint().port();
  asio::co_spawn(*s.ioc, proxyAccept(&s), asio::detached);
  s.thread = std::thread([&s] { s.ioc->run(); });
}

// The same order as in ~LiveServer: the thread first, then the acceptor, then the io_context it
// refers to.
ConnectProxy::~ConnectProxy() {
  State& s = *state_;
  s.ioc->stop();
  s.thread.join();
  s.acceptor.reset();
  s.ioc.reset();
}

uint16_t ConnectProxy::port() const { return state_->port; }

std::vector<LiveRequest> ConnectProxy::Requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

// Throws when the text does not parse. Only whitespace between tokens goes; the order of keys
// stays.
std::string MinifyJson(std::string_view json) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(json.data(), json.size()).get(doc) != simdjson::SUCCESS) {
    throw std::runtime_error("not JSON");
  }
  return simdjson::minify(doc);
}

// The two times are seconds relative to now: -3600 and 3600 give a certificate valid at present,
// -7200 and -3600 one that has expired. `dnsName` goes into the subject alternative name and
// `commonName` into the CN, so the two can be made to differ; an empty `commonName` falls back to
// `dnsName`.
TestCertificate MakeSelfSignedCertificate(const std::string& dnsName, long validFrom,
                                          long validUntil, const std::string& commonName) {
  const std::string cn = commonName.empty() ? dnsName : commonName;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), validFrom);
  X509_gmtime_adj(X509_getm_notAfter(cert), validUntil);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Issuer equal to subject makes it self-issued. The name is copied, so the CN has to be in place
  // before this call.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:" + dnsName},
                            std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so the extension is still ours to free.
    X509_EXTENSION_free(ext);
  }
  // Has to come last, because the signature covers every field and extension set above.
  X509_sign(cert, key, EVP_sha256());

  auto toPem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied out before it is freed.
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
  };
  TestCertificate out;
  out.certPem = toPem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
  // No cipher is passed, so the key is written unencrypted and loads without a password.
  out.keyPem = toPem(
      [&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

// Keeps the lines that begin with a brace, unchanged and in order; the rest are skipped without an
// error.
std::vector<std::string> ClassicFramesFromRawFile(const std::string& path) {
  std::vector<std::string> frames;
  for (std::string& line : readLines(path)) {
    if (line.starts_with("{")) frames.push_back(std::move(line));
  }
  return frames;
}

// Each line reads as nanoseconds, topic and JSON, separated by the first two colons; later colons
// belong to the JSON. Lines with fewer than two are skipped. An "init" line becomes a snapshot
// frame under "R", the others become feed frames.
std::vector<std::string> ClassicFramesFromCapture(const std::string& path) {
  std::vector<std::string> frames;
  for (const std::string& line : readLines(path)) {
    size_t a = line.find(':');
    size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    std::string_view topic = std::string_view(line).substr(a + 1, b - a - 1);
    std::string_view json = std::string_view(line).substr(b + 1);
    if (topic == "init") {
      frames.push_back("{\"R\":" + std::string(json) + ",\"I\":\"1\"}");
      continue;
    }
    long long ns = std::stoll(line.substr(0, a));
    std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char when[96];
    // Milliseconds are the remainder within the second: 1500000000 ns gives second 1 and 1500 %
    // 1000 = 500, so "1970-01-01T00:00:01.500Z".
    std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  (ns / 1'000'000) % 1000);
    frames.push_back(feedFrame(topic, json, when));
  }
  return frames;
}

// Pairs each frame with its capture time in milliseconds by walking the file a second time. An
// "init" line needs a numeric time here too, or std::stoll throws.
std::vector<std::pair<int64_t, std::string>> TimedClassicFramesFromCapture(const std::string& path) {
  std::vector<std::string> frames = ClassicFramesFromCapture(path);
  std::vector<std::pair<int64_t, std::string>> out;
  size_t i = 0;
  for (const std::string& line : readLines(path)) {
    size_t a = line.find(':');
    // Must skip exactly the lines that ClassicFramesFromCapture skips, as frames are matched by
    // position; a difference would shift the later times onto the wrong frames.
    if (a == std::string::npos || line.find(':', a + 1) == std::string::npos) continue;
    if (i >= frames.size()) break;
    out.emplace_back(std::stoll(line.substr(0, a)) / 1'000'000, std::move(frames[i++]));
  }
  return out;
}

// The first 12 characters of a line are its time and the rest is JSON: "00:00:01.500{}" yields the
// time "2025-01-01T00:00:01.500Z". The first usable line becomes the snapshot, the later ones feed
// updates.
std::vector<std::string> ClassicFramesFromJsonStream(const std::string& path) {
  std::vector<std::string> frames;
  for (const std::string& line : readLines(path)) {
    if (line.size() <= 12) continue;
    std::string_view json = std::string_view(line).substr(12);
    if (frames.empty()) {
      frames.push_back("{\"R\":{\"TimingData\":" + std::string(json) + "},\"I\":\"1\"}");
    } else {
      frames.push_back(feedFrame("TimingData", json, "2025-01-01T" + line.substr(0, 12) + "Z"));
    }
  }
  return frames;
}

// Repacks the messages of consecutive feed frames, up to `perFrame` to a frame: three frames of
// one message each with `perFrame` 2 give one frame of two and one of one. A `perFrame` of 0
// behaves like 1, as the size is checked after adding. Other fields of the feed frames are not
// carried over.
std::vector<std::string> GroupClassicFrames(const std::vector<std::string>& frames,
                                            size_t perFrame) {
  simdjson::dom::parser parser;
  std::vector<std::string> out;
  std::vector<std::string> group;
  auto flush = [&] {
    if (group.empty()) return;
    std::string frame = R"({"C":"d-test","M":[)";
    for (size_t i = 0; i < group.size(); ++i) frame += (i ? "," : "") + group[i];
    out.push_back(frame + "]}");
    group.clear();
  };
  for (const std::string& frame : frames) {
    simdjson::dom::element doc, m;
    // A feed frame has a non-empty "M" array and no "R". Anything else, text that is not JSON
    // included, passes through as it is.
    bool feed = parser.parse(frame).get(doc) == simdjson::SUCCESS && doc.is_object() &&
                doc["R"].error() != simdjson::SUCCESS && doc["M"].get(m) == simdjson::SUCCESS &&
                m.is_array() && m.get_array().size() > 0;
    if (!feed) {
      // Sends out the messages gathered so far before the passed-through frame, so the order is
      // kept.
      flush();
      out.push_back(frame);
      continue;
    }
    for (simdjson::dom::element item : m.get_array()) {
      // Stored as text because the next parse reuses the parser's memory and invalidates its
      // elements.
      group.push_back(simdjson::minify(item));
      if (group.size() >= perFrame) flush();
    }
  }
  flush();
  return out;
}

// Turns each classic frame into one string of core records, each ended by the 0x1E separator:
// first a type 3 completion for "R", then a type 1 invocation per message in "M". Frames that are
// not JSON objects are dropped, so the result can be shorter than the input.
std::vector<std::string> CoreFramesFromClassic(const std::vector<std::string>& frames) {
  simdjson::dom::parser parser;
  std::vector<std::string> out;
  for (const std::string& frame : frames) {
    simdjson::dom::element doc;
    if (parser.parse(frame).get(doc) != simdjson::SUCCESS || !doc.is_object()) continue;
    std::string records;
    simdjson::dom::element r, m;
    if (doc["R"].get(r) == simdjson::SUCCESS) {
      records += R"({"type":3,"invocationId":"1","result":)" + simdjson::minify(r) + "}\x1e";
    }
    if (doc["M"].get(m) == simdjson::SUCCESS && m.is_array()) {
      for (simdjson::dom::element item : m.get_array()) {
        simdjson::dom::element a;
        if (item["A"].get(a) != simdjson::SUCCESS) continue;
        records += R"({"type":1,"target":"feed","arguments":)" + simdjson::minify(a) + "}\x1e";
      }
    }
    // A frame that yields no records, such as an empty object, becomes a type 6 ping, so it still
    // counts as a frame.
    out.push_back(records.empty() ? std::string("{\"type\":6}\x1e") : records);
  }
  return out;
}

}  // namespace lapdeck::testing
