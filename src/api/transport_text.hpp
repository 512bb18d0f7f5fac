// The small text forms that HTTP and the live WebSocket share: addresses and their default
// ports, query escaping, cookies as a handshake sends them, and the proxy chosen from the
// environment.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tui/error.hpp"

namespace lapdeck::api {

// The port an address means when it names none: 443 over TLS, 80 in the clear.
constexpr int DefaultPort(bool secure) { return secure ? 443 : 80; }

// The Host header's value: the host alone on the scheme's default port, else "host:port" (an
// IPv6 host in brackets).
std::string HostHeader(const std::string& host, int port, bool secure);

// An http:// or https:// address taken apart.
struct HttpUrl {
  bool secure = false;
  std::string host;          // an IPv6 host without its brackets
  int port = 0;              // DefaultPort(secure) when the address names none
  std::string target = "/";  // path and query

  // "http[s]://host", with ":port" unless it is the scheme's default.
  std::string origin() const;
  std::string text() const { return origin() + target; }
};

// Why an address was refused, in the order the parts are read.
enum class UrlFault {
  NoScheme,     // no "://"
  OtherScheme,  // neither http nor https (in any case)
  BadHost,      // empty, or an unclosed "["
  BadPort,      // not a number from 1 to 65535
};

// User information and a fragment are dropped; a target that starts with "?" gains its "/".
std::expected<HttpUrl, UrlFault> ParseHttpUrl(std::string_view text);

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
