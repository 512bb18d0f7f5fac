// Tests of the runtime: the update loop, commands, timers, and the terminal run in tmux.
#include "tui/runtime.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tui/program.hpp"
#include "tui/renderer.hpp"

namespace lapdeck::tui {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A model made of three functions, so each test states only what it needs.
class FnModel : public Model {
 public:
  std::function<Cmd()> init = [] { return Cmd(); };
  std::function<Cmd(const Msg&)> update = [](const Msg&) { return Cmd(); };
  std::function<std::string()> view = [] { return std::string(); };
  std::function<bool(const Msg&)> changed = [](const Msg&) { return true; };

  Cmd Init() override { return init(); }
  Cmd Update(const Msg& m) override { return update(m); }
  std::string View() const override { return view(); }
  bool ViewChangedBy(const Msg& m) const override { return changed(m); }
};

// The writer captures this, so a Recorder has to stay in place and outlive the Program that holds
// the writer. There is no lock around writes, so the tests look at it after Run has returned.
struct Recorder {
  std::vector<std::string> writes;
  Program::Writer Writer() {
    return [this](std::string_view b) -> std::expected<void, Error> {
      // The view is copied into a string because the bytes behind it belong to the caller and need
      // not last beyond this call.
      writes.emplace_back(b);
      return {};
    };
  }
};

// Ends a run that would otherwise hang, so a fault shows as a failure rather than a stuck test.
class Watchdog {
 public:
  // The thread sleeps on a future rather than on a plain timer, so a run that ends early wakes it
  // at once and a passing test does not pay for the 20 seconds. A Watchdog is declared after its
  // Program, so it is destroyed first and p is still alive while the thread may use it.
  explicit Watchdog(Program& p)
      : thread_([&p, f = stop_.get_future()] {
          if (f.wait_for(20s) == std::future_status::timeout) p.Fail(Error("watchdog: run hung"));
        }) {}
  ~Watchdog() {
    // The value has to be set before the join; in the other order the join would last until the
    // timeout and then call Fail on a run that had already ended.
    stop_.set_value();
    thread_.join();
  }

 private:
  // Members are initialised in declaration order, so stop_ must stay above thread_: the
  // initialiser of thread_ already calls stop_.get_future().
  std::promise<void> stop_;
  std::thread thread_;
};

// The message most tests deliver. It carries the id of the thread that ran the command, so a test
// can tell work done on the loop from work done elsewhere.
struct Label {
  std::string text;
  std::thread::id thread;
};

Cmd RunCmd(std::string text) {
  // The thread id is read inside the lambda, when the command runs, and not when RunCmd builds it.
  return Cmd([text] { return Label{text, std::this_thread::get_id()}; });
}

// Empty commands are dropped, a single survivor is returned as itself, and nested batches are
// flattened in order.
TEST(Batch, FollowsTheBatchRule) {
  Cmd a = RunCmd("a"), b = RunCmd("b"), c = RunCmd("c");
  // As points into the temporary message that cmd() returns; the text is copied out before that
  // temporary dies at the end of the expression.
  auto text = [](const Cmd& cmd) { return As<Label>(cmd())->text; };

  EXPECT_EQ(Batch({}).kind(), Cmd::Kind::None);
  EXPECT_EQ(Batch({Cmd(), Cmd()}).kind(), Cmd::Kind::None);

  Cmd one = Batch({Cmd(), a, Cmd()});
  EXPECT_EQ(one.kind(), Cmd::Kind::Run);  // the command itself, not a batch of one
  EXPECT_EQ(text(one), "a");
  EXPECT_EQ(Batch({Quit()}).kind(), Cmd::Kind::Quit);
  Cmd timer = Batch({Cmd(), Tick(5ms, [](Clock::time_point) { return 1; })});
  EXPECT_EQ(timer.kind(), Cmd::Kind::Timer);
  EXPECT_EQ(timer.delay(), 5ms);

  // The innermost Batch({a}) is just a, so the middle batch holds c and a, and flattening gives a,
  // b, c, a. The second a stays: equal commands are not merged.
  Cmd many = Batch({a, Cmd(), b, Batch({Cmd(), c, Batch({a})})});
  ASSERT_EQ(many.kind(), Cmd::Kind::Batch);
  std::vector<std::string> order;
  for (const Cmd& child : many.children()) order.push_back(text(child));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "a"}));
}

TEST(Cmd, KindsAndEmptyFunctions) {
  // An empty std::function would throw when called, so it has to become a None command instead of
  // a Run command.
  EXPECT_EQ(Cmd(std::function<Msg()>()).kind(), Cmd::Kind::None);
  EXPECT_EQ(Cmd::Immediate([] { return 1; }).kind(), Cmd::Kind::Immediate);
  EXPECT_FALSE(Cmd());
  Cmd t = Tick(3s, [](Clock::time_point at) { return at; });
  auto at = Clock::now();
  // The timer's function returns its argument, which shows that Fire hands over the time it was
  // given and does not read the clock again.
  EXPECT_EQ(*As<Clock::time_point>(t.Fire(at)), at);
  EXPECT_FALSE(t().has_value());  // a timer is not run like a function
}

TEST(KeyMsg, CanonicalNames) {
  struct Case {
    KeyMsg key;
    std::string name;
  };
  auto key = [](std::string name, std::string runes, bool alt = false, bool paste = false) {
    KeyMsg k;
    k.name = std::move(name);
    k.runes = std::move(runes);
    k.alt = alt;
    k.paste = paste;
    return k;
  };
  // Each row is checked in both directions. A paste is written in square brackets, so "[some
  // text]" has to come back with the runes "some text" and the paste flag set, while alt goes in
  // front of either form.
  const Case cases[] = {
      {key("", "q"), "q"},
      {key("", "G"), "G"},
      {key("", " "), " "},
      {key("", "é"), "é"},
      {key("", "q", true), "alt+q"},
      {key("enter", ""), "enter"},
      {key("ctrl+d", ""), "ctrl+d"},
      {key("shift+tab", ""), "shift+tab"},
      {key("backspace", "", true), "alt+backspace"},
      {key("", "some text", false, true), "[some text]"},
      {key("", "x", true, true), "alt+[x]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.key.String(), c.name);
    // KeyFromName builds the same key back.
    KeyMsg back = KeyFromName(c.name);
    EXPECT_EQ(back.name, c.key.name) << c.name;
    EXPECT_EQ(back.runes, c.key.runes) << c.name;
    EXPECT_EQ(back.alt, c.key.alt) << c.name;
    EXPECT_EQ(back.paste, c.key.paste) << c.name;
  }
  // Named keys with their modifiers. The runes must stay empty, otherwise a handler that inserts
  // typed text would insert the name of the key.
  for (std::string n : {"tab", "esc", "up", "pgdown", "f12", "ctrl+left", "shift+up", "alt+delete",
                        "ctrl+a", "ctrl+space", "alt+ctrl+down", "delete", "insert"}) {
    EXPECT_EQ(KeyFromName(n).String(), n);
    EXPECT_TRUE(KeyFromName(n).runes.empty()) << n;
  }
  // Single characters, even those that look like names or brackets, are typed characters.
  for (std::string n : {"[", "]", "k", "alt+[", "space", "hello", "alt+"}) {
    // "space" and "hello" are not key names here, and "[" alone is no paste, so each ends up in
    // the runes. "alt+" has nothing after its prefix and still has to print as it was given.
    KeyMsg k = KeyFromName(n);
    EXPECT_TRUE(k.name.empty()) << n;
    EXPECT_FALSE(k.paste) << n;
    EXPECT_EQ(k.String(), n);
  }
}

TEST(Program, TimersFireInOrderFromOneThread) {
  struct Fired {
    int ms;
    std::thread::id thread;
    Steady::time_point at;
  };
  // Taken before the timers exist, so the time measured for each one can only be longer than its
  // own delay. That makes the lower bound below hold even on a slow machine.
  const auto start = Steady::now();
  auto timer = [](int ms) {
    return Tick(std::chrono::milliseconds(ms), [ms](Clock::time_point) {
      return Fired{ms, std::this_thread::get_id(), Steady::now()};
    });
  };
  std::vector<Fired> fired;
  FnModel m;
  // Started out of order, so 0, 20, 20, 40, 60 can only come from sorting by due time. The two
  // timers of 20 ms show that equal delays do not replace each other; which of them fires first is
  // not checked.
  m.init = [&] { return Batch({timer(60), timer(20), timer(40), timer(0), timer(20)}); };
  m.update = [&](const Msg& msg) {
    if (const auto* f = As<Fired>(msg)) fired.push_back(*f);
    // The fifth timer ends the run. If one were lost this would never answer Quit, and the
    // watchdog would turn the hang into a failure.
    return fired.size() == 5 ? Quit() : Cmd();
  };
  Recorder rec;
  Program p(m, rec.Writer());
  Watchdog dog(p);
  ASSERT_TRUE(p.Run());
  ASSERT_EQ(fired.size(), 5u);
  std::vector<int> order;
  for (const auto& f : fired) {
    order.push_back(f.ms);
    EXPECT_EQ(f.thread, fired[0].thread);
    EXPECT_GE(f.at - start, std::chrono::milliseconds(f.ms)) << "fired early";
  }
  EXPECT_EQ(order, (std::vector<int>{0, 20, 20, 40, 60}));
  EXPECT_NE(fired[0].thread, std::this_thread::get_id());
}

TEST(Program, BlockingCommandDelaysNoOtherCommandOrTimer) {
  std::promise<void> gate;
  // A std::function needs a callable that can be copied, and std::future cannot be, so the command
  // captures a shared_future by value. The copy also stays valid if the command outlives this
  // test.
  std::shared_future<void> open = gate.get_future().share();
  // Run is called on this thread below, so this is the id of the loop.
  const auto loop = std::this_thread::get_id();
  std::vector<std::string> seen;
  std::vector<std::thread::id> threads;
  bool updateOffLoop = false;
  FnModel m;
  m.init = [&] {
    return Batch({
        Cmd([open] {
          open.wait();  // like a wait on a queue that never fills
          return Label{"blocked", std::this_thread::get_id()};
        }),
        RunCmd("quick"),
        Cmd([] { return Msg(); }),  // a command with nothing to deliver
        Tick(10ms,
             [](Clock::time_point) {
               return Label{"tick", std::this_thread::get_id()};
             }),
        Cmd::Immediate([] {
          return Label{"immediate", std::this_thread::get_id()};
        }),
    });
  };
  m.update = [&](const Msg& msg) {
    if (std::this_thread::get_id() != loop) updateOffLoop = true;
    const auto* l = As<Label>(msg);
    if (l == nullptr) return Cmd();
    seen.push_back(l->text);
    threads.push_back(l->thread);
    // Three labels are quick, tick and immediate in some order. The blocked command cannot be one
    // of them, because its gate opens after Run has returned, and the empty message carries no
    // label to count.
    return seen.size() == 3 ? Quit() : Cmd();
  };
  Recorder rec;
  Program p(m, rec.Writer());
  {
    Watchdog dog(p);
    ASSERT_TRUE(p.Run());
  }
  // Opened only now, so the run had to end while one command was still waiting. Without this the
  // thread would stay blocked on the future.
  gate.set_value();
  EXPECT_FALSE(updateOffLoop);
  // Immediate commands may run on the loop; the others never do.
  std::vector<std::string> offLoop, onLoop;
  for (size_t i = 0; i < seen.size(); ++i)
    (threads[i] == loop ? onLoop : offLoop).push_back(seen[i]);
  // quick and tick come from different threads, so their order of arrival is not fixed and they
  // are sorted before the comparison.
  std::sort(offLoop.begin(), offLoop.end());
  EXPECT_EQ(offLoop, (std::vector<std::string>{"quick", "tick"}));
  EXPECT_EQ(onLoop, (std::vector<std::string>{"immediate"}));
}

TEST(Program, FramesAreCoalescedAndCutToTheWindow) {
  int views = 0, updates = 0;
  FnModel m;
  m.update = [&](const Msg& msg) {
    ++updates;
    return As<std::string>(msg) != nullptr ? Quit() : Cmd();
  };
  // The counter stands past the fifth column of the third line, so the cut removes it and the
  // visible frame does not depend on the number of updates.
  m.view = [&] {
    ++views;
    return "first line\nsecond\nthird " + std::to_string(updates);
  };
  Recorder rec;
  Program p(m, rec.Writer());
  p.Send(WindowSizeMsg{5, 2});
  for (int i = 0; i < 300; ++i) p.Send(KeyFromName("j"));
  p.Send(std::string("stop"));
  ASSERT_TRUE(p.Run());
  // One size message, 300 keys and the final string: coalescing saves frames, but each message
  // still reaches Update.
  EXPECT_EQ(updates, 302);
  // Everything queued before the run is handled before the first frame; the closing frame is
  // the same, so it writes nothing.
  EXPECT_LE(views, 2);
  ASSERT_EQ(rec.writes.size(), 1u);
  const std::string& out = rec.writes[0];
  EXPECT_TRUE(out.starts_with(kSyncBegin));
  // Five cells turn "second" into "secon" and "third 302" into "third", so finding these two
  // proves that both visible lines were drawn, each cut by itself.
  EXPECT_NE(out.find("secon"), std::string::npos);
  EXPECT_NE(out.find("third"), std::string::npos);
  EXPECT_EQ(out.find("second"), std::string::npos);  // cut at 5 cells
  EXPECT_EQ(out.find("first"), std::string::npos);   // only the bottom 2 lines fit
}

// Coalescing must delay a frame, never drop it: the last message of a burst and a message after
// a quiet spell are both drawn while the program runs on, not only by the closing frame.
TEST(Program, CoalescedFramesAreDrawnLaterNotLost) {
  std::string state = "start";
  FnModel m;
  auto at = [](int ms, std::string name) {
    return Tick(std::chrono::milliseconds(ms), [name](Clock::time_point) { return name; });
  };
  m.init = [&] {
    return Batch(
        {at(40, "burst1"), at(41, "burst2"), at(42, "burst3"), at(250, "quiet"), at(450, "stop")});
  };
  m.update = [&](const Msg& msg) {
    const auto* name = As<std::string>(msg);
    if (name == nullptr) return Cmd();
    state = *name;
    return state == "stop" ? Quit() : Cmd();
  };
  // The renderer writes only the cells that change, so what a write showed is the frame built
  // just before it.
  std::string built;
  std::vector<std::string> written;
  m.view = [&] { return built = "state " + state; };
  Program p(m, [&](std::string_view) -> std::expected<void, Error> {
    written.push_back(built);
    return {};
  });
  p.Send(WindowSizeMsg{20, 2});
  {
    Watchdog dog(p);
    ASSERT_TRUE(p.Run());
  }
  auto drawn = [&](const std::string& text) {
    return std::find(written.begin(), written.end(), text) != written.end();
  };
  EXPECT_TRUE(drawn("state burst3")) << "the end of a burst";
  EXPECT_TRUE(drawn("state quiet")) << "a message after a quiet spell";
  EXPECT_TRUE(drawn("state stop"));
}

// A message whose change is not on screen builds no frame; the next one that is shows it all.
TEST(Program, MessagesThatChangeNothingShownBuildNoFrame) {
  std::string state = "start";
  int hidden = 0;
  int viewsOfShown = 0;
  FnModel m;
  auto at = [](int ms, Msg msg) {
    return Tick(std::chrono::milliseconds(ms), [msg](Clock::time_point) { return msg; });
  };
  m.init = [&] {
    return Batch({at(40, std::string("shown")), at(120, 1), at(200, 2), at(300, std::string("stop"))});
  };
  m.update = [&](const Msg& msg) {
    if (As<int>(msg) != nullptr) ++hidden;
    if (const auto* name = As<std::string>(msg)) state = *name;
    return state == "stop" ? Quit() : Cmd();
  };
  m.changed = [](const Msg& msg) { return As<int>(msg) == nullptr; };
  m.view = [&] {
    if (state == "shown") ++viewsOfShown;
    return state + " " + std::to_string(hidden);
  };
  Recorder rec;
  Program p(m, rec.Writer());
  p.Send(WindowSizeMsg{20, 2});
  {
    Watchdog dog(p);
    ASSERT_TRUE(p.Run());
  }
  EXPECT_EQ(viewsOfShown, 1);
  EXPECT_NE(rec.writes.back().find("stop 2"), std::string::npos);
}

// A source that changes far faster than frames is read from the loop's thread no more often than
// its pace, and its last state is read in the end however the raises fell.
TEST(Program, ASignalRaisedThousandsOfTimesIsReadAtItsPaceUntilItsLastState) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> pace;  // nothing: the default, once a frame
    std::chrono::nanoseconds gap;                   // at least this between two reads
  } cases[] = {{"once a frame", std::nullopt, kMinFrameInterval}, {"every 100 ms", 100ms, 100ms}};
  for (const Case& c : cases) {
    constexpr int kLast = 3000;
    auto signal = std::make_shared<Signal>();
    std::atomic<int> source{0};
    std::vector<Steady::time_point> reads;
    bool offLoop = false;
    const auto loop = std::this_thread::get_id();
    auto watch = [&] {
      return Watch(signal, [&]() -> Msg {
        offLoop = offLoop || std::this_thread::get_id() != loop;
        reads.push_back(Steady::now());
        return source.load();
      });
    };
    FnModel m;
    m.init = [&] {
      if (c.pace) signal->SetPace(c.pace);
      return watch();
    };
    m.update = [&](const Msg& msg) {
      const int* v = As<int>(msg);
      return v != nullptr && *v == kLast ? Quit() : watch();
    };
    Recorder rec;
    Program p(m, rec.Writer());
    std::thread raiser([&] {
      for (int i = 1; i <= kLast; ++i) {
        source = i;
        signal->Raise();
        if (i % 10 == 0) std::this_thread::sleep_for(1ms);
      }
    });
    {
      Watchdog dog(p);
      ASSERT_TRUE(p.Run()) << c.name;
    }
    raiser.join();
    EXPECT_FALSE(offLoop) << c.name;
    ASSERT_GE(reads.size(), 2u) << c.name;
    EXPECT_LT(reads.size(), kLast / 10u) << c.name;
    for (size_t i = 1; i < reads.size(); ++i) {
      EXPECT_GE(reads[i] - reads[i - 1], c.gap) << c.name << " read " << i;
    }
  }
}

// A held signal is not read, however often raised, until a pace is set; a raise that came before
// its Watch command is not lost.
TEST(Program, AHeldSignalIsReadOnceItIsPacedAgain) {
  auto signal = std::make_shared<Signal>();
  std::vector<std::string> seen;
  FnModel m;
  auto at = [](int ms, std::string name) {
    return Tick(std::chrono::milliseconds(ms), [name](Clock::time_point) { return name; });
  };
  m.init = [&] {
    signal->SetPace(std::nullopt);
    signal->Raise();
    return Batch({Watch(signal, [] { return Msg(1); }), at(100, "raise"), at(200, "pace")});
  };
  m.update = [&](const Msg& msg) {
    if (As<int>(msg) != nullptr) {
      seen.push_back("read");
      return Quit();
    }
    seen.push_back(*As<std::string>(msg));
    if (seen.back() == "raise") signal->Raise();
    if (seen.back() == "pace") signal->SetPace(0ms);
    return Cmd();
  };
  Recorder rec;
  Program p(m, rec.Writer());
  {
    Watchdog dog(p);
    ASSERT_TRUE(p.Run());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"raise", "pace", "read"}));
}

// A raise whose read finds nothing new (the source took it back) leaves the command watching.
TEST(Program, AReadWithNothingToSayKeepsWatching) {
  auto signal = std::make_shared<Signal>();
  int reads = 0;
  FnModel m;
  m.init = [&] {
    signal->Raise();
    return Batch({Watch(signal, [&] { return ++reads == 1 ? Msg() : Msg(reads); }),
                  Tick(100ms, [](Clock::time_point) { return std::string("again"); })});
  };
  m.update = [&](const Msg& msg) {
    if (As<int>(msg) != nullptr) return Quit();
    signal->Raise();
    return Cmd();
  };
  Recorder rec;
  Program p(m, rec.Writer());
  {
    Watchdog dog(p);
    ASSERT_TRUE(p.Run());
  }
  EXPECT_EQ(reads, 2);
}

TEST(Program, QuitStopsBeforeLaterMessages) {
  std::vector<std::string> seen;
  FnModel m;
  m.update = [&](const Msg& msg) {
    // The dereference relies on strings being the only messages. The Label of the "late" command
    // would break it, so this also depends on nothing reaching Update after the quit.
    seen.push_back(*As<std::string>(msg));
    // Quit sits in a batch beside another command and still has to end the run. The string "b" is
    // already queued at that point and must stay undelivered.
    return seen.back() == "quit" ? Batch({RunCmd("late"), Quit()}) : Cmd();
  };
  Recorder rec;
  Program p(m, rec.Writer());
  for (const char* s : {"a", "quit", "b"}) p.Send(std::string(s));
  ASSERT_TRUE(p.Run());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "quit"}));
}

TEST(Program, FailuresEndTheRunWithAnError) {
  struct Case {
    const char* what;
    // Runs after the Program is built and before Run. A Fail called here comes before the loop
    // starts, so the error has to be kept until the run can return it.
    std::function<void(FnModel&, Program&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"Fail from another thread",
       [](FnModel&, Program& p) { p.Fail(Error("program was interrupted")); },
       "program was interrupted"},
      {"a command throws",
       [](FnModel& m, Program&) {
         // The return type is written out because a lambda that only throws would be deduced as
         // void and could not serve as a command.
         m.init = [] { return Cmd([]() -> Msg { throw std::runtime_error("boom"); }); };
       },
       "a command failed: boom"},
      {"Update throws",
       [](FnModel& m, Program& p) {
         m.update = [](const Msg&) -> Cmd { throw std::runtime_error("bad update"); };
         // Any message will do; an int is enough to have Update called and throw.
         p.Send(1);
       },
       "uncaught exception: bad update"},
      {"the writer fails",
       [](FnModel& m, Program& p) {
         // A view with text and a window with room for it give the program a frame to write, which
         // is what brings out the writer's error.
         m.view = [] { return "x"; };
         p.Send(WindowSizeMsg{10, 10});
       },
       "disk full"},
  };
  for (const auto& c : cases) {
    FnModel m;
    // Refuses each write in all four cases. The first three send no window size and expect their
    // own error, not this one.
    Program p(m, [](std::string_view) -> std::expected<void, Error> {
      return std::unexpected(Error("disk full"));
    });
    c.arrange(m, p);
    Watchdog dog(p);
    auto r = p.Run();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), c.error) << c.what;
  }
}

TEST(Program, QuitFromAnotherThreadEndsNormally) {
  FnModel m;
  Recorder rec;
  Program p(m, rec.Writer());
  // The call may land before Run starts or while it is waiting; both orders have to end without an
  // error.
  std::thread t([&] { p.Quit(); });
  EXPECT_TRUE(p.Run());
  t.join();
}

// Commands that block until a gate opens, and the gate itself; safe to outlive the test body.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int passed = 0;

  void Open() {
    {
      // Setting the flag under the lock closes the gap between a waiter's test of open and its
      // sleep. Without it the notification could fall into that gap and the waiter would sleep on.
      std::lock_guard lk(mu);
      open = true;
    }
    cv.notify_all();
  }
  Cmd Wait(std::string text) {
    // Captures the Gate as a raw pointer, so whoever runs this command must keep the Gate alive
    // until it has ended.
    return Cmd([this, text] {
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return open; });
      // Still under mu, which the wait took again; readers of passed lock mu as well.
      ++passed;
      return Label{text, std::this_thread::get_id()};
    });
  }
};

ProgramOptions WithCap(size_t cap) {
  ProgramOptions o;
  o.maxWorkers = cap;
  return o;
}

// However the run ends, the stop hook runs once and releases what the commands block on, and the
// released commands are joined before Run returns.
TEST(Program, StopHookReleasesBlockedCommandsWhicheverWayTheRunEnds) {
  // Each case blocks five commands, lets a sixth report "go", and then ends the run from inside
  // Update in its own way. The hook has to run for all of them, including the exception.
  struct Case {
    const char* what;
    std::function<Cmd(Program&)> end;  // answers the first message
    bool ok;
  };
  const Case cases[] = {
      {"quit command", [](Program&) { return Quit(); }, true},
      {"Quit()",
       [](Program& p) {
         p.Quit();
         return Cmd();
       },
       true},
      {"Fail()",
       [](Program& p) {
         p.Fail(Error("program was interrupted"));
         return Cmd();
       },
       false},
      {"Update throws", [](Program&) -> Cmd { throw std::runtime_error("bad"); }, false},
  };
  for (const auto& c : cases) {
    auto gate = std::make_shared<Gate>();
    int stops = 0;
    FnModel m;
    Recorder rec;
    ProgramOptions options;
    options.onStop = [&] {
      ++stops;
      gate->Open();
    };
    Program p(m, rec.Writer(), options);
    m.init = [&] {
      std::vector<Cmd> cmds;
      for (int i = 0; i < 5; ++i) cmds.push_back(gate->Wait("blocked"));
      // Comes last, after five commands that hold their threads, so it runs only if the default
      // cap allows at least six workers.
      cmds.push_back(RunCmd("go"));
      return Batch(cmds);
    };
    m.update = [&](const Msg& msg) {
      const auto* l = As<Label>(msg);
      // Labels of released commands may still arrive while the run ends; testing for "go" keeps
      // them from ending it a second time.
      return l != nullptr && l->text == "go" ? c.end(p) : Cmd();
    };
    Watchdog dog(p);
    auto r = p.Run();
    EXPECT_EQ(r.has_value(), c.ok) << c.what;
    EXPECT_EQ(stops, 1) << c.what;
    EXPECT_TRUE(p.WorkersJoined()) << c.what;
    std::lock_guard lk(gate->mu);
    // A count of five read right after Run shows that the workers were waited for. Had Run
    // returned early, some could still be on their way through the gate.
    EXPECT_EQ(gate->passed, 5) << c.what << ": joined before they ended";
  }
}

// A command that nothing releases is left running after the bound and reported; when it ends
// later, after the program is gone, it touches nothing that was freed (the sanitizer build checks).
TEST(Program, CommandThatNeverReturnsIsAbandonedAfterTheBound) {
  auto gate = std::make_shared<Gate>();
  // Set by the deleter of the token below, so done becomes ready when the last copy of the command
  // is destroyed, not when its function returns. A shared_ptr built with a deleter calls it even
  // for a null pointer.
  std::promise<void> released;
  auto done = released.get_future();
  // Dropped with the command's closure: the last thing the worker does with the command.
  std::shared_ptr<void> token(nullptr, [&released](void*) { released.set_value(); });
  {
    std::vector<Cmd> cmds;
    cmds.push_back(Cmd([gate, token] {
      std::unique_lock lk(gate->mu);
      gate->cv.wait(lk, [&] { return gate->open; });
      return Label{"late", std::this_thread::get_id()};
    }));
    cmds.push_back(RunCmd("go"));
    // Gives up the test's own share, so that only copies of the command keep the token alive.
    token.reset();
    FnModel m;
    m.init = [&] { return Batch(std::move(cmds)); };
    m.update = [](const Msg& msg) {
      const auto* l = As<Label>(msg);
      return l != nullptr && l->text == "go" ? Quit() : Cmd();
    };
    Recorder rec;
    ProgramOptions quick;
    // A short bound keeps the test quick: the gate stays shut for the whole run, so Run is certain
    // to use all of it.
    quick.joinTimeout = 50ms;
    Program p(m, rec.Writer(), quick);
    Watchdog dog(p);
    ASSERT_TRUE(p.Run());
    EXPECT_FALSE(p.WorkersJoined());
  }
  // The model, the recorder and the program are gone by now. The woken command finds its gate
  // through its own shared_ptr and returns a label that nobody receives.
  gate->Open();
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  std::this_thread::sleep_for(50ms);  // lets the thread run to its end while the test still runs
}

// Thousands of commands, one after another and in wide batches, are served by a bounded set of
// reused threads.
TEST(Program, ThreadsStayBoundedOverThousandsOfCommands) {
  struct Case {
    size_t cap;
    int batchWidth;
  };
  for (Case c : {Case{kMaxWorkers, 1}, Case{kMaxWorkers, 40}, Case{3, 40}}) {
    constexpr int kTotal = 4000;
    int sent = 0, received = 0;
    // Adds up to batchWidth commands and stops at kTotal. With a width of 40 that makes 100
    // batches; with a width of 1 it makes 4000 single commands, each sent after the one before was
    // answered.
    auto next = [&] {
      std::vector<Cmd> cmds;
      for (int i = 0; i < c.batchWidth && sent < kTotal; ++i, ++sent) cmds.push_back(RunCmd("x"));
      return Batch(cmds);
    };
    FnModel m;
    m.init = next;
    m.update = [&](const Msg& msg) {
      if (As<Label>(msg) == nullptr) return Cmd();
      ++received;
      if (received == kTotal) return Quit();
      // The next batch goes out when the whole last one has been answered, at 40, 80, 120 and so
      // on. With a width of 1 the remainder is 0 for each message.
      return received % c.batchWidth == 0 ? next() : Cmd();
    };
    Recorder rec;
    Program p(m, rec.Writer(), WithCap(c.cap));
    Watchdog dog(p);
    ASSERT_TRUE(p.Run());
    EXPECT_EQ(received, kTotal);
    EXPECT_GE(p.WorkersCreated(), 1);
    // In the last case 40 commands at a time share three threads, so the rest must queue. One
    // thread per command would show here as a count far above the cap.
    EXPECT_LE(p.WorkersCreated(), static_cast<int64_t>(c.cap)) << c.cap << "/" << c.batchWidth;
    EXPECT_TRUE(p.WorkersJoined());
  }
}

// The commands of a batch run at the same time up to the cap: that many commands that wait for
// each other all meet. Beyond the cap the rest wait for a free thread, so such a group can only
// give up waiting; at no moment do more than the cap run.
TEST(Program, BatchRunsConcurrentlyUpToTheCap) {
  struct Case {
    size_t cap;
    int group;
    std::chrono::milliseconds patience;
    int met;
  };
  // In the last case three of four members run. They count to 3, never see 4, and give up after
  // 150 ms; the fourth then starts and gives up too, so nobody has met. The 10 second patience is
  // an upper limit that stays below the watchdog's 20.
  const Case cases[] = {
      {kMaxWorkers, static_cast<int>(kMaxWorkers), 10s, static_cast<int>(kMaxWorkers)},
      {3, 3, 10s, 3},
      {3, 4, 150ms, 0},
  };
  for (const auto& c : cases) {
    struct Shared {
      std::mutex mu;
      std::condition_variable cv;
      int running = 0, most = 0;
      bool together = false;  // the whole group ran at one moment
    };
    auto sh = std::make_shared<Shared>();
    auto member = [sh, c] {
      return Cmd([sh, c] {
        std::unique_lock lk(sh->mu);
        // Counts this member in and keeps the highest count seen, all under the lock, so a moment
        // with too many running cannot slip by.
        sh->most = std::max(sh->most, ++sh->running);
        // The flag stays set. Members that wake after others have already left, when running has
        // dropped again, still learn that the group was complete.
        if (sh->running == c.group) sh->together = true;
        sh->cv.notify_all();
        bool met = sh->cv.wait_for(lk, c.patience, [&] { return sh->together; });
        --sh->running;
        return met;
      });
    };
    int results = 0, met = 0;
    FnModel m;
    m.init = [&] {
      std::vector<Cmd> cmds;
      for (int i = 0; i < c.group; ++i) cmds.push_back(member());
      return Batch(cmds);
    };
    m.update = [&](const Msg& msg) {
      const auto* ok = As<bool>(msg);
      if (ok == nullptr) return Cmd();
      met += *ok ? 1 : 0;
      return ++results == c.group ? Quit() : Cmd();
    };
    Recorder rec;
    Program p(m, rec.Writer(), WithCap(c.cap));
    Watchdog dog(p);
    ASSERT_TRUE(p.Run());
    EXPECT_EQ(met, c.met) << c.cap << "/" << c.group;
    // With 4 members and a cap of 3 the peak must be exactly 3: a lower one would mean idle
    // threads, a higher one a broken cap.
    EXPECT_EQ(sh->most, std::min(c.group, static_cast<int>(c.cap))) << c.cap << "/" << c.group;
  }
}

// Points fd 0 and 1 elsewhere for the length of a call.
class Redirect {
 public:
  // The duplicate is taken before dup2 replaces the descriptor; afterwards the old target could no
  // longer be reached. The destructor puts it back, so the test's own output continues as before.
  Redirect(int fd, int to) : fd_(fd), saved_(::dup(fd)) { ::dup2(to, fd); }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_, saved_;
};

TEST(Run, FailsAtOnceWithoutATerminal) {
  int devnull = ::open("/dev/null", O_RDWR);
  ASSERT_GE(devnull, 0);
  // A pseudo-terminal gives the other descriptor a real terminal, so each half of the test lacks
  // exactly one and the message has to name the right one.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  // Flushes what the test framework has buffered; otherwise that text could be written to the
  // redirected descriptor and be lost.
  std::fflush(stdout);

  bool initCalled = false;
  FnModel m;
  m.init = [&] {
    initCalled = true;
    return Quit();
  };
  std::expected<void, Error> noStdin, noStdout;
  {
    Redirect in(0, devnull);
    Redirect out(1, tty);
    noStdin = tui::Run(m);
  }
  {
    Redirect in(0, tty);
    Redirect out(1, devnull);
    noStdout = tui::Run(m);
  }
  ASSERT_FALSE(noStdin);
  EXPECT_EQ(noStdin.error().Message(),
            "could not open the terminal: standard input is not a terminal");
  ASSERT_FALSE(noStdout);
  EXPECT_EQ(noStdout.error().Message(),
            "could not open the terminal: standard output is not a terminal");
  EXPECT_FALSE(initCalled);
  ::close(tty);
  ::close(master);
  ::close(devnull);
}

#ifdef LAPDECK_TUI_DEMO

// Trailing newlines and blanks are cut so that results can be compared with plain strings. An
// empty result also stands for a command that could not be started.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::pclose(f);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A file that does not exist reads as an empty string, which lets the polling code treat missing
// and not yet written alike.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& ok) {
  const auto deadline = Steady::now() + 30s;
  while (Steady::now() < deadline) {
    if (ok()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last look after the deadline, for a condition that became true during the final sleep.
  return ok();
}

// A tmux server of its own, on a socket no other test uses; killed at the end.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    // Set after the check for tmux, because TearDown also runs for a skipped test and takes an
    // empty name to mean that no server needs killing. The process id keeps parallel test runs
    // apart.
    socket_ = "lapdeck-tuirt-" + std::to_string(::getpid());
    char tmpl[] = "/tmp/lapdeck-tuirt-XXXXXX";
    // mkdtemp writes the final name into the array itself, so it needs a writable buffer and dir_
    // is filled from it afterwards.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (socket_.empty()) return;
    Tmux("kill-server");
    std::filesystem::remove_all(dir_);
  }

  std::string Tmux(const std::string& args) {
    // Our own server even when the tests run inside a tmux session.
    return Shell("env -u TMUX tmux -L " + socket_ + " -f /dev/null " + args + " 2>&1");
  }

  // The pane's alternate screen, cursor and mouse modes, as tmux sees them.
  std::string Modes(const std::string& s) {
    return Tmux("display-message -p -t " + s +
                " 'alt=#{alternate_on} cursor=#{cursor_flag} mouse=#{mouse_button_flag} "
                "sgr=#{mouse_sgr_flag}'");
  }
  std::string Screen(const std::string& s) { return Tmux("capture-pane -p -t " + s); }

  struct Outcome {
    std::string modesRunning, modesAfter, screenAfter, stderrText;
    std::string termiosBefore, termiosAfter;
    // Stays at -1 if the demo never draws or never ends, so no expected exit status can match by
    // accident.
    int status = -1;
  };

  // Starts the demo in a new pane, waits until it draws, calls `act`, and waits for it to end.
  Outcome RunDemo(const std::string& s, const std::function<void(pid_t)>& act) {
    Outcome o;
    auto d = dir_ / s;
    std::filesystem::create_directories(d);
    // The script saves the terminal settings, runs the demo with its errors sent to a file, prints
    // the exit status and saves the settings again. The final sleep keeps the pane open so that
    // its screen and modes can still be read.
    std::ofstream(d / "run.sh") << "stty -g > '" << (d / "before").string() << "'\n'"
                                << LAPDECK_TUI_DEMO << "' '" << (d / "pid").string() << "' 2> '"
                                << (d / "stderr").string() << "'\necho \"exit=$?\"\nstty -g > '"
                                << (d / "after").string() << "'\nexec sleep 600\n";
    Tmux("new-session -d -s " + s + " -x 80 -y 24 'sh " + (d / "run.sh").string() + "'");
    // Waiting for "ticks: 1" as well shows that timers already run, not just that a first frame
    // was drawn. The demo prints 1 for any number of ticks, so a late look still matches.
    bool drawn = WaitFor([&] {
      std::string screen = Screen(s);
      return screen.find("demo running") != std::string::npos &&
             screen.find("ticks: 1") != std::string::npos;
    });
    EXPECT_TRUE(drawn) << Screen(s);
    if (!drawn) return o;
    o.modesRunning = Modes(s);
    // The demo writes this file before it starts its run, so it is there once a frame has been
    // seen.
    pid_t pid = std::stoi(ReadFile(d / "pid"));
    act(pid);
    bool ended = WaitFor([&] { return Screen(s).find("exit=") != std::string::npos; });
    EXPECT_TRUE(ended) << Screen(s);
    if (!ended) return o;
    // The shell creates the file empty before stty fills it, so existing is not enough; it must
    // have content.
    WaitFor([&] { return std::filesystem::exists(d / "after") && !ReadFile(d / "after").empty(); });
    o.screenAfter = Screen(s);
    o.modesAfter = Modes(s);
    // Skips the five characters of "exit=" and reads digits up to the first other character, so
    // "exit=143" gives 143.
    o.status = std::stoi(o.screenAfter.substr(o.screenAfter.find("exit=") + 5));
    o.stderrText = ReadFile(d / "stderr");
    o.termiosBefore = ReadFile(d / "before");
    o.termiosAfter = ReadFile(d / "after");
    return o;
  }

  void ExpectRestored(const Outcome& o) {
    EXPECT_EQ(o.modesRunning, "alt=1 cursor=0 mouse=1 sgr=1");
    EXPECT_EQ(o.modesAfter, "alt=0 cursor=1 mouse=0 sgr=0");
    // Without this, two empty files would compare as equal and hide a failed stty.
    EXPECT_FALSE(o.termiosBefore.empty());
    EXPECT_EQ(o.termiosAfter, o.termiosBefore);
    // The main screen is back: the demo's frame is gone.
    EXPECT_EQ(o.screenAfter.find("demo running"), std::string::npos) << o.screenAfter;
  }

  std::string socket_;
  std::filesystem::path dir_;
};

TEST_F(TmuxTest, QuitKeyRestoresTheTerminalAfterAResize) {
  Outcome o = RunDemo("quit", [&](pid_t) {
    // The size is asked of tmux and not assumed, since the pane need not be as large as the
    // window.
    std::string size = Tmux("display-message -p -t quit '#{pane_width}x#{pane_height}'");
    EXPECT_TRUE(WaitFor([&] {
      return Screen("quit").find("size " + size + " after 1 size messages") != std::string::npos;
    })) << Screen("quit");
    Tmux("resize-window -t quit -x 100 -y 30");
    size = Tmux("display-message -p -t quit '#{pane_width}x#{pane_height}'");
    EXPECT_NE(size, "80x24");
    EXPECT_TRUE(WaitFor([&] {
      // The count must be exactly 2: a resize that was reported twice would show as 3.
      return Screen("quit").find("size " + size + " after 2 size messages") != std::string::npos;
    })) << Screen("quit");
    Tmux("send-keys -t quit x");
    EXPECT_TRUE(WaitFor([&] { return Screen("quit").find("key: x") != std::string::npos; }));
    Tmux("send-keys -t quit q");
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.stderrText, "");
  ExpectRestored(o);
}

// A lone ESC needs the decoder's wait to run out in the real input loop; a paste needs the
// bracketed paste mode switched on.
TEST_F(TmuxTest, LoneEscAndBracketedPasteArriveAsKeys) {
  Outcome o = RunDemo("keys", [&](pid_t) {
    Tmux("send-keys -t keys Escape");
    EXPECT_TRUE(WaitFor([&] { return Screen("keys").find("key: esc") != std::string::npos; }))
        << Screen("keys");
    Tmux("set-buffer -b demo 'two words'");
    // With -p tmux adds the paste markers only if the program has asked for them. The brackets
    // around "two words" on the screen come from the name of a paste key.
    Tmux("paste-buffer -p -b demo -t keys");
    EXPECT_TRUE(WaitFor([&] {
      return Screen("keys").find("key: [two words]") != std::string::npos;
    })) << Screen("keys");
    Tmux("send-keys -t keys q");
  });
  EXPECT_EQ(o.status, 0);
  ExpectRestored(o);
}

TEST_F(TmuxTest, SigtermEndsLikeQuit) {
  Outcome o = RunDemo("term", [](pid_t pid) { ::kill(pid, SIGTERM); });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.stderrText, "");
  ExpectRestored(o);
}

TEST_F(TmuxTest, SigintEndsWithTheInterruptedError) {
  Outcome o = RunDemo("int", [](pid_t pid) { ::kill(pid, SIGINT); });
  EXPECT_EQ(o.status, 1);
  // The text comes from the demo's main, which prints the error of the run and returns 1, so
  // SIGINT ends as an ordinary error and not as death by signal.
  EXPECT_EQ(o.stderrText, "demo error: program was interrupted\n");
  ExpectRestored(o);
}

TEST_F(TmuxTest, SighupRestoresTheTerminal) {
  Outcome o = RunDemo("hup", [](pid_t pid) { ::kill(pid, SIGHUP); });
  EXPECT_EQ(o.status, 0);
  ExpectRestored(o);
}

TEST_F(TmuxTest, UncaughtExceptionRestoresTheTerminal) {
  Outcome o = RunDemo("throw", [&](pid_t) { Tmux("send-keys -t throw '!'"); });
  // The uncaught exception reaches std::terminate, which aborts. A shell reports death by a signal
  // as 128 plus its number, here 134.
  EXPECT_EQ(o.status, 128 + SIGABRT);
  EXPECT_NE(o.stderrText.find("thrown"), std::string::npos) << o.stderrText;
  ExpectRestored(o);
}

TEST_F(TmuxTest, FatalSignalsRestoreTheTerminalThenTakeTheirOldAction) {
  for (int sig : {SIGUSR1, SIGQUIT, SIGALRM}) {
    // The number is part of the session name because all three sessions live on one server, each
    // held open by its sleep.
    Outcome o = RunDemo("sig" + std::to_string(sig), [sig](pid_t pid) { ::kill(pid, sig); });
    EXPECT_EQ(o.status, 128 + sig) << sig;
    ExpectRestored(o);
  }
}

TEST_F(TmuxTest, AFaultRestoresTheTerminalAndKeepsTheSanitizerReport) {
  Outcome o = RunDemo("fault", [&](pid_t) { Tmux("send-keys -t fault s"); });
  ExpectRestored(o);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer handles the fault itself, prints a report and exits with 1; without it the
  // signal kills the demo and the shell reports 128 plus SIGSEGV.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.stderrText.find("AddressSanitizer: SEGV"), std::string::npos) << o.stderrText;
#else
  EXPECT_EQ(o.status, 128 + SIGSEGV);
#endif
}

#endif

}  // namespace
}  // namespace lapdeck::tui
