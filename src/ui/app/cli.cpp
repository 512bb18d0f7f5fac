// The command line: --help and --version answer and end the program; the other options say how
// the dashboard starts; anything else is refused with one line.
#include "ui/app/cli.hpp"

#include <getopt.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "ui/common/config.hpp"
#include "ui/common/keys.hpp"

namespace lapdeck::ui {

// Turns argv into a CommandLine for the caller to act on. ParseCommandLine lets getopt_long walk
// the words, notes what each option asks for, and settles the outcome once the scan is over, so
// the order of its closing checks decides which answer wins. Errors go out through Refuse, whose
// result becomes the exit status; while that status is unset, the dashboard may start. getopt's
// state is global to the process, so two parses must not run at once.
std::string VersionLine() { return std::string("lapdeck ") + LAPDECK_VERSION; }

// The key list is spliced in from HelpText(); the rest is written by hand, so a new option needs a
// line here besides its row in kOptions and its case in ParseCommandLine.
std::string Usage() {
  return R"(usage: lapdeck [-hV] [-t TAB] [--no-color] [--ascii] [--no-mouse]
               [--replay FILE]

A full-screen terminal dashboard for following Formula 1: the next race weekend, both
championships, the season calendar, race results, driver analyses and live timing.

Options:
  -h, --help        print this help and exit
  -V, --version     print the version and exit
  -t, --tab TAB     start on a tab: 1-6 or home, standings, calendar, race, drivers, live
  --no-color        draw without colours
  --ascii           draw with ASCII characters only
  --no-mouse        leave the mouse to the terminal (text selection)
  --replay FILE     play a recording of a live session on the Live tab (space pause,
                    < > speed, left/right seek 30 s)

Keys:
)" + HelpText() +
         R"(
Files:
  $XDG_CACHE_HOME/lapdeck/openf1 (else ~/.cache/lapdeck/openf1)   response cache
  $XDG_CONFIG_HOME/lapdeck/config (else ~/.config/lapdeck/config) settings
  $XDG_DATA_HOME/lapdeck/recordings (else ~/.local/share/...)     live sessions recorded
  $XDG_STATE_HOME/lapdeck/state (else ~/.local/state/...)         the Live tab's delay

Environment:
  HTTPS_PROXY, HTTP_PROXY, NO_PROXY   proxies for the data services
  LAPDECK_OPENF1_URL                  the OpenF1 REST endpoint (default https://api.openf1.org)
  LAPDECK_LIVE_URL                    the live-timing service (default the official one)
  LAPDECK_OPENF1_RATE                 OpenF1 requests allowed, per seconds (default 3/1,30/60)
  LAPDECK_OPENF1_USERNAME             an OpenF1 account, with LAPDECK_OPENF1_PASSWORD: its data
  LAPDECK_OPENF1_PASSWORD             stays open while a session runs (never stored or shown)
  NO_COLOR                            draw without colours
  COLORFGBG                           tells a light background from a dark one
  TERM, COLORTERM                     what the terminal can draw (read from terminfo)
  LANG, LC_ALL, LC_CTYPE              the character set

Exit status: 0 after quitting, 1 when the terminal cannot be used, 2 for a bad command line.
)";
}

namespace {

constexpr const char* kTryHelp = "Try 'lapdeck --help' for more information.\n";

// Codes for options without a short letter start at 256, above any character value, so they cannot
// collide with 'h', 'V', 't' or getopt's own ':' and '?'.
enum LongOnly { kNoColor = 256, kAscii, kNoMouse, kReplay };

// With a null flag, getopt_long returns the last column, so the long and short spellings share one
// case. The zeroed row ends the table.
constexpr option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"tab", required_argument, nullptr, 't'},
    {"no-color", no_argument, nullptr, kNoColor},
    {"ascii", no_argument, nullptr, kAscii},
    {"no-mouse", no_argument, nullptr, kNoMouse},
    {"replay", required_argument, nullptr, kReplay},
    {nullptr, 0, nullptr, 0},
};

int Refuse(std::FILE* err, const std::string& what) {
  std::fprintf(err, "%s%s\n%s", kErrorPrefix, what.c_str(), kTryHelp);
  return 2;
}

// The message getopt_long would print, with our prefix instead of argv[0]; `arg` is the word
// being read.
std::string BadOption(int code, std::string_view arg) {
  // The ':' after '+' in the option string makes getopt_long return ':' for a missing value, where
  // it would otherwise return '?'.
  const bool missing = code == ':';
  if (!arg.starts_with("--")) {
    return std::string(missing ? "option requires an argument -- '" : "invalid option -- '") +
           static_cast<char>(optopt) + "'";
  }
  std::string text(arg);
  if (missing) return "option '" + text + "' requires an argument";
  // A known name that fails with '=' is an option that takes no value: "--ascii=1" has its '=' at
  // 7, so the name is the 5 characters from 2, "ascii".
  if (auto eq = text.find('='); eq != std::string::npos && text.starts_with("--")) {
    const std::string name = text.substr(2, eq - 2);
    for (const option& o : kOptions) {
      if (o.name != nullptr && name == o.name) return "option '--" + name + "' takes no argument";
    }
  }
  return "unrecognized option '" + text + "'";
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  // getopt_long reorders the pointers it is given, never the strings.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  CommandLine cl;
  bool help = false, version = false;
  optind = 0;  // a fresh scan, also when called again
  opterr = 0;
  // "+": the first word that is no option ends the scan, so `word` below is the one being read.
  int code;
  int word = 1;
  while ((code = getopt_long(argc, args.data(), "+:hVt:", kOptions, nullptr)) != -1) {
    switch (code) {
      case 'h':
        // Only noted, and the scan goes on: "--help --bogus" is refused instead of printing the
        // help.
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case 't':
        cl.launch.tab = optarg;
        break;
      case kNoColor:
        cl.launch.noColor = true;
        break;
      case kAscii:
        cl.launch.ascii = true;
        break;
      case kNoMouse:
        cl.launch.noMouse = true;
        break;
      case kReplay:
        cl.launch.replay = optarg;
        break;
      default:
        cl.exitStatus = Refuse(err, BadOption(code, args[word]));
        return cl;
    }
    // Saved before the next call, because optind may have moved past a word by the time it fails.
    // After "--tab live" it is 3; inside "-hV" it stays on the same word.
    word = optind;
  }
  // Words left over, also those after "--", are refused before help is considered, so "live
  // --help" is an error.
  if (optind < argc) {
    cl.exitStatus = Refuse(err, std::string("unexpected argument '") + args[optind] + "'");
  } else if (help) {
    std::fputs(Usage().c_str(), out);
    cl.exitStatus = 0;
  } else if (version) {
    std::fprintf(out, "%s\n", VersionLine().c_str());
    cl.exitStatus = 0;
  } else if (cl.launch.tab && !ParseTab(*cl.launch.tab)) {
    // Checked last, so --help still answers beside a bad tab name.
    cl.exitStatus = Refuse(err, "--tab: '" + *cl.launch.tab +
                                    "' is not a tab (1-6, home, standings, calendar, race, "
                                    "drivers, live)");
  }
  return cl;
}

}  // namespace lapdeck::ui
