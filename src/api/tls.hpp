// The trust store every TLS connection shares. The system CA bundle is read once per process and
// indexed by subject name; a certificate is decoded only when a chain asks for it.
#pragma once

#include <openssl/types.h>

#include <expected>
#include <string>

#include "tui/error.hpp"

namespace boost::asio::ssl {
class context;
}

namespace lapdeck::api {

// How often this process has read the CA bundle (SSL_CERT_FILE, else OpenSSL's default file).
int TrustBundleReads();

// The client TLS context of the process, peer verification on. With `extraCaPem` (tests' private
// CAs): a context that trusts those too, made once per distinct text; the bundle is still read
// once.
std::expected<boost::asio::ssl::context*, Error> ClientTlsContext(const std::string& extraCaPem);

// Why a chain was refused, in a few words ("certificate has expired", "unknown issuer", ...), from
// OpenSSL's verify result.
std::string VerifyFailureText(long result);

// Readies one connection to `host`: SNI with the bare name (none for an address) and verification
// of the name (or address) against the peer's certificate.
std::expected<void, Error> PrepareClientTls(SSL* ssl, const std::string& host);

}  // namespace lapdeck::api
