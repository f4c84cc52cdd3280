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
  explicit JpegReadContext(EncodedInput in) : input(in), stream(&input) {}
  EncodedInput input;
  JpegStreamSource stream;
  std::optional<CodecError> limit;
};

// Kept out of line: the frame that calls setjmp must not hold strings.
[[gnu::noinline]] bool exceeds_limits(JpegReadContext* ctx, std::uint64_t width, std::uint64_t height,
                                     std::uint64_t decoded, const ValidationLimits& limits) {
  ctx->limit = check_decode_limits(width, height, decoded, limits);
  return ctx->limit.has_value();
}

bool read_jpeg(JpegDecompressor* dec, JpegReadContext* ctx, const ValidationLimits* limits, DecodeScope scope,
               std::vector<std::uint8_t>* row, std::vector<std::uint8_t>* kept, DecodedDimensions* dims) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) {
    return false;
  }
  ctx->stream.attach(cinfo);
  cinfo->mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(limits->max_alloc, LONG_MAX));
  jpeg_read_header(cinfo, TRUE);
  dims->width = cinfo->image_width;
  dims->height = cinfo->image_height;
  jpeg_calc_output_dimensions(cinfo);
  const std::uint64_t row_bytes = std::uint64_t{cinfo->output_width} * static_cast<std::uint64_t>(cinfo->output_components);
  if (scope == DecodeScope::Dimensions) return true;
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
    if (kept != nullptr) kept->insert(kept->end(), row->begin(), row->end());
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

DecodeOutcome decode_jpeg_input(EncodedInput input, const ValidationLimits& limits, DecodeScope scope,
                                std::vector<std::uint8_t>* kept) {
  auto ctx = std::make_unique<JpegReadContext>(input);
  JpegDecompressor dec;
  if (!dec.valid()) return std::unexpected(CodecError{CodecErrorClass::Limits, "Insufficient memory", {}});
  std::vector<std::uint8_t> row;
  DecodedDimensions dims;
  const bool ok = read_jpeg(&dec, ctx.get(), &limits, scope, &row, kept, &dims);
  if (ok) return dims;
  if (ctx->limit) return std::unexpected(std::move(*ctx->limit));
  if (ctx->stream.io) return std::unexpected(CodecError{CodecErrorClass::Io, ctx->stream.io->message(), ctx->stream.io});
  if (dec.truncated()) {
    return std::unexpected(CodecError{CodecErrorClass::Other, "unexpected end of JPEG data", {}});
  }
  const std::string_view text = dec.message();
  const bool limit = codec_message_names_limit(text);
  return std::unexpected(
      CodecError{limit ? CodecErrorClass::Limits : CodecErrorClass::Other, std::string(text), {}});
}

}  // namespace

DecodeOutcome decode_jpeg_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope) {
  return decode_jpeg_input(EncodedInput(source), limits, scope, nullptr);
}

DecodeOutcome decode_jpeg_output(std::span<const std::uint8_t> bytes, const ValidationLimits& limits,
                                 DecodeScope scope, std::vector<std::uint8_t>* kept_rows) {
  return decode_jpeg_input(EncodedInput(bytes), limits, scope, kept_rows);
}

}  // namespace quorvanta::core
