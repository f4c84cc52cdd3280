// TIFF encoding through libtiff's client interface over the bounded output:
// uncompressed, contiguous samples, unassociated alpha, IEEE floats for the
// float layouts, host byte order.
#include <sys/stat.h>
#include <tiffio.h>

#include <cerrno>
#include <cstdio>

#include "core/imaging/codec_error.h"
#include "core/imaging/tiff_client.h"
#include "core/imaging/image_encoders.h"

namespace quorvanta::core {

namespace {

// Passed to libtiff as the opaque client handle. A callback can only hand back a number, so the
// stream error itself is parked in io, and encode_tiff reads io and message once the handle is
// closed.
struct TiffWriteContext {
  BufferedOutput* out = nullptr;
  std::optional<IoError> io;
  std::string message;
};

TiffWriteContext* context_of(thandle_t handle) { return static_cast<TiffWriteContext*>(handle); }

// Refuses every read: the encoder only produces data, so nothing is fetched back from the output.
tmsize_t on_tiff_read(thandle_t /*handle*/, void* /*data*/, tmsize_t /*size*/) { return -1; }

// Reports either the full size or -1, never a partial count, because write_all yields success or
// an error and no byte total.
tmsize_t on_tiff_write(thandle_t handle, void* data, tmsize_t size) {
  TiffWriteContext* ctx = context_of(handle);
  auto written =
      ctx->out->write_all({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
  if (!written) {
    ctx->io = std::move(written).error();
    return -1;
  }
  return size;
}

toff_t on_tiff_seek(thandle_t handle, toff_t offset, int whence) {
  TiffWriteContext* ctx = context_of(handle);
  const SeekFrom from = tiff_seek_origin(whence);
  auto moved = ctx->out->seek(from, static_cast<std::int64_t>(offset));
  if (!moved) {
    ctx->io = std::move(moved).error();
    return static_cast<toff_t>(-1);
  }
  return *moved;
}

int on_tiff_close(thandle_t /*handle*/) { return 0; }

// The stream is asked for its position before fstat looks at the descriptor. If that fails,
// libtiff sees size 0, but the recorded io still makes encode_tiff fail.
toff_t on_tiff_size(thandle_t handle) {
  TiffWriteContext* ctx = context_of(handle);
  if (auto flushed = ctx->out->seek(SeekFrom::Current, 0); !flushed) {
    ctx->io = std::move(flushed).error();
    return 0;
  }
  struct stat st {};
  return ::fstat(ctx->out->output().fd(), &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}


// Describes the pixels before any row is written, stopping at the first tag refused. An 8-bit RGBA
// image gets 8 bits, 4 samples, unsigned integers and RGB; a layout with 4-byte samples gets 32
// bits and IEEE floats.
bool write_fields(TIFF* tif, const PixelImage& image, const IccProfile& icc) {
  const std::uint32_t channels = layout_channels(image.layout);
  const std::uint32_t sample_bytes = layout_sample_bytes(image.layout);
  bool ok = tiff().TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width) == 1 &&
            tiff().TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height) == 1 &&
            tiff().TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, sample_bytes * 8) == 1 &&
            tiff().TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels) == 1 &&
            tiff().TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT,
                         sample_bytes == 4 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT) == 1 &&
            tiff().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                         layout_is_grey(image.layout) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) == 1 &&
            tiff().TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            tiff().TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1;
  if (ok && layout_has_alpha(image.layout)) {
    // The RGB or grey photometric accounts for only the colour samples, so the remaining one has
    // to be declared as alpha. The tag takes a count and a pointer to that many values.
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    ok = tiff().TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra) == 1;
  }
  if (ok && icc) {
    // TIFFSetField is variadic, so the length must be cast to the exact 32-bit type libtiff pulls
    // from the argument list.
    ok = tiff().TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc->size()),
                      icc->data()) == 1;
  }
  // Comes last because the default strip size is worked out from the width, sample and layout tags
  // set above.
  return ok && tiff().TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, tiff().TIFFDefaultStripSize(tif, 0)) == 1;
}

bool write_rows(TIFF* tif, const PixelImage& image, const RowFeed* feed, bool* feed_ended) {
  const auto* base = std::visit(
      [](const auto& v) { return reinterpret_cast<const std::uint8_t*>(v.data()); }, image.samples);
  // Widening the width first makes the whole product a size_t: 1000 RGBA float pixels give 1000 *
  // 4 * 4 = 16000 bytes per row.
  const std::size_t stride = std::size_t{image.width} * layout_channels(image.layout) *
                             layout_sample_bytes(image.layout);
  RowRetirer retirer(feed, 0, image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // wait_rows takes a row count, not an index, so row y needs y + 1 rows ready. A null feed
    // means there is nothing to wait for. The flag lets the caller tell an ended feed from a
    // libtiff failure.
    if (feed != nullptr && !feed->wait_rows(y + 1)) {
      *feed_ended = true;
      return false;
    }
    // Compared with 1 because libtiff signals failure with -1, which would pass as true.
    if (tiff().TIFFWriteScanline(tif, const_cast<std::uint8_t*>(base + y * stride), y, 0) != 1) {
      return false;
    }
    // libtiff copied the rows into its strip: they are not read again.
    retirer.written(y + 1);
  }
  // Writes the directory explicitly so that its failure shows in the result; TIFFClose returns
  // nothing.
  return tiff().TIFFWriteDirectory(tif) == 1;
}

}  // namespace

Result<IccOutcome> encode_tiff(BufferedOutput& out, const PixelImage& image, const IccProfile& icc,
                               const std::filesystem::path& path, const RowFeed* feed) {
  if (image.layout == PixelLayout::La8 || image.layout == PixelLayout::La16) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path,
                                     "TIFF takes grey, RGB or RGBA pixels"));
  }
  if (auto unavailable = tiff_unavailable()) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, *unavailable));
  }
  // Must outlive the TIFF handle and options, since both hold pointers into it.
  TiffWriteContext ctx;
  ctx.out = &out;
  TiffClientOptions options(&ctx.message);
  const std::string name = path.string();
  TIFF* tif = tiff().TIFFClientOpenExt(name.c_str(), "wm", &ctx, on_tiff_read, on_tiff_write,
                                on_tiff_seek, on_tiff_close, on_tiff_size, tiff_no_map,
                                tiff_no_unmap, options.get());
  bool feed_ended = false;
  bool ok = tif != nullptr && write_fields(tif, image, icc) && write_rows(tif, image, feed, &feed_ended);
  if (tif != nullptr) {
    // Runs after failed writes too, since it releases the handle. Closing can still call the
    // callbacks, so ctx is judged only afterwards.
    tiff().TIFFClose(tif);
  }
  if (feed_ended) return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, std::string(kRowFeedEnded)));
  // An error recorded by a callback or a libtiff message fails the encode even when each call
  // above returned success.
  ok = ok && !ctx.io && ctx.message.empty();
  if (!ok) {
    CodecError error{ctx.io ? CodecErrorClass::Io : CodecErrorClass::Other,
                     ctx.message.empty() ? "TIFF encoding failed" : ctx.message, ctx.io};
    return std::unexpected(error_from_codec(error, ErrorKind::EncodeFailed, "encode output", path));
  }
  return icc_kept(icc);
}

}  // namespace quorvanta::core
