// A small program on the runtime for the terminal tests: it shows its window size, the last key
// and a ticking counter; "q" quits, "!" throws an exception that nobody catches, "s" writes
// through a null pointer. An error from the
// run exits with status 1.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tui/runtime.hpp"

namespace {

using namespace lapdeck::tui;

struct DemoTickMsg {};

Cmd NextTick() {
  return Tick(std::chrono::milliseconds(100), [](Clock::time_point) { return DemoTickMsg{}; });
}

class Demo : public Model {
 public:
  Cmd Init() override { return NextTick(); }

  Cmd Update(const Msg& msg) override {
    if (const auto* ws = As<WindowSizeMsg>(msg)) {
      width_ = ws->width;
      height_ = ws->height;
      ++sizes_;
    } else if (const auto* k = As<KeyMsg>(msg)) {
      key_ = k->String();
      if (key_ == "q") return Quit();
      // An exception nobody catches, on a thread of the program's own.
      if (key_ == "!") std::thread([] { throw std::runtime_error("thrown"); }).detach();
      // A real fault, not a signal sent from outside (and no undefined behaviour that a
      // sanitizer would stop first): a store to a page that forbids it.
      if (key_ == "s") {
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
      }
    } else if (As<DemoTickMsg>(msg) != nullptr) {
      ++ticks_;
      return NextTick();
    }
    return {};
  }

  std::string View() const override {
    return "demo running\nsize " + std::to_string(width_) + "x" + std::to_string(height_) +
           " after " + std::to_string(sizes_) + " size messages\nkey: " + key_ +
           "\nticks: " + std::to_string(ticks_ > 0 ? 1 : 0);
  }

 private:
  int width_ = 0, height_ = 0, sizes_ = 0, ticks_ = 0;
  std::string key_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) std::ofstream(argv[1]) << getpid() << "\n";
  Demo demo;
  auto result = Run(demo);
  if (!result) {
    std::fprintf(stderr, "demo error: %s\n", result.error().Message().c_str());
    return 1;
  }
  return 0;
}
