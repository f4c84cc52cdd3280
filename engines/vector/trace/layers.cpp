// First phase: colour clusters, speckle filter and pixel-edge outlines.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "engines/vector/trace/tracer.h"
#include "engines/vector/trace/tracer_error.h"

namespace quorvanta::vector::trace {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

constexpr std::array<Rgb, 16> kKeyCandidates{{
    {255, 0, 255}, {0, 255, 255}, {255, 255, 0}, {1, 254, 1},   {254, 1, 1},   {1, 1, 254},
    {127, 1, 255}, {255, 127, 1}, {1, 255, 127}, {129, 63, 31}, {31, 129, 63}, {63, 31, 129},
    {17, 201, 89}, {201, 89, 17}, {89, 17, 201}, {3, 251, 131},
}};

// Reports fractions that never go back and reads the stop flag.
class PhaseMeter {
 public:
  PhaseMeter(const std::atomic<bool>& stop, const PhaseProgress& progress) : stop_(stop), progress_(progress) {}

  core::Result<void> step(int phase, std::uint64_t done, std::uint64_t total) {
    if (stop_.load(std::memory_order_relaxed)) return std::unexpected(cancelled_error());
    const double f = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    if (phase != phase_) {
      phase_ = phase;
      last_ = -1;
    }
    if (progress_ && f > last_) {
      last_ = f;
      progress_(phase, f);
    }
    return {};
  }

 private:
  const std::atomic<bool>& stop_;
  const PhaseProgress& progress_;
  int phase_ = -1;
  double last_ = -1;
};

// 4-connected patches of equal labels.
struct Patches {
  std::vector<std::uint32_t> id;        // per pixel
  std::vector<std::uint32_t> label;     // per patch
  std::vector<std::uint32_t> area;      // per patch
  struct Span {
    std::uint32_t start, length;  // first pixel index, pixel count
  };
  std::vector<std::uint32_t> offsets;  // runs of patch p: runs[offsets[p] .. offsets[p+1])
  std::vector<Span> runs;

  template <class Visit>
  void for_each_pixel(std::uint32_t patch, Visit&& visit) const {
    for (std::uint32_t r = offsets[patch]; r < offsets[patch + 1]; ++r)
      for (std::uint32_t i = runs[r].start, end = runs[r].start + runs[r].length; i < end; ++i) visit(i);
  }
};

// Labels runs of equal labels row by row and joins runs that touch the run
// above (union-find, the earliest run as root); patches are numbered in the
// order of their first pixel.
core::Result<Patches> find_patches(const std::vector<std::uint32_t>& labels, std::uint32_t w, std::uint32_t h,
                                   PhaseMeter& meter, int phase) {
  struct Run {
    std::uint32_t x0, x1, label, parent;
  };
  std::vector<Run> runs;
  std::vector<std::uint32_t> row_start(std::size_t{h} + 1, 0);
  auto find = [&](std::uint32_t r) {
    std::uint32_t root = r;
    while (runs[root].parent != root) root = runs[root].parent;
    while (runs[r].parent != root) {
      const std::uint32_t next = runs[r].parent;
      runs[r].parent = root;
      r = next;
    }
    return root;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    if (auto ok = meter.step(phase, y, h); !ok) return std::unexpected(ok.error());
    row_start[y] = static_cast<std::uint32_t>(runs.size());
    const std::uint32_t* row = &labels[std::size_t{y} * w];
    std::uint32_t above = y > 0 ? row_start[y - 1] : 0;
    const std::uint32_t above_end = y > 0 ? row_start[y] : 0;
    for (std::uint32_t x = 0; x < w;) {
      std::uint32_t x1 = x + 1;
      while (x1 < w && row[x1] == row[x]) ++x1;
      const auto self = static_cast<std::uint32_t>(runs.size());
      runs.push_back({x, x1, row[x], self});
      while (above < above_end && runs[above].x1 <= x) ++above;
      for (std::uint32_t a = above; a < above_end && runs[a].x0 < x1; ++a) {
        if (runs[a].label != row[x]) continue;
        const std::uint32_t ra = find(a), rb = find(self);
        if (ra != rb) runs[std::max(ra, rb)].parent = std::min(ra, rb);
      }
      x = x1;
    }
  }
  row_start[h] = static_cast<std::uint32_t>(runs.size());
  Patches p;
  std::vector<std::uint32_t> run_patch(runs.size());
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    const std::uint32_t root = find(r);
    if (root == r) {
      run_patch[r] = static_cast<std::uint32_t>(p.label.size());
      p.label.push_back(runs[r].label);
      p.area.push_back(0);
    } else {
      run_patch[r] = run_patch[root];
    }
    p.area[run_patch[r]] += runs[r].x1 - runs[r].x0;
  }
  p.offsets.assign(p.label.size() + 1, 0);
  for (std::uint32_t r = 0; r < runs.size(); ++r) ++p.offsets[run_patch[r] + 1];
  for (std::size_t i = 0; i < p.label.size(); ++i) p.offsets[i + 1] += p.offsets[i];
  p.id.resize(labels.size());
  p.runs.resize(runs.size());
  std::vector<std::uint32_t> fill(p.offsets.begin(), p.offsets.end() - 1);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t r = row_start[y]; r < row_start[y + 1]; ++r) {
      const std::uint32_t patch = run_patch[r];
      const std::uint32_t start = y * w + runs[r].x0, length = runs[r].x1 - runs[r].x0;
      p.runs[fill[patch]++] = {start, length};
      std::fill_n(p.id.begin() + start, length, patch);
    }
  }
  return p;
}

std::uint8_t quantise(std::uint8_t c, std::uint8_t mask) { return static_cast<std::uint8_t>(c & mask); }

std::uint32_t pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16;
}

// Groups the quantised colours: the commonest colour seeds a cluster and every
// colour joins the nearest seed within `difference` (largest channel
// difference), else seeds its own. Gives each pixel its cluster.
core::Result<std::vector<std::uint32_t>> cluster_colours(std::span<const std::uint8_t> rgba,
                                                         std::size_t n, std::uint32_t width,
                                                         std::uint8_t mask, std::int32_t difference,
                                                         std::uint32_t& cluster_count, PhaseMeter& meter) {
  const std::size_t rows = n / width;
  auto keyed = [&](std::size_t i) { return rgba[i * 4 + 3] < 128; };
  // Counted through a hash map; neighbouring pixels mostly repeat a colour.
  std::unordered_map<std::uint32_t, std::uint32_t> counts;
  std::uint32_t last_key = 0xFFFFFFFFu;
  std::uint32_t* last_count = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % width == 0) {
      if (auto ok = meter.step(0, i / width, 2 * rows); !ok) return std::unexpected(ok.error());
    }
    if (keyed(i)) continue;
    const std::uint32_t key =
        pack(quantise(rgba[i * 4], mask), quantise(rgba[i * 4 + 1], mask), quantise(rgba[i * 4 + 2], mask));
    if (key != last_key) {
      last_key = key;
      last_count = &counts[key];
    }
    ++*last_count;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> distinct(counts.begin(), counts.end());  // colour, count
  counts = {};
  std::sort(distinct.begin(), distinct.end());
  std::vector<std::uint32_t> by_count(distinct.size());
  for (std::size_t i = 0; i < by_count.size(); ++i) by_count[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(by_count.begin(), by_count.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return distinct[a].second > distinct[b].second; });

  const int cell = std::max(1, difference + 1);
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> grid;
  std::vector<std::uint32_t> seeds;
  std::vector<std::uint32_t> cluster_of(distinct.size());
  auto channel = [](std::uint32_t c, int s) { return static_cast<int>((c >> s) & 0xFF); };
  for (std::uint32_t idx : by_count) {
    const std::uint32_t c = distinct[idx].first;
    const int r = channel(c, 0), g = channel(c, 8), b = channel(c, 16);
    const int cr = r / cell, cg = g / cell, cb = b / cell;
    std::uint32_t best = kNone;
    int best_d = difference + 1;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dg = -1; dg <= 1; ++dg)
        for (int db = -1; db <= 1; ++db) {
          if (cr + dr < 0 || cg + dg < 0 || cb + db < 0) continue;
          auto it = grid.find(pack(static_cast<std::uint8_t>(cr + dr), static_cast<std::uint8_t>(cg + dg),
                                   static_cast<std::uint8_t>(cb + db)));
          if (it == grid.end()) continue;
          for (std::uint32_t s : it->second) {
            const std::uint32_t sc = seeds[s];
            const int d = std::max({std::abs(channel(sc, 0) - r), std::abs(channel(sc, 8) - g),
                                    std::abs(channel(sc, 16) - b)});
            if (d < best_d || (d == best_d && best != kNone && s < best)) {
              best_d = d;
              best = s;
            }
          }
        }
    if (best == kNone) {
      best = static_cast<std::uint32_t>(seeds.size());
      seeds.push_back(c);
      grid[pack(static_cast<std::uint8_t>(cr), static_cast<std::uint8_t>(cg), static_cast<std::uint8_t>(cb))]
          .push_back(best);
    }
    cluster_of[idx] = best;
  }
  cluster_count = static_cast<std::uint32_t>(seeds.size());
  std::vector<std::uint32_t> labels(n, cluster_count);  // keyed pixels get the count as label
  last_key = 0xFFFFFFFFu;
  std::uint32_t last_cluster = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % width == 0) {
      if (auto ok = meter.step(0, rows + i / width, 2 * rows); !ok) return std::unexpected(ok.error());
    }
    if (keyed(i)) continue;
    const std::uint32_t c =
        pack(quantise(rgba[i * 4], mask), quantise(rgba[i * 4 + 1], mask), quantise(rgba[i * 4 + 2], mask));
    if (c != last_key) {
      last_key = c;
      auto it = std::lower_bound(distinct.begin(), distinct.end(), std::make_pair(c, std::uint32_t{0}),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
      last_cluster = cluster_of[static_cast<std::size_t>(it - distinct.begin())];
    }
    labels[i] = last_cluster;
  }
  return labels;
}

struct Edge {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint8_t dir = 0;  // 0 right, 1 down, 2 left, 3 up
};

// The outlines of one patch, clockwise around its pixels on screen, with
// straight runs reduced to their corners. At a vertex where the patch touches
// itself diagonally the walk turns clockwise, keeping 4-connected pixels
// together.
std::vector<std::vector<IntPoint>> patch_loops(const Patches& p, std::uint32_t patch, std::uint32_t w,
                                               std::uint32_t h, std::vector<Edge>& edges) {
  edges.clear();
  const std::uint64_t stride = std::uint64_t{w} + 1;
  auto vertex = [&](std::uint64_t x, std::uint64_t y) { return y * stride + x; };
  p.for_each_pixel(patch, [&](std::uint32_t at) {
    const std::uint64_t x = at % w, y = at / w;
    if (y == 0 || p.id[at - w] != patch) edges.push_back({vertex(x, y), vertex(x + 1, y), 0});
    if (x + 1 == w || p.id[at + 1] != patch) edges.push_back({vertex(x + 1, y), vertex(x + 1, y + 1), 1});
    if (y + 1 == h || p.id[at + w] != patch) edges.push_back({vertex(x + 1, y + 1), vertex(x, y + 1), 2});
    if (x == 0 || p.id[at - 1] != patch) edges.push_back({vertex(x, y + 1), vertex(x, y), 3});
  });
  std::sort(edges.begin(), edges.end(),
            [](const Edge& a, const Edge& b) { return a.from != b.from ? a.from < b.from : a.dir < b.dir; });
  std::vector<bool> used(edges.size(), false);
  auto find_from = [&](std::uint64_t v) {
    return static_cast<std::size_t>(
        std::lower_bound(edges.begin(), edges.end(), v, [](const Edge& e, std::uint64_t x) { return e.from < x; }) -
        edges.begin());
  };
  std::vector<std::vector<IntPoint>> loops;
  for (std::size_t first = 0; first < edges.size(); ++first) {
    if (used[first]) continue;
    std::vector<IntPoint> loop;
    std::size_t cur = first;
    const std::uint64_t start = edges[first].from;
    std::uint8_t last_dir = 4;
    for (;;) {
      used[cur] = true;
      const Edge& e = edges[cur];
      if (e.dir != last_dir) {
        loop.push_back({static_cast<std::int64_t>(e.from % stride), static_cast<std::int64_t>(e.from / stride)});
        last_dir = e.dir;
      }
      if (e.to == start) break;
      std::size_t next = edges.size();
      const auto clockwise = static_cast<std::uint8_t>((e.dir + 1) % 4);
      for (std::size_t i = find_from(e.to); i < edges.size() && edges[i].from == e.to; ++i) {
        if (used[i]) continue;
        if (next == edges.size() || edges[i].dir == clockwise) next = i;
      }
      if (next == edges.size()) break;  // cannot happen on a closed edge set
      cur = next;
    }
    // The closing run may continue the opening one.
    if (loop.size() > 1 && edges[first].dir == last_dir) loop.erase(loop.begin());
    loops.push_back(std::move(loop));
  }
  return loops;
}

double loop_area(const std::vector<IntPoint>& loop) {
  double twice = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const IntPoint& a = loop[i];
    const IntPoint& b = loop[(i + 1) % loop.size()];
    twice += static_cast<double>(a.x * b.y - b.x * a.y);
  }
  return twice / 2;
}

}  // namespace

std::span<const Rgb> key_color_candidates() { return kKeyCandidates; }

core::Result<TraceLayers> trace_layers(const Tracer& tracer, std::span<const std::uint8_t> rgba,
                                       std::uint32_t width, std::uint32_t height,
                                       const std::atomic<bool>& stop, const PhaseProgress& progress) {
  const TraceSettings& s = tracer.settings();
  if (width == 0 || height == 0) return std::unexpected(tracer_error(kEmptyImageText));
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > 0xFFFFFFF0u) return std::unexpected(tracer_error("image is too large to trace"));
  if (rgba.size() != pixels * 4) return std::unexpected(tracer_error("pixel buffer does not match the image size"));
  PhaseMeter meter(stop, progress);
  const std::size_t n = static_cast<std::size_t>(pixels);

  // Phase 0: clusters.
  if (auto ok = meter.step(0, 0, 1); !ok) return std::unexpected(ok.error());
  auto keyed = [&](std::size_t i) { return rgba[i * 4 + 3] < 128; };
  bool any_keyed = false;
  for (std::size_t i = 0; i < n && !any_keyed; ++i) any_keyed = keyed(i);
  TraceLayers layers;
  layers.width = width;
  layers.height = height;
  std::vector<std::uint32_t> labels;
  std::uint32_t drawn_labels = 0;  // labels below this are drawn
  const bool binary = s.color_mode == ColorMode::Binary;
  if (binary) {
    labels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (i % width == 0) {
        if (auto ok = meter.step(0, i / width, height); !ok) return std::unexpected(ok.error());
      }
      const std::uint32_t luma = (299u * rgba[i * 4] + 587u * rgba[i * 4 + 1] + 114u * rgba[i * 4 + 2]) / 1000u;
      labels[i] = (!keyed(i) && luma < 128) ? 0u : 1u;
    }
    layers.colors = {Rgb{0, 0, 0}};
    drawn_labels = 1;
  } else {
    if (any_keyed) {
      std::uint32_t seen = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (keyed(i)) continue;
        const Rgb c{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]};
        for (std::size_t k = 0; k < kKeyCandidates.size(); ++k)
          if (kKeyCandidates[k] == c) seen |= 1u << k;
      }
      if (seen == (1u << kKeyCandidates.size()) - 1) return std::unexpected(tracer_error(kNoKeyColorText));
    }
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - s.color_precision));
    std::uint32_t count = 0;
    auto clustered = cluster_colours(rgba, n, width, mask, s.layer_difference, count, meter);
    if (!clustered) return std::unexpected(clustered.error());
    labels = std::move(*clustered);
    drawn_labels = count;
    // Cluster colours are the means of their source pixels.
    std::vector<std::array<std::uint64_t, 4>> sums(count, {0, 0, 0, 0});
    for (std::size_t i = 0; i < n; ++i) {
      if (labels[i] >= count) continue;
      auto& sum = sums[labels[i]];
      for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += rgba[i * 4 + static_cast<std::size_t>(c)];
      ++sum[3];
    }
    layers.colors.resize(count);
    for (std::uint32_t c = 0; c < count; ++c) {
      const auto& sum = sums[c];
      auto mean = [&](std::size_t k) { return static_cast<std::uint8_t>((sum[k] + sum[3] / 2) / sum[3]); };
      layers.colors[c] = {mean(0), mean(1), mean(2)};
    }
  }
  if (auto ok = meter.step(0, 1, 1); !ok) return std::unexpected(ok.error());

  // Phase 1: patches smaller than the speckle area join their commonest
  // neighbour, smallest first, until none is left (keyed patches stay).
  const std::uint64_t speckle_area = s.filter_speckle > 0xFFFFFFFFu ? ~std::uint64_t{0} : s.filter_speckle * s.filter_speckle;
  Patches patches;
  constexpr int kRounds = 16;
  for (int round = 0;; ++round) {
    auto found = find_patches(labels, width, height, meter, 1);
    if (!found) return std::unexpected(found.error());
    patches = std::move(*found);
    if (round == kRounds || speckle_area <= 1 || patches.label.size() < 2) break;
    std::vector<std::uint32_t> small;
    for (std::uint32_t p = 0; p < patches.label.size(); ++p) {
      if (patches.area[p] < speckle_area && (binary || patches.label[p] < drawn_labels)) small.push_back(p);
    }
    if (small.empty()) break;
    std::stable_sort(small.begin(), small.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return patches.area[a] < patches.area[b]; });
    bool changed = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
    for (std::size_t k = 0; k < small.size(); ++k) {
      if (auto ok = meter.step(1, 0, 1); !ok) return std::unexpected(ok.error());
      const std::uint32_t p = small[k];
      const std::uint32_t own = patches.label[p];
      counts.clear();
      patches.for_each_pixel(p, [&](std::uint32_t at) {
        const std::uint32_t x = at % width, y = at / width;
        auto look = [&](std::uint32_t to) {
          if (patches.id[to] == p || labels[to] == own) return;
          for (auto& c : counts)
            if (c.first == labels[to]) return void(++c.second);
          counts.emplace_back(labels[to], 1);
        };
        if (x > 0) look(at - 1);
        if (x + 1 < width) look(at + 1);
        if (y > 0) look(at - width);
        if (y + 1 < height) look(at + width);
      });
      if (counts.empty()) continue;
      auto best = counts.front();
      for (const auto& c : counts)
        if (c.second > best.second || (c.second == best.second && c.first < best.first)) best = c;
      patches.for_each_pixel(p, [&](std::uint32_t at) { labels[at] = best.first; });
      changed = true;
    }
    if (!changed) break;
  }
  if (auto ok = meter.step(1, 1, 1); !ok) return std::unexpected(ok.error());

  // Phase 2: outlines. Stacked patches drop their holes unless transparency
  // shows through them.
  const bool keep_holes = binary || s.hierarchical == Hierarchical::Cutout || any_keyed;
  struct Drawn {
    TracedRegion region;
    double filled = 0;
    std::uint32_t patch = 0;
  };
  std::vector<Drawn> drawn;
  std::vector<Edge> edges;
  const auto total = static_cast<std::uint32_t>(patches.label.size());
  for (std::uint32_t p = 0; p < total; ++p) {
    if (auto ok = meter.step(2, p, total); !ok) return std::unexpected(ok.error());
    if (patches.label[p] >= drawn_labels) continue;
    Drawn d;
    d.patch = p;
    d.region.cluster = patches.label[p];
    d.region.loops = patch_loops(patches, p, width, height, edges);
    d.filled = d.region.loops.empty() ? 0 : loop_area(d.region.loops.front());
    if (!keep_holes) d.region.loops.resize(1);
    drawn.push_back(std::move(d));
  }
  if (!keep_holes) {
    std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) { return a.filled > b.filled; });
  }
  layers.regions.reserve(drawn.size());
  for (auto& d : drawn) layers.regions.push_back(std::move(d.region));
  if (auto ok = meter.step(2, 1, 1); !ok) return std::unexpected(ok.error());
  return layers;
}

}  // namespace quorvanta::vector::trace
