// A loopback HTTP/1.1 server for tests: serves canned replies by target, can misbehave on purpose
// (status, delay, a body cut off mid-way, a dropped connection), and counts what it saw.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lapdeck::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string body;
  HeaderList headers;  // in arrival order

  // The first value of header `name` (compared without case), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
};

struct Reply {
  enum class Fault {
    None,
    CutOff,    // announce the whole body in Content-Length, send `cutAt` bytes, then close
    Drop,      // close the connection without answering
    Stall,     // like CutOff, but the connection then stays open and silent
    Endless,   // a chunked body that never ends
    Unframed,  // no Content-Length: `cutAt` bytes, then close, which ends the body for HTTP
  };

  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  HeaderList headers;                  // extra response headers, e.g. several Set-Cookie
  std::chrono::milliseconds delay{0};  // wait this long before answering
  Fault fault = Fault::None;
  size_t cutAt = 0;  // bytes of the body sent before a CutOff or a Stall

  static Reply Ok(std::string body);
  static Reply Status(int status, std::string body = "");
  static Reply Delayed(std::chrono::milliseconds delay, std::string body);
  // Content-Length says body.size(), only `sent` bytes (default: half) arrive.
  static Reply CutOff(std::string body, std::optional<size_t> sent = std::nullopt);
  static Reply Dropped();
  // A 200 whose body is ended by closing the connection after `sent` bytes of `body`.
  static Reply Unframed(std::string body, size_t sent);

  // Bytes written as they stand in place of a reply built from the fields above (an oversized
  // field, a trailer, a second reply after the first, stray bytes); the connection then waits
  // for the next request as after any reply.
  std::string raw;
  std::string rawLater;  // written `rawGap` after `raw`, once the client holds its reply
  std::chrono::milliseconds rawGap{0};
  static Reply Raw(std::string bytes, std::string later = "",
                   std::chrono::milliseconds gap = std::chrono::milliseconds(0));
};

// How OpenF1 answers today (../shared/services.md, "OpenF1 REST"), each behaviour a switch; all
// off by default, so that a server answers as routed.
struct TodaysOpenF1 {
  // services.md "Empty selections": a routed "[]" goes out as 404 {"detail":"No results found."},
  // an unrouted target as 404 {"detail":"Not Found"}.
  bool emptyAs404 = false;
  // services.md "Anonymous limits": more than `limitRequests` anonymous requests within
  // `limitPer` are answered 429, with `Retry-After: retryAfterSeconds` when that is above 0.
  int limitRequests = 0;
  std::chrono::milliseconds limitPer{0};
  int retryAfterSeconds = 0;
  // services.md "Lock-out during sessions": every anonymous request is answered 401 with the
  // "Session in progress" detail.
  bool lockOut = false;
  // services.md "Accounts": POST /token with these form fields answers a bearer token valid for
  // `tokenSeconds`; a request carrying it is let through the limits and the lock-out. Other
  // fields: 401 {"detail":"Invalid username or password"}. `tokenStatus` other than 200 answers
  // every token request with that status (the 502 seen during races).
  std::string username;
  std::string password;
  int tokenSeconds = 3600;
  int tokenStatus = 200;
};

// A certificate and key (PEM) for a server over TLS.
struct ServerTls {
  std::string certPem;
  std::string keyPem;
};

// Starts listening on 127.0.0.1 at an ephemeral port in the constructor; the destructor stops it
// and closes every connection. All methods are safe to call from any thread while it runs.
class HttpServer {
 public:
  using Handler = std::function<Reply(const ServedRequest&)>;

  HttpServer();
  // Over TLS; base() then names the host "localhost".
  explicit HttpServer(ServerTls tls);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const;
  std::string base() const;  // "http://127.0.0.1:PORT" or "https://localhost:PORT"

  // Exact match on the request target (path and query, e.g. "/v1/pit?session_key=1").
  void Serve(const std::string& target, Reply reply);
  void Serve(const std::string& target, std::string body) {
    Serve(target, Reply::Ok(std::move(body)));
  }
  // Answers targets that have no exact match; without one they get 404 "not found".
  void SetFallback(Handler handler);
  // Forgets the served targets and the fallback.
  void ClearRoutes();
  // Off: every response carries "Connection: close" and the connection is closed after it.
  void SetKeepAlive(bool on);
  // Answers as OpenF1 does today (see TodaysOpenF1), from the next request on.
  void SetToday(TodaysOpenF1 today);
  // Requests answered 429 so far, and token requests.
  int64_t Refused() const;
  int64_t TokenRequests() const;

  int64_t Requests() const;
  int64_t Requests(const std::string& target) const;
  int64_t Connections() const;
  std::vector<ServedRequest> Received() const;  // every request so far, in arrival order
  void ResetCounts();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace lapdeck::testing
