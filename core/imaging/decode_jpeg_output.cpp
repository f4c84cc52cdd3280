// JPEG read-back through libjpeg-turbo. The error exit is a longjmp out of
// read_jpeg; the frames it may cross hold no object with a destructor. A JPEG
// that ends before its last scan fails (libjpeg would pad it silently).
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <array>
#include <climits>
#include <csetjmp>
#include <memory>
#include <vector>

#include "core/imaging/output_decoders.h"

namespace quorvanta::core {

namespace {


struct JpegReadContext {
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  jpeg_source_mgr source_mgr{};
  BufferedSource* source = nullptr;
  std::optional<IoError> io;
  std::optional<CodecError> limit;
  bool truncated = false;
  char message[JMSG_LENGTH_MAX] = {};
  std::array<std::uint8_t, kImageIoBufferCapacity> buffer{};
};

JpegReadContext* context_of(j_common_ptr cinfo) {
  return static_cast<JpegReadContext*>(cinfo->client_data);
}

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
  JpegReadContext* ctx = context_of(cinfo);
  if (!ctx->io && !ctx->truncated) {
    cinfo->err->format_message(cinfo, ctx->message);
  }
  std::longjmp(ctx->jump, 1);
}

void on_jpeg_message(j_common_ptr /*cinfo*/, int /*level*/) {}

// 0 at end of file, SIZE_MAX on failure.
std::size_t forward_read(JpegReadContext* ctx) {
  auto got = ctx->source->read(ctx->buffer);
  if (!got) {
    ctx->io = std::move(got).error();
    return SIZE_MAX;
  }
  return *got;
}

void init_source(j_decompress_ptr /*cinfo*/) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  JpegReadContext* ctx = context_of(reinterpret_cast<j_common_ptr>(cinfo));
  const std::size_t got = forward_read(ctx);
  if (got == SIZE_MAX || got == 0) {
    ctx->truncated = got == 0;
    on_jpeg_error(reinterpret_cast<j_common_ptr>(cinfo));
  }
  ctx->source_mgr.next_input_byte = ctx->buffer.data();
  ctx->source_mgr.bytes_in_buffer = got;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  JpegReadContext* ctx = context_of(reinterpret_cast<j_common_ptr>(cinfo));
  while (count > 0) {
    if (ctx->source_mgr.bytes_in_buffer == 0) {
      fill_input_buffer(cinfo);
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), ctx->source_mgr.bytes_in_buffer);
    ctx->source_mgr.next_input_byte += n;
    ctx->source_mgr.bytes_in_buffer -= n;
    count -= static_cast<long>(n);
  }
}

void term_source(j_decompress_ptr /*cinfo*/) {}

// Kept out of line: the frame that calls setjmp must not hold strings.
[[gnu::noinline]] bool exceeds_limits(JpegReadContext* ctx, std::uint64_t width, std::uint64_t height,
                                     std::uint64_t decoded, const ValidationLimits& limits) {
  ctx->limit = check_decode_limits(width, height, decoded, limits);
  return ctx->limit.has_value();
}

bool read_jpeg(jpeg_decompress_struct* cinfo, JpegReadContext* ctx, const ValidationLimits* limits,
               DecodeScope scope, std::vector<std::uint8_t>* row, DecodedDimensions* dims) {
  if (setjmp(ctx->jump)) {
    return false;
  }
  jpeg_create_decompress(cinfo);
  cinfo->client_data = ctx;
  cinfo->src = &ctx->source_mgr;
  cinfo->mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(limits->max_alloc, LONG_MAX));
  jpeg_read_header(cinfo, TRUE);
  dims->width = cinfo->image_width;
  dims->height = cinfo->image_height;
  jpeg_calc_output_dimensions(cinfo);
  const std::uint64_t row_bytes = std::uint64_t{cinfo->output_width} * static_cast<std::uint64_t>(cinfo->output_components);
  if (exceeds_limits(ctx, dims->width, dims->height, row_bytes * cinfo->output_height, *limits)) {
    return false;
  }
  if (scope == DecodeScope::Header) {
    return true;
  }
  cinfo->mem->max_memory_to_use =
      static_cast<long>(std::min<std::uint64_t>(limits->max_alloc - row_bytes * cinfo->output_height, LONG_MAX));
  jpeg_start_decompress(cinfo);
  row->resize(static_cast<std::size_t>(row_bytes));
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[1] = {row->data()};
    jpeg_read_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

DecodeOutcome decode_jpeg_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope) {
  auto ctx = std::make_unique<JpegReadContext>();
  ctx->source = &source;
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&ctx->errors);
  ctx->errors.error_exit = on_jpeg_error;
  ctx->errors.emit_message = on_jpeg_message;
  cinfo.client_data = ctx.get();
  ctx->source_mgr.init_source = init_source;
  ctx->source_mgr.fill_input_buffer = fill_input_buffer;
  ctx->source_mgr.skip_input_data = skip_input_data;
  ctx->source_mgr.resync_to_restart = jpeg_resync_to_restart;
  ctx->source_mgr.term_source = term_source;
  std::vector<std::uint8_t> row;
  DecodedDimensions dims;
  const bool ok = read_jpeg(&cinfo, ctx.get(), &limits, scope, &row, &dims);
  jpeg_destroy_decompress(&cinfo);
  if (ok) return dims;
  if (ctx->limit) return std::unexpected(std::move(*ctx->limit));
  if (ctx->io) return std::unexpected(CodecError{CodecErrorClass::Io, ctx->io->message(), ctx->io});
  if (ctx->truncated) {
    return std::unexpected(CodecError{CodecErrorClass::Other, "unexpected end of JPEG data", {}});
  }
  const std::string_view text = ctx->message;
  const bool limit = text.find("Insufficient memory") != std::string_view::npos ||
                     text.find("too large") != std::string_view::npos;
  return std::unexpected(
      CodecError{limit ? CodecErrorClass::Limits : CodecErrorClass::Other, std::string(text), {}});
}

}  // namespace quorvanta::core
