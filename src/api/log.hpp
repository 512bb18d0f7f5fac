// Lines for standard error that must not scribble over the screen being drawn: held while
// standard error is the terminal the program draws on, written once that terminal is given back.
#pragma once

#include <string>

namespace lapdeck::api {

// Writes `line` (ended by a newline) to standard error, or holds it while standard error is the
// terminal being drawn on.
void LogLine(std::string line);

// Writes what was held; later lines are written at once. The program calls this right after the
// terminal is restored.
void FlushLog();

}  // namespace lapdeck::api
