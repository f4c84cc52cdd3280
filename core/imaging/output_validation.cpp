#include "core/imaging/output_validation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/imaging/bounded_source.h"
#include "core/format/image_sniffer.h"
#include "core/imaging/output_decoders.h"

namespace quorvanta::core {

namespace {

Result<void> rewind_file(int fd, const std::filesystem::path& path) {
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(error_from_io("rewind for validation", path, IoError::from_errno(errno), true));
  }
  return {};
}

}  // namespace

Result<void> ImageOutputValidator::validate(int fd, const std::filesystem::path& path,
                                            const ValidationLimits& limits) const {
  if (format_ == "avif") {
    return validate_avif_container(fd, path, width_, height_, limits);
  }
  return validate_output_image(fd, path, format_, width_, height_, limits);
}

Result<void> ImageOutputValidator::validate(int fd, const std::filesystem::path& path,
                                            const IntakeLimits& limits,
                                            const ValidationProgress& /*progress*/) const {
  return validate(fd, path, validation_limits(limits));
}

Result<void> validate_output_image(int fd, const std::filesystem::path& path,
                                   std::string_view format, std::uint32_t width,
                                   std::uint32_t height, const ValidationLimits& limits) {
  QV_TRY(rewind_file(fd, path));
  auto sniffed = sniff_image_file(fd, path);
  if (!sniffed) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate output signature", path,
                                     error_text(sniffed.error())));
  }
  if (sniffed->as_str() != format) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate output format", path,
                                     "unexpected signature"));
  }
  QV_TRY(rewind_file(fd, path));
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return std::unexpected(error_from_io("rewind for validation", path, IoError::from_errno(errno), true));
  }
  // Validation runs after the encode, outside its deadline: the source is
  // bounded by the decode limits only.
  BufferedSource source = new_buffered_source(
      kImageIoBufferCapacity,
      BoundedSource(path, platform::UniqueFd(copy), MonotonicInstant::max(), CancelFlag{},
                    std::numeric_limits<std::uint64_t>::max()));
  const OutputDecoder decode = validation_codec_for_format(format);
  if (decode == nullptr) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate output", path,
                                     "image codec is unavailable"));
  }
  auto decoded = decode(source, limits, DecodeScope::Full);
  if (!decoded) {
    return std::unexpected(error_from_codec(decoded.error(), ErrorKind::ValidationFailed,
                                            "decode output for validation", path));
  }
  if (decoded->width != width || decoded->height != height) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate output dimensions", path,
                                     "unexpected dimensions"));
  }
  return {};
}

}  // namespace quorvanta::core
