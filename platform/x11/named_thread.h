// Starting threads that carry a `quorvanta-<role>` name.
//
// The kernel keeps at most 15 bytes of a thread name; the thread is given
// the name cut to that length. Thread-safe.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace quorvanta::platform {

// Starts `body` on a new thread named `name`; the failure is the system
// error text.
std::expected<std::thread, std::string> spawn_named_thread(std::string_view name,
                                                           std::function<void()> body);

}  // namespace quorvanta::platform
