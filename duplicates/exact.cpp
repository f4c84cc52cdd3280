#include "duplicates/exact.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/error/result.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"
#include "duplicates/work_board.h"

namespace quorvanta::duplicates {

namespace {

constexpr std::string_view kCanceled = "canceled";

CandidateFailure changed() { return {DuplicateSkipReason::Changed, std::nullopt}; }
CandidateFailure unreadable(std::string detail) { return {DuplicateSkipReason::Unreadable, std::move(detail)}; }
CandidateFailure canceled() { return unreadable(std::string(kCanceled)); }

void put_u64_le(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <std::size_t N>
std::span<const std::uint8_t> literal(const char (&text)[N]) {
  // Includes the terminating zero byte.
  return {reinterpret_cast<const std::uint8_t*>(text), N};
}

constexpr char kMagic[] = "Quorvanta duplicate sample v1";
constexpr std::array<std::uint8_t, 6> kFirstTag = {'f', 'i', 'r', 's', 't', 0};
constexpr std::array<std::uint8_t, 6> kLastTag = {'l', 'a', 's', 't', 0, 0};

// The framing before a sample: its tag (with its zero padding) and length,
// and before the first one the magic text and the file size. Built on the
// stack: it is hashed once per file.
class Framing {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    std::memcpy(bytes_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void add_u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_[used_++] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void feed(core::Sha256& sha) {
    sha.update(std::span<const std::uint8_t>(bytes_.data(), used_));
    used_ = 0;
  }

 private:
  std::array<std::uint8_t, 64> bytes_{};
  std::size_t used_ = 0;
};

struct SampleLayout {
  std::uint64_t first = 0;
  std::uint64_t last_offset = 0;
  std::uint64_t last = 0;
};

SampleLayout sample_layout(std::uint64_t size) {
  SampleLayout l;
  l.first = std::min<std::uint64_t>(size, kSampleBytes);
  l.last_offset = size > kSampleBytes ? size - kSampleBytes : 0;
  l.last = std::min<std::uint64_t>(size - l.last_offset, kSampleBytes);
  return l;
}

std::vector<std::uint8_t> header_bytes(std::uint64_t size) {
  std::vector<std::uint8_t> out;
  const auto magic = literal(kMagic);
  out.insert(out.end(), magic.begin(), magic.end());
  put_u64_le(out, size);
  return out;
}

// Fixed buffers of one thread, reused for every file it reads: the hashing
// buffer and the two blocks of a comparison.
struct ReadBuffers {
  std::array<std::uint8_t, kSampleBytes> hash;
  std::array<std::uint8_t, kSampleBytes> left;
  std::array<std::uint8_t, kSampleBytes> right;
};

ReadBuffers& read_buffers() {
  thread_local const std::unique_ptr<ReadBuffers> buffers = std::make_unique_for_overwrite<ReadBuffers>();
  return *buffers;
}

std::string io_text(int errnum) { return core::IoError::from_errno(errnum).message(); }

// Reads exactly `length` bytes (fewer at the end of the file is reason 7).
CandidateResult<void> read_exact(int fd, std::span<std::uint8_t> buffer, const core::CancelFlag& cancel) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t got = QV_TRY(duplicates_read_chunk(fd, buffer.subspan(done), cancel));
    if (got == 0) return std::unexpected(changed());
    done += got;
  }
  return {};
}

bool same_snapshot(const platform::EntryMetadata& now, const platform::EntryMetadata& then) {
  return now.identity == then.identity && now.kind == then.kind && now.size == then.size &&
         now.modified == then.modified && now.changed == then.changed;
}

// The entry's name below the folder the enumeration holds open, or null
// when the route has to be reopened level by level.
const char* held_name(const DuplicateCandidate& candidate) {
  if (candidate.folder_fd < 0) return nullptr;
  const std::string* name = candidate.route.name();
  return name != nullptr ? name->c_str() : nullptr;
}

enum class HeldAnswer : std::uint8_t { Same, Different, AskRoute };

// The entry's present metadata, read with one statx on the held folder (the
// call the route makes after reopening it), against the snapshot. Any
// failure or incomplete answer is left to the route, which reports it.
HeldAnswer held_entry_matches(const DuplicateCandidate& candidate) {
  const char* name = held_name(candidate);
  if (name == nullptr) return HeldAnswer::AskRoute;
  struct statx now {};
  constexpr unsigned kNeeded = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
  if (platform::statx_call(candidate.folder_fd, name, AT_SYMLINK_NOFOLLOW, kNeeded, &now) != 0 ||
      (now.stx_mask & kNeeded) != kNeeded || now.stx_mtime.tv_nsec >= 1000000000) {
    return HeldAnswer::AskRoute;
  }
  const platform::EntryMetadata& snap = candidate.snapshot;
  const platform::EntryIdentity identity{static_cast<platform::FileId>(now.stx_ino),
                                         static_cast<std::uint64_t>(makedev(now.stx_dev_major, now.stx_dev_minor))};
  const bool same = identity == snap.identity && platform::entry_kind_from_mode(now.stx_mode) == snap.kind &&
                    now.stx_size == snap.size && now.stx_mtime.tv_sec == snap.modified.seconds &&
                    now.stx_mtime.tv_nsec == snap.modified.nanoseconds &&
                    now.stx_ctime.tv_sec == snap.changed.seconds &&
                    static_cast<std::int64_t>(now.stx_ctime.tv_nsec) == snap.changed.nanoseconds;
  return same ? HeldAnswer::Same : HeldAnswer::Different;
}

// Opens the entry below the held folder with the flags the route uses; an
// invalid descriptor when there is none or the call failed (the route then
// tries again and reports the failure).
platform::UniqueFd open_held(const DuplicateCandidate& candidate) {
  const char* name = held_name(candidate);
  if (name == nullptr) return {};
  return platform::UniqueFd(
      platform::syscalls().openat(candidate.folder_fd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
}

// Feeds `length` bytes from the descriptor's position into the digest, in
// reads of at most 64 KiB; fewer bytes than that is reason 7.
CandidateResult<void> feed_bytes(int fd, core::Sha256& sha, std::span<std::uint8_t> buffer, std::uint64_t length,
                                 const core::CancelFlag& cancel) {
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const std::size_t got = QV_TRY(duplicates_read_chunk(fd, buffer.first(want), cancel));
    if (got == 0) return std::unexpected(changed());
    sha.update(std::span<const std::uint8_t>(buffer.data(), got));
    length -= got;
  }
  return {};
}

}  // namespace

std::vector<std::uint8_t> sample_hash_input(std::span<const std::uint8_t> file) {
  const std::uint64_t size = file.size();
  const SampleLayout l = sample_layout(size);
  std::vector<std::uint8_t> out = header_bytes(size);
  out.insert(out.end(), kFirstTag.begin(), kFirstTag.end());
  put_u64_le(out, l.first);
  out.insert(out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(l.first));
  out.insert(out.end(), kLastTag.begin(), kLastTag.end());
  put_u64_le(out, l.last);
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(l.last_offset),
             file.begin() + static_cast<std::ptrdiff_t>(l.last_offset + l.last));
  return out;
}

CandidateResult<std::size_t> duplicates_read_chunk(int fd, std::span<std::uint8_t> buffer,
                                                   const core::CancelFlag& cancel) {
  if (cancel_requested(cancel)) return std::unexpected(canceled());
  ssize_t got = 0;
  for (;;) {
    got = platform::syscalls().read(fd, buffer.data(), buffer.size());
    if (got >= 0) break;
    if (errno == EINTR) continue;
    return std::unexpected(unreadable(io_text(errno)));
  }
  if (cancel_requested(cancel)) return std::unexpected(canceled());
  return static_cast<std::size_t>(got);
}

CandidateResult<void> duplicates_inspect_candidate(const DuplicateCandidate& candidate,
                                                   const core::CancelFlag& cancel) {
  if (cancel_requested(cancel)) return std::unexpected(canceled());
  const HeldAnswer held = held_entry_matches(candidate);
  if (held == HeldAnswer::Different) return std::unexpected(changed());
  if (held == HeldAnswer::AskRoute) {
    auto now = platform::route_entry_metadata(candidate.route);
    if (!now) {
      if (now.error().kind() == core::IoErrorKind::NotFound) return std::unexpected(changed());
      return std::unexpected(unreadable(now.error().message()));
    }
    if (!same_snapshot(*now, candidate.snapshot)) return std::unexpected(changed());
  }
  // The same file must still answer to its path, looked up again by name.
  const std::string& text = candidate.photo.path.native();
  struct stat st {};
  if (text.find('\0') != std::string::npos ||
      platform::syscalls().fstatat(AT_FDCWD, text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(changed());
  }
  const platform::EntryMetadata& snap = candidate.snapshot;
  if (!S_ISREG(st.st_mode) || platform::identity_from_stat(st) != snap.identity ||
      static_cast<std::uint64_t>(st.st_size) != snap.size || st.st_mtim.tv_sec != snap.modified.seconds ||
      st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1000000000 ||
      static_cast<std::uint32_t>(st.st_mtim.tv_nsec) != snap.modified.nanoseconds) {
    return std::unexpected(changed());
  }
  return {};
}

CandidateResult<platform::UniqueFd> duplicates_open_candidate(const DuplicateCandidate& candidate,
                                                              const core::CancelFlag& cancel) {
  QV_TRY(duplicates_inspect_candidate(candidate, cancel));
  platform::IoResult<platform::UniqueFd> fd = open_held(candidate);
  if (!fd->valid()) fd = platform::route_open_file(candidate.route, false);
  if (!fd) return std::unexpected(unreadable(fd.error().message()));
  struct stat st {};
  if (platform::syscalls().fstat(fd->get(), &st) != 0) return std::unexpected(unreadable(io_text(errno)));
  const platform::EntryMetadata& snap = candidate.snapshot;
  if (platform::identity_from_stat(st) != snap.identity || static_cast<std::uint64_t>(st.st_size) != snap.size ||
      st.st_mtim.tv_sec != snap.modified.seconds || st.st_mtim.tv_nsec < 0 ||
      st.st_mtim.tv_nsec > 999999999 || static_cast<std::uint32_t>(st.st_mtim.tv_nsec) != snap.modified.nanoseconds ||
      (snap.identity.file_id >> 64) != 0) {
    return std::unexpected(changed());
  }
  return std::move(*fd);
}

CandidateResult<core::Sha256Digest> sample_digest_from_first(int fd, std::uint64_t size,
                                                             std::span<const std::uint8_t> first,
                                                             const core::CancelFlag& cancel) {
  const SampleLayout l = sample_layout(size);
  core::Sha256 sha;
  Framing framing;
  framing.add(literal(kMagic));
  framing.add_u64(size);
  framing.add(kFirstTag);
  framing.add_u64(l.first);
  framing.feed(sha);
  sha.update(first);
  framing.add(kLastTag);
  framing.add_u64(l.last);
  framing.feed(sha);
  if (size <= kSampleBytes) {
    // Both samples are the whole file: hash it twice.
    sha.update(first);
  } else {
    if (::lseek(fd, static_cast<off_t>(l.last_offset), SEEK_SET) < 0) {
      return std::unexpected(unreadable(io_text(errno)));
    }
    // The caller's first sample may sit in the hashing buffer.
    QV_TRY(feed_bytes(fd, sha, std::span<std::uint8_t>(read_buffers().left), l.last, cancel));
  }
  return sha.finish();
}

CandidateResult<core::Sha256Digest> sample_hash(const DuplicateCandidate& candidate, HashMode mode,
                                                const core::CancelFlag& cancel) {
  platform::UniqueFd fd = QV_TRY(duplicates_open_candidate(candidate, cancel));
  const std::uint64_t size = candidate.snapshot.size;
  const std::span<std::uint8_t> buffer(read_buffers().hash);
  core::Sha256Digest digest{};
  if (mode == HashMode::Sample) {
    // A fresh descriptor stands at offset 0: read the first sample whole.
    const auto first = static_cast<std::size_t>(sample_layout(size).first);
    std::size_t filled = 0;
    while (filled < first) {
      const std::size_t got = QV_TRY(duplicates_read_chunk(fd.get(), buffer.subspan(filled, first - filled), cancel));
      if (got == 0) return std::unexpected(changed());
      filled += got;
    }
    digest = QV_TRY(sample_digest_from_first(fd.get(), size, buffer.first(filled), cancel));
  } else {
    core::Sha256 sha;
    QV_TRY(feed_bytes(fd.get(), sha, buffer, size, cancel));
    digest = sha.finish();
  }
  QV_TRY(duplicates_inspect_candidate(candidate, cancel));
  return digest;
}

CandidateResult<bool> duplicates_compare_files(const DuplicateCandidate& a, const DuplicateCandidate& b,
                                               const core::CancelFlag& cancel) {
  platform::UniqueFd fa = QV_TRY(duplicates_open_candidate(a, cancel));
  platform::UniqueFd fb = QV_TRY(duplicates_open_candidate(b, cancel));
  ReadBuffers& buffers = read_buffers();
  bool equal = true;
  std::uint64_t remaining = a.snapshot.size;
  while (remaining > 0) {
    const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kSampleBytes));
    QV_TRY(read_exact(fa.get(), std::span(buffers.left.data(), block), cancel));
    QV_TRY(read_exact(fb.get(), std::span(buffers.right.data(), block), cancel));
    if (equal && std::memcmp(buffers.left.data(), buffers.right.data(), block) != 0) equal = false;
    remaining -= block;
  }
  QV_TRY(duplicates_inspect_candidate(a, cancel));
  QV_TRY(duplicates_inspect_candidate(b, cancel));
  return equal;
}

void duplicates_record_candidate(DuplicateScanResult& report, const std::filesystem::path& path,
                                 const CandidateFailure& failure) {
  SkippedFile skipped{failure.reason, failure.detail, path.native(), !is_utf8(path.native())};
  report.skipped.push_back(std::move(skipped));
  if (failure.reason == DuplicateSkipReason::Link) ++report.link_count;
}

void duplicates_skip_candidate(std::span<DuplicateCandidate> candidates, std::size_t index,
                               const CandidateFailure& failure, DuplicateScanResult& report) {
  candidates[index].eligible = false;
  duplicates_record_candidate(report, candidates[index].photo.path, failure);
}

namespace {

bool is_canceled(const CandidateFailure& failure) {
  return failure.reason == DuplicateSkipReason::Unreadable && failure.detail == kCanceled;
}

// The reads of the exact finder, done ahead of it on a board's threads.
// The finder walks its candidates in its own order and takes each result
// there; what it needs that nobody did ahead, it does itself. A result done
// before the last progress callback returned is trusted only when the files
// still match their snapshots now (the callback may have changed them);
// otherwise the finder does that step again itself.
class ExactReads {
 public:
  ExactReads(std::span<DuplicateCandidate> candidates, const core::CancelFlag& cancel)
      : candidates_(candidates), cancel_(cancel), steps_(candidates.size()) {}

  std::expected<void, core::IoError> start(std::size_t threads) {
    threads_ = threads;
    return board_.start(threads, "quorvanta-exact-hash");
  }

  // Called once a progress callback has returned.
  void callback_returned() { callbacks_.fetch_add(1, std::memory_order_acq_rel); }

  // Queued behind the work already waiting.
  void samples_later(std::span<const std::size_t> indices) {
    for (std::size_t at = 0; at < indices.size(); at += kFilesPerJob) {
      const auto files = indices.subspan(at, std::min(kFilesPerJob, indices.size() - at));
      const std::size_t id = board_.add(hash_job(files, HashMode::Sample));
      for (const std::size_t i : files) steps_[i].sample = id;
    }
  }

  // Queued before the work already waiting; files already queued are left
  // to the job that has them.
  void full_next(std::span<const std::size_t> indices) {
    add_next(full_jobs(unqueued(indices, [](const Step& s) { return s.full; })));
  }

  // The first inspection of each member of a full-digest group and its
  // comparison with the group's first member, which starts the first
  // cluster unless it fails its own inspection.
  void clusters_next(std::span<const std::vector<std::size_t>> groups) { add_next(cluster_jobs(groups)); }

  // Work for the size groups after the finder's, done on the threads while
  // the finder takes the results of its own group: each group's full
  // hashes once all its samples are in, its comparisons once all its full
  // hashes are. The finder still checks and takes every result in its order
  // and does again what the files it finds give it no result for; results
  // here are only ever guesses of the work it will ask for. Called between
  // the finder's steps, never waits, and keeps at most a few files a thread
  // queued so that a guess never runs far ahead of the finder.
  void look_ahead(std::span<const std::vector<std::size_t>> size_groups, std::size_t from) {
    if (threads_ == 0) return;
    const std::size_t room = kAheadPerThread * threads_;
    full_ahead_ = std::max(full_ahead_, from);
    while (full_ahead_ < size_groups.size() && queued_ahead() < room) {
      const auto sampled = partition(size_groups[full_ahead_], HashMode::Sample);
      if (!sampled) break;
      std::vector<std::size_t> files;
      for (const auto& [digest, same] : *sampled) {
        if (same.size() >= 2) files.insert(files.end(), same.begin(), same.end());
      }
      add_later(full_jobs(unqueued(files, [](const Step& s) { return s.full; })), files.size());
      ++full_ahead_;
    }
    cluster_ahead_ = std::max(cluster_ahead_, from);
    while (cluster_ahead_ < full_ahead_ && queued_ahead() < 2 * room) {
      const auto sampled = partition(size_groups[cluster_ahead_], HashMode::Sample);
      if (!sampled) break;
      std::vector<std::vector<std::size_t>> groups;
      bool ready = true;
      for (const auto& [sample, same_sample] : *sampled) {
        if (same_sample.size() < 2) continue;
        auto hashed = partition(same_sample, HashMode::Full);
        if (!hashed) {
          ready = false;
          break;
        }
        for (auto& [digest, same] : *hashed) {
          if (same.size() >= 2) groups.push_back(std::move(same));
        }
      }
      if (!ready) break;
      std::size_t files = 0;
      for (const auto& group : groups) files += group.size();
      add_later(cluster_jobs(groups), files);
      ++cluster_ahead_;
    }
  }

  CandidateResult<core::Sha256Digest> hash(std::size_t i, HashMode mode) {
    Step& step = steps_[i];
    const std::size_t id = mode == HashMode::Sample ? step.sample : step.full;
    if (id != kNone) {
      board_.finish(id);
      auto& done = mode == HashMode::Sample ? step.sample_digest : step.full_digest;
      const std::uint64_t started = mode == HashMode::Sample ? step.sample_started : step.full_started;
      if (done && (fresh(started) || (*done && duplicates_inspect_candidate(candidates_[i], cancel_)))) {
        return *std::move(done);
      }
    }
    return read_step(i, mode);
  }

  // The failure of a hash that was stopped by the cancellation, once its
  // reads are over; nothing when the hash did not run.
  std::optional<CandidateFailure> canceled_hash(std::size_t i, HashMode mode) {
    Step& step = steps_[i];
    const std::size_t id = mode == HashMode::Sample ? step.sample : step.full;
    if (id == kNone || !board_.settle(id)) return std::nullopt;
    const auto& done = mode == HashMode::Sample ? step.sample_digest : step.full_digest;
    if (done && !*done && is_canceled(done->error())) return done->error();
    return std::nullopt;
  }

  CandidateResult<void> inspect(std::size_t m) {
    Step& step = steps_[m];
    if (step.cluster != kNone) {
      board_.finish(step.cluster);
      if (step.inspected && fresh(step.cluster_started)) return *step.inspected;
    }
    return duplicates_inspect_candidate(candidates_[m], cancel_);
  }

  CandidateResult<bool> compare(std::size_t first, std::size_t m) {
    Step& step = steps_[m];
    if (step.cluster != kNone && step.first == first) {
      board_.finish(step.cluster);
      const bool checked = fresh(step.cluster_started) ||
                           (step.equal && *step.equal && duplicates_inspect_candidate(candidates_[first], cancel_) &&
                            duplicates_inspect_candidate(candidates_[m], cancel_));
      if (step.equal && checked) {
        return *step.equal;
      }
    }
    return duplicates_compare_files(candidates_[first], candidates_[m], cancel_);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Files per job: few enough to spread a group over the threads, enough
  // that handing jobs over costs little beside the checks and reads.
  static constexpr std::size_t kFilesPerJob = 8;
  struct Step {
    std::size_t sample = kNone;
    std::size_t full = kNone;
    std::size_t cluster = kNone;
    std::size_t first = kNone;
    // Callbacks returned when each of its jobs began.
    std::uint64_t sample_started = 0;
    std::uint64_t full_started = 0;
    std::uint64_t cluster_started = 0;
    std::optional<CandidateResult<core::Sha256Digest>> sample_digest;
    std::optional<CandidateResult<core::Sha256Digest>> full_digest;
    std::optional<CandidateResult<void>> inspected;
    std::optional<CandidateResult<bool>> equal;
  };

  // Files queued ahead per thread of the board: enough that no thread waits
  // for the finder, few enough that a guess stays close to it.
  static constexpr std::size_t kAheadPerThread = 64;
  using Partition = std::map<core::Sha256Digest, std::vector<std::size_t>>;

  bool fresh(std::uint64_t started) const { return started == callbacks_.load(std::memory_order_acquire); }

  // The files by the digests the threads found for them, leaving out files
  // whose read failed; nothing while a job of one of them is still to run.
  std::optional<Partition> partition(std::span<const std::size_t> files, HashMode mode) {
    Partition out;
    for (const std::size_t i : files) {
      const Step& s = steps_[i];
      const std::size_t id = mode == HashMode::Sample ? s.sample : s.full;
      if (id == kNone || !board_.done(id)) return std::nullopt;
      const auto& digest = mode == HashMode::Sample ? s.sample_digest : s.full_digest;
      if (digest && *digest) out[**digest].push_back(i);
    }
    return out;
  }

  template <typename Id>
  std::vector<std::size_t> unqueued(std::span<const std::size_t> files, Id id) const {
    std::vector<std::size_t> out;
    for (const std::size_t i : files) {
      if (id(steps_[i]) == kNone) out.push_back(i);
    }
    return out;
  }

  // Jobs with the files each one fills in, so that their numbers can be
  // written into the files' steps once the board has given them.
  struct Batch {
    std::vector<WorkBoard::Job> jobs;
    std::vector<std::pair<std::size_t, std::size_t*>> numbers;  // job, field to write its number to
  };

  Batch full_jobs(const std::vector<std::size_t>& files) {
    Batch batch;
    for (std::size_t at = 0; at < files.size(); at += kFilesPerJob) {
      const std::size_t count = std::min(kFilesPerJob, files.size() - at);
      batch.jobs.push_back(hash_job(std::span(files).subspan(at, count), HashMode::Full));
      for (std::size_t k = at; k < at + count; ++k) {
        batch.numbers.emplace_back(batch.jobs.size() - 1, &steps_[files[k]].full);
      }
    }
    return batch;
  }

  Batch cluster_jobs(std::span<const std::vector<std::size_t>> groups) {
    std::vector<std::size_t> members;  // with the first member of each one's group
    std::vector<std::size_t> firsts;
    for (const std::vector<std::size_t>& group : groups) {
      for (const std::size_t m : group) {
        Step& step = steps_[m];
        if (step.cluster != kNone && step.first == group.front()) continue;
        // A guess against another first member: it ends before this job
        // is queued, so that only one job at a time writes the step.
        if (step.cluster != kNone) board_.finish(step.cluster);
        members.push_back(m);
        firsts.push_back(group.front());
      }
    }
    Batch batch;
    for (std::size_t at = 0; at < members.size(); at += kFilesPerJob) {
      const std::size_t end = std::min(members.size(), at + kFilesPerJob);
      batch.jobs.push_back([this, ms = std::vector(members.begin() + at, members.begin() + end),
                            fs = std::vector(firsts.begin() + at, firsts.begin() + end)] {
        for (std::size_t k = 0; k < ms.size(); ++k) {
          Step& s = steps_[ms[k]];
          s.cluster_started = callbacks_.load(std::memory_order_acquire);
          s.inspected = duplicates_inspect_candidate(candidates_[ms[k]], cancel_);
          s.equal.reset();
          if (ms[k] != fs[k] && *s.inspected) {
            s.equal = duplicates_compare_files(candidates_[fs[k]], candidates_[ms[k]], cancel_);
          }
        }
      });
      for (std::size_t k = at; k < end; ++k) {
        steps_[members[k]].first = firsts[k];
        batch.numbers.emplace_back(batch.jobs.size() - 1, &steps_[members[k]].cluster);
      }
    }
    return batch;
  }

  void add_next(Batch batch) {
    if (batch.jobs.empty()) return;
    const std::size_t first = board_.add_next(std::move(batch.jobs));
    for (const auto& [job, number] : batch.numbers) *number = first + job;
  }

  void add_later(Batch batch, std::size_t files) {
    std::vector<std::size_t> ids;
    for (WorkBoard::Job& job : batch.jobs) ids.push_back(board_.add(std::move(job)));
    for (const auto& [job, number] : batch.numbers) *number = ids[job];
    if (!ids.empty()) ahead_.push_back({ids.back(), files});
  }

  // Files of the work queued ahead whose last job has not run yet.
  std::size_t queued_ahead() {
    while (!ahead_.empty() && board_.done(ahead_.front().first)) ahead_.pop_front();
    std::size_t files = 0;
    for (const auto& [last, count] : ahead_) files += count;
    return files;
  }

  // A digest the enumeration took from the bytes it read to tell the format
  // stands for this read once the file still matches its snapshot: the check
  // that follows a read.
  CandidateResult<core::Sha256Digest> read_step(std::size_t i, HashMode mode) {
    const DuplicateCandidate& candidate = candidates_[i];
    const auto& early = mode == HashMode::Sample ? candidate.early_sample : candidate.early_full;
    if (!early) return sample_hash(candidate, mode, cancel_);
    QV_TRY(duplicates_inspect_candidate(candidate, cancel_));
    return *early;
  }

  WorkBoard::Job hash_job(std::span<const std::size_t> files, HashMode mode) {
    return [this, files = std::vector(files.begin(), files.end()), mode] {
      for (const std::size_t i : files) {
        Step& s = steps_[i];
        (mode == HashMode::Sample ? s.sample_started : s.full_started) = callbacks_.load(std::memory_order_acquire);
        (mode == HashMode::Sample ? s.sample_digest : s.full_digest) = read_step(i, mode);
      }
    };
  }

  std::span<DuplicateCandidate> candidates_;
  const core::CancelFlag& cancel_;
  std::atomic<std::uint64_t> callbacks_{0};
  std::vector<Step> steps_;  // by candidate; declared before the board, whose jobs write it
  std::size_t threads_ = 0;
  std::size_t full_ahead_ = 0;     // the first size group whose full hashes were not queued ahead
  std::size_t cluster_ahead_ = 0;  // the same for its comparisons
  std::deque<std::pair<std::size_t, std::size_t>> ahead_;  // last job of a batch queued ahead, its files
  WorkBoard board_;
};

}  // namespace

DuplicatesResult<ExactGroups> duplicates_scan_exact(std::span<DuplicateCandidate> candidates,
                                                    DuplicateScanResult& report, DuplicatesProgress& progress,
                                                    const DuplicatesProgressCallback& on_progress,
                                                    const core::CancelFlag& cancel, std::size_t threads) {
  ExactReads reads(candidates, cancel);
  auto report_progress = [&] {
    if (!on_progress) return;
    on_progress(progress);
    reads.callback_returned();
  };
  std::map<std::uint64_t, std::vector<std::size_t>> by_size;
  for (std::size_t i = 0; i < candidates.size(); ++i) by_size[candidates[i].snapshot.size].push_back(i);
  if (threads > 0) {
    // Every file that shares its size is sampled: queue them all.
    for (const auto& [size, same_size] : by_size) {
      if (same_size.size() < 2) continue;
      reads.samples_later(same_size);
    }
    if (auto started = reads.start(threads); !started) {
      return std::unexpected(DuplicatesError::worker_pool(started.error()));
    }
  }
  // A cancellation met before a hash: the hash may have been under way
  // ahead of the finder and stopped by it, as if the finder had been reading it.
  auto cancelled_at = [&](std::size_t i, HashMode mode) {
    if (auto failure = reads.canceled_hash(i, mode)) duplicates_skip_candidate(candidates, i, *failure, report);
    return std::unexpected(DuplicatesError::cancelled());
  };
  std::vector<std::vector<std::size_t>> size_groups;
  for (const auto& [size, same_size] : by_size) {
    if (same_size.size() >= 2) size_groups.push_back(same_size);
  }
  ExactGroups groups;
  for (std::size_t at = 0; at < size_groups.size(); ++at) {
    const std::vector<std::size_t>& same_size = size_groups[at];
    reads.look_ahead(size_groups, at + 1);
    std::map<core::Sha256Digest, std::vector<std::size_t>> by_sample;
    for (const std::size_t i : same_size) {
      if (cancel_requested(cancel)) return cancelled_at(i, HashMode::Sample);
      auto digest = reads.hash(i, HashMode::Sample);
      if (!digest) {
        duplicates_skip_candidate(candidates, i, digest.error(), report);
      } else {
        by_sample[*digest].push_back(i);
      }
      if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
    }
    if (threads > 0) {
      std::vector<std::size_t> next;
      for (const auto& [sample, same_sample] : by_sample) {
        if (same_sample.size() >= 2) next.insert(next.end(), same_sample.begin(), same_sample.end());
      }
      reads.full_next(next);
    }
    for (const auto& [sample, same_sample] : by_sample) {
      if (same_sample.size() < 2) continue;
      std::map<core::Sha256Digest, std::vector<std::size_t>> by_full;
      for (const std::size_t i : same_sample) {
        reads.look_ahead(size_groups, at + 1);
        if (cancel_requested(cancel)) return cancelled_at(i, HashMode::Full);
        auto digest = reads.hash(i, HashMode::Full);
        if (!digest) {
          duplicates_skip_candidate(candidates, i, digest.error(), report);
        } else {
          candidates[i].photo.sha256 = core::sha256_hex(*digest);
          ++progress.hashed;
          report_progress();
          by_full[*digest].push_back(i);
        }
        if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
      }
      if (threads > 0) {
        std::vector<std::vector<std::size_t>> next;
        for (const auto& [full, same_full] : by_full) {
          if (same_full.size() >= 2) next.push_back(same_full);
        }
        reads.clusters_next(next);
      }
      for (const auto& [full, same_full] : by_full) {
        if (same_full.size() < 2) continue;
        std::vector<std::vector<std::size_t>> clusters;
        for (const std::size_t m : same_full) {
          if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
          if (auto inspected = reads.inspect(m); !inspected) {
            duplicates_skip_candidate(candidates, m, inspected.error(), report);
            continue;
          }
          bool placed = false;
          bool failed = false;
          for (auto& cluster : clusters) {
            ++progress.compared;
            report_progress();
            auto equal = reads.compare(cluster.front(), m);
            if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
            if (!equal) {
              if (auto first = duplicates_inspect_candidate(candidates[cluster.front()], cancel); !first) {
                duplicates_skip_candidate(candidates, cluster.front(), first.error(), report);
              }
              duplicates_skip_candidate(candidates, m, equal.error(), report);
              failed = true;
              break;
            }
            if (*equal) {
              cluster.push_back(m);
              placed = true;
              break;
            }
          }
          if (!placed && !failed) clusters.push_back({m});
        }
        for (auto& cluster : clusters) {
          if (cluster.size() >= 2) groups.push_back(std::move(cluster));
        }
      }
    }
  }
  return groups;
}

}  // namespace quorvanta::duplicates
