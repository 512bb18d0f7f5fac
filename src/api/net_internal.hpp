// What the transfer units share: the network thread's io_context, the one wait-with-deadline
// step every connection uses, and a byte stream (plain or TLS) reached directly or through a
// proxy tunnel.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/transport_text.hpp"
#include "tui/error.hpp"

namespace lapdeck::api::net {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

inline constexpr std::string_view kShutDown = "network is shut down";

// What can go wrong on the network thread besides the socket's own errors.
enum class Fault {
  Dropped = 1,    // the operation ended without calling its completion (a handler threw)
  FieldTooLarge,  // a header or trailer field over kFieldLimit
};
ErrorCode MakeError(Fault f);

// The limits of every reply header read here: HTTP responses, proxy replies and the WebSocket
// upgrade. A field is stored with 16-bit offsets, so a bigger one could not be kept anyway.
inline constexpr std::size_t kFieldLimit = 64 << 10;
inline constexpr std::uint32_t kHeaderLimit = 1 << 20;
// A header, and the trailer of a chunked body, is held whole before it is parsed; a read buffer
// of this size bounds both (the body itself goes through it in pieces).
inline constexpr std::size_t kReadBufferLimit = kHeaderLimit;

// A response parser with the limits above; a field over the limit is an error, not a throw.
template <class Body>
class ReplyParser : public boost::beast::http::response_parser<Body> {
 public:
  ReplyParser() { this->header_limit(kHeaderLimit); }

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameText,
                     boost::beast::string_view value, ErrorCode& ec) override {
    if (nameText.size() + value.size() > kFieldLimit) {
      ec = MakeError(Fault::FieldTooLarge);
      return;
    }
    this->get().insert(name, nameText, value);
  }
};

// Words for the limit errors above and Beast's own limit errors, e.g. "response header field
// exceeds 64 KiB"; nothing for other errors. `what` names the reply ("response", "handshake
// reply"); `afterHeader`: the error came while reading the body or trailer.
std::optional<std::string> LimitText(std::string_view what, const ErrorCode& ec, bool afterHeader);

struct Waiter;

// The completion of one step; the same type for every operation so that each asynchronous
// algorithm is compiled once. When the last copy goes without having been called (a handler
// threw, the operation was dropped), the waiter gets Fault::Dropped: no caller waits for nothing.
class Completion {
 public:
  explicit Completion(std::shared_ptr<Waiter> w);
  void operator()(ErrorCode ec, std::size_t bytes = 0) const;

 private:
  struct Guard;
  std::shared_ptr<Guard> g_;
};

enum class Outcome { Done, TimedOut, ShutDown };

struct StepResult {
  Outcome outcome = Outcome::Done;
  ErrorCode ec;
  std::size_t bytes = 0;
};

// Runs `start` on the network thread and waits on the calling thread until the completion it was
// given runs (or is dropped). Past `deadline` (or on shutdown) `cancel` runs on the network
// thread, once, and the wait goes on until the cancelled operation has ended, so that whatever it
// uses may then go; a shutdown ends that wait in any case.
StepResult Await(Clock::time_point deadline, std::move_only_function<void(Completion)> start,
                 std::move_only_function<void()> cancel);

// The network thread's context, for making sockets and timers; starts the thread.
asio::io_context& Context();
bool IsShutDown();
// Runs `fn` on the network thread later; dropped after shutdown.
void Post(std::move_only_function<void()> fn);

// One connection's bytes, plain or TLS. Every call is made on the network thread.
class ByteStream {
 public:
  using Handler = std::move_only_function<void(ErrorCode, std::size_t)>;
  virtual ~ByteStream() = default;
  virtual void ReadSome(asio::mutable_buffer into, Handler done) = 0;
  virtual void WriteSome(asio::const_buffer from, Handler done) = 0;
  // Closes the socket: operations under way end with an error.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Whether bytes (or the peer's close) wait to be read. Only while no operation runs on the
  // stream, from any thread.
  virtual bool HasInput() = 0;
  // While held, bytes that arrive do not wake the network thread (until a lot of them wait); the
  // next read takes them all. For a reader that reads later on purpose.
  virtual void HoldInput(bool /*hold*/) {}
};

// A ByteStream as Beast's stream algorithms take one; they are instantiated for this one type.
class AnyStream {
 public:
  using executor_type = asio::io_context::executor_type;

  explicit AnyStream(std::unique_ptr<ByteStream> s) : s_(std::move(s)) {}
  executor_type get_executor() { return Context().get_executor(); }
  ByteStream& bytes() { return *s_; }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    s_->ReadSome(firstOf<asio::mutable_buffer>(buffers),
                 [h = std::forward<Handler>(handler)](ErrorCode ec, std::size_t n) mutable {
                   std::move(h)(ec, n);
                 });
  }
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    s_->WriteSome(firstOf<asio::const_buffer>(buffers),
                  [h = std::forward<Handler>(handler)](ErrorCode ec, std::size_t n) mutable {
                    std::move(h)(ec, n);
                  });
  }

 private:
  // A partial read or write is allowed, so the first non-empty buffer is enough.
  template <class Buffer, class Buffers>
  static Buffer firstOf(const Buffers& buffers) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      Buffer b(*it);
      if (b.size() != 0) return b;
    }
    return Buffer();
  }

  std::unique_ptr<ByteStream> s_;
};

// A WebSocket over an AnyStream ends by closing the socket.
template <class Handler>
void async_teardown(boost::beast::role_type, AnyStream& s, Handler&& handler) {
  s.bytes().Close();
  asio::post(s.get_executor(),
             [h = std::forward<Handler>(handler)]() mutable { std::move(h)(ErrorCode()); });
}
void teardown(boost::beast::role_type, AnyStream& s, ErrorCode& ec);
inline void beast_close_socket(AnyStream& s) { s.bytes().Close(); }

struct DialRequest {
  std::string host;
  int port = 0;
  bool secure = false;
  std::optional<ProxyAddress> proxy;
  bool tunnel = true;      // through the proxy with CONNECT; false: the proxy is the peer
  std::string extraCaPem;  // trusted besides the system bundle
  std::string words;       // what an error names, e.g. "websocket dial host:port"
};

struct DialFailure {
  Error error;
  bool timedOut = false;
};

// Resolves, connects, opens the proxy tunnel and does the TLS handshake (SNI with the bare host
// name, chain and host name verified), all before `deadline`.
std::expected<std::unique_ptr<ByteStream>, DialFailure> Dial(const DialRequest& request,
                                                             Clock::time_point deadline);

std::string HostPort(const std::string& host, int port);
Error NetError(std::string_view words, const ErrorCode& ec);

}  // namespace lapdeck::api::net
