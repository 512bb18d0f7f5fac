// OpenSSL is loaded by the first TLS connection, not at start-up: the program calls it through
// stubs (tls_stubs.S) that are pointed at the library's functions once it is loaded.
#include "api/tls_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" {
// One per stub, in the order of tls_symbols.def; each holds the stub's target.
extern void* lapdeck_tls_slots[];
// The stubs' way in while the slots still point at the loader.
void lapdeck_tls_resolve_all() noexcept;
}

namespace lapdeck::api {
namespace {

constexpr const char* kFunctions[] = {
#define LAPDECK_TLS_FUNCTION(name) #name,
#include "api/tls_symbols.def"
#undef LAPDECK_TLS_FUNCTION
};
constexpr size_t kCount = sizeof kFunctions / sizeof kFunctions[0];

// Every function is looked up before any slot changes, so that a library without one of them
// leaves all the stubs on the loader (which then stops the program with the reason).
std::string resolve() {
  void* lib = ::dlopen(LAPDECK_LIBSSL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    return std::string("cannot load ") + LAPDECK_LIBSSL_SONAME + ": " + (why ? why : "unknown");
  }
  void* found[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    found[i] = ::dlsym(lib, kFunctions[i]);
    if (found[i] == nullptr) return std::string(LAPDECK_LIBSSL_SONAME) + " lacks " + kFunctions[i];
  }
  for (size_t i = 0; i < kCount; ++i) {
    __atomic_store_n(&lapdeck_tls_slots[i], found[i], __ATOMIC_RELEASE);
  }
  return {};
}

const std::string& loadOnce() {
  static const std::string why = resolve();
  return why;
}

}  // namespace

std::expected<void, Error> LoadTlsLibrary() {
  if (const std::string& why = loadOnce(); !why.empty()) return std::unexpected(Error(why));
  return {};
}

}  // namespace lapdeck::api

// Every TLS connection loads the library first (tls.cpp), so a stub reaches this only when a
// caller used OpenSSL before any connection; a library that cannot be loaded then ends the
// program, since the call has no way to fail.
void lapdeck_tls_resolve_all() noexcept {
  const std::string& why = lapdeck::api::loadOnce();
  if (why.empty()) return;
  const std::string line = "lapdeck: " + why + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}
