/*
 * Starts threads that carry a full name in thread-local storage and a shortened one in the kernel.
 * Both spawn functions move the name and body into the new thread, which names itself before
 * running the body, while the spawner sets the kernel name as well. StackThread owns a pthread
 * handle, and joinable_ says whether a join is still owed.
 */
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
    // Taken before full_name is moved into the closure below.
    const std::string kernel_name = kernel_thread_name(full_name);
    std::thread thread([name = std::move(full_name), body = std::move(body)] {
      set_current_thread_name(name);
      body();
    });
    // Named from here too, so the name shows before the thread first runs.
    pthread_setname_np(thread.native_handle(), kernel_name.c_str());
    return thread;
  } catch (const std::system_error& e) {
    // A zero code would read as success, so EAGAIN stands in for it.
    const int errnum = e.code().value() != 0 ? e.code().value() : EAGAIN;
    return std::unexpected(core::IoError::from_errno(errnum));
  }
}

StackThread::StackThread(StackThread&& other) noexcept
    : handle_(other.handle_), joinable_(other.joinable_) {
  other.joinable_ = false;
}

StackThread& StackThread::operator=(StackThread&& other) noexcept {
  if (this != &other) {
    // Waits for the thread held so far, whose handle would otherwise be lost; the assignment can
    // therefore block.
    join();
    handle_ = other.handle_;
    joinable_ = other.joinable_;
    other.joinable_ = false;
  }
  return *this;
}

StackThread::~StackThread() { join(); }

void StackThread::join() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_join(handle_, nullptr);
}

namespace {

struct StackThreadStart {
  std::string name;
  std::function<void()> body;
};

void* run_stack_thread(void* arg) {
  // Owns the start block from here on, so the name and body are freed when the thread function
  // returns.
  const std::unique_ptr<StackThreadStart> start(static_cast<StackThreadStart*>(arg));
  set_current_thread_name(start->name);
  start->body();
  return nullptr;
}

}  // namespace

std::expected<StackThread, core::IoError> spawn_named_thread_with_stack(
    std::string full_name, std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return std::unexpected(core::IoError::from_errno(rc));
  rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc != 0) {
    pthread_attr_destroy(&attr);
    return std::unexpected(core::IoError::from_errno(rc));
  }
  const std::string kernel_name = kernel_thread_name(full_name);
  auto start = std::make_unique<StackThreadStart>(StackThreadStart{std::move(full_name), std::move(body)});
  // Stays not joinable until pthread_create succeeds, so on failure its destructor joins nothing
  // and `start` frees the block.
  StackThread thread;
  rc = pthread_create(&thread.handle_, &attr, &run_stack_thread, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(core::IoError::from_errno(rc));
  // The thread may already have deleted the block, so `start` must not be dereferenced after
  // pthread_create succeeds.
  start.release();  // the thread owns it now
  thread.joinable_ = true;
  pthread_setname_np(thread.handle_, kernel_name.c_str());
  return thread;
}

}  // namespace quorvanta::platform
