#include "tui/program.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <queue>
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

}  // namespace

struct Program::Impl {
  Model& model;
  Writer write;
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  Timers timers{inbox};
  Renderer renderer;
  bool quitting = false;

  Impl(Model& m, Writer w) : model(m), write(std::move(w)) {}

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
    }
  }

  // A thread per command: a command may block for ever without holding up any other.
  void Spawn(const Cmd& cmd) {
    std::shared_ptr<Inbox> box = inbox;
    try {
      std::thread([box, cmd] {
        try {
          box->Push(cmd());
        } catch (...) {
          box->Fail(Error("a command failed: " + Describe(std::current_exception())));
        }
      }).detach();
    } catch (const std::system_error& e) {
      box->Fail(Error(std::string("could not start a command: ") + e.what()));
    }
  }

  std::expected<void, Error> Draw() {
    std::string bytes = renderer.Render(model.View());
    if (bytes.empty()) return {};
    return write(bytes);
  }

  std::expected<void, Error> Loop() {
    Dispatch(model.Init());
    bool dirty = true;
    auto lastFrame = Steady::now() - kMinFrameInterval;
    while (true) {
      std::deque<Msg> batch;
      {
        std::unique_lock lk(inbox->mu);
        auto ready = [&] { return !inbox->msgs.empty() || inbox->quit || inbox->failure; };
        if (dirty) {
          inbox->cv.wait_until(lk, lastFrame + kMinFrameInterval, ready);
        } else {
          inbox->cv.wait(lk, ready);
        }
        if (inbox->failure) return std::unexpected(*inbox->failure);
        if (inbox->quit) break;
        batch.swap(inbox->msgs);
      }
      for (const Msg& msg : batch) {
        if (const auto* ws = As<WindowSizeMsg>(msg)) renderer.Resize(ws->width, ws->height);
        Dispatch(model.Update(msg));
        dirty = true;
        if (quitting) break;
      }
      if (quitting) break;
      if (dirty && Steady::now() >= lastFrame + kMinFrameInterval) {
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

Program::Program(Model& model, Writer write)
    : impl_(std::make_unique<Impl>(model, std::move(write))) {}

Program::~Program() {
  {
    std::lock_guard lk(impl_->inbox->mu);
    impl_->inbox->closed = true;
    impl_->inbox->msgs.clear();
  }
  impl_->timers.Stop();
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
  {
    std::lock_guard lk(impl_->inbox->mu);
    impl_->inbox->closed = true;
    impl_->inbox->msgs.clear();
  }
  impl_->timers.Stop();
  return result;
}

}  // namespace lapdeck::tui
