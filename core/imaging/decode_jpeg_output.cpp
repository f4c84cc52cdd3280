// JPEG read-back through libjpeg-turbo. The error exit is a longjmp out of
// read_jpeg; the frames it may cross hold no object with a destructor. A JPEG
// that ends before its last scan fails (libjpeg would pad it silently).
// Every scan is entropy-decoded, but at the 1/8 DCT scale: damage in the coded
// data still fails, without the full-size inverse transform and colour
// conversion of pixels that are thrown away.
#include <array>
#include <climits>
#include <csetjmp>
#include <memory>
#include <vector>

#include "core/imaging/jpeg_decompressor.h"
#include "core/imaging/output_decoders.h"

namespace quorvanta::core {

namespace {

struct JpegReadContext {
  jpeg_source_mgr source_mgr{};
  BufferedSource* source = nullptr;
  std::optional<IoError> io;
  std::optional<CodecError> limit;
  std::array<std::uint8_t, kImageIoBufferCapacity> buffer{};
};

JpegReadContext* context_of(j_common_ptr cinfo) {
  return static_cast<JpegReadContext*>(cinfo->client_data);
}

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
  if (got == SIZE_MAX || got == 0) JpegDecompressor::fail_truncated(reinterpret_cast<j_common_ptr>(cinfo));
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

bool read_jpeg(JpegDecompressor* dec, JpegReadContext* ctx, const ValidationLimits* limits, DecodeScope scope,
               std::vector<std::uint8_t>* row, DecodedDimensions* dims) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) {
    return false;
  }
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
  cinfo->scale_num = 1;
  cinfo->scale_denom = 8;
  jpeg_start_decompress(cinfo);
  row->resize(static_cast<std::size_t>(cinfo->output_width) * static_cast<std::size_t>(cinfo->output_components));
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
  ctx->source_mgr.init_source = init_source;
  ctx->source_mgr.fill_input_buffer = fill_input_buffer;
  ctx->source_mgr.skip_input_data = skip_input_data;
  ctx->source_mgr.resync_to_restart = jpeg_resync_to_restart;
  ctx->source_mgr.term_source = term_source;
  JpegDecompressor dec;
  if (!dec.valid()) return std::unexpected(CodecError{CodecErrorClass::Limits, "Insufficient memory", {}});
  std::vector<std::uint8_t> row;
  DecodedDimensions dims;
  const bool ok = read_jpeg(&dec, ctx.get(), &limits, scope, &row, &dims);
  if (ok) return dims;
  if (ctx->limit) return std::unexpected(std::move(*ctx->limit));
  if (ctx->io) return std::unexpected(CodecError{CodecErrorClass::Io, ctx->io->message(), ctx->io});
  if (dec.truncated()) {
    return std::unexpected(CodecError{CodecErrorClass::Other, "unexpected end of JPEG data", {}});
  }
  const std::string_view text = dec.message();
  const bool limit = codec_message_names_limit(text);
  return std::unexpected(
      CodecError{limit ? CodecErrorClass::Limits : CodecErrorClass::Other, std::string(text), {}});
}

}  // namespace quorvanta::core
