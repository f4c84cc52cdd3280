/*
 * Converts between full-size pixels in memory and the smaller PNG files traded with the
 * segmentation program. On the way out sanitize_matting_input shrinks an RGB picture with a tent
 * filter and write_matting_input stores it. On the way back read_matting_mask decodes the mask to
 * floats from 0 to 1, and compose_matting_output stretches it over the original colours as alpha.
 * The prepared width and height tie both halves together, as the mask has to match them exactly.
 * File length, sides and bit depth are checked before mask rows are decoded.
 */
#include "engines/matting/matting_exchange.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <string>

#include "core/imaging/encode_image.h"
#include "core/imaging/image_encoders.h"
#include "core/imaging/png_read_struct.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::matting {

using core::Error;
using core::ErrorKind;

namespace {

constexpr std::string_view kRunOperation = "remove background";
constexpr std::string_view kMaskPrefix = "decode bounded mask PNG: ";
constexpr std::string_view kMaskMismatch = "mask dimensions or bit depth do not match sanitized input";

std::unexpected<Error> failure(const std::filesystem::path& path, std::string detail) {
  return std::unexpected(core::error_new(ErrorKind::UnsupportedConversion, kRunOperation, path, std::move(detail)));
}

std::unexpected<Error> mask_failure(const std::filesystem::path& path, std::string_view detail) {
  return failure(path, std::string(kMaskPrefix) + std::string(detail));
}

// Nearest integer, halves away from zero, clamped to a byte.
std::uint8_t to_byte(float value) {
  const float rounded = std::round(value);
  // The negated test also catches NaN, which fails every comparison. Converting NaN or an
  // out-of-range float to a byte would be undefined.
  if (!(rounded > 0.0F)) return 0;
  return rounded >= 255.0F ? 255 : static_cast<std::uint8_t>(rounded);
}

// Floor or ceiling of a filter bound as an index: negatives and NaN are 0.
std::uint32_t as_index(float value) {
  if (!(value > 0.0F)) return 0;
  // As a float the 32-bit maximum rounds up to 4294967296, so whatever gets past this test is
  // below 2^32 and converts without overflow.
  if (value >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

// Per output index: the source range and the normalised weights.
struct AxisWeights {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> end;
  std::vector<std::uint32_t> offset;  // into `weights`
  std::vector<float> weights;
};

// Tabulates the filter for one axis, so the weights are not computed again for each row or pixel.
// They lie in one flat array: those of output k start at offset[k] and run for end[k] - first[k]
// entries. Dividing by the sum makes them add up to about 1, which keeps an even colour even at
// the borders, where the tent is cut off.
AxisWeights axis_weights(std::uint32_t n, std::uint32_t m) {
  AxisWeights axis;
  axis.first.resize(m);
  axis.end.resize(m);
  axis.offset.resize(m);
  for (std::uint32_t k = 0; k < m; ++k) {
    const MattingFilterWeights w = matting_filter_weights(n, m, k);
    axis.first[k] = w.first;
    axis.end[k] = w.end;
    axis.offset[k] = static_cast<std::uint32_t>(axis.weights.size());
    for (std::uint32_t i = w.first; i < w.end; ++i) {
      axis.weights.push_back(w.sum > 0.0F ? matting_tent_weight(w, i) / w.sum : 0.0F);
    }
  }
  return axis;
}

// An 8 KiB buffered reader over the mask's descriptor for libpng.
struct MaskReader {
  int fd = -1;
  std::array<std::uint8_t, 8192> buffer{};
  std::size_t position = 0;
  std::size_t filled = 0;
  int error = 0;
};

// libpng expects exactly `length` bytes and knows no short read, so the loop refills the buffer
// until the request is met or leaves through png_error. That call does not return but jumps to the
// setjmp of the function that is reading, so no local here may need a destructor.
void on_mask_read(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MaskReader*>(png_get_io_ptr(png));
  while (length > 0) {
    if (reader->position == reader->filled) {
      ssize_t got = 0;
      do {
        got = ::read(reader->fd, reader->buffer.data(), reader->buffer.size());
      } while (got < 0 && errno == EINTR);
      if (got < 0) reader->error = errno;
      // Zero bytes in the middle of a request mean that the file is cut short; errno says nothing
      // about that, hence the fixed text.
      if (got <= 0) png_error(png, got < 0 ? std::strerror(reader->error) : "unexpected end of file");
      reader->position = 0;
      reader->filled = static_cast<std::size_t>(got);
    }
    const std::size_t take = std::min(length, reader->filled - reader->position);
    std::memcpy(out, reader->buffer.data() + reader->position, take);
    reader->position += take;
    out += take;
    length -= take;
  }
}

struct MaskHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colour = 0;
};

// Sets its own jump target, because one dies with the function that set it; read_mask_rows sets
// another. The locals have no destructors that a jump could skip.
bool read_mask_header(png_structp png, png_infop info, MaskHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->depth = png_get_bit_depth(png, info);
  header->colour = png_get_color_type(png, info);
  return true;
}

// Grey 8-bit rows whatever the mask's kind: palettes and low depths are
// expanded, colour goes through libpng's grey conversion, alpha is dropped.
bool read_mask_rows(png_structp png, png_infop info, const MaskHeader& header, std::uint8_t* grey) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (header.colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (header.colour == PNG_COLOR_TYPE_GRAY && header.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // A tRNS chunk becomes a real alpha channel first and is then stripped like any other. Rows end
  // up at one byte per pixel, which is all the caller's buffer has room for.
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  png_set_strip_alpha(png);
  // Action 1 converts coloured pixels without a warning or error, and the negative coefficients
  // select libpng's default weights.
  if ((header.colour & PNG_COLOR_MASK_COLOR) != 0) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  const int passes = png_set_interlace_handling(png);
  // Applies the transformations requested above to the row layout, so it must follow them and
  // precede the first row.
  png_read_update_info(png, info);
  // An Adam7 file takes seven passes, a plain one a single pass. Later passes add pixels to the
  // same rows, so each must get the same buffer again.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < header.height; ++y) {
      png_read_row(png, grey + std::size_t{y} * header.width, nullptr);
    }
  }
  // Reads on to the end chunk, so a file that breaks off after its last row still fails.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

// Division rounds the shorter side down. With a limit of 2048, 6000 × 4000 becomes 2048 × 1365, as
// 4000 * 2048 / 6000 is 1365.3; the 3 of 10000 × 3 would become 0 and is raised to 1. Pictures
// within the limit keep their size.
std::pair<std::uint32_t, std::uint32_t> matting_target_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t longer = std::max(width, height);
  if (longer <= kMattingMaxSide) return {width, height};
  const auto side = [&](std::uint32_t length) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{length} * kMattingMaxSide / longer));
  };
  return {side(width), side(height)};
}

// Finds the source samples under the tent of output k when n samples become m. For n = 4, m = 2, k
// = 0 the scale and support are 2 and the centre is 1, so the range is 0 to 3 (end excluded). The
// weights are 0.75, 0.75 and 0.25, with a sum of 1.75.
MattingFilterWeights matting_filter_weights(std::uint32_t n, std::uint32_t m, std::uint32_t k) {
  MattingFilterWeights weights;
  const float scale = static_cast<float>(n) / static_cast<float>(m);
  const float centre = (static_cast<float>(k) + 0.5F) * scale;
  // When shrinking, the tent widens with the scale so that no source sample is passed over.
  const float support = std::max(scale, 1.0F);
  const std::uint32_t last = n == 0 ? 0 : n - 1;
  weights.first = std::min(as_index(std::floor(centre - support)), last);
  weights.end = std::min(as_index(std::ceil(centre + support)), n);
  // Keeps at least one sample in the range.
  if (weights.end <= weights.first) weights.end = weights.first + 1;
  // Up to here sample i spans i to i + 1; the shift by half lets the tent measure distances from
  // plain indexes.
  weights.centre = centre - 0.5F;
  weights.support = support;
  for (std::uint32_t i = weights.first; i < weights.end; ++i) weights.sum += matting_tent_weight(weights, i);
  return weights;
}

float matting_tent_weight(const MattingFilterWeights& weights, std::uint32_t i) {
  return std::max(0.0F, 1.0F - std::abs((static_cast<float>(i) - weights.centre) / weights.support));
}

// Filters each output row in two steps: the source rows under the tent are summed into one float
// row of source width, which is then filtered across. Only that row is held as floats, not a whole
// picture. `source` must be tightly packed Rgb8, since rows are addressed in steps of source_width
// * 3 bytes.
core::Result<core::PixelImage> sanitize_matting_input(const core::PixelImage& source, core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  const std::uint32_t source_width = source.width;
  const std::uint32_t source_height = source.height;
  if (source_width == 0 || source_height == 0) {
    return std::unexpected(core::error_new(ErrorKind::LimitsExceeded, "sanitize background removal input",
                                           "input.png", "image dimensions must be positive"));
  }
  const auto [width, height] = matting_target_size(source_width, source_height);
  core::PixelImage out = core::PixelImage::blank(core::PixelLayout::Rgb8, width, height);
  const std::vector<std::uint8_t>& in = source.bytes();
  std::vector<std::uint8_t>& pixels = out.bytes();
  const AxisWeights rows = axis_weights(source_height, height);
  const AxisWeights columns = axis_weights(source_width, width);
  std::vector<float> accumulator(std::size_t{source_width} * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    QV_TRY(core::check_job_deadline(context));
    std::ranges::fill(accumulator, 0.0F);
    for (std::uint32_t i = rows.first[y]; i < rows.end[y]; ++i) {
      const float weight = rows.weights[rows.offset[y] + (i - rows.first[y])];
      // Weights of 0 occur at the ends of a range, for example on both neighbours when the size is
      // unchanged; skipping them saves a pass over the whole row.
      if (weight == 0.0F) continue;
      const std::uint8_t* row = in.data() + std::size_t{i} * source_width * 3;
      for (std::size_t s = 0; s < accumulator.size(); ++s) accumulator[s] += static_cast<float>(row[s]) * weight;
    }
    std::uint8_t* out_row = pixels.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::array<float, 3> sum{};
      const float* weight = columns.weights.data() + columns.offset[x];
      for (std::uint32_t j = columns.first[x]; j < columns.end[x]; ++j, ++weight) {
        const float* sample = accumulator.data() + std::size_t{j} * 3;
        sum[0] += sample[0] * *weight;
        sum[1] += sample[1] * *weight;
        sum[2] += sample[2] * *weight;
      }
      for (int c = 0; c < 3; ++c) out_row[std::size_t{x} * 3 + c] = to_byte(sum[c]);
    }
  }
  return out;
}

core::Result<void> write_matting_input(const std::filesystem::path& path, const core::PixelImage& picture) {
  // O_EXCL makes this fail if the name already exists, so an existing file is never overwritten,
  // and mode 0600 keeps the photo from other users.
  const int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (raw < 0) return failure(path, "create private sanitized RGB PNG: " + std::string(std::strerror(errno)));
  platform::UniqueFd fd(raw);
  // The file is ours and small (at most 2048 × 2048 RGB); no job budget applies.
  core::BufferedOutput out(8192, core::BoundedOutput(path, fd.get(), kMaskFileLimit,
                                                     std::make_shared<core::CancelFlagState>(),
                                                     core::MonotonicInstant::max()));
  // After a successful encode the flush is essential, as the last bytes may still sit in the
  // buffer; after a failed one it is skipped and the encoder's error is returned.
  auto encoded = core::encode_png(out, picture, std::nullopt, path);
  if (encoded) {
    if (auto flushed = out.flush(); !flushed) {
      return failure(path, "write sanitized RGB PNG: " + flushed.error().message());
    }
  }
  if (!encoded) return failure(path, "write sanitized RGB PNG: " + encoded.error().detail);
  // Closes by hand because a late write error may surface only here. release() gives up ownership
  // first, so the destructor does not close the descriptor again.
  if (::close(fd.release()) != 0) return failure(path, "write sanitized RGB PNG: " + std::string(std::strerror(errno)));
  return {};
}

// Gives one float per pixel in row order, each the grey byte divided by 255, so 128 becomes about
// 0.502.
core::Result<std::vector<float>> read_matting_mask(const std::filesystem::path& path, std::uint32_t width,
                                                   std::uint32_t height) {
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return mask_failure(path, std::strerror(errno));
  platform::UniqueFd fd(raw);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return mask_failure(path, std::strerror(errno));
  if (static_cast<std::uint64_t>(status.st_size) > kMaskFileLimit) return mask_failure(path, "mask file exceeds limit");

  MaskReader reader;
  reader.fd = fd.get();
  core::PngReadStruct png(&reader, on_mask_read, kMaskFileLimit);
  if (!png.valid()) return mask_failure(path, "out of memory");
  // Set before the header is read, so libpng itself rejects a mask with longer sides.
  png_set_user_limits(png.png(), kMattingMaxSide, kMattingMaxSide);
  MaskHeader header;
  if (!read_mask_header(png.png(), png.info(), &header)) return mask_failure(path, png.message());
  const int channels = png_get_channels(png.png(), png.info());
  const int bits_per_pixel = header.depth * channels;
  // The row buffer is sized from the expected width and height at one byte per pixel, so another
  // size or 16-bit samples would not fit it.
  if (header.width != width || header.height != height || bits_per_pixel > 8 * channels || header.depth > 8) {
    return mask_failure(path, kMaskMismatch);
  }
  // Allocated here rather than in read_mask_rows, where a libpng jump would skip its destructor.
  std::vector<std::uint8_t> grey(std::size_t{width} * height);
  if (!read_mask_rows(png.png(), png.info(), header, grey.data())) return mask_failure(path, png.message());
  std::vector<float> mask(grey.size());
  std::ranges::transform(grey, mask.begin(), [](std::uint8_t v) { return static_cast<float>(v) / 255.0F; });
  return mask;
}

// Scales the mask bilinearly, matching pixel centres. With a mask row of 0 and 1 stretched to four
// pixels, fx is 0.5 and the positions are -0.25, 0.25, 0.75 and 1.25, clamped to 0 and 1 at the
// ends, which gives alphas 0, 64, 191 and 255. `source` must be tightly packed Rgb8.
core::Result<core::PixelImage> compose_matting_output(const core::PixelImage& source, std::span<const float> mask,
                                                      std::uint32_t width, std::uint32_t height,
                                                      core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  const std::uint32_t out_width = source.width;
  const std::uint32_t out_height = source.height;
  core::PixelImage out = core::PixelImage::blank(core::PixelLayout::Rgba8, out_width, out_height);
  if (out_width == 0 || out_height == 0 || width == 0 || height == 0 ||
      mask.size() != std::size_t{width} * height) {
    return mask_failure("mask.png", kMaskMismatch);
  }
  const std::vector<std::uint8_t>& in = source.bytes();
  std::vector<std::uint8_t>& pixels = out.bytes();
  const float fy = static_cast<float>(height) / static_cast<float>(out_height);
  const float fx = static_cast<float>(width) / static_cast<float>(out_width);
  const float last_row = static_cast<float>(height - 1);
  const float last_column = static_cast<float>(width - 1);
  // Column positions are the same on every row.
  std::vector<std::uint32_t> x0s(out_width);
  std::vector<std::uint32_t> x1s(out_width);
  std::vector<float> txs(out_width);
  for (std::uint32_t x = 0; x < out_width; ++x) {
    const float sx = std::clamp((static_cast<float>(x) + 0.5F) * fx - 0.5F, 0.0F, last_column);
    x0s[x] = static_cast<std::uint32_t>(sx);
    // In the last column both neighbours are the same sample, so the lookup stays inside the row.
    x1s[x] = std::min(x0s[x] + 1, width - 1);
    txs[x] = sx - static_cast<float>(x0s[x]);
  }
  for (std::uint32_t y = 0; y < out_height; ++y) {
    QV_TRY(core::check_job_deadline(context));
    const float sy = std::clamp((static_cast<float>(y) + 0.5F) * fy - 0.5F, 0.0F, last_row);
    const std::uint32_t y0 = static_cast<std::uint32_t>(sy);
    const std::uint32_t y1 = std::min(y0 + 1, height - 1);
    const float ty = sy - static_cast<float>(y0);
    const float* top = mask.data() + std::size_t{y0} * width;
    const float* bottom = mask.data() + std::size_t{y1} * width;
    const std::uint8_t* in_row = in.data() + std::size_t{y} * out_width * 3;
    std::uint8_t* out_row = pixels.data() + std::size_t{y} * out_width * 4;
    for (std::uint32_t x = 0; x < out_width; ++x) {
      if (x % 16384 == 0) QV_TRY(core::check_job_deadline(context));
      const float tx = txs[x];
      const float a = ((tx * bottom[x1s[x]] + (1.0F - tx) * bottom[x0s[x]]) * ty +
                       (tx * top[x1s[x]] + (1.0F - tx) * top[x0s[x]]) * (1.0F - ty)) *
                      255.0F;
      const std::uint8_t alpha = to_byte(a);
      std::uint8_t* pixel = out_row + std::size_t{x} * 4;
      // Where alpha rounds to 0 the pixel keeps the colour from blank(), so the removed
      // background's colours are not copied into the output.
      if (alpha != 0) {
        const std::uint8_t* colour = in_row + std::size_t{x} * 3;
        pixel[0] = colour[0];
        pixel[1] = colour[1];
        pixel[2] = colour[2];
      }
      pixel[3] = alpha;
    }
  }
  return out;
}

}  // namespace quorvanta::engines::matting
