// printf into a std::string, for the fixed formats of times and numbers.
#pragma once

#include <string>

namespace lapdeck::ui {

// printf-style formatting into a string. "%-15s" pads by bytes: use padRight for texts that may
// hold non-ASCII characters.
std::string Sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lapdeck::ui
