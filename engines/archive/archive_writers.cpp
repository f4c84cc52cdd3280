/*
 * Writes the members an earlier step collected into a new archive. Conversion reads each member's
 * file from a staging folder and writes TAR, gzipped TAR or ZIP, either in one go or through
 * StreamedTarRepack, whose worker thread appends members as they are queued. Creation reads a
 * staged ZIP whose entries stand in member order and writes 7Z or a compressed TAR. Once a staged
 * file's data is written it may go to a StagedFileRemover, which deletes on its own threads; what
 * remains of the folder can be cleared while the result is validated. In every case the archive's
 * closing data is written before its encoder is finished.
 */
#include "engines/archive/archive_writers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <memory>
#include <system_error>
#include <utility>

#include "core/detect/zip_entry_reader.h"
#include "core/detect/zip_writer.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/buffered_file.h"
#include "engines/archive/guarded_readers.h"
#include "engines/archive/saturating.h"
#include "engines/archive/seven_zip_writer.h"
#include "engines/archive/stream_encoders.h"
#include "engines/archive/tar_builder.h"
#include "engines/archive/zip_directory_check.h"
#include "engines/archive/zip_entry_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::uint64_t kConversionZip64Above = 4294901758ULL;  // 0xFFFEFFFE

// Goes through error_from_reader_io(), so an engine error carried by the stream keeps its kind and
// any other failure becomes a decode failure.
core::Result<void> finish_encoder(StreamEncoder& encoder, const std::filesystem::path& path) {
  if (auto done = encoder.finish(); !done) {
    return std::unexpected(error_from_reader_io(path, done.error()));
  }
  return {};
}

// A staged file read for a conversion: the deadline before every read, at
// most 32 KiB and one byte past the expected size, progress reported.
class StagedMemberReader final : public core::ByteReader {
 public:
  // Keeps references to the path and the budget, so both must outlive the reader; the descriptor
  // stays the caller's to close.
  StagedMemberReader(int fd, std::uint64_t size, const std::filesystem::path& path,
                     const ArchiveBudget& budget)
      : fd_(fd), left_(size), path_(path), budget_(budget) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    // A ByteReader can only fail with an I/O error, so the deadline refusal travels inside one.
    if (auto checked = check_archive_deadline(budget_, path_); !checked) {
      return std::unexpected(carried(std::move(checked).error()));
    }
    // Asking for one byte more than is left exposes a file that grew. With 10 bytes left and a
    // large buffer it asks for 11, and getting 11 is refused below; with 0 left it still asks for
    // 1. A file that ends early simply reads 0 here, and this reader does not report it.
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>({out.size(), sat_add(left_, 1), kMemberChunkBytes}));
    ssize_t got;
    do {
      // A signal can interrupt the read before any data arrives; that is no failure, so the call
      // is repeated.
      got = ::read(fd_, out.data(), want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(core::IoError::from_errno(errno));
    const auto n = static_cast<std::size_t>(got);
    if (n > left_) {
      return std::unexpected(carried(archive_error(core::ErrorKind::LimitsExceeded, path_,
                                                   "staged TAR member grew past declared size")));
    }
    left_ -= n;
    report_bytes(budget_, n);
    return n;
  }

 private:
  int fd_;
  std::uint64_t left_;
  const std::filesystem::path& path_;
  const ArchiveBudget& budget_;
};

core::Result<platform::UniqueFd> open_staged(const std::filesystem::path& file) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, so data is not
  // taken from the link's target. Links in parent folders are still followed.
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    return std::unexpected(
        core::error_from_io("read staged member", file, core::IoError::from_errno(errno), false));
  }
  return fd;
}

// Hands a staged file to the remover, when there is one, after its data.
void written_out(StagedFileRemover* remover, std::filesystem::path file) {
  if (remover != nullptr) remover->remove(std::move(file));
}

// One member of a TAR conversion target, its data from the staging folder.
core::Result<void> repack_tar_member(TarBuilder& builder, const std::filesystem::path& staging_root,
                                     const StagedMember& member, const std::filesystem::path& path,
                                     const ArchiveBudget& budget, StagedFileRemover* remover) {
  QV_TRY(check_archive_deadline(budget, path));
  // A time before 1970 is written as 0: mtime_seconds of -5 becomes 0. The ZIP conversion refuses
  // such a time instead.
  TarMemberFields fields{member.name, member.mode, member.size,
                         static_cast<std::uint64_t>(std::max<std::int64_t>(member.mtime_seconds, 0)),
                         member.is_directory, true};
  // A folder has no data to open and is not given to the remover, which could not delete it while
  // files remain inside.
  if (member.is_directory) return builder.append(fields, member.mtime_nanos, nullptr);
  std::filesystem::path file = staging_root / member.name;
  const platform::UniqueFd fd = QV_TRY(open_staged(file));
  StagedMemberReader data(fd.get(), member.size, path, budget);
  // The file is handed over only after the append succeeds, since the remover may delete it at
  // once. The descriptor is still open then, which is fine: an unlinked file lives on until it is
  // closed.
  QV_TRY(builder.append(fields, member.mtime_nanos, &data));
  written_out(remover, std::move(file));
  return {};
}

core::Result<void> repack_tar(ByteWriter& out, const std::filesystem::path& staging_root,
                              const std::vector<StagedMember>& members,
                              const std::filesystem::path& path, const ArchiveBudget& budget,
                              StagedFileRemover* remover) {
  TarBuilder builder(out, path, budget);
  for (const StagedMember& member : members) {
    QV_TRY(repack_tar_member(builder, staging_root, member, path, budget, remover));
  }
  return builder.finish();
}

core::Result<std::unique_ptr<StreamEncoder>> start_gzip(ByteWriter& out,
                                                        const std::filesystem::path& path) {
  auto encoder = make_stream_encoder(StreamCodec::Gzip, out);
  if (!encoder) {
    return std::unexpected(core::error_from_io("encode staged archive", path, encoder.error(), true));
  }
  return std::move(*encoder);
}

core::Result<void> finish_gzip(StreamEncoder& encoder, const std::filesystem::path& path) {
  if (auto done = encoder.finish(); !done) {
    return std::unexpected(core::error_from_io("encode staged archive", path, done.error(), true));
  }
  return {};
}

core::Result<void> repack_zip(BoundedOutputWriter& out, const std::filesystem::path& staging_root,
                              const std::vector<StagedMember>& members,
                              const std::filesystem::path& path, const ArchiveBudget& budget,
                              StagedFileRemover* remover) {
  core::ZipWriter writer(out, path, "encode staged archive");
  for (const StagedMember& member : members) {
    QV_TRY(check_archive_deadline(budget, path));
    // The time is stored below as an unsigned 32-bit number of seconds, so this check makes the
    // later cast lossless. It also keeps the tick arithmetic for the NTFS field far from overflow.
    if (member.mtime_seconds < 0 || member.mtime_seconds > 4294967295LL) {
      return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, path,
                                           "ZIP timestamps outside unsigned Unix seconds unsupported"));
    }
    const auto seconds = static_cast<std::uint64_t>(member.mtime_seconds);
    core::ZipStreamedMember options;
    const DosDateTime dos = unix_to_dos_date_time(seconds);
    options.dos_date = dos.date;
    options.dos_time = dos.time;
    options.extra = zip_extended_time_extra(static_cast<std::uint32_t>(seconds));
    // Whole-second times carry only the Unix time field; the NTFS field is added just for the
    // fraction.
    if (member.mtime_nanos != 0) {
      // NTFS time counts in steps of 100 nanoseconds: 1500 ns is 15 steps and passes, 1550 ns
      // would lose its last 50 and is refused rather than rounded.
      if (member.mtime_nanos % 100 != 0) {
        return std::unexpected(
            archive_error(core::ErrorKind::UnsupportedInput, path,
                          "ZIP cannot preserve modification times finer than 100 nanoseconds"));
      }
      // Converts to 100-nanosecond ticks since 1601. Second 1 with 500 ns gives 10000000 + 5 +
      // 116444736000000000 = 116444736010000005.
      options.extra += zip_ntfs_extra(seconds * 10000000ULL + member.mtime_nanos / 100 +
                                      116444736000000000ULL);
    }
    // Decided from the expected size before any data is streamed, as the options are fixed when
    // the member is started.
    options.large = conversion_needs_zip64(member.size);
    options.external_attributes = zip_external_attributes(member.is_directory, member.mode);
    if (member.is_directory) {
      // Method 0 is stored, as there is nothing to compress. The slash added to the name is what
      // marks a ZIP entry as a folder.
      options.method = 0;
      core::MemoryByteReader none("");
      QV_TRY(writer.add_streamed(member.name + "/", none, options));
      continue;
    }
    std::filesystem::path file = staging_root / member.name;
    const platform::UniqueFd fd = QV_TRY(open_staged(file));
    StagedMemberReader data(fd.get(), member.size, path, budget);
    const core::ZipWrittenMember written = QV_TRY(writer.add_streamed(member.name, data, options));
    // Compares what was really read with the size and checksum recorded for the member. This
    // catches a staged file that got shorter or changed, and it runs before the file is handed
    // over for deletion.
    if (written.size != member.size || written.crc32 != member.crc32) {
      return std::unexpected(archive_error(core::ErrorKind::ValidationFailed, path,
                                           "staged member differs from decoded source"));
    }
    written_out(remover, std::move(file));
  }
  return writer.finish();
}

}  // namespace

// There is at least one run even for 0 threads, because remove() puts files into the first one.
StagedFileRemover::StagedFileRemover(unsigned threads, bool held)
    : runs_(std::max(threads, 1U)), held_(held) {
  try {
    // Each worker keeps a reference to its own run, so runs_ must not be resized from here on. If
    // a thread cannot start, the loop ends with fewer workers than runs.
    for (std::size_t i = 0; i < runs_.size(); ++i) workers_.emplace_back([this, i] { work(i); });
  } catch (const std::system_error&) {
    // The runs of workers that did not start are removed by the destructor.
  }
}

// Deletes everything handed over before it returns. release() comes first so that held files are
// spread over the workers; stopping_ then lets each worker leave once its run is empty. Runs
// without a worker are cleared on this thread after the joins: with 4 runs and 2 workers, those
// are runs 2 and 3.
StagedFileRemover::~StagedFileRemover() {
  release();
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  for (std::size_t i = workers_.size(); i < runs_.size(); ++i) {
    for (const std::filesystem::path& file : runs_[i]) std::remove(file.c_str());
  }
  if (workers_.empty()) {
    for (const std::filesystem::path& file : runs_.front()) std::remove(file.c_str());
  }
}

void StagedFileRemover::remove(std::filesystem::path file) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    runs_.front().push_back(std::move(file));
    // A held remover's workers sleep until release(); the first run is the
    // first worker's alone.
    wake = !held_;
  }
  // All workers wait on one condition variable but watch different runs, so notify_one could wake
  // a worker that has nothing to do and leave the first one asleep.
  if (wake) queued_.notify_all();
}

// Has an effect only once, and only on a held remover; later calls return early. Files passed to
// remove() afterwards go to the first run and are not split.
void StagedFileRemover::release() {
  {
    const std::lock_guard lock(mutex_);
    if (!held_) return;
    held_ = false;
    // Everything was collected in the first run: split it.
    std::deque<std::filesystem::path> all;
    all.swap(runs_.front());
    // Rounds up so no file is left over: 10 files over 4 runs give a share of 3, split 3, 3, 3 and
    // 1. With 5 files the share is 2, and the last run would begin at 6; the min() calls cut that
    // to 5 and leave it empty.
    const std::size_t share = (all.size() + runs_.size() - 1) / runs_.size();
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const std::size_t begin = std::min(all.size(), i * share);
      const std::size_t end = std::min(all.size(), begin + share);
      runs_[i].assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(begin)),
                      std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
    }
  }
  queued_.notify_all();
}

void StagedFileRemover::work(std::size_t index) {
  std::unique_lock lock(mutex_);
  std::deque<std::filesystem::path>& run = runs_[index];
  for (;;) {
    // A stopping worker also wakes with files in its run, and it removes those before it finds the
    // run empty and returns.
    queued_.wait(lock, [&] { return stopping_ || (!held_ && !run.empty()); });
    if (run.empty()) return;  // stopping, and every file handed over is removed
    std::deque<std::filesystem::path> batch;
    // Takes the whole run at once so the deletions happen without the lock, and remove() is not
    // held up by slow file system calls.
    batch.swap(run);
    lock.unlock();
    for (const std::filesystem::path& file : batch) std::remove(file.c_str());
    lock.lock();
  }
}

namespace {

// The folders of a staging folder that its members lie in or are, grouped
// by depth, deepest first: each group can go once the one before it has.
std::vector<std::vector<std::filesystem::path>> folders_by_depth(
    const std::filesystem::path& root, const std::vector<StagedMember>& members) {
  // Many members share parent folders, and the set keeps each folder once.
  std::set<std::string> names;
  for (const StagedMember& member : members) {
    if (member.is_directory) names.insert(member.name);
    // Adds every parent of the name, even one with no entry of its own: "a/b/c" adds "a" and
    // "a/b". The full name is added only when the member is itself a folder.
    for (std::size_t slash = member.name.find('/'); slash != std::string::npos;
         slash = member.name.find('/', slash + 1)) {
      names.insert(member.name.substr(0, slash));
    }
  }
  std::vector<std::vector<std::filesystem::path>> levels;
  for (const std::string& name : names) {
    // Depth is the number of slashes: "a" has 0 and "a/b" has 1. Folders of equal depth cannot
    // contain one another, so a group can be deleted in any order.
    const auto depth = static_cast<std::size_t>(std::count(name.begin(), name.end(), '/'));
    if (levels.size() <= depth) levels.resize(depth + 1);
    levels[depth].push_back(root / name);
  }
  std::reverse(levels.begin(), levels.end());
  return levels;
}

// Wraps a validator and clears the staging folder on a thread of its own from the moment it is
// built, so deletion and validation overlap. Validation itself is passed through unchanged. The
// object owns the thread, so dropping the last reference to it waits for the removal to end.
class CheckBesideRemoval final : public core::FileValidator {
 public:
  CheckBesideRemoval(std::shared_ptr<const core::FileValidator> check, core::StagedOutputs folder,
                     std::unique_ptr<StagedFileRemover> remover,
                     std::vector<std::vector<std::filesystem::path>> folders)
      : check_(std::move(check)) {
    // The files go first, then the folders a depth at a time, then the
    // staging folder with whatever is left.
    auto remove = [folder = std::move(folder), remover = std::move(remover),
                   folders = std::move(folders)]() mutable {
      // Wakes the workers of a held remover; the reset after it runs the destructor, which returns
      // only when all files are deleted. The folders must be empty before their turn comes.
      if (remover) remover->release();
      remover.reset();
      for (std::vector<std::filesystem::path>& level : folders) {
        // A new remover for each depth serves as a barrier: its destructor at the end of the pass
        // waits until the whole level is deleted, and only then are the parents tried. A folder
        // that still holds something fails to delete and stays for the staging folder's own
        // cleanup.
        StagedFileRemover empty_folders(kHeldRemovalThreads, true);
        for (std::filesystem::path& path : level) empty_folders.remove(std::move(path));
      }
      { const core::StagedOutputs gone = std::move(folder); }
    };
    try {
      removal_ = std::thread(std::move(remove));
    } catch (const std::system_error&) {
      // No thread: whatever the task held is removed here and now.
    }
  }
  ~CheckBesideRemoval() override {
    // A joinable std::thread must not be destroyed, as that ends the program; the check covers the
    // case where no thread was started.
    if (removal_.joinable()) removal_.join();
  }
  CheckBesideRemoval(const CheckBesideRemoval&) = delete;
  CheckBesideRemoval& operator=(const CheckBesideRemoval&) = delete;

  core::Result<void> validate(int fd, const std::filesystem::path& path,
                              const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override {
    return check_->validate(fd, path, limits, progress);
  }

 private:
  std::shared_ptr<const core::FileValidator> check_;
  std::thread removal_;
};

}  // namespace

core::CustomWithProgressValidator check_beside_removal(core::CustomWithProgressValidator check,
                                                       core::StagedOutputs folder,
                                                       std::unique_ptr<StagedFileRemover> remover,
                                                       const std::vector<StagedMember>& members) {
  // Must be worked out before the next statement, which moves the staging folder away while its
  // root is still needed here.
  auto folders = folders_by_depth(folder.root(), members);
  check.validator = std::make_shared<const CheckBesideRemoval>(
      std::move(check.validator), std::move(folder), std::move(remover), std::move(folders));
  return check;
}

// Prepares a TAR that is written while members are still being staged. Only the target "gz" gets
// an encoder; any other target is written as plain TAR. A successful result can hold a null
// pointer, which means the worker thread could not be started, so callers must test for it.
core::Result<std::unique_ptr<StreamedTarRepack>> StreamedTarRepack::start(
    BoundedOutputWriter& out, std::string_view target, std::filesystem::path staging_root,
    std::filesystem::path display_path, const ArchiveBudget& budget, StagedFileRemover* remover) {
  std::unique_ptr<StreamEncoder> encoder;
  if (target == "gz") encoder = QV_TRY(start_gzip(out, display_path));
  std::unique_ptr<StreamedTarRepack> repack(new StreamedTarRepack(
      out, std::move(encoder), std::move(staging_root), std::move(display_path), budget, remover));
  try {
    // Started only after the object is complete, because the worker uses its members at once. The
    // raw pointer stays valid since the destructor joins the thread.
    repack->worker_ = std::thread([raw = repack.get()] { raw->work(); });
  } catch (const std::system_error&) {
    return std::unique_ptr<StreamedTarRepack>();
  }
  return repack;
}

// The builder writes into the encoder if there is one, else straight to the output. It is built
// from encoder_, path_ and budget_, so those have to be declared before it in the class. The
// output and the remover are only borrowed and must outlive this object.
StreamedTarRepack::StreamedTarRepack(BoundedOutputWriter& out, std::unique_ptr<StreamEncoder> encoder,
                                     std::filesystem::path staging_root,
                                     std::filesystem::path display_path, const ArchiveBudget& budget,
                                     StagedFileRemover* remover)
    : encoder_(std::move(encoder)),
      staging_root_(std::move(staging_root)),
      path_(std::move(display_path)),
      budget_(clone_budget(budget)),
      remover_(remover),
      builder_(encoder_ ? static_cast<ByteWriter&>(*encoder_) : out, path_, budget_) {}

// Lets a caller give up without finish(): the member being written is completed, those still
// queued are dropped, and the thread is joined before the builder and encoder go away.
StreamedTarRepack::~StreamedTarRepack() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Copies the member and returns without waiting for it to be written. Its staged file must be
// complete by now, as the worker may open it at once. A write failure does not show here but in
// finish().
void StreamedTarRepack::add(const StagedMember& member) {
  {
    const std::lock_guard lock(mutex_);
    queued_.push_back(member);
  }
  changed_.notify_all();
}

// Call it once, after the last add(). It waits for the worker to run dry, then writes the end of
// the archive on the calling thread.
core::Result<void> StreamedTarRepack::finish() {
  {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, because a member leaves it before its data is written; busy_
    // covers that gap. After this wait the worker is idle, so the builder can be used below
    // without the lock.
    changed_.wait(lock, [&] { return failure_ || (queued_.empty() && !busy_); });
    if (failure_) return std::unexpected(*failure_);
  }
  // The end of the TAR has to pass through the encoder before the gzip stream is closed.
  QV_TRY(builder_.finish());
  if (encoder_) return finish_gzip(*encoder_, path_);
  return {};
}

void StreamedTarRepack::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
    // Stopping wins over queued members, so an abandoned repack does not go on writing.
    if (stopping_) return;
    const StagedMember member = std::move(queued_.front());
    queued_.pop_front();
    // Set under the same lock that emptied the queue; otherwise finish() could see no members and
    // no work while this one is still to be written.
    busy_ = true;
    // The append reads a whole file, so it runs unlocked and add() can queue further members
    // meanwhile.
    lock.unlock();
    auto appended = repack_tar_member(builder_, staging_root_, member, path_, budget_, remover_);
    lock.lock();
    busy_ = false;
    if (!appended) {
      // The first failure ends the worker, and members still queued are never written. The
      // notification wakes a finish() that would otherwise wait for the queue to empty.
      failure_ = std::move(appended).error();
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

// Adds a thousandth to the size as headroom before comparing. A size of 4290000000 counts as
// 4294290000 and stays below the bound, while 4291000000 counts as 4295291000 and needs ZIP64.
bool conversion_needs_zip64(std::uint64_t size) {
  return sat_add(size, size / 1000) > kConversionZip64Above;
}

core::Result<void> write_compressed_archive(int zip_fd, BoundedOutputWriter& out,
                                            std::string_view format,
                                            const std::vector<StagedMember>& members,
                                            const std::filesystem::path& display_path,
                                            const ArchiveBudget& budget) {
  std::optional<StreamCodec> codec;
  if (format == "tar.zst") codec = StreamCodec::Zstd;
  if (format == "tar.gz") codec = StreamCodec::Gzip;
  if (format == "tar.xz") codec = StreamCodec::Xz;
  // Refuses an unknown format before anything is read or written; past this point, no codec means
  // 7Z.
  if (!codec && format != "7z") {
    return std::unexpected(archive_error(core::ErrorKind::UnsupportedConversion, display_path,
                                         "unsupported compression format"));
  }
  if (::lseek(zip_fd, 0, SEEK_SET) < 0) {
    return std::unexpected(archive_decode_error(display_path, core::IoError::from_errno(errno)));
  }
  const std::uint64_t size = QV_TRY(archive_file_size(zip_fd, display_path));
  BufferedFdFile file(zip_fd);
  const core::ZipArchiveLimits limits{kProcessArchive, members.size() + 1,
                                      budget.memory_budget_bytes};
  auto reader = core::ZipArchiveReader::open(file, size, display_path, limits);
  if (!reader) return std::unexpected(archive_decode_error(display_path, reader.error().detail));
  // Entries and members are matched by position alone: entry i supplies the data of members[i].
  // The counts must therefore agree, and the caller has to list the members in the ZIP's order.
  if (reader->entry_count() != members.size()) {
    return std::unexpected(archive_decode_error(display_path, "staged ZIP entry count differs"));
  }
  auto open_entry = [&](std::size_t i) -> core::Result<core::ZipMemberStream> {
    auto stream = reader->open_data(i);
    if (!stream) return std::unexpected(archive_decode_error(display_path, stream.error().detail));
    return stream;
  };

  if (codec) {
    auto encoder = make_stream_encoder(*codec, out);
    if (!encoder) return std::unexpected(archive_decode_error(display_path, encoder.error()));
    TarBuilder builder(**encoder, display_path, budget);
    for (std::size_t i = 0; i < members.size(); ++i) {
      QV_TRY(check_archive_deadline(budget, display_path));
      const StagedMember& member = members[i];
      TarMemberFields fields{member.name, member.mode, member.size,
                             static_cast<std::uint64_t>(std::max<std::int64_t>(member.mtime_seconds, 0)),
                             member.is_directory, false};
      core::ZipMemberStream stream = QV_TRY(open_entry(i));
      ZipDataReader raw(stream);
      BoundedEntryReader data(raw, budget, display_path, member.size, true);
      // The 0 drops the fraction of a second, so TAR archives made here carry whole seconds,
      // whereas the conversion passes the nanoseconds on.
      QV_TRY(builder.append(fields, 0, &data));
    }
    // Writes the end of the TAR into the encoder, so it must come before the encoder's own finish.
    QV_TRY(builder.finish());
    return finish_encoder(**encoder, display_path);
  }

  SevenZipWriter writer(out, display_path, budget);
  QV_TRY(writer.start());
  for (std::size_t i = 0; i < members.size(); ++i) {
    QV_TRY(check_archive_deadline(budget, display_path));
    const StagedMember& member = members[i];
    // Times before 1970 count as 0 seconds, as in the TAR branch, but the nanoseconds are kept. A
    // time that cannot be converted fails the whole archive.
    const std::uint64_t filetime = QV_TRY(seven_zip_filetime(
        static_cast<std::uint64_t>(std::max<std::int64_t>(member.mtime_seconds, 0)),
        member.mtime_nanos, display_path));
    core::ZipMemberStream stream = QV_TRY(open_entry(i));
    ZipDataReader raw(stream);
    BoundedEntryReader data(raw, budget, display_path, member.size, true);
    // A folder is added with a null reader because it has no data.
    QV_TRY(writer.add(member.name, member.is_directory, filetime,
                      seven_zip_attributes(member.is_directory, member.mode),
                      member.is_directory ? nullptr : &data));
  }
  return writer.finish();
}

// Converts all members in one call, once staging is complete. The target "gz" means a TAR inside
// gzip, not a single compressed file. A null remover leaves the staged files in place.
core::Result<void> repack_staged_members(BoundedOutputWriter& out, std::string_view target,
                                         const std::filesystem::path& staging_root,
                                         const std::vector<StagedMember>& members,
                                         const std::filesystem::path& display_path,
                                         const ArchiveBudget& budget, StagedFileRemover* remover) {
  if (target == "tar") return repack_tar(out, staging_root, members, display_path, budget, remover);
  if (target == "zip") return repack_zip(out, staging_root, members, display_path, budget, remover);
  if (target == "gz") {
    const std::unique_ptr<StreamEncoder> encoder = QV_TRY(start_gzip(out, display_path));
    // The TAR is completed inside this call, so the gzip stream can be closed right after it.
    QV_TRY(repack_tar(*encoder, staging_root, members, display_path, budget, remover));
    return finish_gzip(*encoder, display_path);
  }
  return std::unexpected(archive_error(core::ErrorKind::UnsupportedConversion, display_path,
                                       "unsupported archive target"));
}

}  // namespace quorvanta::engines::archive
