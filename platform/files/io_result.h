// Results of the file layer: values or platform I/O errors.
//
// The file layer reports I/O errors (core::IoError), never Error values;
// callers wrap them with their own operation text (core::error_from_io).
// Helpers here build the layer's errors and hand paths to the kernel.
// Everything here is stateless and thread-safe.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>

#include "core/error/io_error.h"
#include "core/error/result.h"

namespace quorvanta::platform {

template <class T>
using IoResult = std::expected<T, core::IoError>;

// The I/O error of the errno value currently set.
inline std::unexpected<core::IoError> last_os_error() {
  return std::unexpected(core::IoError::from_errno(errno));
}

inline std::unexpected<core::IoError> os_error(int errnum) {
  return std::unexpected(core::IoError::from_errno(errnum));
}

// An error of the given class with a fixed message.
inline std::unexpected<core::IoError> io_failure(core::IoErrorKind kind, std::string message) {
  return std::unexpected(core::IoError(kind, std::move(message)));
}

inline std::unexpected<core::IoError> io_other(std::string message) {
  return io_failure(core::IoErrorKind::Other, std::move(message));
}

// An OS error reported under another class: the message and the number stay
// readable (OsErrorPayload), only the class changes.
core::IoError io_error_with_kind(const core::IoError& os, core::IoErrorKind kind);

// The errno value of an error: its own number, or the number kept inside by
// io_error_with_kind; 0 when there is none.
int os_error_number(const core::IoError& error);

class OsErrorPayload final : public core::IoPayload {
 public:
  OsErrorPayload(int errnum, std::string message) : errnum_(errnum), message_(std::move(message)) {}
  std::string describe() const override { return message_; }
  int errnum() const { return errnum_; }

 private:
  int errnum_;
  std::string message_;
};

// Text handed to the kernel: refused when it holds a NUL byte, so that a name
// is never cut short silently.
IoResult<std::string> kernel_text(std::string_view text);

inline constexpr std::string_view kNoEntryToMutate =
    "selected directory has no entry component to mutate";

}  // namespace quorvanta::platform
