// The trust store every TLS connection shares. The system CA bundle is read once per process and
// indexed by subject name; a certificate is decoded only when a chain asks for it.
#include "api/tls.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ssl/context.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "api/log.hpp"
#include "api/tls_library.hpp"

namespace lapdeck::api {
namespace {

namespace ssl = boost::asio::ssl;

std::atomic<int> bundleReads{0};

struct Block {
  size_t begin;  // the PEM text of one certificate, markers included
  size_t size;
};

// Per subject-name hash, where in the bundle file the PEM blocks that may hold that subject are.
// The text itself is dropped once indexed: a block is read again from the open file when a chain
// asks for it.
struct Bundle {
  int fd = -1;
  std::unordered_multimap<unsigned long, Block> bySubject;
  std::string readBlock(const Block& b) const {
    std::string out(b.size, '\0');
    ssize_t n = fd < 0 ? -1 : ::pread(fd, out.data(), out.size(), static_cast<off_t>(b.begin));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }
};

// One DER header: tag and content length; false when it does not fit.
bool derHeader(const unsigned char*& p, const unsigned char* end, unsigned char& tag,
               size_t& length) {
  if (end - p < 2) return false;
  tag = *p++;
  unsigned char first = *p++;
  // A byte below 0x80 is the length itself; otherwise its low seven bits count the length bytes
  // that follow. For 30 82 03 5A the count is 2 and the length 0x035A, or 858. A count of zero
  // (the indefinite form) or above four is refused. On success p stands at the content.
  if (first < 0x80) {
    length = first;
  } else {
    int n = first & 0x7F;
    if (n == 0 || n > 4 || end - p < n) return false;
    length = 0;
    while (n-- > 0) length = (length << 8) | *p++;
  }
  return static_cast<size_t>(end - p) >= length;
}

// The subject name of a DER certificate, found by skipping the fields before it: only the name is
// decoded, not the key or the extensions.
X509_NAME* subjectOf(const std::vector<unsigned char>& der) {
  const unsigned char* p = der.data();
  const unsigned char* end = p + der.size();
  unsigned char tag;
  size_t len;
  if (!derHeader(p, end, tag, len) || tag != 0x30) return nullptr;  // Certificate
  if (!derHeader(p, end, tag, len) || tag != 0x30) return nullptr;  // tbsCertificate
  const unsigned char* field = p;
  auto skip = [&]() {
    if (!derHeader(p, end, tag, len)) return false;
    p += len;
    return true;
  };
  // A tag other than 0xA0 already belongs to the serial number, so p goes back to its start and
  // the loop skips it as the first of the four fields.
  if (!derHeader(p, end, tag, len)) return nullptr;
  p = tag == 0xA0 ? p + len : field;  // the optional version
  for (int i = 0; i < 4; ++i) {       // serial, signature algorithm, issuer, validity
    if (!skip()) return nullptr;
  }
  const unsigned char* name = p;
  if (!derHeader(p, end, tag, len) || tag != 0x30) return nullptr;
  const unsigned char* in = name;
  // The decoder needs the name with its header: a 2-byte header and 69 bytes of content make 71.
  // The caller must free the result.
  return d2i_X509_NAME(nullptr, &in, static_cast<long>(p + len - name));
}

std::vector<unsigned char> base64Decode(std::string_view text) {
  // Four characters give at most three bytes, so this is an upper bound, cut to the real size
  // after decoding. Bad input yields an empty vector, for which subjectOf returns null.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  EVP_DecodeInit(ctx);
  int n = 0, tail = 0;
  bool ok =
      EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) >= 0 &&
      EVP_DecodeFinal(ctx, out.data() + n, &tail) == 1;
  EVP_ENCODE_CTX_free(ctx);
  out.resize(ok ? static_cast<size_t>(n + tail) : 0);
  return out;
}

constexpr off_t kBundleLimit = off_t{16} << 20;

// The bundle file opened without waiting on anything (a FIFO's writer, a device): only a regular
// file of sane size is read. Otherwise -1 and why.
int openBundle(const std::string& path, std::string& why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kBundleLimit) {
    why = S_ISREG(st.st_mode) ? "larger than 16 MiB" : "not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::string> readAll(int fd) {
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(kBundleLimit))
      return std::nullopt;
    text.append(buf, static_cast<size_t>(n));
  }
}

// SSL_CERT_FILE when it names a usable file, else OpenSSL's default bundle; a rejected
// SSL_CERT_FILE is said once.
int bundleFd() {
  const char* env = std::getenv("SSL_CERT_FILE");
  const std::string fallback = X509_get_default_cert_file();
  std::string why;
  if (env != nullptr && *env != '\0') {
    if (int fd = openBundle(env, why); fd >= 0) return fd;
    LogLine("SSL_CERT_FILE " + std::string(env) + ": " + why + "; using " + fallback + " instead");
  }
  return openBundle(fallback, why);
}

void indexText(Bundle& b, std::string_view all) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  for (size_t at = all.find(kBegin); at != std::string_view::npos; at = all.find(kBegin, at)) {
    size_t stop = all.find(kEnd, at);
    if (stop == std::string_view::npos) break;
    size_t bodyAt = at + kBegin.size();
    X509_NAME* name = subjectOf(base64Decode(all.substr(bodyAt, stop - bodyAt)));
    size_t next = stop + kEnd.size();
    if (name != nullptr) {
      int ok = 0;
      unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
      if (ok) b.bySubject.emplace(hash, Block{at, next - at});
      X509_NAME_free(name);
    }
    at = next;
  }
}

Bundle* loadBundle() {
  auto* b = new Bundle;
  ++bundleReads;
  int fd = bundleFd();
  if (fd < 0) return b;
  if (auto text = readAll(fd)) {
    indexText(*b, *text);
    b->fd = fd;
  } else {
    ::close(fd);
  }
  ERR_clear_error();
  return b;
}

// Read on the first lookup, which a TLS handshake on the network thread makes.
const Bundle& bundle() {
  // Initialised once even when several threads arrive together; a bundle file changed later is not
  // noticed by this process.
  static const Bundle* b = loadBundle();
  return *b;
}

// Every bundle certificate with this subject goes into the store, so that the chain builder finds
// all candidates there from now on; the first one answers the lookup.
int bySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  const Bundle& b = bundle();
  int ok = 0;
  unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  if (!ok) return 0;
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  int found = 0;
  auto [from, to] = b.bySubject.equal_range(hash);
  for (auto it = from; it != to; ++it) {
    const std::string pem = b.readBlock(it->second);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (cert == nullptr) continue;
    if (X509_NAME_cmp(X509_get_subject_name(cert), name) == 0 && X509_STORE_add_cert(store, cert)) {
      if (!found) found = X509_OBJECT_set1_X509(ret, cert);
    }
    X509_free(cert);
  }
  ERR_clear_error();
  return found;
}

// One method object lasts for the whole process, because the stores keep pointing to it.
X509_LOOKUP_METHOD* bundleMethod() {
  static X509_LOOKUP_METHOD* m = [] {
    X509_LOOKUP_METHOD* method = X509_LOOKUP_meth_new("lapdeck CA bundle");
    X509_LOOKUP_meth_set_get_by_subject(method, &bySubject);
    return method;
  }();
  return m;
}

std::expected<void, Error> trustPem(X509_STORE* store, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return std::unexpected(Error("could not read the extra certificates"));
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
    ++added;
  }
  ERR_clear_error();
  BIO_free(bio);
  if (added == 0) return std::unexpected(Error("no certificate in the extra certificates"));
  return {};
}

std::expected<ssl::context*, Error> makeContext(const std::string& extraCaPem) {
  // The library is loaded and set up by the first TLS connection, not at start-up, and without
  // reading its configuration file (whose system copy sets nothing a client here uses).
  if (auto loaded = LoadTlsLibrary(); !loaded) return std::unexpected(loaded.error());
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx->native_handle());
  if (X509_STORE_add_lookup(store, bundleMethod()) == nullptr) {
    return std::unexpected(Error("tls trust store: could not add the CA bundle"));
  }
  // The hashed certificate folder answers what the bundle lacks, one file per asked name.
  const char* dirEnv = std::getenv("SSL_CERT_DIR");
  std::string dir = dirEnv != nullptr && *dirEnv != '\0' ? dirEnv : X509_get_default_cert_dir();
  if (X509_LOOKUP* d = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()); d != nullptr) {
    X509_LOOKUP_add_dir(d, dir.c_str(), X509_FILETYPE_PEM);
  }
  ERR_clear_error();
  if (!extraCaPem.empty()) {
    if (auto t = trustPem(store, extraCaPem); !t) return std::unexpected(t.error());
  }
  SSL_CTX_set_verify(ctx->native_handle(), SSL_VERIFY_PEER, nullptr);
  return ctx.release();
}

}  // namespace

int TrustBundleReads() { return bundleReads.load(); }

std::expected<ssl::context*, Error> ClientTlsContext(const std::string& extraCaPem) {
  // Never freed: connections of detached workers may use a context while the process exits.
  static std::mutex mu;
  static auto* contexts = new std::map<std::string, ssl::context*>;
  // Held while a context is built, so two threads asking for the same text cannot make two. A
  // failure is not stored, and the next call tries again.
  std::lock_guard lock(mu);
  if (auto it = contexts->find(extraCaPem); it != contexts->end()) return it->second;
  auto made = makeContext(extraCaPem);
  if (made) contexts->emplace(extraCaPem, *made);
  return made;
}

std::string VerifyFailureText(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "certificate is not yet valid";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "host name does not match";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "unknown issuer";
    default:
      return X509_verify_cert_error_string(result);
  }
}

std::expected<void, Error> PrepareClientTls(SSL* ssl, const std::string& host) {
  unsigned char ip[16];
  bool address =
      inet_pton(AF_INET, host.c_str(), ip) == 1 || inet_pton(AF_INET6, host.c_str(), ip) == 1;
  // An address is matched against the certificate's IP entries and sent without SNI, which carries
  // only DNS names. "::1" goes this way; "[::1]" does not parse and would be handled as a name.
  if (address) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
      return std::unexpected(Error("could not set the TLS peer address"));
    }
    return {};
  }
  // SNI lets the server pick its certificate, and SSL_set1_host makes verification compare the
  // name; neither call does the other's work.
  if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 || SSL_set1_host(ssl, host.c_str()) != 1) {
    return std::unexpected(Error("could not set the TLS server name"));
  }
  return {};
}

}  // namespace lapdeck::api
