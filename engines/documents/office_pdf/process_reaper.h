// FolderReaper: a small watcher process that removes a private folder when
// the process that made it dies without removing it (killed by the client's
// deadline, say). It waits on a pipe whose only writer is this process;
// end of input means the owner is gone, and it then runs `rm -rf` on the
// folder after giving the owner's children a moment to die with it. An owner
// that cleans up itself ends the watcher on drop, without waiting.
//
// The watcher leads its own process group, so a kill of the owner's group
// does not take it along. Only async-signal-safe calls run between fork and
// exec. Used by one thread.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace quorvanta::documents::office_pdf {

class FolderReaper {
 public:
  FolderReaper() = default;
  // Starts watching `folder`; a failure to start leaves the reaper inactive
  // (the owner's own removal still runs).
  explicit FolderReaper(const std::filesystem::path& folder);
  ~FolderReaper();
  FolderReaper(FolderReaper&& other) noexcept;
  FolderReaper& operator=(FolderReaper&&) = delete;
  FolderReaper(const FolderReaper&) = delete;
  FolderReaper& operator=(const FolderReaper&) = delete;

  bool active() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int pipe_write_ = -1;
};

}  // namespace quorvanta::documents::office_pdf
