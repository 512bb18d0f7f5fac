// A WebSocket client (plain or TLS, optionally through an HTTP CONNECT proxy) with whole-message
// reads, running on the shared network thread. Knows nothing of SignalR or of the screens.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "tui/error.hpp"

namespace lapdeck::api {

struct WebSocketOptions {
  Headers headers;                                     // extra handshake headers, in order
  std::chrono::milliseconds handshakeTimeout{45'000};  // resolve, connect, proxy, TLS, upgrade
  std::optional<std::string> proxy;  // "http://[user:pass@]host[:port]"; nothing: the environment
  bool useEnvironmentProxy = true;   // false with no `proxy`: always dial directly
  std::string extraCaPem;            // trusted besides the system store (tests)
};

// One WebSocket connection. One thread reads and writes; Close may come from any thread. The
// keep-alive is written on the network thread while a Read (or ReadEach) waits.
class WebSocket {
 public:
  // Connects to ws[s]://host:port + target. TLS sends SNI with the bare host name and verifies the
  // chain and the host name against the system trust store.
  static std::expected<std::unique_ptr<WebSocket>, Error> Dial(const std::string& host, int port,
                                                               bool secure,
                                                               const std::string& target,
                                                               const WebSocketOptions& options);

  virtual ~WebSocket() = default;

  virtual std::expected<void, Error> WriteText(std::string_view message) = 0;
  // The next whole data message (fragments joined). Waits until one comes, the connection ends,
  // Close is called or the network shuts down.
  virtual std::expected<std::string, Error> Read() = 0;
  // As Read, but gives up with an error after `limit`.
  virtual std::expected<std::string, Error> ReadFor(std::chrono::milliseconds limit) = 0;
  // Hands every data message to `onMessage` on the network thread as it arrives, with no hand-off
  // to the caller per message, until onMessage returns false (a success), the connection ends,
  // Close is called, the network shuts down, or no message comes for `stall` ("websocket read
  // timed out"). Blocks until then. onMessage must not block: the network thread runs it.
  // `readFrom`, when given, is asked on the network thread whenever bytes are to be read from the
  // connection: none are read before the time it gives, so that messages that arrive meanwhile
  // are read in one wake-up (a time past: at once).
  using ReadFrom = std::function<std::chrono::steady_clock::time_point()>;
  virtual std::expected<void, Error> ReadEach(std::chrono::milliseconds stall,
                                              std::function<bool(std::string_view)> onMessage,
                                              ReadFrom readFrom = {}) = 0;
  // From now on, while a Read (or ReadEach) waits, `message` is sent as a text message every
  // `every`.
  virtual void SetKeepalive(std::string message, std::chrono::milliseconds every) = 0;
  // Any thread, also while another waits in Read: that Read then ends with an error at once.
  virtual void Close() = 0;
};

}  // namespace lapdeck::api
