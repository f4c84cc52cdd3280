/*
 * Gives staged output its final name without replacing anything already there.
 * publish_output_folder chooses the route by variant: action results go straight into the report,
 * single files pass through publish_single, and folders through publish_folder. Both publishing
 * routes try numbered names, and the call that takes a name is also the test that it is free, so
 * nothing can slip in between a check and its use. A single file that cannot be moved is copied,
 * synced and compared with the validated file. Paths enter `published` only after their
 * publication has succeeded.
 */
#include "core/output/publication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/output/output_naming.h"
#include "core/output/staging.h"
#include "core/output/staging_name.h"
#include "platform/files/syscalls.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {
namespace {

constexpr std::size_t kChunk = 8192;

Error io_failure(std::string_view operation, const std::filesystem::path& path, int errnum) {
  return error_from_io(operation, path, IoError::from_errno(errnum), true);
}

// Separates a taken name, after which the search goes on, from the copy failures that end it.
bool is_already_exists(const Error& error) {
  return error.io_kind.has_value() && *error.io_kind == IoErrorKind::AlreadyExists;
}

// A no-replace rename; where the flag is unsupported, a hard link under the
// new name and then the removal of the old one.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return platform::syscalls().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                        RENAME_NOREPLACE);
}

Result<void> rewind(int fd, std::string_view operation, const std::filesystem::path& path) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(io_failure(operation, path, errno));
  return {};
}

// Reads up to `size` bytes, retrying interrupted reads; fewer only at the end.
ssize_t read_full(int fd, char* buffer, std::size_t size) {
  // A single read may return less than asked. Filling the buffer lets verify_output_copy compare
  // equal blocks and treat a short result as the end of the file.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

Result<void> write_all(int fd, const char* data, std::size_t size,
                       const std::filesystem::path& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno and makes no progress, so it is reported as EIO instead
    // of looping forever.
    if (n <= 0) return std::unexpected(io_failure("copy output", path, n < 0 ? errno : EIO));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Steps 3 to 7 of the copy fallback: rewind, copy, sync, rewind, verify.
Result<void> fill_copy(StagedTempFile& staged, int copy_fd, const std::filesystem::path& copy_path,
                       const CopyVerifier& verify) {
  // The position of the staged descriptor is not known here; without the rewind the copy could
  // lack its beginning.
  QV_TRY(rewind(staged.fd(), "rewind temporary output", staged.path()));
  std::array<char, 1 << 16> buffer{};
  while (true) {
    const ssize_t n = read_full(staged.fd(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(io_failure("copy output", copy_path, errno));
    if (n == 0) break;
    QV_TRY(write_all(copy_fd, buffer.data(), static_cast<std::size_t>(n), copy_path));
  }
  // Syncing before the check brings delayed write errors to light while the copy can still be
  // discarded.
  while (platform::syscalls().fsync(copy_fd) != 0) {
    if (errno != EINTR) return std::unexpected(io_failure("sync output", copy_path, errno));
  }
  QV_TRY(rewind(copy_fd, "rewind output", copy_path));
  return verify(copy_fd, copy_path);
}

// The fallback when a staged file cannot be moved. The copy is made directly under the candidate
// name and stays there only if filling, syncing and verifying all succeed.
Result<void> copy_to_candidate(StagedTempFile& staged, const std::filesystem::path& candidate,
                               const CopyVerifier& verify) {
  struct stat status {};
  if (::fstat(staged.fd(), &status) != 0) {
    return std::unexpected(io_failure("inspect temporary output", staged.path(), errno));
  }
  // O_EXCL makes creation fail if the name exists, even as a symbolic link, so the copy cannot
  // overwrite another file. The permission bits come from the staged file, which is why
  // publish_single sets its mode beforehand.
  platform::UniqueFd copy(platform::syscalls().openat(
      AT_FDCWD, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
      status.st_mode & 0777));
  // Nothing is unlinked on this failure, because the name may belong to another file. Once the
  // open succeeds, the candidate is this function's own and is removed on error.
  if (!copy.valid()) return std::unexpected(io_failure("reserve output", candidate, errno));
  auto filled = fill_copy(staged, copy.get(), candidate, verify);
  if (!filled) {
    copy.reset();
    ::unlink(candidate.c_str());
    return std::unexpected(filled.error());
  }
  return {};
}

// The suffix of the output name: the plan's Text "suffix" parameter when the
// operation declares one, else the catalog's default; empty means none.
std::string output_suffix(const PlannedJob& plan) {
  const OperationRecord& record = *plan.operation;
  if (const ParamSpec* spec = record.param("suffix");
      spec != nullptr && spec->kind == ParamKind::Text) {
    // An empty text given by the user is returned as it is and means no suffix; the default
    // applies only when no text value is found.
    if (const ParamValue* value = params_lookup(plan.params, "suffix")) {
      if (const std::string* text = value->as_text()) return *text;
    }
  }
  return std::string(record.default_suffix);
}

// What a single staged file's name is derived from.
std::filesystem::path name_source(const PlannedJob& plan) {
  const CombinedNaming naming = plan.operation->combined_naming;
  if (naming == CombinedNaming::Source) return job_primary_input(plan).path;
  std::string chosen;
  if (plan.inputs.size() > 1) {
    chosen = naming == CombinedNaming::Archive ? "Archive" : "checksums";
  } else {
    chosen = plan.inputs.front().file_name;
  }
  // source_stem later strips one extension, so the added ".source" protects the real one:
  // "photo.jpg.source" gives the stem "photo.jpg", and a name such as "v1.2" is not cut at its
  // dot.
  return chosen + ".source";
}

Result<OperationReport> publish_single(StagedTempFile& staged, const CandidateNamer& namer,
                                       const PlannedJob& plan,
                                       std::vector<std::filesystem::path>& published,
                                       const PublishProgress& progress, ReportDetails details) {
  // This descriptor stays on the same file whatever happens to its name, so a fallback copy can be
  // compared with it. O_NOFOLLOW refuses a symbolic link in the staged file's place.
  platform::UniqueFd validated(platform::syscalls().openat(AT_FDCWD, staged.path().c_str(),
                                                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat status {};
  if (!validated.valid() || ::fstat(validated.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    // A file of the wrong type sets no errno, so EINVAL is reported for it.
    const int errnum = validated.valid() ? EINVAL : errno;
    return std::unexpected(io_failure("open validated output", staged.path(), errnum));
  }
  // An engine that wrote its file elsewhere (a private folder, a file made
  // by a library with its own mode) must not hand that mode on.
  const unsigned mode = published_file_mode(plan.inputs);
  // The mode is set before publication, so the file never appears under its final name with the
  // old one. The mask 07777 includes the set-id and sticky bits, so a stray one also triggers the
  // change.
  if ((status.st_mode & 07777) != mode && ::fchmod(validated.get(), mode) != 0) {
    return std::unexpected(io_failure("set output permissions", staged.path(), errno));
  }
  const int validated_fd = validated.get();
  auto verify = [validated_fd](int copy_fd, const std::filesystem::path& copy_path) {
    return verify_output_copy(validated_fd, copy_fd, copy_path);
  };
  const std::filesystem::path path =
      QV_TRY(publish_output_file(staged, namer, plan.destination, verify));
  published.push_back(path);
  if (progress) progress(1.0);
  // The image report was filled before the final name was known, so its output path is set here.
  if (auto* image = std::get_if<ImageDetails>(&details)) image->report.output = path;
  OperationReport report;
  report.outputs = {path};
  report.details = std::move(details);
  return report;
}

// Finds the mode a new folder would really get by creating one inside the root, since the process
// umask limits it. With umask 027 the probe has mode 0750, and an inherited 0775 becomes 0775 &
// 0750 = 0750.
Result<void> set_folder_mode(const StagedOutputs& outputs, const PlannedJob& plan) {
  const std::filesystem::path& root = outputs.root();
  const std::filesystem::path probe = root / (".mode-probe-" + random_name_part(6));
  if (::mkdir(probe.c_str(), 0777) != 0) {
    return std::unexpected(io_failure("probe output folder permissions", root, errno));
  }
  struct stat status {};
  const bool inspected = ::stat(probe.c_str(), &status) == 0;
  // Saved at once because rmdir may overwrite errno.
  const int inspect_errno = errno;
  // If both stat and rmdir fail, the stat error is the one reported, by the check below.
  if (::rmdir(probe.c_str()) != 0 && inspected) {
    return std::unexpected(io_failure("remove folder permission probe", root, errno));
  }
  if (!inspected)
    return std::unexpected(io_failure("inspect output folder permissions", probe, inspect_errno));
  const unsigned mode =
      inherited_output_mode(plan.inputs, InheritedFor::Folder) & (status.st_mode & 07777);
  if (::chmod(root.c_str(), mode) != 0) {
    return std::unexpected(io_failure("set output folder permissions", root, errno));
  }
  return {};
}

Result<OperationReport> publish_folder(StagedOutputs& outputs, const PlannedJob& plan,
                                       std::vector<std::filesystem::path>& published,
                                       const PublishProgress& progress) {
  // Done while the folder still has its staging name, so it appears at the destination with its
  // final mode.
  QV_TRY(set_folder_mode(outputs, plan));
  const std::filesystem::path source = job_primary_input(plan).path;
  const std::string suffix = output_suffix(plan);
  for (std::uint32_t n = 1; n <= kMaxOutputCandidates; ++n) {
    const std::string name =
        QV_TRY(name_output(plan.collision_style, source, std::nullopt, suffix, n));
    const std::filesystem::path candidate = plan.destination / name;
    // Directories cannot be hard-linked, so this uses the plain rename and not move_no_replace.
    // Errors other than a taken name end the search, as folders have no copy fallback.
    if (rename_no_replace(outputs.root(), candidate) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(io_failure("publish output folder", candidate, errno));
    }
    outputs.keep();
    // The report names only the folder, while `published` receives each entry at its new place:
    // "a.png" in the candidate "/out/photo" becomes "/out/photo/a.png".
    for (const auto& entry : outputs.entries) published.push_back(candidate / entry.path);
    if (progress) progress(1.0);
    OperationReport report;
    report.outputs = {candidate};
    return report;
  }
  return std::unexpected(error_new(ErrorKind::OutputNameExhausted, "publish output folder",
                                   plan.destination, "all output candidates occupied"));
}

}  // namespace

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (rename_no_replace(from, to) == 0) return 0;
  // EINVAL and ENOSYS are the answers of a file system or kernel without the no-replace flag.
  // EEXIST and the rest go back to the caller with errno intact.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // link also fails with EEXIST when the target exists, so the promise not to replace holds on
  // this path too.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

// Tries each candidate by move first and by copy second. If "photo.png" is taken, the next round
// asks the namer for candidate 2. An error from the namer ends the search.
Result<std::filesystem::path> publish_output_file(StagedTempFile& staged,
                                                  const CandidateNamer& namer,
                                                  const std::filesystem::path& destination,
                                                  const CopyVerifier& verify) {
  for (std::uint32_t n = 1; n <= kMaxOutputCandidates; ++n) {
    const std::filesystem::path candidate = destination / QV_TRY(namer(n));
    if (move_no_replace(staged.path(), candidate) == 0) {
      // The file no longer stands at its staged path, so the handle must give it up. After a copy
      // it is not released, because the staged file is still there.
      staged.release();
      return candidate;
    }
    if (errno == EEXIST) continue;
    // Reached for errors other than a taken name, for example EXDEV when staging and destination
    // are on different file systems.
    auto copied = copy_to_candidate(staged, candidate, verify);
    if (copied) return candidate;
    if (is_already_exists(copied.error())) continue;
    return std::unexpected(copied.error());
  }
  staged = StagedTempFile();  // unlinks the staged file
  return std::unexpected(error_new(ErrorKind::OutputNameExhausted, "publish output", destination,
                                   "all output candidates are occupied"));
}

// Compares content block by block from the start of both files and leaves both positions moved.
// The check must run on open descriptors, since names could point elsewhere by then.
Result<void> verify_output_copy(int validated_fd, int copy_fd,
                                const std::filesystem::path& copy_path) {
  QV_TRY(rewind(validated_fd, "rewind validated output", copy_path));
  QV_TRY(rewind(copy_fd, "rewind output copy", copy_path));
  std::array<char, kChunk> expected{};
  std::array<char, kChunk> actual{};
  auto differs = [&copy_path] {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate staged output",
                                     copy_path, "output copy differs from validated file"));
  };
  while (true) {
    const ssize_t n = read_full(validated_fd, expected.data(), expected.size());
    if (n < 0) return std::unexpected(io_failure("read validated output", copy_path, errno));
    if (n == 0) break;
    const ssize_t m = read_full(copy_fd, actual.data(), static_cast<std::size_t>(n));
    if (m < 0) return std::unexpected(io_failure("verify output copy", copy_path, errno));
    // A copy that ends early, say 5000 bytes against 8192 expected, is an I/O error, while
    // differing bytes are a validation failure.
    if (m < n) {
      return std::unexpected(
          error_from_io("verify output copy", copy_path,
                        IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"), true));
    }
    if (std::memcmp(expected.data(), actual.data(), static_cast<std::size_t>(n)) != 0)
      return differs();
  }
  // The loop stops at the end of the validated file, so a longer copy would pass it unnoticed; one
  // more readable byte reveals the difference.
  char extra = 0;
  const ssize_t tail = read_full(copy_fd, &extra, 1);
  if (tail < 0) return std::unexpected(io_failure("verify output length", copy_path, errno));
  if (tail > 0) return differs();
  return {};
}

// Takes the output by value because it moves paths and details out of it and publishes from the
// staged values inside.
Result<OperationReport> publish_output_folder(EngineOutput output, const PlannedJob& plan,
                                              std::vector<std::filesystem::path>& published,
                                              const PublishProgress& progress) {
  if (auto* action = std::get_if<ActionOutputs>(&output)) {
    OperationReport report;
    report.outputs = std::move(action->paths);
    report.details = std::move(action->details);
    return report;
  }
  if (auto* staged = std::get_if<StagedFileOutput>(&output)) {
    const std::filesystem::path source = name_source(plan);
    const std::string suffix = output_suffix(plan);
    const std::string format = staged->file.format;
    // The namer captures locals by reference, which is sound because it is called only during
    // publish_single.
    CandidateNamer namer = [&](std::uint32_t n) {
      return name_output(plan.collision_style, source, format, suffix, n);
    };
    return publish_single(staged->file.file, namer, plan, published, progress,
                          std::move(staged->details));
  }
  if (auto* extracted = std::get_if<ExtractedFile>(&output)) {
    const std::filesystem::path source = job_primary_input(plan).path;
    CandidateNamer namer = [&](std::uint32_t n) {
      return output_name_from_source(source, plan.collision_style, n);
    };
    return publish_single(extracted->file, namer, plan, published, progress, NoDetails{});
  }
  if (auto* files = std::get_if<StagedFilesOutput>(&output)) {
    return publish_folder(files->outputs, plan, published, progress);
  }
  return publish_folder(std::get<StagedTreeOutput>(output).outputs, plan, published, progress);
}

}  // namespace quorvanta::core
