// The command line: --help and --version answer and end the program; the other options say how
// the dashboard starts; anything else is refused with one line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace lapdeck::ui {

// "lapdeck X.Y.Z", the version set once in the build.
std::string VersionLine();
// What the program is, its options and keys, the folders and environment it reads, its exit
// statuses.
std::string Usage();

// What the options ask of the dashboard; unset fields leave the settings file's choice.
struct LaunchOptions {
  std::optional<std::string> tab;  // as typed: 1-6 or a tab's name
  bool noColor = false;
  bool ascii = false;
  bool noMouse = false;
  std::optional<std::string> replay;  // a recording to play instead of the live stream
};

struct CommandLine {
  // Set when the program must end now with this status (after --help, --version or an error).
  std::optional<int> exitStatus;
  LaunchOptions launch;
};

// Reads the options with getopt_long: short ones may be combined ("-hV") and "--" ends them.
// --help wins over --version. A bad option, a missing value or a stray argument prints one line
// and a pointer to --help on `err` (status 2).
CommandLine ParseCommandLine(int argc, const char* const* argv, std::FILE* out = stdout,
                             std::FILE* err = stderr);

// How every message of the program to the user's terminal begins.
inline constexpr const char* kErrorPrefix = "lapdeck: ";

}  // namespace lapdeck::ui
