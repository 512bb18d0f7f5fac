// The small text forms that HTTP and the live WebSocket share: query escaping, cookies as a
// handshake sends them, and the proxy chosen from the environment.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

struct ProxyAddress {
  std::string host;
  std::string port;
  std::string authorization;  // "Basic …" or empty
};

// "http://[user:pass@]host[:port]" (the scheme may be left out; user and password
// percent-encoded); other schemes are errors.
std::expected<ProxyAddress, Error> ParseProxyUrl(std::string_view url);

}  // namespace lapdeck::api
