// PNG and JPEG source decoding, streamed from the input. libpng and libjpeg
// fail by longjmp: the frames they may jump over hold no object with a
// destructor; the codec objects are owned outside them (PngReadStruct,
// JpegDecompressor).

#include <array>
#include <csetjmp>
#include <cstring>

#include "core/imaging/codec_error.h"
#include "core/imaging/colour_transform.h"
#include "core/imaging/encode_bands.h"
#include "core/imaging/jpeg_bands.h"
#include "core/imaging/jpeg_decompressor.h"
#include "core/imaging/png_read_struct.h"
#include "core/imaging/png_rows.h"
#include "core/imaging/source_codecs.h"

namespace quorvanta::core {

namespace {

struct PngInput {
  EncodedInput* input = nullptr;
  std::optional<IoError> io;
  bool animated = false;
  // The last chunk header libpng read (it reads each in one 8-byte call):
  // after png_read_info, that of the first IDAT chunk.
  std::array<std::uint8_t, 8> last_head{};
};

void on_png_read(png_structp png, png_bytep data, std::size_t size) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  auto got = in->input->read_full({data, size});
  if (!got) {
    in->io = std::move(got).error();
    png_error(png, "reading the PNG file failed");
  }
  if (*got < size) png_error(png, "truncated PNG file");
  if (size == in->last_head.size()) std::memcpy(in->last_head.data(), data, size);
}

// Unknown chunks reach this callback; an animation control chunk marks the
// file as animated (it must come before the image data).
int on_png_unknown_chunk(png_structp png, png_unknown_chunkp chunk) {
  auto* in = static_cast<PngInput*>(png_get_user_chunk_ptr(png));
  if (std::memcmp(chunk->name, "acTL", 4) == 0) in->animated = true;
  return 1;
}

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // As the file has them, before libpng's transforms.
  int file_colour_type = 0;
  int file_depth = 0;
  bool interlaced = false;
  bool transparency_chunk = false;
  int channels = 0;
  int depth = 0;
  int passes = 1;
  std::size_t row_bytes = 0;
};

// The length of the first IDAT chunk when the image data can be read by
// read_png_rows: one pass, 8 or 16 bits of grey, grey and alpha, RGB or RGBA,
// no transparency chunk (nothing for libpng's transforms to change).
std::optional<std::uint32_t> own_rows_idat(const PngHeader& header, const PngInput& in) {
  const int type = header.file_colour_type;
  if (header.interlaced || (header.file_depth != 8 && header.file_depth != 16) ||
      (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_GRAY_ALPHA && type != PNG_COLOR_TYPE_RGB &&
       type != PNG_COLOR_TYPE_RGB_ALPHA) ||
      header.transparency_chunk || std::memcmp(in.last_head.data() + 4, "IDAT", 4) != 0) {
    return std::nullopt;
  }
  const std::uint8_t* h = in.last_head.data();
  return (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
}

bool png_read_raw_header(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->file_colour_type = png_get_color_type(png, info);
  header->file_depth = png_get_bit_depth(png, info);
  header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  header->transparency_chunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  return true;
}

// After the dimensions passed: the transforms and the decoded row layout.
bool png_set_transforms(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette to RGB, low grey depths to 8, tRNS to alpha
  if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
  header->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->channels = png_get_channels(png, info);
  header->depth = png_get_bit_depth(png, info);
  header->row_bytes = png_get_rowbytes(png, info);
  return true;
}

// A single-pass image is read row by row, each row published to the feed as
// it is final; an interlaced one is complete only after its last pass.
bool png_read_pixels(png_structp png, png_infop info, std::uint8_t* pixels, std::size_t row_bytes,
                     std::uint32_t height, int passes, std::vector<png_bytep>* rows, RowFeed* feed) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (passes == 1) {
    for (std::uint32_t y = 0; y < height; ++y) {
      make_feed_rows(feed, y + 1);
      png_read_row(png, pixels + y * row_bytes, nullptr);
      publish_rows(feed, y + 1);
    }
  } else {
    make_feed_rows(feed, height);
    for (std::uint32_t y = 0; y < height; ++y) (*rows)[y] = pixels + y * row_bytes;
    png_read_image(png, rows->data());
    publish_rows(feed, height);
  }
  png_read_end(png, info);
  return true;
}

// The orientation of an eXIf chunk (a TIFF-structured block, sometimes with
// the "Exif\0\0" prefix of JPEG's APP1 in front), 1 when there is none.
std::uint8_t exif_chunk_orientation(std::span<const std::uint8_t> block) {
  if (block.size() >= 6 && std::memcmp(block.data(), "Exif\0\0", 6) == 0) block = block.subspan(6);
  return exif_orientation(block);
}

bool png_has_exif(png_structp png, png_infop info) { return png_get_valid(png, info, PNG_INFO_eXIf) != 0; }

std::uint8_t png_exif_orientation(png_structp png, png_infop info) {
  png_uint_32 length = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &length, &exif) == 0 || exif == nullptr) return 1;
  return exif_chunk_orientation({exif, length});
}

PixelLayout layout_for(int channels, bool wide) {
  switch (channels) {
    case 1: return wide ? PixelLayout::L16 : PixelLayout::L8;
    case 2: return wide ? PixelLayout::La16 : PixelLayout::La8;
    case 3: return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
    default: return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  }
}

Error codec_failure(std::string_view operation, const std::filesystem::path& path, std::string_view text,
                    const std::optional<IoError>& io) {
  if (io) return input_read_error(*io, operation, path);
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
  bool inverted = false;  // Adobe's CMYK: 255 is no ink
};

// The source is attached here, under the error jump: libjpeg refuses an
// empty buffer with its error exit. With `reduce_to_side`, the DCT scale is
// the smallest n/8 whose output still covers the fitted size.
bool jpeg_header(JpegDecompressor* dec, EncodedInput* input, JpegStreamSource* stream, std::uint32_t reduce_to_side,
                 JpegFacts* facts) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) return false;
  if (const auto* memory = input->memory()) {
    jpeg_mem_src(cinfo, memory->data(), static_cast<unsigned long>(memory->size()));
  } else {
    stream->attach(cinfo);
  }
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  facts->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  facts->inverted = facts->cmyk && cinfo->saw_Adobe_marker;
  cinfo->out_color_space = facts->cmyk ? JCS_CMYK : cinfo->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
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

// Rows go straight into `pixels`; CMYK rows go through `cmyk_row` and the
// converter into RGB.
bool jpeg_pixels(JpegDecompressor* dec, std::uint8_t* pixels, std::size_t stride, std::uint8_t* cmyk_row,
                 const SrgbConverter* converter, RowFeed* feed) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) return false;
  jpeg_start_decompress(cinfo);
  while (cinfo->output_scanline < cinfo->output_height) {
    make_feed_rows(feed, cinfo->output_scanline + 1);
    std::uint8_t* out = pixels + std::size_t{cinfo->output_scanline} * stride;
    JSAMPROW row = cmyk_row != nullptr ? cmyk_row : out;
    jpeg_read_scanlines(cinfo, &row, 1);
    if (cmyk_row != nullptr) converter->convert(cmyk_row, out, cinfo->output_width);
    publish_rows(feed, cinfo->output_scanline);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

Result<DecodedImage> decode_png_source(EncodedInput& input, const DecodeRequest& request) {
  const std::filesystem::path& path = request.path;
  PngInput in{&input, std::nullopt, false};
  PngReadStruct reader(&in, on_png_read, request.limits.max_decode_alloc_bytes);
  if (!reader.valid()) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "read PNG header", path, "Insufficient memory"));
  }
  png_structp png = reader.png();
  png_infop info = reader.info();
  // The dimension limit is ours to check, with our own text: libpng's own
  // limit would fail a wide image as invalid data.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_read_user_chunk_fn(png, &in, on_png_unknown_chunk);
  PngHeader header;
  if (!png_read_raw_header(png, info, &header)) {
    return std::unexpected(codec_failure("read PNG header", path, reader.message(), in.io));
  }
  if (in.animated) return std::unexpected(animated_image_error(path));
  QV_TRY(check_decoder_dimensions(header.width, header.height, request.limits, "set decoder limits", path));
  if (!png_set_transforms(png, info, &header)) {
    return std::unexpected(codec_failure("read PNG header", path, reader.message(), in.io));
  }
  const bool wide = header.depth == 16;
  const PixelLayout layout = layout_for(header.channels, wide);
  DecodeHeader admitted{header.width, header.height, layout, png_exif_orientation(png, info)};
  admitted.rows_in_order = header.passes == 1;
  QV_TRY(admit_decode_header(request, admitted));
  DecodedImage out;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_length) != 0 && profile != nullptr) {
    out.icc = std::vector<std::uint8_t>(profile, profile + profile_length);
  }
  PixelImage& pixels = allocate_decoded_pixels(out, request, layout, header.width, header.height);
  std::uint8_t* data = wide ? reinterpret_cast<std::uint8_t*>(pixels.words().data()) : pixels.bytes().data();
  if (const std::optional<std::uint32_t> idat = own_rows_idat(header, in)) {
    const PngRowsLayout rows_layout{header.width, header.height, static_cast<std::uint32_t>(header.channels),
                                    static_cast<std::uint32_t>(header.depth)};
    auto trailer = read_png_rows(input, *idat, rows_layout, data, request.feed);
    if (!trailer) return std::unexpected(codec_failure("decode image", path, trailer.error().text, trailer.error().io));
    // An eXIf chunk may also follow the image data (libpng keeps the first).
    out.orientation = png_has_exif(png, info) ? png_exif_orientation(png, info)
                      : trailer->exif       ? exif_chunk_orientation(*trailer->exif)
                                            : 1;
    return out;
  }
  std::vector<png_bytep> rows(header.passes == 1 ? 0 : header.height);
  if (!png_read_pixels(png, info, data, header.row_bytes, header.height, header.passes, &rows, request.feed)) {
    return std::unexpected(codec_failure("decode image", path, reader.message(), in.io));
  }
  // An eXIf chunk may also follow the image data.
  out.orientation = png_exif_orientation(png, info);
  return out;
}

Result<DecodedImage> decode_jpeg_source(EncodedInput& input, const DecodeRequest& request) {
  const std::filesystem::path& path = request.path;
  JpegDecompressor dec;
  if (!dec.valid()) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "read JPEG header", path, "Insufficient memory"));
  }
  auto stream = std::make_unique<JpegStreamSource>(&input);
  jpeg_decompress_struct& cinfo = *dec.cinfo();
  cinfo.mem->max_memory_to_use = static_cast<long>(
      std::min<std::uint64_t>(request.limits.max_decode_alloc_bytes, std::numeric_limits<long>::max()));
  JpegFacts facts;
  const auto failure = [&](std::string_view operation) {
    return codec_failure(operation, path, dec.message(), stream->io);
  };
  if (!jpeg_header(&dec, &input, stream.get(), request.reduce_to_side, &facts)) {
    return std::unexpected(failure("read JPEG header"));
  }
  QV_TRY(check_decoder_dimensions(facts.width, facts.height, request.limits, "set decoder limits", path));
  DecodedImage out;
  out.coded_width = facts.width;
  out.coded_height = facts.height;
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
  const PixelLayout layout = facts.components == 1 ? PixelLayout::L8 : PixelLayout::Rgb8;
  // A large single-scan image at full size may be decoded in bands side by
  // side (jpeg_bands.h) from the file's bytes in memory, when they are small
  // beside the pixels.
  std::vector<std::uint32_t> bands;
  const auto row_unit = static_cast<std::uint32_t>(cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size);
  if (!facts.cmyk && facts.output_width == facts.width && facts.output_height == facts.height &&
      jpeg_has_multiple_scans(&cinfo) == FALSE) {
    bands = plan_jpeg_bands(facts.output_width, facts.output_height, row_unit, band_threads());
  }
  if (!bands.empty()) {
    const auto length = input.length();
    const std::uint64_t pixel_bytes =
        std::uint64_t{facts.output_width} * facts.output_height * static_cast<std::uint64_t>(facts.components);
    if (!length || *length > pixel_bytes / 4) bands.clear();
  }
  DecodeHeader header{facts.output_width, facts.output_height, layout, out.orientation};
  header.bands = !bands.empty();
  QV_TRY(admit_decode_header(request, header));
  if (request.feed != nullptr && !request.feed->bands_allowed()) bands.clear();
  // Rows that go to a band sink are turned upright as they come.
  if (!bands.empty() && request.feed != nullptr && request.feed->band_sink()) {
    bands = plan_jpeg_bands(facts.output_width, facts.output_height, row_unit, band_threads(), true);
  }
  JOCTET* icc = nullptr;
  unsigned icc_length = 0;
  if (!jpeg_icc(&dec, &icc, &icc_length)) return std::unexpected(failure("read ICC profile"));
  if (icc != nullptr) {
    out.icc = std::vector<std::uint8_t>(icc, icc + icc_length);
    std::free(icc);  // NOLINT: allocated by libjpeg with malloc
  }
  std::optional<SrgbConverter> converter;
  std::vector<std::uint8_t> cmyk_row;
  if (facts.cmyk) {
    const std::span<const std::uint8_t> profile = out.icc ? std::span<const std::uint8_t>(*out.icc)
                                                          : std::span<const std::uint8_t>();
    converter = QV_TRY(SrgbConverter::create(facts.inverted ? ColourInput::Cmyk8Inverted : ColourInput::Cmyk8,
                                             false, profile, path));
    cmyk_row.resize(std::size_t{facts.output_width} * 4);
    out.icc.reset();
    out.colour_converted = true;
  }
  if (!bands.empty()) {
    std::vector<std::uint8_t> held;
    std::span<const std::uint8_t> bytes;
    if (const auto* memory = input.memory()) {
      bytes = *memory;
    } else {
      // The whole file, read through the same checks; the stream goes on
      // from where libjpeg's reading of the header left it.
      const std::uint64_t here = input.position();
      auto start = input.seek(SeekFrom::Start, 0);
      if (!start) return std::unexpected(input_read_error(start.error(), "decode image", path));
      held = QV_TRY(input.read_rest("decode image", path));
      auto back = input.seek(SeekFrom::Start, static_cast<std::int64_t>(here));
      if (!back) return std::unexpected(input_read_error(back.error(), "decode image", path));
      bytes = held;
    }
    PixelImage& pixels = allocate_decoded_pixels(out, request, layout, facts.output_width, facts.output_height);
    const bool sink = request.feed != nullptr && request.feed->band_sink();
    if (request.feed != nullptr && !sink) request.feed->make_all_rows();
    JpegBandTarget target;
    target.pixels = sink ? nullptr : pixels.bytes().data();
    target.stride = std::size_t{facts.output_width} * layout_channels(layout);
    target.width = facts.output_width;
    target.height = facts.output_height;
    target.colour_space = cinfo.out_color_space;
    target.max_memory = request.limits.max_decode_alloc_bytes;
    target.feed = request.feed;
    if (auto failed = decode_jpeg_bands(bytes, input, bands, target)) {
      return std::unexpected(codec_failure("decode image", path, failed->message, failed->io));
    }
    publish_rows(request.feed, facts.output_height);
    return out;
  }
  // Converted CMYK rows are not handed out early: the profile changes with them.
  DecodeRequest own = request;
  if (facts.cmyk) own.feed = nullptr;
  PixelImage& pixels = allocate_decoded_pixels(out, own, layout, facts.output_width, facts.output_height);
  const std::size_t stride = std::size_t{facts.output_width} * layout_channels(layout);
  if (!jpeg_pixels(&dec, pixels.bytes().data(), stride, facts.cmyk ? cmyk_row.data() : nullptr,
                   converter ? &*converter : nullptr, own.feed)) {
    return std::unexpected(failure("decode image"));
  }
  return out;
}

}  // namespace quorvanta::core
