// Threads named "quorvanta-<role>".
//
// The kernel keeps at most 15 bytes of a thread's name; the full name is kept
// in our own bookkeeping and read back with current_thread_name() on the
// thread itself. Thread-safe.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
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

// A thread started with its own stack size. std::thread cannot set one, so
// this one is a pthread. It must be joined before it is destroyed; a
// destructor that finds it still joinable joins it.
class StackThread {
 public:
  StackThread() = default;
  StackThread(StackThread&& other) noexcept;
  StackThread& operator=(StackThread&& other) noexcept;
  StackThread(const StackThread&) = delete;
  StackThread& operator=(const StackThread&) = delete;
  ~StackThread();

  bool joinable() const { return joinable_; }
  void join();

 private:
  friend std::expected<StackThread, core::IoError> spawn_named_thread_with_stack(
      std::string full_name, std::size_t stack_bytes, std::function<void()> body);
  pthread_t handle_{};
  bool joinable_ = false;
};

// spawn_named_thread with a stack of `stack_bytes` (a name of its own, so
// that spawn_named_thread stays a single function callers can pass around).
// The thread names itself through set_current_thread_name before running
// `body`; `body` must not throw.
std::expected<StackThread, core::IoError> spawn_named_thread_with_stack(
    std::string full_name, std::size_t stack_bytes, std::function<void()> body);

}  // namespace quorvanta::platform
