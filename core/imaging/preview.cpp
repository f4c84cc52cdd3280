#include "core/imaging/preview.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/format/byte_reader.h"
#include "core/format/image_sniffer.h"
#include "core/imaging/encode_bands.h"
#include "core/imaging/jxl_decode.h"
#include "core/imaging/source_codecs.h"
#include "core/intake/intake.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr auto kPreviewTime = std::chrono::seconds(300);

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The ICC profile of a TIFF's first directory, best effort: any problem ends
// the search without a profile.
IccBytes tiff_preview_profile(std::span<const std::uint8_t> b) {
  if (b.size() < 8) return std::nullopt;
  const bool le = b[0] == 'I' && b[1] == 'I';
  if (!le && !(b[0] == 'M' && b[1] == 'M')) return std::nullopt;
  auto num = [&](std::uint64_t at, std::size_t size) -> std::optional<std::uint64_t> {
    if (at > b.size() || size > b.size() - at) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = (v << 8) | b[at + (le ? size - 1 - i : i)];
    return v;
  };
  const std::uint64_t version = *num(2, 2);
  bool big = false;
  std::optional<std::uint64_t> first;
  if (version == 42) {
    first = num(4, 4);
  } else if (version == 43 && num(4, 2) == 8 && num(6, 2) == 0) {
    big = true;
    first = num(8, 8);
  }
  if (!first) return std::nullopt;
  const auto count = num(*first, big ? 8 : 2);
  if (!count || *count < 1 || *count > 16384) return std::nullopt;
  const std::uint64_t entry = big ? 20 : 12;
  const std::uint64_t inline_capacity = big ? 8 : 4;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t at = *first + (big ? 8 : 2) + i * entry;
    const auto tag = num(at, 2);
    const auto type = num(at + 2, 2);
    const auto n = num(at + 4, big ? 8 : 4);
    if (!tag || !type || !n) return std::nullopt;
    if (*tag != 34675) continue;
    if ((*type != 7 && *type != 1) || *n < 1 || *n > kPreviewIccLimit) return std::nullopt;
    const std::uint64_t value_at = at + (big ? 12 : 8);
    std::uint64_t offset = value_at;
    if (*n > inline_capacity) {
      const auto pointed = num(value_at, inline_capacity);
      if (!pointed) return std::nullopt;
      offset = *pointed;
    }
    if (offset > b.size() || *n > b.size() - offset) return std::nullopt;
    return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(offset),
                                     b.begin() + static_cast<std::ptrdiff_t>(offset + *n));
  }
  return std::nullopt;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }

// Source positions and weights of each output index along one axis.
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

std::vector<Span> box_spans(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> spans(to);
  const double scale = static_cast<double>(from) / to;
  for (std::uint32_t o = 0; o < to; ++o) {
    const double start = o * scale;
    const double end = std::min<double>((o + 1) * scale, from);
    Span& span = spans[o];
    span.first = static_cast<std::uint32_t>(start);
    for (std::uint32_t s = span.first; s < end; ++s) {
      const double covered = std::min<double>(s + 1, end) - std::max<double>(s, start);
      if (covered > 0) span.weights.push_back(covered / (end - start));
    }
  }
  return spans;
}

// A sum rounded half away from zero and clamped to a byte, as
// clamp(round(v), 0, 255): on [0, 255] the truncation is the floor and
// v - floor(v) is exact.
std::uint8_t round_to_byte(double v) {
  const double clamped = std::clamp(v, 0.0, 255.0);
  const auto whole = static_cast<int>(clamped);
  return static_cast<std::uint8_t>(whole + (clamped - whole >= 0.5 ? 1 : 0));
}

// Shrinks an image by area averaging from its rows, given one at a time from
// the top, into 8-bit samples of the same channels: only the shrunk picture
// and the sums of the two output rows a source row may fall in are held.
class RowShrinker {
 public:
  RowShrinker(PixelLayout layout, std::uint32_t width, std::uint32_t height, std::uint32_t nw, std::uint32_t nh)
      : channels_(layout_channels(layout)),
        wide_(layout_sample_bytes(layout) == 2),
        nw_(nw),
        xs_(box_spans(width, nw)),
        ys_(box_spans(height, nh)),
        row_(std::size_t{nw} * channels_),
        sums_{std::vector<double>(row_.size()), std::vector<double>(row_.size())},
        out_(PixelImage::blank(eight_bit(layout), nw, nh)) {}

  static std::size_t row_bytes(PixelLayout layout, std::uint32_t width) {
    return std::size_t{width} * layout_channels(layout) * layout_sample_bytes(layout);
  }

  void add_row(std::uint32_t y, const std::uint8_t* row) {
    if (wide_) {
      horizontal(reinterpret_cast<const std::uint16_t*>(row), 255.0 / 65535.0);
    } else {
      horizontal(row, 1.0);
    }
    for (std::uint32_t o = next_; o < ys_.size() && ys_[o].first <= y; ++o) {
      const Span& span = ys_[o];
      if (y - span.first >= span.weights.size()) continue;
      std::vector<double>& sum = sums_[o % 2];
      const double weight = span.weights[y - span.first];
      for (std::size_t i = 0; i < row_.size(); ++i) sum[i] += row_[i] * weight;
      if (y - span.first + 1 == span.weights.size()) {
        std::uint8_t* d = out_.bytes().data() + row_.size() * o;
        for (std::size_t i = 0; i < row_.size(); ++i) d[i] = round_to_byte(sum[i]);
        std::fill(sum.begin(), sum.end(), 0.0);
        next_ = o + 1;
      }
    }
  }

  PixelImage take() { return std::move(out_); }

 private:
  static PixelLayout eight_bit(PixelLayout layout) {
    switch (layout) {
      case PixelLayout::L16: return PixelLayout::L8;
      case PixelLayout::La16: return PixelLayout::La8;
      case PixelLayout::Rgb16: return PixelLayout::Rgb8;
      case PixelLayout::Rgba16: return PixelLayout::Rgba8;
      default: return layout;
    }
  }

  template <class T>
  void horizontal(const T* row, double scale) {
    for (std::uint32_t x = 0; x < nw_; ++x) {
      const Span& span = xs_[x];
      for (std::uint32_t c = 0; c < channels_; ++c) {
        double sum = 0;
        const T* px = row + std::size_t{span.first} * channels_ + c;
        for (std::size_t k = 0; k < span.weights.size(); ++k, px += channels_) sum += *px * span.weights[k];
        row_[std::size_t{x} * channels_ + c] = sum * scale;
      }
    }
  }

  std::uint32_t channels_;
  bool wide_;
  std::uint32_t nw_;
  std::vector<Span> xs_;
  std::vector<Span> ys_;
  std::vector<double> row_;
  std::array<std::vector<double>, 2> sums_;
  PixelImage out_;
  std::uint32_t next_ = 0;
};

// A PNG too large to hold whole: decoded row by row into a feed that hands
// the rows to the shrinker as they come and then gives them back, so the
// memory held is the shrunk picture and a band of rows. The working set
// charged is that of the shrunk picture (as for a decode at its size) and a
// band of 64 rows. The pixels come back shrunk, in the stored orientation.
Result<DecodedImage> streamed_png(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                  const std::filesystem::path& path, std::uint32_t max_side, const Error& refusal,
                                  std::optional<PixelLayout>& coded_layout) {
  RowFeed feed;
  std::optional<RowShrinker> shrinker;
  std::size_t stride = 0;
  feed.stream_rows([&](std::uint32_t begin, std::uint32_t end, const std::uint8_t* rows) {
    for (std::uint32_t y = begin; y < end; ++y) shrinker->add_row(y, rows + stride * (y - begin));
  });
  const HeaderCheck check = [&](const DecodeHeader& header) -> Result<void> {
    if (!header.rows_in_order) return std::unexpected(refusal);
    const bool swapped = header.orientation >= 5 && header.orientation <= 8;
    const FittedSize upright = swapped ? fit_within_side(header.height, header.width, max_side)
                                       : fit_within_side(header.width, header.height, max_side);
    const std::uint32_t nw = swapped ? upright.height : upright.width;
    const std::uint32_t nh = swapped ? upright.width : upright.height;
    coded_layout = header.layout;
    stride = RowShrinker::row_bytes(header.layout, header.width);
    const std::uint64_t band = sat_mul(64, stride);
    const std::uint64_t sums = sat_mul(sat_mul(24, nw), layout_channels(header.layout));
    const std::uint64_t small = std::uint64_t{nw} * nh;
    if (sat_mul(layout_channels(header.layout), small) + sat_mul(16, small) + band + sums >
        limits.max_decode_alloc_bytes) {
      return std::unexpected(refusal);
    }
    shrinker.emplace(header.layout, header.width, header.height, nw, nh);
    return {};
  };
  Result<DecodedImage> decoded = decode_image_bytes(bytes, "png", limits, path, max_side, check, &feed);
  feed.finish();
  if (!decoded) return decoded;
  if (!shrinker) return std::unexpected(refusal);
  decoded->coded_width = feed.pixels().width;
  decoded->coded_height = feed.pixels().height;
  decoded->pixels = shrinker->take();
  return decoded;
}

Result<PreviewImage> preview_from_bytes(std::span<const std::uint8_t> bytes, FormatId format,
                                        const std::filesystem::path& path, std::uint32_t max_side,
                                        const IntakeLimits& limits, const CancelFlag& cancel,
                                        std::optional<BufferedSource>* jxl_source) {
  const std::string_view id = format.as_str();
  IccBytes walked;
  if (id == "tiff") walked = tiff_preview_profile(bytes);
  if (id == "heic") {
    if (bytes.size() > std::min(limits.max_input_bytes, limits.max_decode_alloc_bytes / 8)) {
      return std::unexpected(error_new(ErrorKind::LimitsExceeded, "read HEIC preview", path,
                                       "input exceeds byte budget"));
    }
    QV_TRY(check_cancel_flag(cancel, path));
  }
  // The working set is that of the pixels as decoded: a picture decoded at a
  // reduced size (JPEG's DCT scaling, WebP) is charged at that size, not at
  // its coded size, so a large photo whose reduced decode fits the budget
  // still gives its preview. The header is checked before the pixels exist.
  const auto working_set = [](std::uint64_t pixels, std::uint64_t sample_bytes) {
    return sat_mul(sample_bytes, pixels) + sat_mul(16, pixels);
  };
  const auto working_error = [&] {
    return error_new(ErrorKind::LimitsExceeded, "allocate preview", path,
                     "preview working set exceeds allocation budget");
  };
  bool too_large = false;
  const HeaderCheck check = [&](const DecodeHeader& header) -> Result<void> {
    const std::uint64_t pixel_bytes =
        std::uint64_t{layout_channels(header.layout)} * layout_sample_bytes(header.layout);
    if (working_set(std::uint64_t{header.width} * header.height, pixel_bytes) > limits.max_decode_alloc_bytes) {
      too_large = true;
      return std::unexpected(working_error());
    }
    return {};
  };
  DecodedImage decoded;
  std::optional<PixelLayout> coded_layout;
  if (id == "jxl") {
    Result<JxlDecoded> jxl = decode_jxl_image(**jxl_source, path, limits, cancel);
    if (!jxl) return std::unexpected(std::move(jxl).error());
    decoded.pixels = std::move(jxl->image.pixels);
    decoded.icc = std::move(jxl->image.icc);
    decoded.coded_width = decoded.pixels.width;
    decoded.coded_height = decoded.pixels.height;
  } else {
    // JPEG and WebP may come back smaller than coded, never below the preview.
    Result<DecodedImage> whole = decode_image_bytes(bytes, id, limits, path, max_side, check);
    // A PNG too large to decode whole is shrunk as its rows come.
    if (!whole && id == "png" && whole.error().kind == ErrorKind::LimitsExceeded &&
        (too_large || whole.error().operation == "allocate decoded pixels")) {
      whole = streamed_png(bytes, limits, path, max_side, working_error(), coded_layout);
    }
    decoded = QV_TRY(std::move(whole));
  }
  QV_TRY(check_cancel_flag(cancel, path));
  PreviewImage preview;
  preview.format = format;
  // A streamed picture comes back shrunk to 8 bits; its header said what it was.
  preview.source_layout = coded_layout ? *coded_layout : decoded.pixels.layout;
  // Pixels converted from CMYK or CIELab are sRGB: the file's profile is not theirs.
  if (!decoded.colour_converted) preview.icc = decoded.icc ? std::move(decoded.icc) : std::move(walked);
  if (preview.icc && preview.icc->size() > kPreviewIccLimit) preview.icc.reset();
  const std::uint64_t pixels = std::uint64_t{decoded.pixels.width} * decoded.pixels.height;
  const std::uint64_t sample_bytes = image_decoded_bytes(decoded.pixels) / std::max<std::uint64_t>(1, pixels);
  if (working_set(pixels, sample_bytes) > limits.max_decode_alloc_bytes) return std::unexpected(working_error());
  const bool swapped = decoded.orientation >= 5 && decoded.orientation <= 8;
  preview.source_width = swapped ? decoded.coded_height : decoded.coded_width;
  preview.source_height = swapped ? decoded.coded_width : decoded.coded_height;
  PixelImage oriented = apply_orientation(std::move(decoded.pixels), decoded.orientation);
  decoded.pixels = {};
  QV_TRY(check_cancel_flag(cancel, path));
  const FittedSize fitted = fit_within_side(preview.source_width, preview.source_height, max_side);
  PixelImage small;
  if (oriented.width == fitted.width && oriented.height == fitted.height) {
    small = std::move(oriented);
  } else if (layout_sample_bytes(oriented.layout) == 1) {
    // Area averaging treats each channel on its own and an added alpha is
    // opaque throughout, so 8-bit pixels are shrunk before they are widened
    // to RGBA: the same result from fewer samples.
    small = area_resize(oriented, fitted.width, fitted.height);
  } else {
    small = area_resize(convert_layout(oriented, PixelLayout::Rgba8), fitted.width, fitted.height);
  }
  oriented = {};
  QV_TRY(check_cancel_flag(cancel, path));
  if (small.layout != PixelLayout::Rgba8) small = convert_layout(small, PixelLayout::Rgba8);
  preview.width = small.width;
  preview.height = small.height;
  preview.rgba = std::move(small.bytes());
  QV_TRY(check_cancel_flag(cancel, path));
  return preview;
}

Error max_side_error(const std::filesystem::path& path) {
  return error_new(ErrorKind::InvalidOptions, "decode preview", path, "max_side must be positive");
}

}  // namespace

PixelImage shrink_to_fit(const PixelImage& image, std::uint32_t max_side) {
  const FittedSize fitted = fit_within_side(image.width, image.height, max_side);
  return area_resize(image, fitted.width, fitted.height);
}

namespace {

template <std::size_t C>
void area_resize_channels(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t nw,
                          const std::vector<Span>& xs, const std::vector<Span>& ys, std::uint32_t first_row,
                          std::uint32_t end_row, std::vector<std::uint8_t>& dst) {
  // Horizontal pass into float rows, made as the vertical pass first needs
  // them: output rows take source rows in ascending order, so only the rows
  // of one span are held at a time.
  std::size_t window = 1;
  for (std::uint32_t y = first_row; y < end_row; ++y) window = std::max(window, ys[y].weights.size());
  const std::size_t stride = std::size_t{nw} * C;
  std::vector<float> rows(stride * window);
  std::vector<std::int64_t> held(window, -1);  // source row in each slot
  const auto horizontal = [&](std::uint32_t y) -> const float* {
    float* out = rows.data() + stride * (y % window);
    if (held[y % window] == y) return out;
    held[y % window] = y;
    const std::uint8_t* row = src.data() + std::size_t{y} * w * C;
    for (std::uint32_t x = 0; x < nw; ++x) {
      double sum[C] = {};
      const double* weights = xs[x].weights.data();
      const std::uint8_t* px = row + std::size_t{xs[x].first} * C;
      for (std::size_t k = 0; k < xs[x].weights.size(); ++k, px += C) {
        for (std::size_t c = 0; c < C; ++c) sum[c] += px[c] * weights[k];
      }
      for (std::size_t c = 0; c < C; ++c) out[std::size_t{x} * C + c] = static_cast<float>(sum[c]);
    }
    return out;
  };
  std::vector<double> sum(stride);
  for (std::uint32_t y = first_row; y < end_row; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0);
    for (std::size_t k = 0; k < ys[y].weights.size(); ++k) {
      const float* px = horizontal(static_cast<std::uint32_t>(ys[y].first + k));
      const double weight = ys[y].weights[k];
      for (std::size_t i = 0; i < stride; ++i) sum[i] += px[i] * weight;
    }
    std::uint8_t* d = dst.data() + stride * y;
    for (std::size_t i = 0; i < stride; ++i) d[i] = round_to_byte(sum[i]);
  }
}

}  // namespace

PixelImage area_resize(const PixelImage& image, std::uint32_t nw, std::uint32_t nh) {
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  if (nw == w && nh == h) return image;
  const std::vector<Span> xs = box_spans(w, nw);
  const std::vector<Span> ys = box_spans(h, nh);
  const std::vector<std::uint8_t>& src = image.bytes();
  PixelImage out = PixelImage::blank(image.layout, nw, nh);
  std::vector<std::uint8_t>& dst = out.bytes();
  const std::uint32_t channels = layout_channels(image.layout);
  const auto rows = [&](std::uint32_t first_row, std::uint32_t end_row) {
    switch (channels) {
      case 1: area_resize_channels<1>(src, w, nw, xs, ys, first_row, end_row, dst); break;
      case 2: area_resize_channels<2>(src, w, nw, xs, ys, first_row, end_row, dst); break;
      case 3: area_resize_channels<3>(src, w, nw, xs, ys, first_row, end_row, dst); break;
      default: area_resize_channels<4>(src, w, nw, xs, ys, first_row, end_row, dst); break;
    }
  };
  // A large image is shrunk in bands of output rows side by side; each band
  // makes its own horizontal rows, so the result is the same as in one pass.
  // A failure in a band (memory) is thrown here once all have ended.
  const std::uint32_t bands =
      std::uint64_t{w} * h >= kBandedPixels ? std::clamp<std::uint32_t>(band_threads(), 1, std::max(nh, 1U)) : 1;
  std::vector<std::exception_ptr> failures(bands);
  const auto band_rows = [&](std::uint32_t band) {
    try {
      rows(static_cast<std::uint32_t>(std::uint64_t{nh} * band / bands),
           static_cast<std::uint32_t>(std::uint64_t{nh} * (band + 1) / bands));
    } catch (...) {
      failures[band] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> workers;
    workers.reserve(bands);
    for (std::uint32_t band = 1; band < bands; ++band) {
      try {
        workers.emplace_back(band_rows, band);
      } catch (const std::system_error&) {
        band_rows(band);  // no thread to be had: this one does the band
      }
    }
    band_rows(0);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return out;
}

Result<PreviewImage> decode_preview(const std::filesystem::path& path, std::uint32_t max_side,
                                    const IntakeLimits& limits, const CancelFlag& cancel) {
  QV_TRY(check_cancel_flag(cancel, path));
  if (max_side == 0) return std::unexpected(max_side_error(path));
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return std::unexpected(error_from_io("open preview source", path, IoError::from_errno(errno), false));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return std::unexpected(error_from_io("inspect preview source", path, IoError::from_errno(errno), false));
  }
  QV_TRY(inspect_open_file(status, path, limits.max_input_bytes));
  std::array<std::uint8_t, 64> head{};
  const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
  if (got < 0) return std::unexpected(error_from_io("sniff input", path, IoError::from_errno(errno), false));
  MemoryByteReader head_reader(as_chars({head.data(), static_cast<std::size_t>(got)}));
  const FormatId format = QV_TRY(sniff_image_signature(head_reader, path));
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
    return std::unexpected(error_from_io("rewind preview source", path, IoError::from_errno(errno), false));
  }
  const MonotonicInstant deadline = std::chrono::steady_clock::now() + kPreviewTime;
  std::optional<BufferedSource> source(
      new_buffered_source(kImageIoBufferCapacity, BoundedSource(path, std::move(fd), deadline, cancel,
                                                                limits.max_input_bytes)));
  std::vector<std::uint8_t> bytes;
  if (format.as_str() != "jxl") bytes = QV_TRY(read_whole_source(*source, "read image source", path));
  return preview_from_bytes(bytes, format, path, max_side, limits, cancel, &source);
}

Result<PreviewImage> decode_preview_desktop(int raw_fd, const std::filesystem::path& path, std::uint32_t max_side,
                                            const IntakeLimits& limits, const JobContext& job) {
  return decode_preview_desktop(raw_fd, path, max_side, limits, job.cancel);
}

Result<PreviewImage> decode_preview_desktop(int raw_fd, const std::filesystem::path& path, std::uint32_t max_side,
                                            const IntakeLimits& limits, const CancelFlag& cancel) {
  platform::UniqueFd fd(raw_fd);
  QV_TRY(check_cancel_flag(cancel, path));
  if (max_side == 0) return std::unexpected(max_side_error(path));
  const std::uint64_t read_limit = std::min(limits.max_input_bytes, limits.max_decode_alloc_bytes);
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> chunk{};
  // One byte past the limit tells a file at the limit from a longer one.
  while (bytes.size() <= read_limit) {
    QV_TRY(check_cancel_flag(cancel, path));
    const std::uint64_t want = std::min<std::uint64_t>(read_limit + 1 - bytes.size(), chunk.size());
    const ssize_t got = ::read(fd.get(), chunk.data(), static_cast<std::size_t>(want));
    QV_TRY(check_cancel_flag(cancel, path));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_io("read preview source", path, IoError::from_errno(errno), false));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  if (bytes.size() > read_limit) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "read preview source", path,
                                     fmt::format("input file exceeds size limit ({} bytes)", read_limit)));
  }
  MemoryByteReader reader(as_chars(bytes));
  const FormatId format = QV_TRY(sniff_image_signature(reader, path));
  std::optional<BufferedSource> source;
  if (format.as_str() == "jxl") {
    // The JPEG XL decoder reads through a bounded source: an anonymous in-memory file.
    platform::UniqueFd mem(::memfd_create("quorvanta-preview", MFD_CLOEXEC));
    if (!mem.valid() || ::write(mem.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(mem.get(), 0, SEEK_SET) != 0) {
      return std::unexpected(error_from_io("read preview source", path, IoError::from_errno(errno), false));
    }
    source.emplace(new_buffered_source(
        kImageIoBufferCapacity, BoundedSource(path, std::move(mem), MonotonicInstant::max(), cancel, read_limit)));
  }
  return preview_from_bytes(bytes, format, path, max_side, limits, cancel, &source);
}

}  // namespace quorvanta::core
