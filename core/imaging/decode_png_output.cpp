// PNG read-back through libpng. libpng fails by longjmp: the frames it may jump
// over (read_png, the callbacks) hold no object with a destructor.
#include <csetjmp>
#include <vector>

#include "core/imaging/output_decoders.h"
#include "core/imaging/png_read_struct.h"

namespace quorvanta::core {

namespace {

// Carries failure details across the longjmp: the callback and the limit check fill io or limit,
// and decode_png_output reads them after read_png has returned false.
struct PngReadContext {
  BufferedSource* source = nullptr;
  std::optional<IoError> io;
  std::optional<CodecError> limit;
};

// Kept apart from the callback so that the read result is destroyed on return, before png_error
// jumps.
bool forward_read(PngReadContext* ctx, std::uint8_t* data, std::size_t size) {
  auto got = ctx->source->read_exact({data, size});
  if (!got) {
    ctx->io = std::move(got).error();
    return false;
  }
  return true;
}

void on_png_read(png_structp png, png_bytep data, std::size_t size) {
  auto* ctx = static_cast<PngReadContext*>(png_get_io_ptr(png));
  if (!forward_read(ctx, data, size)) {
    // Does not return; control resumes at the setjmp in read_png.
    png_error(png, "reading the image failed");
  }
}

// Kept out of line: the frame that calls setjmp must not hold strings.
[[gnu::noinline]] bool exceeds_limits(PngReadContext* ctx, std::uint64_t width, std::uint64_t height,
                                     std::uint64_t decoded, const ValidationLimits& limits) {
  ctx->limit = check_decode_limits(width, height, decoded, limits);
  return ctx->limit.has_value();
}

// The row buffer and the dimensions belong to the caller, so they outlive a jump and the vector is
// still destroyed normally.
bool read_png(PngReadStruct* reader, PngReadContext* ctx, const ValidationLimits* limits, DecodeScope scope,
              std::vector<std::uint8_t>* row, DecodedDimensions* dims) {
  png_structp png = reader->png();
  png_infop info = reader->info();
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  // Sides are checked against our limit after the header, with a limit error.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);
  // Must precede png_read_update_info. It gives 7 passes for an Adam7 image and 1 otherwise.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  dims->width = png_get_image_width(png, info);
  dims->height = png_get_image_height(png, info);
  // Taken after the update, so it is the size of a row as png_read_row will write it.
  const std::uint64_t row_bytes = png_get_rowbytes(png, info);
  if (scope == DecodeScope::Dimensions) return true;
  if (exceeds_limits(ctx, dims->width, dims->height, row_bytes * dims->height, *limits)) {
    return false;
  }
  if (scope == DecodeScope::Header) {
    return true;
  }
  // What remains of max_alloc after the full image size is libpng's own allowance, although only
  // one row is held here.
  reader->limit_allocations(limits->max_alloc - row_bytes * dims->height);
  row->resize(static_cast<std::size_t>(row_bytes));
  // With interlace handling on, every pass goes over all rows: an interlaced image 100 rows high
  // takes 700 calls.
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < dims->height; ++y) {
      png_read_row(png, row->data(), nullptr);
    }
  }
  // Reads on to IEND, so damage in the chunks after the pixel data also fails the check.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

DecodeOutcome decode_png_output(BufferedSource& source, const ValidationLimits& limits,
                                DecodeScope scope) {
  // Declared before the reader, which holds its address, and so destroyed after it.
  PngReadContext ctx;
  ctx.source = &source;
  PngReadStruct reader(&ctx, on_png_read, limits.max_alloc);
  if (!reader.valid()) {
    return std::unexpected(CodecError{CodecErrorClass::Limits, "Insufficient memory", {}});
  }
  std::vector<std::uint8_t> row;
  DecodedDimensions dims;
  const bool ok = read_png(&reader, &ctx, &limits, scope, &row, &dims);
  if (ok) return dims;
  // The recorded causes come first, because after a failed read libpng's message holds only the
  // callback's general text.
  if (ctx.limit) return std::unexpected(std::move(*ctx.limit));
  if (ctx.io) return std::unexpected(CodecError{CodecErrorClass::Io, ctx.io->message(), ctx.io});
  const std::string_view text = reader.message();
  const bool limit = codec_message_names_limit(text);
  return std::unexpected(
      CodecError{limit ? CodecErrorClass::Limits : CodecErrorClass::Other, std::string(text), {}});
}

}  // namespace quorvanta::core
