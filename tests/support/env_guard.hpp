// Clears the proxy variables for a test and again when it ends, so that neither the machine's
// settings nor a test's own leak into another test.
#pragma once

#include <cstdlib>

namespace lapdeck::testing {

class ProxyEnvGuard {
 public:
  ProxyEnvGuard() { Clear(); }
  ~ProxyEnvGuard() { Clear(); }
  ProxyEnvGuard(const ProxyEnvGuard&) = delete;
  ProxyEnvGuard& operator=(const ProxyEnvGuard&) = delete;

 private:
  static void Clear() {
    for (const char* n :
         {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
      unsetenv(n);
    }
  }
};

}  // namespace lapdeck::testing
