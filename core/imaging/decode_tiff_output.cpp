// TIFF read-back through libtiff's client interface over the bounded source.
// Every strip or tile of the first directory is decoded.
#include <tiffio.h>

#include <cstdio>
#include <vector>

#include "core/imaging/output_decoders.h"
#include "core/imaging/tiff_client.h"

namespace quorvanta::core {

namespace {

// The in member points at the input member beside it, so a context has to stay where it was built;
// a copy would still point into the old one.
struct TiffReadContext {
  explicit TiffReadContext(BufferedSource& source) : input(source), in{&input, std::nullopt} {}
  EncodedInput input;
  TiffInput in;
  std::string message;
};

struct TiffHandle {
  TIFF* tif = nullptr;
  ~TiffHandle() {
    if (tif != nullptr) tiff().TIFFClose(tif);
  }
};

// A recorded source error wins over the message text. Otherwise the class comes from searching
// that text, so "Insufficient memory" gives Limits, while an empty message becomes "invalid TIFF
// data" and gives Other.
CodecError tiff_failure(const TiffReadContext& ctx) {
  if (ctx.in.io) return {CodecErrorClass::Io, ctx.in.io->message(), ctx.in.io};
  const std::string text = ctx.message.empty() ? "invalid TIFF data" : ctx.message;
  const bool limit = text.find("limit") != std::string::npos ||
                     text.find("memory") != std::string::npos ||
                     text.find("Memory") != std::string::npos;
  return {limit ? CodecErrorClass::Limits : CodecErrorClass::Other, text, {}};
}

}  // namespace

DecodeOutcome decode_tiff_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope) {
  if (auto unavailable = tiff_unavailable()) {
    return std::unexpected(CodecError{CodecErrorClass::Other, *unavailable, {}});
  }
  TiffReadContext ctx(source);
  TiffClientOptions options(&ctx.message);
  // max_alloc is unsigned but tmsize_t is signed, so it is clamped first; a larger value would
  // turn negative in the cast.
  tiff().TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(
      std::min<std::uint64_t>(limits.max_alloc, static_cast<std::uint64_t>(INT64_MAX))));
  // Declared after ctx, so the file is closed while the context behind its callbacks still exists.
  TiffHandle handle;
  handle.tif = tiff_open_input("output", &ctx.in, options);
  if (handle.tif == nullptr) {
    return std::unexpected(tiff_failure(ctx));
  }
  TIFF* tif = handle.tif;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 1;
  std::uint16_t bits = 1;
  tiff().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  tiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  // Rows round up to whole bytes: 10 pixels of one 1-bit sample take (10 + 7) / 8 = 2 bytes, times
  // the height.
  const std::uint64_t decoded = (std::uint64_t{width} * samples * bits + 7) / 8 * height;
  if (scope == DecodeScope::Dimensions) return DecodedDimensions{width, height};
  if (auto limit = check_decode_limits(width, height, decoded, limits)) {
    return std::unexpected(std::move(*limit));
  }
  if (scope == DecodeScope::Header) {
    return DecodedDimensions{width, height};
  }
  const bool tiled = tiff().TIFFIsTiled(tif) != 0;
  const tmsize_t piece = tiled ? tiff().TIFFTileSize(tif) : tiff().TIFFStripSize(tif);
  const std::uint32_t pieces = tiled ? tiff().TIFFNumberOfTiles(tif) : tiff().TIFFNumberOfStrips(tif);
  // One piece has to fit in what the decoded size leaves: with max_alloc 100 and decoded 80, a
  // piece of 21 is refused. The subtraction needs decoded to be at most max_alloc, or it would
  // wrap.
  if (piece <= 0 || static_cast<std::uint64_t>(piece) > limits.max_alloc - decoded) {
    ctx.message = piece <= 0 ? ctx.message : "Insufficient memory";
    return std::unexpected(tiff_failure(ctx));
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
  for (std::uint32_t i = 0; i < pieces; ++i) {
    const tmsize_t got = tiled ? tiff().TIFFReadEncodedTile(tif, i, buffer.data(), piece)
                               : tiff().TIFFReadEncodedStrip(tif, i, buffer.data(), piece);
    if (got < 0) {
      return std::unexpected(tiff_failure(ctx));
    }
  }
  // A read can return a non-negative count and still leave a message or a source error behind;
  // either one fails the read-back.
  if (!ctx.message.empty() || ctx.in.io) {
    return std::unexpected(tiff_failure(ctx));
  }
  return DecodedDimensions{width, height};
}

}  // namespace quorvanta::core
