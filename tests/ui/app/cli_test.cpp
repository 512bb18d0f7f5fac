// Tests of the command line: --help, --version, the launch options and refused ones.
#include "ui/app/cli.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace lapdeck::ui {
namespace {

// Runs the lapdeck executable through the shell and compares its exit status and both output
// streams with fixed text; the parser and the usage text are also called directly, without a
// process. RunLapdeck sends the two streams to files, Slurp reads them back, and a Ran carries the
// result to the test. A request for help or the version ends with 0 and text on stdout alone, a
// refused command line with 2 and text on stderr alone.
struct Ran {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::string s;
  // A file that cannot be opened reads as an empty string, the same as an empty one.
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
  // The arguments go to the shell unquoted, so "-t 7" arrives as two arguments and shell
  // characters would be interpreted. Standard input comes from /dev/null.
  std::string cmd =
      std::string(LAPDECK_EXE) + " " + args + " >" + base + ".out 2>" + base + ".err </dev/null";
  Ran r;
  int raw = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code. A run ended by a signal gives -1, which
  // matches neither 0 nor 2.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(base + ".out");
  r.err = Slurp(base + ".err");
  return r;
}

TEST(CommandLine, HelpAndVersionAnswerOnStdout) {
  struct Case {
    std::string args;
    std::string outStart;
  } cases[] = {
      {"--help", "usage: lapdeck"},
      {"-h", "usage: lapdeck"},
      // Combined short options; help wins over the version wherever it stands.
      {"-hV", "usage: lapdeck"},
      {"-Vh", "usage: lapdeck"},
      {"--no-mouse -V", "lapdeck " LAPDECK_VERSION "\n"},
      {"-V --", "lapdeck " LAPDECK_VERSION "\n"},
  };
  // Only the start of stdout is compared, as the usage text runs on past its first words.
  for (const Case& c : cases) {
    Ran r = RunLapdeck(c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_TRUE(r.out.starts_with(c.outStart)) << c.args << "\n" << r.out;
    EXPECT_EQ(r.err, "") << c.args;
  }
}

TEST(CommandLine, ABadCommandLineIsOneLineAndAPointerToHelp) {
  // The second line is the same for every refusal; stderr must be exactly the case's line, a
  // newline and this.
  const std::string kTry = "Try 'lapdeck --help' for more information.\n";
  struct Case {
    std::string args;
    std::string firstLine;
  } cases[] = {
      {"--bogus", "lapdeck: unrecognized option '--bogus'"},
      {"-x", "lapdeck: invalid option -- 'x'"},
      {"-Vx", "lapdeck: invalid option -- 'x'"},
      {"--ascii -xV", "lapdeck: invalid option -- 'x'"},
      {"--help=yes", "lapdeck: option '--help' takes no argument"},
      {"--tab", "lapdeck: option '--tab' requires an argument"},
      {"-t", "lapdeck: option requires an argument -- 't'"},
      {"--tab pits", "lapdeck: --tab: 'pits' is not a tab (1-6, home, standings, calendar, race, "
                     "drivers, live)"},
      {"-t 7", "lapdeck: --tab: '7' is not a tab (1-6, home, standings, calendar, race, drivers, "
               "live)"},
      {"--help extra", "lapdeck: unexpected argument 'extra'"},
      {"-- --help", "lapdeck: unexpected argument '--help'"},
  };
  // In "-Vx" and "-xV" the bad letter wins on either side of the version, so nothing may be
  // printed before the whole line has been scanned.
  for (const Case& c : cases) {
    Ran r = RunLapdeck(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, c.firstLine + "\n" + kTry) << c.args;
  }
}

TEST(CommandLine, OptionsReachTheLaunch) {
  const char* argv[] = {"lapdeck", "-t", "Race", "--no-color", "--ascii", "--no-mouse", "--"};
  CommandLine cl = ParseCommandLine(7, argv);
  // No exit status means that the program goes on to launch; the tab's name is passed on as typed,
  // capital included.
  EXPECT_EQ(cl.exitStatus, std::nullopt);
  EXPECT_EQ(cl.launch.tab, "Race");
  EXPECT_TRUE(cl.launch.noColor && cl.launch.ascii && cl.launch.noMouse);
  // A second scan starts afresh.
  const char* none[] = {"lapdeck"};
  CommandLine plain = ParseCommandLine(1, none);
  EXPECT_EQ(plain.exitStatus, std::nullopt);
  EXPECT_EQ(plain.launch.tab, std::nullopt);
  EXPECT_FALSE(plain.launch.noColor || plain.launch.ascii || plain.launch.noMouse);
}

TEST(CommandLine, VersionIsTheBuildsVersion) {
  for (const char* args : {"--version", "-V"}) {
    // Both spellings must give the whole output exactly, not just its start.
    Ran r = RunLapdeck(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "lapdeck " LAPDECK_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLine, UsageNamesWhatTheProgramReads) {
  // Only the presence of the words is checked, so the text around them can change freely.
  std::string u = Usage();
  for (const char* word :
       {"ctrl+z", "lapdeck/openf1", "lapdeck/config", "HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY",
        "NO_COLOR", "COLORFGBG", "LAPDECK_OPENF1_URL", "LAPDECK_LIVE_URL", "Exit status: 0"}) {
    EXPECT_NE(u.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace lapdeck::ui
