/*
 * Draws 2 to 100 images onto one RGB canvas and stages the result as a PNG. compose_collage works
 * in two passes: plan_collage measures the inputs, lays out cells, turns each cell into a
 * placement and checks memory budgets, then a second pass decodes the sources again one at a time
 * and blends them in. Measurements and placements are indexed by collage position, and the order
 * list maps a position to its job input. Cells are fractional canvas coordinates until
 * collage_place_image rounds them. The second decode must match the measured size and pixel
 * layout, because the placements were computed from them. The test hook shared behind a mutex runs
 * between the passes.
 */
#include "engines/imagetools/collage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "core/imaging/encode_image.h"
#include "core/imaging/source_probe.h"
#include "core/output/staging.h"
#include "engines/imagetools/budget.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/fit.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

constexpr std::string_view kComposeCollage = "compose collage";
constexpr std::string_view kProfilesDiffer =
    "These images use different colour profiles; colours may shift slightly.";
constexpr std::size_t kMinInputs = 2;
constexpr std::size_t kMaxInputs = 100;
// Upper bound on enlargement. A source too small to fill its cell at this scale is drawn smaller
// and centred, with the background showing around it.
constexpr double kMaxEnlarge = 4.0;

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Read or replace the hook only while holding hook_mutex().
std::function<void(std::vector<core::IntakeRecord>&)>& between_passes_hook() {
  static std::function<void(std::vector<core::IntakeRecord>&)> hook;
  return hook;
}

// Drops the fraction, so 1920.9 gives 1920. The negated comparison sends NaN to 0 along with zero
// and negative values. As a float the upper bound is 2^32, so every value that reaches the cast
// fits.
std::uint32_t to_u32(float value) {
  if (!(value > 0.0F)) return 0;
  if (value >= 4294967295.0F) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// Rounds halves upwards, so 2.5 gives 3. NaN and negative values give 0, and large values stop at
// the 32-bit maximum instead of reaching an undefined cast.
std::uint32_t round_clamped(double value) {
  const double r = std::round(value);
  if (!(r > 0.0)) return 0;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// An input without a recognised format arrives here as an empty view and is refused.
bool decodable_format(std::string_view format) {
  for (std::string_view f : {"jpg", "png", "jxl", "webp", "tiff", "heic"}) {
    if (f == format) return true;
  }
  return false;
}

core::Error no_layout_error(const std::filesystem::path& path) {
  return imagetools_param_error(path, "gap",
                                "canvas must leave at least one pixel per image after gaps");
}

// Tries every column count and keeps the one whose cells come closest to the images' typical shape
// with few empty places. Three square images on a 300 x 300 canvas without gap score 1.10 in one
// column (300 x 100 cells) and 0.17 in two (150 x 150 cells, one place empty), so two columns win.
// The ratios must be positive and there must be at least one.
std::optional<std::vector<CollageCell>> grid_layout(std::span<const double> ratios, double width,
                                                    double height, double gap) {
  const std::size_t n = ratios.size();
  double log_sum = 0;
  for (double a : ratios) log_sum += std::log(a);
  // The geometric mean lets wide and tall images cancel out: ratios 2 and 0.5 give 1, where an
  // arithmetic mean would give 1.25.
  const double mean_ratio = std::exp(log_sum / static_cast<double>(n));
  std::optional<std::size_t> best;
  double best_score = 0;
  std::size_t best_empty = 0;
  double cell_w = 0;
  double cell_h = 0;
  for (std::size_t c = 1; c <= n; ++c) {
    // Rows rounded up: 5 images in 2 columns need 3 rows and leave 1 place empty.
    const std::size_t r = (n + c - 1) / c;
    // Gaps also run along both outer edges, hence c + 1 of them. A width of 300 with 2 columns and
    // a gap of 10 gives cells 135 wide.
    const double cw = (width - static_cast<double>(c + 1) * gap) / static_cast<double>(c);
    const double ch = (height - static_cast<double>(r + 1) * gap) / static_cast<double>(r);
    if (cw < 1 || ch < 1) continue;
    const std::size_t empty = c * r - n;
    // The logarithm charges a cell twice too wide the same as one twice too tall. Empty places add
    // half their share of the image count.
    const double score = std::abs(std::log((cw / ch) / mean_ratio)) +
                         0.5 * static_cast<double>(empty) / static_cast<double>(n);
    bool take = !best.has_value();
    if (!take) {
      if (score < best_score - 1e-9) {
        // Scores this close count as equal, so floating-point noise does not decide. Fewer empty
        // places win, and on a full tie the smaller column count stays.
        take = true;
      } else if (std::abs(score - best_score) <= 1e-9) {
        take = empty < best_empty || (empty == best_empty && c < *best);
      }
    }
    if (take) {
      best = c;
      best_score = score;
      best_empty = empty;
      cell_w = cw;
      cell_h = ch;
    }
  }
  if (!best) return std::nullopt;
  const std::size_t c = *best;
  std::vector<CollageCell> cells;
  cells.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t row = k / c;
    const std::size_t column = k % c;
    // Number of images in this row. A short last row is centred: with 5 images in 2 columns it
    // holds 1, placed at (width - cell_w) / 2. For a full row the same formula starts at exactly
    // one gap.
    const double m = static_cast<double>(std::min(n - c * row, c));
    const double x =
        (cell_w + gap) * static_cast<double>(column) + (width - ((m - 1) * gap + m * cell_w)) / 2;
    const double y = (gap + cell_h) * static_cast<double>(row) + gap;
    cells.push_back({x, y, cell_w, cell_h});
  }
  return cells;
}

}  // namespace

// Breaks the images, in order, into rows that each fill the inner width, then keeps the row count
// whose total height is nearest the inner height. Ratios are width over height and must be
// positive. Time grows with the cube of the image count, which compose_collage limits. Returns
// nothing for no images, for a canvas used up by the gaps, or when a cell would be under one
// pixel. collage_layout also uses it for columns by swapping the axes.
std::optional<std::vector<CollageCell>> collage_rows_layout(std::span<const double> ratios,
                                                            double width, double height,
                                                            double gap) {
  const double aw = width - 2 * gap;
  const double ah = height - 2 * gap;
  const std::size_t n = ratios.size();
  if (aw < 1 || ah < 1 || n == 0) return std::nullopt;
  // Prefix sums give the ratio sum of images i to j - 1 as prefix[j] - prefix[i]. That sum times
  // the row height is the width the images take.
  std::vector<double> prefix(n + 1, 0.0);
  for (std::size_t j = 0; j < n; ++j) prefix[j + 1] = prefix[j] + ratios[j];

  // Linear partition: cost[k][j] is the smallest possible largest row sum of
  // the first j ratios in k rows.
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> cost(n + 1, std::vector<double>(n + 1, inf));
  std::vector<std::vector<std::size_t>> choice(n + 1, std::vector<std::size_t>(n + 1, 0));
  // Only "no images in no rows" starts reachable. The other states stay infinite until filled,
  // which gives each row at least one image.
  cost[0][0] = 0;
  for (std::size_t k = 1; k <= n; ++k) {
    for (std::size_t j = k; j <= n; ++j) {
      for (std::size_t i = k - 1; i < j; ++i) {
        const double candidate = std::max(cost[k - 1][i], prefix[j] - prefix[i]);
        // The strict comparison keeps the earliest split on a tie. Three ratios of 1 in two rows
        // cost 2 whether split 1 + 2 or 2 + 1, and 1 + 2 is kept.
        if (candidate < cost[k][j]) {
          cost[k][j] = candidate;
          choice[k][j] = i;
        }
      }
    }
  }

  std::optional<std::vector<std::size_t>> best_breaks;  // row ends, ascending, starting at 0
  std::vector<double> best_heights;
  double best_total = 0;
  double best_distance = inf;
  for (std::size_t k = 1; k <= n; ++k) {
    std::vector<std::size_t> breaks(k + 1, 0);
    breaks[k] = n;
    // Walks the choices back from the last row: the start of each row is the end of the row above.
    // Row 1 starts at 0.
    std::size_t j = n;
    for (std::size_t row = k; row >= 1; --row) {
      j = choice[row][j];
      breaks[row - 1] = j;
    }
    std::vector<double> heights;
    double total = static_cast<double>(k - 1) * gap;
    bool ok = true;
    for (std::size_t row = 0; row < k; ++row) {
      const std::size_t i = breaks[row];
      const std::size_t end = breaks[row + 1];
      // Only the gaps between neighbours count here, as the outer ones are already taken off aw. A
      // row count is dropped when the gaps alone use up one of its rows.
      const double free_width = aw - static_cast<double>(end - i - 1) * gap;
      if (free_width <= 0) {
        ok = false;
        break;
      }
      // The height at which the row spans the inner width exactly. Ratios 1.5 and 0.5 with 400
      // left after the gap give a height of 200 and widths of 300 and 100.
      const double h = free_width / (prefix[end] - prefix[i]);
      heights.push_back(h);
      total += h;
    }
    if (!ok) continue;
    const double distance = std::abs(total - ah);
    // Strict, so of two equally near totals the one with fewer rows stays.
    if (distance < best_distance) {
      best_distance = distance;
      best_breaks = std::move(breaks);
      best_heights = std::move(heights);
      best_total = total;
    }
  }
  if (!best_breaks) return std::nullopt;

  // Shrinks rows that are too tall together but does not enlarge short ones. Rows totalling 800 in
  // an inner height of 400 give 0.5, which also halves the gaps between images. The block is then
  // centred, so the space left over is split evenly between opposite sides.
  const double s = std::min(ah / best_total, 1.0);
  const double x0 = (width - aw * s) / 2;
  double y = (height - best_total * s) / 2;
  std::vector<CollageCell> cells;
  cells.reserve(n);
  for (std::size_t row = 0; row + 1 < best_breaks->size(); ++row) {
    const double h = best_heights[row];
    // One cell below a pixel rejects the whole layout instead of dropping that image.
    if (h * s < 1) return std::nullopt;
    double x = x0;
    for (std::size_t i = (*best_breaks)[row]; i < (*best_breaks)[row + 1]; ++i) {
      const double w = ratios[i] * h * s;
      if (w < 1) return std::nullopt;
      cells.push_back({x, y, w, h * s});
      x += w + gap * s;
    }
    y += (h + gap) * s;
  }
  return cells;
}

// Returns one cell per input, in input order. Each input needs a non-zero width and height, since
// the ratio is divided here and inverted for columns. An unknown layout name is an error on
// "layout", while a layout that does not fit is reported on "gap".
core::Result<std::vector<CollageCell>> collage_layout(double gap,
                                                      std::span<const CollageInput> inputs,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::string_view layout,
                                                      const std::filesystem::path& path) {
  std::vector<double> ratios;
  ratios.reserve(inputs.size());
  for (const CollageInput& input : inputs) {
    ratios.push_back(static_cast<double>(input.width) / static_cast<double>(input.height));
  }
  const double w = width;
  const double h = height;
  std::optional<std::vector<CollageCell>> cells;
  if (layout == "rows") {
    cells = collage_rows_layout(ratios, w, h, gap);
  } else if (layout == "columns") {
    // Columns are rows on a canvas turned on its side: ratios are inverted and width and height
    // swapped for the call, then each cell is swapped back.
    for (double& a : ratios) a = 1.0 / a;
    cells = collage_rows_layout(ratios, h, w, gap);
    if (cells) {
      for (CollageCell& cell : *cells) cell = {cell.y, cell.x, cell.height, cell.width};
    }
  } else if (layout == "grid") {
    // grid_layout divides by the image count, so an empty list must not reach it.
    if (!ratios.empty()) cells = grid_layout(ratios, w, h, gap);
  } else {
    return std::unexpected(imagetools_param_error(path, "layout", "unsupported collage layout"));
  }
  if (!cells) return std::unexpected(no_layout_error(path));
  return std::move(*cells);
}

// Fits one source into its cell and returns what to crop, the size to draw, where to draw it and
// the box whose corners get rounded. With `cover` the image fills the cell and loses its overhang;
// otherwise it is shown whole and centred.
CollagePlacement collage_place_image(std::uint32_t source_width, std::uint32_t source_height,
                                     const CollageCell& cell, bool cover) {
  const std::uint32_t x0 = round_clamped(cell.x);
  const std::uint32_t y0 = round_clamped(cell.y);
  // Both edges are rounded, not the size, so cells that touch still touch in pixels. Three cells
  // of 33.33 across 100 become 33, 34 and 33 wide with no seam or overlap.
  const std::uint32_t x1 = round_clamped(cell.x + cell.width);
  const std::uint32_t y1 = round_clamped(cell.y + cell.height);
  const std::uint32_t cw = std::max<std::uint32_t>(x1 > x0 ? x1 - x0 : 0, 1);
  const std::uint32_t ch = std::max<std::uint32_t>(y1 > y0 ? y1 - y0 : 0, 1);
  const double iw = std::max<std::uint32_t>(source_width, 1);
  const double ih = std::max<std::uint32_t>(source_height, 1);
  double scale = cover ? std::max(cw / iw, ch / ih) : std::min(cw / iw, ch / ih);
  // A 50 x 50 source in a 400 x 400 cell would need a scale of 8. It gets 4, so it is drawn at 200
  // x 200 with 100 pixels of background on each side.
  scale = std::min(scale, kMaxEnlarge);
  const std::uint32_t sw = std::min(std::max(round_clamped(scale * iw), 1U), cw);
  const std::uint32_t sh = std::min(std::max(round_clamped(scale * ih), 1U), ch);

  CollagePlacement p;
  p.width = sw;
  p.height = sh;
  if (!cover) {
    p.crop_width = source_width;
    p.crop_height = source_height;
    // The mask is the drawn image itself here, so the rounding follows the picture and not the
    // cell.
    p.mask_width = sw;
    p.mask_height = sh;
    p.x = std::uint64_t{x0} + (cw - sw) / 2;
    p.y = std::uint64_t{y0} + (ch - sh) / 2;
    return p;
  }
  // Source length that fills the drawn length at this scale. A 1000 x 500 source covering a 300 x
  // 300 cell has scale 0.6, so 500 x 500 is cropped starting at x = 250. The second term is a
  // quarter of the drawn length rounded up. It stops rounding from exceeding the enlargement
  // limit: 9 pixels drawn at scale 4 would crop 2, and 3 is used instead.
  const auto crop_side = [&](std::uint32_t drawn, std::uint32_t source) {
    const std::uint32_t fitted = std::clamp(round_clamped(drawn / scale), 1U, std::max(source, 1U));
    return std::max(fitted, (drawn + 3) / 4);
  };
  p.crop_width = crop_side(sw, source_width);
  p.crop_height = crop_side(sh, source_height);
  p.crop_x = source_width > p.crop_width ? (source_width - p.crop_width) / 2 : 0;
  p.crop_y = source_height > p.crop_height ? (source_height - p.crop_height) / 2 : 0;
  // In cover mode the mask is the cell. These offsets are zero unless the enlargement limit left
  // the image smaller than the cell.
  p.mask_x = (cw - sw) / 2;
  p.mask_y = (ch - sh) / 2;
  p.mask_width = cw;
  p.mask_height = ch;
  p.x = std::uint64_t{x0} + p.mask_x;
  p.y = std::uint64_t{y0} + p.mask_y;
  return p;
}

// Share of a mask pixel inside the rounded box, from a 4 x 4 grid of samples, so it moves in steps
// of 1/16. Clamping finds the nearest point of the box shrunk by the radius, and a sample counts
// if it lies within the radius of that point. Pixel (0, 0) with radius 2 in a 10 x 10 box has 6
// samples inside, giving 0.375. The radius must not exceed half the shorter side, or the clamp
// bounds would cross.
float collage_corner_coverage(double mx, double my, double box_width, double box_height,
                              double radius) {
  if (radius <= 0) return 1.0F;
  int inside = 0;
  const double r2 = radius * radius;
  for (int j = 0; j < 4; ++j) {
    const double sy = my + 0.125 + j / 4.0;
    const double dy = sy - std::clamp(sy, radius, box_height - radius);
    for (int i = 0; i < 4; ++i) {
      const double sx = mx + 0.125 + i / 4.0;
      const double dx = sx - std::clamp(sx, radius, box_width - radius);
      if (dx * dx + dy * dy <= r2) ++inside;
    }
  }
  return static_cast<float>(inside) / 16.0F;
}

// compose_collage runs the hook while holding the same mutex, so a hook must not call this
// function.
void set_collage_between_passes_hook_for_tests(
    std::function<void(std::vector<core::IntakeRecord>&)> hook) {
  const std::lock_guard lock(hook_mutex());
  between_passes_hook() = std::move(hook);
}

namespace {

// What the first pass keeps of an input once its pixels are gone. ignored_pages stays 0 for an
// input measured from its header.
struct Measured {
  CollageInput input;
  bool orientation_applied = false;
  std::uint64_t ignored_pages = 0;
};

void raise_fraction(core::JobContext& context, double fraction) {
  core::job_report_fraction(context, core::JobStage::Transform,
                            static_cast<float>(std::min(fraction, 0.94)));
}

// Mixes linearly and rounds to nearest: canvas 200 and source 100 at alpha 0.25 give 175.
std::uint8_t blend_channel(std::uint8_t canvas, std::uint8_t source, double alpha) {
  const double v = std::round(canvas * (1.0 - alpha) + source * alpha);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Draws one source, already resampled to the placement's size, into the RGB
// canvas through the rounded mask.
core::Result<void> draw_into_canvas(core::PixelImage& canvas, const RgbaImage& drawn,
                                    const CollagePlacement& p, double corners,
                                    core::JobContext& context) {
  // Capped at half the shorter mask side, as collage_corner_coverage requires. Corners of 80 on a
  // 200 x 100 mask become 50.
  const double radius = std::min(corners, 0.5 * std::min<double>(p.mask_width, p.mask_height));
  std::vector<std::uint8_t>& out = canvas.bytes();
  const std::size_t stride = std::size_t{canvas.width} * 3;
  for (std::uint32_t row = 0; row < drawn.height; ++row) {
    QV_TRY(core::check_job_deadline(context));
    const std::uint64_t cy = p.y + row;
    // Rows and columns past the canvas edge are left out instead of written outside the buffer.
    // The 64-bit sum cannot wrap.
    if (cy >= canvas.height) break;
    const std::uint8_t* src = drawn.pixels.data() + std::size_t{drawn.width} * 4 * row;
    std::uint8_t* dst = out.data() + stride * cy;
    for (std::uint32_t col = 0; col < drawn.width; ++col) {
      const std::uint64_t cx = p.x + col;
      if (cx >= canvas.width) break;
      // Coverage is measured in mask coordinates, so the drawn pixel is shifted by its offset
      // within the mask.
      const double coverage = radius > 0
                                  ? collage_corner_coverage(static_cast<double>(col) + p.mask_x,
                                                            static_cast<double>(row) + p.mask_y,
                                                            p.mask_width, p.mask_height, radius)
                                  : 1.0;
      const double alpha = (src[4 * col + 3] / 255.0) * coverage;
      if (alpha <= 0) continue;
      std::uint8_t* px = dst + 3 * cx;
      if (alpha >= 1.0) {
        // canvas x 0 + source x 1 is the source sample exactly.
        for (int c = 0; c < 3; ++c) px[c] = src[4 * col + c];
        continue;
      }
      for (int c = 0; c < 3; ++c) px[c] = blend_channel(px[c], src[4 * col + c], alpha);
    }
  }
  return {};
}

// `measured` and `placements` run in parallel in collage order. The reference profile is that of
// the first image in that order, which need not be the job's first input.
struct CollagePlan {
  std::vector<Measured> measured;
  std::vector<CollagePlacement> placements;
  core::IccBytes reference_icc;
  bool profiles_differ = false;
};

// One input measured: from its header when core/imaging can probe it (JPEG),
// otherwise by a full decode whose pixels are released at once.
core::Result<std::pair<Measured, core::IccBytes>> measure_input(const core::IntakeRecord& input,
                                                                core::JobContext& context,
                                                                bool& header_only) {
  Measured m;
  if (auto probe = QV_TRY(core::probe_source_image(input, context))) {
    header_only = true;
    // The profile's length is read here, before the profile is moved into the result.
    m.input = {probe->width, probe->height, probe->layout, probe->icc ? probe->icc->size() : 0};
    m.orientation_applied = probe->orientation_applied;
    return std::pair{m, std::move(probe->icc)};
  }
  header_only = false;
  core::SourceImage source = QV_TRY(imagetools_decode_input(input, context));
  m.input = {source.pixels.width, source.pixels.height, source.pixels.layout,
             source.icc ? source.icc->size() : 0};
  m.orientation_applied = source.orientation_applied;
  m.ignored_pages = source.ignored_pages;
  return std::pair{m, std::move(source.icc)};
}

// The first pass, the layout, the placements and every per-input budget.
// `header_only` collects, in collage order, the inputs measured without a
// decode.
core::Result<CollagePlan> plan_collage(const core::PlannedJob& job, core::JobContext& context,
                                       const std::vector<std::size_t>& order,
                                       const ImageSpec& canvas_spec,
                                       const ToolEstimate& canvas_estimate,
                                       std::vector<std::size_t>& header_only) {
  const std::size_t n = order.size();
  const std::filesystem::path path = core::job_primary_input(job).path;
  CollagePlan plan;
  plan.measured.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const core::IntakeRecord& input = job.inputs[order[k]];
    QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
    raise_fraction(context, 0.15);
    const std::string_view format = input.format ? input.format->as_str() : std::string_view();
    if (!decodable_format(format)) {
      return std::unexpected(imagetools_error(core::ErrorKind::UnsupportedInput, "decode image",
                                              input.path, "image codec is unavailable"));
    }
    bool probed = false;
    auto [m, icc] = QV_TRY(measure_input(input, context, probed));
    // Stores the collage position, not the input index. confirm_header_only maps it back through
    // `order`.
    if (probed) header_only.push_back(k);
    if (k == 0) {
      plan.reference_icc = std::move(icc);
    } else if (icc.has_value() != plan.reference_icc.has_value() ||
               (icc && *icc != *plan.reference_icc)) {
      plan.profiles_differ = true;
    }
    plan.measured.push_back(m);
    raise_fraction(context, 0.35 + 0.1 * static_cast<double>(k + 1) / static_cast<double>(n));
    QV_TRY(core::check_job_deadline(context));
  }

  const std::uint32_t width = canvas_spec.width;
  const std::uint32_t height = canvas_spec.height;
  const double gap = imagetools_param_f32(job.params, "gap");
  const std::string layout = imagetools_param_str(job.params, "layout");
  std::vector<CollageInput> inputs;
  inputs.reserve(n);
  for (const Measured& m : plan.measured) inputs.push_back(m.input);
  const std::vector<CollageCell> cells =
      QV_TRY(collage_layout(gap, inputs, width, height, layout, path));
  // Cropping applies to the grid only. Cells of the row and column layouts already have their
  // image's shape, so a whole image fills them up to rounding.
  const bool cover = layout == "grid" && imagetools_param_str(job.params, "fit") == "cover";
  plan.placements.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    plan.placements.push_back(
        collage_place_image(inputs[k].width, inputs[k].height, cells[k], cover));
  }

  const std::uint64_t kept_icc = plan.reference_icc ? plan.reference_icc->size() : 0;
  // Inputs are budgeted one by one, not summed, because the second pass holds one decoded source
  // at a time. Taking the larger of this figure and the canvas estimate keeps the encoding step
  // covered too.
  for (std::size_t k = 0; k < n; ++k) {
    const core::IntakeRecord& input = job.inputs[order[k]];
    const CollagePlacement& p = plan.placements[k];
    const ImageSpec source{inputs[k].width, inputs[k].height, inputs[k].layout};
    const ImageSpec placed{p.width, p.height, core::PixelLayout::Rgba8};
    const std::string_view format = input.format ? input.format->as_str() : std::string_view();
    const std::uint64_t bytes =
        collage_input_working_set(canvas_spec, source, p.crop_width, p.crop_height, placed, format,
                                  input.size, inputs[k].icc_length, kept_icc);
    QV_TRY(imagetools_check_pixel_budget(
        ToolEstimate{canvas_spec, std::max(bytes, canvas_estimate.bytes)}, context, input.path));
  }
  return plan;
}

// A header tells nothing of the pixels behind it. When planning refuses, the
// inputs measured from their headers are decoded first, one at a time, and
// the first decode failure is answered instead: it is what a decoding first
// pass would have met before the refusal. A stopped or timed-out job answers
// the refusal as it stands.
core::Error confirm_header_only(const core::PlannedJob& job, core::JobContext& context,
                                const std::vector<std::size_t>& order,
                                const std::vector<std::size_t>& header_only, core::Error refusal) {
  for (std::size_t k : header_only) {
    if (!core::check_job_deadline(context)) return refusal;
    auto source = imagetools_decode_input(job.inputs[order[k]], context);
    // A decode that failed because the job was stopped meanwhile says nothing about the file, so
    // the refusal is returned in that case.
    if (!source) return core::check_job_deadline(context) ? std::move(source).error() : refusal;
  }
  return refusal;
}

}  // namespace

core::Result<core::EngineOutput> compose_collage(const core::PlannedJob& job,
                                                 core::JobContext& context) {
  const std::size_t n = job.inputs.size();
  // Without inputs there is no primary path to name, so errors carry the destination.
  const std::filesystem::path path = n == 0 ? job.destination : core::job_primary_input(job).path;
  if (n < kMinInputs || n > kMaxInputs) {
    return std::unexpected(
        imagetools_param_error(path, "input", "collage requires 2 to 100 images"));
  }
  const std::uint32_t width = to_u32(imagetools_param_f32(job.params, "width"));
  const std::uint32_t height = to_u32(imagetools_param_f32(job.params, "height"));
  const ImageSpec canvas_spec{width, height, core::PixelLayout::Rgb8};
  const ToolEstimate canvas_estimate = imagetools_encode_working_set(
      canvas_spec, canvas_spec, sat_mul(sat_mul(width, height), 19), "png");
  // Checked before any source is opened, so an oversized canvas is refused without decoding work.
  QV_TRY(imagetools_check_pixel_budget(canvas_estimate, context, path));

  std::vector<std::size_t> order(n);
  // order[k] is the input shown at position k. The right length, indices in range and no repeats
  // together prove a full permutation: for three images 2, 0, 1 passes and 2, 0, 2 is refused.
  // Without a given order the inputs keep their own.
  if (const std::vector<std::uint64_t>* given = core::params_order(job.params)) {
    std::vector<bool> seen(n, false);
    bool ok = given->size() == n;
    for (std::size_t k = 0; ok && k < n; ++k) {
      const std::uint64_t index = (*given)[k];
      if (index >= n || seen[index]) {
        ok = false;
      } else {
        seen[index] = true;
        order[k] = static_cast<std::size_t>(index);
      }
    }
    if (!ok)
      return std::unexpected(
          imagetools_param_error(path, "order", "expected a complete input permutation"));
  } else {
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
  }

  // First pass and the plan: nothing is drawn before every input is measured
  // and admitted.
  std::vector<std::size_t> header_only;
  // header_only is filled through the reference even when planning fails, which is what
  // confirm_header_only needs.
  auto planned = plan_collage(job, context, order, canvas_spec, canvas_estimate, header_only);
  if (!planned) {
    return std::unexpected(
        confirm_header_only(job, context, order, header_only, std::move(planned).error()));
  }
  const std::vector<Measured>& measured = planned->measured;
  const std::vector<CollagePlacement>& placements = planned->placements;
  const bool profiles_differ = planned->profiles_differ;
  const core::IccBytes& reference_icc = planned->reference_icc;

  // The second pass reads from this copy, so the hook can alter the records it sees while `job`
  // stays as it was.
  std::vector<core::IntakeRecord> pinned = job.inputs;
  {
    const std::lock_guard lock(hook_mutex());
    if (between_passes_hook()) between_passes_hook()(pinned);
  }

  const std::uint32_t colour = imagetools_param_color(job.params, "background");
  // The casts keep the low 8 bits of each shift: 0x336699 gives 51, 102, 153.
  const std::uint8_t bg[3] = {static_cast<std::uint8_t>(colour >> 16),
                              static_cast<std::uint8_t>(colour >> 8),
                              static_cast<std::uint8_t>(colour)};
  core::PixelImage canvas = core::PixelImage::blank(core::PixelLayout::Rgb8, width, height);
  {
    std::vector<std::uint8_t>& out = canvas.bytes();
    for (std::size_t i = 0; i + 2 < out.size(); i += 3) {
      out[i] = bg[0];
      out[i + 1] = bg[1];
      out[i + 2] = bg[2];
    }
  }
  const double corners = std::max(0.0F, imagetools_param_f32(job.params, "corners"));

  // Second pass: one decoded source at a time.
  for (std::size_t k = 0; k < n; ++k) {
    const core::IntakeRecord& input = pinned[order[k]];
    QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
    core::SourceImage source = QV_TRY(imagetools_decode_input(input, context));
    const CollageInput& first = measured[k].input;
    // The crop and position came from the first measurement and would be wrong for other
    // dimensions. For an input measured from its header, this is also where its decoded pixels are
    // first compared with that header.
    if (source.pixels.width != first.width || source.pixels.height != first.height ||
        source.pixels.layout != first.layout) {
      return std::unexpected(imagetools_error(core::ErrorKind::SourceChanged, kComposeCollage,
                                              input.path, "image layout changed between decodes"));
    }
    CollagePlacement p = placements[k];
    // Offsets are limited before sizes, since the sizes subtract them and an unsigned difference
    // must not wrap.
    p.crop_x = std::min(p.crop_x, source.pixels.width);
    p.crop_y = std::min(p.crop_y, source.pixels.height);
    p.crop_width = std::min(p.crop_width, source.pixels.width - p.crop_x);
    p.crop_height = std::min(p.crop_height, source.pixels.height - p.crop_y);
    QV_TRY(core::job_report_stage(context, core::JobStage::Transform));

    RgbaImage rgba{source.pixels.width, source.pixels.height, {}};
    {
      // The decoded pixels are released right after conversion and the converted buffer is moved,
      // not copied. This keeps fewer full-size images in memory during resampling.
      core::PixelImage converted = core::convert_layout(source.pixels, core::PixelLayout::Rgba8);
      source.pixels = {};
      rgba.pixels = std::move(converted.bytes());
    }
    auto drawn = fit_resample_image(rgba, p.crop_x, p.crop_y, p.crop_width, p.crop_height, p.width,
                                    p.height, context.cancel);
    if (!drawn) return std::unexpected(error_replace_path(std::move(drawn).error(), input.path));
    // Drops the full-size source before drawing, which needs only the resampled image.
    rgba = {};
    QV_TRY(draw_into_canvas(canvas, *drawn, p, corners, context));
    raise_fraction(context, 0.55 + 0.2 * static_cast<double>(k + 1) / static_cast<double>(n));
    QV_TRY(core::check_job_deadline(context));
  }

  // One canvas can carry one profile. It is embedded only when all inputs agree; otherwise none
  // is, and the report gets a note. `icc` only views the bytes held in `planned`, which must stay
  // alive until encoding ends.
  core::IccProfile icc;
  if (profiles_differ) {
    core::add_report_note(context, core::ReportNoteCode::Other, std::string(kProfilesDiffer));
  } else if (reference_icc) {
    icc = std::span<const std::uint8_t>(*reference_icc);
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "png"));
  const auto outcome = QV_TRY(core::encode_image(
      canvas, icc, "png", core::EncodeOptions{95, core::kWhite}, staged, context));

  core::ConversionReport report;
  report.format = core::FormatId("png");
  report.width = width;
  report.height = height;
  // These facts come from the first pass, so the pages left out are summed over all inputs, and
  // one applied orientation is enough to set the flag.
  for (const Measured& m : measured) {
    report.ignored_pages += m.ignored_pages;
    report.orientation_applied = report.orientation_applied || m.orientation_applied;
  }
  report.alpha_flattened = false;
  for (const core::IntakeRecord& input : job.inputs) {
    report.extension_mismatch = report.extension_mismatch || input.extension_mismatch;
  }
  // With differing profiles the encoder was given none, so the loss is recorded here instead of
  // taken from its outcome.
  report.icc = profiles_differ ? core::IccStatus::Dropped : outcome;
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

}  // namespace quorvanta::engines::imagetools
