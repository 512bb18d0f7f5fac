// Tests of the command line: --help, --version and refused options.
#include "ui/app/cli.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace lapdeck::ui {
namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// The shipped binary, with no terminal: options must answer without opening one.
Ran RunLapdeck(const std::string& args) {
  // ctest runs each test in a process of its own, side by side.
  std::string base = ::testing::TempDir() + "cli_test_" + std::to_string(::getpid());
  std::string cmd =
      std::string(LAPDECK_EXE) + " " + args + " >" + base + ".out 2>" + base + ".err </dev/null";
  Ran r;
  int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(base + ".out");
  r.err = Slurp(base + ".err");
  return r;
}

TEST(CommandLine, HelpVersionAndUnknownOptions) {
  struct Case {
    std::string args;
    int status;
    bool usageOnStdout, usageOnStderr;
  } cases[] = {
      {"--help", 0, true, false}, {"-h", 0, true, false},           {"--bogus", 2, false, true},
      {"-x", 2, false, true},     {"--help extra", 2, false, true},
  };
  for (const Case& c : cases) {
    Ran r = RunLapdeck(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out.starts_with("usage: lapdeck"), c.usageOnStdout) << c.args << "\n" << r.out;
    EXPECT_EQ(r.err.find("usage: lapdeck") != std::string::npos, c.usageOnStderr) << c.args << "\n"
                                                                                  << r.err;
  }
}

TEST(CommandLine, VersionIsTheBuildsVersion) {
  for (const char* args : {"--version", "-V"}) {
    Ran r = RunLapdeck(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "lapdeck " LAPDECK_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLine, UsageNamesWhatTheProgramReads) {
  std::string u = Usage();
  for (const char* word :
       {"ctrl+z", "lapdeck/openf1", "HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY", "NO_COLOR",
        "COLORFGBG", "LAPDECK_OPENF1_URL", "LAPDECK_LIVE_URL", "Exit status: 0"}) {
    EXPECT_NE(u.find(word), std::string::npos) << word;
  }
  const char* none[] = {"lapdeck"};
  EXPECT_EQ(HandleCommandLine(1, none), std::nullopt);
}

}  // namespace
}  // namespace lapdeck::ui
