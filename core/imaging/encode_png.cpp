// PNG encoding through libpng. libpng reports failures by longjmp, so the
// frames it may jump over (write_png_rows, write_png_header, the callbacks)
// hold no object with a destructor; everything owned lives in encode_png.
//
// An image of a megapixel or more is encoded in bands, as pigz compresses
// gzip: libpng writes the signature, IHDR and the profile; the band workers
// filter their rows (a band's first row is filtered against the previous
// band's last row, which is final by then) and deflate them with a z_stream
// of their own at the same level, strategy and window, each band ending on a
// sync flush (the last one finishing the stream); the bands follow one zlib
// header as IDAT chunks, with the Adler-32 of the whole stream combined from
// the bands', then IEND. The rows' filters are chosen by the usual adaptive
// heuristic (the smallest sum of the filtered bytes taken as signed), and the
// pixels decode exactly as from one stream.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/imaging/codec_error.h"
#include "core/imaging/encode_bands.h"
#include "core/imaging/image_encoders.h"
#include "core/imaging/png_filters.h"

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

// Writes the signature and the chunks before the pixels; false when libpng
// failed. `icc_written` tells whether libpng accepted the profile (it drops
// one that does not suit the image).
bool write_png_header(png_structp png, png_infop info, const PixelImage* image, const IccProfile* icc,
                      bool* icc_written, int level, int filters) {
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
  return true;
}

// Writes the header and every row through libpng; false when libpng failed.
bool write_png_rows(png_structp png, png_infop info, const PixelImage* image,
                    const std::uint8_t* rows, std::size_t stride, const IccProfile* icc,
                    bool* icc_written, int level, int filters, const RowFeed* feed, bool* feed_ended) {
  if (!write_png_header(png, info, image, icc, icc_written, level, filters)) return false;
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  if (layout_sample_bytes(image->layout) == 2) {
    png_set_swap(png);  // our 16-bit samples are in host order, PNG's are big-endian
  }
  RowRetirer retirer(feed, 0, image->height);
  for (std::uint32_t y = 0; y < image->height; ++y) {
    if (feed != nullptr && !feed->wait_rows(y + 1)) {
      *feed_ended = true;
      return false;
    }
    png_write_row(png, const_cast<png_bytep>(rows + y * stride));
    // libpng keeps its own copy of the row above: rows written are not read again.
    retirer.written(y + 1);
  }
  png_write_end(png, info);
  return true;
}


// --- Banded encoding --------------------------------------------------------

// The adaptive heuristic's measure of a filtered byte: its size as a signed
// value.
inline unsigned signed_size(std::uint8_t v) { return v < 128 ? v : 256U - v; }

// The sums the heuristic compares for None, Sub, Up, Average and Paeth, over
// a row of `n` bytes against the row above it (`prev`), `bpp` bytes a pixel.
std::array<std::uint64_t, 5> filter_sums(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                                         std::size_t bpp) {
  std::array<std::uint64_t, 5> total{};
  const std::size_t lead = std::min(bpp, n);
  for (std::size_t i = 0; i < lead; ++i) {
    total[0] += signed_size(cur[i]);
    total[1] += signed_size(cur[i]);
    total[2] += signed_size(static_cast<std::uint8_t>(cur[i] - prev[i]));
    total[3] += signed_size(static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1)));
    total[4] += signed_size(static_cast<std::uint8_t>(cur[i] - prev[i]));
  }
  // In blocks whose sums cannot overflow 32 bits, which vectorise.
  constexpr std::size_t kBlock = 1U << 16;
  for (std::size_t from = lead; from < n; from += kBlock) {
    const std::size_t to = std::min(n, from + kBlock);
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (std::size_t i = from; i < to; ++i) {
      const int x = cur[i], a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
      s0 += signed_size(static_cast<std::uint8_t>(x));
      s1 += signed_size(static_cast<std::uint8_t>(x - a));
      s2 += signed_size(static_cast<std::uint8_t>(x - b));
      s3 += signed_size(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
      s4 += signed_size(static_cast<std::uint8_t>(x - png_paeth_predictor(a, b, c)));
    }
    total[0] += s0;
    total[1] += s1;
    total[2] += s2;
    total[3] += s3;
    total[4] += s4;
  }
  return total;
}

// Writes the filter byte `type` and the row filtered by it to `out`.
void filter_row(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(type);
  png_filter_row(type, cur, prev, n, bpp, out + 1);
}

// Bytes written from the start of a buffer whose pages are touched only as
// they are written (a compressed band stays below its worst-case size).
struct ByteBuffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t capacity = 0;
  std::size_t used = 0;

  void grow(std::size_t to) {
    auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(to);
    if (used > 0) std::memcpy(larger.get(), data.get(), used);
    data = std::move(larger);
    capacity = to;
  }
  std::span<const std::uint8_t> bytes() const { return {data.get(), used}; }
};

// A raw deflate stream of one band, ended by deflateEnd.
class BandDeflater {
 public:
  BandDeflater(int level, int strategy) {
    ok_ = deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) == Z_OK;
  }
  ~BandDeflater() {
    if (ok_) deflateEnd(&z_);
  }
  BandDeflater(const BandDeflater&) = delete;
  BandDeflater& operator=(const BandDeflater&) = delete;

  bool ok() const { return ok_; }
  std::size_t bound(std::size_t input) { return deflateBound(&z_, static_cast<uLong>(input)); }

  // Compresses `size` bytes onto the end of `out`, growing it as needed.
  bool put(const std::uint8_t* data, std::size_t size, int flush, ByteBuffer& out) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    while (true) {
      if (out.used == out.capacity) out.grow(std::max<std::size_t>(2 * out.capacity, 1U << 16));
      z_.next_out = out.data.get() + out.used;
      z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.capacity - out.used, std::numeric_limits<uInt>::max()));
      const int rc = deflate(&z_, flush);
      out.used = static_cast<std::size_t>(z_.next_out - out.data.get());
      if (rc == Z_STREAM_ERROR) return false;
      if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out > 0) return true;
    }
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

// zlib's two header bytes for a 32 KiB window at `level`, as deflate writes them.
std::array<std::uint8_t, 2> zlib_header(int level) {
  const unsigned flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = ((Z_DEFLATED + ((MAX_WBITS - 8) << 4)) << 8) | (flags << 6);
  header += 31 - header % 31;
  return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

void put_be32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

// Writes one chunk (length, type, data, CRC).
Result<void> write_chunk(BufferedOutput& out, const char (&type)[5], std::span<const std::uint8_t> data,
                         const std::filesystem::path& path) {
  if (data.size() > PNG_UINT_31_MAX) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, "PNG chunk too large"));
  }
  std::array<std::uint8_t, 8> head{};
  put_be32(head.data(), static_cast<std::uint32_t>(data.size()));
  std::memcpy(head.data() + 4, type, 4);
  uLong crc = crc32(0, head.data() + 4, 4);
  if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());
  std::array<std::uint8_t, 4> tail{};
  put_be32(tail.data(), static_cast<std::uint32_t>(crc));
  for (const std::span<const std::uint8_t> piece : {std::span<const std::uint8_t>(head), data,
                                                   std::span<const std::uint8_t>(tail)}) {
    if (auto ok = out.write_all(piece); !ok) return std::unexpected(encoded_write_error(ok.error(), path));
  }
  return {};
}

struct PngBand {
  ByteBuffer bytes;                 // the band's deflate blocks (band 0: after the zlib header)
  std::uint32_t adler = 1;          // Adler-32 of the band's filtered rows
  std::uint64_t length = 0;         // bytes of filtered rows
};

struct PngBandJob {
  const PixelImage* image = nullptr;
  const std::uint8_t* pixels = nullptr;  // the image's samples as bytes
  const RowFeed* feed = nullptr;
  int level = 1;
  bool adaptive = true;
  std::uint32_t rows = 0;   // rows per band
  std::uint32_t count = 0;  // bands
};

// Filters and deflates band `index` of `job` into `band`.
Result<void> compress_png_band(const PngBandJob& job, std::uint32_t index, PngBand& band,
                               const std::filesystem::path& path) {
  const PixelImage& image = *job.image;
  const std::uint32_t first = index * job.rows;
  const std::uint32_t end = std::min(image.height, first + job.rows);
  if (job.feed != nullptr && !job.feed->wait_rows(end)) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, std::string(kRowFeedEnded)));
  }
  const std::size_t sample = layout_sample_bytes(image.layout);
  const std::size_t bpp = layout_channels(image.layout) * sample;
  const std::size_t n = std::size_t{image.width} * bpp;
  const std::uint8_t* pixels = job.pixels;
  // 16-bit rows are turned big-endian first; the first image row has zeros above.
  std::vector<std::uint8_t> above(n, 0);
  std::vector<std::uint8_t> current(sample == 2 ? n : 0);
  std::vector<std::uint8_t> filtered(n + 1);
  const auto big_endian = [&](std::uint32_t y, std::uint8_t* to) {
    const std::uint8_t* from = pixels + std::size_t{y} * n;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      to[i] = from[i + 1];
      to[i + 1] = from[i];
    }
  };
  const std::uint8_t* prev = above.data();
  if (first > 0) {
    if (sample == 2) {
      big_endian(first - 1, above.data());
    } else {
      prev = pixels + std::size_t{first - 1} * n;
    }
  }
  BandDeflater deflater(job.level, job.adaptive ? Z_FILTERED : Z_DEFAULT_STRATEGY);
  if (!deflater.ok()) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, "cannot start deflate"));
  }
  const std::size_t input = (n + 1) * (end - first);
  // Room for the zlib header, the band and the stream's Adler-32.
  band.bytes.grow(deflater.bound(input) + 64);
  if (index == 0) {
    const auto header = zlib_header(job.level);
    std::memcpy(band.bytes.data.get(), header.data(), header.size());
    band.bytes.used = header.size();
  }
  std::uint32_t adler = adler32(0, nullptr, 0);
  for (std::uint32_t y = first; y < end; ++y) {
    const std::uint8_t* cur = pixels + std::size_t{y} * n;
    if (sample == 2) {
      big_endian(y, current.data());
      cur = current.data();
    }
    int type = 0;
    if (job.adaptive) {
      const std::array<std::uint64_t, 5> sums = filter_sums(cur, prev, n, bpp);
      type = static_cast<int>(std::min_element(sums.begin(), sums.end()) - sums.begin());
    }
    filter_row(type, cur, prev, n, bpp, filtered.data());
    adler = adler32_z(adler, filtered.data(), filtered.size());
    const int flush = y + 1 < end ? Z_NO_FLUSH : index + 1 == job.count ? Z_FINISH : Z_SYNC_FLUSH;
    if (!deflater.put(filtered.data(), filtered.size(), flush, band.bytes)) {
      return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, "deflate failed"));
    }
    if (sample == 2) {
      std::swap(above, current);
      prev = above.data();
    } else {
      prev = cur;
    }
  }
  band.adler = static_cast<std::uint32_t>(adler);
  band.length = input;
  // Its rows and the row above them, which the band before reads too.
  retire_rows(job.feed, first > 0 ? first - 1 : 0, end);
  return {};
}

// The IDAT chunks and IEND of an image whose header libpng wrote.
Result<void> write_png_bands(BufferedOutput& out, const PngBandJob& job, const std::filesystem::path& path) {
  std::vector<PngBand> bands(job.count);
  uLong adler = adler32(0, nullptr, 0);
  // The last row of every band is also the row above the next band's first.
  if (job.feed != nullptr) {
    for (std::uint32_t index = 1; index < job.count; ++index) job.feed->add_reader(index * job.rows - 1);
  }
  const auto compress_band = [&](std::uint32_t index) { return compress_png_band(job, index, bands[index], path); };
  const auto write_band = [&](std::uint32_t index) -> Result<void> {
    PngBand& band = bands[index];
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
    if (index + 1 == job.count) {
      if (band.bytes.capacity - band.bytes.used < 4) band.bytes.grow(band.bytes.used + 4);
      put_be32(band.bytes.data.get() + band.bytes.used, static_cast<std::uint32_t>(adler));
      band.bytes.used += 4;
    }
    Result<void> written = write_chunk(out, "IDAT", band.bytes.bytes(), path);
    band.bytes = ByteBuffer{};
    return written;
  };
  QV_TRY(run_bands(job.count, compress_band, write_band));
  return write_chunk(out, "IEND", {}, path);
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
  const int level = std::clamp(settings.compression_level, 0, 9);
  const int filters = settings.adaptive_filters ? PNG_ALL_FILTERS : PNG_FILTER_NONE;
  const PngBandPlan plan = plan_png_bands(image.width, image.height, stride / std::max<std::uint32_t>(image.width, 1));
  const bool banded = plan.count > 0;
  bool icc_written = false;
  bool feed_ended = false;
  const bool ok = info != nullptr &&
                  (banded ? write_png_header(png, info, &image, &icc, &icc_written, level, filters)
                          : write_png_rows(png, info, &image, rows, stride, &icc, &icc_written, level, filters, feed,
                                           &feed_ended));
  png_destroy_write_struct(&png, &info);
  if (feed_ended) return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, std::string(kRowFeedEnded)));
  if (!ok) {
    CodecError error{ctx.io ? CodecErrorClass::Io : CodecErrorClass::Other, ctx.message, ctx.io};
    return std::unexpected(error_from_codec(error, ErrorKind::EncodeFailed, "encode output", path));
  }
  if (banded) {
    QV_TRY(write_png_bands(out, PngBandJob{&image, rows, feed, level, settings.adaptive_filters, plan.rows, plan.count}, path));
  }
  if (!icc) {
    return IccOutcome::None;
  }
  return icc_written ? IccOutcome::Preserved : IccOutcome::Dropped;
}

}  // namespace quorvanta::core
