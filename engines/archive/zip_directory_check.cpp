/*
 * Runs a ZIP directory walk with the engine's own member checks attached. The descriptor overload
 * finds the size and wraps the descriptor, and the other overload does the work: it refuses an
 * oversized archive, then lets the walker call EntryChecks for the entries. A failed check goes
 * back to the walker as its error, and the summary is built only after the whole walk has
 * succeeded.
 */
#include "engines/archive/zip_directory_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/detect/zip_archive_directory.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/member_name.h"
#include "engines/archive/member_registry.h"
#include "engines/archive/saturating.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::archive {

namespace {

// Hands every entry of the walk to the member rules of the engine: names,
// the registry of one pass, declared expansion and the running total.
class EntryChecks final : public core::ZipArchiveVisitor {
 public:
  EntryChecks(const std::filesystem::path& path, const ArchiveBudget& budget)
      : path_(path), budget_(budget) {}

  core::Result<void> before_entry() override { return check_archive_deadline(budget_, path_); }

  core::Result<void> on_entry(const core::ZipArchiveEntry& entry) override {
    // The registry gets the normalized name rather than the raw one, so this has to come before
    // the registration below.
    const std::string name = QV_TRY(normalize_member_name(entry.raw_name, entry.is_directory, path_));
    // Saturates because the sizes are only claims in the headers: huge values stop at the maximum
    // instead of wrapping round to a small total.
    total_ = sat_add(total_, entry.unpacked_size);
    QV_TRY(check_declared_expansion(entry.unpacked_size, entry.packed_size, path_));
    return register_member_path(registry_, name, entry.is_directory, entry.unpacked_size, path_,
                                budget_);
  }

  std::uint64_t total() const { return total_; }

 private:
  // Borrowed, as is the budget: both must outlive the visitor, which lives only for one call of
  // read_zip_directory.
  const std::filesystem::path& path_;
  const ArchiveBudget& budget_;
  // Starts empty with each visitor, so names from one walk cannot clash with those of another.
  MemberRegistry registry_;
  std::uint64_t total_ = 0;
};

}  // namespace

core::Result<std::uint64_t> archive_file_size(int fd, const std::filesystem::path& display_path) {
  struct statx answer {};
  // The empty path with AT_EMPTY_PATH asks about the descriptor itself. Success alone is not
  // enough, as the mask tells whether the size was really filled in; otherwise fstat decides, and
  // its errno is the one reported.
  if (platform::statx_call(fd, "", AT_EMPTY_PATH, STATX_SIZE, &answer) == 0 &&
      (answer.stx_mask & STATX_SIZE) != 0) {
    return answer.stx_size;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return std::unexpected(archive_decode_error(display_path, core::IoError::from_errno(errno)));
  }
  return static_cast<std::uint64_t>(status.st_size);
}

core::Result<ZipDirectorySummary> read_zip_directory(int fd,
                                                     const std::filesystem::path& display_path,
                                                     const ArchiveBudget& budget) {
  const std::uint64_t size = QV_TRY(archive_file_size(fd, display_path));
  core::FdDetectionFile file(fd);
  return read_zip_directory(file, size, display_path, budget);
}

core::Result<ZipDirectorySummary> read_zip_directory(core::DetectionFile& file,
                                                     std::uint64_t archive_size,
                                                     const std::filesystem::path& display_path,
                                                     const ArchiveBudget& budget) {
  // Tested before the walk, so an oversized archive costs no directory reads. A size equal to the
  // limit passes.
  if (archive_size > budget.encoded_byte_limit) {
    return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, display_path,
                                         "encoded ZIP byte limit exceeded"));
  }
  EntryChecks checks(display_path, budget);
  // The entry count and index memory are limited through the walker, the names and declared sizes
  // through the visitor.
  const core::ZipArchiveLimits limits{kProcessArchive, budget.max_output_entries,
                                      budget.memory_budget_bytes};
  const core::ZipArchiveDirectory directory =
      QV_TRY(core::walk_zip_archive_directory(file, archive_size, display_path, limits, checks));
  return ZipDirectorySummary{directory.entry_count, directory.directory_offset,
                             directory.archive_size, checks.total()};
}

}  // namespace quorvanta::engines::archive
