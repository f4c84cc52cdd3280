#include "core/imaging/source_decoders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/imaging/source_codecs.h"

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

template <class T>
PixelImage orient_samples(const PixelImage& image, const std::vector<T>& src, std::uint8_t o) {
  const std::uint64_t w = image.width;
  const std::uint64_t h = image.height;
  const bool swap = o >= 5;
  const std::uint64_t ow = swap ? h : w;
  const std::uint64_t oh = swap ? w : h;
  const std::uint32_t ch = layout_channels(image.layout);
  PixelImage out;
  out.layout = image.layout;
  out.width = static_cast<std::uint32_t>(ow);
  out.height = static_cast<std::uint32_t>(oh);
  std::vector<T> dst(src.size());
  for (std::uint64_t y = 0; y < oh; ++y) {
    for (std::uint64_t x = 0; x < ow; ++x) {
      std::uint64_t sx = x;
      std::uint64_t sy = y;
      switch (o) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      std::memcpy(&dst[(y * ow + x) * ch], &src[(sy * w + sx) * ch], ch * sizeof(T));
    }
  }
  out.samples = std::move(dst);
  return out;
}

}  // namespace

PixelImage apply_orientation(PixelImage image, std::uint8_t orientation) {
  if (orientation < 2 || orientation > 8) return image;
  return std::visit([&](const auto& samples) { return orient_samples(image, samples, orientation); },
                    image.samples);
}

std::uint8_t exif_orientation(std::span<const std::uint8_t> b) {
  if (b.size() < 8) return 1;
  const bool le = b[0] == 'I' && b[1] == 'I';
  if (!le && !(b[0] == 'M' && b[1] == 'M')) return 1;
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return le ? b[at] | (b[at + 1] << 8) : (b[at] << 8) | b[at + 1];
  };
  auto u32 = [&](std::size_t at) -> std::uint64_t {
    return le ? (std::uint64_t{u16(at + 2)} << 16) | u16(at) : (std::uint64_t{u16(at)} << 16) | u16(at + 2);
  };
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > b.size()) return 1;
  const std::uint32_t count = u16(ifd);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = ifd + 2 + std::uint64_t{i} * 12;
    if (at + 12 > b.size()) return 1;
    if (u16(at) == 0x0112 && u16(at + 2) == 3) {
      const std::uint32_t value = u16(at + 8);
      return value >= 1 && value <= 8 ? static_cast<std::uint8_t>(value) : 1;
    }
  }
  return 1;
}

Result<void> check_decoded_allocation(std::uint64_t needed, std::uint64_t max_alloc,
                                      const std::filesystem::path& path) {
  if (needed > max_alloc) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "allocate decoded pixels", path,
                                     "decoded pixels exceed allocation limit"));
  }
  return {};
}

Result<std::vector<std::uint8_t>> read_whole_source(BufferedSource& source, std::string_view operation,
                                                    const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> chunk{};
  for (;;) {
    auto got = source.read(chunk);
    if (!got) {
      const IoError& io = got.error();
      if (auto carried = error_in_io_error(io)) return std::unexpected(std::move(*carried));
      return std::unexpected(error_from_io(operation, path, io, false));
    }
    if (*got == 0) return bytes;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

FittedSize fit_within_side(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
  if (std::max(width, height) <= max_side) return {width, height};
  const double ratio = std::min(static_cast<double>(max_side) / width, static_cast<double>(max_side) / height);
  return {static_cast<std::uint32_t>(std::max(1.0, std::round(width * ratio))),
          static_cast<std::uint32_t>(std::max(1.0, std::round(height * ratio)))};
}

namespace {

Result<DecodedImage> decode_input(EncodedInput& input, std::string_view format, const DecodeRequest& request) {
  Result<DecodedImage> decoded = [&]() -> Result<DecodedImage> {
    if (format == "webp") return decode_webp_source(input, request);
    if (format == "tiff") return decode_tiff_source(input, request);
    if (format == "png") return decode_png_source(input, request);
    if (format == "jpg") return decode_jpeg_source(input, request);
    if (format == "bmp") return decode_bmp_source(input, request);
    return std::unexpected(error_new(ErrorKind::UnsupportedInput, "decode image", request.path,
                                     "image codec is unavailable"));
  }();
  if (decoded && decoded->coded_width == 0) {
    decoded->coded_width = decoded->pixels.width;
    decoded->coded_height = decoded->pixels.height;
  }
  return decoded;
}

}  // namespace

Result<DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes, std::string_view format,
                                        const IntakeLimits& limits, const std::filesystem::path& path,
                                        std::uint32_t reduce_to_side, const HeaderCheck& check) {
  EncodedInput input(bytes);
  return decode_input(input, format, DecodeRequest{limits, path, reduce_to_side, check ? &check : nullptr});
}

Result<DecodedImage> open_image_decoder(BufferedSource& source, std::string_view format,
                                        const IntakeLimits& limits, const std::filesystem::path& path,
                                        const HeaderCheck& check) {
  EncodedInput input(source);
  return decode_input(input, format, DecodeRequest{limits, path, 0, check ? &check : nullptr});
}

Result<void> admit_decode_header(const DecodeRequest& request, const DecodeHeader& header) {
  QV_TRY(check_decoder_dimensions(header.width, header.height, request.limits, "set decoder limits", request.path));
  QV_TRY(check_decoded_allocation(saturating_mul(std::uint64_t{header.width} * header.height,
                                                 std::uint64_t{layout_channels(header.layout)} *
                                                     layout_sample_bytes(header.layout)),
                                  request.limits.max_decode_alloc_bytes, request.path));
  if (request.check != nullptr) QV_TRY((*request.check)(header));
  return {};
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMaxU64 / a) return kMaxU64;
  return a * b;
}

Result<void> check_decoder_dimensions(std::uint64_t width, std::uint64_t height, const IntakeLimits& limits,
                                      std::string_view operation, const std::filesystem::path& path) {
  if (width == 0 || height == 0) {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, operation, path,
                                     "image has no pixels"));
  }
  if (width > limits.max_image_side || height > limits.max_image_side) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, operation, path,
                                     "image dimensions exceed decoder limits"));
  }
  return {};
}

Error animated_image_error(const std::filesystem::path& path) {
  return error_new(ErrorKind::UnsupportedInput, "inspect animation", path,
                   "animated images are unsupported in M1");
}

}  // namespace quorvanta::core
