// The HTTP/1.1 client: requests over HTTP or HTTPS with an overall time limit, safe for concurrent
// use, keeping idle connections per scheme, host and port for the next request of any thread.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/error.hpp"

namespace lapdeck::api {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::string body;
  Headers headers;                       // extra request headers, none by default
  std::chrono::milliseconds timeout{0};  // 0: the client's own limit
  // When set, a final reply of any other status is returned with its body only when that comes
  // whole within 2 s and 64 KiB, else with none, so a body that breaks off or stalls cannot hide
  // that status.
  long bodyOnlyForStatus = 0;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // decoded
  Headers headers;   // of the final response, in arrival order

  // Every value of the header `name` (compared without case), in order.
  std::vector<std::string> HeaderValues(std::string_view name) const;
};

// Once per process before any thread starts: ignores SIGPIPE. Safe to call again.
void GlobalHttpInit();

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds timeout);

  // Transport failures (connection, time-out, a body cut off or over 64 MiB, a redirect from https
  // to http) are errors naming their cause; any status is a response (see `bodyOnlyForStatus`).
  // Redirects are followed, up to 10.
  std::expected<HttpResponse, Error> Do(const HttpRequest& request) const;
  std::expected<HttpResponse, Error> Get(const std::string& url) const;

  std::chrono::milliseconds timeout() const { return timeout_; }

  // Tests: certificates (PEM) trusted besides the system bundle by this client's connections.
  void SetExtraTrustForTesting(std::string pem) { extraCaPem_ = std::move(pem); }

 private:
  struct Pool;  // idle connections by scheme, host and port
  std::chrono::milliseconds timeout_;
  std::shared_ptr<Pool> pool_;
  std::string extraCaPem_;
};

}  // namespace lapdeck::api
