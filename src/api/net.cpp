// The process's one network thread, on which every HTTP transfer and WebSocket runs; callers
// block on their own threads. It starts on first use.
#include "api/net.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_set>

#include "api/net_internal.hpp"
#include "api/tls.hpp"
#include "models/records.hpp"

namespace lapdeck::api {
namespace net {

struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool shutDown = false;
  ErrorCode ec;
  std::size_t bytes = 0;
  // Touched on the network thread only.
  std::move_only_function<void()> cancel;
  bool cancelled = false;

  void finish(ErrorCode e, std::size_t n, bool byShutdown) {
    std::lock_guard lock(mu);
    if (done) return;
    done = true;
    ec = e;
    bytes = n;
    shutDown = byShutdown;
    cv.notify_all();
  }
  // A cancel that arrives after the operation finished would reach a stream its caller may
  // already have freed.
  void cancelOnce() {
    if (cancelled) return;
    cancelled = true;
    {
      std::lock_guard lock(mu);
      if (done) return;
    }
    if (cancel) cancel();
  }
};

namespace {

class FaultCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "lapdeck.net"; }
  std::string message(int v) const override {
    switch (static_cast<Fault>(v)) {
      case Fault::Dropped:
        return "the operation failed on the network thread";
      case Fault::FieldTooLarge:
        return "header field exceeds 64 KiB";
    }
    return "network fault";
  }
};

}  // namespace

ErrorCode MakeError(Fault f) {
  static const FaultCategory category;
  return ErrorCode(static_cast<int>(f), category);
}

std::optional<std::string> LimitText(std::string_view what, const ErrorCode& ec, bool afterHeader) {
  namespace http = boost::beast::http;
  const std::string part = std::string(what) + (afterHeader ? " trailer" : " header");
  if (ec == MakeError(Fault::FieldTooLarge)) return part + " field exceeds 64 KiB";
  if (ec == http::error::header_limit) return part + " exceeds 1 MiB";
  // The buffer fills only when a header or a trailer does not end.
  if (ec == http::error::buffer_overflow) return part + " exceeds 1 MiB";
  return std::nullopt;
}

struct Completion::Guard {
  std::shared_ptr<Waiter> w;
  ~Guard() { w->finish(MakeError(Fault::Dropped), 0, false); }
};

Completion::Completion(std::shared_ptr<Waiter> w) : g_(std::make_shared<Guard>(std::move(w))) {}

void Completion::operator()(ErrorCode ec, std::size_t bytes) const {
  g_->w->finish(ec, bytes, false);
}

namespace {

using tcp = asio::ip::tcp;

// Never destroyed: detached workers may still reach it while the process exits.
struct Network {
  asio::io_context ioc{1};
  std::thread thread;
  std::once_flag started;
  std::mutex mu;  // guards `waiters`, `down`
  std::unordered_set<std::shared_ptr<Waiter>> waiters;
  bool down = false;
  std::mutex shutdownMu;
  // Set when runLoop has returned; `stuck` when shutdown gave up waiting for that.
  std::condition_variable ended;
  bool loopEnded = false;
  std::atomic<bool> stuck{false};
};

Network& network() {
  static Network* n = new Network;
  return *n;
}

void runLoop(Network& n) {
  {
    auto guard = asio::make_work_guard(n.ioc);
    for (;;) {
      try {
        n.ioc.run();
        break;
      } catch (...) {
        // A handler that throws must not take every other transfer with it; its own waiter was
        // answered when its completion went (Completion::Guard).
      }
    }
  }
  std::lock_guard lock(n.mu);
  n.loopEnded = true;
  n.ended.notify_all();
}

void start(Network& n) {
  std::call_once(n.started, [&n] {
    // OpenSSL is loaded and set up by the first TLS connection (tls.cpp), told then, before any
    // other use, not to clean up at exit under this thread.
    std::atexit([] { ShutdownNetwork(); });
    n.thread = std::thread(runLoop, std::ref(n));
  });
}

}  // namespace

asio::io_context& Context() {
  Network& n = network();
  start(n);
  return n.ioc;
}

bool IsShutDown() {
  Network& n = network();
  std::lock_guard lock(n.mu);
  return n.down;
}

// After shutdown fn is dropped without being run, so callers must not count on its effects.
void Post(std::move_only_function<void()> fn) {
  if (IsShutDown()) return;
  asio::post(Context(), std::move(fn));
}

StepResult Await(Clock::time_point deadline, std::move_only_function<void(Completion)> begin,
                 std::move_only_function<void()> cancel) {
  Network& n = network();
  start(n);
  auto w = std::make_shared<Waiter>();
  w->cancel = std::move(cancel);
  {
    std::lock_guard lock(n.mu);
    if (n.down) return {Outcome::ShutDown, {}, 0};
    n.waiters.insert(w);
  }
  asio::post(n.ioc, [w, begin = std::move(begin)]() mutable {
    if (w->cancelled) {
      w->finish(asio::error::operation_aborted, 0, false);
      return;
    }
    begin(Completion(w));
  });
  bool timedOut = false;
  {
    std::unique_lock lock(w->mu);
    if (!w->cv.wait_until(lock, deadline, [&] { return w->done; })) {
      timedOut = true;
      lock.unlock();
      asio::post(n.ioc, [w] { w->cancelOnce(); });
      lock.lock();
    }
    w->cv.wait(lock, [&] { return w->done; });
  }
  bool down = false;
  {
    std::lock_guard lock(n.mu);
    n.waiters.erase(w);
    down = n.down;
  }
  if (w->shutDown || (down && w->ec)) return {Outcome::ShutDown, w->ec, w->bytes};
  if (timedOut && w->ec) return {Outcome::TimedOut, w->ec, w->bytes};
  return {Outcome::Done, w->ec, w->bytes};
}

// "::1" and 443 give "[::1]:443"; "h" and 80 give "h:80".
std::string HostPort(const std::string& host, int port) {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Error NetError(std::string_view words, const ErrorCode& ec) {
  return Error(std::string(words) + ": " + ec.message());
}

// Beast's WebSocket code finds this by argument-dependent lookup when it ends a connection. The
// code is cleared, so the close counts as a success.
void teardown(boost::beast::role_type, AnyStream& s, ErrorCode& ec) {
  s.bytes().Close();
  ec = {};
}

namespace {

// A socket, or TLS over one: either way the bytes and the close go to the lowest layer.
template <class Stream>
class AsioStream final : public ByteStream {
 public:
  template <class... Args>
  explicit AsioStream(Args&&... args) : s_(std::forward<Args>(args)...) {}
  ~AsioStream() override { Close(); }
  void ReadSome(asio::mutable_buffer into, Handler done) override {
    s_.async_read_some(into, std::move(done));
  }
  void WriteSome(asio::const_buffer from, Handler done) override {
    s_.async_write_some(from, std::move(done));
  }
  void Close() override {
    ErrorCode ignored;
    s_.lowest_layer().close(ignored);
  }
  bool IsOpen() const override { return s_.lowest_layer().is_open(); }
  bool HasInput() override {
    if constexpr (!std::is_same_v<Stream, tcp::socket>) {
      if (SSL_pending(s_.native_handle()) > 0) return true;
    }
    char byte;
    ssize_t n = ::recv(s_.lowest_layer().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
  void HoldInput(bool hold) override {
    // The kernel wakes a reader of a TCP socket only once this many bytes wait.
    int lowWater = hold ? kHeldInput : 1;
    ::setsockopt(s_.lowest_layer().native_handle(), SOL_SOCKET, SO_RCVLOWAT, &lowWater,
                 sizeof lowWater);
  }
  Stream& stream() { return s_; }

 private:
  static constexpr int kHeldInput = 256 << 10;
  Stream s_;
};

using PlainStream = AsioStream<tcp::socket>;
using TlsStream = AsioStream<asio::ssl::stream<tcp::socket>>;

// The flag is timedOut, which lets Transfer::Run put its own wording on a time-out.
DialFailure failure(const StepResult& r, const std::string& words) {
  if (r.outcome == Outcome::ShutDown) return {Error(std::string(kShutDown)), false};
  if (r.outcome == Outcome::TimedOut) return {Error(words + ": timed out"), true};
  return {NetError(words, r.ec), false};
}

// Sends CONNECT and reads the proxy's whole reply header before anything else uses the stream.
std::expected<void, DialFailure> openTunnel(AnyStream& stream, const ProxyAddress& proxy,
                                            const std::string& authority,
                                            Clock::time_point deadline) {
  namespace http = boost::beast::http;
  auto cancel = [&stream] { stream.bytes().Close(); };
  http::request<http::empty_body> req{http::verb::connect, authority, 11};
  req.set(http::field::host, authority);
  if (!proxy.authorization.empty()) req.set(http::field::proxy_authorization, proxy.authorization);
  StepResult r = Await(
      deadline, [&](Completion done) { http::async_write(stream, req, std::move(done)); }, cancel);
  if (r.outcome == Outcome::TimedOut)
    return std::unexpected(DialFailure{Error("proxy timed out"), true});
  if (r.outcome != Outcome::Done || r.ec) return std::unexpected(failure(r, "proxy write"));

  boost::beast::flat_buffer buffer(kReadBufferLimit);
  ReplyParser<http::empty_body> parser;
  parser.skip(true);  // a reply to CONNECT has no body: the tunnel starts right after the header
  r = Await(
      deadline,
      [&](Completion done) { http::async_read_header(stream, buffer, parser, std::move(done)); },
      cancel);
  if (r.outcome == Outcome::TimedOut)
    return std::unexpected(DialFailure{Error("proxy timed out"), true});
  if (auto text = LimitText("proxy reply", r.ec, false); text && r.outcome == Outcome::Done)
    return std::unexpected(DialFailure{Error(*text), false});
  if (r.outcome != Outcome::Done || r.ec) return std::unexpected(failure(r, "proxy reply"));
  const auto& res = parser.get();
  if (res.result_int() < 200 || res.result_int() > 299) {
    return std::unexpected(
        DialFailure{Error("proxy refused the tunnel: " + std::to_string(res.result_int()) + " " +
                          models::SanitizeText(std::string(res.reason()))),
                    false});
  }
  if (buffer.size() != 0) {
    return std::unexpected(DialFailure{Error("proxy sent data before the tunnel was open"), false});
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<ByteStream>, DialFailure> Dial(const DialRequest& request,
                                                             Clock::time_point deadline) {
  const std::string& dialHost = request.proxy ? request.proxy->host : request.host;
  const std::string dialPort = request.proxy ? request.proxy->port : std::to_string(request.port);
  const std::string words = request.words;

  tcp::resolver resolver(Context());
  tcp::resolver::results_type endpoints;
  StepResult r = Await(
      deadline,
      [&](Completion done) {
        resolver.async_resolve(dialHost, dialPort,
                               [&endpoints, done](ErrorCode ec, tcp::resolver::results_type res) {
                                 endpoints = std::move(res);
                                 done(ec);
                               });
      },
      [&] { resolver.cancel(); });
  if (r.outcome != Outcome::Done || r.ec) return std::unexpected(failure(r, words));

  tcp::socket socket(Context());
  r = Await(
      deadline,
      [&](Completion done) {
        asio::async_connect(socket, endpoints,
                            [done](ErrorCode ec, const tcp::endpoint&) { done(ec); });
      },
      [&] {
        ErrorCode ignored;
        socket.close(ignored);
      });
  if (r.outcome != Outcome::Done || r.ec) return std::unexpected(failure(r, words));
  // Small requests and frames (subscribe, keep-alive pings) go out at once.
  ErrorCode ignored;
  socket.set_option(tcp::no_delay(true), ignored);

  if (request.proxy && request.tunnel) {
    AnyStream plain(std::make_unique<PlainStream>(std::move(socket)));
    auto t = openTunnel(plain, *request.proxy, HostPort(request.host, request.port), deadline);
    if (!t) return std::unexpected(t.error());
    socket = std::move(static_cast<PlainStream&>(plain.bytes()).stream());
  }
  if (!request.secure) return std::make_unique<PlainStream>(std::move(socket));

  auto ctx = ClientTlsContext(request.extraCaPem);
  if (!ctx) return std::unexpected(DialFailure{ctx.error(), false});
  auto tls = std::make_unique<TlsStream>(std::move(socket), **ctx);
  if (auto p = PrepareClientTls(tls->stream().native_handle(), request.host); !p) {
    return std::unexpected(DialFailure{p.error(), false});
  }
  const std::string tlsWords = "tls handshake with " + request.host;
  r = Await(
      deadline,
      [&](Completion done) {
        tls->stream().async_handshake(asio::ssl::stream_base::client,
                                      [done](ErrorCode ec) { done(ec); });
      },
      [&] { tls->Close(); });
  if (r.outcome == Outcome::Done && r.ec) {
    if (long v = SSL_get_verify_result(tls->stream().native_handle()); v != X509_V_OK) {
      return std::unexpected(DialFailure{
          Error(tlsWords + ": certificate verify failed: " + VerifyFailureText(v)), false});
    }
  }
  if (r.outcome != Outcome::Done || r.ec) return std::unexpected(failure(r, tlsWords));
  return tls;
}

}  // namespace net

bool NetworkThreadStuck() { return net::network().stuck.load(); }

bool NetworkIsShutDown() {
  net::Network& n = net::network();
  std::lock_guard lock(n.mu);
  return n.down;
}

void ShutdownNetwork() {
  using namespace net;
  Network& n = network();
  std::lock_guard once(n.shutdownMu);
  std::vector<std::shared_ptr<Waiter>> pending;
  {
    std::lock_guard lock(n.mu);
    if (n.down) return;
    n.down = true;
    pending.assign(n.waiters.begin(), n.waiters.end());
  }
  bool running = n.thread.joinable();
  if (running) {
    asio::post(n.ioc, [pending] {
      for (const auto& w : pending) w->cancelOnce();
    });
    // The cancelled operations end on their own; the limits keep exit prompt if one does not, or
    // if the thread is blocked in something that no cancel reaches.
    auto limit = Clock::now() + std::chrono::milliseconds(100);
    for (const auto& w : pending) {
      std::unique_lock lock(w->mu);
      w->cv.wait_until(lock, limit, [&] { return w->done; });
    }
    n.ioc.stop();
    const bool self = n.thread.get_id() == std::this_thread::get_id();
    bool ended = false;
    if (!self) {
      std::unique_lock lock(n.mu);
      ended = n.ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return n.loopEnded; });
    }
    if (ended) {
      n.thread.join();
    } else {
      n.thread.detach();
      n.stuck = !self;
    }
  }
  // The thread is gone (or given up on): nothing still queued will run, so waiting callers may go.
  for (const auto& w : pending) w->finish(asio::error::operation_aborted, 0, true);
  std::lock_guard lock(n.mu);
  for (const auto& w : n.waiters) w->finish(asio::error::operation_aborted, 0, true);
}

}  // namespace lapdeck::api
