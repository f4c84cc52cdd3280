// Subscriptions: long-lived sources of messages (clocks, channels of
// events). The runtime compares the set `subscriptions` returns after every
// update by identity: new identities start, vanished ones stop, kept ones
// keep running. Values; the start function runs on the interface thread.
#pragma once

#include <functional>
#include <string>

#include "desktop/ui/sender.h"

namespace quorvanta::desktop::ui {

template <class Msg>
struct Subscription {
  std::string identity;
  // Starts the source, which sends through the sender from any thread;
  // returns the function that stops it (called on the interface thread).
  std::function<std::function<void()>(Sender<Msg>)> start;
};

}  // namespace quorvanta::desktop::ui
