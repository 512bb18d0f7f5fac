// A fresh folder for one test or benchmark, removed with all it holds when it goes out of scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lapdeck::testing {

struct TempDir {
  std::filesystem::path path;

  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lapdeck-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace lapdeck::testing
