// The message of a window that is not built yet: the few requests the shell
// itself sends it (close, escape, focus moves, selection moves, keys, ticks,
// window events), plus a free-form action from its placeholder view. Each
// such window instantiates it with a tag of its own, so the messages of two
// windows never mix. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "desktop/ui/window.h"

namespace quorvanta::desktop::ui {

template <class Tag>
struct WindowMessage {
  enum class Kind : std::uint8_t {
    Close, Escape, FocusNext, FocusPrevious, MoveSelection, Key, Tick, WindowEvent, Action,
  };
  WindowMessage() = default;
  explicit WindowMessage(Kind k, std::string text = {}) : kind(k), detail(std::move(text)) {}

  Kind kind = Kind::Action;
  int delta = 0;
  ui::Key key;
  std::uint32_t modifiers = 0;
  std::string detail;
  bool operator==(const WindowMessage&) const = default;
};

}  // namespace quorvanta::desktop::ui
