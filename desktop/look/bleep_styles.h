// The bleep editor's Start and End fields' input. Pure; interface thread
// (views build it).
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace quorvanta::desktop::look {

// A time field's input: the typed text and whether it is the Start field.
template <class Msg, class Make>
std::function<Msg(std::string)> bleep_time_input(bool is_start, Make make) {
  return [is_start, make](std::string text) -> Msg { return make(std::move(text), is_start); };
}

}  // namespace quorvanta::desktop::look
