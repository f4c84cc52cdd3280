#include "engines/imagetools/png_optimizer.h"

#include <libdeflate.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/imaging/bounded_io.h"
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
  std::vector<std::uint8_t> raw;  // rows without filter bytes
  std::size_t row_bytes = 0;
  std::size_t filter_bpp = 1;
  std::uint32_t height = 0;
};

enum class Strategy : std::uint8_t { None, Sub, Up, Average, Paeth, MinSum, Brute };

std::string_view strategy_name(Strategy s) {
  static constexpr std::array<std::string_view, 7> kNames = {"none", "sub", "up", "average", "paeth", "minsum", "brute"};
  return kNames[static_cast<std::size_t>(s)];
}

inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

void filter_row(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0;
    const int b = prev != nullptr ? prev[i] : 0;
    const int c = (prev != nullptr && i >= bpp) ? prev[i - bpp] : 0;
    int v = cur[i];
    switch (type) {
      case 1: v -= a; break;
      case 2: v -= b; break;
      case 3: v -= (a + b) / 2; break;
      case 4: v -= paeth(a, b, c); break;
      default: break;
    }
    out[i] = static_cast<std::uint8_t>(v);
  }
}

std::uint64_t signed_sum(const std::uint8_t* row, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += row[i] < 128 ? row[i] : 256 - row[i];
  return sum;
}

struct Compressor {
  explicit Compressor(int level) : handle(libdeflate_alloc_compressor(level)) {}
  ~Compressor() {
    if (handle != nullptr) libdeflate_free_compressor(handle);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  std::optional<std::vector<std::uint8_t>> zlib(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(handle, in.size()));
    const std::size_t n = libdeflate_zlib_compress(handle, in.data(), in.size(), out.data(), out.size());
    if (n == 0) return std::nullopt;
    out.resize(n);
    return out;
  }
  std::size_t size(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& scratch) {
    scratch.resize(libdeflate_zlib_compress_bound(handle, in.size()));
    return libdeflate_zlib_compress(handle, in.data(), in.size(), scratch.data(), scratch.size());
  }
  libdeflate_compressor* handle;
};

// The filtered stream of a candidate under a strategy (filter byte first in
// each row).
std::vector<std::uint8_t> filtered(const Candidate& c, Strategy strategy, Compressor* row_probe) {
  const std::size_t n = c.row_bytes;
  std::vector<std::uint8_t> out((n + 1) * c.height);
  std::array<std::vector<std::uint8_t>, 5> trial;
  for (auto& t : trial) t.resize(n);
  std::vector<std::uint8_t> scratch;
  for (std::uint32_t y = 0; y < c.height; ++y) {
    const std::uint8_t* cur = c.raw.data() + n * y;
    const std::uint8_t* prev = y == 0 ? nullptr : cur - n;
    std::uint8_t* dst = out.data() + (n + 1) * y;
    int type = 0;
    if (strategy <= Strategy::Paeth) {
      type = static_cast<int>(strategy);
      filter_row(type, cur, prev, n, c.filter_bpp, dst + 1);
    } else {
      std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
      for (int t = 0; t < 5; ++t) {
        filter_row(t, cur, prev, n, c.filter_bpp, trial[static_cast<std::size_t>(t)].data());
        const std::uint64_t score = strategy == Strategy::Brute && row_probe != nullptr
                                        ? row_probe->size(trial[static_cast<std::size_t>(t)], scratch)
                                        : signed_sum(trial[static_cast<std::size_t>(t)].data(), n);
        if (score < best) {
          best = score;
          type = t;
        }
      }
      std::memcpy(dst + 1, trial[static_cast<std::size_t>(type)].data(), n);
    }
    dst[0] = static_cast<std::uint8_t>(type);
  }
  return out;
}

// Packs 8-bit indices or grey levels to `depth` bits, rows padded to a byte.
std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& values, std::uint32_t width, std::uint32_t height,
                               std::uint8_t depth, std::size_t& row_bytes) {
  row_bytes = (std::size_t{width} * depth + 7) / 8;
  if (depth == 8) return values;
  std::vector<std::uint8_t> out(row_bytes * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t bit = std::size_t{x} * depth;
      out[row_bytes * y + bit / 8] |=
          static_cast<std::uint8_t>(values[std::size_t{y} * width + x] << (8 - depth - bit % 8));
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

// Reduces the pixels as far as they go without changing one, then lists the
// ways to store them.
std::vector<Candidate> candidates(const core::PixelImage& source, const PngOptimizerSettings& settings) {
  using core::PixelLayout;
  core::PixelImage image = source;
  if (image.layout == PixelLayout::Rgb32F || image.layout == PixelLayout::Rgba32F) {
    image = core::convert_layout(image, core::layout_has_alpha(image.layout) ? PixelLayout::Rgba16 : PixelLayout::Rgb16);
  }
  const std::uint32_t channels = core::layout_channels(image.layout);
  const bool alpha = core::layout_has_alpha(image.layout);
  bool deep = core::layout_sample_bytes(image.layout) == 2;
  // 16 to 8 bits when both bytes of every sample agree.
  if (deep && std::all_of(image.words().begin(), image.words().end(), [](std::uint16_t v) { return v % 257 == 0; })) {
    static constexpr PixelLayout kEight[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    image = core::convert_layout(image, kEight[channels - 1]);
    deep = false;
  }
  const std::size_t pixels = std::size_t{image.width} * image.height;
  const auto sample = [&](std::size_t i) -> std::uint32_t { return deep ? image.words()[i] : image.bytes()[i]; };
  const auto set_sample = [&](std::size_t i, std::uint32_t v) {
    if (deep) {
      image.words()[i] = static_cast<std::uint16_t>(v);
    } else {
      image.bytes()[i] = static_cast<std::uint8_t>(v);
    }
  };
  const std::uint32_t max = deep ? 65535 : 255;
  bool opaque = true;
  if (alpha) {
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint32_t a = sample(p * channels + channels - 1);
      if (a != max) opaque = false;
      if (a == 0 && settings.clean_transparent) {
        for (std::uint32_t c = 0; c + 1 < channels; ++c) set_sample(p * channels + c, 0);
      }
    }
  }
  const bool keep_alpha = alpha && !opaque;
  bool grey = core::layout_is_grey(image.layout);
  if (!grey && settings.allow_grey) {
    grey = true;
    for (std::size_t p = 0; p < pixels && grey; ++p) {
      grey = sample(p * channels) == sample(p * channels + 1) && sample(p * channels) == sample(p * channels + 2);
    }
  }
  const std::uint32_t colour_channels = grey ? 1 : 3;
  const std::uint32_t out_channels = colour_channels + (keep_alpha ? 1 : 0);
  const std::uint32_t source_colour = core::layout_is_grey(image.layout) ? 1 : 3;

  std::vector<Candidate> list;
  Candidate direct;
  direct.height = image.height;
  direct.colour_type = static_cast<std::uint8_t>(grey ? (keep_alpha ? 4 : 0) : (keep_alpha ? 6 : 2));
  direct.bit_depth = deep ? 16 : 8;
  const std::size_t sample_bytes = deep ? 2 : 1;
  std::vector<std::uint8_t> raw(pixels * out_channels * sample_bytes);
  std::size_t at = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::size_t base = p * channels;
    const auto put = [&](std::uint32_t v) {
      if (deep) {
        raw[at++] = static_cast<std::uint8_t>(v >> 8);
        raw[at++] = static_cast<std::uint8_t>(v);
      } else {
        raw[at++] = static_cast<std::uint8_t>(v);
      }
    };
    for (std::uint32_t c = 0; c < colour_channels; ++c) put(sample(base + (source_colour == 1 ? 0 : c)));
    if (keep_alpha) put(sample(base + channels - 1));
  }
  direct.row_bytes = std::size_t{image.width} * out_channels * sample_bytes;
  direct.filter_bpp = out_channels * sample_bytes;
  // Grey levels that fit fewer bits are packed.
  if (grey && !keep_alpha && !deep) {
    for (std::uint8_t depth : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{4}}) {
      const std::uint32_t step = 255 / ((1U << depth) - 1);
      if (std::all_of(raw.begin(), raw.end(), [&](std::uint8_t v) { return v % step == 0; })) {
        std::vector<std::uint8_t> levels(raw.size());
        std::transform(raw.begin(), raw.end(), levels.begin(), [&](std::uint8_t v) { return v / step; });
        raw = pack(levels, image.width, image.height, depth, direct.row_bytes);
        direct.bit_depth = depth;
        break;
      }
    }
  }
  direct.raw = std::move(raw);
  direct.name = fmt::format("{} {}-bit", grey ? (keep_alpha ? "grey+alpha" : "grey") : (keep_alpha ? "RGBA" : "RGB"),
                            direct.bit_depth);

  // A palette when at most 256 colours occur (8-bit samples only).
  if (!deep && !(grey && !keep_alpha && direct.bit_depth < 8)) {
    std::map<std::uint32_t, std::uint64_t> counts;
    bool fits = true;
    const auto key_of = [&](std::size_t p) {
      const std::size_t base = p * channels;
      std::uint32_t r = sample(base), g = r, b = r;
      if (source_colour == 3) {
        g = sample(base + 1);
        b = sample(base + 2);
      }
      const std::uint32_t a = keep_alpha ? sample(base + channels - 1) : 255;
      return (r << 24) | (g << 16) | (b << 8) | a;
    };
    std::uint32_t last = 0;
    std::map<std::uint32_t, std::uint64_t>::iterator at;
    for (std::size_t p = 0; p < pixels && fits; ++p) {
      const std::uint32_t k = key_of(p);
      if (p == 0 || k != last) {
        at = counts.try_emplace(k, 0).first;
        last = k;
        fits = counts.size() <= 256;
      }
      ++at->second;
    }
    if (fits) {
      // Two orders, translucent entries first in both so that tRNS stops
      // early: by use (small indices for the common colours), and by
      // brightness (neighbouring colours get neighbouring indices, which the
      // row filters turn into small differences).
      const auto luma = [](std::uint32_t k) { return 299 * (k >> 24) + 587 * ((k >> 16) & 0xFF) + 114 * ((k >> 8) & 0xFF); };
      for (const bool by_use : {true, false}) {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> order(counts.begin(), counts.end());
        std::stable_sort(order.begin(), order.end(), [&](const auto& l, const auto& r) {
          const bool lt = (l.first & 0xFF) != 255, rt = (r.first & 0xFF) != 255;
          if (lt != rt) return lt;
          return by_use ? l.second > r.second : luma(l.first) < luma(r.first);
        });
        Candidate palette;
        palette.height = image.height;
        palette.colour_type = 3;
        std::map<std::uint32_t, std::uint8_t> index;
        std::size_t last_translucent = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
          const std::uint32_t k = order[i].first;
          index[k] = static_cast<std::uint8_t>(i);
          palette.plte.insert(palette.plte.end(), {static_cast<std::uint8_t>(k >> 24), static_cast<std::uint8_t>(k >> 16),
                                                   static_cast<std::uint8_t>(k >> 8)});
          palette.trns.push_back(static_cast<std::uint8_t>(k));
          if ((k & 0xFF) != 255) last_translucent = i + 1;
        }
        palette.trns.resize(last_translucent);
        std::vector<std::uint8_t> indices(pixels);
        std::uint32_t last_key = 0;
        std::uint8_t last_index = 0;
        for (std::size_t p = 0; p < pixels; ++p) {
          const std::uint32_t k = key_of(p);
          if (p == 0 || k != last_key) {
            last_key = k;
            last_index = index[k];
          }
          indices[p] = last_index;
        }
        palette.bit_depth = depth_for_count(order.size());
        palette.raw = pack(indices, image.width, image.height, palette.bit_depth, palette.row_bytes);
        palette.filter_bpp = 1;
        palette.name = fmt::format("palette {}-bit by {}", palette.bit_depth, by_use ? "use" : "brightness");
        list.push_back(std::move(palette));
      }
    }
  }
  list.push_back(std::move(direct));
  return list;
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

// zlib at level 9 with the largest hash memory.
std::optional<std::vector<std::uint8_t>> zlib_best(std::span<const std::uint8_t> in) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

struct Trial {
  std::size_t candidate;
  Strategy strategy;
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
  std::vector<Strategy> strategies;
  int probe_level = 5;
  int final_level = 9;
  if (settings.preset <= 2) {
    strategies = {Strategy::None, Strategy::MinSum};
  } else if (settings.preset <= 4) {
    strategies = {Strategy::None, Strategy::Sub, Strategy::Up, Strategy::Paeth, Strategy::MinSum};
    probe_level = 6;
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
  std::vector<std::size_t> sizes(trials.size(), std::numeric_limits<std::size_t>::max());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    Compressor probe(probe_level);
    Compressor row_probe(1);
    if (probe.handle == nullptr || row_probe.handle == nullptr) {
      failed = true;
      return;
    }
    std::vector<std::uint8_t> scratch;
    for (std::size_t i = next++; i < trials.size(); i = next++) {
      if (late()) return;
      const Trial& t = trials[i];
      const std::vector<std::uint8_t> data = filtered(list[t.candidate], t.strategy, &row_probe);
      const std::size_t n = probe.size(data, scratch);
      if (n != 0) sizes[i] = n;
    }
  };
  const std::uint64_t threads = std::clamp<std::uint64_t>(settings.threads, 1, 4);
  std::vector<std::thread> pool;
  for (std::uint64_t i = 1; i < threads && i < trials.size(); ++i) {
    auto spawned = platform::spawn_named_thread(fmt::format("quorvanta-png-{}", i), work);
    if (!spawned) {
      for (auto& thread : pool) thread.join();
      return std::unexpected(failure(fmt::format("create PNG optimizer pool: {}", spawned.error().message())));
    }
    pool.push_back(std::move(*spawned));
  }
  work();
  for (auto& thread : pool) thread.join();
  if (failed) return std::unexpected(failure("libdeflate could not start"));
  const auto best = std::min_element(sizes.begin(), sizes.end());
  if (best == sizes.end() || *best == std::numeric_limits<std::size_t>::max()) {
    if (settings.cancel && settings.cancel->load() == core::CancelState::Requested) {
      return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "optimize PNG", {}, "cancellation requested"));
    }
    return std::unexpected(failure("time limit reached before the first trial ended"));
  }
  // The best few trials by the probe are deflated for real; the probe's
  // order and the final deflater's do not always agree.
  std::vector<std::size_t> order(trials.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
  const std::size_t finalists =
      std::min<std::size_t>(settings.exhaustive ? 1 : settings.preset <= 2 ? 1 : settings.preset <= 4 ? 2 : 3,
                            static_cast<std::size_t>(std::count_if(sizes.begin(), sizes.end(), [](std::size_t n) {
                              return n != std::numeric_limits<std::size_t>::max();
                            })));
  std::vector<std::vector<std::uint8_t>> streams(finalists);
  std::atomic<std::size_t> next_final{0};
  const auto deflate_final = [&] {
    for (std::size_t k = next_final++; k < finalists; k = next_final++) {
      if (k > 0 && late()) return;
      const Trial& t = trials[order[k]];
      std::unique_ptr<Compressor> row_probe;
      if (t.strategy == Strategy::Brute) row_probe = std::make_unique<Compressor>(1);
      const std::vector<std::uint8_t> data = filtered(list[t.candidate], t.strategy, row_probe.get());
      if (settings.exhaustive && !late()) {
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        options.numiterations = 15;
        options.blocksplittingmax = 15;
        unsigned char* out = nullptr;
        std::size_t out_size = 0;
        ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &out_size);
        streams[k].assign(out, out + out_size);
        std::free(out);
      } else {
        Compressor strong(late() ? probe_level : final_level);
        if (strong.handle == nullptr) continue;
        if (auto compressed = strong.zlib(data)) streams[k] = std::move(*compressed);
        // On small streams zlib's lazy matcher sometimes wins over
        // libdeflate's; it costs little there.
        if (data.size() <= kZlibAlsoBelow && !late()) {
          if (auto other = zlib_best(data); other && (streams[k].empty() || other->size() < streams[k].size())) {
            streams[k] = std::move(*other);
          }
        }
      }
    }
  };
  pool.clear();
  for (std::uint64_t i = 1; i < threads && i < finalists; ++i) {
    auto spawned = platform::spawn_named_thread(fmt::format("quorvanta-png-{}", i), deflate_final);
    if (!spawned) {
      for (auto& thread : pool) thread.join();
      return std::unexpected(failure(fmt::format("create PNG optimizer pool: {}", spawned.error().message())));
    }
    pool.push_back(std::move(*spawned));
  }
  deflate_final();
  for (auto& thread : pool) thread.join();
  std::size_t kept = finalists;
  for (std::size_t k = 0; k < finalists; ++k) {
    if (!streams[k].empty() && (kept == finalists || streams[k].size() < streams[kept].size())) kept = k;
  }
  if (kept == finalists) return std::unexpected(failure("libdeflate could not compress the rows"));
  const Trial& chosen = trials[order[kept]];
  const Candidate& candidate = list[chosen.candidate];
  const std::vector<std::uint8_t>& idat = streams[kept];
  PngOptimized result;
  result.bytes = assemble(candidate, pixels.width, idat, chunks);
  result.trial = fmt::format("{}, filter {}", candidate.name, strategy_name(chosen.strategy));
  return result;
}

}  // namespace quorvanta::engines::imagetools
