/*
 * Reads just enough of an input's start to name its format and leaves the recognition to
 * sniff_signature. The descriptor version wraps its argument in a reader and shares the same path:
 * 8 bytes first, then a second read sized from them, then a try on the first 12 bytes before one
 * on everything read. Nothing rewinds the input afterwards.
 */
#include "core/format/image_sniffer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/format/signature_sniffer.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kOperation = "sniff input";

Error unknown_image_error(const std::filesystem::path& path) {
  return error_new(ErrorKind::UnsupportedInput, kOperation, path, "unknown image signature");
}

}  // namespace

Result<FormatId> sniff_image_signature(ByteReader& reader, const std::filesystem::path& path) {
  std::array<char, 64> buffer{};
  auto got = read_up_to(reader, std::span(buffer).first(8));
  if (!got) return std::unexpected(error_from_io(kOperation, path, std::move(got).error(), false));
  std::size_t length = *got;

  std::size_t wanted = 12;
  const std::string_view head(buffer.data(), length);
  if (length == 8 && head.substr(4, 4) == "ftyp") {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    const std::uint32_t box = (std::uint32_t{byte(0)} << 24) | (std::uint32_t{byte(1)} << 16) |
                              (std::uint32_t{byte(2)} << 8) | std::uint32_t{byte(3)};
    // A box size of 24 makes 16 more bytes follow the first 8. Sizes under 9 ask for none, and
    // large ones stop at the 64 bytes the buffer holds.
    wanted = std::min<std::uint32_t>(box < 9 ? 8 : box, 64);
  }
  if (length == 8 && wanted > length) {
    auto more = read_up_to(reader, std::span(buffer).subspan(length, wanted - length));
    if (!more) {
      return std::unexpected(error_from_io(kOperation, path, std::move(more).error(), false));
    }
    length += *more;
  }

  const std::string_view data(buffer.data(), length);
  if (const auto found = sniff_signature(data.substr(0, std::min<std::size_t>(length, 12)))) {
    return found->format;
  }
  // Only heic and avif pass here, so an ftyp box that names mp4 or mov ends as an unknown
  // signature.
  if (const auto found = sniff_signature(data)) {
    if (found->format.as_str() == "heic" || found->format.as_str() == "avif") {
      return found->format;
    }
  }
  return std::unexpected(unknown_image_error(path));
}

Result<FormatId> sniff_image_file(int fd, const std::filesystem::path& path) {
  // HEIC and AVIF name their brands past the first 12 bytes.
  FdByteReader reader(fd);
  return sniff_image_signature(reader, path);
}

}  // namespace quorvanta::core
