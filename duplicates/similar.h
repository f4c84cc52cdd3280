// The look-alike finder: every photo not already covered by an exact copy is
// analysed on a small pool of its own ("quorvanta-photo-hash" threads), and
// photos whose perceptual hashes lie within distance 8 of a group's anchor
// join that group; anchors are taken largest picture first, so each group is
// kept around its highest-resolution photo.
//
// The finder runs on the scan's thread; only the analyses run on the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "duplicates/duplicate_types.h"
#include "duplicates/exact.h"

namespace quorvanta::duplicates {

// A BK-tree over 64-bit hashes under the Hamming distance; node 0 is the root.
struct HammingNode {
  std::uint64_t hash = 0;
  std::uint64_t group = 0;
  std::map<std::uint32_t, std::size_t> children;
};

struct HammingTree {
  std::vector<HammingNode> nodes;
};

struct HammingMatch {
  std::uint32_t distance = 0;
  std::uint64_t group = 0;
  bool operator==(const HammingMatch&) const = default;
};

inline constexpr std::uint32_t kSimilarRadius = 8;

std::uint32_t hamming_distance(std::uint64_t a, std::uint64_t b);
void hamming_tree_insert(HammingTree& tree, std::uint64_t hash, std::uint64_t group);
// The nearest stored hash within distance 8 (then the smallest group number).
DuplicatesResult<std::optional<HammingMatch>> hamming_tree_nearest(const HammingTree& tree, std::uint64_t hash,
                                                                   std::uint64_t& comparisons,
                                                                   const core::CancelFlag& cancel);

// Larger pictures first, then more bits per channel, then a lossless file
// before a lossy one (a PNG is kept over a JPEG of one size), then the
// smaller path.
bool duplicates_similarity_order(const DuplicateCandidate& a, const DuplicateCandidate& b);
// PNG, BMP and TIFF: formats that store their pixels without loss.
bool duplicates_lossless_format(std::string_view format);

struct SimilarPlan {
  std::uint64_t budget = 0;   // per analysis
  std::uint64_t threads = 0;  // pool size and chunk length
};
// The per-photo budget and thread count for the options on `processors` CPUs
// (memory bounds the threads only when photos are decoded); nothing when the
// budget comes out 0.
std::optional<SimilarPlan> similar_plan(const DuplicateScanOptions& options, std::uint64_t allocation_budget,
                                        std::uint64_t processors);

// Groups the hashed candidates (index -> hash): largest picture first, each
// joins the nearest group whose anchor lies within distance 8, or anchors a
// group of its own. Groups of two or more are appended to the report.
DuplicatesResult<void> duplicates_group_similar(std::span<const DuplicateCandidate> candidates,
                                                const std::unordered_map<std::size_t, std::uint64_t>& hashes,
                                                DuplicateScanResult& report, DuplicatesProgress& progress,
                                                const DuplicatesProgressCallback& on_progress,
                                                const core::CancelFlag& cancel);

DuplicatesResult<void> duplicates_scan_similar(std::span<DuplicateCandidate> candidates, const ExactGroups& exact,
                                               const DuplicateScanOptions& options, DuplicateScanLimits& limits,
                                               DuplicateScanResult& report, DuplicatesProgress& progress,
                                               const DuplicatesProgressCallback& on_progress,
                                               const core::CancelFlag& cancel);

}  // namespace quorvanta::duplicates
