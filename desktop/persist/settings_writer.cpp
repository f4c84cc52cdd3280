/*
 * Saves settings snapshots on a background thread so that the caller does not wait for the disk.
 * queue_settings_save puts changed records on a SnapshotChannel, and run_settings_writer takes
 * them off in order and passes each to save_settings, which writes a temporary file and renames it
 * over the real one. Shutting down means closing the channel first and joining the thread second;
 * snapshots already queued are still written in between.
 */
#include "desktop/persist/settings_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace quorvanta::desktop::persist {
namespace {

using core::IoError;
using core::IoErrorKind;
using IoResult = std::expected<void, IoError>;

// Together with the process id this makes names such as settings.json.4242-0.tmp, then 4242-1,
// distinct between saves.
std::atomic<std::uint64_t> g_temp_counter{0};
constexpr int kTempNameAttempts = 128;

// Owns a descriptor; closes it on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Can be called repeatedly: the descriptor is set to -1, so the destructor will not close a
  // number that another thread may have been given since.
  int reset() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

IoResult create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  return {};
}

// A write may take only part of the text: if 6 of 10 bytes go out, the loop continues with the
// last 4. A result of zero is an error, as retrying could loop forever.
IoResult write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

IoResult sync_folder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(IoError::from_errno(errno));
  if (::fsync(dir.get()) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult write_temporary(int fd, const std::string& text, const std::filesystem::path& temp,
                         const std::filesystem::path& path) {
  if (auto written = write_all(fd, text); !written) return written;
  // The content must reach the disk before the rename; otherwise a crash could leave the real name
  // pointing at an incomplete file.
  if (::fsync(fd) != 0) return std::unexpected(IoError::from_errno(errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

}  // namespace

bool SnapshotChannel::send(SettingsRecord record) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(record));
  }
  ready_.notify_one();
  return true;
}

// Closing does not discard work: none is returned only once the channel is closed and the queue is
// empty.
std::optional<SettingsRecord> SnapshotChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  SettingsRecord record = std::move(queue_.front());
  queue_.pop_front();
  return record;
}

void SnapshotChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

// Waits for the queued saves to finish. Destroying a std::thread that is still joinable would end
// the process.
SettingsStore::~SettingsStore() {
  if (auto thread = close_settings_writer(*this); thread && thread->joinable()) thread->join();
}

SettingsStore& SettingsStore::operator=(SettingsStore&& other) noexcept {
  if (this != &other) {
    // This store's own thread must be finished before it is replaced, for the same reason as in
    // the destructor.
    if (auto thread = close_settings_writer(*this); thread && thread->joinable()) thread->join();
    writer = std::move(other.writer);
    last_sent = std::move(other.last_sent);
    writer_thread = std::move(other.writer_thread);
    other.writer_thread.reset();
    failure_reported = other.failure_reported;
  }
  return *this;
}

// Returns true only the first time a changed snapshot cannot be handed to a writer, so the caller
// can report it once. An unchanged snapshot returns false without being queued.
bool queue_settings_save(SettingsStore& store, const SettingsRecord& snapshot) {
  if (snapshot == store.last_sent) return false;
  store.last_sent = snapshot;
  if (store.writer && store.writer->send(snapshot)) return false;
  if (store.failure_reported) return false;
  store.failure_reported = true;
  return true;
}

// The caller receives the thread and has to join it. The explicit reset is needed because a
// moved-from optional still holds a value; after it, a second call returns none.
std::optional<std::thread> close_settings_writer(SettingsStore& store) {
  if (store.writer) store.writer->close();
  store.writer.reset();
  std::optional<std::thread> thread = std::move(store.writer_thread);
  store.writer_thread.reset();
  return thread;
}

void run_settings_writer(const std::filesystem::path& path, SnapshotChannel& channel,
                         const SaveOutcomeSink& on_outcome) {
  bool failing = false;
  while (auto snapshot = channel.receive()) {
    const bool saved = save_settings(path, *snapshot).has_value();
    // Only changes of state are reported: saves that go ok, fail, fail, ok call the sink with
    // false and then true, on the writer thread.
    if (saved != failing) continue;
    failing = !saved;
    if (on_outcome) on_outcome(saved);
  }
}

void start_settings_writer(SettingsStore& store, const std::filesystem::path& path,
                           SaveOutcomeSink on_outcome) {
  auto channel = std::make_shared<SnapshotChannel>();
  try {
    // The thread shares ownership of the channel, so it can drain the queue after the store has
    // dropped its pointer.
    store.writer_thread.emplace([channel, path, on_outcome = std::move(on_outcome)] {
      ::pthread_setname_np(::pthread_self(), "quorvanta-setti");  // kernel keeps 15 bytes
      run_settings_writer(path, *channel, on_outcome);
    });
    store.writer = std::move(channel);
  } catch (const std::system_error&) {
    store.writer.reset();
    store.writer_thread.reset();
  }
}

std::expected<void, IoError> save_settings(const std::filesystem::path& path,
                                           const SettingsRecord& record) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return std::unexpected(IoError(IoErrorKind::Other, "Settings folder unavailable"));
  if (auto made = create_folders(folder); !made) return made;

  std::filesystem::path temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && raw_fd < 0; ++attempt) {
    const std::uint64_t n = g_temp_counter.fetch_add(1);
    temp = path;
    temp += "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
    // O_EXCL refuses an existing name, and EEXIST leads to the next number. Mode 0600 carries over
    // to settings.json through the rename.
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (raw_fd < 0 && errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
  }
  if (raw_fd < 0) return std::unexpected(IoError(IoErrorKind::AlreadyExists, "No unused settings temporary name"));

  Fd fd(raw_fd);
  auto written = write_temporary(fd.get(), settings_file_text(record), temp, path);
  // Up to this point the old settings.json is untouched, so a failure only has to remove the
  // temporary file.
  if (!written) {
    fd.reset();
    ::unlink(temp.c_str());
    return written;
  }
  fd.reset();
  // The rename is durable only once the folder's entry is on disk.
  return sync_folder(folder);
}

}  // namespace quorvanta::desktop::persist
