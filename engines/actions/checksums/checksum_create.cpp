/*
 * Writes a SHA-256 checksum file for a selection of files and folders, with names relative to the
 * job's destination folder. create_checksums first lets checksums_expand_selection turn the
 * selection into a list of regular files with their metadata, then hashes them one by one and
 * gathers the lines into batches for a staged file. hash_source compares each file with the
 * metadata taken at expansion, so a change seen in between fails the job. The entries written are
 * handed to a validator that parses the staged file again. Cancellation and a passed deadline come
 * back as errors that QV_TRY hands up.
 */
#include "engines/actions/checksums/checksum_create.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/hash/sha256.h"
#include "core/output/output_validator.h"
#include "core/output/staging.h"
#include "platform/files/entry_identity.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"
#include "platform/files/write_all.h"

namespace quorvanta::engines::actions {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOperation = "checksums";
// Small enough that each chunk is still in the core's own cache when the
// digest reads it back right after the kernel copied it in. Measured on a
// cached 2 GiB file: 32-96 KiB chunks hash about 30% faster than 128 KiB or
// 1 MiB ones, whose copy and digest both run from slower caches.
constexpr std::size_t kBufferBytes = 64 << 10;
// Lines of the checksum file gather here and go out in writes of this size.
constexpr std::size_t kWriteBatchBytes = 64 << 10;
// Progress goes out in steps of this many parts of the whole job.
constexpr double kProgressSteps = 1000.0;
constexpr std::size_t kListLimit = 1 << 20;  // entries of one listed folder

core::Error failure(core::ErrorKind kind, const fs::path& path, std::string detail) {
  return core::error_new(kind, kOperation, path, std::move(detail));
}

std::unexpected<core::Error> io_failure(const fs::path& path, core::IoError io) {
  return std::unexpected(core::error_from_io(kOperation, path, std::move(io), false));
}

bool cancelled(const core::CancelFlag& cancel) { return cancel && cancel->load() == core::CancelState::Requested; }

// The path must exist, since realpath resolves every component and fails otherwise. With a null
// second argument it allocates the result, which is freed once copied.
core::Result<fs::path> real_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return io_failure(path, core::IoError::from_errno(errno));
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

// A selected path made absolute with its parent resolved through links and
// its own name kept (a selected link is not followed).
core::Result<fs::path> resolve_selected(const fs::path& selected) {
  // For /pics/link the parent /pics is resolved and "link" is added back, so the entry stays a
  // link and the walk can skip it. A path ending in "/", "." or ".." has no name of its own to
  // keep and is resolved whole.
  const fs::path absolute = selected.is_absolute() ? selected : fs::current_path() / selected;
  const fs::path name = absolute.filename();
  if (!name.empty() && name != "." && name != ".." && absolute.has_parent_path() &&
      absolute.parent_path() != absolute) {
    auto parent = real_path(absolute.parent_path());
    if (!parent) return std::unexpected(core::error_from_io(kOperation, selected, core::IoError::from_errno(ENOENT), false));
    return *parent / name;
  }
  return real_path(absolute);
}

// Component-wise: `path` is `base` or lies below it; the components below.
std::optional<std::vector<std::string>> components_below(const fs::path& path, const fs::path& base) {
  // Whole components are compared, so with base /a/b the path /a/bc is outside, though its text
  // begins with the base. /a/b/c/d gives {c, d}, and the base itself gives an empty list, which is
  // different from nullopt.
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator of the base
    if (p == path.end() || *p != *b) return std::nullopt;
  }
  std::vector<std::string> rest;
  for (; p != path.end(); ++p) {
    if (!p->empty()) rest.push_back(p->string());
  }
  return rest;
}

bool same_metadata(const platform::EntryMetadata& a, const platform::EntryMetadata& b) {
  return a.kind == b.kind && a.identity == b.identity && a.size == b.size && a.permissions == b.permissions &&
         a.modified == b.modified && a.changed == b.changed && a.mount_id == b.mount_id && a.immutable == b.immutable;
}

// One step of the walk: an entry and its relative components.
struct Pending {
  platform::EntryRoute entry;
  fs::path display;
  std::vector<std::string> relative;
  // Set when the selection is the base folder itself, which is walked even if its name starts with
  // a dot.
  bool is_base = false;
};

// Reads the staged file back and compares it with the lines written.
class StagedChecksumValidator final : public core::FileValidator {
 public:
  explicit StagedChecksumValidator(std::vector<ChecksumEntry> written) : written_(std::move(written)) {}

  // The descriptor may stand anywhere, hence the seek to the start. Parsed entries are compared
  // rather than text, so the check also shows that parse_checksum_text can read the file back, in
  // the same order and with the same digests.
  core::Result<void> validate(int fd, const fs::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    if (::lseek(fd, 0, SEEK_SET) < 0) return io_failure(path, core::IoError::from_errno(errno));
    const std::string bytes = QV_TRY(read_checksum_bytes(fd, path));
    const std::vector<ChecksumEntry> parsed = QV_TRY(parse_checksum_text(bytes, path));
    if (parsed != written_) {
      return std::unexpected(
          failure(core::ErrorKind::ValidationFailed, path, "staged checksums differ from written entries"));
    }
    return {};
  }

 private:
  std::vector<ChecksumEntry> written_;
};

// Reports only when the fraction reaches a new step: every report wakes the
// job's watchers, and a step per chunk or per small file costs more than the
// hashing between them.
struct HashProgress {
  // Must not be 0, as report_progress divides by it; create_checksums raises an empty total to 1.
  std::uint64_t total = 1;
  std::optional<std::int64_t> step;  // the last step reported
};

void report_progress(core::JobContext& context, HashProgress& progress, std::uint64_t done) {
  // Hashing fills the range up to 0.8. With a total of 1000, done = 500 gives 0.4 and step 400,
  // 501 gives step 400 again and is dropped, and 502 gives step 401. The cap of 0.94 matters only
  // if more bytes are read than were counted.
  const double fraction =
      std::min(0.94, static_cast<double>(done) / static_cast<double>(progress.total) * 0.8);
  if (!std::isfinite(fraction)) return;
  const auto step = static_cast<std::int64_t>(std::floor(fraction * kProgressSteps));
  if (progress.step && *progress.step >= step) return;
  progress.step = step;
  core::job_report_fraction(context, core::JobStage::Transform, static_cast<float>(fraction));
}

// Hashes one file while checking that it stays the file that was expanded.
core::Result<ChecksumDigest> hash_source(const ChecksumSource& source, core::JobContext& context,
                                         std::uint64_t done, HashProgress& progress,
                                         std::vector<std::uint8_t>& buffer) {
  const fs::path& shown = source.display_path;
  QV_TRY(core::check_job_deadline(context));
  const auto before = platform::route_entry_metadata(source.route);
  if (!before) return io_failure(shown, before.error());
  if (!same_metadata(*before, source.metadata)) {
    return std::unexpected(failure(core::ErrorKind::SourceChanged, shown, "file changed after expansion"));
  }
  auto fd = platform::route_open_file(source.route, false);
  if (!fd) return io_failure(shown, fd.error());
  // One fstat answers both: is it still the expanded file, and a regular one.
  struct stat status {};
  if (platform::syscalls().fstat(fd->get(), &status) != 0) return io_failure(shown, core::IoError::from_errno(errno));
  // The name could lead to another file between the metadata call and the open, so the opened
  // descriptor is checked too.
  if (!(platform::identity_from_stat(status) == source.metadata.identity)) {
    return std::unexpected(failure(core::ErrorKind::SourceChanged, shown, "file changed before hashing"));
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(failure(core::ErrorKind::NotRegularFile, shown, "expected a regular file"));
  }

  core::Sha256 hasher;
  QV_TRY(core::check_job_deadline(context));
  report_progress(context, progress, done);
  std::uint64_t count = 0;
  for (;;) {
    // Asked before every read, so a cancelled job stops within one buffer even inside a very large
    // file.
    QV_TRY(checksums_check_cancelled(context.cancel, shown));
    const ssize_t n = platform::syscalls().read(fd->get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_failure(shown, core::IoError::from_errno(errno));
    }
    if (n == 0) break;
    hasher.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    QV_TRY(core::check_job_deadline(context));
    count += static_cast<std::uint64_t>(n);
    const std::uint64_t so_far =
        done > std::numeric_limits<std::uint64_t>::max() - count ? std::numeric_limits<std::uint64_t>::max() : done + count;
    report_progress(context, progress, so_far);
  }
  QV_TRY(checksums_check_cancelled(context.cancel, shown));
  const core::Sha256Digest digest = hasher.finish();
  // A write during the loop could mix old and new content in one digest. Comparing once more after
  // the last read turns a change that shows in the metadata into an error.
  const auto after = platform::route_entry_metadata(source.route);
  if (!after) return io_failure(shown, after.error());
  if (!same_metadata(*after, source.metadata)) {
    return std::unexpected(failure(core::ErrorKind::SourceChanged, shown, "file changed while hashing"));
  }
  return digest;
}

}  // namespace

core::Result<void> checksums_check_cancelled(const core::CancelFlag& cancel, const fs::path& path) {
  if (cancelled(cancel)) return std::unexpected(failure(core::ErrorKind::Cancelled, path, "cancelled"));
  return {};
}

// Each selection is resolved, checked against the base, walked and sorted by itself, and its files
// are appended in the order of the selections. A file covered by two selections is therefore
// listed twice. The first error ends the whole expansion; hidden entries and links are only
// counted.
core::Result<ChecksumExpansion> checksums_expand_selection(const std::vector<fs::path>& paths, const fs::path& base,
                                                           const core::CancelFlag& cancel) {
  // components_below compares names alone, so the base has its links resolved just as the parents
  // of the selections do.
  const fs::path canonical_base = QV_TRY(real_path(base));
  auto base_route = platform::route_open_directory_path(canonical_base);
  if (!base_route) return io_failure(canonical_base, base_route.error());

  ChecksumExpansion expansion;
  for (const fs::path& selected : paths) {
    QV_TRY(checksums_check_cancelled(cancel, selected));
    if (selected.empty()) {
      return io_failure(selected, core::IoError(core::IoErrorKind::InvalidInput, "cannot make an empty path absolute"));
    }
    const fs::path resolved = QV_TRY(resolve_selected(selected));
    const auto below = components_below(resolved, canonical_base);
    if (!below) {
      return std::unexpected(failure(core::ErrorKind::UnsupportedInput, selected, "input is outside the base folder"));
    }

    // The route of the selected entry, reached from the base without links.
    platform::DirectoryRoute folder = *base_route;
    std::optional<platform::EntryRoute> start;
    // For {x, y, f.txt} the loop enters x and y and keeps f.txt as the start entry without
    // entering it, so a link or a plain file can be a selection too.
    for (std::size_t i = 0; i < below->size(); ++i) {
      auto child = platform::route_child_entry(folder, (*below)[i]);
      if (!child) return io_failure(resolved, child.error());
      if (i + 1 == below->size()) {
        start = *child;
        break;
      }
      auto entered = platform::route_enter_directory(*child);
      if (!entered) return io_failure(resolved, entered.error());
      folder = *entered;
    }
    const bool is_base = below->empty();
    if (is_base) start = platform::EntryRoute::directory_itself(*base_route);

    std::vector<ChecksumSource> found;
    // A stack of its own instead of recursion, so deep folders do not use up the call stack.
    std::vector<Pending> stack{Pending{*start, resolved, *below, is_base}};
    while (!stack.empty()) {
      Pending item = std::move(stack.back());
      stack.pop_back();
      QV_TRY(checksums_check_cancelled(cancel, item.display));
      const auto metadata = platform::route_entry_metadata(item.entry);
      if (!metadata) return io_failure(item.display, metadata.error());
      const std::string* own_name = item.entry.name();
      // Tested before the kind, so a hidden folder counts as one skipped entry however much it
      // holds.
      if (!item.is_base && own_name && own_name->starts_with('.')) {
        ++expansion.skipped;
        continue;
      }
      switch (metadata->kind) {
        case platform::EntryKind::Directory: {
          auto entered = platform::route_enter_directory(item.entry);
          if (!entered) return io_failure(item.display, entered.error());
          auto listed = platform::route_list_directory(*entered, kListLimit);
          if (!listed) return io_failure(item.display, listed.error());
          // Children are taken from the back of the stack, so files are met in an order that the
          // sort below puts right.
          for (auto& child : *listed) {
            std::vector<std::string> relative = item.relative;
            relative.push_back(*child.name());
            stack.push_back(Pending{child, item.display / *child.name(), std::move(relative), false});
          }
          break;
        }
        // Counted but not followed, which keeps a link from leading the walk out of the base or
        // round in a circle.
        case platform::EntryKind::Symlink:
          ++expansion.skipped;
          break;
        case platform::EntryKind::Special:
          return std::unexpected(
              failure(core::ErrorKind::NotRegularFile, item.display, "expected a regular file or folder"));
        case platform::EntryKind::RegularFile: {
          // Earlier selections count as well, and the test precedes the add, so exactly
          // kChecksumFileLimit files still pass.
          if (expansion.files.size() + found.size() >= kChecksumFileLimit) {
            return std::unexpected(
                failure(core::ErrorKind::LimitsExceeded, item.display, "selection exceeds the file limit"));
          }
          if (!components_below(item.display, canonical_base)) {
            return std::unexpected(
                failure(core::ErrorKind::UnsupportedInput, item.display, "input is outside the base folder"));
          }
          std::string relative;
          for (const std::string& part : item.relative) {
            if (!core::is_valid_utf8(part)) {
              return std::unexpected(failure(core::ErrorKind::UnsupportedInput, item.display, "filename is not UTF-8"));
            }
            if (!relative.empty()) relative += '/';
            relative += part;
          }
          if (const auto refused = checksums_check_relative_path(relative)) {
            return std::unexpected(failure(core::ErrorKind::UnsupportedInput, item.display, std::string(*refused)));
          }
          found.push_back(ChecksumSource{item.entry, *metadata, item.display, std::move(relative), metadata->size});
          break;
        }
      }
    }
    // Plain byte order: "B" comes before "a", and "a-b/x" before "a/x" because "-" is a smaller
    // byte than "/". The result thus does not depend on the order in which folders are listed.
    std::stable_sort(found.begin(), found.end(),
                     [](const ChecksumSource& a, const ChecksumSource& b) { return a.relative_name < b.relative_name; });
    for (auto& source : found) expansion.files.push_back(std::move(source));
  }
  return expansion;
}

// Gives back the path as it was selected. An empty result does not prove that all paths are
// inside: a base or a path that cannot be resolved is passed over here, and
// checksums_expand_selection reports it as an error.
std::optional<fs::path> checksums_first_outside(const std::vector<fs::path>& paths, const fs::path& folder) {
  const auto base = real_path(folder);
  if (!base) return std::nullopt;
  for (const fs::path& selected : paths) {
    if (selected.empty()) continue;
    const auto resolved = resolve_selected(selected);
    if (resolved && !components_below(*resolved, *base)) return selected;
  }
  return std::nullopt;
}

core::Result<core::EngineOutput> create_checksums(const core::PlannedJob& job, core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  // The larger value keeps the progress from moving back if the job has already reported more than
  // 0.05.
  core::job_report_fraction(context, core::JobStage::Sniff, std::max(context.last_fraction, 0.05F));
  std::vector<fs::path> paths;
  for (const auto& input : job.inputs) paths.push_back(input.path);
  // The walk ends before the staged file is made, so a refused selection leaves none behind and
  // the walk cannot meet it.
  const ChecksumExpansion expansion = QV_TRY(checksums_expand_selection(paths, job.destination, context.cancel));

  std::uint64_t total = 0;
  for (const ChecksumSource& source : expansion.files) {
    // Written as a subtraction because the sum itself could wrap before it was compared.
    if (total > std::numeric_limits<std::uint64_t>::max() - source.size) {
      return std::unexpected(failure(core::ErrorKind::LimitsExceeded, job.destination, "total byte count overflow"));
    }
    total += source.size;
  }
  // Happens with no files or only empty ones; the progress division needs a nonzero total.
  if (total == 0) total = 1;

  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "sha256"));
  std::vector<ChecksumEntry> written;
  std::uint64_t done = 0;
  // One read buffer serves every file of the job in turn.
  std::vector<std::uint8_t> buffer(kBufferBytes);
  HashProgress progress{total, std::nullopt};
  std::string pending;  // formatted lines not yet written
  std::string pending_last;  // the entry of the last pending line, for errors
  // A batch can hold many lines, so a write error names the last entry in it. With nothing pending
  // the call succeeds without writing.
  const auto flush = [&]() -> core::Result<void> {
    if (pending.empty()) return {};
    if (auto w = platform::write_all(staged.file.fd(), pending); !w) {
      return std::unexpected(core::error_from_io(kOperation, pending_last, w.error(), true));
    }
    pending.clear();
    return {};
  };
  for (const ChecksumSource& source : expansion.files) {
    const ChecksumDigest digest = QV_TRY(hash_source(source, context, done, progress, buffer));
    done = done > std::numeric_limits<std::uint64_t>::max() - source.size ? std::numeric_limits<std::uint64_t>::max()
                                                                          : done + source.size;
    ChecksumEntry entry{source.relative_name, digest};
    const std::string line = QV_TRY(checksums_format_line(entry));
    pending += line;
    pending_last = entry.path;
    if (pending.size() >= kWriteBatchBytes) QV_TRY(flush());
    written.push_back(std::move(entry));
  }
  // Writes the last partial batch; without it the validator would find entries missing.
  QV_TRY(flush());
  // Taken before the move below empties the vector.
  const std::size_t count = written.size();
  staged.validator = core::CustomValidator{std::make_shared<const StagedChecksumValidator>(std::move(written))};
  if (expansion.skipped > 0) {
    context.job_notes.push_back(
        {core::ReportNoteCode::Other, fmt::format("Skipped {} hidden files and links", expansion.skipped)});
  }
  context.job_notes.push_back({core::ReportNoteCode::Other, fmt::format("SHA-256 of {} files", count)});
  QV_TRY(core::check_job_deadline(context));
  return core::EngineOutput{core::StagedFileOutput{core::NoDetails{}, std::move(staged)}};
}

}  // namespace quorvanta::engines::actions
