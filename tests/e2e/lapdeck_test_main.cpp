// The program as shipped, but with its endpoints and clock taken from the command line so that
// tests can point it at their own loopback servers. Built for the tests only; never installed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/app/app.hpp"
#include "ui/app/cli.hpp"
#include "ui/common/format.hpp"

int main(int argc, char** argv) {
  lapdeck::ui::Endpoints endpoints;
  // Everything else is the shipped program's own command line.
  std::vector<const char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const bool ours = std::strcmp(argv[i], "--openf1") == 0 || std::strcmp(argv[i], "--now") == 0 ||
                      std::strcmp(argv[i], "--live") == 0;
    if (!ours) {
      rest.push_back(argv[i]);
      continue;
    }
    // An option without its value must not fall back to the public endpoints.
    if (i + 1 == argc) {
      std::fprintf(stderr, "%s: missing value\n", argv[i]);
      return 2;
    }
    if (std::strcmp(argv[i], "--openf1") == 0) {
      endpoints.openf1 = argv[i + 1];
    } else if (std::strcmp(argv[i], "--now") == 0) {
      // The clock starts at the given moment and runs on in real time.
      auto start = lapdeck::ui::parseRFC3339(argv[i + 1]);
      if (!start) {
        std::fprintf(stderr, "--now: not an RFC 3339 time: %s\n", argv[i + 1]);
        return 2;
      }
      auto offset = *start - std::chrono::system_clock::now();
      lapdeck::ui::SetClockForTesting(
          [offset] { return std::chrono::system_clock::now() + offset; });
    } else {
      auto live = lapdeck::api::ParseLiveEndpoint(argv[i + 1]);
      if (!live) {
        std::fprintf(stderr, "--live: %s\n", live.error().Message().c_str());
        return 2;
      }
      endpoints.live = *live;
    }
    ++i;
  }
  auto cl = lapdeck::ui::ParseCommandLine(static_cast<int>(rest.size()), rest.data());
  if (cl.exitStatus) return *cl.exitStatus;
  return lapdeck::ui::RunLapdeck(endpoints, cl.launch);
}
