// A WebSocket client (plain or TLS, optionally through an HTTP CONNECT proxy) with whole-message
// reads, running on the shared network thread. Knows nothing of SignalR or of the screens.
#include "api/websocket.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstring>
#include <deque>
#include <functional>
#include <utility>

#include "api/net_internal.hpp"
#include "api/transport_text.hpp"

namespace lapdeck::api {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using net::Await;
using net::Clock;
using net::Completion;
using net::ErrorCode;
using net::Outcome;
using net::StepResult;

// permessage-deflate is never offered, so its code is left out.
using Ws = websocket::stream<net::AnyStream, false>;

// Lets callers block on a connection whose work runs as handlers on the network thread. Dial opens
// the byte stream, wraps it in an UpgradeGate inside a State, runs the handshake and only then
// hands out a Conn. Conn turns its calls into steps on State, which holds the stream, the write
// queue, the keep-alive timer and the loop behind ReadEach. State's own handlers hold a shared_ptr
// to it, so it can outlive the Conn. Stalls, limits and closing lead to State::abort, which
// cancels the timers and closes the byte stream.
Error shutDown() { return Error(std::string(net::kShutDown)); }

// A write the peer does not take in this long has stalled the connection.
constexpr auto kWriteLimit = std::chrono::seconds(30);
// Read without a limit of its own still ends some day, should its completion be lost.
constexpr auto kReadLimit = std::chrono::hours(24);

// The text is shared because the keep-alive string is queued again at each tick, and the buffer of
// a running write must stay alive until that write completes.
struct Outgoing {
  std::shared_ptr<const std::string> text;
  std::optional<Completion> done;  // none: a keep-alive
};

// Reads the upgrade reply with the parser and limits of every other reply, then gives Beast only
// the lines it checks (its own parser has a smaller limit of its own); after that, a pass-through.
class UpgradeGate final : public net::ByteStream {
 public:
  // The buffer's limit also bounds the reply header: readHead fails with buffer_overflow once no
  // room is left.
  explicit UpgradeGate(std::unique_ptr<net::ByteStream> inner)
      : inner_(std::move(inner)), buffer_(net::kReadBufferLimit), wait_(net::Context()) {
    parser_.skip(true);  // the frames start right after the header
  }

  // Asked before bytes are read from the connection; see WebSocket::ReadEach.
  WebSocket::ReadFrom readFrom;

  // Serves three phases in order: the header through readHead, then what pending_ holds, then the
  // connection itself. A read from pending_ may be short: with 200 bytes pending and room for 128
  // the caller gets 128, and the next call the other 72.
  void ReadSome(asio::mutable_buffer into, Handler done) override {
    if (!opened_) return readHead(into, std::move(done));
    if (at_ == pending_.size()) return readInner(into, std::move(done));
    size_t n = std::min(into.size(), pending_.size() - at_);
    std::memcpy(into.data(), pending_.data() + at_, n);
    at_ += n;
    if (at_ == pending_.size()) {
      // The swap releases the memory, which clear() need not do. With at_ back at 0 it equals the
      // size again, so later reads go to the connection.
      std::string().swap(pending_);
      at_ = 0;
    }
    finish(std::move(done), ErrorCode(), n);
  }
  void WriteSome(asio::const_buffer from, Handler done) override {
    inner_->WriteSome(from, std::move(done));
  }
  // A read held back by readInner has not reached inner_ yet; without the cancel it would sit on
  // the timer until its time came.
  void Close() override {
    wait_.cancel();
    inner_->Close();
  }
  bool IsOpen() const override { return inner_->IsOpen(); }
  // Bytes in pending_ were already taken off the connection, so inner_ alone cannot report them.
  bool HasInput() override { return at_ < pending_.size() || inner_->HasInput(); }
  void HoldInput(bool hold) override { inner_->HoldInput(hold); }

  int status() const { return status_; }  // 0 until a whole reply header came

 private:
  // Without readFrom the time is the clock's epoch, which is past, so the read starts at once.
  // With a time 50 ms ahead, input is put on hold and the read reaches the connection only when
  // wait_ fires.
  void readInner(asio::mutable_buffer into, Handler done) {
    const auto from = readFrom ? readFrom() : Clock::time_point();
    if (from <= Clock::now()) return inner_->ReadSome(into, std::move(done));
    inner_->HoldInput(true);
    wait_.expires_at(from);
    wait_.async_wait([this, into, done = std::move(done)](ErrorCode ec) mutable {
      // A timer that has already expired when Close cancels it arrives without an error; the
      // IsOpen check catches that case.
      if (ec || !inner_->IsOpen()) return done(ec ? ec : asio::error::operation_aborted, 0);
      inner_->HoldInput(false);
      inner_->ReadSome(into, std::move(done));
    });
  }

  // Asio handlers must not run inside the call that starts the operation, so a result known at
  // once is posted.
  static void finish(Handler done, ErrorCode ec, size_t n) {
    asio::post(net::Context(), [done = std::move(done), ec, n]() mutable { done(ec, n); });
  }

  // Calls itself from its own completion until the header is whole. Only parsed bytes are
  // consumed, so an unfinished line stays in buffer_ and the next read is appended to it.
  void readHead(asio::mutable_buffer into, Handler done) {
    if (buffer_.size() != 0) {
      ErrorCode ec;
      buffer_.consume(parser_.put(buffer_.data(), ec));
      if (!ec && parser_.is_header_done()) return open(into, std::move(done));
      if (ec && ec != beast::http::error::need_more) return finish(std::move(done), ec, 0);
    }
    // prepare throws when asked for more than max_size allows, so the 64 KiB step shrinks to the
    // room left.
    size_t room = std::min<size_t>(65536, buffer_.max_size() - buffer_.size());
    if (room == 0) return finish(std::move(done), beast::http::error::buffer_overflow, 0);
    inner_->ReadSome(buffer_.prepare(room),
                     [this, into, done = std::move(done)](ErrorCode ec, size_t n) mutable {
                       buffer_.commit(n);
                       if (ec) return done(ec, 0);
                       readHead(into, std::move(done));
                     });
  }

  // Any status but 101 ends the handshake as declined, with status_ kept for upgrade's error text.
  // For 101 a short reply is rebuilt in pending_ and served from there.
  void open(asio::mutable_buffer into, Handler done) {
    const auto& res = parser_.get();
    status_ = static_cast<int>(res.result_int());
    if (status_ != 101) return finish(std::move(done), websocket::error::upgrade_declined, 0);
    // Beast holds HTTP/1.1 as 11, so 11 / 10 and 11 % 10 give the two digits.
    pending_ = "HTTP/" + std::to_string(res.version() / 10) + "." +
               std::to_string(res.version() % 10) + " 101 Switching Protocols\r\n";
    for (auto name : {beast::http::field::connection, beast::http::field::upgrade,
                      beast::http::field::sec_websocket_accept}) {
      // A field may come on several lines; equal_range keeps them all, where a lookup by name
      // gives one.
      for (auto [it, end] = res.equal_range(name); it != end; ++it) {
        pending_ += std::string(it->name_string()) + ": " + std::string(it->value()) + "\r\n";
      }
    }
    pending_ += "\r\n";
    pending_ += beast::buffers_to_string(buffer_.data());  // the first frames, if any came
    buffer_.consume(buffer_.size());
    // Must be set before ReadSome is entered again, or that call would go back to readHead.
    opened_ = true;
    ReadSome(into, std::move(done));
  }

  std::unique_ptr<net::ByteStream> inner_;
  beast::flat_buffer buffer_;
  net::ReplyParser<beast::http::empty_body> parser_;
  bool opened_ = false;
  int status_ = 0;
  std::string pending_;
  size_t at_ = 0;
  asio::steady_timer wait_;  // a read held back by readFrom
};

// Lives as long as a handler on the network thread still needs it.
struct State : std::enable_shared_from_this<State> {
  explicit State(std::unique_ptr<net::ByteStream> bytes)
      : State(std::make_unique<UpgradeGate>(std::move(bytes))) {}
  // gate must stay declared before ws: members are initialised in that order, and g.get() has to
  // run before g is moved away.
  explicit State(std::unique_ptr<UpgradeGate> g)
      : gate(g.get()),
        ws(net::AnyStream(std::move(g))),
        timer(net::Context()),
        stallTimer(net::Context()) {}

  UpgradeGate* gate;  // owned by the stream below
  Ws ws;
  asio::steady_timer timer;
  // Filled by both read paths and cleared at the start of each read, so a message's bytes last
  // only until the next read.
  beast::flat_buffer incoming;
  // Network thread only.
  std::deque<Outgoing> outgoing;
  // Beast allows one write at a time on a stream; this flag keeps pump to that.
  bool writing = false;
  std::shared_ptr<const std::string> ping;
  std::chrono::milliseconds every{0};
  // Network thread only: the message loop of ReadEach.
  std::function<bool(std::string_view)> onMessage;
  // Set while a ReadEach runs. endEach takes it out, so it is called at most once.
  std::optional<Completion> eachDone;
  asio::steady_timer stallTimer;
  std::chrono::milliseconds stall{0};
  Clock::time_point lastMessage;
  // Any thread.
  std::atomic<bool> closed{false};
  // Calls now inside a read. Close looks at it to choose between an abort and a close handshake.
  std::atomic<int> reading{0};

  // Close and Conn's destructor both post this, so it has to bear being run more than once.
  void abort() {
    timer.cancel();
    stallTimer.cancel();
    ws.next_layer().bytes().Close();
  }

  void readEach(std::chrono::milliseconds limit, std::function<bool(std::string_view)> fn,
                WebSocket::ReadFrom from, Completion done) {
    onMessage = std::move(fn);
    gate->readFrom = std::move(from);
    eachDone = std::move(done);
    stall = limit;
    // Starting from now lets a peer that never sends anything run into the stall limit as well.
    lastMessage = Clock::now();
    watchStall(lastMessage + stall);
    readNext();
  }

  // One timer for the whole stream, moved on only when it fires, not at every message.
  void watchStall(Clock::time_point at) {
    stallTimer.expires_at(at);
    stallTimer.async_wait([self = shared_from_this()](ErrorCode ec) {
      if (ec || !self->eachDone) return;
      // With a stall of 10 s and a last message at 7 s, the timer fires at 10 s, finds 17 s due
      // and is set to that.
      auto due = self->lastMessage + self->stall;
      if (Clock::now() >= due) return self->abort();
      self->watchStall(due);
    });
  }

  // Each completed read starts the next one. The view given to onMessage points into incoming, so
  // it is valid only during that call.
  void readNext() {
    incoming.clear();
    ws.async_read(incoming, [self = shared_from_this()](ErrorCode ec, size_t) {
      if (ec) return self->endEach(ec);
      self->lastMessage = Clock::now();
      auto data = self->incoming.cdata();
      bool more = false;
      try {
        more =
            self->onMessage(std::string_view(static_cast<const char*>(data.data()), data.size()));
      } catch (...) {
        // An exception from onMessage ends the loop with an error here instead of unwinding
        // through the network thread.
        return self->endEach(net::MakeError(net::Fault::Dropped));
      }
      if (!more) return self->endEach(ErrorCode());
      self->readNext();
    });
  }

  void endEach(ErrorCode ec) {
    stallTimer.cancel();
    // What they hold goes on this thread, before the caller returns.
    onMessage = nullptr;
    gate->readFrom = nullptr;
    if (auto done = std::exchange(eachDone, std::nullopt)) (*done)(ec);
  }

  // The message stays at the front of the queue while it is written, because the write's buffer
  // points at its text.
  void pump() {
    if (writing || outgoing.empty()) return;
    writing = true;
    ws.text(true);
    ws.async_write(asio::buffer(*outgoing.front().text),
                   [self = shared_from_this()](ErrorCode ec, size_t n) {
                     self->writing = false;
                     Outgoing sent = std::move(self->outgoing.front());
                     self->outgoing.pop_front();
                     if (sent.done) (*sent.done)(ec, n);
                     if (ec) {
                       // Nothing more is sent after a failed write, so the waiting messages get
                       // the same error instead of leaving their callers blocked.
                       for (auto& o : self->outgoing) {
                         if (o.done) (*o.done)(ec, 0);
                       }
                       self->outgoing.clear();
                       return;
                     }
                     self->pump();
                   });
  }

  // Each tick arms the next. Setting a new expiry cancels a pending wait, whose handler then
  // returns on the error, so a second SetKeepalive does not leave two chains running.
  void arm() {
    timer.expires_after(every);
    timer.async_wait([self = shared_from_this()](ErrorCode ec) {
      if (ec) return;
      // A keep-alive only fills a pause: it never queues behind a message.
      if (!self->writing && self->outgoing.empty()) {
        self->outgoing.push_back({self->ping, std::nullopt});
        self->pump();
      }
      self->arm();
    });
  }
};

class Conn final : public WebSocket {
 public:
  explicit Conn(std::shared_ptr<State> s) : s_(std::move(s)) {}

  // The posted work holds its own reference, as this object is gone by the time the network thread
  // may run it.
  ~Conn() override {
    Close();
    net::Post([s = s_] { s->abort(); });
  }

  std::expected<void, Error> WriteText(std::string_view message) override {
    if (s_->closed) return std::unexpected(Error("websocket is closed"));
    // Copied because the write may still use the text after Await has given up and the caller's
    // view is gone.
    auto text = std::make_shared<const std::string>(message);
    StepResult r = Await(
        Clock::now() + kWriteLimit,
        [s = s_, text](Completion done) {
          s->outgoing.push_back({text, std::move(done)});
          s->pump();
        },
        [s = s_] { s->abort(); });
    if (r.outcome == Outcome::ShutDown) return std::unexpected(shutDown());
    if (r.outcome == Outcome::TimedOut) return std::unexpected(Error("websocket write timed out"));
    if (r.ec) return std::unexpected(net::NetError("websocket write", r.ec));
    return {};
  }

  std::expected<std::string, Error> Read() override { return read(Clock::now() + kReadLimit); }

  std::expected<std::string, Error> ReadFor(std::chrono::milliseconds limit) override {
    return read(Clock::now() + limit);
  }

  std::expected<void, Error> ReadEach(std::chrono::milliseconds stall,
                                      std::function<bool(std::string_view)> onMessage,
                                      ReadFrom readFrom) override {
    if (s_->closed) return std::unexpected(Error("websocket is closed"));
    // Raised before the wait begins, so a Close from another thread sees a reader and takes the
    // abort path.
    s_->reading.fetch_add(1);
    const auto started = Clock::now();
    StepResult r = Await(
        Clock::now() + kReadLimit,
        [s = s_, stall, fn = std::move(onMessage),
         from = std::move(readFrom)](Completion done) mutable {
          s->readEach(stall, std::move(fn), std::move(from), std::move(done));
        },
        [s = s_] { s->abort(); });
    s_->reading.fetch_sub(1);
    if (r.outcome == Outcome::ShutDown) return std::unexpected(shutDown());
    if (r.outcome == Outcome::TimedOut) return std::unexpected(Error("websocket read timed out"));
    if (!r.ec) return {};
    // A Close and a stall both end the read through abort, and the error code does not tell them
    // apart. So closed is asked first, then the time since the last message: with a stall of 10 s
    // and a message at 4 s, an error at 14 s is a timeout, one at 9 s a read error.
    if (s_->closed) return std::unexpected(Error("websocket is closed"));
    if (Clock::now() - std::max(started, s_->lastMessage) >= stall) {
      return std::unexpected(Error("websocket read timed out"));
    }
    return std::unexpected(net::NetError("websocket read", r.ec));
  }

  void SetKeepalive(std::string message, std::chrono::milliseconds every) override {
    auto ping = std::make_shared<const std::string>(std::move(message));
    // ping and every are set on the network thread, where arm's handler reads them, so they need
    // no lock.
    net::Post([s = s_, ping, every] {
      s->ping = ping;
      s->every = every;
      s->arm();
    });
  }

  void Close() override {
    // Only the first call does the work; later ones return at once, even if that first one is
    // still busy.
    if (s_->closed.exchange(true)) return;
    if (s_->reading.load() > 0) {
      // The reader is told at once; a close handshake would wait for the peer.
      net::Post([s = s_] { s->abort(); });
      return;
    }
    Await(
        Clock::now() + std::chrono::seconds(1),
        [s = s_](Completion done) {
          // No keep-alive may start once the close handshake is under way. The handshake gets one
          // second, and the abort below closes the connection whatever came of it.
          s->timer.cancel();
          if (!s->ws.is_open()) return done(ErrorCode());
          s->ws.async_close(websocket::close_code::normal, std::move(done));
        },
        [s = s_] { s->abort(); });
    net::Post([s = s_] { s->abort(); });
  }

 private:
  // The way to stop this read is abort, which ends the whole connection and not just the one wait.
  std::expected<std::string, Error> read(Clock::time_point deadline) {
    if (s_->closed) return std::unexpected(Error("websocket is closed"));
    s_->reading.fetch_add(1);
    StepResult r = Await(
        deadline,
        [s = s_](Completion done) {
          s->incoming.clear();
          s->ws.async_read(s->incoming, std::move(done));
        },
        [s = s_] { s->abort(); });
    s_->reading.fetch_sub(1);
    if (r.outcome == Outcome::ShutDown) return std::unexpected(shutDown());
    if (r.outcome == Outcome::TimedOut) return std::unexpected(Error("websocket read timed out"));
    if (r.ec && s_->closed) return std::unexpected(Error("websocket is closed"));
    if (r.ec) return std::unexpected(net::NetError("websocket read", r.ec));
    return beast::buffers_to_string(s_->incoming.data());
  }

  std::shared_ptr<State> s_;
};

std::expected<void, Error> upgrade(State& s, const std::string& hostHeader,
                                   const std::string& target, const WebSocketOptions& options,
                                   Clock::time_point deadline) {
  // The deadline of the whole dial limits the handshake; an open stream has no idle limit.
  s.ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                  websocket::stream_base::none(), false});
  // 64 << 20 is 67,108,864 bytes; a message larger than that makes the read fail.
  s.ws.read_message_max(64ull << 20);
  Headers headers = options.headers;
  s.ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    // Two passes on purpose: the erasing lets a given header replace a preset one, and inserting
    // afterwards keeps a name that is given twice. In a single loop the second would erase the
    // first.
    for (const auto& [name, value] : headers) req.erase(name);
    for (const auto& [name, value] : headers) req.insert(name, value);
  }));
  websocket::response_type res;
  StepResult r = Await(
      deadline,
      [&](Completion done) { s.ws.async_handshake(res, hostHeader, target, std::move(done)); },
      [&] { s.abort(); });
  if (r.outcome == Outcome::ShutDown) return std::unexpected(shutDown());
  if (r.outcome == Outcome::TimedOut) {
    return std::unexpected(Error("websocket handshake timed out"));
  }
  if (r.ec) {
    if (auto text = net::LimitText("websocket handshake reply", r.ec, false)) {
      return std::unexpected(Error(*text));
    }
    std::string words = "websocket handshake";
    // 0 means that no whole reply header came, and with 101 the failure lies elsewhere, so neither
    // is shown. A 403 gives "websocket handshake (status 403)".
    if (s.gate->status() != 0 && s.gate->status() != 101) {
      words += " (status " + std::to_string(s.gate->status()) + ")";
    }
    return std::unexpected(net::NetError(words, r.ec));
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<WebSocket>, Error> WebSocket::Dial(const std::string& host, int port,
                                                                 bool secure,
                                                                 const std::string& target,
                                                                 const WebSocketOptions& options) {
  // One deadline for all steps: of 45 s, a dial that takes 5 s leaves 40 s for the upgrade.
  const auto deadline = Clock::now() + options.handshakeTimeout;
  net::DialRequest req{host, port, secure, std::nullopt, true, options.extraCaPem, ""};
  std::optional<std::string> proxyUrl = options.proxy;
  if (!proxyUrl && options.useEnvironmentProxy) proxyUrl = ProxyFromEnvironment(host, port, secure);
  if (proxyUrl) {
    auto p = ParseProxyUrl(*proxyUrl);
    // A proxy URL that does not parse fails the dial; it never falls back to a direct connection.
    if (!p) return std::unexpected(p.error());
    req.proxy = *p;
  }
  // Names the host the dial really goes to, which is the proxy when there is one.
  req.words = "websocket dial " +
              (req.proxy ? req.proxy->host + ":" + req.proxy->port : net::HostPort(host, port));
  auto bytes = net::Dial(req, deadline);
  if (!bytes) return std::unexpected(bytes.error().error);

  auto state = std::make_shared<State>(std::move(*bytes));
  const std::string hostHeader = HostHeader(host, port, secure);
  if (auto u = upgrade(*state, hostHeader, target, options, deadline); !u) {
    // The copy of state in the posted work keeps it alive until the network thread has closed the
    // connection.
    net::Post([state] { state->abort(); });
    return std::unexpected(u.error());
  }
  return std::make_unique<Conn>(std::move(state));
}

}  // namespace lapdeck::api
