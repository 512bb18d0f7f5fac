// The command line: --help and --version answer and end the program; anything else is refused.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace lapdeck::ui {

// "lapdeck X.Y.Z", the version set once in the build.
std::string VersionLine();
// What the program is, its keys, the folders and environment it reads, its exit statuses.
std::string Usage();

// Nothing when the dashboard should run; else the exit status after the answer was printed
// (0 for --help/-h and --version/-V; 2, with the usage on `err`, for anything else).
std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::FILE* out = stdout,
                                     std::FILE* err = stderr);

}  // namespace lapdeck::ui
