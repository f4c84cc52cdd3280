// The shared records of a duplicate scan: its error, options and limits, the
// candidate and photo records the enumeration hands to the two finders, the
// reasons for skipping a file, the groups and the scan result the duplicates
// window and the command line present.
//
// Plain values. A scan runs on one thread; only the cancel flag is shared.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/io_error.h"
#include "core/hash/sha256.h"
#include "core/job/cancel_flag.h"
#include "core/job/limits.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::duplicates {

enum class DuplicatesErrorKind : std::uint8_t { TooManyPhotos, Cancelled, InvalidOptions, Io, WorkerPool };

// The failure of a whole scan (a skipped file is not one).
struct DuplicatesError {
  DuplicatesErrorKind kind = DuplicatesErrorKind::Cancelled;
  std::string_view detail;      // InvalidOptions
  std::string_view operation;   // Io
  std::filesystem::path path;   // Io
  std::optional<core::IoError> io;  // Io, WorkerPool

  static DuplicatesError too_many_photos() { return {DuplicatesErrorKind::TooManyPhotos, {}, {}, {}, {}}; }
  static DuplicatesError cancelled() { return {DuplicatesErrorKind::Cancelled, {}, {}, {}, {}}; }
  static DuplicatesError invalid_options(std::string_view detail) {
    return {DuplicatesErrorKind::InvalidOptions, detail, {}, {}, {}};
  }
  static DuplicatesError io_failure(std::string_view operation, std::filesystem::path path, core::IoError io) {
    return {DuplicatesErrorKind::Io, {}, operation, std::move(path), std::move(io)};
  }
  static DuplicatesError worker_pool(core::IoError io) {
    return {DuplicatesErrorKind::WorkerPool, {}, {}, {}, std::move(io)};
  }
};

template <class T>
using DuplicatesResult = std::expected<T, DuplicatesError>;

std::string duplicates_error_text(const DuplicatesError& error);

struct DuplicateScanOptions {
  std::uint64_t workers = 4;
  std::uint64_t memory_bytes = 2147483648;  // 2 GiB
  bool metadata_only = false;
};

// max_input_bytes, two byte limits handed through, allocation budget
// (max_decode_alloc_bytes) and the largest side (max_image_side).
using DuplicateScanLimits = core::IntakeLimits;

enum class DuplicateSkipReason : std::uint8_t {
  Link = 0,
  Hidden = 1,
  Package = 2,
  NotRegular = 3,
  Unsupported = 4,
  CloudPlaceholder = 5,
  CloudFolder = 6,
  Changed = 7,
  InputLimit = 8,
  Unreadable = 9,
  CannotCompare = 10,
  NotDecoded = 11,
};

// Why one file cannot take part: the reason and, for 9 and 11, a detail.
struct CandidateFailure {
  DuplicateSkipReason reason = DuplicateSkipReason::Changed;
  std::optional<std::string> detail;
  bool operator==(const CandidateFailure&) const = default;
};

template <class T>
using CandidateResult = std::expected<T, CandidateFailure>;

struct PhotoDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhotoDimensions&) const = default;
};

// The per-photo record that groups and lists show.
struct DuplicatePhoto {
  std::filesystem::path path;
  std::vector<std::filesystem::path> same_file_paths;  // further names of the same file
  std::string format;
  std::uint64_t size = 0;
  std::optional<std::string> sha256;
  std::optional<std::string> date_taken;
  std::optional<std::string> perceptual_hash;
  std::optional<PhotoDimensions> dimensions;
  std::optional<std::uint8_t> bits_per_channel;
  bool flat = false;
  platform::EntryIdentity identity;
  platform::ModifiedTime modified;
};

// The analysis of one photo (see photo_analysis.h).
struct PhotoAnalysis {
  std::optional<std::uint64_t> hash;
  std::optional<std::string> date_taken;
  std::optional<PhotoDimensions> dimensions;
  std::optional<std::uint8_t> bits_per_channel;
  bool flat = false;
};

struct DuplicateCandidate {
  platform::EntryRoute route;
  platform::EntryMetadata snapshot;  // as enumerated
  DuplicatePhoto photo;
  bool eligible = true;
  bool reinspect = false;  // reached under more than one path
  // The descriptor of the route's folder when the enumeration holds that
  // folder open as the route's root: owned by `route` (alive as long as the
  // route is), so the checks can name the entry below it directly instead
  // of duplicating the descriptor for every call. -1 otherwise.
  int folder_fd = -1;
  // The exact finder's sample digest, when the enumeration took it from the
  // bytes it read to tell the format (a file whose size it had met before);
  // the finder counts it only once the file still matches its snapshot.
  std::optional<core::Sha256Digest> early_sample;
  // Likewise its full digest, for a file of at most 64 KiB (read whole to
  // tell its format) whose sample digest the enumeration had met before.
  std::optional<core::Sha256Digest> early_full;
  // Likewise what a metadata-only analysis reads, for a photo of at most
  // 64 KiB (read whole) in a scan for sizes and dates only.
  std::optional<PhotoAnalysis> early_header;
};

struct SkippedFile {
  DuplicateSkipReason reason = DuplicateSkipReason::Unreadable;
  std::optional<std::string> detail;
  std::string path;  // the path's bytes
  bool not_utf8 = false;
};

inline constexpr std::string_view kSimilarSuggestion =
    "We suggest keeping the highest-resolution copy. Check before moving the others.";
inline constexpr std::string_view kExactSuggestion =
    "These files are identical. We suggest keeping the one not in Downloads.";
// When every copy sits in Downloads, on the Desktop or in a temporary folder,
// the keeper is simply the first path, and the reason says so.
inline constexpr std::string_view kExactAllTransientSuggestion =
    "These files are identical. Every copy is in Downloads, on the Desktop or in a temporary folder, so we "
    "suggest keeping the first one by path.";

struct DuplicateGroup {
  std::vector<DuplicatePhoto> members;  // by path
  std::filesystem::path keeper;
  std::string suggestion;
  std::uint32_t distance = 0;
  std::uint8_t similarity = 0;  // 0 exact, 1 very similar, 2 similar
};

// Three counters and a stage: 0 listing, 1 exact pass, 2 similar pass, 3 done.
struct DuplicatesProgress {
  std::uint64_t found = 0;
  std::uint64_t hashed = 0;
  std::uint64_t compared = 0;
  std::uint8_t stage = 0;
};

using DuplicatesProgressCallback = std::function<void(const DuplicatesProgress&)>;

// What a scan delivers; the finders add skipped files and look-alike groups.
struct DuplicateScanResult {
  std::vector<DuplicateGroup> exact_groups;
  std::vector<DuplicateGroup> similar_groups;
  std::vector<DuplicatePhoto> photos;  // by path
  std::vector<SkippedFile> skipped;
  std::uint64_t found = 0;        // photo paths met by the enumeration
  std::uint64_t photo_count = 0;  // distinct files
  std::uint64_t total_bytes = 0;
  std::uint64_t link_count = 0;
  std::uint64_t non_keeper_bytes = 0;
  DuplicatesProgress progress;
};

// Cancellation is asked for when the flag holds Requested.
bool cancel_requested(const core::CancelFlag& cancel);

// Path order component by component.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);
// The positions of `paths` in that order (equal paths keep their order).
std::vector<std::size_t> path_order(std::span<const std::filesystem::path* const> paths);
// Byte-equal, or equal component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether the bytes are valid UTF-8.
bool is_utf8(std::string_view bytes);

bool duplicates_is_transient_location(const std::filesystem::path& path);
bool duplicates_is_package_name(const std::filesystem::path& path);

}  // namespace quorvanta::duplicates
