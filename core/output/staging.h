// Staging primitives engines call to create their outputs inside the job's
// destination folder, and the permission bits staged entries inherit from
// the selected inputs.
//
// Staging belongs to one job on its worker thread; random names and
// exclusive creation keep concurrent jobs in one folder apart.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/output/staged_output.h"

namespace quorvanta::core {

// Creates `.quorvanta-XXXXXX-<pid>-<start>` (staging_owner.h) as a file
// (exclusive, read-write, with `mode`) or as a folder (mode 0700) in
// `folder`, after removing the staging there of jobs that were killed.
Result<StagedTempFile> create_staged_temp_file(const std::filesystem::path& folder, unsigned mode);

// Checks the deadline, then creates the staged file in the destination with
// the inherited file mode.
Result<StagedFile> stage_output_file(const JobContext& context, std::string_view format);

// Checks the deadline, then creates an empty staging folder with mode 0700.
Result<StagedOutputs> stage_output_directory(const JobContext& context);

// A non-empty relative path of ordinary components only.
Result<void> check_output_relative_path(const std::filesystem::path& path);

// Registers one file of a staged folder; returns where the engine writes it.
Result<std::filesystem::path> validate_staged_manifest(StagedOutputs& outputs,
                                                       const std::filesystem::path& relative,
                                                       std::string_view format,
                                                       OutputValidator validator);

// As validate_staged_manifest, for an engine that creates the file with
// openat in `folder_fd`: a descriptor of the file's folder in the staging
// folder, opened one component at a time from the staging folder without
// following links, so that every ancestor is known to be a real folder.
// Only the file's own name is inspected, relative to `folder_fd`.
Result<std::filesystem::path> validate_staged_manifest_at(StagedOutputs& outputs,
                                                          const std::filesystem::path& relative,
                                                          int folder_fd, std::string_view format,
                                                          OutputValidator validator);

// A private working folder (mode 0700), removed with its contents on drop,
// through a handle of the folder it was made in (staging_removal.h).
class PrivateTempFolder {
 public:
  // Without a handle, the path's parent is opened here.
  explicit PrivateTempFolder(std::filesystem::path path, platform::UniqueFd parent = {});
  ~PrivateTempFolder();
  PrivateTempFolder(PrivateTempFolder&& other) noexcept
      : path_(std::move(other.path_)), parent_(std::move(other.parent_)) {
    other.path_.clear();
  }
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(PrivateTempFolder&&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  platform::UniqueFd parent_;
};

// `prefix` plus 6 random characters inside `parent`, or inside the system's
// temporary folder when no parent is given.
std::expected<PrivateTempFolder, IoError> create_private_temp_folder(
    const std::filesystem::path* parent, std::string_view prefix);

// A job's private working folder in `folder` (a destination), named as
// staging is (`.quorvanta-XXXXXX-<pid>-<start>`, see staging_owner.h), so that
// the next job there removes it when this process is killed; the folder's
// stale staging is swept first.
std::expected<PrivateTempFolder, IoError> create_owned_working_folder(const std::filesystem::path& folder);

// The same in the system's temporary folder: a job's working files that
// the destination need not hold (it then needs room only for the output).
std::expected<PrivateTempFolder, IoError> create_owned_temp_folder();

inline constexpr std::string_view kOutputFolderGoneText =
    "The output folder is no longer there. Choose another folder and try again.";

// The failure of creating staging in `folder`: a folder that is gone says
// so (kOutputFolderGoneText).
Error staging_error(std::string_view operation, const std::filesystem::path& folder, IoError io);

enum class InheritedFor { File, Folder };

// The mode bits a staged file or a published folder takes from the inputs.
unsigned inherited_output_mode(std::span<const IntakeRecord> inputs, InheritedFor target);

// The process's umask, read without changing it (0022 when it cannot be read).
unsigned process_umask();

// The mode a published file has: what a file created with the inherited
// mode gets under the umask, whatever folder or file it was written in.
unsigned published_file_mode(std::span<const IntakeRecord> inputs);

}  // namespace quorvanta::core
