/*
 * Turns the selected files and folders into one archive, by way of a staged ZIP. The selection is
 * measured first, then walked again: the walk inspects and opens entries and queues them, a packer
 * compresses file data ahead, and the queue is written to the ZIP strictly in walk order. Entries
 * are inspected again after their data or children are done, so a source that changes meanwhile
 * fails the job. For ZIP output the staged file is the result; for other formats its entries are
 * stored uncompressed and transcoded into a second staged file. The result carries a validator for
 * the finished archive.
 */
#include "engines/archive/compress_selection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>
#include <vector>

#include "core/detect/zip_writer.h"
#include "core/error/utf8.h"
#include "core/format/byte_reader.h"
#include "core/format/format_table.h"
#include "core/intake/intake.h"
#include "core/output/staging.h"
#include "engines/archive/archive_check.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/archive_writers.h"
#include "engines/archive/bounded_output.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_name.h"
#include "engines/archive/member_packer.h"
#include "engines/archive/member_registry.h"
#include "engines/archive/member_validator.h"
#include "engines/archive/saturating.h"
#include "engines/archive/seven_zip_index.h"
#include "engines/archive/zip_entry_metadata.h"
#include "platform/files/entry_identity.h"
#include "platform/files/route.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::archive {

namespace {

using core::ErrorKind;
using platform::EntryKind;
using platform::EntryMetadata;
using platform::EntryRoute;

constexpr std::uint64_t kMaxCreationEntries = 1000000;
// Files opened and queued for packing ahead of the one being written.
constexpr std::size_t kMaxQueuedFiles = 64;
constexpr std::uint64_t kLeastPackingWindow = 4ull << 20;
constexpr std::uint64_t kMostPackingWindow = 64ull << 20;

// The match is exact and case-sensitive. A folder with such a name is left out together with
// everything below it, because the callers return before listing it.
bool skipped_name(std::string_view name) { return name == ".DS_Store" || name == "__MACOSX"; }

// A route without a name of its own takes the last component of its display path.
std::string entry_name(const EntryRoute& route) {
  if (const std::string* name = route.name()) return *name;
  return platform::route_display_path(route).filename().string();
}

// Permissions are not part of this comparison, so a difference in them alone does not count as a
// change here.
bool unchanged(const EntryMetadata& a, const EntryMetadata& b) {
  return a.identity == b.identity && a.kind == b.kind && a.changed == b.changed &&
         a.size == b.size && a.modified == b.modified;
}

std::unexpected<core::Error> refuse(ErrorKind kind, const std::filesystem::path& path,
                                    std::string_view detail) {
  return std::unexpected(archive_error(kind, path, std::string(detail)));
}

// A listing may hold no more entries than the job has left, nor more than one per 4096 bytes of
// memory budget: 64 MiB allows 16,384. This bounds a huge folder before its children are held in
// memory.
std::size_t listing_limit(const ArchiveBudget& budget, std::uint64_t entries) {
  const std::uint64_t left = sat_sub(budget.max_output_entries, entries);
  return static_cast<std::size_t>(std::min(left, budget.memory_budget_bytes / 4096));
}

// A file read from its start for the copy into the ZIP writer.
class OpenFileReader final : public core::ByteReader {
 public:
  // The descriptor is borrowed and must stay open as long as the reader. An interrupted read is
  // repeated, and a count of 0 means the end of the file.
  explicit OpenFileReader(int fd) : fd_(fd) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    for (;;) {
      const ssize_t n = ::read(fd_, out.data(), out.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(core::IoError::from_errno(errno));
    }
  }

 private:
  int fd_;
};

// The copy into a ZIP entry: what the writer reads is counted and checked
// against the inspected size by copy_member_data's rules, chunk by chunk.
class LimitedCopy final : public core::ByteReader {
 public:
  // Keeps references to the reader, the path and the budget, so all three must outlive it.
  LimitedCopy(core::ByteReader& inner, std::uint64_t limit, const std::filesystem::path& path,
              const ArchiveBudget& budget)
      : inner_(inner), limit_(limit), path_(path), budget_(budget) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    if (auto checked = check_archive_deadline(budget_, path_); !checked) {
      return std::unexpected(carried(std::move(checked).error()));
    }
    // Asks for one byte more than the inspected size leaves. With a limit of 10 and 10 bytes
    // copied it still asks for 1: an answer of 0 is the normal end, while 1 makes 11 and proves
    // that the file grew. Without the extra byte, growth would look like a normal end.
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>({out.size(), kMemberChunkBytes, sat_add(sat_sub(limit_, copied_), 1)}));
    const std::size_t n = QV_TRY(inner_.read(out.first(want)));
    copied_ += n;
    // More than was inspected: the file grew while it was being read.
    if (copied_ > limit_) {
      return std::unexpected(
          carried(archive_error(core::ErrorKind::SourceChanged, path_, "file changed during compression")));
    }
    report_bytes(budget_, n);
    return n;
  }
  std::uint64_t copied() const { return copied_; }

 private:
  core::ByteReader& inner_;
  std::uint64_t limit_;
  std::uint64_t copied_ = 0;
  const std::filesystem::path& path_;
  const ArchiveBudget& budget_;
};

// An opened file's copy as a packing worker reads it: the descriptor, the
// display path and a budget without the progress observer, all its own.
class OpenedFileCopy final : public core::ByteReader {
 public:
  // copy_ refers to file_, path_ and budget_ inside this same object, and file_ uses the
  // descriptor of fd_. The fields are therefore declared in the order they depend on each other,
  // and the object must not change its address once built.
  OpenedFileCopy(platform::UniqueFd fd, std::uint64_t limit, std::filesystem::path path,
                 const ArchiveBudget& budget)
      : fd_(std::move(fd)), path_(std::move(path)), budget_(clone_budget(budget)),
        file_(fd_.get()), copy_(file_, limit, path_, budget_) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    return copy_.read(out);
  }

 private:
  platform::UniqueFd fd_;
  std::filesystem::path path_;
  // A clone without the observer, so bytes are not reported from the worker; retire_first reports
  // them when it writes the piece.
  ArchiveBudget budget_;
  OpenFileReader file_;
  LimitedCopy copy_;
};

// One entry of the walk that still has to reach the staged ZIP, in walk
// order: a folder's entry, a file, or the re-inspection of a folder after
// its children.
struct QueuedEntry {
  enum class Kind { Folder, File, FolderEnd };
  Kind kind;
  std::string zip_name;
  core::ZipStreamedMember options;
  StagedMember member;
  EntryRoute route;
  // The metadata seen when the walk met the entry, against which the later inspection is compared.
  EntryMetadata reference;
  std::filesystem::path path;
  // Null for Folder and FolderEnd entries.
  std::shared_ptr<PackedFile> packed;
  // Set once the member's header is written. A file can be left half written when its next piece
  // is not ready, and the next visit must continue it rather than begin it again.
  bool begun = false;
};

// The state shared by the walk and the writing of its queue. The budget, seam, writer and packer
// are references and must outlive it. The i-th element of members has to describe the i-th entry
// of the staged ZIP, because write_compressed_archive pairs them by position; so a member is
// appended only once its ZIP entry is complete.
struct CompressionWalk {
  CompressionWalk(ArchiveBudget& budget, int staged_zip_descriptor, bool store_only,
                  const CompressionSeam& seam, core::ZipWriter& writer, MemberPacker& packer)
      : budget(budget), staged_zip_descriptor(staged_zip_descriptor), store_only(store_only),
        seam(seam), writer(writer), packer(packer) {}

  std::vector<StagedMember> members;
  ArchiveBudget& budget;
  int staged_zip_descriptor = -1;
  MemberRegistry registry;
  std::uint64_t total_input_bytes = 0;
  std::uint64_t entry_count = 0;
  std::uint64_t links_skipped = 0;
  std::uint64_t specials_skipped = 0;
  bool store_only = false;
  const CompressionSeam& seam;
  core::ZipWriter& writer;
  MemberPacker& packer;
  std::deque<QueuedEntry> queued;
  // The number of File entries in queued. Folder entries are not counted, as they hold no packing
  // work that would need waiting for.
  std::size_t queued_files = 0;
};

// Writes the first queued entry into the staged ZIP and runs its checks.
// Without `wait`, a file whose packing has no piece ready yet is left for
// later (answering false); an entry finished answers true.
core::Result<bool> retire_first(CompressionWalk& walk, bool wait) {
  QueuedEntry& entry = walk.queued.front();
  const std::filesystem::path& path = entry.path;
  switch (entry.kind) {
    case QueuedEntry::Kind::Folder: {
      // A folder's entry has no data, so the writer is given an empty reader.
      core::MemoryByteReader none("");
      QV_TRY(walk.writer.add_streamed(entry.zip_name, none, entry.options));
      walk.members.push_back(std::move(entry.member));
      break;
    }
    case QueuedEntry::Kind::FolderEnd: {
      // Runs after every child of the folder has been written, because the queue keeps walk order;
      // a child added or removed in the meantime shows up as a changed folder.
      auto again = platform::route_entry_metadata(entry.route);
      if (!again) return std::unexpected(core::error_from_io("reinspect compression folder", path, again.error(), false));
      if (!unchanged(entry.reference, *again)) {
        return refuse(ErrorKind::SourceChanged, path, "folder changed during compression");
      }
      break;
    }
    case QueuedEntry::Kind::File: {
      if (!entry.begun) {
        QV_TRY(walk.writer.begin_member(entry.zip_name, entry.options));
        entry.begun = true;
      }
      for (;;) {
        // Leaves the entry at the front with its begun flag and the pieces already written, so a
        // later call picks up at the next piece.
        if (!wait && !walk.packer.ready(*entry.packed)) return false;
        const std::optional<PackedPiece> piece = QV_TRY(walk.packer.next_piece(*entry.packed));
        if (!piece) break;
        QV_TRY(walk.writer.write_member_data(piece->packed));
        // Counts the bytes read from the source, not the packed ones, to match a progress total
        // that is made of source sizes.
        report_bytes(walk.budget, piece->read);
      }
      const core::ZipWrittenMember written =
          QV_TRY(walk.writer.end_member(walk.packer.summary(*entry.packed)));
      --walk.queued_files;
      if (walk.seam) walk.seam("copied", path);
      auto again = platform::route_entry_metadata(entry.route);
      if (!again) return std::unexpected(core::error_from_io("reinspect compression file", path, again.error(), false));
      // Growth is caught while reading; this catches a file that shrank, such as 80 bytes read
      // where 100 were inspected. The second inspection comes after the last byte was read, so it
      // also covers changes made during the copy.
      if (written.size != entry.reference.size || !unchanged(entry.reference, *again)) {
        return refuse(ErrorKind::SourceChanged, path, "file changed during compression");
      }
      // The size and CRC-32 are known only now; the member was queued with zeros in both.
      entry.member.size = written.size;
      entry.member.crc32 = written.crc32;
      walk.members.push_back(std::move(entry.member));
      break;
    }
  }
  // Entries leave the queue only after success, and the reference taken at the top is no longer
  // valid from here on.
  walk.queued.pop_front();
  return true;
}

// Retires what is ready, then waits until at most `keep_files` files stay
// queued. A failure ends the job: nothing queued is written after it.
core::Result<void> retire_queued(CompressionWalk& walk, std::size_t keep_files) {
  // With 65 files queued and 64 to keep, the first file is waited for. After that, entries are
  // retired only while they are ready, and the loop stops at the first one that is not. With 0 to
  // keep, the whole queue is written.
  while (!walk.queued.empty()) {
    const bool wait = walk.queued_files > keep_files;
    auto retired = retire_first(walk, wait);
    if (!retired) {
      // The empty queue lets the last retire_queued call of walk_selection succeed without
      // writing, so that this first error is the one returned.
      walk.queued.clear();
      walk.queued_files = 0;
      return std::unexpected(std::move(retired).error());
    }
    if (!*retired) break;
  }
  return {};
}

// A folder's children are named below the folder held open: the one whose
// identity was checked when it was entered, reached without following links.
// Each inspection or open of a child then reopens one level instead of the
// whole chain. A folder moved or replaced meanwhile is still found: the
// walk re-inspects every folder through its own chain after its children.
platform::IoResult<platform::DirectoryRoute> hold_folder(const platform::DirectoryRoute& folder) {
  platform::UniqueFd held = QV_TRY(platform::route_reopen_directory(folder));
  // The new root keeps the folder's display path, so errors below it still name the real place.
  return platform::DirectoryRoute::root(std::move(held), folder.display_path());
}

// What the walk before compression learns of a selection: its bytes, its
// entries and the bytes of their names as the archive will hold them.
struct SelectionEstimate {
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
  std::uint64_t name_bytes = 0;
};

// Recurses through folders, adding to one shared estimate. Nothing is written, so a selection over
// the limits is refused before any output is staged. The depth starts at 1 for a selected input.
core::Result<void> estimate_selection_entry(const EntryRoute& route, std::uint64_t depth,
                                            std::uint64_t parent_name_bytes,
                                            SelectionEstimate& estimate, const ArchiveBudget& budget) {
  const std::filesystem::path path = platform::route_display_path(route);
  QV_TRY(check_archive_deadline(budget, path));
  std::uint64_t& bytes = estimate.bytes;
  std::uint64_t& entries = estimate.entries;
  // Counted before the name is looked at, so skipped names use up the entry limit here just as
  // they do in the walk.
  entries = sat_add(entries, 1);
  if (entries > budget.max_output_entries || depth > budget.max_output_depth) {
    return refuse(ErrorKind::LimitsExceeded, path, "compression entry count or depth limit exceeded");
  }
  const std::string leaf = entry_name(route);
  if (skipped_name(leaf)) return {};
  // Each name costs its parent's bytes, its own and one more. A folder "docs" counts 4 + 1 = 5 and
  // its child "a.txt" 5 + 5 + 1 = 11, together 16.
  const std::uint64_t name_bytes = sat_add(parent_name_bytes, leaf.size() + 1);
  estimate.name_bytes = sat_add(estimate.name_bytes, name_bytes);
  auto metadata = platform::route_entry_metadata(route);
  if (!metadata) {
    return std::unexpected(core::error_from_io("inspect compression estimate", path, metadata.error(), false));
  }
  // Only regular files add bytes and only directories are entered; a link is not followed.
  if (metadata->kind == EntryKind::RegularFile) {
    bytes = sat_add(bytes, metadata->size);
    if (bytes > budget.max_archive_input_bytes) {
      return refuse(ErrorKind::LimitsExceeded, path, "total compression input byte limit exceeded");
    }
  } else if (metadata->kind == EntryKind::Directory) {
    auto folder = platform::route_enter_directory(route);
    if (!folder) return std::unexpected(core::error_from_io("open estimate folder", path, folder.error(), false));
    auto held = hold_folder(*folder);
    if (!held) return std::unexpected(core::error_from_io("open estimate folder", path, held.error(), false));
    auto listing = platform::route_list_directory(*held, listing_limit(budget, entries));
    if (!listing) return std::unexpected(core::error_from_io("read estimate folder", path, listing.error(), false));
    for (const EntryRoute& child : *listing) {
      QV_TRY(estimate_selection_entry(child, depth + 1, name_bytes, estimate, budget));
    }
  }
  return {};
}

// Checks one entry, queues it and, for a folder, walks its children. `parent` is the normalized
// name of the enclosing folder and null for a selected input. `expected` is the identity recorded
// at intake, given only for selected inputs. The limits are applied again although the estimate
// passed, because the files may have changed since then.
core::Result<void> walk_selection_entry(CompressionWalk& walk, const EntryRoute& route,
                                        const std::string* parent,
                                        const platform::EntryIdentity* expected) {
  const std::filesystem::path path = platform::route_display_path(route);
  ArchiveBudget& budget = walk.budget;
  QV_TRY(check_archive_deadline(budget, path));
  walk.entry_count = sat_add(walk.entry_count, 1);
  if (walk.entry_count > budget.max_output_entries) {
    return refuse(ErrorKind::LimitsExceeded, path, "compression entry count limit exceeded");
  }
  const std::string name = entry_name(route);
  if (skipped_name(name)) return {};
  auto inspected = platform::route_entry_metadata(route);
  if (!inspected) {
    return std::unexpected(core::error_from_io("inspect compression entry", path, inspected.error(), false));
  }
  const EntryMetadata reference = *inspected;
  if (walk.seam) walk.seam("inspected", path);
  if (expected != nullptr && *expected != reference.identity) {
    return refuse(ErrorKind::SourceChanged, path, "source changed since intake");
  }
  auto staged_identity = platform::fd_identity(walk.staged_zip_descriptor);
  if (!staged_identity) {
    return std::unexpected(core::error_from_io("identify staged ZIP", path, staged_identity.error(), true));
  }
  // The selection may contain the folder in which the ZIP is being staged; without this the
  // archive would take itself in. It comes before the name checks, so the staged file's name
  // cannot refuse the job.
  if (*staged_identity == reference.identity) return {};
  if (!core::is_valid_utf8(name)) {
    return refuse(ErrorKind::UnsupportedInput, path, "compression requires UTF-8 filenames");
  }
  if (name.find('\\') != std::string::npos) {
    return refuse(ErrorKind::UnsupportedInput, path, "backslash in ZIP filename unsupported");
  }
  const bool is_folder = reference.kind == EntryKind::Directory;
  const std::string relative = parent != nullptr ? *parent + "/" + name : name;
  const std::string normalized = QV_TRY(normalize_member_name(relative, is_folder, path));
  // Links and special files are only counted, for the notes of the report. They have passed the
  // name checks by now, so one with an unusable name refuses the job instead of being skipped.
  if (reference.kind == EntryKind::Symlink) {
    ++walk.links_skipped;
    return {};
  }
  if (reference.kind == EntryKind::Special) {
    ++walk.specials_skipped;
    return {};
  }
  const std::uint64_t counted = is_folder ? 0 : reference.size;
  // Tested before adding, so that the sum cannot wrap around and slip under the limit below.
  if (walk.total_input_bytes > kSaturated - counted) {
    return refuse(ErrorKind::LimitsExceeded, path, "compression byte count overflow");
  }
  walk.total_input_bytes += counted;
  if (walk.total_input_bytes > budget.max_archive_input_bytes) {
    return refuse(ErrorKind::LimitsExceeded, path, "total compression input byte limit exceeded");
  }
  // The registry gets a copy of the budget in which the input limit takes the place of the output
  // limit, because the sizes registered here are those of uncompressed sources.
  ArchiveBudget registry_budget = budget;
  registry_budget.max_output_bytes = budget.max_archive_input_bytes;
  QV_TRY(register_member_path(walk.registry, normalized, is_folder, counted, path, registry_budget));

  std::int64_t seconds = reference.modified.seconds;
  std::uint32_t nanos = reference.modified.nanoseconds;
  // A time before 1970 becomes the epoch with no fraction, and the shared flag records that this
  // happened.
  if (seconds < 0) {
    if (budget.clamped_time) budget.clamped_time->store(true);
    seconds = 0;
    nanos = 0;
  }
  // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
  const std::uint32_t mode = reference.permissions & 07777U;
  core::ZipStreamedMember options = QV_TRY(zip_entry_options(
      static_cast<std::uint64_t>(seconds), nanos, mode, is_folder, counted, path));
  // A ZIP that is only read back for transcoding stores its data, since compressing it here would
  // be work done twice.
  if (walk.store_only || is_folder) options.method = 0;
  // Rounded down to 100 ns steps: 123,456,789 becomes 123,456,700.
  const std::uint32_t member_nanos = nanos / 100 * 100;

  // The folder is queued before its children, so its entry precedes theirs in the archive. Its ZIP
  // name ends in a slash; the member's name does not.
  if (is_folder) {
    walk.queued.push_back(QueuedEntry{QueuedEntry::Kind::Folder, normalized + "/", options,
                                      StagedMember{normalized, seconds, member_nanos, 0, 0, mode, true},
                                      route, reference, path, nullptr});
    auto folder = platform::route_enter_directory(route);
    if (!folder) return std::unexpected(core::error_from_io("open compression folder", path, folder.error(), false));
    auto identity = platform::route_identity(*folder);
    if (!identity) {
      return std::unexpected(core::error_from_io("identify compression folder", path, identity.error(), false));
    }
    // The folder entered must be the one inspected, as another could have taken its place between
    // the two steps.
    if (*identity != reference.identity) {
      return refuse(ErrorKind::SourceChanged, path, "folder changed during compression");
    }
    auto held = hold_folder(*folder);
    if (!held) return std::unexpected(core::error_from_io("open compression folder", path, held.error(), false));
    auto listing = platform::route_list_directory(*held, listing_limit(budget, walk.entry_count));
    if (!listing) return std::unexpected(core::error_from_io("read compression folder", path, listing.error(), false));
    // Holds pointers into the listing, which has to stay alive and unaltered until the loop below
    // is done.
    std::vector<std::pair<std::string, const EntryRoute*>> children;
    for (const EntryRoute& child : *listing) children.emplace_back(entry_name(child), &child);
    // Sorted by the bytes of the names, so "B" comes before "a" and the order does not depend on
    // how the file system lists the folder.
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [child_name, child] : children) {
      QV_TRY(walk_selection_entry(walk, *child, &normalized, nullptr));
    }
    walk.queued.push_back(QueuedEntry{QueuedEntry::Kind::FolderEnd, {}, {}, {}, route, reference,
                                      path, nullptr});
    return retire_queued(walk, kMaxQueuedFiles);
  }

  auto opened = platform::route_open_file(route, false);
  if (!opened) return std::unexpected(core::error_from_io("read compression file", path, opened.error(), false));
  const int fd = opened->get();
  if (walk.seam) walk.seam("opened", path);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return std::unexpected(core::error_from_io("inspect opened compression file", path,
                                               core::IoError::from_errno(errno), false));
  }
  // The kind and identity are read from the open descriptor, not from the path. That ties the data
  // about to be read to the entry inspected above, even if the path was given to another file in
  // between.
  if (!S_ISREG(status.st_mode)) {
    return refuse(ErrorKind::SourceChanged, path, "file replaced during compression");
  }
  auto identity = platform::fd_identity(fd);
  if (!identity) return std::unexpected(core::error_from_io("identify compression file", path, identity.error(), false));
  if (*identity != reference.identity) {
    return refuse(ErrorKind::SourceChanged, path, "file replaced during compression");
  }
  // The descriptor moves into the reader here, so `fd` must not be used after this line.
  auto data = std::make_unique<OpenedFileCopy>(std::move(*opened), reference.size, path, budget);
  // Packing can go on while the walk continues. The queue keeps the handle through which
  // retire_first collects the pieces.
  std::shared_ptr<PackedFile> packed =
      walk.packer.submit(std::move(data), reference.size, options.method, options.level,
                         "encode ZIP", path);
  walk.queued.push_back(QueuedEntry{QueuedEntry::Kind::File, normalized, options,
                                    StagedMember{normalized, seconds, member_nanos, 0, 0, mode, false},
                                    route, reference, path, std::move(packed)});
  ++walk.queued_files;
  // Bounds how far the walk runs ahead: once more than 64 files are queued, it waits for the first
  // ones to be written.
  return retire_queued(walk, kMaxQueuedFiles);
}

// The walk of every input, then every queued entry written. When the walk
// fails, the entries queued before its failure are still written and
// checked first, so the failure that ends the job is the one met first in
// walk order.
core::Result<void> walk_selection(CompressionWalk& walk, const core::PlannedJob& plan) {
  core::Result<void> walked;
  for (const core::IntakeRecord& input : plan.inputs) {
    auto route = core::open_pinned_input(input);
    if (!route) {
      walked = std::unexpected(std::move(route).error());
      break;
    }
    walked = walk_selection_entry(walk, *route, nullptr, &input.identity);
    if (!walked) break;
  }
  QV_TRY(retire_queued(walk, 0));
  return walked;
}

}  // namespace

// The general compress operation takes its format from the "format" parameter; other operations
// take the fixed format of their record. "zip" is the answer when neither gives one.
std::string creation_format(const core::PlannedJob& plan) {
  const core::OperationRecord& record = *plan.operation;
  if (record.id == "tool.archive.compress") {
    if (const core::ParamValue* value = core::params_lookup(plan.params, "format")) {
      if (const std::string* text = value->as_any_text()) return *text;
    }
    return "zip";
  }
  if (record.output_format.tag == core::OutputFormatTag::Fixed && !record.output_format.fixed.empty()) {
    return std::string(record.output_format.fixed);
  }
  return "zip";
}

// The order matters: the sources are checked, then measured, then the space is checked, and only
// then is a file staged. The archive is not yet checked on return; the validator attached to the
// output holds what that check needs.
core::Result<core::EngineOutput> compress_selection(const core::PlannedJob& plan,
                                                    core::JobContext& context,
                                                    const DiskGuard& guard,
                                                    std::shared_ptr<ProgressTracker> tracker,
                                                    SharedFlag clamped_time,
                                                    const CompressionSeam& seam) {
  if (tracker) tracker->begin(core::JobStage::Encode, 1, 0.5F, 0.8F);
  if (plan.inputs.empty()) {
    return std::unexpected(archive_error(ErrorKind::UnsupportedConversion, plan.destination,
                                         "unsupported archive operation"));
  }
  const std::filesystem::path& first = plan.inputs.front().path;
  for (const core::IntakeRecord& input : plan.inputs) {
    QV_TRY(core::check_job_deadline(context));
    { QV_TRY(core::open_pinned_input(input)); }
    auto status = platform::path_metadata_no_follow(input.path);
    if (!status) {
      return std::unexpected(core::error_from_io("inspect compression source", input.path, status.error(), false));
    }
    // Size and modification time are compared with intake for regular files only. Selected folders
    // are held to their intake identity by the walk.
    if (input.is_regular &&
        (static_cast<std::uint64_t>(status->st_size) != input.size ||
         status->st_mtim.tv_sec != input.modified.seconds ||
         static_cast<std::uint32_t>(status->st_mtim.tv_nsec) != input.modified.nanoseconds)) {
      return refuse(ErrorKind::SourceChanged, input.path, "source changed since intake");
    }
  }
  const std::string format = creation_format(plan);
  const bool zip_output = format == "zip";

  ArchiveBudget budget = archive_budget_for_job(context, guard, std::move(clamped_time), tracker);
  QV_TRY(check_archive_input(budget, 0, first));
  budget.max_output_entries = std::min(budget.max_output_entries, kMaxCreationEntries);

  SelectionEstimate selection;
  for (const core::IntakeRecord& input : plan.inputs) {
    const EntryRoute route = QV_TRY(core::open_pinned_input(input));
    QV_TRY(estimate_selection_entry(route, 1, 0, selection, budget));
  }
  // A 7Z index too large to read back is known from the names alone.
  if (format == "7z" &&
      seven_zip_index_estimate(selection.entries, selection.name_bytes) > seven_zip_index_bound(budget)) {
    return refuse(ErrorKind::LimitsExceeded, first, "7Z index size or bounds limit exceeded");
  }
  const std::uint64_t estimate = selection.bytes;
  // A format other than ZIP has the staged ZIP and the target on the disk at the same time, hence
  // the doubled estimate.
  QV_TRY(check_disk_space(guard, zip_output ? EstimateKind::ZipOutput : EstimateKind::DoubledOutput,
                          estimate));
  // Without ZIP output the data passes twice, into the staged ZIP and out of it into the target,
  // so 100 MB of sources make a total of 200 MB.
  if (tracker) tracker->set_total(zip_output ? estimate : sat_mul(estimate, 2));

  QV_TRY(zip_format_id());
  core::StagedFile staged_zip = QV_TRY(core::stage_output_file(context, "zip"));
  // A second descriptor of the same open file, by which the walk recognises the staged ZIP. While
  // it is open, the file's identity cannot pass to another file.
  const int duplicate = ::fcntl(staged_zip.file.fd(), F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    return std::unexpected(core::error_from_io("pin staged ZIP identity", first,
                                               core::IoError::from_errno(errno), true));
  }
  platform::UniqueFd pinned(duplicate);
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  ArchiveBudget writer_budget = budget;
  if (!zip_output) {
    // The stored ZIP is larger than its data, so its limit is the input limit plus 16,384 bytes
    // for each permitted entry: 1,000 entries add 16,384,000 bytes. The job's own output limit
    // applies to the target instead.
    writer_budget.max_output_bytes =
        sat_add(budget.max_archive_input_bytes, sat_mul(16384, budget.max_output_entries));
  }
  BoundedOutputWriter zip_sink(staged_zip.file.fd(), writer_budget, first);
  if (zip_output) zip_sink.pace_writeback();
  core::ZipWriter writer(zip_sink, first, "encode ZIP");
  // A sixteenth of the memory budget, held between 4 and 64 MiB: 512 MiB gives 32 MiB, while 32
  // MiB would give 2 and is raised to 4.
  MemberPacker packer(MemberPacker::default_threads(),
                      std::clamp(budget.memory_budget_bytes / 16, kLeastPackingWindow, kMostPackingWindow));
  CompressionWalk walk(budget, pinned.get(), !zip_output, seam, writer, packer);
  QV_TRY(walk_selection(walk, plan));
  // Reached when everything selected was skipped. An empty folder is a member, so it does not end
  // here.
  if (walk.members.empty()) {
    return refuse(ErrorKind::UnsupportedInput, first, kNothingToCompressText);
  }
  // Has to come before the ZIP is read back for transcoding or handed on as the result.
  QV_TRY(writer.finish());
  if (walk.links_skipped > 0) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::EntriesSkipped,
                                                 "Links were skipped: " + std::to_string(walk.links_skipped)});
  }
  if (walk.specials_skipped > 0) {
    context.job_notes.push_back(core::ReportNote{
        core::ReportNoteCode::EntriesSkipped,
        "Special files were skipped: " + std::to_string(walk.specials_skipped)});
  }
  // Exactly 1 GiB still gets the full check. Above that, the validator is told to check the
  // structure only, and a note says so in the report.
  const bool full = walk.total_input_bytes <= kFullCheckLimit;
  // Shared because the validator runs after this function has returned. The list is moved out of
  // the walk, which must not be asked for its members afterwards.
  auto members = std::make_shared<const std::vector<StagedMember>>(std::move(walk.members));

  if (zip_output) {
    if (!full) {
      context.job_notes.push_back(core::ReportNote{
          core::ReportNoteCode::Other,
          "ZIP structure verified; CRC decompression skipped because total input exceeds 1 GiB."});
    }
    QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
    staged_zip.validator = attach_archive_check(ArchiveCheckKind::Zip, budget, "zip", members,
                                                walk.total_input_bytes, full);
    return core::EngineOutput{core::StagedFileOutput{core::NoDetails{}, std::move(staged_zip)}};
  }
  if (!full) {
    context.job_notes.push_back(core::ReportNote{
        core::ReportNoteCode::Other,
        "Archive structure verified; full content checks skipped because total input exceeds 1 GiB."});
  }
  if (!core::canonical_format_id(format)) {
    return refuse(ErrorKind::UnsupportedConversion, first, "unknown compression format");
  }
  core::StagedFile target = QV_TRY(core::stage_output_file(context, format));
  BoundedOutputWriter target_sink(target.file.fd(), budget, first);
  target_sink.pace_writeback();
  QV_TRY(write_compressed_archive(staged_zip.file.fd(), target_sink, format, *members, first, budget));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  // The check reads the archive in the opposite direction. What was the output limit now bounds
  // the encoded file, and the input limit bounds the data decoded from it; with the job's budget
  // unchanged, a well-compressed archive could be refused for the size of its contents.
  ArchiveBudget check_budget = budget;
  check_budget.encoded_byte_limit = budget.max_output_bytes;
  check_budget.max_output_bytes = budget.max_archive_input_bytes;
  target.validator = attach_archive_check(ArchiveCheckKind::CompressedArchive, check_budget, format,
                                          members, walk.total_input_bytes, full);
  return core::EngineOutput{core::StagedFileOutput{core::NoDetails{}, std::move(target)}};
}

}  // namespace quorvanta::engines::archive
