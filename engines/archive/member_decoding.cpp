/*
 * Turns an open ZIP, 7Z, TAR or single-file input into a list of staged members. The entry point
 * at the end rewinds the descriptor, fills one ExtractionContext and picks a decoder by kind. The
 * ZIP and 7Z decoders check declared counts and sizes before they stage data, and may decode on
 * worker threads; planning and taking back then stay on the calling thread in member order,
 * because they work on the shared context, while workers leave results in their own task. Counters
 * shared between the readers relate encoded input to decoded output for the expansion limits.
 */
#include "engines/archive/member_decoding.h"

#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/error/utf8.h"
#include "core/format/byte_reader.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/member_name.h"
#include "engines/archive/member_registry.h"
#include "engines/archive/saturating.h"
#include "engines/archive/seven_zip_index.h"
#include "engines/archive/seven_zip_reader.h"
#include "engines/archive/tar_stream.h"
#include "engines/archive/archive_index.h"
#include "engines/archive/buffered_file.h"
#include "engines/archive/decode_ahead.h"
#include "engines/archive/staging_pool.h"
#include "engines/archive/zip_bounded_source.h"
#include "engines/archive/zip_directory_check.h"

namespace quorvanta::engines::archive {

namespace {

// Caps the thread count given to the 7Z extractor on machines that report more processors.
constexpr unsigned kMaxThreads = 256;

// A backslash counts as well as a slash, so a name ending in either is a directory; an empty name
// is not.
bool ends_in_separator(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string kind_by_name(std::string_view name) {
  return ends_in_separator(name) ? "directory" : "file";
}

// Only the file-type bits of the Unix mode matter: 0120777 gives "symlink". A mode without type
// bits, or one typed as a regular file, is decided by the name, so 0100644 with the name "docs/"
// still gives "directory".
std::string kind_by_type(std::uint32_t mode, std::string_view name) {
  switch (mode & 0170000U) {
    case 0010000U:
      return "fifo";
    case 0020000U:
    case 0060000U:
      return "device";
    case 0040000U:
      return "directory";
    case 0120000U:
      return "symlink";
    case 0U:
    case 0100000U:
      return kind_by_name(name);
    default:
      return "special file";
  }
}

// A byte reader that stops after `limit` bytes.
class LimitedReader final : public core::ByteReader {
 public:
  LimitedReader(core::ByteReader& inner, std::uint64_t limit) : inner_(inner), left_(limit) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    // The minimum is taken in 64 bits before the cast, so a limit above the range of size_t is not
    // cut short.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    // A used-up limit reads as an ordinary end of input, not as an error; that is why decode_tar
    // refuses an oversized file by its size beforehand.
    if (want == 0) return 0;
    const std::size_t n = QV_TRY(inner_.read(out.first(want)));
    left_ -= n;
    return n;
  }

 private:
  core::ByteReader& inner_;
  std::uint64_t left_;
};

// A descriptor keeps its offset between users, so it is put back to the start before decoding. One
// that cannot seek, such as a pipe, fails here.
core::Result<void> rewind(int fd, const std::filesystem::path& path) {
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(archive_decode_error(path, core::IoError::from_errno(errno)));
  }
  return {};
}

// Progress is optional: when the budget has no progress object, this and advance_progress do
// nothing.
void announce_total(const ArchiveBudget& budget, std::uint64_t total) {
  if (budget.progress) budget.progress->set_total(total);
}

void advance_progress(const ArchiveBudget& budget, std::uint64_t by) {
  if (budget.progress) budget.progress->advance(by);
}

core::Result<void> decode_tar(int fd, ExtractionContext& context) {
  const std::uint64_t size = QV_TRY(archive_file_size(fd, context.display_path));
  // Refuses a file already over the limit before any of it is parsed. The LimitedReader below
  // holds the pass to the same limit should the file grow in the meantime.
  if (size > context.budget.encoded_byte_limit) {
    return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, context.display_path,
                                         "encoded TAR byte limit exceeded"));
  }
  core::FdByteReader file(fd);
  LimitedReader limited(file, context.budget.encoded_byte_limit);
  return read_tar_stream(limited, context);
}

// Staging a conversion's ZIP members on several threads.
//
// The pass's thread walks the entries in order and does everything that
// depends on the members before: the entry checks, the name and its
// registration, the folders and the staging manifest. Workers then read,
// decode and write each member's data, each through its own view of the
// archive file, so a member's encoded count runs exactly as when it is read
// alone. The pass's thread takes the finished members back in order and
// replays the archive-wide expansion rule over each member's reads, with the
// encoded counts of the members before it added, so every rule sees the same
// counts as a pass on one thread and the first member to fail (in member
// order) gives the job's error.

// Members handed to the workers and not yet finished (each holds its
// folder's descriptor until it is), and members not yet taken back: a large
// member being decoded does not keep the members after it from staging.
constexpr std::size_t kStagingWindow = 64;
constexpr std::size_t kUntakenWindow = 4096;
// This and kHeaderSlack only size a worker's read buffer: room for the fixed part of a local
// header, and some spare beyond the name.
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kHeaderSlack = 1024;

// Where the workers read the members' data from.
struct ZipStagingSource {
  int fd = -1;
  // Held by reference, so the path must outlive the source, just as the source must outlive the
  // slots that refer to it.
  const std::filesystem::path& path;
  const ArchiveBudget budget;
  std::uint64_t directory_offset = 0;
  std::uint64_t archive_size = 0;
};

// One member handed to a worker, and what its data pass gave.
struct StagingSlot final : StagingTask {
  explicit StagingSlot(const ZipStagingSource& from) : source(from) {}
  void run(const std::atomic<bool>& stopping) override;
  void stage(const std::atomic<bool>& stopping);

  const ZipStagingSource& source;
  // Filled in by the pass's thread before the slot is submitted, used by the worker to write the
  // member, and read again by the pass's thread to finish it. No lock guards a slot's fields, so
  // the two must not use them at the same time.
  MemberPlan plan;
  core::ZipMemberExtent extent;
  std::size_t buffer_bytes = 0;
  // Set by the worker.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;  // bytes, member's encoded count
  std::uint64_t encoded_end = 0;  // the member's encoded count once its pass ended
  // Starts out as a success, so it means something only after the slot's run has ended.
  core::Result<CopiedData> copied = CopiedData{};
};

// Passes a member's reads on, noting each with the member's encoded count
// as of it; fails once the pool stops.
class TracingReader final : public core::ByteReader {
 public:
  TracingReader(core::ByteReader& inner, SharedCounter delivered, StagingSlot& slot,
                const std::atomic<bool>& stopping, const std::filesystem::path& path)
      : inner_(inner), delivered_(std::move(delivered)), slot_(slot), stopping_(stopping),
        path_(path) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    // Relaxed order is enough, as the flag only asks for an early end and publishes no other data.
    // A large member notices it at its next read.
    if (stopping_.load(std::memory_order_relaxed)) {
      return std::unexpected(
          carried(archive_error(core::ErrorKind::Cancelled, path_, "staging stopped")));
    }
    auto got = inner_.read(buffer);
    // Empty reads and errors are not noted, since they add nothing to the decoded total. The
    // counter is sampled right after its read, so each byte count is paired with the encoded input
    // delivered up to that point.
    if (got && *got > 0) slot_.reads.emplace_back(*got, *delivered_);
    return got;
  }

 private:
  core::ByteReader& inner_;
  SharedCounter delivered_;
  StagingSlot& slot_;
  const std::atomic<bool>& stopping_;
  const std::filesystem::path& path_;
};

void StagingSlot::run(const std::atomic<bool>& stopping) {
  stage(stopping);
  // Taking the member back needs no folder: a finished slot holds no
  // descriptor, however long it waits for the members before it.
  plan.owned_folder.reset();
  // The number is dead once its owner is reset; -1 keeps a later use from reaching an unrelated
  // descriptor that was given the same number.
  plan.folder_fd = -1;
}

void StagingSlot::stage(const std::atomic<bool>& stopping) {
  const ArchiveBudget& budget = source.budget;
  BufferedFdFile file(source.fd, buffer_bytes);
  // A fresh counter for each slot: it starts at zero here, and the take step adds the encoded
  // bytes of the members before it.
  SharedCounter encoded = new_shared_counter();
  ZipBoundedSource bounded(encoded, file, new_shared_flag(), budget, source.path,
                           source.directory_offset, source.archive_size);
  auto stream = core::ZipMemberStream::open_extent(bounded, extent, source.path);
  // The failure is stored rather than reported at once, because the pass's thread must meet
  // failures in member order and not in the order workers finish.
  if (!stream) {
    copied = std::unexpected(std::move(stream).error());
    return;
  }
  ZipDataReader data(*stream);
  SharedCounter delivered = new_shared_counter();
  {
    // Data passes from the decoded stream through the member reader, which works with both
    // counters, then the trace, then the output guard, and ends in write_member_data. The trace
    // sits below the guard, so it notes reads as the member reader delivers them.
    const std::unique_ptr<core::ByteReader> member =
        member_data_reader(data, encoded, delivered, plan.declared_size, budget);
    TracingReader traced(*member, delivered, *this, stopping, source.path);
    MemberOutputGuard guarded(traced, budget, source.path, delivered, nullptr);
    copied = write_member_data(plan, guarded, source.path, budget, nullptr);
  }
  // Sampled after the inner scope has destroyed the member's reader, so nothing is still pulling
  // input through the counter.
  encoded_end = *encoded;
}

core::Result<void> decode_zip_on_workers(const core::ZipArchiveReader& reader,
                                         ExtractionContext& context,
                                         const ZipDirectorySummary& summary,
                                         const ZipStagingSource& source, StagingPool& pool) {
  const std::filesystem::path& path = context.display_path;
  const ArchiveBudget& budget = context.budget;
  std::uint64_t decoded_total = 0;  // the archive's decoded bytes so far
  std::uint64_t encoded_total = 0;  // its encoded bytes read by the members taken back
  auto take = [&](StagingTask& task) -> core::Result<void> {
    auto& slot = static_cast<StagingSlot&>(task);
    // The replay comes before the slot's own result is looked at. An expansion refusal at an early
    // read therefore wins over a failure the same member met later on, as it would in a pass that
    // checks while reading.
    for (const auto& [bytes, member_encoded] : slot.reads) {
      decoded_total = sat_add(decoded_total, bytes);
      const std::uint64_t encoded = sat_add(encoded_total, member_encoded);
      // With 500 encoded bytes from earlier members and 100 from this one, the limit is 600,000
      // decoded bytes, or the archive floor if that is larger. The decoded total runs on across
      // members, so many small ones are held to it together.
      if (decoded_total > std::max(sat_mul(1000, encoded), budget.floors.archive)) {
        return std::unexpected(expansion_error(path));
      }
    }
    if (!slot.copied) return std::unexpected(std::move(slot.copied).error());
    // Added only after the member's reads were replayed, since each of them already carries its
    // own share of this count; adding it earlier would count the same input twice.
    encoded_total = sat_add(encoded_total, slot.encoded_end);
    report_bytes(budget, slot.copied->bytes);
    return finish_archive_member(context, slot.plan, *slot.copied);
  };
  StagingOrder order(pool, kUntakenWindow, kSaturated, take, kStagingWindow);
  // A refusal before member i's data is read: the members before it come
  // first, then (as on one thread) a failure to open member i's data.
  auto refuse_at = [&](std::size_t i, core::Error error) -> core::Result<void> {
    QV_TRY(order.drain());
    QV_TRY(reader.open_data(i));
    return std::unexpected(std::move(error));
  };
  for (std::size_t i = 0; i < reader.entry_count(); ++i) {
    const core::ZipEntryInfo& entry = reader.entry(i);
    // This refusal and those for encryption and declared size drain the earlier members but do not
    // go through refuse_at. The pass on one thread makes these checks before it opens the member's
    // data, so a failure to open must not replace them.
    if (auto checked = check_archive_deadline(budget, path); !checked) {
      QV_TRY(order.drain());
      return checked;
    }
    if (entry.encrypted) {
      QV_TRY(order.drain());
      return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, path,
                                           "Encrypted ZIP archives aren't supported yet."));
    }
    const MemberKindMode kind =
        zip_member_kind_mode(entry.external_attributes, entry.host_system, entry.raw_name);
    if (auto declared = check_declared_expansion(entry.unpacked_size, entry.packed_size, path);
        !declared) {
      QV_TRY(order.drain());
      return declared;
    }
    const MemberTime time = zip_member_time(entry, budget);
    auto plan = plan_archive_member(context, entry.raw_name, kind.kind, entry.unpacked_size,
                                    kind.mode, time.seconds, time.nanos);
    if (!plan) return refuse_at(i, std::move(plan).error());
    if (plan->kind == MemberPlan::Kind::File) {
      // The worker writes the file after this loop has moved on to later members, so the slot gets
      // a duplicate of the folder's descriptor that stays open until its run ends. The duplicate
      // is closed on exec, so child programs do not inherit it.
      plan->owned_folder = platform::UniqueFd(::fcntl(plan->folder_fd, F_DUPFD_CLOEXEC, 0));
      if (!plan->owned_folder) {
        return refuse_at(i, core::error_from_io("create staged archive member", plan->full,
                                                core::IoError::from_errno(errno), true));
      }
      plan->folder_fd = plan->owned_folder.get();
    }
    auto slot = std::make_shared<StagingSlot>(source);
    slot->plan = std::move(*plan);
    // The extent copies what is needed from the entry, so the worker opens the data from its slot
    // alone and never calls into the reader that this thread is still using.
    slot->extent = core::ZipMemberExtent{entry.method,        entry.flags,
                                         entry.crc32,         entry.unpacked_size,
                                         entry.packed_size,   entry.local_header_offset,
                                         summary.directory_offset};
    // A small member does not need a full buffer: 200 packed bytes with a 10-byte name ask for 200
    // + 30 + 10 + 1024 = 1264 bytes, if that is below kFileBufferBytes. The sum saturates, so a
    // huge declared size just selects the maximum.
    slot->buffer_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(
        kFileBufferBytes,
        sat_add(entry.packed_size, kLocalHeaderBytes + entry.raw_name.size() + kHeaderSlack)));
    QV_TRY(order.submit(std::move(slot)));
  }
  // Takes back the members still outstanding. Returning without it would skip their expansion
  // replay, their errors and their finish_archive_member call.
  return order.drain();
}

core::Result<void> decode_zip(int fd, ExtractionContext& context) {
  const std::filesystem::path& path = context.display_path;
  const ArchiveBudget& budget = context.budget;
  // A caller that has already read the directory passes its summary in, which saves reading it
  // again.
  const ZipDirectorySummary summary = context.zip_directory != nullptr
                                          ? *context.zip_directory
                                          : QV_TRY(read_zip_directory(fd, path, budget));
  announce_total(budget, summary.declared_unpacked_total);
  QV_TRY(rewind(fd, path));

  SharedCounter encoded = new_shared_counter();
  SharedFlag mask = new_shared_flag();
  mask->store(true);
  BufferedFdFile file(fd);
  ZipBoundedSource source(encoded, file, mask, clone_budget(budget), path,
                          summary.directory_offset, summary.archive_size);
  const core::ZipArchiveLimits limits{kProcessArchive, budget.max_output_entries,
                                      budget.memory_budget_bytes};
  auto reader = core::ZipArchiveReader::open(source, summary.archive_size, path, limits);
  if (!reader) return std::unexpected(std::move(reader).error());
  // From here on the source serves member data. The mask comes down and the encoded count restarts
  // at zero, so bytes read while opening the directory do not add to what the members may expand
  // to.
  mask->store(false);
  *encoded = 0;
  // The member guards count what the members' readers delivered.
  SharedCounter delivered = new_shared_counter();
  context.encoded_counter = delivered;

  // If the reader kept fewer entries than the directory lists, members would go missing without a
  // word, so a difference ends the pass before anything is staged.
  if (reader->entry_count() != summary.entry_count) {
    return std::unexpected(
        archive_error(core::ErrorKind::ValidationFailed, path,
                      "ZIP central directory entry count differs (duplicate decoded names)"));
  }
  // An extraction's files are handed to the early writeback instead.
  if (const unsigned threads = budget.write_back_members ? 1 : staging_workers(context);
      threads > 1) {
    // Declared before the workers: they read through it until they stop.
    const ZipStagingSource source{fd, path, clone_budget(budget), summary.directory_offset,
                                  summary.archive_size};
    StagingPool pool(threads);
    // A pool that could not start is not an error; the loop below then does the same work on this
    // thread.
    if (pool.started()) return decode_zip_on_workers(*reader, context, summary, source, pool);
  }
  // The checks run in the order deadline, encryption, declared size, opening the data, staging.
  // decode_zip_on_workers reproduces that order to give the same error for the same archive, so a
  // change to one needs the same change in the other.
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    QV_TRY(check_archive_deadline(budget, path));
    const core::ZipEntryInfo& entry = reader->entry(i);
    if (entry.encrypted) {
      return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, path,
                                           "Encrypted ZIP archives aren't supported yet."));
    }
    const MemberKindMode kind =
        zip_member_kind_mode(entry.external_attributes, entry.host_system, entry.raw_name);
    QV_TRY(check_declared_expansion(entry.unpacked_size, entry.packed_size, path));
    const MemberTime time = zip_member_time(entry, budget);
    core::ZipMemberStream stream = QV_TRY(reader->open_data(i));
    ZipDataReader data(stream);
    // Here one pair of counters runs through the whole archive, whereas each worker slot has a
    // pair of its own that is added up later.
    const std::unique_ptr<core::ByteReader> member =
        member_data_reader(data, encoded, delivered, entry.unpacked_size, budget);
    QV_TRY(stage_archive_member(context, entry.raw_name, kind.kind, entry.unpacked_size,
                                kind.mode, time.seconds, time.nanos, *member));
  }
  return {};
}

// Blocks of a 7Z archive decode on workers, one block each, when there are
// several and few enough files that each can hold its folder open.
constexpr std::size_t kMaxFilesOnBlockWorkers = 256;

// One 7Z block's members staged on a worker, through a reader of the block's
// own; the members are planned before and taken back after, in order, on
// the pass's thread.
struct SevenZipBlockTask final : StagingTask {
  // Keeps references to the archive, the budget and the path, so all three must outlive the run.
  SevenZipBlockTask(const SevenZipArchive& archive, std::size_t block, int fd,
                    const ArchiveBudget& budget, const std::filesystem::path& path)
      : archive(archive), block(block), fd(fd), budget(budget), path(path) {}

  void run(const std::atomic<bool>& stopping) override {
    SharedCounter encoded = new_shared_counter();
    EncodedInputReader file(fd, clone_budget(budget), path, budget.encoded_byte_limit, false,
                            encoded);
    // Pairs each member the block yields with its plan: both come in entry order, so a running
    // index is enough.
    std::size_t next = 0;
    auto visit = [&](std::size_t, core::ByteReader& data) -> core::Result<void> {
      if (stopping.load(std::memory_order_relaxed)) {
        // Kept as well as returned, so the cause is still at hand whatever error extract_block
        // itself ends with.
        recorded = archive_error(core::ErrorKind::Cancelled, path, "staging stopped");
        return std::unexpected(*recorded);
      }
      MemberPlan& plan = plans[next++];
      SharedCounter delivered = new_shared_counter();
      const std::unique_ptr<core::ByteReader> member =
          member_data_reader(data, encoded, delivered, plan.declared_size, budget);
      MemberOutputGuard guarded(*member, budget, path, delivered, nullptr);
      auto written = write_member_data(plan, guarded, path, budget, nullptr);
      if (!written) {
        recorded = written.error();
        return std::unexpected(std::move(written).error());
      }
      // Appended only after a complete write, so copied.size() is the number of this block's
      // members that succeeded. The take-back loop relies on that to find the first one that did
      // not.
      copied.push_back(*written);
      return {};
    };
    result = archive.extract_block(block, file, visit);
    // Folders are released after a failure too. The plans themselves stay, because
    // finish_archive_member still needs them.
    for (MemberPlan& plan : plans) {
      plan.owned_folder.reset();
      plan.folder_fd = -1;
    }
  }

  const SevenZipArchive& archive;
  std::size_t block;
  int fd;
  const ArchiveBudget& budget;
  const std::filesystem::path& path;
  std::vector<std::size_t> indices;  // the block's entries
  std::vector<MemberPlan> plans;     // theirs, in the same order
  // Set by the worker.
  std::vector<CopiedData> copied;
  std::optional<core::Error> recorded;
  core::Result<void> result;
};

// Stages the members with each block decoded on a worker; false when the
// archive is not one for them (one block, many files, coders too large to
// decode beside each other) and nothing was done.
core::Result<bool> decode_seven_zip_blocks_on_workers(const SevenZipArchive& archive, int fd,
                                                      ExtractionContext& context) {
  const std::filesystem::path& path = context.display_path;
  const ArchiveBudget& budget = context.budget;
  const std::vector<SevenZipEntry>& entries = archive.entries();
  const std::vector<SevenZipBlock>& blocks = archive.blocks();
  // A block is the smallest unit of work, so an archive with 3 blocks uses at most 3 threads even
  // where 8 are available.
  const unsigned threads =
      std::min<unsigned>(staging_workers(context), static_cast<unsigned>(std::min<std::size_t>(blocks.size(), kMaxStagingThreads)));
  if (context.staging_root == nullptr || threads < 2 || budget.clock) return false;
  // Every file keeps a descriptor of its folder open from planning until its block has run, so
  // limiting the files also limits the descriptors held at once.
  if (static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const SevenZipEntry& e) {
        return e.has_data;
      })) > kMaxFilesOnBlockWorkers) {
    return false;
  }
  for (const SevenZipBlock& block : blocks) {
    ArchiveBudget share = clone_budget(budget);
    // Blocks decode side by side, so the memory is split by threads as well as by coders: 1024 MiB
    // with 2 coders and 4 threads leaves 128 MiB for each. A coder that does not fit is no error
    // here, as the caller has already accepted it with the larger share of a single pass.
    share.memory_budget_bytes /= block.coders.size() * threads;
    for (const SevenZipCoder& coder : block.coders) {
      if (!check_7z_coder(coder.method_id, coder.properties, path, share)) return false;
    }
  }
  StagingPool pool(threads);
  // The last point where false may be returned. The planning below works on the shared context,
  // and after a false the caller would plan the same members a second time.
  if (!pool.started()) return false;
  std::vector<std::shared_ptr<SevenZipBlockTask>> tasks;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    tasks.push_back(std::make_shared<SevenZipBlockTask>(archive, b, fd, budget, path));
  }
  // Every member planned in order; members without data staged at once.
  std::vector<std::optional<MemberPlan>> empty_plans(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SevenZipEntry& entry = entries[i];
    const MemberKindMode kind =
        seven_zip_member_kind_mode(entry.attributes, entry.is_anti, entry.is_directory);
    const MemberTime time = entry.mtime ? filetime_to_unix(*entry.mtime, budget) : MemberTime{};
    MemberPlan plan = QV_TRY(
        plan_archive_member(context, entry.name, kind.kind, entry.size, kind.mode, time.seconds, time.nanos));
    if (!entry.has_data) {
      // A filled element marks a member without data: it belongs to no task and is written during
      // the take-back.
      empty_plans[i] = std::move(plan);
      continue;
    }
    if (plan.kind == MemberPlan::Kind::File) {
      // All members are planned before the first block runs, so each file needs a folder
      // descriptor of its own that lasts until its worker gets to it.
      plan.owned_folder = platform::UniqueFd(::fcntl(plan.folder_fd, F_DUPFD_CLOEXEC, 0));
      if (!plan.owned_folder) {
        return std::unexpected(core::error_from_io("create staged archive member", plan.full,
                                                   core::IoError::from_errno(errno), true));
      }
      plan.folder_fd = plan.owned_folder.get();
    }
    SevenZipBlockTask& task = *tasks[entry.block];
    task.indices.push_back(i);
    task.plans.push_back(std::move(plan));
  }
  // Submitted only once planning is over: workers read the plans vectors, which must not grow
  // under them, and a planning error can return while no work is running.
  for (const auto& task : tasks) pool.submit(task);
  // Once every task has been waited for, this thread can read their results without a lock.
  for (const auto& task : tasks) pool.wait(*task);
  // Taken back in member order: the first member to fail gives the error.
  std::vector<std::size_t> taken(blocks.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (empty_plans[i]) {
      // An empty reader lets a member without data take the same write and finish steps as the
      // others.
      core::MemoryByteReader empty{std::string_view()};
      const CopiedData copied = QV_TRY(write_member_data(*empty_plans[i], empty, path, budget, nullptr));
      QV_TRY(finish_archive_member(context, *empty_plans[i], copied));
      continue;
    }
    SevenZipBlockTask& task = *tasks[entries[i].block];
    // Counts the members taken from each block. With entries A and C in block 0 and B in block 1,
    // A takes index 0 of block 0, B index 0 of block 1, and C index 1 of block 0.
    const std::size_t k = taken[entries[i].block]++;
    // The block stopped before this member. The member error noted by the visitor comes first,
    // then the block's own error; a block that ended normally but yielded too few members is
    // reported as truncated.
    if (k >= task.copied.size()) {
      if (task.recorded) return std::unexpected(*task.recorded);
      if (!task.result) return std::unexpected(task.result.error());
      return std::unexpected(archive_decode_error(path, "truncated 7Z block data"));
    }
    QV_TRY(finish_archive_member(context, task.plans[k], task.copied[k]));
  }
  // A block can also fail after its last member was delivered, which the loop above does not see
  // because every index was present.
  for (const auto& task : tasks) {
    if (task->recorded) return std::unexpected(*task->recorded);
    if (!task->result) return std::unexpected(task->result.error());
  }
  return true;
}

core::Result<void> decode_seven_zip(int fd, ExtractionContext& context) {
  const std::filesystem::path& path = context.display_path;
  const ArchiveBudget& budget = context.budget;
  QV_TRY(check_7z_start_header(fd, path, budget));
  const std::uint64_t size = QV_TRY(archive_file_size(fd, path));
  SharedCounter encoded = new_shared_counter();
  EncodedInputReader file(fd, clone_budget(budget), path, budget.encoded_byte_limit, false,
                          encoded);
  SevenZipArchive archive = QV_TRY(SevenZipArchive::open(file, size, path, budget));
  // hardware_concurrency() may return 0 when the number is unknown; one thread is used then.
  const unsigned processors = std::thread::hardware_concurrency();
  const unsigned threads = processors == 0 ? 1 : std::min(processors, kMaxThreads);

  const std::vector<SevenZipEntry>& entries = archive.entries();
  if (entries.size() > budget.max_output_entries) {
    return std::unexpected(
        archive_error(core::ErrorKind::LimitsExceeded, path, "7Z entry count limit exceeded"));
  }
  std::uint64_t total = 0;
  // Goes over every entry before any is staged, so a bad name or an excessive total in the last
  // entry stops the pass before the first file is written. The normalized names are dropped, as
  // this loop only needs to know that they are accepted. The total saturates and so cannot wrap
  // back under the limit.
  for (const SevenZipEntry& entry : entries) {
    QV_TRY(check_archive_deadline(budget, path));
    QV_TRY(normalize_member_name(entry.name, entry.is_directory, path));
    total = sat_add(total, entry.size);
    if (total > budget.max_output_bytes) return std::unexpected(expansion_error(path));
  }
  announce_total(budget, total);
  *encoded = 0;
  if (context.staging_root != nullptr) {
    for (const SevenZipEntry& entry : entries) {
      // An entry that lists no packed size gives no ratio to check.
      if (entry.packed_size != 0) {
        QV_TRY(check_declared_expansion(entry.size, entry.packed_size, path));
      }
    }
  }
  for (const SevenZipBlock& block : archive.blocks()) {
    if (block.unpacked_size > budget.max_output_bytes) return std::unexpected(expansion_error(path));
    // The coders of one block decode together: each gets its share of the
    // working memory.
    ArchiveBudget share = clone_budget(budget);
    // With 512 MiB and 2 coders, each is checked against 256 MiB. The division is made on a clone,
    // so the budget used for the rest of the pass keeps its full amount.
    share.memory_budget_bytes /= block.coders.size();
    for (const SevenZipCoder& coder : block.coders) {
      QV_TRY(check_7z_coder(coder.method_id, coder.properties, path, share));
    }
  }

  // Lists the members from the archive's index without decoding their data. Progress then counts
  // entries instead of bytes, so the total announced above is replaced by the number of entries.
  if (!context.checksum_payloads) {
    announce_total(budget, entries.size());
    for (const SevenZipEntry& entry : entries) {
      const std::string name = QV_TRY(normalize_member_name(entry.name, entry.is_directory, path));
      QV_TRY(register_member_path(context.registry, name, entry.is_directory, entry.size, path,
                                  budget));
      const MemberTime time =
          entry.mtime ? filetime_to_unix(*entry.mtime, budget) : MemberTime{};
      const std::uint32_t upper = entry.attributes.value_or(0) >> 16;
      // Reduced to two modes: upper bits of 0100755 contain an execute bit and give 0755, while
      // 0100644 gives 0644. Missing attributes count as 0, so only directories get 0755 then.
      const std::uint32_t mode = entry.is_directory || (upper & 0111U) != 0 ? 0755U : 0644U;
      // The CRC is the one the archive lists, not one computed from data; an entry that lists none
      // is recorded with 0.
      record_staged_member(context, StagedMember{name, time.seconds, time.nanos, entry.size,
                                                 entry.crc32.value_or(0), mode,
                                                 entry.is_directory});
      advance_progress(budget, 1);
    }
    return {};
  }

  // True means that all members are staged already. False means that nothing was done, so the pass
  // below can start from the first member.
  if (QV_TRY(decode_seven_zip_blocks_on_workers(archive, fd, context))) return {};
  // The member guards count what the members' readers delivered.
  SharedCounter delivered = new_shared_counter();
  if (context.staging_root != nullptr) context.encoded_counter = delivered;
  std::optional<core::Error> recorded;
  auto visit = [&](std::size_t index, core::ByteReader& data) -> core::Result<void> {
    const SevenZipEntry& entry = entries[index];
    const MemberKindMode kind =
        seven_zip_member_kind_mode(entry.attributes, entry.is_anti, entry.is_directory);
    const MemberTime time = entry.mtime ? filetime_to_unix(*entry.mtime, budget) : MemberTime{};
    const std::unique_ptr<core::ByteReader> member =
        member_data_reader(data, encoded, delivered, entry.size, budget);
    auto staged = stage_archive_member(context, entry.name, kind.kind, entry.size, kind.mode,
                                       time.seconds, time.nanos, *member);
    if (!staged) {
      // Keeps the staging error itself, which is reported below in preference to the one extract()
      // returns for the stopped pass.
      recorded = staged.error();
      return staged;
    }
    return {};
  };
  auto extracted = archive.extract(visit, threads);
  if (!extracted) {
    if (recorded) return std::unexpected(std::move(*recorded));
    return std::unexpected(std::move(extracted).error());
  }
  return {};
}

// Stages the whole file as one member without decoding it: the bytes are copied as they stand,
// with the file's length as the declared size and the caller's time as the member's time.
core::Result<void> decode_single(int fd, ExtractionContext& context, std::int64_t single_time) {
  const std::filesystem::path& path = context.display_path;
  const std::optional<std::string> name = single_member_name(path);
  if (!name) {
    return std::unexpected(
        archive_error(core::ErrorKind::UnsupportedInput, path, "gzip stem is not UTF-8"));
  }
  const std::uint64_t size = QV_TRY(archive_file_size(fd, path));
  core::FdByteReader file(fd);
  return stage_archive_member(context, *name, "file", size, 0644, single_time, 0, file);
}

}  // namespace

// The sources are tried in order. Zero attributes say nothing, so the name decides. Otherwise the
// upper 16 bits, if set, are taken as a Unix mode whatever the host is. The low DOS bits count
// only when the upper half is empty and the host is 0.
MemberKindMode zip_member_kind_mode(std::uint32_t external_attributes, std::uint8_t host,
                                    std::string_view name) {
  if (external_attributes == 0) return {kind_by_name(name), 0644};
  const std::uint32_t upper = external_attributes >> 16;
  if (upper != 0) return {kind_by_type(upper, name), upper};
  if (host == 0) {
    std::uint32_t mode = (external_attributes & 0x10U) != 0 ? 040775U : 0100664U;
    // Clears the write bits and keeps the type: a read-only file goes from 0100664 to 0100444, and
    // a read-only directory from 040775 to 040555.
    if ((external_attributes & 0x01U) != 0) mode &= 0140555U;
    return {kind_by_type(mode, name), mode};
  }
  if (host == 3) return {kind_by_name(name), 0};
  return {kind_by_name(name), 0644};
}

// The order of the tests settles entries with several marks: a symlink type wins over the reparse
// bit, and an anti item wins over a directory. Unlike for ZIP, the name is not consulted, and
// missing attributes give mode 0.
MemberKindMode seven_zip_member_kind_mode(std::optional<std::uint32_t> attributes, bool anti,
                                          bool directory) {
  const std::uint32_t mode = attributes ? (*attributes >> 16) : 0;
  const std::uint32_t type = mode & 0170000U;
  if (type == 0120000U) return {"symlink", mode};
  if (attributes && (*attributes & k7zReparsePoint) != 0) return {"reparse link", mode};
  if (type == 0010000U || type == 0020000U || type == 0060000U) return {"special file", mode};
  if (anti) return {"anti item", mode};
  if (directory) return {"directory", mode};
  return {"file", mode};
}

MemberTime filetime_to_unix(std::uint64_t filetime, const ArchiveBudget& budget) {
  // An earlier time would make the unsigned subtraction below wrap to a huge value. It is replaced
  // by a default MemberTime, and the budget's flag records that a time was changed.
  if (filetime < kFiletimeUnixEpoch) {
    if (budget.clamped_time) budget.clamped_time->store(true);
    return {};
  }
  const std::uint64_t since = filetime - kFiletimeUnixEpoch;
  // The unit is 100 ns: 15,000,000 units after the Unix epoch give 1 second and 5,000,000 * 100 =
  // 500,000,000 ns. The remainder is at most 9,999,999, so the product fits in 32 bits.
  return {static_cast<std::int64_t>(since / 10000000ULL),
          static_cast<std::uint32_t>(since % 10000000ULL) * 100U};
}

MemberTime zip_member_time(const core::ZipEntryInfo& entry, const ArchiveBudget& budget) {
  // Sources are tried from finest to coarsest: NTFS time in 100 ns units, Unix time in whole
  // seconds, and last the DOS fields in steps of two seconds.
  if (entry.times.ntfs_mtime) return filetime_to_unix(*entry.times.ntfs_mtime, budget);
  if (entry.times.unix_mtime) return {static_cast<std::int64_t>(*entry.times.unix_mtime), 0};
  std::tm calendar{};
  // DOS years start at 1980 and tm_year at 1900, hence the 80. The date 0x5A21 splits into 45, 1
  // and 1, which is 1 January 2025; the time 0x63C5 splits into 12, 30 and 5, which is 12:30:10.
  calendar.tm_year = 80 + (entry.dos_date >> 9);
  calendar.tm_mon = ((entry.dos_date >> 5) & 0x0F) - 1;
  calendar.tm_mday = entry.dos_date & 0x1F;
  calendar.tm_hour = entry.dos_time >> 11;
  calendar.tm_min = (entry.dos_time >> 5) & 0x3F;
  calendar.tm_sec = 2 * (entry.dos_time & 0x1F);
  // timegm() reads the fields as UTC, so the result does not depend on the machine's time zone. It
  // also normalizes fields out of range: an all-zero date has month 0 and day 0 and becomes 30
  // November 1979.
  return {static_cast<std::int64_t>(::timegm(&calendar)), 0};
}

std::optional<std::string> single_member_name(const std::filesystem::path& display_path) {
  const std::string text = display_path.string();
  const std::size_t slash = text.rfind('/');
  const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
  if (file.empty() || file == "." || file == "..") return std::nullopt;
  std::string stem = file;
  const std::size_t dot = file.rfind('.');
  // Only the last extension is dropped, so "a.tar.gz" gives "a.tar". A name whose only dot comes
  // first, such as ".gz", is kept whole, since cutting it would leave nothing.
  if (dot != std::string::npos && dot != 0) stem = file.substr(0, dot);
  if (!core::is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

core::Result<std::vector<StagedMember>> decode_archive_members(
    int fd, std::string_view kind, const std::filesystem::path& display_path,
    std::int64_t single_time, const ArchiveBudget& budget, core::StagedOutputs* staging_root,
    SkippedMemberReporter skipped_reporter, std::function<void(const StagedMember&)> member_staged,
    const ZipDirectorySummary* zip_directory) {
  // The last branch of the dispatch below takes whatever is left as 7Z, so a new kind must be
  // added both here and there.
  if (kind != "zip" && kind != "7z" && kind != "7z_structure" && kind != "tar" &&
      kind != "single") {
    return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, display_path,
                                         "unsupported archive format"));
  }
  QV_TRY(rewind(fd, display_path));
  ExtractionContext context;
  context.display_path = display_path;
  context.budget = budget;
  context.staging_root = staging_root;
  context.skipped_reporter = std::move(skipped_reporter);
  context.member_staged = std::move(member_staged);
  context.decoded_total = new_shared_counter();
  // Of the two 7Z kinds only "7z" renames on a collision. "7z_structure" turns payload checksums
  // off instead, which makes decode_seven_zip stop after listing the members.
  context.rename_on_collision = kind == "7z";
  context.checksum_payloads = kind != "7z_structure";
  context.zip_directory = zip_directory;
  if (kind == "tar") {
    QV_TRY(decode_tar(fd, context));
  } else if (kind == "zip") {
    QV_TRY(decode_zip(fd, context));
  } else if (kind == "single") {
    QV_TRY(decode_single(fd, context, single_time));
  } else {
    QV_TRY(decode_seven_zip(fd, context));
  }
  // Comes after the decoders have staged every member, since creating a file in a folder changes
  // that folder's modification time.
  QV_TRY(finalize_staged_directories(context));
  // The move is spelled out because a field of a local object is not moved implicitly; without it
  // the whole list would be copied.
  return std::move(context.members);
}

}  // namespace quorvanta::engines::archive
