/*
 * Writes a decoded image back in its own format, with run_compress choosing the branch by format
 * name. PNG first tries an indexed encoding and falls back to the library encoder, JPEG and WebP
 * go through with_encoder, and TIFF is laid out by hand. The hand-written paths compress their
 * rows with zlib_stream before building the container, because chunk lengths and strip offsets
 * depend on the compressed size. Output passes through imagetools_limited_write, and failures come
 * back as core::Error values.
 */
#include "engines/imagetools/compress.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "core/imaging/image_encoders.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

// The detail run_compress returns for a format that is none of tiff, png, jpg and webp.
constexpr std::string_view kNotAvailable = "HEIC compression and metadata removal are not available yet.";

core::Error process(const std::filesystem::path& path, std::string detail) {
  return imagetools_error_owned(core::ErrorKind::EncodeFailed, kProcessImageTool, path, std::move(detail));
}

// Checks the deadline before reporting, so a job past its time returns that error and does not
// report another Encode stage.
core::Result<void> encode_step(core::JobContext& job) {
  QV_TRY(core::check_job_deadline(job));
  return core::job_report_stage(job, core::JobStage::Encode);
}

// An Error from a failed write, or the plain text of an I/O failure.
core::Error io_failure(const core::IoError& io, const std::filesystem::path& path, std::string_view prefix) {
  // A carried error leaves as it is and keeps its own kind; process would turn it into
  // EncodeFailed.
  if (auto carried = core::error_in_io_error(io)) return std::move(*carried);
  return process(path, prefix.empty() ? io.message() : fmt::format("{}: {}", prefix, io.message()));
}

// Writes the rows given by `row` (each `row_bytes` long, `prefix` bytes
// before each) as one zlib stream at level 9 into the bounded writer.
core::Result<std::vector<std::uint8_t>> zlib_stream(core::JobContext& job, const std::filesystem::path& path,
                                                    std::uint32_t rows, std::size_t row_bytes, bool filter_byte,
                                                    const std::function<const std::uint8_t*(std::uint32_t)>& row) {
  return imagetools_limited_write(job, path, [&](core::BufferedOutput& out) -> core::Result<void> {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) return std::unexpected(process(path, "zlib could not start"));
    std::array<std::uint8_t, 65536> buffer{};
    // Hands the current input to deflate and drains the output. A completely filled buffer means
    // more may be pending, so the loop runs again; once space is left over, the input is used up
    // or, with Z_FINISH, the stream is complete. The caller can therefore point next_in at the
    // next row as soon as this returns.
    const auto pump = [&](int flush) -> core::Result<void> {
      do {
        z.next_out = buffer.data();
        z.avail_out = buffer.size();
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) return std::unexpected(process(path, "zlib stream error"));
        const std::size_t produced = buffer.size() - z.avail_out;
        if (auto ok = out.write_all({buffer.data(), produced}); !ok) {
          return std::unexpected(io_failure(ok.error(), path, ""));
        }
      } while (z.avail_out == 0);
      return {};
    };
    // Failures are kept in `result` and leave the loop by break, not by return, so that a failed
    // row still reaches deflateEnd and zlib's state is freed.
    core::Result<void> result;
    static constexpr std::uint8_t kNone = 0;
    for (std::uint32_t y = 0; y < rows && result; ++y) {
      // Rows 0, 64, 128 and so on check the deadline, which bounds the work between checks without
      // the cost of one per row.
      if (y % 64 == 0) result = core::check_job_deadline(job);
      if (!result) break;
      // A PNG row starts with its filter type, and 0 means the samples follow unfiltered. The TIFF
      // strip and the ICC profile pass false, since an extra byte would shift their data.
      if (filter_byte) {
        z.next_in = const_cast<Bytef*>(&kNone);
        z.avail_in = 1;
        result = pump(Z_NO_FLUSH);
        if (!result) break;
      }
      z.next_in = const_cast<Bytef*>(row(y));
      z.avail_in = static_cast<uInt>(row_bytes);
      result = pump(Z_NO_FLUSH);
    }
    // Z_FINISH writes out what deflate still holds, along with the stream's trailer; without it
    // the stream would be cut short.
    if (result) result = pump(Z_FINISH);
    deflateEnd(&z);
    return result;
  });
}

// Most significant byte first, as PNG stores integers: 258 becomes 0, 0, 1, 2.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Writes length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data, so it starts with the type and is extended part by part. Several parts form one chunk
// without being joined in memory, and no parts gives length 0, as for IEND. `type` must be exactly
// four characters, because the CRC reads four and the header copies them all.
core::IoResult<void> write_chunk(core::BufferedOutput& out, std::string_view type,
                                 std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::size_t length = 0;
  for (const auto& part : parts) length += part.size();
  std::vector<std::uint8_t> head;
  put_be32(head, static_cast<std::uint32_t>(length));
  head.insert(head.end(), type.begin(), type.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  QV_TRY(out.write_all(head));
  for (const auto& part : parts) {
    crc = crc32_z(crc, part.data(), part.size());
    QV_TRY(out.write_all(part));
  }
  std::vector<std::uint8_t> tail;
  put_be32(tail, static_cast<std::uint32_t>(crc));
  return out.write_all(tail);
}

// The palette attempt: none when more than 256 colours occur.
core::Result<std::optional<std::vector<std::uint8_t>>> palette_png(const core::SourceImage& image,
                                                                   core::JobContext& job,
                                                                   const std::filesystem::path& path) {
  // Four bytes a pixel whatever the source layout, so grey and colour images share the loop below.
  const core::PixelImage rgba = core::convert_layout(image.pixels, core::PixelLayout::Rgba8);
  const std::uint32_t w = rgba.width;
  const std::uint32_t h = rgba.height;
  std::vector<std::uint8_t> indices(std::size_t{w} * h);
  std::unordered_map<std::uint32_t, std::uint8_t> map;
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> alpha;
  const std::uint8_t* px = rgba.bytes().data();
  for (std::uint32_t y = 0; y < h; ++y) {
    QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      const std::uint8_t* p = px + i * 4;
      // Alpha is part of the key, so one colour at two opacities takes two palette entries. The
      // bytes 255, 0, 128, 64 give 0xFF008040.
      const std::uint32_t key = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
      auto found = map.find(key);
      if (found == map.end()) {
        // Indices are one byte wide, so the 257th distinct colour ends the attempt. The empty
        // optional is not an error: run_compress goes on to the ordinary encoder.
        if (map.size() == 256) return std::optional<std::vector<std::uint8_t>>();
        // The size is read before the insert, so the first colour gets index 0 and the 256th gets
        // 255. Palette and alpha grow in the same step and stay aligned with these indices.
        found = map.emplace(key, static_cast<std::uint8_t>(map.size())).first;
        palette.insert(palette.end(), {p[0], p[1], p[2]});
        alpha.push_back(p[3]);
      }
      indices[i] = found->second;
    }
  }
  const std::vector<std::uint8_t> data = QV_TRY(zlib_stream(
      job, path, h, w, true, [&](std::uint32_t y) { return indices.data() + std::size_t{y} * w; }));
  std::vector<std::uint8_t> icc_stream;
  if (image.icc) {
    const std::vector<std::uint8_t>& icc = *image.icc;
    // The whole profile is compressed as a single row. Without a profile `icc_stream` stays empty,
    // which makes the chunk writer leave out iCCP.
    icc_stream = QV_TRY(zlib_stream(job, path, 1, icc.size(), false, [&](std::uint32_t) { return icc.data(); }));
  }
  // Holds spans, not copies, so the vectors above must stay alive and unchanged until the write
  // below is done.
  PalettePng png{w, h, icc_stream, palette, alpha, data};
  auto file = imagetools_limited_write(job, path, [&](core::BufferedOutput& out) -> core::Result<void> {
    if (auto ok = compress_write_png_chunks(out, png); !ok) {
      if (auto carried = core::error_in_io_error(ok.error())) return std::unexpected(std::move(*carried));
      return std::unexpected(process(path, fmt::format("encode palette PNG: {}", ok.error().message())));
    }
    return {};
  });
  if (!file) return std::unexpected(std::move(file).error());
  QV_TRY(core::job_report_stage(job, core::JobStage::Encode));
  return std::optional<std::vector<std::uint8_t>>(std::move(*file));
}

// One directory field before layout. `count` is the number of values of `type`, not of bytes;
// whether `value` sits inside the directory or after it is decided later by its byte length.
struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 3 SHORT, 4 LONG, 7 UNDEFINED
  std::uint32_t count;
  std::vector<std::uint8_t> value;  // little-endian
};

void le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Least significant byte first, to match the 'II' header: 258 becomes 2, 1, 0, 0.
void le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Repeats one value `count` times, for fields that need an entry per channel. Three channels of 8
// bits give 8, 0, 8, 0, 8, 0, which is six bytes and so no longer fits inside the field.
TiffEntry short_entry(std::uint16_t tag, std::uint32_t count, std::uint16_t value) {
  TiffEntry e{tag, 3, count, {}};
  for (std::uint32_t i = 0; i < count; ++i) le16(e.value, value);
  return e;
}
TiffEntry long_entry(std::uint16_t tag, std::uint32_t value) {
  TiffEntry e{tag, 4, 1, {}};
  le32(e.value, value);
  return e;
}

// Lays the file out as header, one directory, the longer field values, then a single strip with
// all rows. The strip is compressed first because its length is itself a field.
core::Result<std::vector<std::uint8_t>> deflate_tiff(const core::SourceImage& image, core::JobContext& job,
                                                     const std::filesystem::path& path) {
  const core::PixelImage& pixels = image.pixels;
  const std::uint32_t spp = core::layout_channels(pixels.layout);
  const std::uint32_t sample_bytes = core::layout_sample_bytes(pixels.layout);
  const bool is_float = pixels.layout == core::PixelLayout::Rgb32F || pixels.layout == core::PixelLayout::Rgba32F;
  const std::size_t row_bytes = std::size_t{pixels.width} * spp * sample_bytes;
  const auto* raw = std::visit(
      [](const auto& samples) { return reinterpret_cast<const std::uint8_t*>(samples.data()); }, pixels.samples);
  const std::vector<std::uint8_t> strip = QV_TRY(zlib_stream(
      job, path, pixels.height, row_bytes, false, [&](std::uint32_t y) { return raw + row_bytes * y; }));

  // Tag 273, the strip offset, is entered as 0 because it depends on the final set of fields. Its
  // four bytes are already counted, so filling it in later moves nothing.
  std::vector<TiffEntry> entries = {
      long_entry(256, pixels.width),
      long_entry(257, pixels.height),
      short_entry(258, spp, static_cast<std::uint16_t>(8 * sample_bytes)),
      short_entry(259, 1, 8),
      short_entry(262, 1, core::layout_is_grey(pixels.layout) ? 1 : 2),
      long_entry(273, 0),
      short_entry(277, 1, static_cast<std::uint16_t>(spp)),
      long_entry(278, pixels.height),
      long_entry(279, static_cast<std::uint32_t>(strip.size())),
      short_entry(284, 1, 1),
      short_entry(339, spp, is_float ? 3 : 1),
  };
  if (core::layout_has_alpha(pixels.layout)) entries.push_back(short_entry(338, 1, 2));
  if (image.icc) {
    entries.push_back(TiffEntry{34675, 7, static_cast<std::uint32_t>(image.icc->size()), *image.icc});
  }
  // TIFF wants its tags in ascending order, and 338 is appended above after 339.
  std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  const std::uint64_t n = entries.size();
  // 8 header bytes, a 2-byte field count, 12 bytes a field and a 4-byte link to the next
  // directory. The 11 basic fields give 8 + 2 + 132 + 4 = 146. An 8-bit RGB image without a
  // profile adds two 6-byte values, for tags 258 and 339, so its strip starts at 158.
  const std::uint64_t values_at = 8 + 2 + 12 * n + 4;
  std::uint64_t value_area = 0;
  for (const TiffEntry& e : entries) {
    // Odd lengths are padded to keep the offsets even. The sum must follow the same rule as the
    // write loop below, or the strip offset would point to the wrong byte.
    if (e.value.size() > 4) value_area += e.value.size() + (e.value.size() % 2);
  }
  const std::uint64_t strip_offset = values_at + value_area;
  // Has to run before the offset is narrowed to 32 bits. The strip length was already narrowed for
  // its field, and returning here keeps a truncated length from being written.
  if (strip_offset > 0xFFFFFFFFULL || strip.size() > 0xFFFFFFFFULL) {
    return std::unexpected(process(path, "TIFF offset exceeds 32 bits"));
  }
  for (TiffEntry& e : entries) {
    if (e.tag == 273) {
      e.value.clear();
      le32(e.value, static_cast<std::uint32_t>(strip_offset));
    }
  }
  std::vector<std::uint8_t> head = {'I', 'I', 42, 0, 8, 0, 0, 0};
  le16(head, static_cast<std::uint16_t>(n));
  std::vector<std::uint8_t> values;
  for (const TiffEntry& e : entries) {
    le16(head, e.tag);
    le16(head, e.type);
    le32(head, e.count);
    if (e.value.size() <= 4) {
      std::vector<std::uint8_t> inline_value = e.value;
      inline_value.resize(4, 0);
      head.insert(head.end(), inline_value.begin(), inline_value.end());
    } else {
      // The size before the append is this value's distance from the start of the value area.
      le32(head, static_cast<std::uint32_t>(values_at + values.size()));
      values.insert(values.end(), e.value.begin(), e.value.end());
      if (e.value.size() % 2 != 0) values.push_back(0);
    }
  }
  // A link of 0 marks this directory as the last one.
  le32(head, 0);
  auto file = imagetools_limited_write(job, path, [&](core::BufferedOutput& out) -> core::Result<void> {
    for (std::span<const std::uint8_t> part : {std::span<const std::uint8_t>(head), std::span<const std::uint8_t>(values),
                                              std::span<const std::uint8_t>(strip)}) {
      if (auto ok = out.write_all(part); !ok) {
        if (auto carried = core::error_in_io_error(ok.error())) return std::unexpected(std::move(*carried));
        return std::unexpected(process(path, fmt::format("encode Deflate TIFF: {}", ok.error().message())));
      }
    }
    return {};
  });
  if (!file) return std::unexpected(std::move(file).error());
  QV_TRY(core::job_report_stage(job, core::JobStage::Encode));
  return file;
}

// Runs one library encoder against the bounded writer. The encoder's IccOutcome is dropped, so the
// caller learns of success or failure alone.
core::Result<std::vector<std::uint8_t>> with_encoder(
    core::JobContext& job, const std::filesystem::path& path,
    const std::function<core::Result<core::IccOutcome>(core::BufferedOutput&)>& encode) {
  auto bytes = imagetools_limited_write(job, path, [&](core::BufferedOutput& out) -> core::Result<void> {
    auto done = encode(out);
    if (!done) return std::unexpected(std::move(done).error());
    return {};
  });
  if (!bytes) {
    core::Error error = std::move(bytes).error();
    // Cancellation keeps its kind, so callers can tell it from a failed encode. Other errors are
    // rebuilt as EncodeFailed and keep just their detail text.
    if (error.kind == core::ErrorKind::Cancelled) return std::unexpected(std::move(error));
    return std::unexpected(process(path, fmt::format("encode image: {}", error.detail)));
  }
  QV_TRY(encode_step(job));
  return bytes;
}

}  // namespace

core::IoResult<void> compress_write_png_chunks(core::BufferedOutput& out, const PalettePng& png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  QV_TRY(out.write_all(kSignature));
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, png.width);
  put_be32(ihdr, png.height);
  // Bit depth 8, colour type 3 for palette, and zeros for compression, filter method and no
  // interlacing. With the two sizes this makes the 13 bytes of an IHDR.
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
  QV_TRY(write_chunk(out, "IHDR", {ihdr}));
  if (!png.icc.empty()) {
    // A profile name with its terminating zero, then compression method 0 for zlib. PNG wants iCCP
    // before PLTE, and tRNS between PLTE and IDAT, so the order of these writes matters.
    static constexpr std::uint8_t kName[] = {'I', 'C', 'C', 0, 0};
    QV_TRY(write_chunk(out, "iCCP", {kName, png.icc}));
  }
  QV_TRY(write_chunk(out, "PLTE", {png.palette}));
  // Decoders treat palette entries without a tRNS value as opaque, so leaving the chunk out of an
  // opaque image changes nothing.
  if (std::any_of(png.alpha.begin(), png.alpha.end(), [](std::uint8_t a) { return a < 255; })) {
    QV_TRY(write_chunk(out, "tRNS", {png.alpha}));
  }
  QV_TRY(write_chunk(out, "IDAT", {png.data}));
  return write_chunk(out, "IEND", {});
}

core::Result<std::vector<std::uint8_t>> run_compress(const core::SourceImage& image, std::uint8_t quality,
                                                     core::JobContext& job, const std::filesystem::path& path) {
  QV_TRY(encode_step(job));
  const std::string_view format = image.format.as_str();
  core::IccProfile icc;
  if (image.icc) icc = std::span<const std::uint8_t>(*image.icc);
  const core::PixelImage& pixels = image.pixels;
  if (format == "tiff") return deflate_tiff(image, job, path);
  if (format == "png") {
    // Wider samples skip the palette attempt, because its conversion to Rgba8 would cost them
    // precision.
    if (core::layout_sample_bytes(pixels.layout) == 1) {
      auto indexed = QV_TRY(palette_png(image, job, path));
      if (indexed) return std::move(*indexed);
    }
    // PNG has no floating-point samples, so float layouts become 16-bit. For the others `widened`
    // stays an empty image and is not read.
    const bool is_float = pixels.layout == core::PixelLayout::Rgb32F || pixels.layout == core::PixelLayout::Rgba32F;
    const core::PixelImage widened =
        is_float ? core::convert_layout(pixels, core::layout_has_alpha(pixels.layout) ? core::PixelLayout::Rgba16
                                                                                        : core::PixelLayout::Rgb16)
                 : core::PixelImage{};
    return with_encoder(job, path, [&](core::BufferedOutput& out) {
      return core::encode_png(out, is_float ? widened : pixels, icc, path, core::PngSettings{9, true});
    });
  }
  if (format == "jpg") {
    const core::PixelImage rgb =
        pixels.layout == core::PixelLayout::Rgb8 ? core::PixelImage{} : core::convert_layout(pixels, core::PixelLayout::Rgb8);
    return with_encoder(job, path, [&](core::BufferedOutput& out) {
      return core::encode_jpeg(out, quality, pixels.layout == core::PixelLayout::Rgb8 ? pixels : rgb, icc, path);
    });
  }
  if (format == "webp") {
    // Grey layouts are expanded to their colour counterparts, with alpha kept for La8; other
    // layouts go to the encoder unchanged.
    const bool widen = pixels.layout == core::PixelLayout::L8 || pixels.layout == core::PixelLayout::La8;
    const core::PixelImage colour =
        widen ? core::convert_layout(pixels, pixels.layout == core::PixelLayout::L8 ? core::PixelLayout::Rgb8
                                                                                     : core::PixelLayout::Rgba8)
              : core::PixelImage{};
    return with_encoder(job, path,
                        [&](core::BufferedOutput& out) { return core::encode_webp(out, widen ? colour : pixels, icc, path); });
  }
  return std::unexpected(process(path, std::string(kNotAvailable)));
}

}  // namespace quorvanta::engines::imagetools
