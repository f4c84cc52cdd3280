/*
 * Starts a thread that names itself before running its body, and returns a failed spawn as text
 * instead of an exception.
 */
#include "platform/x11/named_thread.h"

#include <pthread.h>

#include <system_error>

namespace quorvanta::platform {

std::expected<std::thread, std::string> spawn_named_thread(std::string_view name,
                                                           std::function<void()> body) {
  // "quorvanta-x11-gesture" becomes "quorvanta-x11-g"; Linux rejects longer names outright instead
  // of cutting them.
  std::string kernel_name(name.substr(0, 15));
  try {
    return std::thread([kernel_name = std::move(kernel_name), body = std::move(body)] {
      pthread_setname_np(pthread_self(), kernel_name.c_str());
      body();
    });
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace quorvanta::platform
