/*
 * Creates the hidden files and folders a job works in, registers the files of a staged folder, and
 * derives permission bits from the inputs. Creation opens a handle of the parent folder, tries
 * random names relative to it, and passes that handle on to the returned owner for the later
 * removal. Registration checks a relative path's form, then the limits, then what already lies on
 * the disk, and finally refuses duplicates before adding to the manifest. Owner-tagged staging is
 * preceded by a sweep of the folder for stale entries.
 */
#include "core/output/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

#include "core/output/staging_name.h"
#include "core/output/staging_owner.h"
#include "core/output/staging_removal.h"
#include "platform/files/syscalls.h"

namespace quorvanta::core {
namespace {

// Bounds the search for a free name: each name already taken costs one attempt, and after the last
// one the caller gets AlreadyExists instead of an endless loop.
constexpr int kNameAttempts = 65536;
constexpr std::string_view kStagingPrefix = ".quorvanta-";

IoError too_many_temporary_files() {
  return IoError(IoErrorKind::AlreadyExists, "too many temporary files exist");
}

// A folder's handle, and what its failure to open is.
std::expected<platform::UniqueFd, IoError> folder_handle(const std::filesystem::path& folder) {
  platform::UniqueFd handle = open_staging_folder_handle(folder);
  // errno still has to be the one left by the failed open, so no other call may come in between.
  if (!handle.valid()) return std::unexpected(IoError::from_errno(errno));
  return handle;
}

// Runs `create` (given the folder's handle and a name) on fresh random names
// in `folder` until one is free; each name ends in `suffix`.
template <class Create>
std::expected<std::filesystem::path, IoError> create_unique(const std::filesystem::path& folder, int folder_fd,
                                                            std::string_view prefix, Create create,
                                                            std::string_view suffix = {}) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = std::string(prefix) + random_name_part(6) + std::string(suffix);
    // The entry was made relative to the handle; the path is put together for the caller and plays
    // no part in the creation.
    if (create(folder_fd, name.c_str())) return folder / name;
    // Only a taken name is worth another try. The callback must therefore report failure with
    // errno intact; a full disk or a missing permission ends the search at once.
    if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
  }
  return std::unexpected(too_many_temporary_files());
}

// A fresh folder (mode 0700) in `folder`, with the handle of `folder`.
std::expected<std::pair<std::filesystem::path, platform::UniqueFd>, IoError> create_unique_folder(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix = {}) {
  platform::UniqueFd handle = QV_TRY(folder_handle(folder));
  std::filesystem::path created = QV_TRY(create_unique(
      folder, handle.get(), prefix,
      [](int folder_fd, const char* name) { return platform::syscalls().mkdirat(folder_fd, name, 0700) == 0; },
      suffix));
  // The handle travels with the path, so that the folder is later removed through the same parent
  // it was made in.
  return std::make_pair(std::move(created), std::move(handle));
}

Error validation_failed(const std::filesystem::path& path, std::string_view detail) {
  return error_with_detail(ErrorKind::ValidationFailed, "validate staged output", path, detail);
}

// An empty piece comes from a leading, doubled or trailing separator.
bool is_ordinary_piece(std::string_view piece) {
  return !piece.empty() && piece != "." && piece != "..";
}

// The file name counts too: "a/b/c.txt" has 3 components.
std::size_t component_count(const std::filesystem::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

}  // namespace

Result<StagedTempFile> create_staged_temp_file(const std::filesystem::path& folder, unsigned mode) {
  sweep_stale_staging(folder);
  auto handle = folder_handle(folder);
  if (!handle) return std::unexpected(staging_error("stage output file", folder, handle.error()));
  int fd = -1;
  auto created = create_unique(
      folder, handle->get(), kStagingPrefix,
      [&](int folder_fd, const char* name) {
        // O_EXCL makes an existing name, even a dangling link, fail with EEXIST, which moves the
        // search to the next name. The descriptor leaves the callback through the captured fd.
        fd = platform::syscalls().openat(folder_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return fd >= 0;
      },
      staging_owner_tag());
  if (!created)
    return std::unexpected(staging_error("stage output file", folder, created.error()));
  // From here the returned value owns the file: dropping it closes the descriptor and unlinks the
  // name.
  return StagedTempFile(std::move(*created), platform::UniqueFd(fd), std::move(*handle));
}

Result<StagedFile> stage_output_file(const JobContext& context, std::string_view format) {
  // Comes before anything touches the destination, so a job past its deadline creates no entry.
  QV_TRY(check_job_deadline(context));
  const unsigned mode = inherited_output_mode(context.plan->inputs, InheritedFor::File);
  StagedFile staged;
  staged.file = QV_TRY(create_staged_temp_file(context.plan->destination, mode));
  staged.format = std::string(format);
  return staged;
}

Result<StagedOutputs> stage_output_directory(const JobContext& context) {
  QV_TRY(check_job_deadline(context));
  const std::filesystem::path& destination = context.plan->destination;
  sweep_stale_staging(destination);
  auto created = create_unique_folder(destination, kStagingPrefix, staging_owner_tag());
  if (!created) {
    return std::unexpected(staging_error("stage output directory", destination, created.error()));
  }
  return StagedOutputs(std::move(created->first), OutputLimits{context.intake_limits, context.engine_limits},
                       std::move(created->second));
}

// Judges the path twice, by its components and by its raw text, because iterating a path hides
// some forms. "a//b" iterates as "a" and "b", but its text holds an empty piece; "a\..\b" is one
// component on Linux, but its text holds "..". Both are refused.
Result<void> check_output_relative_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  bool ordinary = !text.empty();
  for (const auto& component : path) {
    const std::string& name = component.native();
    // A colon is an ordinary character in a Linux name ("a:b.txt" in an
    // archive names one file), so only the pieces and NUL are judged.
    if (!is_ordinary_piece(name) || name == "/" || name.find('\0') != std::string::npos) {
      ordinary = false;
    }
  }
  std::size_t start = 0;
  // With <= the empty piece after a final separator is looked at as well: for "a\" the last round
  // starts at 2, the size of the text, and refuses it.
  while (ordinary && start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    if (!is_ordinary_piece(std::string_view(text).substr(start, end - start))) ordinary = false;
    start = end + 1;
  }
  if (!ordinary) {
    return std::unexpected(
        validation_failed(path, "output path must contain only normal relative components"));
  }
  // Reached by a path such as "a\b", whose pieces are ordinary on either side of the backslash.
  if (text.find('\\') != std::string::npos) {
    return std::unexpected(validation_failed(path, "foreign path separator in output"));
  }
  return {};
}

namespace {

Result<void> check_manifest_entry(const StagedOutputs& outputs,
                                  const std::filesystem::path& relative) {
  QV_TRY(check_output_relative_path(relative));
  // The entry is not added yet, so a full manifest already refuses: with a limit of 3, the fourth
  // entry fails. A depth equal to its limit still passes.
  if (outputs.entries.size() >= outputs.limits.engine.max_output_entries ||
      component_count(relative) > outputs.limits.engine.max_output_depth) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "check staged output limits",
                                     relative, "output manifest entry/depth limit exceeded"));
  }
  return {};
}

// What `prefix` is, when it exists: a link is refused, and so is anything
// but a folder on the way to the entry.
Result<bool> check_output_component(int status_result, const struct stat& status,
                                    const std::filesystem::path& prefix, bool is_ancestor) {
  // The status is filled in only when the inspection succeeded, so its mode must not be read
  // before this branch.
  if (status_result != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(
        error_from_io("inspect output ancestor", prefix, IoError::from_errno(errno), true));
  }
  // For the entry itself only a link is refused here; a file or folder already at that name
  // passes.
  if (S_ISLNK(status.st_mode) || (is_ancestor && !S_ISDIR(status.st_mode))) {
    return std::unexpected(validation_failed(prefix, "symlink or non-directory output ancestor"));
  }
  return true;
}

Result<std::filesystem::path> add_manifest_entry(StagedOutputs& outputs,
                                                 const std::filesystem::path& relative,
                                                 std::string_view format,
                                                 OutputValidator validator) {
  // Must come before the append, or the entry would be found as its own duplicate.
  if (outputs.has_entry(relative)) {
    return std::unexpected(validation_failed(relative, "duplicate output manifest entry"));
  }
  outputs.entries.push_back(ManifestEntry{relative, std::move(validator), std::string(format)});
  return outputs.root() / relative;
}

}  // namespace

// Walks from the staging folder down to the entry. For "a/b/c.txt" it inspects a and a/b as
// ancestors, which must be real folders, and then c.txt as the entry itself, since index 3 is no
// longer below count 3.
Result<std::filesystem::path> validate_staged_manifest(StagedOutputs& outputs,
                                                       const std::filesystem::path& relative,
                                                       std::string_view format,
                                                       OutputValidator validator) {
  QV_TRY(check_manifest_entry(outputs, relative));
  std::filesystem::path prefix = outputs.root();
  const std::size_t count = component_count(relative);
  std::size_t index = 0;
  for (const auto& component : relative) {
    prefix /= component;
    ++index;
    struct stat status {};
    const int inspected = ::lstat(prefix.c_str(), &status);
    // Nothing can exist below a missing component, so the walk ends at the first one.
    if (!QV_TRY(check_output_component(inspected, status, prefix, index < count))) break;
  }
  return add_manifest_entry(outputs, relative, format, std::move(validator));
}

Result<std::filesystem::path> validate_staged_manifest_at(StagedOutputs& outputs,
                                                          const std::filesystem::path& relative,
                                                          int folder_fd, std::string_view format,
                                                          OutputValidator validator) {
  QV_TRY(check_manifest_entry(outputs, relative));
  struct stat status {};
  const int inspected =
      ::fstatat(folder_fd, relative.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW);
  // The usual answer, a name not taken yet, needs no path for an error.
  if (inspected != 0 && errno == ENOENT) {
    return add_manifest_entry(outputs, relative, format, std::move(validator));
  }
  // The last argument is false because just the entry's own name was inspected; the ancestors rest
  // on how the caller opened folder_fd.
  QV_TRY(check_output_component(inspected, status, outputs.root() / relative, false));
  return add_manifest_entry(outputs, relative, format, std::move(validator));
}

PrivateTempFolder::PrivateTempFolder(std::filesystem::path path, platform::UniqueFd parent)
    : path_(std::move(path)), parent_(std::move(parent)) {
  if (!parent_.valid() && !path_.empty()) parent_ = open_staging_folder_handle(path_.parent_path());
}

PrivateTempFolder::~PrivateTempFolder() {
  // A moved-from object has an empty path and removes nothing, which leaves the duty to the new
  // owner.
  if (!path_.empty()) remove_staged_entry(parent_, path_);
}

std::expected<PrivateTempFolder, IoError> create_private_temp_folder(
    const std::filesystem::path* parent, std::string_view prefix) {
  std::filesystem::path folder;
  if (parent != nullptr) {
    folder = *parent;
  } else {
    std::error_code error;
    folder = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected(IoError::from_errno(error.value()));
  }
  // No sweep and no owner tag here, unlike create_owned_working_folder.
  auto created = create_unique_folder(folder, prefix);
  if (!created) return std::unexpected(created.error());
  return PrivateTempFolder(std::move(created->first), std::move(created->second));
}

std::expected<PrivateTempFolder, IoError> create_owned_working_folder(const std::filesystem::path& folder) {
  sweep_stale_staging(folder);
  auto created = create_unique_folder(folder, kStagingPrefix, staging_owner_tag());
  if (!created) return std::unexpected(created.error());
  return PrivateTempFolder(std::move(created->first), std::move(created->second));
}

std::expected<PrivateTempFolder, IoError> create_owned_temp_folder() {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(IoError::from_errno(error.value()));
  return create_owned_working_folder(temporary);
}

Error staging_error(std::string_view operation, const std::filesystem::path& folder, IoError io) {
  Error error = error_from_io(operation, folder, std::move(io), true);
  if (error.kind == ErrorKind::NotFound) {
    // Replaces the detail only; the kind stays NotFound for callers that test it.
    error.detail = std::string(kOutputFolderGoneText);
  }
  return error;
}

// Keeps a permission only if all inputs grant it. Inputs of 0664 and 0644 share 0644, which gives
// a file 0644 and a folder 0755. Without inputs the result is private: 0600 or 0700.
unsigned inherited_output_mode(std::span<const IntakeRecord> inputs, InheritedFor target) {
  unsigned common = 0600;
  if (!inputs.empty()) {
    common = 07777;
    for (const auto& input : inputs) {
      struct stat status {};
      // An input that cannot be inspected counts as 0600, which takes away group and other access
      // from the result.
      const unsigned bits =
          ::lstat(input.path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0600;
      common &= bits;
    }
  }
  // The owner can always read and write; execute and set-id bits are never passed on.
  if (target == InheritedFor::File) return 0600 | (common & 0066);
  const unsigned read_bits = common & 0044;
  // Whoever may read may also enter: shifting right by 2 turns 0040 into 0010 and 0004 into 0001.
  // Group and other write access is not carried over to folders.
  return 0700 + read_bits + (read_bits >> 2);
}

unsigned process_umask() {
  // umask() can only be read by setting it, which would race with every
  // other thread creating files: the kernel shows it in the status file.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    unsigned value = 0;
    const char* first = line.data() + 6;
    const char* last = line.data() + line.size();
    while (first < last && (*first == ' ' || *first == '\t')) ++first;
    const auto [end, error] = std::from_chars(first, last, value, 8);
    // The value is octal and has to fill the rest of the line: "Umask:", a tab and "0022" give
    // 0022. Anything else ends the search and falls back to the default below.
    if (error == std::errc() && end == last) return value & 0777;
    break;
  }
  return 0022;
}

unsigned published_file_mode(std::span<const IntakeRecord> inputs) {
  // For example, inherited 0664 under a umask of 0022 becomes 0644.
  return inherited_output_mode(inputs, InheritedFor::File) & ~process_umask();
}

}  // namespace quorvanta::core
