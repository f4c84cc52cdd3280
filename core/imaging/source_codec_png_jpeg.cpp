// PNG and JPEG source decoding. libpng and libjpeg fail by longjmp: the frames
// they may jump over hold no object with a destructor; the codec objects are
// owned outside them (PngReadStruct, JpegDecompressor).

#include <csetjmp>
#include <cstring>

#include "core/imaging/codec_error.h"
#include "core/imaging/jpeg_decompressor.h"
#include "core/imaging/png_read_struct.h"
#include "core/imaging/source_codecs.h"

namespace quorvanta::core {

namespace {

struct MemoryCursor {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
};

void on_png_read(png_structp png, png_bytep data, std::size_t size) {
  auto* cursor = static_cast<MemoryCursor*>(png_get_io_ptr(png));
  if (cursor->size - cursor->at < size) png_error(png, "truncated PNG file");
  std::memcpy(data, cursor->data + cursor->at, size);
  cursor->at += size;
}

bool png_has_animation(std::span<const std::uint8_t> bytes) {
  std::size_t at = 8;
  while (at + 8 <= bytes.size()) {
    const std::uint64_t length = (std::uint64_t{bytes[at]} << 24) | (bytes[at + 1] << 16) |
                                 (bytes[at + 2] << 8) | bytes[at + 3];
    if (std::memcmp(&bytes[at + 4], "acTL", 4) == 0) return true;
    if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) return false;
    at += length + 12;
  }
  return false;
}

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  int depth = 0;
  std::size_t row_bytes = 0;
};

// Phase one: header and transforms.
bool png_read_header(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);  // palette to RGB, low grey depths to 8, tRNS to alpha
  if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->channels = png_get_channels(png, info);
  header->depth = png_get_bit_depth(png, info);
  header->row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool png_read_pixels(png_structp png, png_infop info, std::uint8_t* pixels, std::size_t row_bytes,
                     std::uint32_t height, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (std::uint32_t y = 0; y < height; ++y) (*rows)[y] = pixels + y * row_bytes;
  png_read_image(png, rows->data());
  png_read_end(png, info);
  return true;
}

PixelLayout layout_for(int channels, bool wide) {
  switch (channels) {
    case 1: return wide ? PixelLayout::L16 : PixelLayout::L8;
    case 2: return wide ? PixelLayout::La16 : PixelLayout::La8;
    case 3: return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
    default: return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  }
}

Error codec_failure(std::string_view operation, const std::filesystem::path& path, std::string_view text) {
  return error_new(codec_message_names_limit(text) ? ErrorKind::LimitsExceeded : ErrorKind::DecodeFailed,
                   operation, path, text.empty() ? std::string("image decoder failed") : std::string(text));
}

struct JpegFacts {
  std::uint32_t width = 0;  // as coded
  std::uint32_t height = 0;
  std::uint32_t output_width = 0;  // as decoded, smaller when scaled
  std::uint32_t output_height = 0;
  int components = 0;
  bool cmyk = false;
};

// The source is attached here, under the error jump: libjpeg refuses an
// empty buffer with its error exit. With `reduce_to_side`, the DCT scale is
// the smallest n/8 whose output still covers the fitted size.
bool jpeg_header(JpegDecompressor* dec, std::span<const std::uint8_t> bytes, std::uint32_t reduce_to_side,
                 JpegFacts* facts) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) return false;
  jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  facts->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cinfo->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  if (facts->cmyk) return true;
  facts->width = cinfo->image_width;
  facts->height = cinfo->image_height;
  jpeg_calc_output_dimensions(cinfo);
  const FittedSize target = fit_within_side(facts->width, facts->height, reduce_to_side);
  if (reduce_to_side > 0 && (target.width < facts->width || target.height < facts->height)) {
    cinfo->scale_denom = 8;
    for (unsigned num = 1; num <= 8; ++num) {
      cinfo->scale_num = num;
      jpeg_calc_output_dimensions(cinfo);
      if (cinfo->output_width >= target.width && cinfo->output_height >= target.height) break;
    }
  }
  facts->output_width = cinfo->output_width;
  facts->output_height = cinfo->output_height;
  facts->components = cinfo->output_components;
  return true;
}

bool jpeg_icc(JpegDecompressor* dec, JOCTET** icc, unsigned* length) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) return false;
  if (!jpeg_read_icc_profile(cinfo, icc, length)) *icc = nullptr;
  return true;
}

bool jpeg_pixels(JpegDecompressor* dec, std::uint8_t* pixels, std::size_t stride) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) return false;
  jpeg_start_decompress(cinfo);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = pixels + std::size_t{cinfo->output_scanline} * stride;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

Result<DecodedImage> decode_png_source(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                       const std::filesystem::path& path) {
  if (png_has_animation(bytes)) return std::unexpected(animated_image_error(path));
  MemoryCursor cursor{bytes.data(), bytes.size(), 0};
  PngReadStruct reader(&cursor, on_png_read, limits.max_decode_alloc_bytes);
  if (!reader.valid()) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "read PNG header", path, "Insufficient memory"));
  }
  png_structp png = reader.png();
  png_infop info = reader.info();
  png_set_user_limits(png, limits.max_image_side, limits.max_image_side);
  PngHeader header;
  if (!png_read_header(png, info, &header)) {
    return std::unexpected(codec_failure("read PNG header", path, reader.message()));
  }
  QV_TRY(check_decoder_dimensions(header.width, header.height, limits, "set decoder limits", path));
  QV_TRY(check_decoded_allocation(saturating_mul(header.row_bytes, header.height),
                                  limits.max_decode_alloc_bytes, path));
  DecodedImage out;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_length) != 0 && profile != nullptr) {
    out.icc = std::vector<std::uint8_t>(profile, profile + profile_length);
  }
  const bool wide = header.depth == 16;
  out.pixels = PixelImage::blank(layout_for(header.channels, wide), header.width, header.height);
  std::vector<png_bytep> rows(header.height);
  std::uint8_t* data = wide ? reinterpret_cast<std::uint8_t*>(out.pixels.words().data()) : out.pixels.bytes().data();
  if (!png_read_pixels(png, info, data, header.row_bytes, header.height, &rows)) {
    return std::unexpected(codec_failure("decode image", path, reader.message()));
  }
  return out;
}

Result<DecodedImage> decode_jpeg_source(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                        const std::filesystem::path& path, std::uint32_t reduce_to_side) {
  JpegDecompressor dec;
  if (!dec.valid()) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "read JPEG header", path, "Insufficient memory"));
  }
  jpeg_decompress_struct& cinfo = *dec.cinfo();
  cinfo.mem->max_memory_to_use = static_cast<long>(
      std::min<std::uint64_t>(limits.max_decode_alloc_bytes, std::numeric_limits<long>::max()));
  JpegFacts facts;
  if (!jpeg_header(&dec, bytes, reduce_to_side, &facts)) {
    return std::unexpected(codec_failure("read JPEG header", path, dec.message()));
  }
  if (facts.cmyk) {
    return std::unexpected(error_new(ErrorKind::UnsupportedInput, "read JPEG header", path,
                                     "CMYK JPEG images are unsupported"));
  }
  QV_TRY(check_decoder_dimensions(facts.width, facts.height, limits, "set decoder limits", path));
  const auto components = static_cast<std::uint64_t>(facts.components);
  QV_TRY(check_decoded_allocation(saturating_mul(std::uint64_t{facts.width} * components, facts.height),
                                  limits.max_decode_alloc_bytes, path));
  const std::uint64_t stride = std::uint64_t{facts.output_width} * components;
  DecodedImage out;
  out.coded_width = facts.width;
  out.coded_height = facts.height;
  JOCTET* icc = nullptr;
  unsigned icc_length = 0;
  if (!jpeg_icc(&dec, &icc, &icc_length)) {
    return std::unexpected(codec_failure("read ICC profile", path, dec.message()));
  }
  if (icc != nullptr) {
    out.icc = std::vector<std::uint8_t>(icc, icc + icc_length);
    std::free(icc);  // NOLINT: allocated by libjpeg with malloc
  }
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    const std::span<const std::uint8_t> data(m->data, m->data_length);
    if (data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0) {
      out.metadata_present = true;
      out.orientation = exif_orientation(data.subspan(6));
    } else if (data.size() >= 29 && std::memcmp(data.data(), "http://ns.adobe.com/xap/1.0/", 29) == 0) {
      out.metadata_present = true;
    }
  }
  out.pixels = PixelImage::blank(facts.components == 1 ? PixelLayout::L8 : PixelLayout::Rgb8, facts.output_width,
                                 facts.output_height);
  if (!jpeg_pixels(&dec, out.pixels.bytes().data(), stride)) {
    return std::unexpected(codec_failure("decode image", path, dec.message()));
  }
  return out;
}

}  // namespace quorvanta::core
