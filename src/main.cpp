// lapdeck: a terminal dashboard for following Formula 1. No options: fixed public endpoints.
#include "ui/app.hpp"

int main() { return lapdeck::ui::RunLapdeck(lapdeck::ui::Endpoints{}); }
