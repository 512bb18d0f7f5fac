#include "api/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <mutex>

namespace lapdeck::api {

namespace {

bool sameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

struct HeaderState {
  Headers* headers;
  long bodyOnlyForStatus;  // 0: every reply keeps its body
  long status = 0;         // of the reply whose headers arrive
  bool location = false;
  long refused = 0;  // the final status that ended the transfer
};

long statusOf(std::string_view line) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || line.size() < sp + 4) return 0;
  long code = 0;
  for (size_t i = sp + 1; i < sp + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// Keeps the headers of the last response only: a redirect or a 100 Continue starts a new list.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<HeaderState*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    st->headers->clear();
    st->status = statusOf(line);
    st->location = false;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view name = trim(line.substr(0, colon));
    if (sameNoCase(name, "Location")) st->location = true;
    st->headers->emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
  } else if (trim(line).empty() && st->bodyOnlyForStatus != 0) {
    // End of a header block: 1xx replies and followed redirects are not final.
    bool interim = st->status < 200 || (st->status / 100 == 3 && st->location);
    if (!interim && st->status != st->bodyOnlyForStatus) {
      st->refused = st->status;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
  }
  return size * n;
}

}  // namespace

std::vector<std::string> HttpResponse::HeaderValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : headers) {
    if (sameNoCase(k, name)) values.push_back(v);
  }
  return values;
}

void GlobalHttpInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A write to a peer that has gone away must be an error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// libcurl 7.x does not support one connection cache for concurrent threads, so connections are
// kept by easy handles that go back to a pool after each request; DNS answers and TLS sessions
// are shared between all handles (that sharing is safe with the lock callbacks below).
struct HttpClient::Pool {
  static constexpr size_t kMaxIdle = 16;

  std::mutex mu;
  std::vector<CURL*> idle;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Pool() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Pool() {
    for (CURL* h : idle) curl_easy_cleanup(h);
    curl_share_cleanup(share);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  CURL* take() {
    {
      std::lock_guard g(mu);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }
  void give(CURL* h) {
    {
      std::lock_guard g(mu);
      if (idle.size() < kMaxIdle) {
        idle.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }
};

HttpClient::HttpClient(std::chrono::milliseconds timeout) : timeout_(timeout) {
  GlobalHttpInit();
  pool_ = std::make_shared<Pool>();
}

std::expected<HttpResponse, Error> HttpClient::Get(const std::string& url) const {
  HttpRequest req;
  req.url = url;
  return Do(req);
}

std::expected<HttpResponse, Error> HttpClient::Do(const HttpRequest& request) const {
  CURL* h = pool_->take();
  if (!h) return std::unexpected(Error("could not create an HTTP handle"));
  // Reset keeps the handle's live connections; every option is set anew below.
  curl_easy_reset(h);

  HttpResponse res;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : request.headers)
    headers = curl_slist_append(headers, (k + ": " + v).c_str());

  auto limit = request.timeout.count() > 0 ? request.timeout : timeout_;
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, pool_->share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &res.body);
  HeaderState headerState{&res.headers, request.bodyOnlyForStatus};
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerState);
  // A proxy's CONNECT reply is not the server's.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
  }

  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &res.status);
  // The handle must not keep pointers into this call's locals while it waits in the pool.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  pool_->give(h);

  if (rc == CURLE_WRITE_ERROR && headerState.refused != 0) {
    res.status = headerState.refused;
    res.body.clear();
    return res;
  }
  if (rc != CURLE_OK) {
    std::string msg = curl_easy_strerror(rc);
    if (errbuf[0] != '\0') msg += std::string(": ") + std::string(trim(errbuf));
    return std::unexpected(Error(std::move(msg)));
  }
  return res;
}

}  // namespace lapdeck::api
