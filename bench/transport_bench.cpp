// HTTPS request cost against a loopback TLS server whose CA sits in a copy of the system bundle:
// a first request (new connection, full handshake) and a warm one (connection reused). The time
// is the process's CPU time, so it includes the loopback server's share of each handshake.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/client.hpp"
#include "api/tls.hpp"
#include "support/http_server.hpp"
#include "support/live_server.hpp"

namespace {

using namespace std::chrono_literals;
using namespace lapdeck;

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Fixture {
  testing::TestCertificate cert = testing::MakeSelfSignedCertificate("localhost");
  std::filesystem::path bundle = std::filesystem::temp_directory_path() / "lapdeck-bench-ca.pem";
  std::unique_ptr<testing::HttpServer> server;

  Fixture() {
    std::ostringstream text;
    if (std::ifstream system("/etc/ssl/certs/ca-certificates.crt"); system) text << system.rdbuf();
    text << "\n" << cert.certPem;
    std::ofstream(bundle) << text.str();
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    server = std::make_unique<testing::HttpServer>(testing::ServerTls{cert.certPem, cert.keyPem});
    server->Serve("/v1/x", "[]");
  }
  ~Fixture() { std::filesystem::remove(bundle); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One request, timed in process CPU; false (and the run marked failed) when it fails.
bool timedGet(benchmark::State& state, const api::HttpClient& client, const std::string& url) {
  double start = processCpuSeconds();
  auto r = client.Get(url);
  state.SetIterationTime(processCpuSeconds() - start);
  if (!r) state.SkipWithError(r.error().Message().c_str());
  return r.has_value();
}

void BM_HttpsFirstRequest(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    api::HttpClient client(5s);  // an empty pool: a new connection and a full handshake
    if (!timedGet(state, client, f.server->base() + "/v1/x")) return;
  }
  state.counters["bundleReads"] = api::TrustBundleReads();
}
BENCHMARK(BM_HttpsFirstRequest)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HttpsWarmRequest(benchmark::State& state) {
  Fixture& f = fixture();
  api::HttpClient client(5s);
  if (!client.Get(f.server->base() + "/v1/x")) {
    state.SkipWithError("first request failed");
    return;
  }
  for (auto _ : state) {
    if (!timedGet(state, client, f.server->base() + "/v1/x")) return;
  }
  state.counters["bundleReads"] = api::TrustBundleReads();
}
BENCHMARK(BM_HttpsWarmRequest)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
