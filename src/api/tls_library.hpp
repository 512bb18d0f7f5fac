// OpenSSL is loaded by the first TLS connection, not at start-up: the program calls it through
// stubs (tls_stubs.S) that are pointed at the library's functions once it is loaded.
#pragma once

#include <expected>

#include "tui/error.hpp"

namespace lapdeck::api {

// Loads libssl (and libcrypto with it) once per process; later calls give the first one's result.
std::expected<void, Error> LoadTlsLibrary();

}  // namespace lapdeck::api
