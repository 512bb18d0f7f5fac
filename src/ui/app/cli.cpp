// The command line: --help and --version answer and end the program; anything else is refused.
#include "ui/app/cli.hpp"

#include <cstring>

namespace lapdeck::ui {

std::string VersionLine() { return std::string("lapdeck ") + LAPDECK_VERSION; }

std::string Usage() {
  return R"(usage: lapdeck [-h | --help] [-V | --version]

A full-screen terminal dashboard for following Formula 1: the next race weekend, both
championships, the season calendar, race results, driver analyses and live timing.

Keys:
  1-6, tab, shift+tab, left, right   switch tabs
  j/k, up/down, g/G, ctrl+u/ctrl+d   move in lists
  enter, b/esc                       select, back
  y                                  switch season
  r                                  retry a failed load
  ctrl+z                             suspend (resume with fg)
  q, ctrl+c                          quit

Files:
  $XDG_CACHE_HOME/lapdeck/openf1 (else ~/.cache/lapdeck/openf1)   response cache

Environment:
  HTTPS_PROXY, HTTP_PROXY, NO_PROXY   proxies for the data services
  LAPDECK_OPENF1_URL                  the OpenF1 REST endpoint (default https://api.openf1.org)
  LAPDECK_LIVE_URL                    the live-timing service (default the official one)
  NO_COLOR                            draw without colours
  COLORFGBG                           tells a light background from a dark one
  TERM, LANG, LC_ALL, LC_CTYPE        what the terminal can draw

Exit status: 0 after quitting, 1 when the terminal cannot be used, 2 for a bad command line.
)";
}

std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::FILE* out,
                                     std::FILE* err) {
  if (argc < 2) return std::nullopt;
  const char* arg = argv[1];
  if (argc == 2 && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
    std::fputs(Usage().c_str(), out);
    return 0;
  }
  if (argc == 2 && (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0)) {
    std::fprintf(out, "%s\n", VersionLine().c_str());
    return 0;
  }
  std::fprintf(err, "lapdeck: unknown option: %s\n%s", arg, Usage().c_str());
  return 2;
}

}  // namespace lapdeck::ui
