// The model-update-view runtime: messages, commands, the terminal's input events, and Run.
#include "tui/runtime.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>
#include <variant>

#include "tui/input.hpp"
#include "tui/program.hpp"
#include "tui/terminal.hpp"

namespace lapdeck::tui {

// Builds commands, signals and key messages as values, and ties the terminal to the update loop. A
// command is a kind plus a shared constant node filled just as that kind needs; the accessors test
// the kind before they touch the node, so a question to the wrong kind gets an empty answer. Run
// starts one thread that turns input bytes and signal numbers into messages for the Program, which
// runs on the caller's thread. At the end a byte on a pipe stops the input thread, which is joined
// before the terminal is restored.
struct Cmd::Node {
  std::function<Msg()> fn;
  std::vector<Cmd> children;
  std::chrono::nanoseconds delay{};
  std::function<Msg(Clock::time_point)> tick;
  std::shared_ptr<Signal> signal;
};

Cmd::Cmd(std::function<Msg()> fn) {
  // An empty function leaves the kind at None, so a Run command's function can be called
  // unchecked.
  if (!fn) return;
  kind_ = Kind::Run;
  Node n;
  n.fn = std::move(fn);
  node_ = std::make_shared<const Node>(std::move(n));
}

Cmd Cmd::Immediate(std::function<Msg()> fn) {
  Cmd c(std::move(fn));
  if (c) c.kind_ = Kind::Immediate;
  return c;
}

Msg Cmd::operator()() const {
  if ((kind_ == Kind::Run || kind_ == Kind::Immediate) && node_) return node_->fn();
  if (kind_ == Kind::Watch) {
    Signal::State& s = node_->signal->state();
    {
      std::unique_lock lk(s.mu);
      s.raisedCv.wait(lk, [&] { return s.raised; });
      // Cleared before the read, so a raise that arrives while it runs sets the flag again and is
      // kept for the next wait. The lock ends first too: fn may raise the same signal without a
      // deadlock.
      s.raised = false;
    }
    return node_->fn();
  }
  return {};
}

const std::shared_ptr<Signal>& Cmd::signal() const {
  // The accessor returns a reference, so other kinds need an object that outlives the call.
  static const std::shared_ptr<Signal> none;
  return kind_ == Kind::Watch ? node_->signal : none;
}

// Neither waits nor clears the raised flag, unlike operator(); that is left to the caller.
Msg Cmd::Read() const { return kind_ == Kind::Watch ? node_->fn() : Msg{}; }

const std::vector<Cmd>& Cmd::children() const {
  static const std::vector<Cmd> none;
  return kind_ == Kind::Batch ? node_->children : none;
}

std::chrono::nanoseconds Cmd::delay() const {
  return kind_ == Kind::Timer ? node_->delay : std::chrono::nanoseconds{};
}

Msg Cmd::Fire(Clock::time_point at) const { return kind_ == Kind::Timer ? node_->tick(at) : Msg{}; }

// Batch({A, none, Batch({B, C})}) holds A, B and C. One level of unpacking is enough, since a
// batch is made only here and its children are already flat.
Cmd Batch(std::vector<Cmd> cmds) {
  std::vector<Cmd> kept;
  kept.reserve(cmds.size());
  for (Cmd& c : cmds) {
    if (c.kind() == Cmd::Kind::Batch) {
      // Flattened: a batch inside a batch runs its commands just the same.
      for (const Cmd& inner : c.children()) kept.push_back(inner);
    } else if (c) {
      kept.push_back(std::move(c));
    }
  }
  if (kept.empty()) return Cmd();
  if (kept.size() == 1) return kept.front();
  Cmd b;
  b.kind_ = Cmd::Kind::Batch;
  Cmd::Node n;
  n.children = std::move(kept);
  b.node_ = std::make_shared<const Cmd::Node>(std::move(n));
  return b;
}

// Only stores the delay; no time is measured until the command is interpreted.
Cmd Tick(std::chrono::nanoseconds d, std::function<Msg(Clock::time_point)> fn) {
  Cmd t;
  if (!fn) return t;
  t.kind_ = Cmd::Kind::Timer;
  Cmd::Node n;
  n.delay = d;
  n.tick = std::move(fn);
  t.node_ = std::make_shared<const Cmd::Node>(std::move(n));
  return t;
}

Cmd Quit() {
  Cmd q;
  q.kind_ = Cmd::Kind::Quit;
  return q;
}

void Signal::Raise() {
  std::shared_ptr<Waker> waker;
  Steady::time_point due;
  {
    std::lock_guard lk(state_.mu);
    // A raise already waits for its answer, so further ones end here without a second wake.
    if (state_.raised) return;
    state_.raised = true;
    const auto now = Steady::now();
    state_.early = now < state_.nextDue;
    state_.raisedCv.notify_all();
    // The flag stays set even when nobody is woken: unarmed, held or without a waker, the raise
    // waits to be found in the state.
    if (!state_.armed || !state_.pace || !state_.waker) return;
    waker = state_.waker;
    // With nextDue 10 ms ahead the answer is due then; with nextDue past it is due now.
    due = std::max(now, state_.nextDue);
  }
  // Called without the lock, so Wake may lock this state itself; the copied pointer keeps the
  // waker alive meanwhile.
  waker->Wake(due);
}

void Signal::SetPace(std::optional<std::chrono::milliseconds> every) {
  std::lock_guard lk(state_.mu);
  state_.pace = every;
}

std::optional<Signal::Steady::time_point> Signal::NextAnswer() {
  std::lock_guard lk(state_.mu);
  if (!state_.pace) return std::nullopt;
  return state_.nextDue;
}

Cmd Watch(std::shared_ptr<Signal> signal, std::function<Msg()> read) {
  Cmd w;
  // Both parts are required here because operator() later uses them without a check.
  if (!signal || !read) return w;
  w.kind_ = Cmd::Kind::Watch;
  Cmd::Node n;
  n.fn = std::move(read);
  n.signal = std::move(signal);
  w.node_ = std::make_shared<const Cmd::Node>(std::move(n));
  return w;
}

std::string KeyMsg::String() const {
  std::string s = alt ? "alt+" : "";
  if (!name.empty()) return s + name;
  if (paste) return s + "[" + runes + "]";
  return s + runes;
}

namespace {

bool IsBaseKey(std::string_view n) {
  static constexpr std::array<std::string_view, 34> kBase{
      "enter", "tab",  "esc", "backspace", "delete", "insert", "up",  "down", "left",
      "right", "home", "end", "pgup",      "pgdown", "space",  "f1",  "f2",   "f3",
      "f4",    "f5",   "f6",  "f7",        "f8",     "f9",     "f10", "f11",  "f12",
      "f13",   "f14",  "f15", "f16",       "f17",    "f18",    "f19"};
  for (auto b : kBase) {
    if (n == b) return true;
  }
  return n == "f20";
}

// Whether `s` is one UTF-8 encoded character.
bool IsOneChar(std::string_view s) {
  if (s.empty()) return false;
  auto c = static_cast<unsigned char>(s[0]);
  size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
  return s.size() == len;
}

// Prefixes are stripped in this order, so "ctrl+shift+up" is a named key and "shift+ctrl+up" is
// not. A bare "space" is not one either, but "ctrl+space" is.
bool IsNamedKey(std::string_view n) {
  bool prefixed = false;
  for (std::string_view p : {"ctrl+", "shift+"}) {
    if (n.starts_with(p)) {
      n.remove_prefix(p.size());
      prefixed = true;
    }
  }
  if (prefixed && IsOneChar(n)) return true;  // "ctrl+a", "ctrl+]"
  return IsBaseKey(n) && (prefixed || n != "space");
}

}  // namespace

KeyMsg KeyFromName(const std::string& canonical) {
  KeyMsg k;
  std::string_view n = canonical;
  if (n.starts_with("alt+") && n.size() > 4) {
    k.alt = true;
    n.remove_prefix(4);
  }
  // Needs at least one character inside: "[a]" is a pasted "a", while "[]" and "[" stay typed
  // runes.
  if (n.size() > 2 && n.front() == '[' && n.back() == ']') {
    k.paste = true;
    k.runes = std::string(n.substr(1, n.size() - 2));
  } else if (IsNamedKey(n)) {
    k.name = std::string(n);
  } else {
    k.runes = std::string(n);
  }
  return k;
}

namespace {

// A terminal that reports no size (some serial lines, a bare pty) is drawn as 80 by 24.
void SendSize(Program& program, const Terminal& term) {
  auto size = term.Size();
  // A side of zero counts as no size, since the renderer draws nothing at such a size.
  if (!size || size->first <= 0 || size->second <= 0) {
    program.Send(WindowSizeMsg{80, 24});
  } else {
    program.Send(WindowSizeMsg{size->first, size->second});
  }
}

// Back from a stop: the modes again and, since the renderer forgets its frame on a size, the
// whole screen.
void ResumeAfterStop(Program& program, Terminal& term) {
  auto resumed = term.Resume();
  if (!resumed) {
    program.Fail(resumed.error());
  } else if (*resumed) {
    SendSize(program, term);
  }
}

// ctrl+z suspends, as it would in a cooked terminal, and ctrl+l draws the whole screen again,
// as in a shell or an editor (the renderer forgets its frame on a size); the model sees neither.
void Deliver(Program& program, Terminal& term, std::vector<InputEvent> events) {
  for (InputEvent& ev : events) {
    auto* k = std::get_if<KeyMsg>(&ev);
    if (k != nullptr && !k->alt && k->name == "ctrl+z") {
      term.Suspend();
      ResumeAfterStop(program, term);
      continue;
    }
    if (k != nullptr && !k->alt && k->name == "ctrl+l") {
      SendSize(program, term);
      continue;
    }
    // Unpacks the variant so that the message holds the concrete type, such as KeyMsg; As<KeyMsg>
    // would not find it inside an InputEvent.
    std::visit([&](auto& m) { program.Send(std::move(m)); }, ev);
  }
}

// Reads the terminal and the signal pipe until `wakeFd` becomes readable or the terminal goes.
void InputLoop(Program& program, Terminal& term, int wakeFd) {
  InputDecoder decoder;
  std::array<char, 4096> buf{};
  while (true) {
    std::array<pollfd, 3> fds{pollfd{term.InputFd(), POLLIN, 0}, pollfd{term.SignalFd(), POLLIN, 0},
                              pollfd{wakeFd, POLLIN, 0}};
    // Waits without limit unless the decoder holds something back; then a timeout lets Expire
    // deliver it.
    int timeout = decoder.Pending() ? static_cast<int>(kEscTimeout.count()) : -1;
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      program.Fail(Error(std::string("could not wait for input: ") + std::strerror(errno)));
      return;
    }
    if (n == 0) {
      Deliver(program, term, decoder.Expire());
      continue;
    }
    if (fds[2].revents != 0) return;
    if ((fds[1].revents & POLLIN) != 0) {
      unsigned char sig = 0;
      // Reads one signal number per byte until none is left. The descriptor must be non-blocking,
      // or the read after the last byte would hang.
      while (::read(term.SignalFd(), &sig, 1) == 1) {
        if (sig == SIGWINCH) {
          SendSize(program, term);
        } else if (sig == SIGTSTP) {
          term.Suspend();
          ResumeAfterStop(program, term);
        } else if (sig == SIGCONT) {
          ResumeAfterStop(program, term);
        } else if (sig == SIGINT) {
          // Fail and Quit do not leave this loop; it goes on until the wake byte arrives.
          program.Fail(Error("program was interrupted"));
        } else {
          program.Quit();  // SIGTERM ends like quit; after SIGHUP there is nobody to show
        }
      }
    }
    // Any event leads to a read, not just POLLIN: a hang-up must reach the end-of-file branch, or
    // poll would return at once for ever.
    if (fds[0].revents != 0) {
      ssize_t r = ::read(term.InputFd(), buf.data(), buf.size());
      if (r > 0) {
        Deliver(program, term, decoder.Feed(std::string_view(buf.data(), static_cast<size_t>(r))));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        program.Quit();  // the terminal is gone
        return;
      }
    }
  }
}

}  // namespace

std::expected<void, Error> Run(Model& model, Options options) {
  // Set first, so that a return before any worker exists reports true.
  if (options.workersJoined != nullptr) *options.workersJoined = true;
  auto opened = Terminal::Open(STDIN_FILENO, STDOUT_FILENO,
                               TerminalModes{options.altScreen, options.mouseCellMotion});
  if (!opened) return std::unexpected(Error::Wrap("could not open the terminal", opened.error()));
  Terminal& term = **opened;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    return std::unexpected(Error(std::string("could not make a pipe: ") + std::strerror(errno)));
  }
  std::expected<void, Error> result;
  bool joined = true;
  {
    std::thread input;
    // The terminal goes back to the user before onStop, however long that takes.
    auto giveBack = [&] {
      // Runs from onLoopEnd and again after Run; once joined, the thread is no longer joinable and
      // the second call does nothing.
      if (!input.joinable()) return;
      [[maybe_unused]] ssize_t w = ::write(wake[1], "x", 1);
      // Joined before Restore, because the input thread could otherwise resume the terminal's
      // modes after they were given back.
      input.join();
      term.Restore();
    };
    Program program(
        model, [&term](std::string_view bytes) { return term.Write(bytes); },
        ProgramOptions{.maxWorkers = kMaxWorkers,
                       .onLoopEnd = giveBack,
                       .onStop = std::move(options.onStop),
                       .joinTimeout = options.joinTimeout});
    // Queued before the input thread starts, so the size comes ahead of any key.
    SendSize(program, term);
    input = std::thread([&] { InputLoop(program, term, wake[0]); });
    result = program.Run();
    giveBack();
    joined = program.WorkersJoined();
  }
  ::close(wake[0]);
  ::close(wake[1]);
  term.Restore();
  if (options.workersJoined != nullptr) *options.workersJoined = joined;
  return result;
}

}  // namespace lapdeck::tui
