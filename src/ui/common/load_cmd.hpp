// Command plumbing: running an OpenF1 load off the update loop and answering a message.
#pragma once

#include <utility>
#include <vector>

#include "api/pacing.hpp"
#include "tui/runtime.hpp"

namespace lapdeck::ui {

// A load command: runs `load` (returning a Result of records) off the update loop and answers
// `msg`, already tagged with what was asked for, with the records in its `list` field or the
// failure in its `err` field.
template <class M, class T, class Load>
tui::Cmd loadCmd(M msg, std::vector<T> M::*list, Load load) {
  return tui::Cmd([msg = std::move(msg), list, load = std::move(load)]() -> tui::Msg {
    M answer = msg;
    auto r = load();
    if (r) {
      answer.*list = std::move(*r);
    } else {
      answer.err = r.error();
    }
    return answer;
  });
}

// The same command whose OpenF1 requests are for `screen`, so that the pacing can put the screen
// on view first: every command it runs off the update loop (a batch's too) carries the tag.
inline tui::Cmd forScreen(int screen, tui::Cmd cmd) {
  if (cmd.kind() == tui::Cmd::Kind::Batch) {
    std::vector<tui::Cmd> tagged;
    for (const tui::Cmd& c : cmd.children()) tagged.push_back(forScreen(screen, c));
    return tui::Batch(std::move(tagged));
  }
  if (cmd.kind() != tui::Cmd::Kind::Run) return cmd;
  return tui::Cmd([screen, cmd]() -> tui::Msg {
    api::ScreenScope scope(screen);
    return cmd();
  });
}

}  // namespace lapdeck::ui
