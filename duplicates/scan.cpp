#include "duplicates/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/format/signature_sniffer.h"
#include "duplicates/exact.h"
#include "duplicates/photo_analysis.h"
#include "duplicates/similar.h"
#include "duplicates/work_board.h"
#include "platform/files/route_io.h"

namespace quorvanta::duplicates {

namespace {

constexpr std::uint64_t kMinMemory = 2097152;
constexpr std::size_t kSniffBytes = 65536;
// Folders held open by their descriptors during one scan (well below the
// usual limit of 1,024 open files).
constexpr std::size_t kMaxPinnedFolders = 256;

struct WorkItem {
  platform::EntryRoute route;
  std::filesystem::path path;
  int folder_fd = -1;  // the held descriptor of the route's folder, when held
};

using IdentityKey = std::pair<std::uint64_t, platform::FileId>;

IdentityKey key_of(const platform::EntryIdentity& identity) { return {identity.device, identity.file_id}; }

CandidateFailure skip(DuplicateSkipReason reason) { return {reason, std::nullopt}; }
CandidateFailure unreadable(const core::IoError& io) { return {DuplicateSkipReason::Unreadable, io.message()}; }

// The sample digests the enumeration has taken, by file size, shared by
// the threads that tell formats.
class SamplesMet {
 public:
  // Whether another file of this size had this sample digest.
  bool met_before(std::uint64_t size, const core::Sha256Digest& digest) {
    std::lock_guard lock(mutex_);
    return !met_.emplace(size, digest).second;
  }

 private:
  using Key = std::pair<std::uint64_t, core::Sha256Digest>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      std::uint64_t h = 0;
      std::memcpy(&h, key.second.data(), sizeof h);  // digest bytes are already well mixed
      return static_cast<std::size_t>(h ^ key.first);
    }
  };
  std::mutex mutex_;
  std::unordered_set<Key, KeyHash> met_;
};

// Reads at most 64 KiB from the start of the file (no more than its
// recorded size) and tells its format. With `sample`, the bytes read are
// also the exact finder's first sample: its sample digest is taken then,
// when the read was complete, instead of reading the file once more; and
// for a file read whole whose sample digest was met before, its full one.
// With `header`, a photo read whole also gets what a metadata-only analysis
// reads from the same bytes, unless it is a copy of a file met before
// (whose analysis its group's representative makes).
CandidateResult<std::string> sniff_candidate(DuplicateCandidate& candidate, bool sample, bool header,
                                             SamplesMet& samples, const core::CancelFlag& cancel) {
  thread_local const std::unique_ptr<std::uint8_t[]> buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kSniffBytes);
  const std::span<std::uint8_t> bytes(buffer.get(), kSniffBytes);
  platform::UniqueFd fd = QV_TRY(duplicates_open_candidate(candidate, cancel));
  // The open checked the recorded size against the descriptor; a file that
  // grows since is caught by the next check of its identity.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), candidate.snapshot.size));
  std::size_t filled = 0;
  while (filled < wanted) {
    const std::size_t got = QV_TRY(duplicates_read_chunk(fd.get(), bytes.subspan(filled, wanted - filled), cancel));
    if (got == 0) break;
    filled += got;
  }
  if (sample && filled == wanted) {
    const std::uint64_t size = candidate.snapshot.size;
    if (auto digest = sample_digest_from_first(fd.get(), size, bytes.first(filled), cancel)) {
      candidate.early_sample = *digest;
      if (size <= kSampleBytes && samples.met_before(size, *digest)) {
        candidate.early_full = core::sha256(bytes.first(filled));
      }
    }
  }
  const auto format = core::sniff_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), filled));
  if (!format) return std::string();
  if (header && filled == candidate.snapshot.size && !candidate.early_full &&
      duplicates_is_photo_format(format->as_str())) {
    candidate.early_header = header_analysis(bytes.first(filled), format->as_str(), candidate.photo.path);
  }
  return std::string(format->as_str());
}

bool hidden_name(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

}  // namespace

bool duplicates_is_photo_format(std::string_view format) {
  static constexpr std::array<std::string_view, 9> kPhotos = {"jpg", "png", "bmp", "gif", "jxl",
                                                              "webp", "heic", "tiff", "avif"};
  return std::find(kPhotos.begin(), kPhotos.end(), format) != kPhotos.end();
}

namespace {

constexpr std::size_t kNotHandedOver = static_cast<std::size_t>(-1);

// An outcome of the walk, kept in walk order until it is its turn: a skipped
// entry, or a file whose format is being told (by job `sniff`, once handed
// over).
struct WalkStep {
  std::filesystem::path path;
  CandidateFailure skipped;
  std::optional<DuplicateCandidate> file;
  bool sample = false;  // its size was met before
  std::size_t sniff = kNotHandedOver;
  std::optional<CandidateResult<std::string>> format;
};

// Files whose formats may be told ahead of the walk's turn, per thread.
constexpr std::size_t kSniffsAhead = 64;
// Files whose formats one job tells, handed over together.
constexpr std::size_t kSniffsPerJob = 8;

}  // namespace

DuplicatesResult<EnumeratedScan> scan_duplicates(std::span<const std::filesystem::path> paths,
                                                 const DuplicateScanOptions& options,
                                                 const DuplicateScanLimits& limits,
                                                 const DuplicatesProgressCallback& on_progress,
                                                 const core::CancelFlag& cancel) {
  EnumeratedScan scan;
  DuplicateScanResult& result = scan.partial;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) {
    return std::unexpected(
        DuplicatesError::io_failure("resolve scan roots", ".", core::IoError::from_errno(ec.value())));
  }
  std::vector<std::filesystem::path> roots;
  for (const std::filesystem::path& p : paths) roots.push_back(p.is_absolute() ? p : cwd / p);
  std::sort(roots.begin(), roots.end(), path_less);
  roots.erase(std::unique(roots.begin(), roots.end(),
                          [](const auto& a, const auto& b) { return a.compare(b) == 0; }),
              roots.end());
  std::vector<WorkItem> work;
  for (const std::filesystem::path& root : roots) {
    auto route = platform::route_from_path(root);
    if (!route) {
      duplicates_record_candidate(result, root, unreadable(route.error()));
      continue;
    }
    work.push_back({std::move(*route), root});
  }
  // Popped from the back: keep the first root on top.
  std::reverse(work.begin(), work.end());

  std::unordered_set<std::string> visited;
  std::set<IdentityKey> listed;
  std::map<IdentityKey, std::size_t> by_identity;
  std::unordered_set<std::uint64_t> sizes_met;  // of the files whose formats are told
  DuplicatesProgress progress;
  std::size_t pinned_folders = 0;

  // The formats of the files are told on up to `workers` threads while the
  // walk goes on; each outcome is taken in walk order, as if the walk had
  // read each file when it met it.
  std::deque<WalkStep> steps;  // before the board, whose jobs write into it
  SamplesMet samples;          // likewise
  WorkBoard sniffs;
  const auto threads = static_cast<std::size_t>(std::min<std::uint64_t>(options.workers, available_processors()));
  if (auto started = sniffs.start(threads, "quorvanta-photo-sniff"); !started) {
    return std::unexpected(DuplicatesError::worker_pool(started.error()));
  }
  auto skip_entry = [&](std::filesystem::path path, CandidateFailure failure) {
    steps.push_back({std::move(path), std::move(failure), std::nullopt, false, kNotHandedOver, std::nullopt});
  };
  std::vector<WalkStep*> unsent;  // files met since the last job was handed over
  auto hand_over = [&] {
    if (unsent.empty()) return;
    std::vector<WalkStep*> files = std::move(unsent);
    unsent.clear();
    const std::size_t job = sniffs.add([files, header = options.metadata_only, &samples, &cancel] {
      for (WalkStep* step : files) {
        step->format = sniff_candidate(*step->file, step->sample, header, samples, cancel);
      }
    });
    for (WalkStep* step : files) step->sniff = job;
  };
  // Takes the waiting outcomes in order: all of them with `all`, otherwise
  // those whose files are told, and more only while too many wait.
  auto take_steps = [&](bool all) -> DuplicatesResult<void> {
    if (all || unsent.size() >= kSniffsPerJob) hand_over();
    while (!steps.empty()) {
      WalkStep& step = steps.front();
      if (!step.file) {
        duplicates_record_candidate(result, step.path, step.skipped);
        steps.pop_front();
        continue;
      }
      const bool crowded = steps.size() > kSniffsAhead * std::max<std::size_t>(threads, 1);
      if (!all && !crowded && (step.sniff == kNotHandedOver || !sniffs.done(step.sniff))) return {};
      if (step.sniff == kNotHandedOver) hand_over();
      sniffs.finish(step.sniff);
      // Files of one job share its number: keep it until the walk moves past it.
      sniffs.forget_below(step.sniff);
      DuplicateCandidate candidate = std::move(*step.file);
      CandidateResult<std::string> format = std::move(*step.format);
      steps.pop_front();
      if (!format) {
        if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
        duplicates_record_candidate(result, candidate.photo.path, format.error());
        continue;
      }
      if (!duplicates_is_photo_format(*format)) {
        duplicates_record_candidate(result, candidate.photo.path, skip(DuplicateSkipReason::Unsupported));
        continue;
      }
      ++result.found;
      if (result.found > kMaxPhotos) return std::unexpected(DuplicatesError::too_many_photos());
      progress.found = result.found;
      if (on_progress) on_progress(progress);
      candidate.photo.format = std::move(*format);
      const IdentityKey key = key_of(candidate.snapshot.identity);
      if (auto known = by_identity.find(key); known != by_identity.end()) {
        DuplicateCandidate& first = scan.candidates[known->second];
        first.photo.same_file_paths.push_back(candidate.photo.path);
        first.reinspect = true;
        continue;
      }
      by_identity.emplace(key, scan.candidates.size());
      scan.candidates.push_back(std::move(candidate));
    }
    return {};
  };
  while (!work.empty()) {
    QV_TRY(take_steps(false));
    WorkItem item = std::move(work.back());
    work.pop_back();
    if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
    if (!visited.insert(item.path.native()).second) continue;
    // Below a held folder, the route's own call on the folder it holds.
    const std::string* held_name = item.folder_fd >= 0 ? item.route.name() : nullptr;
    auto metadata = held_name != nullptr ? platform::entry_metadata_at(item.folder_fd, held_name->c_str())
                                         : platform::route_entry_metadata(item.route);
    if (!metadata) {
      skip_entry(item.path, unreadable(metadata.error()));
      continue;
    }
    if (metadata->kind == platform::EntryKind::Symlink) {
      skip_entry(item.path, skip(DuplicateSkipReason::Link));
      continue;
    }
    if (metadata->kind == platform::EntryKind::Special) {
      skip_entry(item.path, skip(DuplicateSkipReason::NotRegular));
      continue;
    }
    if (hidden_name(item.path)) {
      skip_entry(item.path, skip(DuplicateSkipReason::Hidden));
      continue;
    }
    if (metadata->kind == platform::EntryKind::Directory) {
      if (duplicates_is_package_name(item.path)) {
        skip_entry(item.path, skip(DuplicateSkipReason::Package));
        continue;
      }
      if (!listed.insert(key_of(metadata->identity)).second) continue;
      auto directory = platform::route_enter_directory(item.route);
      if (!directory) {
        skip_entry(item.path, unreadable(directory.error()));
        continue;
      }
      // The first folders are held open, so that every later check of their
      // photos starts from the folder itself instead of walking the whole
      // chain again; the by-name re-check still notices a moved folder.
      int folder_fd = -1;
      if (pinned_folders < kMaxPinnedFolders) {
        if (auto held = platform::route_reopen_directory(*directory)) {
          // The route owns the descriptor; its entries share the route.
          folder_fd = held->get();
          *directory = platform::DirectoryRoute::root(std::move(*held), item.path);
          ++pinned_folders;
        }
      }
      auto entries = platform::route_list_directory(*directory, kMaxFolderEntries);
      if (!entries) {
        skip_entry(item.path, unreadable(entries.error()));
        continue;
      }
      for (platform::EntryRoute& entry : *entries) {
        const std::string* name = entry.name();
        if (name == nullptr) continue;
        std::filesystem::path child = item.path / *name;
        work.push_back({std::move(entry), std::move(child), folder_fd});
      }
      continue;
    }
    if (metadata->size > limits.max_input_bytes) {
      skip_entry(item.path, skip(DuplicateSkipReason::InputLimit));
      continue;
    }
    DuplicateCandidate candidate{std::move(item.route), *metadata, {}, true, false, item.folder_fd,
                                 std::nullopt, std::nullopt, std::nullopt};
    candidate.photo.path = std::move(item.path);
    candidate.photo.size = metadata->size;
    candidate.photo.identity = metadata->identity;
    candidate.photo.modified = metadata->modified;
    // A size met before is shared: the exact finder will sample this file.
    const bool sample = !sizes_met.insert(metadata->size).second;
    WalkStep& step = steps.emplace_back();
    step.file = std::move(candidate);
    step.sample = sample;
    unsent.push_back(&step);
  }
  QV_TRY(take_steps(true));

  for (DuplicateCandidate& candidate : scan.candidates) {
    if (candidate.photo.same_file_paths.empty()) continue;
    std::vector<std::filesystem::path>& names = candidate.photo.same_file_paths;
    names.push_back(candidate.photo.path);
    std::sort(names.begin(), names.end(), path_less);
    const std::filesystem::path anchor = names.front();
    names.erase(names.begin());
    if (anchor.compare(candidate.photo.path) != 0) {
      auto route = platform::route_from_path(anchor);
      if (!route) return std::unexpected(DuplicatesError::io_failure("anchor photo", anchor, route.error()));
      candidate.route = std::move(*route);
      candidate.folder_fd = -1;
      candidate.photo.path = anchor;
    }
  }
  // Sorted through their indices: a candidate is a large record to swap.
  std::vector<const std::filesystem::path*> candidate_paths;
  candidate_paths.reserve(scan.candidates.size());
  for (const DuplicateCandidate& candidate : scan.candidates) candidate_paths.push_back(&candidate.photo.path);
  const std::vector<std::size_t> order = path_order(candidate_paths);
  std::vector<DuplicateCandidate> sorted;
  sorted.reserve(order.size());
  for (const std::size_t i : order) sorted.push_back(std::move(scan.candidates[i]));
  scan.candidates = std::move(sorted);
  return scan;
}

DuplicatesResult<DuplicateScanResult> duplicates_scan_worker(std::span<const std::filesystem::path> paths,
                                                             const DuplicateScanOptions& options,
                                                             const DuplicateScanLimits& limits,
                                                             const DuplicatesProgressCallback& on_progress,
                                                             const core::CancelFlag& cancel) {
  if (options.workers == 0 || options.memory_bytes < kMinMemory) {
    return std::unexpected(
        DuplicatesError::invalid_options("positive workers and at least 2 MiB memory are required"));
  }
  DuplicatesProgress progress;
  if (on_progress) on_progress(progress);
  EnumeratedScan scan = QV_TRY(scan_duplicates(paths, options, limits, on_progress, cancel));
  std::vector<DuplicateCandidate>& candidates = scan.candidates;
  DuplicateScanResult result = std::move(scan.partial);
  progress.found = result.found;
  progress.stage = 1;
  if (on_progress) on_progress(progress);
  // The exact pass reads ahead on up to `workers` threads of its own.
  const auto exact_threads =
      static_cast<std::size_t>(std::min<std::uint64_t>(options.workers, available_processors()));
  const ExactGroups exact =
      QV_TRY(duplicates_scan_exact(candidates, result, progress, on_progress, cancel, exact_threads));
  progress.stage = 2;
  if (on_progress) on_progress(progress);
  DuplicateScanLimits similar_limits = limits;
  QV_TRY(duplicates_scan_similar(candidates, exact, options, similar_limits, result, progress, on_progress, cancel));

  for (DuplicateCandidate& candidate : candidates) {
    if (!candidate.reinspect) continue;
    if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
    if (auto inspected = duplicates_inspect_candidate(candidate, cancel); !inspected) {
      duplicates_record_candidate(result, candidate.photo.path, inspected.error());
      candidate.reinspect = false;
      candidate.eligible = false;
      continue;
    }
    std::vector<std::filesystem::path> kept;
    for (const std::filesystem::path& other : candidate.photo.same_file_paths) {
      struct stat st {};
      if (::stat(other.c_str(), &st) != 0) continue;
      const platform::EntryMetadata& snap = candidate.snapshot;
      const bool same = S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == snap.size &&
                        platform::identity_from_stat(st) == snap.identity &&
                        st.st_mtim.tv_sec == snap.modified.seconds && st.st_mtim.tv_nsec >= 0 &&
                        st.st_mtim.tv_nsec < 1000000000 &&
                        static_cast<std::uint32_t>(st.st_mtim.tv_nsec) == snap.modified.nanoseconds;
      if (same) {
        kept.push_back(other);
      } else {
        duplicates_record_candidate(result, other, skip(DuplicateSkipReason::Changed));
      }
    }
    candidate.photo.same_file_paths = std::move(kept);
  }
  // Look-alike groups were formed before that check: give their members the
  // names that passed it.
  for (DuplicateGroup& group : result.similar_groups) {
    for (DuplicatePhoto& member : group.members) {
      const auto found = std::lower_bound(candidates.begin(), candidates.end(), member.path,
                                          [](const DuplicateCandidate& c, const std::filesystem::path& p) {
                                            return path_less(c.photo.path, p);
                                          });
      if (found != candidates.end() && found->photo.path.compare(member.path) == 0) {
        member.same_file_paths = found->photo.same_file_paths;
      }
    }
  }

  for (const std::vector<std::size_t>& set : exact) {
    std::vector<std::size_t> members;
    for (const std::size_t m : set) {
      if (candidates[m].eligible) members.push_back(m);
    }
    if (members.size() < 2) continue;
    DuplicateGroup group;
    for (const std::size_t m : members) group.members.push_back(candidates[m].photo);
    std::sort(group.members.begin(), group.members.end(),
              [](const DuplicatePhoto& a, const DuplicatePhoto& b) { return path_less(a.path, b.path); });
    const DuplicatePhoto* keeper = nullptr;
    for (const DuplicatePhoto& member : group.members) {
      if (!duplicates_is_transient_location(member.path)) {
        keeper = &member;
        break;
      }
    }
    group.suggestion = std::string(keeper != nullptr ? kExactSuggestion : kExactAllTransientSuggestion);
    if (keeper == nullptr) keeper = &group.members.front();
    group.keeper = keeper->path;
    result.non_keeper_bytes =
        saturating_add(result.non_keeper_bytes, saturating_mul(group.members.size() - 1, keeper->size));
    group.distance = 0;
    group.similarity = 0;
    result.exact_groups.push_back(std::move(group));
  }
  // The candidates end with the scan: their photo records move into the result.
  result.photos.reserve(candidates.size());
  for (DuplicateCandidate& candidate : candidates) {
    result.total_bytes = saturating_add(result.total_bytes, candidate.photo.size);
    result.photos.push_back(std::move(candidate.photo));
  }
  result.photo_count = candidates.size();
  progress.stage = 3;
  result.progress = progress;
  if (on_progress) on_progress(progress);
  if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
  return result;
}

}  // namespace quorvanta::duplicates
