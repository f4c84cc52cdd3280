// Saving the preferences: the store the interface thread keeps, the writer
// thread "quorvanta-settings" that writes each changed snapshot in order, and
// the atomic save itself (temporary file, fsync, rename, fsync of the folder).
//
// The store belongs to the interface thread. The channel is the only object
// shared with the writer; the writer owns its path and its failure flag.
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/error/io_error.h"
#include "desktop/persist/settings_record.h"

namespace quorvanta::desktop::persist {

// An unbounded FIFO of snapshots with one sender side and one receiver.
class SnapshotChannel {
 public:
  // False once the channel is closed.
  bool send(SettingsRecord record);
  // The next snapshot; none once the channel is closed and drained.
  std::optional<SettingsRecord> receive();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<SettingsRecord> queue_;
  bool closed_ = false;
};

// Called by the writer when its saves start failing (false), and when one
// succeeds again after a failure (true); from the writer thread.
using SaveOutcomeSink = std::function<void(bool saved)>;

class SettingsStore {
 public:
  SettingsStore() = default;
  // Closes the channel and joins the writer, so a change queued just before
  // the store goes away is still written.
  ~SettingsStore();
  SettingsStore(SettingsStore&&) noexcept = default;
  SettingsStore& operator=(SettingsStore&& other) noexcept;

  std::shared_ptr<SnapshotChannel> writer;
  SettingsRecord last_sent;
  std::optional<std::thread> writer_thread;
  // "Couldn't save settings" is shown: set by the first failure, cleared by
  // the next save that succeeds.
  bool failure_reported = false;
};

// Offers a snapshot: sent only when it differs from the last one sent. True
// when the caller must show the save-failure text now: with no writer no
// save can succeed, and the text shows once.
bool queue_settings_save(SettingsStore& store, const SettingsRecord& snapshot);

// Closes the channel (the writer ends after the snapshots it holds) and hands
// out the writer thread for joining.
std::optional<std::thread> close_settings_writer(SettingsStore& store);

// Body of "quorvanta-settings".
void run_settings_writer(const std::filesystem::path& path, SnapshotChannel& channel,
                         const SaveOutcomeSink& on_outcome);

// Starts the writer thread; a store without a writer when the thread cannot
// be created.
void start_settings_writer(SettingsStore& store, const std::filesystem::path& path,
                           SaveOutcomeSink on_outcome);

// Writes the record atomically: the file holds either the old or the new
// complete text.
std::expected<void, core::IoError> save_settings(const std::filesystem::path& path,
                                                 const SettingsRecord& record);

}  // namespace quorvanta::desktop::persist
