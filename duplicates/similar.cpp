/*
 * Photos that the exact pass left eligible are analysed on a pool of threads, and those whose
 * perceptual hashes lie close together are gathered into look-alike groups. A plan first splits
 * the memory allowance into threads and a decoding budget for one photo. The pool then fills one
 * result slot per listed photo, while the calling thread takes the slots in list order and writes
 * sizes, dates and hashes into the candidates and the report. Only after the last slot is taken
 * are the hashes grouped: best photo first, each one joins the nearest group anchor found in a
 * Hamming-distance tree or becomes an anchor itself.
 */
#include "duplicates/similar.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "core/error/result.h"
#include "duplicates/photo_analysis.h"
#include "duplicates/work_board.h"

namespace quorvanta::duplicates {

namespace {

// Ceiling for one photo's decoding budget, whatever the options allow: beyond it, more memory buys
// more threads, not larger decodes.
constexpr std::uint64_t kMaxBudget = 536870912;  // 512 MiB

// Members and anchor are indices into the candidates. The anchor is also the first member, and the
// distance is the largest from the anchor to a member, so two members may lie up to twice that far
// apart.
struct Group {
  std::vector<std::size_t> members;
  std::size_t anchor = 0;
  std::uint32_t distance = 0;
};

// Leaves the hash out: the caller writes it separately, as text.
void store_analysis(DuplicatePhoto& photo, const PhotoAnalysis& analysis) {
  photo.dimensions = analysis.dimensions;
  photo.bits_per_channel = analysis.bits_per_channel;
  photo.date_taken = analysis.date_taken;
  photo.flat = analysis.flat;
}

}  // namespace

// Counts the bits in which the hashes differ: 1011 and 0110 give 1101 under exclusive or, hence 3.
std::uint32_t hamming_distance(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>(std::popcount(a ^ b));
}

// Each edge is labelled with the distance between parent and child, and everything below that edge
// lies at the same distance from the parent; the search relies on this to leave out whole
// branches. The walk follows the edge equal to the new hash's distance until a node has none, and
// hangs the new node there. Children are kept as indices because the vector may move its nodes as
// it grows.
void hamming_tree_insert(HammingTree& tree, std::uint64_t hash, std::uint64_t group) {
  const std::size_t index = tree.nodes.size();
  if (!tree.nodes.empty()) {
    std::size_t at = 0;
    for (;;) {
      const std::uint32_t d = hamming_distance(tree.nodes[at].hash, hash);
      auto child = tree.nodes[at].children.find(d);
      if (child == tree.nodes[at].children.end()) {
        tree.nodes[at].children.emplace(d, index);
        break;
      }
      at = child->second;
    }
  }
  tree.nodes.push_back({hash, group, {}});
}

// Finds the closest hash within kSimilarRadius, or nothing; among equally close ones the lowest
// group number wins, so the answer does not depend on the order of the visit. Every node visited
// adds one to the caller's running count of comparisons.
DuplicatesResult<std::optional<HammingMatch>> hamming_tree_nearest(const HammingTree& tree, std::uint64_t hash,
                                                                   std::uint64_t& comparisons,
                                                                   const core::CancelFlag& cancel) {
  std::optional<HammingMatch> best;
  if (tree.nodes.empty()) return best;
  std::vector<std::size_t> stack{0};
  while (!stack.empty()) {
    const HammingNode& node = tree.nodes[stack.back()];
    stack.pop_back();
    if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
    const std::uint32_t d = hamming_distance(node.hash, hash);
    ++comparisons;
    if (d <= kSimilarRadius &&
        (!best || d < best->distance || (d == best->distance && node.group < best->group))) {
      best = HammingMatch{d, node.group};
    }
    if (node.children.empty()) continue;
    // By the triangle inequality, a hash within r of the wanted one can only hang below an edge
    // between d - r and d + r. With d = 7 and a best distance of 2, only edges 5 to 9 are
    // followed. Both ends are included so that a tie with a lower group number is still found.
    const std::uint32_t r = best ? best->distance : kSimilarRadius;
    // Unsigned subtraction would wrap when d is smaller than r, so the lower end stops at 0.
    const std::uint32_t low = d > r ? d - r : 0;
    for (auto it = node.children.lower_bound(low); it != node.children.end() && it->first <= d + r; ++it) {
      stack.push_back(it->second);
    }
  }
  return best;
}

// Puts the photo most worth keeping first: more pixels, then more bits per channel, then a
// lossless format, then the smaller path. Unknown dimensions or depth count as 0 and so rank last.
// The width is widened to 64 bits before the product is taken.
bool duplicates_similarity_order(const DuplicateCandidate& a, const DuplicateCandidate& b) {
  auto pixels = [](const DuplicatePhoto& p) -> std::uint64_t {
    return p.dimensions ? std::uint64_t{p.dimensions->width} * p.dimensions->height : 0;
  };
  const std::uint64_t pa = pixels(a.photo);
  const std::uint64_t pb = pixels(b.photo);
  if (pa != pb) return pa > pb;
  const std::uint8_t ba = a.photo.bits_per_channel.value_or(0);
  const std::uint8_t bb = b.photo.bits_per_channel.value_or(0);
  if (ba != bb) return ba > bb;
  const bool la = duplicates_lossless_format(a.photo.format);
  const bool lb = duplicates_lossless_format(b.photo.format);
  if (la != lb) return la;
  return path_less(a.photo.path, b.photo.path);
}

bool duplicates_lossless_format(std::string_view format) {
  return format == "png" || format == "bmp" || format == "tiff";
}

// Example: 4 GiB of memory and a 256 MiB allocation budget give a budget of 256 MiB and 4096 / 512
// = 8 threads by memory; with 12 processors and 6 workers the plan is 6 threads. Each thread is
// reckoned at twice the budget.
std::optional<SimilarPlan> similar_plan(const DuplicateScanOptions& options, std::uint64_t allocation_budget,
                                        std::uint64_t processors) {
  const std::uint64_t base = std::min(allocation_budget, options.memory_bytes / 2);
  // A zero budget would also be the divisor below.
  if (base == 0) return std::nullopt;
  SimilarPlan plan;
  plan.budget = std::min(base, kMaxBudget);
  const std::uint64_t by_memory = std::max<std::uint64_t>(1, options.memory_bytes / (2 * plan.budget));
  // Sizes and dates alone decode no pixels: memory does not bound the threads.
  const std::uint64_t by_processors = std::min(std::max<std::uint64_t>(processors, 1), options.workers);
  plan.threads = options.metadata_only ? by_processors : std::min(by_memory, by_processors);
  plan.threads = std::max<std::uint64_t>(plan.threads, 1);
  return plan;
}

DuplicatesResult<void> duplicates_group_similar(std::span<const DuplicateCandidate> candidates,
                                                const std::unordered_map<std::size_t, std::uint64_t>& hashes,
                                                DuplicateScanResult& report, DuplicatesProgress& progress,
                                                const DuplicatesProgressCallback& on_progress,
                                                const core::CancelFlag& cancel) {
  auto report_progress = [&] {
    if (on_progress) on_progress(progress);
  };
  std::vector<std::size_t> order;
  order.reserve(hashes.size());
  // The map yields its keys in no fixed order; the sort, which ends on the path, makes the
  // grouping repeatable.
  for (const auto& [i, h] : hashes) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return duplicates_similarity_order(candidates[a], candidates[b]);
  });
  HammingTree tree;
  std::vector<Group> groups;
  // Since the best photos come first, whichever photo opens a group outranks all that join it
  // later, and can be its keeper. Only anchors enter the tree: a photo close to a member but too
  // far from the anchor does not join, which stops groups from growing along chains.
  for (const std::size_t i : order) {
    if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
    const std::uint64_t h = hashes.at(i);
    auto found = hamming_tree_nearest(tree, h, progress.compared, cancel);
    if (!found) return std::unexpected(found.error());
    if (*found) {
      Group& g = groups[(*found)->group];
      g.members.push_back(i);
      g.distance = std::max(g.distance, (*found)->distance);
    } else {
      // The group number stored in the tree must equal the group's index, so it is taken before
      // the group is appended.
      hamming_tree_insert(tree, h, groups.size());
      groups.push_back({{i}, i, 0});
    }
    report_progress();
  }
  for (const Group& g : groups) {
    if (g.members.size() < 2) continue;
    DuplicateGroup out;
    for (const std::size_t m : g.members) out.members.push_back(candidates[m].photo);
    std::sort(out.members.begin(), out.members.end(),
              [](const DuplicatePhoto& a, const DuplicatePhoto& b) { return path_less(a.path, b.path); });
    // Taken from the anchor, because sorting the members by path has lost their rank.
    out.keeper = candidates[g.anchor].photo.path;
    out.suggestion = std::string(kSimilarSuggestion);
    out.distance = g.distance;
    // A largest distance of 4 gives level 1, one of 5 gives level 2.
    out.similarity = g.distance < 5 ? 1 : 2;
    report.similar_groups.push_back(std::move(out));
  }
  return {};
}

DuplicatesResult<void> duplicates_scan_similar(std::span<DuplicateCandidate> candidates, const ExactGroups& exact,
                                               const DuplicateScanOptions& options, DuplicateScanLimits& limits,
                                               DuplicateScanResult& report, DuplicatesProgress& progress,
                                               const DuplicatesProgressCallback& on_progress,
                                               const core::CancelFlag& cancel) {
  // Callbacks returned so far: a re-inspection made on a pool thread before
  // the latest one returned is made again here (the callback may have
  // changed the file).
  std::atomic<std::uint64_t> callbacks{0};
  auto report_progress = [&] {
    if (!on_progress) return;
    on_progress(progress);
    callbacks.fetch_add(1, std::memory_order_acq_rel);
  };
  // Representatives of exact groups: the eligible member outside transient
  // places first, then the smallest path.
  std::unordered_map<std::size_t, const std::vector<std::size_t>*> representatives;
  // Members that their representative stands for: they are not analysed themselves and receive its
  // values later.
  std::unordered_set<std::size_t> excluded;
  for (const std::vector<std::size_t>& group : exact) {
    std::optional<std::size_t> best;
    bool best_transient = false;
    for (const std::size_t m : group) {
      if (!candidates[m].eligible) continue;
      const bool transient = duplicates_is_transient_location(candidates[m].photo.path);
      if (!best || (!transient && best_transient) ||
          (transient == best_transient && path_less(candidates[m].photo.path, candidates[*best].photo.path))) {
        best = m;
        best_transient = transient;
      }
    }
    if (!best) continue;
    for (const std::size_t m : group) {
      if (m != *best) excluded.insert(m);
    }
    representatives[*best] = &group;
  }
  std::vector<std::size_t> list;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].eligible && !excluded.contains(i)) list.push_back(i);
  }

  const auto plan = similar_plan(options, limits.max_decode_alloc_bytes, available_processors());
  if (!plan) return std::unexpected(DuplicatesError::invalid_options("decoder allocation budget must be positive"));
  // The caller's limits are changed too, so the retry on this thread further down works within the
  // same budget as the pool.
  limits.max_decode_alloc_bytes = plan->budget;
  std::unordered_map<std::size_t, std::uint64_t> hashes;
  const auto chunk_length = static_cast<std::size_t>(plan->threads);
  const DuplicateScanLimits analysis_limits = limits;
  // Declared before the pool, whose threads write it until the pool is gone.
  // Each analysis is followed by the photo's re-inspection on the same
  // thread; its outcome is taken in list order as if made here.
  struct Analysed {
    std::optional<CandidateResult<PhotoAnalysis>> result;
    std::optional<CandidateResult<void>> inspected;
    std::uint64_t callbacks = 0;  // returned before the re-inspection began
  };
  // Sized once and never resized, since the jobs write to its elements by reference.
  std::vector<Analysed> results(list.size());
  // T threads analyse the photos in list order, at most T at once (this
  // thread only waits), while the chunk before is stored.
  WorkBoard pool;
  if (auto started = pool.start(plan->threads, "quorvanta-photo-hash"); !started) {
    return std::unexpected(DuplicatesError::worker_pool(started.error()));
  }
  // Sizes and dates the enumeration read from a photo's whole content
  // (within the budget, so the bytes an analysis would read) stand for the
  // analysis once the photo still matches its snapshot: the check that
  // follows the analysis's read.
  const auto header_read_ahead = [&](const DuplicateCandidate& candidate) {
    return options.metadata_only && candidate.early_header &&
           candidate.snapshot.size <= analysis_limits.max_decode_alloc_bytes;
  };
  const auto header_checked = [&](const DuplicateCandidate& candidate) -> CandidateResult<PhotoAnalysis> {
    QV_TRY(duplicates_inspect_candidate(candidate, cancel));
    return *candidate.early_header;
  };
  // Sizes and dates alone hold no pixels and take little time each: one
  // job analyses a run of photos, and more of them may wait.
  const std::size_t per_job = options.metadata_only ? 8 : 1;
  std::vector<std::size_t> job_of(list.size());
  std::size_t queued = 0;
  for (std::size_t start = 0; start < list.size(); start += chunk_length) {
    if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
    const std::size_t count = std::min(chunk_length, list.size() - start);
    // This chunk and the next one may be analysed while this one is stored.
    const std::size_t ahead = std::min(list.size(), start + (options.metadata_only ? 32 : 2) * chunk_length);
    while (queued < ahead) {
      const std::size_t end = std::min(list.size(), queued + per_job);
      // The start and end are copied into the job, because `queued` moves on as soon as the job is
      // added.
      const std::size_t job = pool.add([&, from = queued, end] {
        for (std::size_t k = from; k < end; ++k) {
          Analysed& out = results[k];
          const DuplicateCandidate& candidate = candidates[list[k]];
          out.result = header_read_ahead(candidate) ? header_checked(candidate)
                                                    : perceptual_hash(candidate, options, analysis_limits, cancel);
          // Must be read before the re-inspection: a callback that returns during it then makes
          // the counts differ, and the check is repeated.
          out.callbacks = callbacks.load(std::memory_order_acquire);
          out.inspected = duplicates_inspect_candidate(candidate, cancel);
        }
      });
      for (; queued < end; ++queued) job_of[queued] = job;
    }
    // From here on no job reads this chunk's photos, so their records can be written. The exact
    // copies written below are not in the list, so no job reads those either.
    for (std::size_t k = start; k < start + count; ++k) pool.wait(job_of[k]);
    if (cancel_requested(cancel)) return std::unexpected(DuplicatesError::cancelled());
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = list[start + k];
      DuplicateCandidate& candidate = candidates[i];
      Analysed& analysed = results[start + k];
      CandidateResult<PhotoAnalysis> result = std::move(*analysed.result);
      // Once the first photo of a chunk has been reported to a callback, the next one's count is
      // out of date and it is inspected again here. Without a callback the count stays 0 and the
      // pool's outcome is used.
      CandidateResult<void> inspected = analysed.callbacks == callbacks.load(std::memory_order_acquire)
                                            ? std::move(*analysed.inspected)
                                            : duplicates_inspect_candidate(candidate, cancel);
      analysed = {};
      if (!inspected) {
        duplicates_skip_candidate(candidates, i, inspected.error(), report);
        continue;
      }
      if (!result) {
        duplicates_record_candidate(report, candidate.photo.path, result.error());
        // A photo whose analysis failed is tried once more for its size and date alone, so that it
        // can still be shown with them.
        DuplicateScanOptions metadata = options;
        metadata.metadata_only = true;
        result = perceptual_hash(candidate, metadata, limits, cancel);
        if (!result) {
          duplicates_record_candidate(report, candidate.photo.path, result.error());
          report_progress();
          continue;
        }
      }
      store_analysis(candidate.photo, *result);
      // A photo without a hash keeps its details but takes no part in the grouping.
      if (result->hash) {
        candidate.photo.perceptual_hash = hash_text(*result->hash);
        hashes[i] = *result->hash;
        ++progress.hashed;
      }
      // Exact copies have the same content, so the analysis holds for them too. They are not
      // entered in `hashes`: a look-alike group lists only their representative.
      if (auto rep = representatives.find(i); rep != representatives.end()) {
        for (const std::size_t m : *rep->second) {
          if (m == i) continue;
          DuplicatePhoto& copy = candidates[m].photo;
          store_analysis(copy, *result);
          copy.perceptual_hash = candidate.photo.perceptual_hash;
        }
      }
      report_progress();
    }
  }
  if (options.metadata_only) return {};

  return duplicates_group_similar(candidates, hashes, report, progress, on_progress, cancel);
}

}  // namespace quorvanta::duplicates
