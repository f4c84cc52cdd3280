// JPEG encoding through libjpeg-turbo. Its error exit is a longjmp out of
// write_jpeg; the frames it may cross hold no object with a destructor.
//
// An image of a megapixel or more is cut into bands of whole MCU rows, which
// up to four threads compress at once, each band as a JPEG of its own with
// the same tables; the output joins their entropy-coded segments with restart
// markers, the restart interval being one band. That is byte for byte the
// file a single compressor writes with that restart interval (libjpeg resets
// the DC predictions and pads to a byte at every restart, as at a band's end),
// so every decoder reads it; only the compression runs in parallel.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <vector>

#include "core/imaging/codec_error.h"
#include "core/imaging/encode_bands.h"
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

// The rows one compressor writes: the whole image or one band of it.
struct JpegRows {
  const PixelImage* image = nullptr;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

bool write_jpeg(jpeg_compress_struct* cinfo, JpegWriteContext* ctx, const JpegRows* rows,
                int quality, const IccProfile* icc, const RowFeed* feed) {
  if (setjmp(ctx->jump)) {
    return false;
  }
  const PixelImage* image = rows->image;
  jpeg_create_compress(cinfo);
  cinfo->client_data = ctx;
  cinfo->dest = &ctx->destination;
  cinfo->image_width = image->width;
  cinfo->image_height = rows->count;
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
  const std::uint8_t* pixels = image->bytes().data() + std::size_t{rows->first} * stride;
  RowRetirer retirer(feed, rows->first, rows->first + rows->count);
  while (cinfo->next_scanline < cinfo->image_height) {
    if (feed != nullptr && !feed->wait_rows(rows->first + cinfo->next_scanline + 1)) {
      ctx->feed_ended = true;
      return false;
    }
    JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo->next_scanline * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
    // libjpeg took the rows into its own buffers: they are not read again.
    retirer.written(rows->first + cinfo->next_scanline);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

// What one compressor run left: success, or why it failed.
struct CompressOutcome {
  bool ok = false;
  bool feed_ended = false;
  std::optional<IoError> io;
  std::string message;
};

CompressOutcome compress(BufferedOutput& out, const JpegRows& rows, std::uint8_t quality, const IccProfile& icc,
                         const RowFeed* feed) {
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
  CompressOutcome outcome;
  outcome.ok = write_jpeg(&cinfo, ctx.get(), &rows, quality, &icc, feed);
  jpeg_destroy_compress(&cinfo);
  outcome.feed_ended = ctx->feed_ended;
  outcome.io = std::move(ctx->io);
  outcome.message = ctx->message;
  return outcome;
}

Error compress_error(CompressOutcome outcome, const std::filesystem::path& path) {
  if (outcome.feed_ended) return error_new(ErrorKind::EncodeFailed, "encode output", path, std::string(kRowFeedEnded));
  CodecError error{outcome.io ? CodecErrorClass::Io : CodecErrorClass::Other, std::move(outcome.message),
                   std::move(outcome.io)};
  return error_from_codec(error, ErrorKind::EncodeFailed, "encode output", path);
}

constexpr std::uint32_t kBandMcuRows = 16;

struct BandPlan {
  std::uint32_t rows = 0;      // image rows per band (whole MCU rows)
  std::uint32_t count = 0;     // bands
  std::uint32_t interval = 0;  // MCUs per band: the restart interval
};

// Bands for `image` at `quality`, or none (count 0) when it is compressed whole.
BandPlan plan_bands(const PixelImage& image, std::uint8_t quality) {
  const bool grey = image.layout == PixelLayout::L8;
  // 4:2:0 below quality 90 has 16 x 16 MCUs; grey and 4:4:4 have 8 x 8.
  const std::uint32_t mcu = !grey && quality < 90 ? 16 : 8;
  const std::uint32_t per_row = (image.width + mcu - 1) / mcu;
  const std::uint32_t mcu_rows = std::clamp<std::uint32_t>(65535 / per_row, 1, kBandMcuRows);
  BandPlan plan;
  plan.rows = mcu_rows * mcu;
  plan.count = (image.height + plan.rows - 1) / plan.rows;
  plan.interval = mcu_rows * per_row;
  if (std::uint64_t{image.width} * image.height < kBandedPixels || plan.count < 2) plan.count = 0;
  return plan;
}

struct Band {
  std::vector<std::uint8_t> bytes;  // a whole JPEG of the band's rows
};

std::uint32_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | b[at + 1];
}

// The positions in a band's JPEG: its frame header, its scan header and the
// end of the scan header, where the entropy-coded data starts; the data ends
// before the closing EOI. False when the file is not laid out so.
struct BandLayout {
  std::size_t sof = 0;
  std::size_t sos = 0;
  std::size_t data = 0;
};

bool find_layout(const std::vector<std::uint8_t>& b, BandLayout* layout) {
  std::size_t at = 2;
  bool sof = false;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const std::uint8_t marker = b[at + 1];
    const std::size_t end = at + 2 + be16(b, at + 2);
    if (marker == 0xC0 || marker == 0xC1) {
      layout->sof = at;
      sof = true;
    }
    if (marker == 0xDA) {
      layout->sos = at;
      layout->data = end;
      return sof && end + 2 <= b.size() && b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9;
    }
    at = end;
  }
  return false;
}

IoResult<void> write_bytes(BufferedOutput& out, const std::uint8_t* data, std::size_t size) {
  return out.write_all({data, size});
}

// Writes band `index` to `out`: the first with the header (full height, the
// restart interval before the scan), the others behind their restart marker.
Result<void> write_band(BufferedOutput& out, const Band& band, std::uint32_t index, const BandPlan& plan,
                        std::uint32_t height, const std::filesystem::path& path) {
  const std::vector<std::uint8_t>& b = band.bytes;
  BandLayout layout;
  if (!find_layout(b, &layout)) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, "unexpected JPEG band layout"));
  }
  const auto failed = [&](IoError io) { return encoded_write_error(io, path); };
  if (index == 0) {
    std::vector<std::uint8_t> header(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(layout.sos));
    header[layout.sof + 5] = static_cast<std::uint8_t>(height >> 8);
    header[layout.sof + 6] = static_cast<std::uint8_t>(height);
    const std::array<std::uint8_t, 6> dri = {0xFF, 0xDD, 0, 4, static_cast<std::uint8_t>(plan.interval >> 8),
                                             static_cast<std::uint8_t>(plan.interval)};
    header.insert(header.end(), dri.begin(), dri.end());
    header.insert(header.end(), b.begin() + static_cast<std::ptrdiff_t>(layout.sos),
                  b.begin() + static_cast<std::ptrdiff_t>(layout.data));
    if (auto ok = write_bytes(out, header.data(), header.size()); !ok) return std::unexpected(failed(ok.error()));
  } else {
    const std::array<std::uint8_t, 2> restart = {0xFF, static_cast<std::uint8_t>(0xD0 + ((index - 1) & 7))};
    if (auto ok = write_bytes(out, restart.data(), restart.size()); !ok) return std::unexpected(failed(ok.error()));
  }
  if (auto ok = write_bytes(out, b.data() + layout.data, b.size() - 2 - layout.data); !ok) {
    return std::unexpected(failed(ok.error()));
  }
  return {};
}

// Compresses the bands on the band workers and writes them in order.
Result<void> encode_bands(BufferedOutput& out, std::uint8_t quality, const PixelImage& image, const IccProfile& icc,
                          const std::filesystem::path& path, const RowFeed* feed, const BandPlan& plan) {
  std::vector<Band> bands(plan.count);
  const auto compress_band = [&](std::uint32_t index) -> Result<void> {
    Band& band = bands[index];
    const std::uint32_t first = index * plan.rows;
    const JpegRows rows{&image, first, std::min(plan.rows, image.height - first)};
    BufferedOutput memory(kImageIoBufferCapacity,
                          BoundedOutput::to_memory(path, band.bytes, std::numeric_limits<std::uint64_t>::max(),
                                                   nullptr, MonotonicInstant::max()));
    CompressOutcome outcome = compress(memory, rows, quality, index == 0 ? icc : IccProfile{}, feed);
    if (outcome.ok) {
      if (auto flushed = memory.flush(); !flushed) {
        outcome.ok = false;
        outcome.io = std::move(flushed).error();
      }
    }
    if (!outcome.ok) return std::unexpected(compress_error(std::move(outcome), path));
    return {};
  };
  const auto write_next = [&](std::uint32_t index) -> Result<void> {
    Result<void> written = write_band(out, bands[index], index, plan, image.height, path);
    std::vector<std::uint8_t>().swap(bands[index].bytes);
    return written;
  };
  QV_TRY(run_bands(plan.count, compress_band, write_next));
  const std::array<std::uint8_t, 2> end = {0xFF, 0xD9};
  if (auto ok = write_bytes(out, end.data(), end.size()); !ok) return std::unexpected(encoded_write_error(ok.error(), path));
  return {};
}

}  // namespace

Result<IccOutcome> encode_jpeg(BufferedOutput& out, std::uint8_t quality, const PixelImage& image,
                               const IccProfile& icc, const std::filesystem::path& path, const RowFeed* rows) {
  if (image.layout != PixelLayout::L8 && image.layout != PixelLayout::Rgb8) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path,
                                     "JPEG takes 8-bit grey or RGB pixels"));
  }
  const BandPlan plan = plan_bands(image, quality);
  if (plan.count > 0) {
    QV_TRY(encode_bands(out, quality, image, icc, path, rows, plan));
    return icc_kept(icc);
  }
  CompressOutcome outcome = compress(out, JpegRows{&image, 0, image.height}, quality, icc, rows);
  if (!outcome.ok) return std::unexpected(compress_error(std::move(outcome), path));
  return icc_kept(icc);
}

}  // namespace quorvanta::core
