#include "core/imaging/jpeg_metadata.h"

#include <cstring>
#include <string_view>

namespace quorvanta::core {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool begins(Bytes payload, std::string_view prefix) {
  return payload.size() >= prefix.size() && std::memcmp(payload.data(), prefix.data(), prefix.size()) == 0;
}

std::uint32_t read16(Bytes b, bool little, std::size_t at) {
  return little ? (b[at] | (std::uint32_t{b[at + 1]} << 8)) : ((std::uint32_t{b[at]} << 8) | b[at + 1]);
}

std::uint32_t read32(Bytes b, bool little, std::size_t at) {
  return little ? read16(b, true, at) | (read16(b, true, at + 2) << 16)
                : (read16(b, false, at) << 16) | read16(b, false, at + 2);
}

// The orientation of an EXIF body (1 when it has none); nothing when the
// body does not parse or its orientation entry is not one SHORT of 1 to 8.
std::optional<std::uint16_t> exif_body_orientation(Bytes tiff) {
  if (tiff.size() < 8 || tiff[0] != tiff[1] || (tiff[0] != 'I' && tiff[0] != 'M')) return std::nullopt;
  const bool little = tiff[0] == 'I';
  if (read16(tiff, little, 2) != 42) return std::nullopt;
  const std::uint64_t ifd = read32(tiff, little, 4);
  if (ifd + 2 > tiff.size()) return std::nullopt;
  const std::uint64_t count = read16(tiff, little, static_cast<std::size_t>(ifd));
  if (ifd + 2 + 12 * count + 4 > tiff.size()) return std::nullopt;
  std::uint16_t orientation = 1;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(ifd + 2 + 12 * i);
    if (read16(tiff, little, at) != 274) continue;
    const std::uint32_t n = read32(tiff, little, at + 4);
    const std::uint32_t value = read16(tiff, little, at + 8);
    if (read16(tiff, little, at + 2) != 3 || n != 1 || value < 1 || value > 8) return std::nullopt;
    orientation = static_cast<std::uint16_t>(value);
  }
  return orientation;
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> jpeg_without_metadata(Bytes b, JpegOrientationTag keep,
                                                                       const std::function<Result<void>()>& step) {
  const std::optional<std::vector<std::uint8_t>> unsafe;
  if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return unsafe;
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  out.reserve(b.size());
  const std::size_t n = b.size();
  std::size_t at = 2;
  std::uint16_t orientation = 0;  // 0: no EXIF segment seen
  for (;;) {
    QV_TRY(step());
    if (at >= n || b[at] != 0xFF) return unsafe;
    while (at < n && b[at] == 0xFF) ++at;
    if (at >= n) return unsafe;
    const std::uint8_t marker = b[at++];
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8)) return unsafe;
    if (marker == 0xD9) {
      out.insert(out.end(), {0xFF, 0xD9});
      return out;
    }
    if (n - at < 2) return unsafe;
    const std::size_t length = (std::size_t{b[at]} << 8) | b[at + 1];
    if (length < 2 || length > n - at) return unsafe;
    const Bytes segment = b.subspan(at - 2, length + 2);
    const Bytes payload = b.subspan(at + 2, length - 2);
    at += length;
    bool copy = true;
    if (marker == 0xE1) {
      copy = false;
      if (begins(payload, std::string_view("Exif\0\0", 6))) {
        const std::optional<std::uint16_t> found = exif_body_orientation(payload.subspan(6));
        if (!found || (orientation != 0 && *found != orientation)) return unsafe;
        if (orientation == 0 && *found != 1 && keep == JpegOrientationTag::Keep) {
          static constexpr std::uint8_t kHead[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0,
                                                   8,    0,    0, 0,  1,   0,   0x12, 0x01, 3, 0, 1,  0,  0,  0};
          out.insert(out.end(), std::begin(kHead), std::end(kHead));
          out.insert(out.end(), {static_cast<std::uint8_t>(*found), static_cast<std::uint8_t>(*found >> 8), 0, 0, 0,
                                 0, 0, 0});
        }
        orientation = *found;
      }
    } else if (marker == 0xE0) {
      copy = begins(payload, std::string_view("JFIF\0", 5));
    } else if (marker == 0xE2) {
      copy = begins(payload, std::string_view("ICC_PROFILE\0", 12));
    } else if (marker == 0xEE) {
      copy = begins(payload, "Adobe");
    } else if ((marker >= 0xE3 && marker <= 0xEF) || marker == 0xFE) {
      copy = false;
    }
    if (copy) out.insert(out.end(), segment.begin(), segment.end());
    if (copy && marker == 0xDA) {
      const std::size_t start = at;
      for (;;) {
        if (at % 65536 == 0) QV_TRY(step());
        if (at + 1 >= n) return unsafe;
        if (b[at] == 0xFF) {
          const std::uint8_t next = b[at + 1];
          if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
        }
        ++at;
      }
      out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
}

}  // namespace quorvanta::core
