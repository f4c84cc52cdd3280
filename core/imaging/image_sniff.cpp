#include "core/imaging/image_sniff.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>

namespace quorvanta::core {

namespace {

bool starts_with(std::span<const std::uint8_t> head, std::string_view magic, std::size_t at = 0) {
  return head.size() >= at + magic.size() &&
         std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

bool has_avif_brand(std::span<const std::uint8_t> head) {
  if (!starts_with(head, "ftyp", 4)) return false;
  const std::uint32_t box = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                            (std::uint32_t{head[2]} << 8) | head[3];
  const std::size_t end = std::min<std::size_t>(box, head.size());
  if (starts_with(head, "avif", 8) || starts_with(head, "avis", 8)) return true;
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    if (starts_with(head, "avif", at)) return true;
  }
  return false;
}

}  // namespace

Result<std::string_view> sniff_written_image(int fd, const std::filesystem::path& path) {
  std::array<std::uint8_t, 64> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::pread(fd, buffer.data() + filled, buffer.size() - filled,
                                static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return std::unexpected(error_from_io("sniff image format", path, IoError::from_errno(errno), false));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  const std::span<const std::uint8_t> head(buffer.data(), filled);
  if (starts_with(head, "\x89PNG\r\n\x1a\n")) return "png";
  if (starts_with(head, "\xff\xd8\xff")) return "jpg";
  if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) return "webp";
  if (starts_with(head, std::string_view("II*\0", 4)) || starts_with(head, std::string_view("MM\0*", 4)) ||
      starts_with(head, std::string_view("II+\0", 4)) || starts_with(head, std::string_view("MM\0+", 4))) {
    return "tiff";
  }
  if (starts_with(head, "BM")) return "bmp";
  if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return "gif";
  if (has_avif_brand(head)) return "avif";
  return std::unexpected(error_new(ErrorKind::UnsupportedInput, "sniff image format", path,
                                   "unrecognized image signature"));
}

}  // namespace quorvanta::core
