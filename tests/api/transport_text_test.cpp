// Addresses, query escaping, cookie text forms and the proxy chosen from the environment.
#include "api/transport_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/env_guard.hpp"

namespace lapdeck::api {
namespace {

TEST(QueryEscape, Forms) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"([{"name":"Streaming"}])", "%5B%7B%22name%22%3A%22Streaming%22%7D%5D"},
      {"a b+c/d=~-_.", "a+b%2Bc%2Fd%3D~-_."},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QueryEscape(c.in), c.want) << c.in;
}

TEST(CookieTextForm, Attributes) {
  struct Case {
    std::string setCookie;
    std::optional<std::string> want;
  } cases[] = {
      {"GCLB=CKf_q6yD58XUUg; path=/; HttpOnly", "GCLB=CKf_q6yD58XUUg; Path=/; HttpOnly"},
      {"AWSALB=v1; Expires=Sun, 06 Nov 2044 08:49:37 GMT; Path=/",
       "AWSALB=v1; Path=/; Expires=Sun, 06 Nov 2044 08:49:37 GMT"},
      {"a=b; expires=Wed, 21-Oct-2015 07:28:00 GMT", "a=b; Expires=Wed, 21 Oct 2015 07:28:00 GMT"},
      {"a=b; Expires=not a date", "a=b"},
      {"a=b; Max-Age=0", "a=b; Max-Age=0"},
      {"a=b; Max-Age=-5", "a=b; Max-Age=0"},
      {"a=b; Max-Age=3600; Max-Age=x", "a=b; Max-Age=3600"},
      {"a=b; Secure; SameSite=Strict; Domain=.example.com",
       "a=b; Domain=example.com; Secure; SameSite=Strict"},
      {"a=b; SameSite=Weird", "a=b"},
      {"a=", "a="},
      {"  x = y ; PATH=/p ", "x=y; Path=/p"},
      {"novalue", std::nullopt},
      {"=v", std::nullopt},
      {"bad name=v", std::nullopt},
      // Values: quotes around them dropped, blanks and commas quoted, bad bytes refuse the cookie.
      {"a=\"v1\"; Path=/", "a=v1; Path=/"},
      {"a=b c,d", "a=\"b c,d\""},
      {"a=b\"c", std::nullopt},
      {"a=b\\c", std::nullopt},
      {"a=\x01"
       "b",
       std::nullopt},
      {"a=\xC3\xA9", std::nullopt},
      // Attributes: a bad date or SameSite undoes an earlier one; Max-Age as a decimal integer.
      {"a=b; Expires=Sun, 06 Nov 2044 08:49:37 GMT; Expires=x", "a=b"},
      {"a=b; SameSite=Lax; SameSite=Weird", "a=b"},
      {"a=b; Max-Age=+60", "a=b; Max-Age=60"},
      {"a=b; Max-Age=060", "a=b"},
      {"a=b; Max-Age=-0", "a=b; Max-Age=0"},
      // Expiry dates in their two fixed layouts only, on real calendar days.
      {"a=b; Expires=Sun, 6 Nov 2044 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Sun, 06 Nov 44 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Sun, 06 Nov-2044 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Fri, 30 Feb 2024 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Thu, 29 Feb 2024 8:49:60 GMT", "a=b"},
      {"a=b; Expires=Thu, 29 Feb 2024 8:49:37 GMT", "a=b; Expires=Thu, 29 Feb 2024 08:49:37 GMT"},
      {"a=b; Expires=Xyz, 06 Nov 2044 08:49:37 GMT", "a=b"},
      {"a=b; Expires=Sun, 06 Nov 1500 08:49:37 GMT", "a=b"},
      // Domains that name no host are left out; a path with a quote is not a path.
      {"a=b; Domain=exa_mple.com", "a=b"},
      {"a=b; Domain=-x.com", "a=b"},
      {"a=b; Domain=127.0.0.1", "a=b; Domain=127.0.0.1"},
      {"a=b; Domain=::1", "a=b"},
      {"a=b; Path=/\"p\"", "a=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(CookieTextForm(c.setCookie), c.want) << c.setCookie;
}

TEST(ProxyFromEnvironment, VariablesAndExemptions) {
  testing::ProxyEnvGuard guard;
  const std::string host = "livetiming.formula1.com";
  EXPECT_EQ(ProxyFromEnvironment(host, 443, true), std::nullopt);

  setenv("https_proxy", "proxy.local:3128", 1);
  EXPECT_EQ(ProxyFromEnvironment(host, 443, true), "http://proxy.local:3128");
  EXPECT_EQ(ProxyFromEnvironment(host, 80, false), std::nullopt);  // plain uses HTTP_PROXY
  setenv("HTTPS_PROXY", "http://upper:8080", 1);
  EXPECT_EQ(ProxyFromEnvironment(host, 443, true), "http://upper:8080");

  struct Case {
    std::string noProxy;
    bool exempt;
  } cases[] = {
      {"*", true},
      {"formula1.com", true},
      {".formula1.com", true},
      {"*.formula1.com", true},
      {"other.com, livetiming.formula1.com", true},
      {"livetiming.formula1.com:443", true},
      {"livetiming.formula1.com:8443", false},
      {"1.com", false},
      {"timing.formula1.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    setenv("NO_PROXY", c.noProxy.c_str(), 1);
    EXPECT_EQ(ProxyFromEnvironment(host, 443, true).has_value(), !c.exempt) << c.noProxy;
  }
}

// Ranges name addresses only: a host named by its address is exempt when the range holds it.
TEST(ProxyFromEnvironment, NoProxyRangesForAddresses) {
  testing::ProxyEnvGuard guard;
  setenv("https_proxy", "proxy.local:3128", 1);
  struct Case {
    std::string host, noProxy;
    bool exempt;
  } cases[] = {
      {"127.0.0.1", "127.0.0.0/8", true},
      {"127.255.0.9", "127.0.0.0/8", true},
      {"128.0.0.1", "127.0.0.0/8", false},
      {"10.1.2.3", "other.com, 10.0.0.0/8", true},
      {"192.168.1.77", "192.168.1.64/26", true},
      {"192.168.1.128", "192.168.1.64/26", false},
      {"8.8.8.8", "0.0.0.0/0", true},
      {"10.0.0.1", "10.0.0.1/32", true},
      {"::1", "::1/128", true},
      {"fd12::5", "fd00::/8", true},
      {"fe80::1", "fd00::/8", false},
      {"127.0.0.1", "::/0", false},  // another family
      {"localhost", "127.0.0.0/8", false},
      {"127.0.0.1", "127.0.0.0/33", false},
      {"127.0.0.1", "127.0.0.0/x", false},
  };
  for (const Case& c : cases) {
    setenv("NO_PROXY", c.noProxy.c_str(), 1);
    EXPECT_EQ(ProxyFromEnvironment(c.host, 443, true).has_value(), !c.exempt)
        << c.host << " " << c.noProxy;
  }
}

TEST(ParseProxyUrl, Forms) {
  struct Case {
    std::string url;
    std::string host, port, authorization;
  } cases[] = {
      {"http://proxy.local:3128", "proxy.local", "3128", ""},
      {"proxy.local", "proxy.local", "80", ""},
      {"http://u:p%40ss@[::1]:8080/", "::1", "8080", "Basic dTpwQHNz"},
      // Credentials whose length leaves one or two bytes over are padded.
      {"http://ab:c@proxy.local:3128", "proxy.local", "3128", "Basic YWI6Yw=="},
      {"http://ab:cd@proxy.local:3128", "proxy.local", "3128", "Basic YWI6Y2Q="},
  };
  for (const Case& c : cases) {
    auto p = ParseProxyUrl(c.url);
    ASSERT_TRUE(p) << c.url << ": " << p.error().Message();
    EXPECT_EQ(p->host, c.host) << c.url;
    EXPECT_EQ(p->port, c.port) << c.url;
    EXPECT_EQ(p->authorization, c.authorization) << c.url;
  }
  auto socks = ParseProxyUrl("socks5://proxy.local:1080");
  ASSERT_FALSE(socks);
  EXPECT_EQ(socks.error().Message(), "unsupported proxy scheme \"socks5\"");
}

TEST(ParseHttpUrl, PartsDefaultPortsAndFaults) {
  struct Case {
    const char* text;
    bool secure;
    const char* host;
    int port;
    const char* target;
    const char* origin;
  } cases[] = {
      {"https://api.openf1.org/v1/sessions?year=2026", true, "api.openf1.org", 443,
       "/v1/sessions?year=2026", "https://api.openf1.org"},
      {"HTTP://user:pw@127.0.0.1:8080?x=1#top", false, "127.0.0.1", 8080, "/?x=1",
       "http://127.0.0.1:8080"},
      {"http://localhost:80", false, "localhost", 80, "/", "http://localhost"},
      {"https://[::1]:9443/", true, "::1", 9443, "/", "https://[::1]:9443"},
      // An IPv6 host keeps its brackets on the default port too.
      {"https://[::1]", true, "::1", 443, "/", "https://[::1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ParseHttpUrl(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->secure, c.secure);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, c.target);
    EXPECT_EQ(url->origin(), c.origin);
  }
  struct Bad {
    const char* text;
    UrlFault fault;
  } bad[] = {{"livetiming.formula1.com", UrlFault::NoScheme},
             {"ftp://x", UrlFault::OtherScheme},
             {"http://", UrlFault::BadHost},
             {"http://[::1/", UrlFault::BadHost},
             {"http://h:0", UrlFault::BadPort},
             {"http://h:65536", UrlFault::BadPort},
             {"http://h:port", UrlFault::BadPort}};
  for (const Bad& b : bad) {
    auto url = ParseHttpUrl(b.text);
    ASSERT_FALSE(url) << b.text;
    EXPECT_EQ(url.error(), b.fault) << b.text;
  }
}

TEST(HostHeader, PortOnlyOffTheDefault) {
  EXPECT_EQ(HostHeader("livetiming.formula1.com", 443, true), "livetiming.formula1.com");
  EXPECT_EQ(HostHeader("127.0.0.1", 443, false), "127.0.0.1:443");
  EXPECT_EQ(HostHeader("::1", 8080, false), "[::1]:8080");
}

}  // namespace
}  // namespace lapdeck::api
