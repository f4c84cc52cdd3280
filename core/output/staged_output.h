// Staged outputs: what an engine writes before the framework validates and
// publishes it. A staged file or a staged folder is a hidden `.quorvanta-`
// entry in the job's destination folder, removed when the value is dropped
// without being published, so a failed job leaves nothing behind: it is
// removed through a handle of the folder it was made in, wherever that folder
// has been renamed meanwhile.
//
// Values are move-only and belong to one job on one worker thread.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/job/engine_limits.h"
#include "core/job/limits.h"
#include "core/output/output_validator.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {

// A staged temporary file: its absolute path and an open read-write handle.
// Unlinked on destruction unless released.
class StagedTempFile {
 public:
  StagedTempFile() = default;
  // `folder` is a handle of the file's folder (staging_removal.h); without
  // one, the folder is opened by the path's parent here.
  StagedTempFile(std::filesystem::path path, platform::UniqueFd fd, platform::UniqueFd folder = {});
  ~StagedTempFile();
  StagedTempFile(StagedTempFile&&) noexcept;
  StagedTempFile& operator=(StagedTempFile&&) noexcept;

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // Closes the handle and forgets the file: it now belongs to someone else.
  void release();
  // Closes the handle, keeping the unlink duty.
  void close_handle() { fd_.reset(); }

 private:
  void remove();
  std::filesystem::path path_;
  platform::UniqueFd fd_;
  platform::UniqueFd folder_;
  bool owned_ = false;
};

struct StagedFile {
  OutputValidator validator = BuiltInValidator{};
  StagedTempFile file;
  std::string format;  // output format id, e.g. "png"
};

struct ManifestEntry {
  std::filesystem::path path;  // relative to the staging folder
  OutputValidator validator;
  std::string format;
};

struct OutputLimits {
  IntakeLimits intake;
  EngineLimits engine;
};

// A staged folder with the manifest of every file the engine put into it.
// Removed recursively, links not followed, on destruction unless kept.
class StagedOutputs {
 public:
  StagedOutputs() = default;
  // `folder` is a handle of the folder `root` lies in; without one, it is
  // opened by the root's parent here.
  StagedOutputs(std::filesystem::path root, OutputLimits limits, platform::UniqueFd folder = {});
  ~StagedOutputs();
  StagedOutputs(StagedOutputs&&) noexcept;
  StagedOutputs& operator=(StagedOutputs&&) noexcept;

  std::vector<ManifestEntry> entries;
  OutputLimits limits;
  // How many of the files may be validated at once; 0 for the usual four.
  // An engine whose checks are small and cost processor time raises it.
  std::size_t validation_threads = 0;

  const std::filesystem::path& root() const { return root_; }
  // Stops the automatic removal; the caller takes the folder over.
  void keep() { owned_ = false; }

  // Whether `entries` already names `relative`, as bytes or by components.
  // Answers from an index over the entries, so that staging many thousands
  // of files (an extracted archive) stays linear.
  bool has_entry(const std::filesystem::path& relative);

 private:
  void remove();
  std::filesystem::path root_;
  platform::UniqueFd folder_;
  bool owned_ = false;
  std::unordered_set<std::string> entry_keys_;  // one key per indexed entry
  std::size_t indexed_ = 0;                      // entries already in entry_keys_
};

}  // namespace quorvanta::core
