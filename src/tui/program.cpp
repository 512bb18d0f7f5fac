// The update loop that drives a model, apart from any terminal: one thread runs Init, Update and
// View; commands run on a bounded pool of worker threads that the program owns, timers on one
// timer thread, watched signals are read on the loop's own thread at their pace; frames go out
// through a writer, at most 60 a second. Run() (runtime.hpp) joins it to the terminal.
#include "tui/program.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tui/renderer.hpp"

namespace lapdeck::tui {
namespace {

using Steady = std::chrono::steady_clock;

std::string Describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

// The one queue into the loop. Workers hold it by shared pointer, so a command that finishes
// after the run ended still has somewhere (harmless) to deliver to.
struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Msg> msgs;
  bool quit = false;
  bool closed = false;
  std::optional<Error> failure;
  // When the loop means to wake by itself: max() while it waits for a message only, min() while it
  // is not waiting (it looks at the signals before it waits again).
  Steady::time_point waitingUntil = Steady::time_point::min();
  Steady::time_point nextFrame{};  // no frame is drawn before this
  bool kicked = false;             // a signal is due before waitingUntil

  void Push(Msg m) {
    if (!m.has_value()) return;  // a command with nothing to say
    {
      std::lock_guard lk(mu);
      if (closed) return;
      msgs.push_back(std::move(m));
    }
    cv.notify_one();
  }
  void Quit() {
    {
      std::lock_guard lk(mu);
      quit = true;
    }
    cv.notify_one();
  }
  void Fail(Error e) {
    {
      std::lock_guard lk(mu);
      if (!failure) failure = std::move(e);
    }
    cv.notify_one();
  }
};

// Wakes the loop for a raised signal only when the loop would not wake by itself in time for it.
class SignalWaker final : public Signal::Waker {
 public:
  explicit SignalWaker(std::weak_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
  void Wake(Steady::time_point due) override {
    auto inbox = inbox_.lock();
    if (!inbox) return;
    {
      std::lock_guard lk(inbox->mu);
      if (std::max(due, inbox->nextFrame) >= inbox->waitingUntil) return;
      inbox->kicked = true;
    }
    inbox->cv.notify_one();
  }

 private:
  std::weak_ptr<Inbox> inbox_;
};

// One thread serves every timer, whatever their number.
class Timers {
 public:
  explicit Timers(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
  ~Timers() { Stop(); }

  void Add(Cmd cmd) {
    {
      std::lock_guard lk(mu_);
      if (stop_) return;
      heap_.push(Entry{Steady::now() + cmd.delay(), seq_++, std::move(cmd)});
      if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
    }
    cv_.notify_one();
  }

  void Stop() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Entry {
    Steady::time_point due;
    uint64_t seq;
    Cmd cmd;
    // Earliest first; equal times in the order they were added.
    bool operator<(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  void Serve() {
    std::unique_lock lk(mu_);
    while (!stop_) {
      if (heap_.empty()) {
        cv_.wait(lk);
        continue;
      }
      auto due = heap_.top().due;
      if (Steady::now() < due) {
        cv_.wait_until(lk, due);
        continue;
      }
      Cmd cmd = heap_.top().cmd;
      heap_.pop();
      lk.unlock();
      try {
        inbox_->Push(cmd.Fire(Clock::now()));
      } catch (...) {
        inbox_->Fail(Error("a timer failed: " + Describe(std::current_exception())));
      }
      lk.lock();
    }
  }

  std::shared_ptr<Inbox> inbox_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Entry> heap_;
  uint64_t seq_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Worker threads made on demand up to a cap and reused while idle, so a session makes no more
// threads than the cap however many commands it runs. Add and Stop are called from the loop's
// thread only. The threads share the state by pointer, so one that is abandoned by Stop still
// finds it when it finally returns.
class Workers {
 public:
  explicit Workers(size_t cap) : cap_(cap == 0 ? 1 : cap) {}
  ~Workers() { Stop(std::chrono::milliseconds(0)); }

  // False when no thread could be made and none exists to take the task.
  bool Add(std::function<void()> task) {
    std::unique_lock lk(s_->mu);
    if (s_->stop) return true;
    s_->tasks.push_back(std::move(task));
    if (s_->tasks.size() <= s_->idle || threads_.size() >= cap_) {
      lk.unlock();
      s_->work.notify_one();
      return true;
    }
    try {
      threads_.emplace_back([s = s_] { Serve(*s); });
      ++s_->alive;
      created_.fetch_add(1);
    } catch (const std::system_error&) {
      if (!threads_.empty()) return true;  // an existing thread takes it in turn
      s_->tasks.pop_back();
      return false;
    }
    return true;
  }

  // Drops the tasks not started, then waits up to `bound` for the running ones. True when every
  // thread has ended and been joined.
  bool Stop(std::chrono::milliseconds bound) {
    std::deque<std::function<void()>> dropped;
    bool ended;
    {
      std::unique_lock lk(s_->mu);
      s_->stop = true;
      dropped.swap(s_->tasks);
      s_->work.notify_all();
      ended = s_->exited.wait_for(lk, bound, [&] { return s_->alive == 0; });
    }
    for (std::thread& t : threads_) {
      if (ended) {
        t.join();
      } else {
        t.detach();
      }
    }
    threads_.clear();
    joined_ = joined_ && ended;
    return joined_;
  }

  int64_t Created() const { return created_.load(); }
  bool Joined() const { return joined_; }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable work;
    std::condition_variable exited;
    std::deque<std::function<void()>> tasks;
    size_t idle = 0;   // threads waiting for a task
    size_t alive = 0;  // threads not yet ended
    bool stop = false;
  };

  static void Serve(State& s) {
    std::unique_lock lk(s.mu);
    while (true) {
      if (!s.stop && s.tasks.empty()) {
        ++s.idle;
        s.work.wait(lk, [&] { return s.stop || !s.tasks.empty(); });
        --s.idle;
      }
      if (s.stop) break;
      std::function<void()> task = std::move(s.tasks.front());
      s.tasks.pop_front();
      lk.unlock();
      task();
      task = nullptr;  // what the command holds goes before the thread waits again
      lk.lock();
    }
    --s.alive;
    s.exited.notify_all();
  }

  const size_t cap_;
  std::shared_ptr<State> s_ = std::make_shared<State>();
  std::vector<std::thread> threads_;
  std::atomic<int64_t> created_{0};
  bool joined_ = true;
};

}  // namespace

struct Program::Impl {
  Model& model;
  Writer write;
  ProgramOptions options;
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  Timers timers{inbox};
  Workers workers;
  Renderer renderer;
  bool quitting = false;
  std::shared_ptr<SignalWaker> waker = std::make_shared<SignalWaker>(inbox);
  std::vector<Cmd> watches;  // Watch commands not yet answered
  Steady::time_point lastFrame = Steady::now() - kMinFrameInterval;

  Impl(Model& m, Writer w, ProgramOptions o)
      : model(m), write(std::move(w)), options(std::move(o)), workers(options.maxWorkers) {}

  void Dispatch(const Cmd& cmd) {
    switch (cmd.kind()) {
      case Cmd::Kind::None:
        break;
      case Cmd::Kind::Immediate:
        inbox->Push(cmd());
        break;
      case Cmd::Kind::Run:
        Spawn(cmd);
        break;
      case Cmd::Kind::Batch:
        for (const Cmd& c : cmd.children()) Dispatch(c);
        break;
      case Cmd::Kind::Timer:
        timers.Add(cmd);
        break;
      case Cmd::Kind::Quit:
        quitting = true;
        break;
      case Cmd::Kind::Watch:
        watch(cmd);
        break;
    }
  }

  void watch(const Cmd& cmd) {
    Signal::State& s = cmd.signal()->state();
    {
      std::lock_guard lk(s.mu);
      s.armed = true;
      s.waker = waker;
    }
    std::erase_if(watches, [&](const Cmd& w) { return w.signal() == cmd.signal(); });
    watches.push_back(cmd);
  }

  Steady::time_point frameDue() const { return lastFrame + kMinFrameInterval; }

  // The earliest time a watched signal wants the loop: a raise that is due, or, after an answer to
  // a fast source, the next time one may be answered (the raise is likely to have come by then).
  Steady::time_point signalsDue() {
    auto due = Steady::time_point::max();
    for (const Cmd& w : watches) {
      Signal::State& s = w.signal()->state();
      std::lock_guard lk(s.mu);
      if (s.pace && (s.raised || s.expect)) due = std::min(due, std::max(s.nextDue, frameDue()));
    }
    return due;
  }

  // The watches due now, taken off the list; their reads run after.
  std::vector<Cmd> answerable() {
    std::vector<Cmd> due;
    const auto now = Steady::now();
    std::erase_if(watches, [&](const Cmd& w) {
      Signal::State& s = w.signal()->state();
      std::lock_guard lk(s.mu);
      if (!s.pace || now < std::max(s.nextDue, frameDue())) return false;
      if (!s.raised) {
        s.expect = false;  // the source went quiet: wait for its next raise
        return false;
      }
      s.raised = false;
      s.armed = false;
      s.expect = s.early;
      s.nextDue = now + std::max<std::chrono::nanoseconds>(*s.pace, kMinFrameInterval);
      due.push_back(w);
      return true;
    });
    return due;
  }

  void Spawn(const Cmd& cmd) {
    bool added = workers.Add([box = inbox, cmd] {
      try {
        box->Push(cmd());
      } catch (...) {
        box->Fail(Error("a command failed: " + Describe(std::current_exception())));
      }
    });
    if (!added) inbox->Fail(Error("could not start a command: no thread could be made"));
  }

  // Nothing is delivered any more; then whatever blocks a command is released and the threads
  // are given joinTimeout to end.
  void Shutdown() {
    {
      std::lock_guard lk(inbox->mu);
      inbox->closed = true;
      inbox->msgs.clear();
    }
    // The run is over either way; a hook that throws must not keep the workers running.
    for (auto* hook : {&options.onLoopEnd, &options.onStop}) {
      if (!*hook) continue;
      try {
        (*hook)();
      } catch (...) {
      }
    }
    timers.Stop();
    workers.Stop(options.joinTimeout);
  }

  std::expected<void, Error> Draw() {
    std::string bytes = renderer.Render(model.View());
    if (bytes.empty()) return {};
    return write(bytes);
  }

  // Waits for a message, the next frame when one is to be drawn, or a watched signal's time.
  std::expected<std::deque<Msg>, std::optional<Error>> Wait(bool dirty) {
    std::unique_lock lk(inbox->mu);
    auto until = std::min(dirty ? frameDue() : Steady::time_point::max(), signalsDue());
    auto ready = [&] {
      return !inbox->msgs.empty() || inbox->quit || inbox->failure || inbox->kicked;
    };
    inbox->waitingUntil = until;
    inbox->nextFrame = frameDue();
    if (until == Steady::time_point::max()) {
      inbox->cv.wait(lk, ready);
    } else if (until > Steady::now()) {
      inbox->cv.wait_until(lk, until, ready);
    }
    inbox->waitingUntil = Steady::time_point::min();
    inbox->kicked = false;
    if (inbox->failure) return std::unexpected(inbox->failure);
    if (inbox->quit) return std::unexpected(std::nullopt);
    std::deque<Msg> batch;
    batch.swap(inbox->msgs);
    return batch;
  }

  // Update with one message; false once a quit command came.
  bool Handle(const Msg& msg, bool& dirty) {
    if (const auto* ws = As<WindowSizeMsg>(msg)) renderer.Resize(ws->width, ws->height);
    Dispatch(model.Update(msg));
    dirty = dirty || model.ViewChangedBy(msg);
    return !quitting;
  }

  std::expected<void, Error> Loop() {
    Dispatch(model.Init());
    bool dirty = true;
    while (true) {
      auto batch = Wait(dirty);
      if (!batch && batch.error()) return std::unexpected(*batch.error());
      if (!batch) break;
      bool going = true;
      for (auto it = batch->begin(); going && it != batch->end(); ++it) going = Handle(*it, dirty);
      // After the messages: a tab they showed takes the news in the same frame.
      for (const Cmd& w : going ? answerable() : std::vector<Cmd>()) {
        Msg msg = w.Read();
        if (!msg.has_value()) watch(w);  // nothing new after all: it watches on
        if (going && msg.has_value()) going = Handle(msg, dirty);
      }
      if (!going) break;
      if (dirty && Steady::now() >= frameDue()) {
        if (auto w = Draw(); !w) return w;
        lastFrame = Steady::now();
        dirty = false;
      }
    }
    // The last frame stays visible when the program does not use the alternate screen; a
    // terminal that is already gone is no reason to fail a normal end.
    (void)Draw();
    return {};
  }
};

Program::Program(Model& model, Writer write, ProgramOptions options)
    : impl_(std::make_unique<Impl>(model, std::move(write), std::move(options))) {}

Program::~Program() {
  std::lock_guard lk(impl_->inbox->mu);
  impl_->inbox->closed = true;
  impl_->inbox->msgs.clear();
}

void Program::Send(Msg msg) { impl_->inbox->Push(std::move(msg)); }
void Program::Quit() { impl_->inbox->Quit(); }
void Program::Fail(Error error) { impl_->inbox->Fail(std::move(error)); }

std::expected<void, Error> Program::Run() {
  std::expected<void, Error> result;
  try {
    result = impl_->Loop();
  } catch (...) {
    result = std::unexpected(Error("uncaught exception: " + Describe(std::current_exception())));
  }
  impl_->Shutdown();
  return result;
}

bool Program::WorkersJoined() const { return impl_->workers.Joined(); }
int64_t Program::WorkersCreated() const { return impl_->workers.Created(); }

}  // namespace lapdeck::tui
