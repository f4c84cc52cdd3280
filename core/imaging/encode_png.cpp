// PNG encoding through libpng. libpng reports failures by longjmp, so the
// frames it may jump over (write_png_rows, the callbacks) hold no object with a
// destructor; everything owned lives in encode_png.
#include <algorithm>
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "core/imaging/codec_error.h"
#include "core/imaging/image_encoders.h"

namespace quorvanta::core {

namespace {

struct PngWriteContext {
  BufferedOutput* out = nullptr;
  std::optional<IoError> io;
  char message[256] = {};
};

bool forward_write(PngWriteContext* ctx, const std::uint8_t* data, std::size_t size) {
  auto written = ctx->out->write_all({data, size});
  if (!written) {
    ctx->io = std::move(written).error();
    return false;
  }
  return true;
}

void on_png_write(png_structp png, png_bytep data, std::size_t size) {
  auto* ctx = static_cast<PngWriteContext*>(png_get_io_ptr(png));
  if (!forward_write(ctx, data, size)) {
    png_error(png, "writing the encoded image failed");
  }
}

void on_png_flush(png_structp /*png*/) {}

void on_png_error(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngWriteContext*>(png_get_error_ptr(png));
  std::strncpy(ctx->message, message, sizeof(ctx->message) - 1);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp /*png*/, png_const_charp /*message*/) {}

int png_color_type(PixelLayout layout) {
  switch (layout_channels(layout)) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGB_ALPHA;
  }
}

// Returns false when libpng failed; `icc_written` tells whether libpng accepted
// the profile (it drops one that does not suit the image).
bool write_png_rows(png_structp png, png_infop info, const PixelImage* image,
                    const std::uint8_t* rows, std::size_t stride, const IccProfile* icc,
                    bool* icc_written, int level, int filters, const RowFeed* feed, bool* feed_ended) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  const int depth = layout_sample_bytes(image->layout) == 2 ? 16 : 8;
  png_set_IHDR(png, info, image->width, image->height, depth, png_color_type(image->layout),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  if (icc->has_value()) {
    png_set_benign_errors(png, 1);
    png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, (*icc)->data(),
                 static_cast<png_uint_32>((*icc)->size()));
    *icc_written = png_get_valid(png, info, PNG_INFO_iCCP) != 0;
  }
  png_write_info(png, info);
  if (depth == 16) {
    png_set_swap(png);  // our 16-bit samples are in host order, PNG's are big-endian
  }
  for (std::uint32_t y = 0; y < image->height; ++y) {
    if (feed != nullptr && !feed->wait_rows(y + 1)) {
      *feed_ended = true;
      return false;
    }
    png_write_row(png, const_cast<png_bytep>(rows + y * stride));
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

Result<IccOutcome> encode_png(BufferedOutput& out, const PixelImage& image, const IccProfile& icc,
                              const std::filesystem::path& path, PngSettings settings, const RowFeed* feed) {
  if (layout_sample_bytes(image.layout) == 4) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path,
                                     "PNG cannot hold floating-point samples"));
  }
  PngWriteContext ctx;
  ctx.out = &out;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, on_png_error, on_png_warning);
  if (png == nullptr) {
    return std::unexpected(
        error_new(ErrorKind::EncodeFailed, "encode output", path, "cannot create PNG encoder"));
  }
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &ctx, on_png_write, on_png_flush);
  const auto* rows = std::visit(
      [](const auto& v) { return reinterpret_cast<const std::uint8_t*>(v.data()); }, image.samples);
  const std::size_t stride = std::size_t{image.width} * layout_channels(image.layout) *
                             layout_sample_bytes(image.layout);
  bool icc_written = false;
  bool feed_ended = false;
  const bool ok = info != nullptr &&
                  write_png_rows(png, info, &image, rows, stride, &icc, &icc_written,
                                 std::clamp(settings.compression_level, 0, 9),
                                 settings.adaptive_filters ? PNG_ALL_FILTERS : PNG_FILTER_NONE, feed, &feed_ended);
  png_destroy_write_struct(&png, &info);
  if (feed_ended) return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, std::string(kRowFeedEnded)));
  if (!ok) {
    CodecError error{ctx.io ? CodecErrorClass::Io : CodecErrorClass::Other, ctx.message, ctx.io};
    return std::unexpected(error_from_codec(error, ErrorKind::EncodeFailed, "encode output", path));
  }
  if (!icc) {
    return IccOutcome::None;
  }
  return icc_written ? IccOutcome::Preserved : IccOutcome::Dropped;
}

}  // namespace quorvanta::core
