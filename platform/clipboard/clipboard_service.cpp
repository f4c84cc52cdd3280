#include "platform/clipboard/clipboard_service.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "platform/clipboard/wayland_clipboard.h"
#include "platform/clipboard/x11_clipboard.h"
#include "platform/files/unique_fd.h"
#include "platform/process/named_thread.h"

namespace quorvanta::platform {
namespace {

constexpr std::size_t kPendingRequests = 16;

struct SetText {
  std::string text;
  std::promise<std::expected<void, std::string>> reply;
};
struct SetPaths {
  std::vector<std::filesystem::path> paths;
  std::promise<std::expected<ClipboardPathsOutcome, std::string>> reply;
};
using ClipboardRequest = std::variant<SetText, SetPaths>;

// The request channel, bounded to 16 pending requests. A pipe wakes the
// service thread, which may also be waiting for the display server.
class RequestChannel {
 public:
  static std::shared_ptr<RequestChannel> create() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    auto channel = std::make_shared<RequestChannel>();
    channel->wake_read_ = UniqueFd(fds[0]);
    channel->wake_write_ = UniqueFd(fds[1]);
    return channel;
  }

  // False when the service has ended or the queue stayed full past `timeout`.
  bool send(ClipboardRequest request, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!space_.wait_for(lock, timeout, [&] { return ended_ || queue_.size() < kPendingRequests; })) return false;
    if (ended_) return false;
    queue_.push_back(std::move(request));
    wake();
    return true;
  }

  // The last handle is gone.
  void close_senders() {
    std::lock_guard lock(mutex_);
    senders_closed_ = true;
    wake();
  }

  // The service thread has ended: later sends fail at once.
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    queue_.clear();
    space_.notify_all();
  }

  // The next request; nothing while the queue is empty; `closed` when every
  // handle is gone and nothing is left.
  std::optional<ClipboardRequest> take(bool* closed) {
    std::lock_guard lock(mutex_);
    char drain[64];
    while (::read(wake_read_.get(), drain, sizeof drain) > 0) {
    }
    *closed = senders_closed_ && queue_.empty();
    if (queue_.empty()) return std::nullopt;
    ClipboardRequest request = std::move(queue_.front());
    queue_.pop_front();
    space_.notify_one();
    if (!queue_.empty()) wake();
    return request;
  }

  int wake_descriptor() const { return wake_read_.get(); }

  // Set by the service thread once it has closed its clipboard connection.
  std::shared_future<void> finished() const { return finished_future_; }
  void mark_finished() { finished_.set_value(); }

 private:
  void wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_.get(), &byte, 1);
  }

  std::mutex mutex_;
  std::condition_variable space_;
  std::deque<ClipboardRequest> queue_;
  bool senders_closed_ = false;
  bool ended_ = false;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::promise<void> finished_;
  std::shared_future<void> finished_future_ = finished_.get_future().share();
};

void serve(ClipboardBackend& backend, ClipboardRequest request) {
  if (auto* text = std::get_if<SetText>(&request)) {
    auto written = backend.set_text(text->text);
    text->reply.set_value(written ? std::expected<void, std::string>()
                                  : std::unexpected(fmt::format("write clipboard: {}", written.error())));
  } else if (auto* paths = std::get_if<SetPaths>(&request)) {
    paths->reply.set_value(copy_paths_to_clipboard(backend, paths->paths));
  }
}

void clipboard_service_main(ClipboardOpener opener, ClipboardOptions options, std::shared_ptr<RequestChannel> channel,
                            std::promise<std::expected<void, std::string>> started) {
  auto backend = opener(options);
  if (!backend) {
    channel->end();
    channel->mark_finished();
    started.set_value(std::unexpected(fmt::format("No clipboard is available in this session: {}", backend.error())));
    return;
  }
  started.set_value({});
  for (;;) {
    bool closed = false;
    while (auto request = channel->take(&closed)) serve(**backend, std::move(*request));
    if (closed) break;
    pollfd fds[2] = {{channel->wake_descriptor(), POLLIN, 0}, {(*backend)->wait_descriptor(), POLLIN, 0}};
    ::poll(fds, (*backend)->wait_descriptor() >= 0 ? 2 : 1, -1);
    if (!(*backend)->dispatch()) break;  // the display server went away
  }
  channel->end();
  backend->reset();
  channel->mark_finished();
}

std::expected<std::unique_ptr<ClipboardBackend>, std::string> open_default(const ClipboardOptions& options) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return open_wayland_clipboard(options);
  return open_x11_clipboard(options);
}

// Waits for a reply within the timeout; the stop text when none comes.
template <class T>
std::expected<T, std::string> await_reply(std::future<std::expected<T, std::string>>& reply,
                                          std::chrono::milliseconds timeout) {
  if (reply.wait_for(timeout) != std::future_status::ready) return std::unexpected(std::string(kClipboardStoppedText));
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kClipboardStoppedText));
  }
}

}  // namespace

// Held by every handle; its end (the last handle gone) ends the service.
struct ClipboardService::Shared {
  Shared(std::shared_ptr<RequestChannel> channel, ClipboardOptions options)
      : channel(std::move(channel)), options(options) {}
  // The last handle ends the service and gives its thread a bounded time to
  // close the connection, so that a program leaving right after its last
  // copy does not tear down what the thread still uses.
  ~Shared() {
    channel->close_senders();
    channel->finished().wait_for(options.timeout);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  std::shared_ptr<RequestChannel> channel;
  ClipboardOptions options;
};

std::expected<ClipboardService, std::string> start_clipboard_service_with(ClipboardOpener opener,
                                                                          ClipboardOptions options) {
  auto channel = RequestChannel::create();
  if (!channel) return std::unexpected(fmt::format("start clipboard service: {}", core::IoError::from_errno(errno).message()));
  auto started = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto answer = started->get_future();
  auto thread = spawn_named_thread("quorvanta-clipboard", [opener = std::move(opener), options, channel, started] {
    clipboard_service_main(opener, options, channel, std::move(*started));
  });
  if (!thread) return std::unexpected(fmt::format("start clipboard service: {}", thread.error().message()));
  thread->detach();
  // Opening includes the display handshake, itself bounded by the timeout.
  if (answer.wait_for(options.timeout * 2) != std::future_status::ready) {
    return std::unexpected(std::string(kClipboardStartStoppedText));
  }
  std::expected<void, std::string> result;
  try {
    result = answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kClipboardStartStoppedText));
  }
  if (!result) return std::unexpected(result.error());
  return ClipboardService(std::make_shared<ClipboardService::Shared>(std::move(channel), options));
}

std::expected<ClipboardService, std::string> start_clipboard_service(ClipboardOptions options) {
  return start_clipboard_service_with(open_default, options);
}

std::expected<void, std::string> clipboard_service_request(const ClipboardService& service, std::string text) {
  const auto& shared = *service.shared();
  SetText request{std::move(text), {}};
  auto reply = request.reply.get_future();
  if (!shared.channel->send(std::move(request), shared.options.timeout)) {
    return std::unexpected(std::string(kClipboardStoppedText));
  }
  return await_reply(reply, shared.options.timeout);
}

std::expected<ClipboardPathsOutcome, std::string> clipboard_service_copy_paths(const ClipboardService& service,
                                                                               std::vector<std::filesystem::path> paths) {
  const auto& shared = *service.shared();
  SetPaths request{std::move(paths), {}};
  auto reply = request.reply.get_future();
  if (!shared.channel->send(std::move(request), shared.options.timeout)) {
    return std::unexpected(std::string(kClipboardStoppedText));
  }
  return await_reply(reply, shared.options.timeout * 2);
}

}  // namespace quorvanta::platform
