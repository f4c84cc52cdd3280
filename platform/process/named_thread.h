// Threads named "quorvanta-<role>".
//
// The kernel keeps at most 15 bytes of a thread's name; the full name is kept
// in our own bookkeeping and read back with current_thread_name() on the
// thread itself. Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/error/io_error.h"
#include "core/error/result.h"

namespace quorvanta::platform {

// The kernel's form of a thread name: its first 15 bytes.
std::string kernel_thread_name(std::string_view full_name);

// Names the calling thread: the kernel gets the truncated form, our own
// bookkeeping the full name.
void set_current_thread_name(std::string_view full_name);

// The full name given to the calling thread, or "" when it was never named.
const std::string& current_thread_name();

// Starts a thread that names itself `full_name` before running `body`. A
// thread the system refuses to create is an I/O error with the system's text.
std::expected<std::thread, core::IoError> spawn_named_thread(std::string full_name,
                                                       std::function<void()> body);

}  // namespace quorvanta::platform
