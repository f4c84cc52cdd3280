#include "platform/process/named_thread.h"

#include <pthread.h>

#include <cerrno>
#include <system_error>

namespace quorvanta::platform {

namespace {

constexpr std::size_t kKernelNameBytes = 15;

thread_local std::string g_thread_name;

}  // namespace

std::string kernel_thread_name(std::string_view full_name) {
  return std::string(full_name.substr(0, kKernelNameBytes));
}

void set_current_thread_name(std::string_view full_name) {
  g_thread_name = std::string(full_name);
  pthread_setname_np(pthread_self(), kernel_thread_name(full_name).c_str());
}

const std::string& current_thread_name() { return g_thread_name; }

std::expected<std::thread, core::IoError> spawn_named_thread(std::string full_name,
                                                       std::function<void()> body) {
  try {
    const std::string kernel_name = kernel_thread_name(full_name);
    std::thread thread([name = std::move(full_name), body = std::move(body)] {
      set_current_thread_name(name);
      body();
    });
    // Named from here too, so the name shows before the thread first runs.
    pthread_setname_np(thread.native_handle(), kernel_name.c_str());
    return thread;
  } catch (const std::system_error& e) {
    const int errnum = e.code().value() != 0 ? e.code().value() : EAGAIN;
    return std::unexpected(core::IoError::from_errno(errnum));
  }
}

}  // namespace quorvanta::platform
