// First phase: colour clusters, speckle filter and pixel-edge outlines.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "engines/vector/trace/tracer.h"
#include "engines/vector/trace/tracer_error.h"
#include "platform/memory/large_buffer.h"

namespace quorvanta::vector::trace {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

constexpr std::array<Rgb, 16> kKeyCandidates{{
    {255, 0, 255}, {0, 255, 255}, {255, 255, 0}, {1, 254, 1},   {254, 1, 1},   {1, 1, 254},
    {127, 1, 255}, {255, 127, 1}, {1, 255, 127}, {129, 63, 31}, {31, 129, 63}, {63, 31, 129},
    {17, 201, 89}, {201, 89, 17}, {89, 17, 201}, {3, 251, 131},
}};

// Reports fractions that never go back and reads the stop flag. Where the
// fraction stands still (the speckle rounds after the first, the merges) the
// last fraction is reported again every kQuietSteps steps, so that a caller
// that sets the stop flag from its progress is heard there too.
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
      quiet_ = 0;
      progress_(phase, f);
    } else if (progress_ && ++quiet_ >= kQuietSteps) {
      quiet_ = 0;
      progress_(phase, last_);
    }
    return {};
  }

 private:
  static constexpr std::uint32_t kQuietSteps = 64;
  const std::atomic<bool>& stop_;
  const PhaseProgress& progress_;
  int phase_ = -1;
  double last_ = -1;
  std::uint32_t quiet_ = 0;
};

// The label image as runs: each row cut into maximal stretches of one label,
// rows from the top, stretches from the left.
struct LabelRun {
  std::uint32_t x0, x1, y, label;
};
// A megapixel's runs and their per-run tables take megabytes, mostly fresh
// memory on the thread that traces: huge pages, where the kernel grants them,
// spare most of the first-touch faults.
template <typename T>
void reserve_large(std::vector<T>& items, std::size_t count) {
  items.reserve(count);
  platform::advise_huge_pages(items.data(), items.capacity() * sizeof(T));
}

struct RunImage {
  std::vector<LabelRun> runs;
  std::vector<std::uint32_t> row_start;  // runs of row y: runs[row_start[y] .. row_start[y + 1])

  // The first run of row y that ends after x.
  std::uint32_t first_after(std::uint32_t y, std::uint32_t x) const {
    const auto begin = runs.begin() + row_start[y], end = runs.begin() + row_start[y + 1];
    return static_cast<std::uint32_t>(
        std::partition_point(begin, end, [x](const LabelRun& r) { return r.x1 <= x; }) - runs.begin());
  }
};

// Appends a stretch to the row being built, joining it to the previous one
// when the label repeats.
void append_run(RunImage& image, std::uint32_t row_begin, std::uint32_t x0, std::uint32_t x1, std::uint32_t y,
                std::uint32_t label) {
  if (image.runs.size() > row_begin && image.runs.back().label == label) {
    image.runs.back().x1 = x1;
  } else {
    image.runs.push_back({x0, x1, y, label});
  }
}

// 4-connected patches of equal labels.
struct Patches {
  std::vector<std::uint32_t> label;      // per patch
  std::vector<std::uint32_t> area;       // per patch
  std::vector<std::uint32_t> run_patch;  // per run of the image
  std::vector<std::uint32_t> offsets;    // runs of patch p: members[offsets[p] .. offsets[p+1]), rows from the top
  std::vector<std::uint32_t> members;
};

// Joins runs of one label that touch the run above (union-find, the earliest
// run as root); patches are numbered in the order of their first pixel.
core::Result<Patches> find_patches(const RunImage& image, std::uint32_t h, PhaseMeter& meter, int phase) {
  const std::vector<LabelRun>& runs = image.runs;
  std::vector<std::uint32_t> parent = platform::large_zeroed_vector<std::uint32_t>(runs.size());
  auto find = [&](std::uint32_t r) {
    std::uint32_t root = r;
    while (parent[root] != root) root = parent[root];
    while (parent[r] != root) {
      const std::uint32_t next = parent[r];
      parent[r] = root;
      r = next;
    }
    return root;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    if (auto ok = meter.step(phase, y, h); !ok) return std::unexpected(ok.error());
    std::uint32_t above = y > 0 ? image.row_start[y - 1] : 0;
    const std::uint32_t above_end = y > 0 ? image.row_start[y] : 0;
    for (std::uint32_t self = image.row_start[y]; self < image.row_start[y + 1]; ++self) {
      parent[self] = self;
      const LabelRun& run = runs[self];
      while (above < above_end && runs[above].x1 <= run.x0) ++above;
      for (std::uint32_t a = above; a < above_end && runs[a].x0 < run.x1; ++a) {
        if (runs[a].label != run.label) continue;
        const std::uint32_t ra = find(a), rb = find(self);
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
      }
    }
  }
  Patches p;
  p.run_patch = platform::large_zeroed_vector<std::uint32_t>(runs.size());
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    const std::uint32_t root = find(r);
    if (root == r) {
      p.run_patch[r] = static_cast<std::uint32_t>(p.label.size());
      p.label.push_back(runs[r].label);
      p.area.push_back(0);
    } else {
      p.run_patch[r] = p.run_patch[root];
    }
    p.area[p.run_patch[r]] += runs[r].x1 - runs[r].x0;
  }
  p.offsets.assign(p.label.size() + 1, 0);
  for (std::uint32_t r = 0; r < runs.size(); ++r) ++p.offsets[p.run_patch[r] + 1];
  for (std::size_t i = 0; i < p.label.size(); ++i) p.offsets[i + 1] += p.offsets[i];
  p.members = platform::large_zeroed_vector<std::uint32_t>(runs.size());
  std::vector<std::uint32_t> fill(p.offsets.begin(), p.offsets.end() - 1);
  for (std::uint32_t r = 0; r < runs.size(); ++r) p.members[fill[p.run_patch[r]]++] = r;
  return p;
}

// Loads one pixel as r | g << 8 | b << 16 | a << 24.
std::uint32_t load_pixel(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The end of the stretch of pixels from x that repeat pixel x byte for
// byte, compared two at a time.
std::uint32_t repeat_end(const std::uint8_t* row, std::uint32_t x, std::uint32_t width) {
  std::uint32_t one;
  std::memcpy(&one, row + std::size_t{x} * 4, 4);
  const std::uint64_t two = std::uint64_t{one} | std::uint64_t{one} << 32;
  std::uint32_t end = x + 1;
  for (std::uint64_t next; end + 2 <= width; end += 2) {
    std::memcpy(&next, row + std::size_t{end} * 4, 8);
    if (next != two) break;
  }
  for (std::uint32_t next; end < width; ++end) {
    std::memcpy(&next, row + std::size_t{end} * 4, 4);
    if (next != one) break;
  }
  return end;
}

std::uint32_t pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16;
}

// The stand-in colour of transparent pixels while runs are cut (no packed
// colour has the top byte set).
constexpr std::uint32_t kKeyedColour = 0xFF000000u;

struct ColourTally {
  std::uint32_t colour = 0;
  std::uint32_t count = 0;
  std::array<std::uint64_t, 3> sum{};  // of the source channels
};

// The tallies of the quantised colours, found through an open-addressing
// table of tally numbers. It is asked once per run of one colour, which in a
// photo is nearly once per pixel.
class ColourTallies {
 public:
  ColourTallies() : slots_(std::size_t{1} << 12, kNone) {}

  // The number of the colour's tally, started when new.
  std::uint32_t find(std::uint32_t colour) {
    for (std::size_t at = slot(colour);; at = (at + 1) & (slots_.size() - 1)) {
      const std::uint32_t t = slots_[at];
      if (t == kNone) {
        slots_[at] = static_cast<std::uint32_t>(tallies_.size());
        tallies_.push_back({colour, 0, {}});
        if (tallies_.size() * 2 > slots_.size()) grow();
        return static_cast<std::uint32_t>(tallies_.size() - 1);
      }
      if (tallies_[t].colour == colour) return t;
    }
  }
  std::vector<ColourTally>& tallies() { return tallies_; }

 private:
  std::size_t slot(std::uint32_t colour) const {
    return static_cast<std::size_t>((colour * 0x9E3779B1u) >> shift_);
  }
  void grow() {
    slots_.assign(slots_.size() * 2, kNone);
    --shift_;
    for (std::uint32_t t = 0; t < tallies_.size(); ++t) {
      std::size_t at = slot(tallies_[t].colour);
      while (slots_[at] != kNone) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = t;
    }
  }

  std::vector<std::uint32_t> slots_;
  int shift_ = 32 - 12;
  std::vector<ColourTally> tallies_;
};

// Groups the quantised colours: the commonest colour seeds a cluster and every
// colour joins the nearest seed within `difference` (largest channel
// difference), else seeds its own. Gives each run its cluster (transparent
// runs get the cluster count) and each cluster the mean of its pixels.
core::Result<RunImage> cluster_colours(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t rows,
                                       std::uint8_t mask, std::int32_t difference, std::vector<Rgb>& means,
                                       PhaseMeter& meter) {
  const std::uint32_t colour_mask = pack(mask, mask, mask);
  // Runs of one quantised colour, labelled with its tally (transparent runs
  // with kNone).
  RunImage image;
  image.row_start.assign(std::size_t{rows} + 1, 0);
  ColourTallies table;
  std::vector<ColourTally>& tallies = table.tallies();
  for (std::uint32_t y = 0; y < rows; ++y) {
    if (auto ok = meter.step(0, y, 2 * std::uint64_t{rows}); !ok) return std::unexpected(ok.error());
    image.row_start[y] = static_cast<std::uint32_t>(image.runs.size());
    if (y == 16 && rows > 32) reserve_large(image.runs, image.runs.size() / 16 * (rows + rows / 8));
    const std::uint8_t* row = rgba + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width;) {
      auto colour = [&](std::uint32_t at) {
        const std::uint32_t px = load_pixel(row + std::size_t{at} * 4);
        return px < 0x80000000u ? kKeyedColour : px & colour_mask;
      };
      const std::uint32_t c = colour(x);
      std::uint64_t r = 0, g = 0, b = 0;
      std::uint32_t x1 = x;
      do {
        const std::uint32_t end = repeat_end(row, x1, width);
        const std::uint8_t* p = row + std::size_t{x1} * 4;
        r += std::uint64_t{p[0]} * (end - x1);
        g += std::uint64_t{p[1]} * (end - x1);
        b += std::uint64_t{p[2]} * (end - x1);
        x1 = end;
      } while (x1 < width && colour(x1) == c);
      std::uint32_t label = kNone;
      if (c != kKeyedColour) {
        label = table.find(c);
        ColourTally& t = tallies[label];
        t.count += x1 - x;
        t.sum[0] += r;
        t.sum[1] += g;
        t.sum[2] += b;
      }
      image.runs.push_back({x, x1, y, label});
      x = x1;
    }
  }
  image.row_start[rows] = static_cast<std::uint32_t>(image.runs.size());

  // The colours in order, then by falling count.
  std::vector<std::uint32_t> distinct(tallies.size());  // tally numbers
  for (std::size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<std::uint32_t>(i);
  std::sort(distinct.begin(), distinct.end(),
            [&](std::uint32_t a, std::uint32_t b) { return tallies[a].colour < tallies[b].colour; });
  std::vector<std::uint32_t> by_count = distinct;
  std::stable_sort(by_count.begin(), by_count.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return tallies[a].count > tallies[b].count; });

  const int cell = std::max(1, difference + 1);
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> grid;
  std::vector<std::uint32_t> seeds;
  std::vector<std::uint32_t> cluster_of(tallies.size());  // per tally
  auto channel = [](std::uint32_t c, int s) { return static_cast<int>((c >> s) & 0xFF); };
  for (std::uint32_t idx : by_count) {
    const std::uint32_t c = tallies[idx].colour;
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
  const auto count = static_cast<std::uint32_t>(seeds.size());

  // Cluster colours are the means of their source pixels.
  std::vector<ColourTally> sums(count);
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    ColourTally& sum = sums[cluster_of[i]];
    sum.count += tallies[i].count;
    for (std::size_t k = 0; k < 3; ++k) sum.sum[k] += tallies[i].sum[k];
  }
  means.resize(count);
  for (std::uint32_t c = 0; c < count; ++c) {
    const ColourTally& sum = sums[c];
    auto mean = [&](std::size_t k) { return static_cast<std::uint8_t>((sum.sum[k] + sum.count / 2) / sum.count); };
    means[c] = {mean(0), mean(1), mean(2)};
  }

  // The runs relabelled with their clusters, in place: neighbouring colours
  // of one cluster join.
  std::uint32_t write = 0;
  for (std::uint32_t y = 0; y < rows; ++y) {
    if (auto ok = meter.step(0, std::uint64_t{rows} + y, 2 * std::uint64_t{rows}); !ok) {
      return std::unexpected(ok.error());
    }
    const std::uint32_t read_begin = image.row_start[y], read_end = image.row_start[y + 1];
    image.row_start[y] = write;
    for (std::uint32_t r = read_begin; r < read_end; ++r) {
      const LabelRun run = image.runs[r];
      const std::uint32_t cluster = run.label == kNone ? count : cluster_of[run.label];
      if (write > image.row_start[y] && image.runs[write - 1].label == cluster) {
        image.runs[write - 1].x1 = run.x1;
      } else {
        image.runs[write++] = {run.x0, run.x1, y, cluster};
      }
    }
  }
  image.row_start[rows] = write;
  image.runs.resize(write);
  return image;
}

struct Edge {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint8_t dir = 0;  // 0 right, 1 down, 2 left, 3 up
};

// Calls emit(a, b) for each stretch of [x0, x1) that no run of `others`
// (sorted, disjoint) covers; `cursor` walks `others` along the row.
template <class Emit>
void uncovered(std::uint32_t x0, std::uint32_t x1, const std::uint32_t* others, std::size_t count,
               const std::vector<LabelRun>& runs, std::size_t& cursor, Emit&& emit) {
  while (cursor < count && runs[others[cursor]].x1 <= x0) ++cursor;
  std::uint32_t at = x0;
  for (std::size_t k = cursor; k < count && runs[others[k]].x0 < x1; ++k) {
    const LabelRun& o = runs[others[k]];
    if (o.x0 > at) emit(at, o.x0);
    at = std::max(at, o.x1);
  }
  if (at < x1) emit(at, x1);
}

// The outlines of one patch, clockwise around its pixels on screen, with
// straight runs reduced to their corners; with `outer_only`, the outer one
// alone. At a vertex where the patch touches itself diagonally the walk
// turns clockwise, keeping 4-connected pixels together.
//
// The boundary is gathered as maximal straight pieces: pixel edges in a line
// between two pixel corners never meet a third edge, so walking the pieces
// visits the corners a walk of single pixel edges would.
std::vector<std::vector<IntPoint>> patch_loops(const Patches& p, const RunImage& image, std::uint32_t patch,
                                               std::uint32_t w, bool outer_only, std::vector<Edge>& edges) {
  edges.clear();
  const std::uint64_t stride = std::uint64_t{w} + 1;
  auto vertex = [&](std::uint64_t x, std::uint64_t y) { return y * stride + x; };
  const std::vector<LabelRun>& runs = image.runs;
  const std::uint32_t* members = p.members.data() + p.offsets[patch];
  const std::size_t count = p.offsets[patch + 1] - p.offsets[patch];
  // Rows of the patch: members[row_begin .. row_end) lie on row y.
  std::size_t prev_begin = 0, prev_end = 0;
  for (std::size_t row_begin = 0; row_begin < count;) {
    const std::uint32_t y = runs[members[row_begin]].y;
    std::size_t row_end = row_begin;
    while (row_end < count && runs[members[row_end]].y == y) ++row_end;
    std::size_t next_end = row_end;
    while (next_end < count && runs[members[next_end]].y == y + 1) ++next_end;
    const bool prev_above = prev_end > prev_begin && runs[members[prev_begin]].y + 1 == y;
    const std::uint32_t* above = members + prev_begin;
    const std::size_t above_count = prev_above ? prev_end - prev_begin : 0;
    const std::uint32_t* below = members + row_end;
    const std::size_t below_count = next_end - row_end;
    std::size_t above_cursor = 0, below_cursor = 0;
    for (std::size_t k = row_begin; k < row_end; ++k) {
      const LabelRun& r = runs[members[k]];
      uncovered(r.x0, r.x1, above, above_count, runs, above_cursor, [&](std::uint32_t a, std::uint32_t b) {
        edges.push_back({vertex(a, y), vertex(b, y), 0});
      });
      edges.push_back({vertex(r.x1, y), vertex(r.x1, y + 1), 1});
      uncovered(r.x0, r.x1, below, below_count, runs, below_cursor, [&](std::uint32_t a, std::uint32_t b) {
        edges.push_back({vertex(b, y + 1), vertex(a, y + 1), 2});
      });
      edges.push_back({vertex(r.x0, y + 1), vertex(r.x0, y), 3});
    }
    prev_begin = row_begin;
    prev_end = row_end;
    row_begin = row_end;
  }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& a, const Edge& b) { return a.from != b.from ? a.from < b.from : a.dir < b.dir; });
  std::vector<std::uint8_t> used(edges.size(), 0);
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
      used[cur] = 1;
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
    if (outer_only) break;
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

// Whether any pixel's alpha is below 128, read a block at a time.
bool has_transparency(const std::uint8_t* rgba, std::size_t n) {
  constexpr std::size_t kBlock = 1024;
  for (std::size_t i = 0; i < n; i += kBlock) {
    std::uint32_t all = 0xFFFFFFFFu;
    for (std::size_t j = i, end = std::min(n, i + kBlock); j < end; ++j) all &= load_pixel(rgba + j * 4);
    if (all < 0x80000000u) return true;
  }
  return false;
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
  const std::uint8_t* px = rgba.data();

  // Phase 0: clusters.
  if (auto ok = meter.step(0, 0, 1); !ok) return std::unexpected(ok.error());
  const bool any_keyed = has_transparency(px, n);
  TraceLayers layers;
  layers.width = width;
  layers.height = height;
  RunImage image;
  std::uint32_t drawn_labels = 0;  // labels below this are drawn
  const bool binary = s.color_mode == ColorMode::Binary;
  if (binary) {
    image.row_start.assign(std::size_t{height} + 1, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
      if (auto ok = meter.step(0, y, height); !ok) return std::unexpected(ok.error());
      image.row_start[y] = static_cast<std::uint32_t>(image.runs.size());
      const std::uint8_t* row = px + std::size_t{y} * width * 4;
      // Dark: opaque with a luma, (299 r + 587 g + 114 b) / 1000, below 128.
      auto light = [&](std::uint32_t x) {
        const std::uint8_t* p = row + std::size_t{x} * 4;
        return p[3] < 128 || 299u * p[0] + 587u * p[1] + 114u * p[2] >= 128000u ? 1u : 0u;
      };
      for (std::uint32_t x = 0; x < width;) {
        const std::uint32_t label = light(x);
        std::uint32_t x1 = x;
        do {
          x1 = repeat_end(row, x1, width);
        } while (x1 < width && light(x1) == label);
        image.runs.push_back({x, x1, y, label});
        x = x1;
      }
    }
    image.row_start[height] = static_cast<std::uint32_t>(image.runs.size());
    layers.colors = {Rgb{0, 0, 0}};
    drawn_labels = 1;
  } else {
    if (any_keyed) {
      std::uint32_t seen = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = px + i * 4;
        if (p[3] < 128) continue;
        const Rgb c{p[0], p[1], p[2]};
        for (std::size_t k = 0; k < kKeyCandidates.size(); ++k)
          if (kKeyCandidates[k] == c) seen |= 1u << k;
      }
      if (seen == (1u << kKeyCandidates.size()) - 1) return std::unexpected(tracer_error(kNoKeyColorText));
    }
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - s.color_precision));
    auto clustered = cluster_colours(px, width, height, mask, s.layer_difference, layers.colors, meter);
    if (!clustered) return std::unexpected(clustered.error());
    image = std::move(*clustered);
    drawn_labels = static_cast<std::uint32_t>(layers.colors.size());
  }
  if (auto ok = meter.step(0, 1, 1); !ok) return std::unexpected(ok.error());

  // Phase 1: patches smaller than the speckle area join their commonest
  // neighbour, smallest first, until none is left (keyed patches stay).
  const std::uint64_t speckle_area = s.filter_speckle > 0xFFFFFFFFu ? ~std::uint64_t{0} : s.filter_speckle * s.filter_speckle;
  Patches patches;
  constexpr int kRounds = 16;
  for (int round = 0;; ++round) {
    auto found = find_patches(image, height, meter, 1);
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
    // A patch's neighbours are counted once per shared pixel edge, under
    // the labels of this round's earlier merges.
    bool changed = false;
    std::vector<std::uint32_t> current = patches.label;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
    const std::vector<LabelRun>& runs = image.runs;
    for (std::size_t k = 0; k < small.size(); ++k) {
      if (auto ok = meter.step(1, 0, 1); !ok) return std::unexpected(ok.error());
      const std::uint32_t p = small[k];
      const std::uint32_t own = patches.label[p];
      counts.clear();
      auto look = [&](std::uint32_t run, std::uint32_t edges) {
        const std::uint32_t q = patches.run_patch[run];
        if (q == p || current[q] == own) return;
        for (auto& c : counts)
          if (c.first == current[q]) return void(c.second += edges);
        counts.emplace_back(current[q], edges);
      };
      auto look_along = [&](const LabelRun& r, std::uint32_t row) {
        for (std::uint32_t a = image.first_after(row, r.x0); a < image.row_start[row + 1] && runs[a].x0 < r.x1; ++a)
          look(a, std::min(r.x1, runs[a].x1) - std::max(r.x0, runs[a].x0));
      };
      for (std::uint32_t m = patches.offsets[p]; m < patches.offsets[p + 1]; ++m) {
        const std::uint32_t at = patches.members[m];
        const LabelRun& r = runs[at];
        if (r.x0 > 0) look(at - 1, 1);
        if (r.x1 < width) look(at + 1, 1);
        if (r.y > 0) look_along(r, r.y - 1);
        if (r.y + 1 < height) look_along(r, r.y + 1);
      }
      if (counts.empty()) continue;
      auto best = counts.front();
      for (const auto& c : counts)
        if (c.second > best.second || (c.second == best.second && c.first < best.first)) best = c;
      current[p] = best.first;
      changed = true;
    }
    if (!changed) break;
    RunImage merged;
    reserve_large(merged.runs, runs.size());
    merged.row_start.assign(std::size_t{height} + 1, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
      const auto row_begin = static_cast<std::uint32_t>(merged.runs.size());
      merged.row_start[y] = row_begin;
      for (std::uint32_t r = image.row_start[y]; r < image.row_start[y + 1]; ++r)
        append_run(merged, row_begin, runs[r].x0, runs[r].x1, y, current[patches.run_patch[r]]);
    }
    merged.row_start[height] = static_cast<std::uint32_t>(merged.runs.size());
    image = std::move(merged);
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
    d.region.loops = patch_loops(patches, image, p, width, !keep_holes, edges);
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
