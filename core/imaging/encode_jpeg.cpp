// JPEG encoding through libjpeg-turbo. Its error exit is a longjmp out of
// write_jpeg; the frames it may cross hold no object with a destructor.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <array>
#include <csetjmp>
#include <cstring>

#include "core/imaging/codec_error.h"
#include "core/imaging/image_encoders.h"

namespace quorvanta::core {

namespace {

struct JpegWriteContext {
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  jpeg_destination_mgr destination{};
  BufferedOutput* out = nullptr;
  std::optional<IoError> io;
  bool feed_ended = false;
  char message[JMSG_LENGTH_MAX] = {};
  std::array<std::uint8_t, kImageIoBufferCapacity> buffer{};
};

JpegWriteContext* context_of(j_common_ptr cinfo) {
  return static_cast<JpegWriteContext*>(cinfo->client_data);
}

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
  JpegWriteContext* ctx = context_of(cinfo);
  if (!ctx->io) {
    cinfo->err->format_message(cinfo, ctx->message);
  }
  std::longjmp(ctx->jump, 1);
}

void on_jpeg_message(j_common_ptr /*cinfo*/, int /*level*/) {}

bool forward_write(JpegWriteContext* ctx, std::size_t size) {
  auto written = ctx->out->write_all({ctx->buffer.data(), size});
  if (!written) {
    ctx->io = std::move(written).error();
    return false;
  }
  return true;
}

void init_destination(j_compress_ptr cinfo) {
  JpegWriteContext* ctx = context_of(reinterpret_cast<j_common_ptr>(cinfo));
  ctx->destination.next_output_byte = ctx->buffer.data();
  ctx->destination.free_in_buffer = ctx->buffer.size();
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  JpegWriteContext* ctx = context_of(reinterpret_cast<j_common_ptr>(cinfo));
  if (!forward_write(ctx, ctx->buffer.size())) {
    on_jpeg_error(reinterpret_cast<j_common_ptr>(cinfo));
  }
  init_destination(cinfo);
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  JpegWriteContext* ctx = context_of(reinterpret_cast<j_common_ptr>(cinfo));
  if (!forward_write(ctx, ctx->buffer.size() - ctx->destination.free_in_buffer)) {
    on_jpeg_error(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

bool write_jpeg(jpeg_compress_struct* cinfo, JpegWriteContext* ctx, const PixelImage* image,
                int quality, const IccProfile* icc, const RowFeed* feed) {
  if (setjmp(ctx->jump)) {
    return false;
  }
  jpeg_create_compress(cinfo);
  cinfo->client_data = ctx;
  cinfo->dest = &ctx->destination;
  cinfo->image_width = image->width;
  cinfo->image_height = image->height;
  const bool grey = image->layout == PixelLayout::L8;
  cinfo->input_components = grey ? 1 : 3;
  cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  // At high qualities chroma keeps full resolution (4:4:4), as the usual
  // converters do: 4:2:0 smears coloured edges that the quality promises.
  if (!grey && quality >= 90) {
    cinfo->comp_info[0].h_samp_factor = 1;
    cinfo->comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(cinfo, TRUE);
  if (icc->has_value()) {
    jpeg_write_icc_profile(cinfo, (*icc)->data(), static_cast<unsigned>((*icc)->size()));
  }
  const std::size_t stride = std::size_t{image->width} * static_cast<std::size_t>(cinfo->input_components);
  const std::uint8_t* pixels = image->bytes().data();
  while (cinfo->next_scanline < cinfo->image_height) {
    if (feed != nullptr && !feed->wait_rows(cinfo->next_scanline + 1)) {
      ctx->feed_ended = true;
      return false;
    }
    JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo->next_scanline * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

Result<IccOutcome> encode_jpeg(BufferedOutput& out, std::uint8_t quality, const PixelImage& image,
                               const IccProfile& icc, const std::filesystem::path& path, const RowFeed* rows) {
  if (image.layout != PixelLayout::L8 && image.layout != PixelLayout::Rgb8) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path,
                                     "JPEG takes 8-bit grey or RGB pixels"));
  }
  auto ctx = std::make_unique<JpegWriteContext>();
  ctx->out = &out;
  jpeg_compress_struct cinfo{};
  cinfo.err = jpeg_std_error(&ctx->errors);
  ctx->errors.error_exit = on_jpeg_error;
  ctx->errors.emit_message = on_jpeg_message;
  cinfo.client_data = ctx.get();
  ctx->destination.init_destination = init_destination;
  ctx->destination.empty_output_buffer = empty_output_buffer;
  ctx->destination.term_destination = term_destination;
  const bool ok = write_jpeg(&cinfo, ctx.get(), &image, quality, &icc, rows);
  jpeg_destroy_compress(&cinfo);
  if (ctx->feed_ended) return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, std::string(kRowFeedEnded)));
  if (!ok) {
    CodecError error{ctx->io ? CodecErrorClass::Io : CodecErrorClass::Other, ctx->message, ctx->io};
    return std::unexpected(error_from_codec(error, ErrorKind::EncodeFailed, "encode output", path));
  }
  return icc_kept(icc);
}

}  // namespace quorvanta::core
