/*
 * Finds an image's size and transparency as cheaply as the file allows. The start of the file is
 * read into memory, a parser for the record's format takes the size and an alpha hint from the
 * header, and pixels are decoded only when that hint is set and the image is small enough. A file
 * that can't be read or parsed comes back as not probed, while one that is too large or fails to
 * decode keeps its size and counts as undetermined.
 */
#include "desktop/inputs/transparency_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <span>
#include <vector>

#include "core/imaging/pixel_image.h"
#include "core/imaging/source_decoders.h"

namespace quorvanta::desktop::inputs {
namespace {

constexpr std::size_t kReadLimit = 2'097'152;
constexpr std::uint32_t kMaxSide = 16384;
constexpr std::uint64_t kMaxDecodeAlloc = 16'777'216;
// Equals 1024 x 1024: an image of that size is still scanned, one of 1025 x 1024 is not.
constexpr std::uint64_t kMaxScannedPixels = 1'048'576;

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool alpha = false;
};

// These byte readers check no bounds; each caller makes sure beforehand that the bytes are there.
// PNG stores numbers big-endian, WebP little-endian.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8);
}
std::uint32_t le24(const std::vector<std::uint8_t>& b, std::size_t at) {
  return le16(b, at) | (std::uint32_t{b[at + 2]} << 16);
}

std::optional<Header> png_header(const std::vector<std::uint8_t>& b) {
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes are the signature (8) and the whole IHDR chunk: length (4), type (4), data (13) and
  // checksum (4). All fixed offsets below lie within them.
  if (b.size() < 33 || !std::equal(std::begin(kSignature), std::end(kSignature), b.begin())) {
    return std::nullopt;
  }
  if (b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return std::nullopt;
  const std::uint8_t colour = b[25];
  // Colour types 4 and 6 are grey and RGB with an alpha channel.
  Header header{be32(b, 16), be32(b, 20), colour == 4 || colour == 6};
  // Grey, RGB and palette images carry transparency in a tRNS chunk, which
  // comes before the image data (logos and icons are mostly palette PNGs).
  if (!header.alpha && (colour == 0 || colour == 2 || colour == 3)) {
    for (std::size_t at = 8; at + 8 <= b.size();) {
      const std::uint32_t length = be32(b, at);
      const std::string_view type(reinterpret_cast<const char*>(&b[at + 4]), 4);
      if (type == "IDAT" || type == "IEND") break;
      if (type == "tRNS") {
        header.alpha = true;
        break;
      }
      // A length beyond the bytes read can't lead to another chunk here, so the walk ends.
      if (length > b.size()) break;
      // Length, type and checksum add 12 bytes to the data: IHDR at 8 with length 13 leads to the
      // next chunk at 33.
      at += std::size_t{12} + length;
    }
  }
  return header;
}

std::optional<Header> jpeg_header(const std::vector<std::uint8_t>& b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (at + 9 < b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = b[at + 1];
    // A marker may be preceded by extra 0xFF fill bytes, so the walk moves one byte and looks
    // again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = (std::size_t{b[at + 2]} << 8) | b[at + 3];
    // C0 to CF are the frame headers that hold the size, except C4 (Huffman tables), C8 (reserved)
    // and CC (arithmetic coding tables).
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                     marker != 0xCC;
    if (sof) {
      const std::uint32_t height = (std::uint32_t{b[at + 5]} << 8) | b[at + 6];
      const std::uint32_t width = (std::uint32_t{b[at + 7]} << 8) | b[at + 8];
      // JPEG has no alpha channel, so the probe answers opaque without decoding.
      return Header{width, height, false};
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 leads
    // to 20.
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<Header> webp_header(const std::vector<std::uint8_t>& b) {
  // 30 bytes cover the furthest read of all three chunk kinds, byte 29.
  if (b.size() < 30 || b[0] != 'R' || b[1] != 'I' || b[2] != 'F' || b[3] != 'F' || b[8] != 'W' ||
      b[9] != 'E' || b[10] != 'B' || b[11] != 'P') {
    return std::nullopt;
  }
  const std::string_view chunk(reinterpret_cast<const char*>(&b[12]), 4);
  if (chunk == "VP8X") {
    // The canvas size is stored less one in 24 bits each, so 1919 means 1920.
    return Header{le24(b, 24) + 1, le24(b, 27) + 1, (b[20] & 0x10) != 0};
  }
  if (chunk == "VP8L") {
    if (b[20] != 0x2f) return std::nullopt;
    // From the lowest bit up: 14 bits of width less one, 14 bits of height less one, then the
    // alpha flag.
    const std::uint32_t bits = static_cast<std::uint32_t>(b[21]) | (std::uint32_t{b[22]} << 8) |
                               (std::uint32_t{b[23]} << 16) | (std::uint32_t{b[24]} << 24);
    return Header{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, ((bits >> 28) & 1) != 0};
  }
  if (chunk == "VP8 ") {
    if (b[23] != 0x9d || b[24] != 0x01 || b[25] != 0x2a) return std::nullopt;
    // The upper two bits of each field are a scaling hint, so the mask keeps the 14 bits of size,
    // stored here without the offset of one.
    return Header{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF, false};
  }
  return std::nullopt;
}

bool any_translucent(const core::PixelImage& image) {
  const core::PixelImage rgba = core::convert_layout(image, core::PixelLayout::Rgba8);
  const auto& bytes = rgba.bytes();
  // Alpha is the fourth byte of each RGBA pixel, and the first one below 255 settles the answer.
  for (std::size_t i = 3; i < bytes.size(); i += 4) {
    if (bytes[i] < 255) return true;
  }
  return false;
}

}  // namespace

TransparencyProbe probe_input_transparency(const core::IntakeRecord& record) {
  TransparencyProbe none;
  if (record.is_directory || !record.format) return none;
  const std::string_view format = record.format->as_str();
  if (format != "png" && format != "jpg" && format != "webp") return none;

  const int fd = ::open(record.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return none;
  struct stat status {};
  std::vector<std::uint8_t> bytes;
  // fstat asks about the opened file itself, so the answer holds even if the path is replaced
  // meanwhile.
  bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (regular) {
    bytes.resize(kReadLimit);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Zero is the end of a file shorter than the limit and keeps the bytes; an error discards
        // them.
        regular = n == 0;
        break;
      }
      filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
  }
  ::close(fd);
  if (!regular) return none;

  const std::optional<Header> header = format == "png"   ? png_header(bytes)
                                       : format == "jpg" ? jpeg_header(bytes)
                                                         : webp_header(bytes);
  if (!header || header->width == 0 || header->height == 0 || header->width > kMaxSide ||
      header->height > kMaxSide) {
    return none;
  }
  TransparencyProbe probe{header->width, header->height, kOpaque};
  // Without the alpha hint no pixel can be translucent, so large images are answered here too.
  if (!header->alpha) return probe;
  const std::uint64_t pixels = std::uint64_t{header->width} * header->height;
  // A file of the limit's size or more may have been cut off by the read, so its pixels are not
  // decoded.
  if (pixels > kMaxScannedPixels || static_cast<std::uint64_t>(status.st_size) >= kReadLimit) {
    probe.transparency = kUndetermined;
    return probe;
  }
  core::IntakeLimits limits;
  limits.max_image_side = kMaxSide;
  limits.max_decode_alloc_bytes = kMaxDecodeAlloc;
  const auto decoded = core::decode_image_bytes(std::span<const std::uint8_t>(bytes), format,
                                                limits, record.path);
  if (!decoded) {
    probe.transparency = kUndetermined;
    return probe;
  }
  // An alpha channel alone proves nothing: an image whose pixels are all at 255 is opaque.
  probe.transparency = any_translucent(decoded->pixels) ? kTransparent : kOpaque;
  return probe;
}

}  // namespace quorvanta::desktop::inputs
