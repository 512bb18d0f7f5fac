// The transport under the live-timing stream: a WebSocket client (plain or TLS, optionally through
// an HTTP CONNECT proxy) with whole-message reads, plus the small text forms the SignalR handshakes
// need (query escaping, cookies). Knows nothing of SignalR or of the screens.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "tui/error.hpp"

namespace lapdeck::api {

// Query escaping: space as "+", every byte but letters, digits and - _ . ~ as %XX (upper-case).
std::string QueryEscape(std::string_view s);

// One Set-Cookie header value in the cookie text form "name=value" followed by "; Path=…",
// "; Domain=…", "; Expires=<RFC 1123, GMT>", "; Max-Age=…", "; HttpOnly", "; Secure",
// "; SameSite=…" for each attribute that was set. Nothing when the header holds no valid cookie.
std::optional<std::string> CookieTextForm(std::string_view setCookie);

// The proxy for a connection to host:port from HTTPS_PROXY / https_proxy (secure) or
// HTTP_PROXY / http_proxy (plain), unless NO_PROXY / no_proxy exempts the host. Nothing: dial
// directly.
std::optional<std::string> ProxyFromEnvironment(std::string_view host, int port, bool secure);

struct WebSocketOptions {
  Headers headers;                                     // extra handshake headers, in order
  std::chrono::milliseconds handshakeTimeout{45'000};  // resolve, connect, proxy, TLS, upgrade
  std::optional<std::string> proxy;  // "http://[user:pass@]host[:port]"; nothing: the environment
  bool useEnvironmentProxy = true;   // false with no `proxy`: always dial directly
  std::string extraCaPem;            // trusted besides the system store (tests)
};

// One WebSocket connection. Not safe for concurrent use: one thread owns it; the keep-alive is
// written by that thread while it waits in Read.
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
  // The next whole data message (fragments joined). Waits for ever.
  virtual std::expected<std::string, Error> Read() = 0;
  // As Read, but gives up with an error after `limit`.
  virtual std::expected<std::string, Error> ReadFor(std::chrono::milliseconds limit) = 0;
  // From now on, while a Read waits, `message` is sent as a text message every `every`.
  virtual void SetKeepalive(std::string message, std::chrono::milliseconds every) = 0;
  virtual void Close() = 0;
};

}  // namespace lapdeck::api
