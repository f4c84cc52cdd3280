/*
 * Reclassifies OS errors without losing their number, and checks text bound for the kernel.
 */
#include "platform/files/io_result.h"

#include <memory>

namespace quorvanta::platform {

core::IoError io_error_with_kind(const core::IoError& os, core::IoErrorKind kind) {
  if (os.kind() == kind) {
    return os;
  }
  // An error with errno 2 moved to another kind has no raw number of its own, but os_error_number
  // still finds 2 in the payload.
  return core::IoError::with_payload(
      kind, std::make_shared<OsErrorPayload>(os_error_number(os), os.message()));
}

int os_error_number(const core::IoError& error) {
  if (error.raw_os_error() != 0) {
    return error.raw_os_error();
  }
  if (const auto* kept = error.payload<OsErrorPayload>()) {
    return kept->errnum();
  }
  return 0;
}

IoResult<std::string> kernel_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return io_failure(core::IoErrorKind::InvalidInput, "path contains a NUL byte");
  }
  return std::string(text);
}

}  // namespace quorvanta::platform
