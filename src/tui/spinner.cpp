// A spinner: a row of frames that advances on its own ticks only.
#include "tui/spinner.hpp"

#include <atomic>
#include <limits>
#include <utility>

namespace lapdeck::tui {

namespace {

std::atomic<int> gNextSpinnerId{1};

}  // namespace

Spinner::Spinner(std::vector<std::string> frames, std::chrono::nanoseconds interval, Style style)
    : frames_(std::move(frames)),
      interval_(interval),
      style_(std::move(style)),
      id_(gNextSpinnerId.fetch_add(1)) {}

Cmd Spinner::Tick() const {
  int id = id_, tag = tag_;
  return Cmd::Immediate([id, tag] { return Msg(SpinnerTickMsg{id, Clock::now(), tag}); });
}

Cmd Spinner::Update(const Msg& msg) {
  const auto* tick = As<SpinnerTickMsg>(msg);
  // Identity 0 belongs to default-constructed spinners, which never schedule ticks.
  if (tick == nullptr || id_ == 0 || tick->id != id_) return {};
  if (tick->tag > 0 && tick->tag != tag_) return {};
  if (!frames_.empty()) frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
  // Past INT_MAX ticks (years at 12 a second) the tag starts again at 1, never at 0.
  tag_ = tag_ == std::numeric_limits<int>::max() ? 1 : tag_ + 1;
  int id = id_, tag = tag_;
  return tui::Tick(interval_, [id, tag](Clock::time_point at) {
    return Msg(SpinnerTickMsg{id, at, tag});
  });
}

std::string Spinner::View() const {
  if (frames_.empty()) return {};
  return style_.Render(FoldGlyphs(frames_[static_cast<std::size_t>(frame_)]));
}

}  // namespace lapdeck::tui
