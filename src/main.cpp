// lapdeck: a terminal dashboard for following Formula 1. The endpoints are the public ones unless
// LAPDECK_OPENF1_URL or LAPDECK_LIVE_URL names another base address (a loopback server in tests).
#include <cstdio>
#include <cstdlib>

#include "ui/app/app.hpp"
#include "ui/app/cli.hpp"

int main(int argc, char** argv) {
  auto cl = lapdeck::ui::ParseCommandLine(argc, argv);
  if (cl.exitStatus) return *cl.exitStatus;
  lapdeck::ui::Endpoints endpoints;
  if (const char* openf1 = std::getenv("LAPDECK_OPENF1_URL"); openf1 != nullptr && *openf1) {
    endpoints.openf1 = openf1;
  }
  if (const char* base = std::getenv("LAPDECK_LIVE_URL"); base != nullptr && *base) {
    auto live = lapdeck::api::ParseLiveEndpoint(base);
    if (!live) {
      std::fprintf(stderr, "%sLAPDECK_LIVE_URL: %s\n", lapdeck::ui::kErrorPrefix,
                   live.error().Message().c_str());
      return 1;
    }
    endpoints.live = *live;
  }
  return lapdeck::ui::RunLapdeck(endpoints, cl.launch);
}
