// The small text forms that HTTP and the live WebSocket share: query escaping, cookies as a
// handshake sends them, and the proxy chosen from the environment.
#include "api/transport_text.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "api/net_internal.hpp"

namespace lapdeck::api {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// from 0x80 up can be.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces and tabs, no other blanks. The result is a view into the caller's text and must
// not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Yields at least one part, even for empty text, so CookieTextForm may read parts[0] unchecked.
// Empty parts are kept: "a,,b" gives "a", "" and "b". The parts are views into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

// RFC 7230 token characters, as a cookie name must be.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    // Refuses control bytes, the space, DEL and bytes beyond ASCII; the loop variable is unsigned
    // so that those last ones compare as large, not negative.
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
        std::string_view::npos) {
      return false;
    }
  }
  return true;
}

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Returns -1 when either character is missing or not a digit. The bounds test lets
// parseCookieExpires call this before it has checked the length.
int twoDigits(std::string_view s, size_t at) {
  if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
      !std::isdigit(static_cast<unsigned char>(s[at + 1]))) {
    return -1;
  }
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// "Wdy, DD Mon YYYY HH:MM:SS ZZZ", or the older "Wdy, DD-Mon-YYYY HH:MM:SS ZZZ", as the cookie
// parser of net/http reads them: fixed widths (the hour may have one digit), real calendar days,
// and a zone abbreviation whose offset is not applied.
std::optional<std::time_t> parseCookieExpires(std::string_view v) {
  // The size test comes first because it guards v[3] and v[4].
  if (v.size() < 5 || v[3] != ',' || v[4] != ' ') return std::nullopt;
  bool weekday = false;
  // The weekday has to be one of the seven names, but it is not checked against the date.
  for (const char* d : kDays) weekday = weekday || v.substr(0, 3) == d;
  if (!weekday) return std::nullopt;
  std::string_view r = v.substr(5);
  // Layout of `r`: day at 0, separator at 2, month at 3, separator at 6, year at 7, space at 11.
  // Both separators must be the same character, so "06-Nov 1994" is refused.
  if (r.size() < 12 || (r[2] != ' ' && r[2] != '-') || r[6] != r[2]) return std::nullopt;
  int day = twoDigits(r, 0);
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    if (r.substr(3, 3) == kMonths[i]) month = i;
  }
  int year = 0;
  for (size_t i = 7; i < 11; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(r[i]))) return std::nullopt;
    year = year * 10 + (r[i] - '0');
  }
  // A day that twoDigits could not read is -1 and is caught here along with 0.
  if (day < 1 || month < 0 || r[11] != ' ') return std::nullopt;
  r.remove_prefix(12);
  size_t colon = r.find(':');
  // The colon's place tells how many digits the hour has; a missing colon (npos) fails this test
  // too.
  if (colon != 1 && colon != 2) return std::nullopt;
  int hh = colon == 2                                       ? twoDigits(r, 0)
           : std::isdigit(static_cast<unsigned char>(r[0])) ? r[0] - '0'
                                                            : -1;
  // With "08:49:37 GMT" the colon is at 2, so minutes are read at 3, seconds at 6 and the zone at
  // 9.
  int mm = twoDigits(r, colon + 1);
  int ss = twoDigits(r, colon + 4);
  // The size test stands before the two index reads, which would otherwise run past the end of a
  // short text.
  if (hh < 0 || mm < 0 || ss < 0 || r.size() < colon + 7 || r[colon + 3] != ':' ||
      r[colon + 6] != ' ') {
    return std::nullopt;
  }
  std::string_view zone = r.substr(colon + 7);
  if (zone.size() < 3) return std::nullopt;
  for (char c : zone) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
  }
  static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int monthDays = kDaysIn[month] + (month == 1 && leap ? 1 : 0);
  // This must come before timegm, which would quietly turn 31 February into a day in March. A leap
  // second (60) is refused as well.
  if (day > monthDays || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  if (year < 1601) return std::nullopt;  // not a valid cookie expiry
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, which is why the index into kMonths can be
  // used as it is.
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  // timegm reads the fields as UTC, so the process's time zone has no effect, unlike with mktime.
  return timegm(&tm);
}

// Bytes a cookie value (or attribute value) may hold.
bool validCookieValue(std::string_view s) {
  // An empty value passes. So do a space and a comma, which CookieTextForm answers by quoting the
  // value.
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == ';' || c == '\\') return false;
  }
  return true;
}

// A host name as a cookie domain may name it (a leading dot allowed), or an IPv4 address.
bool validCookieDomain(std::string_view s) {
  // inet_pton needs a terminated string, which a string_view does not promise; hence the copy.
  std::string text(s);
  unsigned char ip[16];
  if (inet_pton(AF_INET, text.c_str(), ip) == 1) return true;
  if (inet_pton(AF_INET6, text.c_str(), ip) == 1) return false;
  if (s.empty() || s.size() > 255) return false;
  if (s.front() == '.') s.remove_prefix(1);
  // Starting as if a dot had just been read makes the loop refuse a leading "-", and a second dot
  // after the one removed above.
  char last = '.';
  bool letter = false;
  size_t partLen = 0;
  for (char c : s) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      letter = true;
      ++partLen;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      ++partLen;
    } else if (c == '-') {
      if (last == '.') return false;
      ++partLen;
    } else if (c == '.') {
      // A dot closes a label, which must have 1 to 63 characters and not end in "-".
      if (last == '.' || last == '-' || partLen == 0 || partLen > 63) return false;
      partLen = 0;
    } else {
      return false;
    }
    last = c;
  }
  // The loop checks a label when it meets a dot, so the last label is checked here. At least one
  // letter is needed: "1.2.3" is not a name.
  return last != '-' && partLen <= 63 && letter;
}

// Written by hand so that the names stay English whatever the locale.
std::string formatRFC1123(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

// A variable set to empty text counts as unset, so the search goes on to `b`. When both hold text,
// `a` wins.
std::optional<std::string> getenvAny(const char* a, const char* b) {
  for (const char* name : {a, b}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return std::string(v);
  }
  return std::nullopt;
}

// The bytes of an IP literal (4 or 16, brackets allowed), or none for a name.
std::vector<unsigned char> addressBytes(std::string_view text) {
  if (text.starts_with('[') && text.ends_with(']')) text = text.substr(1, text.size() - 2);
  const std::string s(text);
  unsigned char buf[16];
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) return {buf, buf + 4};
  if (inet_pton(AF_INET6, s.c_str(), buf) == 1) return {buf, buf + 16};
  return {};
}

// "127.0.0.0/8", "fd00::/8": whether the address `host` is in the range; a name never is.
bool inRange(std::string_view host, std::string_view range) {
  // exemptByNoProxy passes only entries that contain a "/", so `slash` is a real position here.
  const size_t slash = range.find('/');
  const auto net = addressBytes(range.substr(0, slash));
  const auto addr = addressBytes(host);
  // The lengths differ when one side is IPv4 and the other IPv6. The empty test is needed as well,
  // since two names would both give no bytes and so equal lengths.
  if (net.empty() || net.size() != addr.size()) return false;
  std::string_view bitsText = range.substr(slash + 1);
  size_t bits = 0;
  auto r = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
  // The whole prefix length must be a number, at most 32 for IPv4 or 128 for IPv6. Zero is allowed
  // and matches every address of that family.
  if (r.ec != std::errc() || r.ptr != bitsText.data() + bitsText.size() || bits > 8 * net.size())
    return false;
  // Compares byte by byte until the prefix is used up; std::min keeps the unsigned `bits` from
  // wrapping below zero.
  for (size_t i = 0; i < net.size() && bits > 0; ++i, bits -= std::min<size_t>(bits, 8)) {
    // For a /12 the first byte is compared whole; then 4 bits remain and 0xFF00 >> 4, cut to a
    // byte, gives the mask 0xF0.
    const unsigned mask = bits >= 8 ? 0xFF : (0xFF00u >> bits) & 0xFF;
    if ((net[i] & mask) != (addr[i] & mask)) return false;
  }
  return true;
}

// Goes through the comma-separated entries until one matches. An entry is "*", an address range,
// or a name or address with an optional port; case is ignored.
bool exemptByNoProxy(std::string_view host, int port, std::string_view noProxy) {
  std::string h = lower(host);
  for (std::string_view raw : split(noProxy, ',')) {
    std::string entry = lower(trim(raw));
    // An empty entry, as from a trailing comma, must not reach the suffix test below, where it
    // would match a host ending in a dot.
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (inRange(h, entry)) return true;
      continue;
    }
    // A single colon sets off a port. An IPv6 address such as "::1" has several, so it is kept
    // whole.
    if (size_t colon = entry.rfind(':'); colon != std::string::npos &&
                                         entry.find(']') == std::string::npos &&
                                         entry.find(':') == colon) {
      // An entry with a port exempts the host on that port alone; the two are compared as text.
      if (entry.substr(colon + 1) != std::to_string(port)) continue;
      entry.resize(colon);
    }
    // Together these two lines reduce "*.example.com" and ".example.com" to "example.com", so all
    // three forms cover the domain itself and its subdomains.
    if (entry.starts_with("*.")) entry.erase(0, 1);
    if (entry.starts_with(".")) entry.erase(0, 1);
    // The added dot keeps "notexample.com" from matching the entry "example.com".
    if (h == entry || (h.size() > entry.size() && h.ends_with("." + entry))) return true;
  }
  return false;
}

std::string base64(std::string_view s) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters go out for every three bytes begun, so the text is sized exactly.
  out.reserve(4 * ((s.size() + 2) / 3));
  for (size_t i = 0; i < s.size(); i += 3) {
    const size_t n = std::min<size_t>(3, s.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) {
      // Missing bytes of the last group count as zero, which keeps the 24-bit layout the same for
      // a short group.
      v = (v << 8) | (k < n ? static_cast<unsigned char>(s[i + k]) : 0u);
    }
    for (size_t k = 0; k < 4; ++k) {
      // A group of n bytes gives n + 1 letters and is then padded: "Ma" has n = 2 and becomes
      // "TWE=".
      out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

// A "%" not followed by two characters that parse as a base-16 number is copied as it stands, and
// "+" stays a plus.
std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int v = 0;
      auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
      if (r.ec == std::errc() && r.ptr == s.data() + i + 3) {
        out.push_back(static_cast<char>(v));
        // Skips the two digits; the loop's own step skips the "%".
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::string HostHeader(const std::string& host, int port, bool secure) {
  return port == DefaultPort(secure) ? host : net::HostPort(host, port);
}

std::string HttpUrl::origin() const {
  // ParseHttpUrl stores an IPv6 host without brackets, so a colon in the host is the sign to put
  // them back.
  const bool v6 = host.find(':') != std::string::npos;
  return std::string(secure ? "https://" : "http://") +
         (port == DefaultPort(secure) ? (v6 ? "[" + host + "]" : host) : net::HostPort(host, port));
}

std::expected<HttpUrl, UrlFault> ParseHttpUrl(std::string_view text) {
  size_t colon = text.find("://");
  if (colon == std::string_view::npos) return std::unexpected(UrlFault::NoScheme);
  std::string scheme(text.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return std::unexpected(UrlFault::OtherScheme);
  HttpUrl url;
  url.secure = scheme == "https";
  std::string_view rest = text.substr(colon + 3);
  // The fragment goes first, so that a "/" or "?" inside it is not taken for the start of the
  // target.
  rest = rest.substr(0, rest.find('#'));
  size_t pathAt = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, pathAt);
  url.target = pathAt == std::string_view::npos ? "/" : std::string(rest.substr(pathAt));
  if (url.target.front() == '?') url.target.insert(0, "/");
  // The last "@" ends the user information, which may hold one itself. An "@" in the path is
  // already out of reach.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(UrlFault::BadHost);
    url.host = std::string(authority.substr(1, close - 1));
    if (authority.substr(close + 1).starts_with(':')) port = authority.substr(close + 2);
  } else if (size_t c = authority.rfind(':'); c != std::string_view::npos) {
    url.host = std::string(authority.substr(0, c));
    port = authority.substr(c + 1);
  } else {
    url.host = std::string(authority);
  }
  // Set before the port is read, so that an address without one, or with nothing after the colon,
  // keeps the default.
  url.port = DefaultPort(url.secure);
  if (!port.empty()) {
    auto r = std::from_chars(port.data(), port.data() + port.size(), url.port);
    // The pointer test refuses trailing text such as "80x"; a number too large for int is reported
    // through r.ec.
    if (r.ec != std::errc() || r.ptr != port.data() + port.size() || url.port <= 0 ||
        url.port > 65535) {
      return std::unexpected(UrlFault::BadPort);
    }
  }
  if (url.host.empty()) return std::unexpected(UrlFault::BadHost);
  return url;
}

std::string QueryEscape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case, in which each byte becomes three characters.
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High half first: "/" is 0x2F and goes out as "%2F". Text is escaped byte by byte, so a
      // UTF-8 "é" becomes "%C3%A9".
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

// The first part must be a valid name=value or there is no result; a bad attribute costs only
// itself. Attributes go out in a fixed order, whatever order they came in. For example, id=a b;
// max-age=-5; path=/ becomes id="a b"; Path=/; Max-Age=0.
std::optional<std::string> CookieTextForm(std::string_view setCookie) {
  std::vector<std::string_view> parts = split(trim(setCookie), ';');
  std::string_view pair = trim(parts[0]);
  size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view name = trim(pair.substr(0, eq));
  std::string_view value = trim(pair.substr(eq + 1));
  if (!isToken(name)) return std::nullopt;
  // The length test keeps a lone quote from counting as both ends; validCookieValue then refuses
  // it.
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (!validCookieValue(value)) return std::nullopt;

  std::string path, domain, sameSite;
  std::optional<std::time_t> expires;
  std::optional<long long> maxAge;
  bool httpOnly = false, secure = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view attr = trim(parts[i]);
    if (attr.empty()) continue;
    size_t at = attr.find('=');
    std::string key = lower(trim(attr.substr(0, at)));
    // An attribute without "=" has the whole text as its key and an empty value, as with HttpOnly
    // and Secure.
    std::string_view val = at == std::string_view::npos ? "" : trim(attr.substr(at + 1));
    if (!validCookieValue(val)) continue;
    if (key == "path") {
      path = val;
    } else if (key == "domain") {
      domain = val;
    } else if (key == "expires") {
      expires = parseCookieExpires(val);  // a bad date drops an earlier one too
    } else if (key == "max-age") {
      // Decimal, an optional sign, no leading zero; zero or less means "expire now".
      std::string_view digits = val.starts_with('+') ? val.substr(1) : val;
      // std::from_chars accepts a minus sign, so "+-5" would pass as -5 once the plus is gone.
      if (val.starts_with('+') && digits.starts_with('-')) continue;
      long long secs = 0;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), secs);
      // The empty test must come first, as it guards val.front(). A value that fails here leaves
      // an earlier Max-Age in place.
      if (!digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size() &&
          (secs == 0 || val.front() != '0')) {
        maxAge = secs > 0 ? secs : 0;
      }
    } else if (key == "httponly") {
      httpOnly = true;
    } else if (key == "secure") {
      secure = true;
    } else if (key == "samesite") {
      std::string v = lower(val);
      // An unknown mode clears an earlier one, and no SameSite is written.
      sameSite = v == "lax" ? "Lax" : v == "strict" ? "Strict" : v == "none" ? "None" : "";
    }
  }

  // A value holding a blank or a comma goes out quoted.
  bool quote = value.find_first_of(" ,") != std::string_view::npos;
  std::string out =
      std::string(name) + "=" + (quote ? "\"" : "") + std::string(value) + (quote ? "\"" : "");
  if (!path.empty()) out += "; Path=" + path;
  // A bad domain is left out while the cookie is kept. A leading dot is accepted but not sent on.
  if (!domain.empty() && validCookieDomain(domain)) {
    out += "; Domain=" + (domain.starts_with('.') ? domain.substr(1) : domain);
  }
  if (expires) out += "; Expires=" + formatRFC1123(*expires);
  if (maxAge) out += "; Max-Age=" + std::to_string(*maxAge);
  if (httpOnly) out += "; HttpOnly";
  if (secure) out += "; Secure";
  if (!sameSite.empty()) out += "; SameSite=" + sameSite;
  return out;
}

// NO_PROXY is looked at only once a proxy has been found. The scheme is not judged here:
// ParseProxyUrl refuses any but http.
std::optional<std::string> ProxyFromEnvironment(std::string_view host, int port, bool secure) {
  std::optional<std::string> proxy =
      secure ? getenvAny("HTTPS_PROXY", "https_proxy") : getenvAny("HTTP_PROXY", "http_proxy");
  if (!proxy) return std::nullopt;
  if (auto noProxy = getenvAny("NO_PROXY", "no_proxy");
      noProxy && exemptByNoProxy(host, port, *noProxy)) {
    return std::nullopt;
  }
  // A bare "host:port" gets a scheme, so the returned text contains "://" in every case.
  if (proxy->find("://") == std::string::npos) *proxy = "http://" + *proxy;
  return proxy;
}

std::expected<ProxyAddress, Error> ParseProxyUrl(std::string_view url) {
  std::string_view rest = url;
  if (size_t at = rest.find("://"); at != std::string_view::npos) {
    std::string scheme = lower(rest.substr(0, at));
    if (scheme != "http") {
      return std::unexpected(Error("unsupported proxy scheme \"" + scheme + "\""));
    }
    rest.remove_prefix(at + 3);
  }
  // Cut before the "@" is looked for, so a "/" in the user or password has to be written as %2F.
  rest = rest.substr(0, rest.find('/'));
  ProxyAddress p;
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
    // Decoding comes before base64, because the header carries the plain characters: "user:p%40ss"
    // is encoded as "user:p@ss".
    p.authorization = "Basic " + base64(percentDecode(rest.substr(0, at)));
    rest.remove_prefix(at + 1);
  }
  std::string_view hostPort = rest;
  if (hostPort.starts_with('[')) {
    size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return std::unexpected(Error("invalid proxy address"));
    p.host = std::string(hostPort.substr(1, close - 1));
    hostPort.remove_prefix(close + 1);
    p.port = hostPort.starts_with(':') ? std::string(hostPort.substr(1)) : "";
  } else if (size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
    p.host = std::string(hostPort.substr(0, colon));
    p.port = std::string(hostPort.substr(colon + 1));
  } else {
    p.host = std::string(hostPort);
  }
  // Covers both a missing port and an empty one ("host:"). The port stays text and is not checked
  // to be a number here.
  if (p.port.empty()) p.port = std::to_string(DefaultPort(false));
  if (p.host.empty()) return std::unexpected(Error("invalid proxy address"));
  return p;
}

}  // namespace lapdeck::api
