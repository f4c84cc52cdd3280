#include "core/imaging/imaging_output_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/imaging/output_decoders.h"
#include "core/imaging/output_validation.h"

namespace quorvanta::core {

Result<std::pair<std::uint32_t, std::uint32_t>> ImagingOutputChecks::read_dimensions(
    int fd, std::string_view format, const IntakeLimits& limits) const {
  const OutputDecoder decode = validation_codec_for_format(format);
  if (decode == nullptr) {
    return std::unexpected(
        error_new(ErrorKind::ValidationFailed, "read output dimensions", {}, "image codec is unavailable"));
  }
  // The header is read from the start of the file through our own descriptor.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0 || ::lseek(copy, 0, SEEK_SET) < 0) {
    const int saved = errno;
    if (copy >= 0) ::close(copy);
    return std::unexpected(error_from_io("read output dimensions", {}, IoError::from_errno(saved), true));
  }
  BufferedSource source = new_buffered_source(
      kImageIoBufferCapacity, BoundedSource({}, platform::UniqueFd(copy), MonotonicInstant::max(), CancelFlag{},
                                            std::numeric_limits<std::uint64_t>::max()));
  auto header = decode(source, validation_limits(limits), DecodeScope::Header);
  if (!header) {
    return std::unexpected(
        error_from_codec(header.error(), ErrorKind::ValidationFailed, "read output dimensions", {}));
  }
  return std::pair{header->width, header->height};
}

Result<void> ImagingOutputChecks::validate_output_image(int fd, const std::filesystem::path& path,
                                                        std::string_view format,
                                                        std::uint32_t width, std::uint32_t height,
                                                        const IntakeLimits& limits) const {
  return core::validate_output_image(fd, path, format, width, height, validation_limits(limits));
}

void install_imaging_output_checks() {
  set_image_output_checks(std::make_shared<const ImagingOutputChecks>());
}

}  // namespace quorvanta::core
