/*
 * Decides from the finished bytes of an image whether it may be published, by walking the parts of
 * its container. verify_clean_for_sharing picks a walker from the leading signature, and the PNG
 * and JPEG walkers depend on that: they start past bytes it has already matched. The JPEG walker
 * hands an Exif body to check_tiff_tags_clean, which also judges whole TIFF files. The outcome is
 * reduced to yes or no before the error is built, so every refusal reads the same.
 */
#include "engines/imagetools/location_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Chunks outside the list fail the file rather than being skipped, so tEXt, eXIf and tIME are
// refused, and so is a critical chunk of unknown type.
bool png_chunk_allowed(const std::uint8_t* type) {
  static constexpr std::array<std::string_view, 10> kAllowed = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS",
                                                                 "cHRM", "gAMA", "iCCP", "sRGB", "pHYs"};
  const std::string_view t(reinterpret_cast<const char*>(type), 4);
  return std::find(kAllowed.begin(), kAllowed.end(), t) != kAllowed.end();
}

bool png_clean(std::span<const std::uint8_t> bytes) {
  std::size_t at = 8;
  while (bytes.size() - at >= 4) {
    if (bytes.size() - at < 12) return false;
    const std::uint64_t length = be32(bytes.data() + at);
    // Length, type and CRC add 12 bytes to the data: an IHDR with 13 data bytes takes 25 and moves
    // at from 8 to 33. The 64-bit length keeps the sum from wrapping.
    if (length + 12 > bytes.size() - at) return false;
    const std::uint8_t* type = bytes.data() + at + 4;
    if (!png_chunk_allowed(type)) return false;
    at += static_cast<std::size_t>(length) + 12;
    // IEND has to end exactly at the last byte, so data appended after the image fails the check.
    if (std::memcmp(type, "IEND", 4) == 0) return at == bytes.size();
  }
  return false;
}

bool jpeg_clean(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  std::size_t at = 2;
  while (at < n) {
    if (bytes[at] != 0xFF) return false;
    while (at < n && bytes[at] == 0xFF) ++at;
    if (at >= n) return false;
    const std::uint8_t marker = bytes[at++];
    // Stuffed zeros and restart markers belong inside scan data, and a second SOI would open
    // another image, so none of them may stand between segments.
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xD8) return false;
    if (marker == 0xD9) return at == n;
    if (n - at < 2) return false;
    const std::size_t length = be16(bytes.data() + at);
    // The length counts its own two bytes: 2 means an empty payload, and less would make length -
    // 2 wrap.
    if (length < 2 || length > n - at) return false;
    const std::span<const std::uint8_t> payload = bytes.subspan(at + 2, length - 2);
    if (marker == 0xE0) {
      if (payload.size() < 5 || !starts_with(payload, std::string_view("JFIF\0", 5))) return false;
    } else if (marker == 0xE1) {
      if (payload.size() < 6 || !starts_with(payload, std::string_view("Exif\0\0", 6))) return false;
      // TIFF offsets inside Exif count from the byte after the six-byte prefix, so the walk gets
      // the payload without it. XMP shares this marker but has another prefix and is refused
      // above.
      if (check_tiff_tags_clean(payload.subspan(6)) != TiffCleanliness::Clean) return false;
    } else if (marker == 0xE2) {
      if (payload.size() < 12 || !starts_with(payload, std::string_view("ICC_PROFILE\0", 12))) return false;
    } else if (marker == 0xEE) {
      if (payload.size() < 5 || !starts_with(payload, "Adobe")) return false;
    } else if ((marker >= 0xE3 && marker <= 0xED) || marker == 0xEF || marker == 0xFE) {
      return false;
    }
    at += length;
    if (marker == 0xDA) {
      // Entropy-coded data runs to the next marker that is not a stuffed
      // zero, a restart marker or fill.
      for (;;) {
        if (at + 1 >= n) return false;
        if (bytes[at] == 0xFF) {
          const std::uint8_t next = bytes[at + 1];
          // The marker stays unread for the outer loop, so tables and scans that follow the first
          // scan are checked in the same way.
          if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
        }
        ++at;
      }
    }
  }
  return false;
}

bool webp_clean(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return false;
  if (std::uint64_t{le32(bytes.data() + 4)} + 8 != bytes.size()) return false;
  std::size_t at = 12;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) return false;
    const std::uint64_t size = le32(bytes.data() + at + 4);
    // RIFF chunks are padded to an even length: a size of 5 takes 6 bytes, and at moves on by 14.
    const std::uint64_t padded = size + (size & 1);
    if (padded > bytes.size() - at - 8) return false;
    const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at), 4);
    if (type == "EXIF" || type == "XMP ") return false;
    // The two masked bits announce Exif and XMP, so the header may not promise them even when the
    // chunks are absent. Testing size first makes sure the flag byte belongs to this chunk.
    if (type == "VP8X" && (size == 0 || (bytes[at + 8] & 0x0C) != 0)) return false;
    at += 8 + static_cast<std::size_t>(padded);
  }
  return true;
}

// The pointers to Exif (34665) and GPS (34853) directories are not listed, so a file fails at the
// pointer and those directories need no walk of their own.
bool tiff_tag_allowed(std::uint16_t tag) {
  static constexpr std::array<std::uint16_t, 15> kAllowed = {256, 257, 258, 259, 262, 273, 274, 277,
                                                             278, 279, 284, 338, 339, 34675};
  // The array has one slot more than the values listed and that slot is zero, so without the
  // second test tag 0 would be found.
  return std::find(kAllowed.begin(), kAllowed.end(), tag) != kAllowed.end() && tag != 0;
}

}  // namespace

TiffCleanliness check_tiff_tags_clean(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return TiffCleanliness::NotVerifiable;
  const bool little = starts_with(bytes, "II");
  if (!little && !starts_with(bytes, "MM")) return TiffCleanliness::NotVerifiable;
  const auto u16 = [&](std::size_t at) -> std::uint16_t {
    return little ? static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)) : be16(bytes.data() + at);
  };
  const auto u32 = [&](std::size_t at) { return little ? le32(bytes.data() + at) : be32(bytes.data() + at); };
  if (u16(2) != 42) return TiffCleanliness::NotVerifiable;
  std::array<std::uint32_t, 64> offsets{};
  std::size_t count = 0;
  offsets[count++] = u32(4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t offset = offsets[i];
    if (offset == 0) continue;
    // A repeated offset means that the links run in a circle.
    if (std::find(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(i), offset) !=
        offsets.begin() + static_cast<std::ptrdiff_t>(i)) {
      return TiffCleanliness::NotVerifiable;
    }
    if (std::uint64_t{offset} + 2 > bytes.size()) return TiffCleanliness::NotVerifiable;
    const std::uint64_t entries = u16(offset);
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link. At offset 8 with 10
    // entries, end is 134 and the link is read at 130.
    const std::uint64_t end = std::uint64_t{offset} + 2 + 12 * entries + 4;
    if (end > bytes.size()) return TiffCleanliness::NotVerifiable;
    for (std::uint64_t e = 0; e < entries; ++e) {
      if (!tiff_tag_allowed(u16(static_cast<std::size_t>(offset + 2 + 12 * e)))) return TiffCleanliness::NotClean;
    }
    // The closing zero link needs a slot too, so a chain of 63 directories can pass and a 64th is
    // refused.
    if (count == offsets.size()) return TiffCleanliness::NotVerifiable;
    offsets[count++] = u32(static_cast<std::size_t>(end - 4));
  }
  return TiffCleanliness::Clean;
}

core::Result<void> verify_clean_for_sharing(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  bool clean = false;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) {
    clean = png_clean(bytes);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    clean = jpeg_clean(bytes);
  } else if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    clean = webp_clean(bytes);
  } else {
    clean = check_tiff_tags_clean(bytes) == TiffCleanliness::Clean;
  }
  if (clean) return {};
  return std::unexpected(imagetools_error(core::ErrorKind::EncodeFailed, kProcessImageTool, path, kMetadataRemains));
}

}  // namespace quorvanta::engines::imagetools
