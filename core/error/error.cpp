/*
 * Builds Error values, carries them through I/O errors and back, and writes them as text. A
 * wrapped Error sits in a payload type private to this code, so wrapping and unwrapping both go
 * through the functions here. error_text cuts private entries out of the path it shows, while
 * error_diagnostic prints path and detail in full, with escapes.
 */
#include "core/error/error.h"

#include <array>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/error/visible_path.h"

namespace quorvanta::core {

namespace {

// Indexed by the number of the ErrorKind, so the names must follow the enum's order. A missing
// name would compile and leave an empty text at the end.
constexpr std::array<std::string_view, kErrorKindCount> kKindNames = {
    "NotFound",          "NotRegularFile",      "UnsupportedInput", "UnsupportedConversion",
    "LimitsExceeded",    "DecodeFailed",        "EncodeFailed",     "OutputNotWritable",
    "StorageFull",       "OutputNameExhausted", "SourceChanged",    "ValidationFailed",
    "Cancelled",         "Io",                  "InvalidOptions",   "InvalidTransition",
    "QueueFull",         "Shutdown",
};

class ErrorPayload final : public IoPayload {
 public:
  explicit ErrorPayload(Error error) : error_(std::move(error)) {}
  // Becomes the message of the wrapping IoError, which therefore reads like the Error itself.
  std::string describe() const override { return error_text(error_); }
  const Error& error() const { return error_; }

 private:
  Error error_;
};

}  // namespace

std::string_view error_kind_name(ErrorKind kind) {
  // A number outside the table makes at() throw instead of reading past its end.
  return kKindNames.at(static_cast<std::size_t>(kind));
}

Error error_new(ErrorKind kind, std::string_view operation, std::filesystem::path path,
                std::string detail) {
  return Error{kind, operation, std::move(path), std::move(detail), std::nullopt};
}

Error error_with_detail(ErrorKind kind, std::string_view operation,
                        const std::filesystem::path& path, std::string_view detail) {
  return Error{kind, operation, path, std::string(detail), std::nullopt};
}

Error error_from_io(std::string_view operation, const std::filesystem::path& path, IoError io,
                    bool writing) {
  // Comes first so that a carried Error keeps its own kind, operation and path; the arguments
  // given here are then ignored.
  if (auto carried = error_in_io_error(io)) {
    return std::move(*carried);
  }
  ErrorKind kind = ErrorKind::Io;
  switch (io.kind()) {
    case IoErrorKind::StorageFull:
    case IoErrorKind::QuotaExceeded: kind = ErrorKind::StorageFull; break;
    case IoErrorKind::PermissionDenied:
    case IoErrorKind::ReadOnlyFilesystem:
      // PermissionDenied becomes OutputNotWritable for a writing step and Io for a reading one;
      // io_kind keeps PermissionDenied in both cases.
      kind = writing ? ErrorKind::OutputNotWritable : ErrorKind::Io;
      break;
    case IoErrorKind::NotFound: kind = ErrorKind::NotFound; break;
    default: break;
  }
  return Error{kind, operation, path, io.message(), io.kind()};
}

IoError error_into_io_error(IoErrorKind kind, Error error) {
  return IoError::with_payload(kind, std::make_shared<ErrorPayload>(std::move(error)));
}

std::optional<Error> error_in_io_error(const IoError& io) {
  if (const auto* payload = io.payload<ErrorPayload>()) {
    return payload->error();
  }
  return std::nullopt;
}

std::filesystem::path user_visible_path(const std::filesystem::path& path) {
  std::filesystem::path shown;
  for (const std::filesystem::path& part : path) {
    // Cuts the path before its first private component: "/out/X/a.txt", with X private, shows as
    // "/out". If nothing comes before that component, the whole path is returned rather than an
    // empty one.
    if (part.native().starts_with(kPrivateEntryPrefix)) return shown.empty() ? path : shown;
    shown /= part;
  }
  return path;
}

std::string detail_with_visible_path(std::string detail, const std::filesystem::path& path) {
  const std::filesystem::path shown = user_visible_path(path);
  // An empty path must not reach the loop, since an empty search text is found at every position.
  if (shown == path || path.empty()) return detail;
  // The search resumes behind the inserted text, so it moves forward with each replacement and
  // comes to an end.
  for (std::size_t at = detail.find(path.native()); at != std::string::npos;
       at = detail.find(path.native(), at + shown.native().size())) {
    detail.replace(at, path.native().size(), shown.native());
  }
  return detail;
}

std::string error_text(const Error& error) {
  if (error.path.empty()) {
    return fmt::format("{}: {}: {}", error.operation, error_kind_name(error.kind), error.detail);
  }
  // The detail may repeat the full path, so it is shortened in the same way as the path itself.
  return fmt::format("{} '{}': {}: {}", error.operation, user_visible_path(error.path).native(),
                     error_kind_name(error.kind), detail_with_visible_path(error.detail, error.path));
}

std::string error_diagnostic(const Error& error) {
  const std::string io_kind =
      error.io_kind ? fmt::format("Some({})", io_error_kind_name(*error.io_kind)) : "None";
  return fmt::format(
      "Error {{ kind: {}, operation: {}, path: {}, detail: {}, io_kind: {} }}",
      error_kind_name(error.kind), debug_quote(error.operation), debug_quote(error.path.native()),
      debug_quote(error.detail), io_kind);
}

}  // namespace quorvanta::core
