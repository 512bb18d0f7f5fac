// Command plumbing: running an OpenF1 load off the update loop and answering a message.
#pragma once

#include <utility>
#include <vector>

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

}  // namespace lapdeck::ui
