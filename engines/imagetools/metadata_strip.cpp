/*
 * Produces a copy of one image without its metadata, by a route that depends on the decoded
 * format. strip_image_metadata decodes the source on each route, even when the compressed data is
 * merely filtered, because the output description carries the pixels and ICC profile. The filters
 * work on the original bytes, while run_compress works on the decoded image; rebuild_oriented_png
 * joins the results of both. An error at any step returns before write_image_output is reached.
 */
#include "engines/imagetools/metadata_strip.h"

#include <cstring>
#include <optional>

#include "core/imaging/jpeg_metadata.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/compress.h"
#include "engines/imagetools/image_output.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

core::Error process(const std::filesystem::path& path, std::string_view detail) {
  return imagetools_error(core::ErrorKind::EncodeFailed, kProcessImageTool, path, detail);
}
core::Error unsafe(const std::filesystem::path& path) { return process(path, kUnsafeRewrite); }

// Called once per chunk by the PNG filter and passed as a callback to the JPEG one, so a long file
// is stopped at the deadline part way. The fraction is fixed and does not grow with the position.
core::Result<void> step(core::JobContext& job) {
  QV_TRY(core::check_job_deadline(job));
  core::job_report_fraction(job, core::JobStage::Transform, 0.40F);
  return {};
}

// Does no bounds check; callers make sure that at + 1 lies inside the bytes.
std::uint16_t read16(std::span<const std::uint8_t> b, TiffByteOrder order, std::size_t at) {
  return order == TiffByteOrder::Little ? static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8))
                                        : static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

}  // namespace

core::Result<TiffByteOrder> read_tiff_header(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  if (bytes.size() < 4 || bytes[0] != bytes[1] || (bytes[0] != 'I' && bytes[0] != 'M')) {
    return std::unexpected(unsafe(path));
  }
  const TiffByteOrder order = bytes[0] == 'I' ? TiffByteOrder::Little : TiffByteOrder::Big;
  if (read16(bytes, order, 2) != 42) return std::unexpected(unsafe(path));
  return order;
}

core::Result<std::uint32_t> read_tiff_u32(std::span<const std::uint8_t> bytes, TiffByteOrder order,
                                          std::uint64_t offset, const std::filesystem::path& path) {
  // Testing the offset first keeps the subtraction from wrapping, and comparing the remainder
  // avoids a sum that could overflow for a large offset.
  if (offset > bytes.size() || bytes.size() - offset < 4) return std::unexpected(unsafe(path));
  const auto at = static_cast<std::size_t>(offset);
  if (order == TiffByteOrder::Little) {
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
  }
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

core::Result<core::SourceImage> decode_single_page_source(std::span<const std::uint8_t> bytes,
                                                          const core::IntakeRecord& input, core::JobContext& job,
                                                          std::string_view multi_page) {
  if (!input.format) return std::unexpected(unsafe(input.path));
  if (input.format->as_str() == "tiff") {
    const TiffByteOrder order = QV_TRY(read_tiff_header(bytes, input.path));
    if (bytes.size() < 8) return std::unexpected(unsafe(input.path));
    const std::uint64_t ifd = QV_TRY(read_tiff_u32(bytes, order, 4, input.path));
    if (ifd + 2 > bytes.size()) return std::unexpected(unsafe(input.path));
    const std::uint64_t count = read16(bytes, order, static_cast<std::size_t>(ifd));
    // The link to the next directory follows the 12-byte entries: with the directory at 8 and 10
    // entries it is read at 130. The check comes before the decode, so a multi-page file is
    // refused without decoding a page.
    const std::uint32_t next = QV_TRY(read_tiff_u32(bytes, order, ifd + 2 + 12 * count, input.path));
    if (next != 0) return std::unexpected(process(input.path, multi_page));
  }
  return sniff_and_decode_image(bytes, input, job, false);
}

core::Result<std::vector<std::uint8_t>> strip_jpeg_segments(std::span<const std::uint8_t> b,
                                                            const std::filesystem::path& path, core::JobContext& job) {
  std::optional<std::vector<std::uint8_t>> stripped =
      QV_TRY(core::jpeg_without_metadata(b, core::JpegOrientationTag::Keep, [&] { return step(job); }));
  // An empty optional is a refusal without an error of its own, so it gets the malformed-metadata
  // sentence here.
  if (!stripped) return std::unexpected(unsafe(path));
  return std::move(*stripped);
}

core::Result<std::vector<std::uint8_t>> filter_png_chunks(std::span<const std::uint8_t> b,
                                                          const std::filesystem::path& path, core::JobContext& job) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() <= 7 || std::memcmp(b.data(), kSignature, 8) != 0) return std::unexpected(unsafe(path));
  std::vector<std::uint8_t> out(b.begin(), b.begin() + 8);
  std::size_t at = 8;
  while (at < b.size()) {
    QV_TRY(step(job));
    if (b.size() - at < 8) return std::unexpected(unsafe(path));
    const std::uint64_t length = (std::uint64_t{b[at]} << 24) | (std::uint64_t{b[at + 1]} << 16) |
                                 (std::uint64_t{b[at + 2]} << 8) | b[at + 3];
    if (length + 12 > b.size() - at) return std::unexpected(unsafe(path));
    const std::string_view type(reinterpret_cast<const char*>(b.data() + at + 4), 4);
    // acTL starts with a lower-case letter and would be dropped below like other ancillary chunks,
    // quietly turning an animation into a still image. It is therefore refused first.
    if (type == "acTL") {
      return std::unexpected(process(path, "Animated PNG metadata removal is not supported safely yet."));
    }
    // A capital first letter marks a critical PNG chunk, needed to read the image, so those are
    // all kept. Of the ancillary ones, just those for colour, pixel density and transparency stay.
    const bool keep = (type[0] >= 'A' && type[0] <= 'Z') || type == "cHRM" || type == "gAMA" || type == "iCCP" ||
                      type == "pHYs" || type == "sRGB" || type == "tRNS";
    const auto end = at + static_cast<std::size_t>(length) + 12;
    // The range covers length, type, data and CRC, so a kept chunk needs no new checksum.
    if (keep) out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
    // Returning at IEND drops whatever follows it in the source. A file that ends without IEND
    // falls out of the loop and is refused.
    if (type == "IEND") return out;
  }
  return std::unexpected(unsafe(path));
}

// The pixel data comes from the re-encoded file, since the orientation is already in its pixels;
// the source gives only the chunks picked out below.
core::Result<std::vector<std::uint8_t>> rebuild_oriented_png(std::span<const std::uint8_t> source,
                                                             std::span<const std::uint8_t> encoded,
                                                             const std::filesystem::path& path, core::JobContext& job) {
  const std::vector<std::uint8_t> filtered = QV_TRY(filter_png_chunks(source, path, job));
  if (encoded.size() < 33) return std::unexpected(unsafe(path));
  // The signature takes 8 bytes and IHDR 25, so the first 33 bytes end right after IHDR. Colour
  // chunks have to come before the image data, which makes this the place to insert them.
  std::vector<std::uint8_t> out(encoded.begin(), encoded.begin() + 33);
  // The lengths were checked by filter_png_chunks, which built this buffer, so they are read here
  // without another test.
  for (std::size_t at = 8; at + 12 <= filtered.size();) {
    const std::size_t length = (std::size_t{filtered[at]} << 24) | (std::size_t{filtered[at + 1]} << 16) |
                               (std::size_t{filtered[at + 2]} << 8) | filtered[at + 3];
    const std::string_view type(reinterpret_cast<const char*>(filtered.data() + at + 4), 4);
    if (type == "cHRM" || type == "gAMA" || type == "pHYs" || type == "sRGB") {
      out.insert(out.end(), filtered.begin() + static_cast<std::ptrdiff_t>(at),
                 filtered.begin() + static_cast<std::ptrdiff_t>(at + length + 12));
    }
    at += length + 12;
  }
  out.insert(out.end(), encoded.begin() + 33, encoded.end());
  return out;
}

core::Result<core::StagedFileOutput> strip_image_metadata(const core::IntakeRecord& input, core::JobContext& job) {
  // A record without a format gives an empty name here and is refused later by
  // decode_single_page_source.
  const std::string_view format = input.format ? input.format->as_str() : std::string_view();
  if (format == "heic") return std::unexpected(process(input.path, "HEIC metadata removal is not available yet."));
  const std::vector<std::uint8_t> bytes = QV_TRY(imagetools_read_source(input, job));
  core::SourceImage image = QV_TRY(decode_single_page_source(bytes, input, job));
  QV_TRY(imagetools_check_decode_budget(image, input));
  if (image.ignored_pages != 0) return std::unexpected(process(input.path, kMultiPageTiff));
  const std::string_view decoded = image.format.as_str();
  std::vector<std::uint8_t> result;
  if (decoded == "jpg") {
    result = QV_TRY(strip_jpeg_segments(bytes, input.path, job));
  } else if (decoded == "png" && image.orientation_applied) {
    const std::vector<std::uint8_t> encoded = QV_TRY(run_compress(image, 95, job, input.path));
    result = QV_TRY(rebuild_oriented_png(bytes, encoded, input.path, job));
  } else if (decoded == "png") {
    result = QV_TRY(filter_png_chunks(bytes, input.path, job));
  } else if (decoded == "webp" || decoded == "tiff") {
    result = QV_TRY(run_compress(image, 95, job, input.path));
  } else {
    return std::unexpected(process(input.path, "HEIC metadata removal is not available yet."));
  }
  // Added only once a route has produced its bytes, so a refused file never reports removed
  // metadata.
  core::add_report_note(job, core::ReportNoteCode::MetadataDropped, "Removed metadata; kept orientation and color profile.");
  bool oriented = image.orientation_applied;
  if (decoded == "jpg") oriented = false;
  // A JPEG keeps its orientation as a tag: the validator compares the upright
  // decode of the output with the upright source.
  ImageOutputDescription description{std::move(image.pixels), std::move(image.icc), std::string(decoded),
                                     image.ignored_pages, oriented};
  return write_image_output(input, std::move(description), std::move(result), true, true, job);
}

}  // namespace quorvanta::engines::imagetools
