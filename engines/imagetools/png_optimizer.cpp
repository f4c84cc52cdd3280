#include "engines/imagetools/png_optimizer.h"

#include <libdeflate.h>
#include <zlib.h>
#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/imaging/bounded_io.h"
#include "core/imaging/png_filters.h"
#include "platform/memory/large_buffer.h"
#include "platform/process/named_thread.h"

namespace quorvanta::engines::imagetools {

namespace {

core::Error failure(std::string reason) {
  return core::error_new(core::ErrorKind::EncodeFailed, "optimize PNG", {}, std::move(reason));
}

// One way to store the pixels: PNG colour type and depth, palette, and the
// unfiltered rows.
struct Candidate {
  std::string name;
  std::uint8_t colour_type = 0;
  std::uint8_t bit_depth = 8;
  std::vector<std::uint8_t> plte;
  std::vector<std::uint8_t> trns;
  // Rows without filter bytes: `owned`, or the source's own samples when
  // they already are the rows.
  std::vector<std::uint8_t> owned;
  std::span<const std::uint8_t> raw;
  std::size_t row_bytes = 0;
  std::size_t filter_bpp = 1;
  std::uint32_t height = 0;
};

enum class Strategy : std::uint8_t { None, Sub, Up, Average, Paeth, MinSum, Brute };

std::string_view strategy_name(Strategy s) {
  static constexpr std::array<std::string_view, 7> kNames = {"none", "sub", "up", "average", "paeth", "minsum", "brute"};
  return kNames[static_cast<std::size_t>(s)];
}

std::uint64_t signed_sum(const std::uint8_t* row, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += row[i] < 128 ? row[i] : 256 - row[i];
  return sum;
}

struct Scratch {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};

struct Compressor {
  explicit Compressor(int level) : handle(libdeflate_alloc_compressor(level)) {}
  ~Compressor() {
    if (handle != nullptr) libdeflate_free_compressor(handle);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  // The zlib stream, tried first in `expected` bytes (the probe's size with
  // some room), then in the library's bound when it did not fit.
  std::optional<std::vector<std::uint8_t>> zlib(std::span<const std::uint8_t> in, std::size_t expected) {
    const std::size_t bound = libdeflate_zlib_compress_bound(handle, in.size());
    for (std::size_t room = std::min(expected, bound);; room = bound) {
      std::vector<std::uint8_t> out = platform::large_zeroed_vector<std::uint8_t>(room);
      const std::size_t n = libdeflate_zlib_compress(handle, in.data(), in.size(), out.data(), out.size());
      if (n != 0) {
        out.resize(n);
        return out;
      }
      if (room == bound) return std::nullopt;
    }
  }
  // The compressed size alone. The output goes to `scratch`, left
  // uninitialised so that only the pages the output reaches are touched.
  std::size_t size(std::span<const std::uint8_t> in, Scratch& scratch) {
    const std::size_t bound = libdeflate_zlib_compress_bound(handle, in.size());
    if (scratch.size < bound) {
      scratch.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
      scratch.size = bound;
    }
    return libdeflate_zlib_compress(handle, in.data(), in.size(), scratch.bytes.get(), bound);
  }
  libdeflate_compressor* handle;
};

// Rows [from, to) of a candidate filtered under a strategy (filter byte
// first in each row) into `out`, which holds the whole stream.
void filter_rows(const Candidate& c, Strategy strategy, Compressor* row_probe, std::uint32_t from, std::uint32_t to,
                 std::vector<std::uint8_t>& out) {
  const std::size_t n = c.row_bytes;
  const std::vector<std::uint8_t> zeros(from == 0 ? n : 0, 0);
  std::array<std::vector<std::uint8_t>, 5> trial;
  if (strategy > Strategy::Paeth) {
    for (auto& t : trial) t.resize(n);
  }
  Scratch scratch;
  for (std::uint32_t y = from; y < to; ++y) {
    const std::uint8_t* cur = c.raw.data() + n * y;
    const std::uint8_t* prev = y == 0 ? zeros.data() : cur - n;
    std::uint8_t* dst = out.data() + (n + 1) * y;
    int type = 0;
    if (strategy <= Strategy::Paeth) {
      type = static_cast<int>(strategy);
      core::png_filter_row(type, cur, prev, n, c.filter_bpp, dst + 1);
    } else {
      std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
      for (int t = 0; t < 5; ++t) {
        std::vector<std::uint8_t>& row = trial[static_cast<std::size_t>(t)];
        core::png_filter_row(t, cur, prev, n, c.filter_bpp, row.data());
        const std::uint64_t score = strategy == Strategy::Brute && row_probe != nullptr ? row_probe->size(row, scratch)
                                                                                         : signed_sum(row.data(), n);
        if (score < best) {
          best = score;
          type = t;
        }
      }
      std::memcpy(dst + 1, trial[static_cast<std::size_t>(type)].data(), n);
    }
    dst[0] = static_cast<std::uint8_t>(type);
  }
}

void filter_into(const Candidate& c, Strategy strategy, Compressor* row_probe, std::vector<std::uint8_t>& out) {
  out = platform::large_zeroed_vector<std::uint8_t>((c.row_bytes + 1) * c.height);
  filter_rows(c, strategy, row_probe, 0, c.height, out);
}

// Packs 8-bit indices or grey levels to `depth` bits, rows padded to a byte.
std::vector<std::uint8_t> pack(std::vector<std::uint8_t> values, std::uint32_t width, std::uint32_t height,
                               std::uint8_t depth, std::size_t& row_bytes) {
  row_bytes = (std::size_t{width} * depth + 7) / 8;
  if (depth == 8) return values;
  std::vector<std::uint8_t> out = platform::large_zeroed_vector<std::uint8_t>(row_bytes * height);
  const std::uint32_t per_byte = 8U / depth;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = values.data() + std::size_t{y} * width;
    std::uint8_t* row = out.data() + row_bytes * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      row[x / per_byte] |= static_cast<std::uint8_t>(in[x] << (8 - depth - (x % per_byte) * depth));
    }
  }
  return out;
}

std::uint8_t depth_for_count(std::size_t count) {
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 16) return 4;
  return 8;
}

// Up to 256 distinct RGBA keys with their use counts, and each pixel's slot
// (the key's place in order of first appearance).
class ColourTable {
 public:
  // The slot of `key`, or -1 once a 257th key appears.
  int slot(std::uint32_t key) {
    std::size_t h = (key * 2654435761U) >> 22;  // 10 bits
    for (;; h = (h + 1) & (kSize - 1)) {
      if (!used_[h]) {
        if (keys_.size() == 256) return -1;
        used_[h] = true;
        table_[h] = {key, static_cast<std::uint16_t>(keys_.size())};
        keys_.push_back(key);
        counts_.push_back(0);
        return table_[h].slot;
      }
      if (table_[h].key == key) return table_[h].slot;
    }
  }
  void count(int slot, std::uint64_t n) { counts_[static_cast<std::size_t>(slot)] += n; }
  const std::vector<std::uint32_t>& keys() const { return keys_; }
  const std::vector<std::uint64_t>& counts() const { return counts_; }

 private:
  static constexpr std::size_t kSize = 1024;
  struct Entry {
    std::uint32_t key;
    std::uint16_t slot;
  };
  std::array<Entry, kSize> table_{};
  std::array<bool, kSize> used_{};
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint64_t> counts_;
};

// The palette forms of 8-bit pixels with at most 256 colours (none when
// there are more). `key_of(p)` is pixel p as R, G, B, A from the high byte.
template <class KeyOf>
void palette_candidates(std::size_t pixels, std::uint32_t width, std::uint32_t height, const KeyOf& key_of,
                        std::vector<Candidate>& list) {
  ColourTable table;
  std::vector<std::uint8_t> slots = platform::large_zeroed_vector<std::uint8_t>(pixels);
  std::uint32_t last = 0;
  int last_slot = -1;
  std::uint64_t run = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint32_t k = key_of(p);
    if (last_slot < 0 || k != last) {
      if (last_slot >= 0) table.count(last_slot, run);
      last_slot = table.slot(k);
      if (last_slot < 0) return;
      last = k;
      run = 0;
    }
    ++run;
    slots[p] = static_cast<std::uint8_t>(last_slot);
  }
  if (last_slot >= 0) table.count(last_slot, run);
  // Two orders, translucent entries first in both so that tRNS stops early:
  // by use (small indices for the common colours), and by brightness
  // (neighbouring colours get neighbouring indices, which the row filters
  // turn into small differences). Equal entries keep the order of their keys.
  std::vector<std::size_t> by_key(table.keys().size());
  for (std::size_t i = 0; i < by_key.size(); ++i) by_key[i] = i;
  const auto& keys = table.keys();
  const auto& counts = table.counts();
  std::sort(by_key.begin(), by_key.end(), [&](std::size_t l, std::size_t r) { return keys[l] < keys[r]; });
  const auto luma = [](std::uint32_t k) {
    return 299 * (k >> 24) + 587 * ((k >> 16) & 0xFF) + 114 * ((k >> 8) & 0xFF);
  };
  for (const bool by_use : {true, false}) {
    std::vector<std::size_t> order = by_key;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
      const bool lt = (keys[l] & 0xFF) != 255, rt = (keys[r] & 0xFF) != 255;
      if (lt != rt) return lt;
      return by_use ? counts[l] > counts[r] : luma(keys[l]) < luma(keys[r]);
    });
    Candidate palette;
    palette.height = height;
    palette.colour_type = 3;
    std::array<std::uint8_t, 256> index{};
    std::size_t last_translucent = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::uint32_t k = keys[order[i]];
      index[order[i]] = static_cast<std::uint8_t>(i);
      palette.plte.insert(palette.plte.end(), {static_cast<std::uint8_t>(k >> 24), static_cast<std::uint8_t>(k >> 16),
                                               static_cast<std::uint8_t>(k >> 8)});
      palette.trns.push_back(static_cast<std::uint8_t>(k));
      if ((k & 0xFF) != 255) last_translucent = i + 1;
    }
    palette.trns.resize(last_translucent);
    std::vector<std::uint8_t> indices = platform::large_zeroed_vector<std::uint8_t>(pixels);
    for (std::size_t p = 0; p < pixels; ++p) indices[p] = index[slots[p]];
    palette.bit_depth = depth_for_count(order.size());
    palette.owned = pack(std::move(indices), width, height, palette.bit_depth, palette.row_bytes);
    palette.raw = palette.owned;
    palette.filter_bpp = 1;
    palette.name = fmt::format("palette {}-bit by {}", palette.bit_depth, by_use ? "use" : "brightness");
    list.push_back(std::move(palette));
  }
}

// The ways to store samples of type T (8 or 16 bits) once reduced as far as
// they go without changing a pixel: the palette forms first, read from
// `samples`, then the direct form, which takes over `owned` (the samples'
// own buffer, when they were converted for this run) or reads the samples
// where they are.
template <class T>
std::vector<Candidate> candidates_of(std::span<const T> samples, std::vector<T>* owned, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t channels, bool source_grey, bool keep_alpha,
                                     bool grey) {
  constexpr bool kDeep = sizeof(T) == 2;
  const std::size_t pixels = std::size_t{width} * height;
  const std::uint32_t colour_channels = grey ? 1 : 3;
  const std::uint32_t out_channels = colour_channels + (keep_alpha ? 1 : 0);
  const std::size_t sample_bytes = kDeep ? 2 : 1;
  std::vector<Candidate> list;

  // Grey levels that fit fewer bits are packed (the grey level is the first
  // channel).
  std::uint8_t grey_depth = 8;
  std::uint32_t grey_step = 1;
  if constexpr (!kDeep) {
    if (grey && !keep_alpha) {
      std::array<bool, 256> seen{};
      for (std::size_t p = 0; p < pixels; ++p) seen[samples[p * channels]] = true;
      for (std::uint8_t depth : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{4}}) {
        const std::uint32_t step = 255 / ((1U << depth) - 1);
        bool fits = true;
        for (std::uint32_t v = 0; v < 256 && fits; ++v) fits = !seen[v] || v % step == 0;
        if (fits) {
          grey_depth = depth;
          grey_step = step;
          break;
        }
      }
    }
    // A palette when at most 256 colours occur (8-bit samples only), unless
    // packed grey is smaller.
    if (grey_depth == 8) {
      const std::uint8_t* s = samples.data();
      if (source_grey) {
        palette_candidates(pixels, width, height,
                           [&](std::size_t p) {
                             const std::uint32_t v = s[p * channels];
                             const std::uint32_t a = keep_alpha ? s[p * channels + 1] : 255;
                             return (v << 24) | (v << 16) | (v << 8) | a;
                           },
                           list);
      } else {
        palette_candidates(pixels, width, height,
                           [&](std::size_t p) {
                             const std::uint8_t* px = s + p * channels;
                             const std::uint32_t a = keep_alpha ? px[3] : 255;
                             return (std::uint32_t{px[0]} << 24) | (std::uint32_t{px[1]} << 16) |
                                    (std::uint32_t{px[2]} << 8) | a;
                           },
                           list);
      }
    }
  }

  Candidate direct;
  direct.height = height;
  direct.colour_type = static_cast<std::uint8_t>(grey ? (keep_alpha ? 4 : 0) : (keep_alpha ? 6 : 2));
  direct.bit_depth = kDeep ? 16 : grey_depth;
  direct.row_bytes = std::size_t{width} * out_channels * sample_bytes;
  direct.filter_bpp = out_channels * sample_bytes;
  if (grey_depth < 8) {
    std::vector<std::uint8_t> levels = platform::large_zeroed_vector<std::uint8_t>(pixels);
    for (std::size_t p = 0; p < pixels; ++p) levels[p] = static_cast<std::uint8_t>(samples[p * channels] / grey_step);
    direct.owned = pack(std::move(levels), width, height, grey_depth, direct.row_bytes);
    direct.raw = direct.owned;
  } else if (!kDeep && out_channels == channels) {
    // 8-bit samples kept as they are are the rows already.
    if constexpr (!kDeep) {
      if (owned != nullptr) {
        direct.owned = std::move(*owned);
        direct.raw = direct.owned;
      } else {
        direct.raw = samples;
      }
    }
  } else {
    direct.owned = platform::large_zeroed_vector<std::uint8_t>(pixels * out_channels * sample_bytes);
    std::uint8_t* at = direct.owned.data();
    if (!kDeep && channels == 4 && out_channels == 3) {
      for (std::size_t p = 0; p < pixels; ++p, at += 3) std::memcpy(at, samples.data() + p * 4, 3);
    } else {
      // Grey from colour keeps the first channel; the alpha is the last one.
      const std::uint32_t step = source_grey ? 0 : 1;
      for (std::size_t p = 0; p < pixels; ++p) {
        const T* px = samples.data() + p * channels;
        const auto put = [&](T v) {
          if constexpr (kDeep) *at++ = static_cast<std::uint8_t>(v >> 8);
          *at++ = static_cast<std::uint8_t>(v);
        };
        for (std::uint32_t c = 0; c < colour_channels; ++c) put(px[c * step]);
        if (keep_alpha) put(px[channels - 1]);
      }
    }
    direct.raw = direct.owned;
  }
  direct.name = fmt::format("{} {}-bit", grey ? (keep_alpha ? "grey+alpha" : "grey") : (keep_alpha ? "RGBA" : "RGB"),
                            direct.bit_depth);
  list.push_back(std::move(direct));
  return list;
}

// Reduces the pixels as far as they go without changing one, then lists the
// ways to store them. The pixels are copied only when samples change.
std::vector<Candidate> candidates(const core::PixelImage& source, const PngOptimizerSettings& settings) {
  using core::PixelLayout;
  std::optional<core::PixelImage> changed;
  const core::PixelImage* image = &source;
  if (image->layout == PixelLayout::Rgb32F || image->layout == PixelLayout::Rgba32F) {
    const bool alpha = core::layout_has_alpha(image->layout);
    changed = core::convert_layout(*image, alpha ? PixelLayout::Rgba16 : PixelLayout::Rgb16);
    image = &*changed;
  }
  const std::uint32_t channels = core::layout_channels(image->layout);
  const bool alpha = core::layout_has_alpha(image->layout);
  // 16 to 8 bits when both bytes of every sample agree.
  if (core::layout_sample_bytes(image->layout) == 2 &&
      std::all_of(image->words().begin(), image->words().end(), [](std::uint16_t v) { return v % 257 == 0; })) {
    static constexpr PixelLayout kEight[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    changed = core::convert_layout(*image, kEight[channels - 1]);
    image = &*changed;
  }
  const bool source_grey = core::layout_is_grey(image->layout);
  // `movable` is the converted copy the rows may be taken from, or null for
  // the caller's own pixels.
  const auto reduce = [&](const auto& samples, auto* movable) -> std::vector<Candidate> {
    using T = typename std::decay_t<decltype(samples)>::value_type;
    const T max = std::numeric_limits<T>::max();
    const std::size_t pixels = std::size_t{image->width} * image->height;
    bool opaque = true;
    bool dirty = false;  // a colour to clean under alpha 0
    if (alpha) {
      for (std::size_t p = 0; p < pixels; ++p) {
        const T* px = samples.data() + p * channels;
        const T a = px[channels - 1];
        opaque = opaque && a == max;
        if (a == 0 && settings.clean_transparent) {
          for (std::uint32_t c = 0; c + 1 < channels; ++c) dirty = dirty || px[c] != 0;
        }
      }
    }
    const std::vector<T>* view = &samples;
    std::vector<T> cleaned;
    if (dirty) {
      cleaned = samples;
      for (std::size_t p = 0; p < pixels; ++p) {
        T* px = cleaned.data() + p * channels;
        if (px[channels - 1] == 0) std::fill(px, px + channels - 1, T{0});
      }
      view = &cleaned;
      movable = &cleaned;
    }
    bool grey = source_grey;
    if (!grey && settings.allow_grey) {
      grey = true;
      for (std::size_t p = 0; p < pixels && grey; ++p) {
        const T* px = view->data() + p * channels;
        grey = px[0] == px[1] && px[0] == px[2];
      }
    }
    return candidates_of(std::span<const T>(*view), movable, image->width, image->height, channels, source_grey,
                         alpha && !opaque, grey);
  };
  if (core::layout_sample_bytes(image->layout) == 2) {
    return reduce(image->words(), changed ? &changed->words() : nullptr);
  }
  return reduce(image->bytes(), changed ? &changed->bytes() : nullptr);
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void append_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());
  put_be32(out, static_cast<std::uint32_t>(crc));
}

std::string_view chunk_type(std::span<const std::uint8_t> chunk) {
  return {reinterpret_cast<const char*>(chunk.data() + 4), 4};
}

bool skipped_chunk(std::string_view type, bool layout_changed) {
  static constexpr std::array<std::string_view, 10> kRewritten = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS",
                                                                  "iCCP", "sRGB", "gAMA", "cHRM", "acTL"};
  if (std::find(kRewritten.begin(), kRewritten.end(), type) != kRewritten.end()) return true;
  // Their contents depend on the colour type and depth.
  return layout_changed && (type == "bKGD" || type == "hIST" || type == "sBIT" || type == "sPLT");
}

std::vector<std::uint8_t> assemble(const Candidate& c, std::uint32_t width, std::span<const std::uint8_t> idat,
                                   std::span<const std::span<const std::uint8_t>> chunks) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, c.height);
  ihdr.insert(ihdr.end(), {c.bit_depth, c.colour_type, 0, 0, 0});
  append_chunk(out, "IHDR", ihdr);
  bool layout_changed = true;
  if (!chunks.empty() && chunks.front().size() >= 8 + 13 && chunk_type(chunks.front()) == "IHDR") {
    layout_changed = chunks.front()[16] != c.bit_depth || chunks.front()[17] != c.colour_type;
  }
  // Source chunks keep their place relative to PLTE and IDAT.
  enum Place { BeforePlte, BeforeIdat, AfterIdat };
  Place place = BeforePlte;
  std::array<std::vector<std::span<const std::uint8_t>>, 3> kept;
  for (const auto& chunk : chunks) {
    const std::string_view type = chunk_type(chunk);
    if (type == "PLTE") place = BeforeIdat;
    if (type == "IDAT") place = AfterIdat;
    if (skipped_chunk(type, layout_changed)) continue;
    kept[place].push_back(chunk);
  }
  const auto copy = [&](Place p) {
    for (const auto& chunk : kept[p]) out.insert(out.end(), chunk.begin(), chunk.end());
  };
  copy(BeforePlte);
  if (!c.plte.empty()) append_chunk(out, "PLTE", c.plte);
  if (!c.trns.empty()) append_chunk(out, "tRNS", c.trns);
  copy(BeforeIdat);
  append_chunk(out, "IDAT", idat);
  copy(AfterIdat);
  append_chunk(out, "IEND", {});
  return out;
}

constexpr std::size_t kZlibAlsoBelow = 16 * 1048576;

// zlib at level 9 (memory level 8, its default); the output starts at
// `expected` bytes and grows when needed.
std::optional<std::vector<std::uint8_t>> zlib_stream(std::span<const std::uint8_t> in, std::size_t expected) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out(std::max<std::size_t>(expected, 1024));
  constexpr std::size_t kStep = std::size_t{1} << 30;  // zlib counts in 32 bits
  std::size_t fed = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0 && fed < in.size()) {
      const std::size_t n = std::min(kStep, in.size() - fed);
      z.next_in = const_cast<Bytef*>(in.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    const std::size_t room = std::min(kStep, out.size() - z.total_out);
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(room);
    rc = deflate(&z, fed == in.size() ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress possible: more room follows
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Runs `work` on the calling thread and on up to `threads` - 1 pool threads
// named "quorvanta-png-N"; `work` takes its tasks from a shared counter.
core::Result<void> on_pool(std::uint64_t threads, std::size_t tasks, const std::function<void()>& work) {
  std::vector<std::thread> pool;
  for (std::uint64_t i = 1; i < threads && i < tasks; ++i) {
    auto spawned = platform::spawn_named_thread(fmt::format("quorvanta-png-{}", i), work);
    if (!spawned) {
      for (auto& thread : pool) thread.join();
      return std::unexpected(failure(fmt::format("create PNG optimizer pool: {}", spawned.error().message())));
    }
    pool.push_back(std::move(*spawned));
  }
  work();
  for (auto& thread : pool) thread.join();
  return {};
}

// Appends bits to a deflate stream, first bit in the lowest bit of a byte.
class BitAppender {
 public:
  explicit BitAppender(std::vector<std::uint8_t>& out) : out_(out) {}
  // The first `bits` bits of `part`.
  void append(const std::uint8_t* part, std::size_t bits) {
    for (std::size_t i = 0; i < bits / 8; ++i) put(part[i], 8);
    if (bits % 8 != 0) put(part[bits / 8], static_cast<unsigned>(bits % 8));
  }

 private:
  void put(unsigned value, unsigned count) {
    value &= (1U << count) - 1;
    if (used_ == 0) {
      out_.push_back(static_cast<std::uint8_t>(value));
    } else {
      out_.back() = static_cast<std::uint8_t>(out_.back() | (value << used_));
      if (used_ + count > 8) out_.push_back(static_cast<std::uint8_t>(value >> (8 - used_)));
    }
    used_ = (used_ + count) % 8;
  }
  std::vector<std::uint8_t>& out_;
  unsigned used_ = 0;  // bits taken in the last byte; 0 when it is full
};

}  // namespace

core::Result<std::optional<std::vector<std::uint8_t>>> zopfli_zlib(std::span<const std::uint8_t> in,
                                                                   std::uint64_t threads,
                                                                   const std::function<bool()>& late,
                                                                   std::size_t block) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = 15;
  options.blocksplittingmax = 15;
  const std::size_t blocks = std::max<std::size_t>(1, (in.size() + block - 1) / block);
  struct Part {
    std::unique_ptr<unsigned char, decltype(&std::free)> bytes{nullptr, &std::free};
    std::size_t size = 0;
    unsigned char bits = 0;  // bits taken in the last byte, 0 when it is full
    bool done = false;
  };
  std::vector<Part> parts(blocks);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k = next++; k < blocks; k = next++) {
      if (late()) return;
      const std::size_t start = k * block;
      const std::size_t end = std::min(in.size(), start + block);
      unsigned char* out = nullptr;
      ZopfliDeflatePart(&options, 2, k + 1 == blocks ? 1 : 0, in.data(), start, end, &parts[k].bits, &out,
                        &parts[k].size);
      parts[k].bytes.reset(out);
      parts[k].done = true;
    }
  };
  QV_TRY(on_pool(threads, blocks, work));
  std::vector<std::uint8_t> out = {0x78, 0xDA};  // deflate, 32 KiB window, maximum compression
  BitAppender bits(out);
  for (const Part& part : parts) {
    if (!part.done) return std::optional<std::vector<std::uint8_t>>();
    bits.append(part.bytes.get(), part.size * 8 - (part.bits == 0 ? 0 : 8 - part.bits));
  }
  const uLong adler = adler32_z(adler32(0, nullptr, 0), in.data(), in.size());
  put_be32(out, static_cast<std::uint32_t>(adler));
  return out;
}

namespace {

struct Trial {
  std::size_t candidate;
  Strategy strategy;
};

// The deflaters the finalists' streams go through.
enum class Deflater : std::uint8_t { Libdeflate, Zlib, Zopfli };

struct FinalTask {
  std::size_t finalist;
  Deflater deflater;
};

}  // namespace

core::Result<PngOptimized> optimize_png_pixels(const core::PixelImage& pixels,
                                               std::span<const std::span<const std::uint8_t>> chunks,
                                               const PngOptimizerSettings& settings) {
  const auto late = [&] {
    return (settings.cancel && settings.cancel->load() == core::CancelState::Requested) ||
           core::read_clock(settings.clock) >= settings.deadline;
  };
  const std::vector<Candidate> list = candidates(pixels, settings);
  // The probe only ranks the trials: libdeflate's fastest level ranks them
  // as its stronger levels do on screenshots, UI captures and photos alike,
  // in half their time or less. The maximum effort probes harder.
  std::vector<Strategy> strategies;
  int probe_level = 1;
  int final_level = 9;
  if (settings.preset <= 2) {
    strategies = {Strategy::None, Strategy::MinSum};
  } else if (settings.preset <= 4) {
    strategies = {Strategy::None, Strategy::Sub, Strategy::Up, Strategy::Paeth, Strategy::MinSum};
    final_level = 11;
  } else {
    strategies = {Strategy::None,  Strategy::Sub,    Strategy::Up,   Strategy::Average,
                  Strategy::Paeth, Strategy::MinSum, Strategy::Brute};
    probe_level = 8;
    final_level = 12;
  }
  std::vector<Trial> trials;
  for (std::size_t c = 0; c < list.size(); ++c) {
    for (Strategy s : strategies) {
      // Packed and palette rows rarely gain from filters.
      if (list[c].colour_type == 3 && s != Strategy::None && s != Strategy::MinSum && settings.preset < 6) continue;
      trials.push_back({c, s});
    }
  }
  // Each trial's stream is filtered and measured in pieces of about 1 MiB,
  // each compressed on its own by the probe deflater. A trial stops as soon
  // as its running total is above the size of the last finalist so far: it
  // can no longer be one, so the finalists are those a full measure of
  // every trial would give. The finalists' streams are kept for the final
  // deflate; a worker takes over the buffer of a stream it displaces.
  const std::size_t wanted = settings.exhaustive ? 1 : settings.preset <= 2 ? 1 : settings.preset <= 4 ? 2 : 3;
  const std::uint64_t threads = std::clamp<std::uint64_t>(settings.threads, 1, 4);
  // Kept streams and the workers' own stay within three streams a thread.
  const bool keep = wanted <= 2 * threads;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> sizes(trials.size(), kNone);
  struct Leader {
    std::size_t size;
    std::size_t trial;
    std::vector<std::uint8_t> stream;
  };
  std::vector<Leader> leaders;  // by size, then trial
  std::mutex leaders_mutex;
  std::atomic<std::size_t> cutoff{kNone};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  QV_TRY(on_pool(threads, trials.size(), [&] {
    Compressor probe(probe_level);
    Compressor row_probe(1);
    if (probe.handle == nullptr || row_probe.handle == nullptr) {
      failed = true;
      return;
    }
    std::vector<std::uint8_t> stream;
    Scratch scratch;
    for (std::size_t i = next++; i < trials.size(); i = next++) {
      const Trial& t = trials[i];
      const Candidate& c = list[t.candidate];
      const std::size_t row = c.row_bytes + 1;
      const std::uint32_t rows = static_cast<std::uint32_t>(std::max<std::size_t>(1, (std::size_t{1} << 20) / row));
      if (stream.capacity() < row * c.height) stream = platform::large_zeroed_vector<std::uint8_t>(row * c.height);
      stream.resize(row * c.height);
      std::size_t total = 0;
      bool done = true;
      for (std::uint32_t y = 0; y < c.height && done; y += rows) {
        if (late()) return;
        const std::uint32_t end = std::min(c.height, y + rows);
        filter_rows(c, t.strategy, &row_probe, y, end, stream);
        const std::size_t n = probe.size(std::span(stream).subspan(row * y, row * (end - y)), scratch);
        if (n == 0) {
          done = false;  // left out, as if it had lost
          break;
        }
        total += n;
        done = total <= cutoff.load();
      }
      if (!done) continue;
      sizes[i] = total;
      const std::lock_guard lock(leaders_mutex);
      const auto at = std::find_if(leaders.begin(), leaders.end(), [&](const Leader& l) {
        return l.size > total || (l.size == total && l.trial > i);
      });
      if (at == leaders.end() && leaders.size() == wanted) continue;
      Leader entry{total, i, {}};
      if (keep) std::swap(entry.stream, stream);
      leaders.insert(at, std::move(entry));
      if (leaders.size() > wanted) {
        if (keep) std::swap(stream, leaders.back().stream);
        leaders.pop_back();
      }
      if (leaders.size() == wanted) cutoff = leaders.back().size;
    }
  }));
  if (failed) return std::unexpected(failure("libdeflate could not start"));
  if (leaders.empty()) {
    if (settings.cancel && settings.cancel->load() == core::CancelState::Requested) {
      return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "optimize PNG", {}, "cancellation requested"));
    }
    return std::unexpected(failure("time limit reached before the first trial ended"));
  }
  // The best few trials by the probe are deflated for real; the probe's
  // order and the final deflater's do not always agree.
  const std::size_t finalists = leaders.size();
  std::vector<std::size_t> order(finalists);
  std::vector<std::vector<std::uint8_t>> streams(finalists);
  for (std::size_t k = 0; k < finalists; ++k) {
    order[k] = leaders[k].trial;
    streams[k] = std::move(leaders[k].stream);
  }
  leaders.clear();
  // Streams not kept are filtered again (a brute-force stream is costly to
  // make, so each once), then shared by their deflaters.
  if (!keep) {
    next = 0;
    QV_TRY(on_pool(threads, finalists, [&] {
      for (std::size_t k = next++; k < finalists; k = next++) {
        if (k > 0 && late()) return;
        const Trial& t = trials[order[k]];
        std::unique_ptr<Compressor> row_probe;
        if (t.strategy == Strategy::Brute) row_probe = std::make_unique<Compressor>(1);
        filter_into(list[t.candidate], t.strategy, row_probe.get(), streams[k]);
      }
    }));
  }
  // Which deflaters run on which finalist. On streams that the probe shrinks
  // below a twentieth (flat panels, text, UI), zlib's lazy matcher runs
  // several times faster than libdeflate's near-optimal parser (levels 10 to
  // 12) and its output is as small or smaller, so below the maximum effort
  // those streams go through zlib only. Elsewhere libdeflate runs, and zlib
  // too on streams of at most 16 MiB.
  std::vector<FinalTask> tasks;
  for (std::size_t k = 0; k < finalists; ++k) {
    if (streams[k].empty()) continue;
    if (settings.exhaustive) {
      tasks.push_back({k, Deflater::Zopfli});
      continue;
    }
    const bool flat = settings.preset < 6 && sizes[order[k]] < streams[k].size() / 20;
    if (!flat) tasks.push_back({k, Deflater::Libdeflate});
    if (flat || streams[k].size() <= kZlibAlsoBelow) tasks.push_back({k, Deflater::Zlib});
  }
  // The slowest deflaters start first.
  std::stable_sort(tasks.begin(), tasks.end(), [](const FinalTask& a, const FinalTask& b) {
    return (a.deflater == Deflater::Libdeflate) > (b.deflater == Deflater::Libdeflate);
  });
  // Only the smallest output so far is held (the earlier task on a tie).
  std::vector<std::uint8_t> smallest;
  std::size_t kept = tasks.size();
  std::mutex kept_mutex;
  std::optional<core::Error> pool_failure;
  next = 0;
  QV_TRY(on_pool(threads, tasks.size(), [&] {
    for (std::size_t i = next++; i < tasks.size(); i = next++) {
      const bool was_late = late();
      if (i > 0 && was_late) return;
      const FinalTask& task = tasks[i];
      const std::vector<std::uint8_t>& data = streams[task.finalist];
      const std::size_t expected = sizes[order[task.finalist]] + sizes[order[task.finalist]] / 8 + 4096;
      std::optional<std::vector<std::uint8_t>> compressed;
      if (task.deflater == Deflater::Zopfli && !was_late) {
        auto exhaustive = zopfli_zlib(data, threads, late, ZOPFLI_MASTER_BLOCK_SIZE);
        if (!exhaustive) {
          const std::lock_guard lock(kept_mutex);
          pool_failure = std::move(exhaustive).error();
          return;
        }
        compressed = std::move(*exhaustive);
      }
      // An exhaustive stream that could not start or finish in time gives
      // way to libdeflate at the probe's level.
      if (!compressed && task.deflater == Deflater::Zlib) {
        compressed = zlib_stream(data, expected);
      } else if (!compressed) {
        Compressor strong(was_late || task.deflater == Deflater::Zopfli ? probe_level : final_level);
        if (strong.handle != nullptr) compressed = strong.zlib(data, expected);
      }
      if (!compressed || compressed->empty()) continue;
      const std::lock_guard lock(kept_mutex);
      if (kept == tasks.size() || compressed->size() < smallest.size() ||
          (compressed->size() == smallest.size() && i < kept)) {
        smallest = std::move(*compressed);
        kept = i;
      }
    }
  }));
  if (pool_failure) return std::unexpected(std::move(*pool_failure));
  if (kept == tasks.size()) return std::unexpected(failure("libdeflate could not compress the rows"));
  const Trial& chosen = trials[order[tasks[kept].finalist]];
  const Candidate& candidate = list[chosen.candidate];
  PngOptimized result;
  result.bytes = assemble(candidate, pixels.width, smallest, chunks);
  result.trial = fmt::format("{}, filter {}", candidate.name, strategy_name(chosen.strategy));
  return result;
}

}  // namespace quorvanta::engines::imagetools
