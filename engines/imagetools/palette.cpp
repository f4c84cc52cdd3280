/*
 * Reduces an image to a few dominant colours, and resamples RGBA8 images. The extraction works on
 * a small copy when the image is large, sums the Oklab values of its visible pixels per histogram
 * bin, and from then on handles only the filled bins. Seeding picks starting centres among those
 * bins, the k-means passes regroup them, and near-equal groups are merged before sorting.
 * ColourCluster carries sums and counts through all these steps, so joining two groups keeps their
 * exact weighted mean. The long pixel and bin loops poll the cancel flag and return its error.
 */
#include "engines/imagetools/palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/imaging/colour_transform.h"
#include "core/imaging/lanczos.h"

namespace quorvanta::engines::imagetools {

namespace {

// Five bits per channel: 32 × 32 × 32 bins.
constexpr std::size_t kBins = 32768;
// Iterations between two looks at the cancel flag.
constexpr std::size_t kPoll = 4096;
// No centre has this index, so an entry's first assignment counts as a change.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Sums of Oklab L, a, b and the number of pixels added in: one histogram
// bin, or one cluster's accumulator.
struct ColourCluster {
  double sum[3] = {0, 0, 0};
  std::uint32_t count = 0;

  // Needs a count above zero: an empty cluster would divide 0 by 0 and give NaN.
  Oklab mean() const { return {sum[0] / count, sum[1] / count, sum[2] / count}; }
  void add(const ColourCluster& other) {
    for (int c = 0; c < 3; ++c) sum[c] += other.sum[c];
    count += other.count;
  }
};

// Left squared because callers only compare distances; a threshold must be squared as well.
double distance2(const Oklab& a, const Oklab& b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

core::Error palette_param_error(std::string_view detail) {
  return core::error_new(core::ErrorKind::InvalidOptions, "edit image", {}, std::string(detail));
}

// Undoes the sRGB gamma, giving linear light in 0..1 as the Oklab matrices expect.
double linearise(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Negative input takes the linear branch, so the fractional power never sees it, and the clamp
// then makes it 0.
std::uint8_t encode(double x) {
  const double v = (x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055) * 255;
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

// The next centre: the entry with the most pixels when there is none yet,
// else the one with the largest count × squared distance to its nearest
// centre; the earliest wins ties.
core::Result<Oklab> palette_choose_seed(const std::vector<ColourCluster>& entries, const std::vector<Oklab>& centres,
                                        const core::CancelFlag& cancel) {
  QV_TRY(palette_check_cancel(cancel));
  // Below every possible score, so an entry scoring 0 can still be chosen. The list must not be
  // empty, since an entry is read at the end in any case.
  double best = -1;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i % kPoll == 0 && i > 0) QV_TRY(palette_check_cancel(cancel));
    double score = entries[i].count;
    if (!centres.empty()) {
      double nearest = std::numeric_limits<double>::infinity();
      const Oklab mean = entries[i].mean();
      for (const Oklab& centre : centres) {
        const double d = distance2(mean, centre);
        if (!std::isnan(d)) nearest = std::min(nearest, d);
      }
      // A small distant colour can beat a large near one: 100 pixels at squared distance 0.01
      // score 1, while 20 pixels at 0.09 score 1.8.
      score *= nearest;
    }
    if (score > best) {
      best = score;
      chosen = i;
    }
  }
  return entries[chosen].mean();
}

// Tap lists of a triangle filter, built the way the Lanczos-3 ones are.
std::vector<std::vector<core::ResampleTap>> triangle_weights(std::uint32_t source, std::uint32_t output) {
  std::vector<std::vector<core::ResampleTap>> taps(output);
  const double ratio = static_cast<double>(source) / output;
  // When shrinking, the triangle widens with the ratio so that no source pixel is skipped; when
  // enlarging, it reaches one source pixel to each side.
  const double scale = std::max(ratio, 1.0);
  for (std::uint32_t j = 0; j < output; ++j) {
    // Centres are in source coordinates, with pixel i centred at i + 0.5. For 4 to 2 pixels,
    // output 0 has its centre at 1 and taps 0, 1 and 2 with raw weights 0.75, 0.75 and 0.25.
    const double centre = (j + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - scale)));
    const auto hi = static_cast<std::int64_t>(std::min(static_cast<double>(source), std::ceil(centre + scale)));
    float total = 0;
    for (std::int64_t i = lo; i < hi; ++i) {
      const double x = std::abs((static_cast<double>(i) + 0.5 - centre) / scale);
      const auto w = static_cast<float>(x < 1 ? 1 - x : 0);
      taps[j].push_back({static_cast<std::uint32_t>(i), w});
      total += w;
    }
    // The raw weights do not sum to 1, and the range is cut at the image edges. Dividing by the
    // total keeps a flat area at its own value.
    if (total != 0) {
      for (auto& tap : taps[j]) tap.weight /= total;
    }
  }
  return taps;
}

}  // namespace

// A null flag means the work cannot be cancelled. The error carries no path; a caller that knows
// the file adds it.
core::Result<void> palette_check_cancel(const core::CancelFlag& cancel) {
  if (cancel != nullptr && cancel->load() == core::CancelState::Requested) {
    return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "extract colors", {}, "cancellation requested"));
  }
  return {};
}

// Mixes linear RGB into three responses, takes their cube roots and mixes again. White comes out
// with L close to 1, and greys have a and b close to 0.
Oklab srgb8_to_oklab(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const double r = linearise(red), g = linearise(green), b = linearise(blue);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Runs the steps of srgb8_to_oklab backwards, cubing where that takes cube roots. Channels outside
// the sRGB range are clamped by encode.
std::array<std::uint8_t, 3> oklab_to_srgb8(const Oklab& lab) {
  const double L = lab[0], a = lab[1], b = lab[2];
  const double l = std::pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
  const double m = std::pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
  const double s = std::pow(L - 0.0894841775 * a - 1.2914855480 * b, 3);
  return {encode(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
          encode(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
          encode(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)};
}

// Expects tightly packed RGBA8 rows. Each output row is first gathered from its source rows into
// one float row of source width, then filtered across, so float storage stays at a single row.
core::Result<core::PixelImage> resize_rgba_premultiplied(const core::PixelImage& rgba, std::uint32_t width,
                                                         std::uint32_t height, ResizeFilter filter,
                                                         const core::CancelFlag& cancel) {
  const std::uint32_t sw = rgba.width, sh = rgba.height;
  const std::vector<std::uint8_t>& in = rgba.bytes();
  const std::size_t pixels = std::size_t{sw} * sh;
  bool opaque = true;
  // Stops at the first translucent pixel. A fully opaque image skips premultiplying and dividing
  // back, and with them their rounding losses.
  for (std::size_t i = 0; i < pixels && opaque; ++i) {
    if (i % kPoll == 0) QV_TRY(palette_check_cancel(cancel));
    opaque = in[i * 4 + 3] == 255;
  }
  const auto taps = [&](std::uint32_t from, std::uint32_t to) -> core::Result<std::vector<std::vector<core::ResampleTap>>> {
    if (filter == ResizeFilter::Lanczos3) return core::resample_weights_lanczos3(from, to, cancel);
    return triangle_weights(from, to);
  };
  const auto down = QV_TRY(taps(sh, height));
  const auto across = QV_TRY(taps(sw, width));
  core::PixelImage out = core::PixelImage::blank(core::PixelLayout::Rgba8, width, height);
  std::vector<float> row(std::size_t{sw} * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    QV_TRY(palette_check_cancel(cancel));
    std::fill(row.begin(), row.end(), 0.0F);
    for (const core::ResampleTap& tap : down[y]) {
      // Rows are read as bytes and premultiplied on the way: no float copy
      // of the whole source is ever held.
      const std::uint8_t* src = &in[std::size_t{tap.index} * sw * 4];
      if (opaque) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] += static_cast<float>(src[i]) * tap.weight;
      } else {
        for (std::size_t i = 0; i < row.size(); i += 4) {
          const std::uint32_t a = src[i + 3];
          for (std::size_t c = 0; c < 3; ++c) {
            // Premultiplies with integer rounding: colour 200 at alpha 128 becomes 100. Without
            // this, hidden colours of transparent pixels would bleed into visible edges.
            row[i + c] += static_cast<float>((src[i + c] * a + 127) / 255) * tap.weight;
          }
          row[i + 3] += static_cast<float>(a) * tap.weight;
        }
      }
    }
    std::uint8_t* dst = &out.bytes()[std::size_t{y} * width * 4];
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const core::ResampleTap& tap : across[x]) {
        for (int c = 0; c < 4; ++c) acc[c] += row[std::size_t{tap.index} * 4 + c] * tap.weight;
      }
      std::uint32_t v[4];
      // Lanczos has negative weights, so a sum can fall below 0 or pass 255.
      for (int c = 0; c < 4; ++c) v[c] = static_cast<std::uint32_t>(std::clamp(std::round(acc[c]), 0.0F, 255.0F));
      if (!opaque) {
        const std::uint32_t a = v[3];
        // Divides the alpha back out: 100 at alpha 128 gives 199. Colour and alpha are rounded
        // separately, so 101 at alpha 100 would give 258, hence the cap.
        for (int c = 0; c < 3; ++c) v[c] = a == 0 ? 0 : std::min<std::uint32_t>(255, (a / 2 + v[c] * 255) / a);
      }
      for (int c = 0; c < 4; ++c) dst[std::size_t{x} * 4 + c] = static_cast<std::uint8_t>(v[c]);
    }
  }
  return out;
}

core::Result<std::vector<PaletteColour>> extract_palette(const core::PixelImage& rgba,
                                                         const std::optional<std::span<const std::uint8_t>>& icc,
                                                         std::uint8_t count, const core::CancelFlag& cancel) {
  QV_TRY(palette_check_cancel(cancel));
  if (count < 1 || count > 10) return std::unexpected(palette_param_error("count: expected 1 to 10"));

  const std::uint64_t area = std::uint64_t{rgba.width} * rgba.height;
  core::PixelImage working;
  // Points at the caller's pixels until a private copy is needed.
  const core::PixelImage* image = &rgba;
  if (area > 65536) {
    // One scale for both sides keeps the proportions: 4000 × 3000 becomes 256 × 192. A very thin
    // side is held at 1 pixel. The limit also keeps all pixel counts far below the 32-bit range.
    const double s = std::min({256.0 / rgba.width, 256.0 / rgba.height, 1.0});
    const auto side = [s](std::uint32_t v) {
      return static_cast<std::uint32_t>(std::max(1.0, std::min(std::round(v * s), 4294967295.0)));
    };
    working = QV_TRY(resize_rgba_premultiplied(rgba, side(rgba.width), side(rgba.height), ResizeFilter::Triangle, cancel));
    image = &working;
  }
  // The conversion works in place and the input is const, so an image that was not reduced is
  // copied first. Reducing beforehand means at most 65,536 pixels are converted.
  if (icc) {
    if (image != &working) {
      working = rgba;
      image = &working;
    }
    QV_TRY(core::convert_image_colors(working.bytes(), working.width, icc, cancel));
  }

  QV_TRY(palette_check_cancel(cancel));
  std::vector<ColourCluster> histogram(kBins);
  const std::vector<std::uint8_t>& px = image->bytes();
  const std::size_t pixels = std::size_t{image->width} * image->height;
  for (std::size_t i = 0; i < pixels; ++i) {
    if (i % kPoll == 0) QV_TRY(palette_check_cancel(cancel));
    const std::uint8_t* p = &px[i * 4];
    if (p[3] < 128) continue;
    // The top five bits of each channel form the index: (200, 100, 50) gives 25 × 1024 + 12 × 32 +
    // 6 = 25990. The bin sums the pixels' full-precision colours, so its mean is not tied to the
    // grid.
    ColourCluster& bin = histogram[(std::size_t{p[0]} >> 3) * 1024 + (std::size_t{p[1]} >> 3) * 32 + (p[2] >> 3)];
    const Oklab lab = srgb8_to_oklab(p[0], p[1], p[2]);
    for (int c = 0; c < 3; ++c) bin.sum[c] += lab[c];
    ++bin.count;
  }
  std::vector<ColourCluster> entries;
  // Bin order fixes the entry order, which in turn settles ties during seeding.
  for (std::size_t i = 0; i < kBins; ++i) {
    if (i % kPoll == 0) QV_TRY(palette_check_cancel(cancel));
    if (histogram[i].count > 0) entries.push_back(histogram[i]);
  }
  histogram = {};
  if (entries.empty()) return std::unexpected(palette_param_error("image: This image has no visible pixels"));

  // There cannot be more distinct seeds than filled bins, so an image with few colours yields
  // fewer than asked for.
  const std::size_t k = std::min<std::size_t>(count, entries.size());
  std::vector<Oklab> centres;
  while (centres.size() < k) centres.push_back(QV_TRY(palette_choose_seed(entries, centres, cancel)));

  std::vector<std::uint32_t> assignment(entries.size(), kNone);
  std::vector<ColourCluster> clusters;
  bool changed = true;
  // Ends once a pass moves no entry, or after 24 passes. The result is read from the clusters of
  // the last pass, not from the centres.
  for (int pass = 0; pass < 24 && changed; ++pass) {
    QV_TRY(palette_check_cancel(cancel));
    changed = false;
    clusters.assign(centres.size(), ColourCluster{});
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (e % kPoll == 0) QV_TRY(palette_check_cancel(cancel));
      const Oklab mean = entries[e].mean();
      std::uint32_t nearest = 0;
      double best = std::numeric_limits<double>::infinity();
      for (std::uint32_t c = 0; c < centres.size(); ++c) {
        const double d = distance2(mean, centres[c]);
        // The strict comparison gives ties to the lowest index, so equal distances cannot make an
        // entry flip between centres.
        if (d < best) {
          best = d;
          nearest = c;
        }
      }
      if (assignment[e] != nearest) changed = true;
      assignment[e] = nearest;
      clusters[nearest].add(entries[e]);
    }
    for (std::size_t c = 0; c < centres.size(); ++c) {
      if (clusters[c].count > 0) {
        centres[c] = clusters[c].mean();
      } else {
        // A centre that attracted nothing moves to the entry that the other centres serve worst.
        // Those before it have already moved in this pass.
        std::vector<Oklab> others;
        for (std::size_t o = 0; o < centres.size(); ++o) {
          if (o != c) others.push_back(centres[o]);
        }
        centres[c] = QV_TRY(palette_choose_seed(entries, others, cancel));
      }
    }
  }
  // Must come before merging and sorting, which both divide by the count.
  std::erase_if(clusters, [](const ColourCluster& c) { return c.count == 0; });

  QV_TRY(palette_check_cancel(cancel));
  // Joins the closest pair, then measures all pairs again because the joined mean has moved.
  while (clusters.size() > 1) {
    double best = std::numeric_limits<double>::infinity();
    std::size_t bi = 0, bj = 0;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      for (std::size_t j = i + 1; j < clusters.size(); ++j) {
        const double d = distance2(clusters[i].mean(), clusters[j].mean());
        if (d < best) {
          best = d;
          bi = i;
          bj = j;
        }
      }
    }
    // The limit is 0.03 squared. Greys with L 0.50 and 0.52 are 0.0004 apart and merge; 0.50 and
    // 0.54 are 0.0016 apart and stay separate.
    if (!(best < 0.0009)) break;
    // bi is below bj, so erasing bj leaves bi in place.
    clusters[bi].add(clusters[bj]);
    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(bj));
    QV_TRY(palette_check_cancel(cancel));
  }

  std::stable_sort(clusters.begin(), clusters.end(), [](const ColourCluster& a, const ColourCluster& b) {
    if (a.count != b.count) return a.count > b.count;
    const double la = a.sum[0] / a.count, lb = b.sum[0] / b.count;
    // On equal counts the lighter colour goes first.
    return std::strong_order(la, lb) > 0;
  });
  std::uint64_t total = 0;
  for (const ColourCluster& c : clusters) total += c.count;
  std::vector<PaletteColour> result;
  for (const ColourCluster& c : clusters) {
    // Shares are fractions of the counted pixels, so transparent areas do not lower them.
    result.push_back({static_cast<float>(c.count) / static_cast<float>(total), oklab_to_srgb8(c.mean())});
  }
  return result;
}

}  // namespace quorvanta::engines::imagetools
