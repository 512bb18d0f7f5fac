// lapdeck: a terminal dashboard for following Formula 1.
#include "ui/app.hpp"
#include "ui/cli.hpp"

int main(int argc, char** argv) {
  if (auto status = lapdeck::ui::HandleCommandLine(argc, argv)) return *status;
  return lapdeck::ui::RunLapdeck(lapdeck::ui::Endpoints{});
}
