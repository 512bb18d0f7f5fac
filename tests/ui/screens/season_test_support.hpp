// Shared set-up of the Home, Standings and Calendar screen tests: a fixed clock and zone, views as
// plain lines, and a client talking to a loopback server with a cache of its own.
#pragma once

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "api/cache.hpp"
#include "api/openf1.hpp"
#include "support/http_server.hpp"
#include "tui/runtime.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "ui/common/format.hpp"

namespace lapdeck::season_test {

inline ui::TimePoint At(const char* rfc3339) {
  auto t = ui::parseRFC3339(rfc3339);
  EXPECT_TRUE(t.has_value()) << rfc3339;
  return t.value_or(ui::TimePoint{});
}

// ASCII cell padded to its column width (the expected layout, written independently of the code).
inline std::string P(const std::string& s, size_t w) {
  return s + std::string(w > s.size() ? w - s.size() : 0, ' ');
}

inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Cells joined as the tables join them, without the trailing blanks a captured line drops.
inline std::string Row(const std::vector<std::string>& cells) {
  std::string out;
  for (const auto& c : cells) out += "  " + c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline void SetZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// Holds the test clock at one moment (movable with Set) and restores the real clock at the end.
class FixedClock {
 public:
  explicit FixedClock(ui::TimePoint t) : now_(std::make_shared<ui::TimePoint>(t)) {
    auto now = now_;
    ui::SetClockForTesting([now] { return *now; });
  }
  ~FixedClock() { ui::SetClockForTesting({}); }
  void Set(ui::TimePoint t) { *now_ = t; }

 private:
  std::shared_ptr<ui::TimePoint> now_;
};

// The view's lines without escape sequences.
inline std::vector<std::string> Lines(const std::string& view) {
  std::vector<std::string> out;
  std::string plain = tui::StripAnsi(view);
  std::stringstream in(plain);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  if (!plain.empty() && plain.back() == '\n') out.push_back("");
  return out;
}

// The same with trailing blanks cut: a style pads the lines of a block to its widest line, which
// a reader cannot see.
inline std::vector<std::string> Trimmed(const std::string& view) {
  auto lines = Lines(view);
  for (auto& l : lines) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return lines;
}

inline std::string Trim(const std::string& view) {
  std::string out;
  for (const auto& l : Trimmed(view)) out += l + "\n";
  if (!out.empty()) out.pop_back();
  return out;
}

// The first line (with escapes) containing `needle` in its plain text.
inline std::string RawLineWith(const std::string& view, const std::string& needle) {
  std::stringstream in(view);
  std::string line;
  while (std::getline(in, line)) {
    if (tui::StripAnsi(line).find(needle) != std::string::npos) return line;
  }
  return "";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string SeasonFixture(const std::string& name) {
  return ReadFile(std::string(LAPDECK_SOURCE_DIR) + "/tests/fixtures/season/" + name);
}

// nullopt when the shared fixtures are not there.
inline std::optional<std::string> SharedFixture(const std::string& rel) {
  std::string path = std::string(LAPDECK_SHARED_DIR) + "/fixtures/" + rel;
  if (!std::filesystem::exists(path)) return std::nullopt;
  return ReadFile(path);
}

// A loopback server and a client with a fresh cache folder of its own.
struct Backend {
  testing::HttpServer server;
  std::string cacheDir;
  std::shared_ptr<api::OpenF1Client> client;

  Backend() {
    cacheDir =
        (std::filesystem::temp_directory_path() /
         ("lapdeck-season-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++)))
            .string();
    std::filesystem::remove_all(cacheDir);
    client = std::make_shared<api::OpenF1Client>(server.base(), std::chrono::seconds(5),
                                                 std::make_shared<api::FileCache>(cacheDir));
  }
  ~Backend() { std::filesystem::remove_all(cacheDir); }

  static int& counter() {
    static int n = 0;
    return n;
  }
};

// Runs a command that produces a message (Run or Immediate), as the runtime would.
inline tui::Msg Exec(const tui::Cmd& cmd) {
  EXPECT_TRUE(cmd.kind() == tui::Cmd::Kind::Run || cmd.kind() == tui::Cmd::Kind::Immediate);
  return cmd();
}

}  // namespace lapdeck::season_test
