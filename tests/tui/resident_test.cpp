// Handing back code pages: when it is due, that the pages go, and that the program runs on.
#include "tui/resident.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace lapdeck::tui {
namespace {

constexpr size_t kKiB = 1024;

TEST(ResidentTrim, ReleasesOnceGrowthHasSettledAndTakesWhatComesBackAsTheNewBase) {
  struct Step {
    size_t resident;
    bool due;
    const char* why;
  };
  const Step steps[] = {
      {4000 * kKiB, false, "nothing to compare with yet"},
      {4040 * kKiB, true, "start-up counts as growth, and it held still"},
      {2500 * kKiB, false, "the first check after a release sets the base"},
      {2700 * kKiB, false, "200 KiB over the base is not worth a release"},
      {3000 * kKiB, false, "grown by 500 KiB, but still growing (300 KiB since the last check)"},
      {3020 * kKiB, true, "grown and held still"},
      {2600 * kKiB, false, "the new base"},
      {2600 * kKiB, false, "an idle screen is never released again"},
      {2600 * kKiB, false, "an idle screen is never released again"},
      {2000 * kKiB, false, "memory freed elsewhere lowers the base"},
      {2300 * kKiB, false, "300 KiB over the lowered base, but growing"},
      {2310 * kKiB, true, "grown from the lowered base and held still"},
      {0, false, "an unreadable size is no reason"},
  };
  ResidentTrim trim(256 * kKiB);
  for (const Step& s : steps) EXPECT_EQ(trim.Due(s.resident), s.due) << s.why;
}

struct Mapping {
  size_t rss = 0;
  bool found = false;
};

// Resident KiB of the mapping that holds `address`, from this process's smaps.
Mapping MappingOf(const void* address) {
  auto at = reinterpret_cast<uintptr_t>(address);
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen("/proc/self/smaps", "r"), &std::fclose);
  Mapping m;
  if (!f) return m;
  char line[512];
  bool in = false;
  while (std::fgets(line, sizeof line, f.get())) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line, "%lx-%lx ", &lo, &hi) == 2 && std::strchr(line, ':') != nullptr &&
        line[0] != 'R') {
      in = lo <= at && at < hi;
      continue;
    }
    if (in && std::strncmp(line, "Rss:", 4) == 0) {
      m.rss = std::strtoul(line + 4, nullptr, 10);
      m.found = true;
      return m;
    }
  }
  return m;
}

struct Shape {
  virtual ~Shape() = default;
  virtual int Sides() const = 0;
};
struct Square : Shape {
  int Sides() const override { return 4; }
};

// Pointers the loader wrote at start-up: they live in the segment made read-only after
// relocation, which must survive a release.
const char* const kNames[] = {"Home", "Standings", "Calendar"};
// Written at run time, in a data page that exists nowhere but in this process.
int gWritten = 5;

TEST(ReleaseUnusedCodePages, UnmapsCodeAndTheProgramRunsOn) {
  gWritten = 9;
  // Touch a good part of the C library's code first.
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::to_string(i * 7919) + " ";
  ASSERT_GT(std::strlen(text.c_str()), 0u);
  const void* libcCode = reinterpret_cast<const void*>(&std::qsort);
  Mapping before = MappingOf(libcCode);
  ASSERT_TRUE(before.found);
  ASSERT_GT(before.rss, 64u) << "the C library's code should be resident before";

  size_t released = ReleaseUnusedCodePages();
  Mapping after = MappingOf(libcCode);
  EXPECT_GT(released, before.rss * kKiB / 2);
  ASSERT_TRUE(after.found);
  EXPECT_LT(after.rss, before.rss) << "before " << before.rss << " KiB, after " << after.rss;

  // Everything comes back on use: code, unwinding tables, symbol lookup, relocated data.
  std::unique_ptr<Shape> shape = std::make_unique<Square>();
  EXPECT_EQ(shape->Sides(), 4);
  std::function<int(int)> twice = [](int x) { return 2 * x; };
  EXPECT_EQ(twice(21), 42);
  try {
    throw std::runtime_error("thrown after a release");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "thrown after a release");
  }
  EXPECT_NE(dlsym(RTLD_DEFAULT, "qsort"), nullptr);
  EXPECT_STREQ(kNames[1], "Standings");
  EXPECT_EQ(gWritten, 9);
  EXPECT_EQ(std::to_string(1234567), "1234567");
  EXPECT_GT(ResidentBytes(), 0u);
}

}  // namespace
}  // namespace lapdeck::tui
