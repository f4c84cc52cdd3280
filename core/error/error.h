// Error: the one failure value of the whole system.
//
// Every fallible step returns Result<T> (= std::expected<T, Error>); nothing
// is signalled by unwinding. An Error names the class of the failure (kind),
// the step that failed as a short lowercase phrase (operation, always a string
// literal of the program), the file concerned (path, may be empty), the
// specific reason (detail) and, when it was made from a platform I/O error,
// that error's class (io_kind). Errors are plain values: copied deeply and
// moved between threads freely.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/io_error.h"

namespace quorvanta::core {

// The closed set of failure classes, numbered in this order from 0.
enum class ErrorKind : std::uint8_t {
  NotFound,
  NotRegularFile,
  UnsupportedInput,
  UnsupportedConversion,
  LimitsExceeded,
  DecodeFailed,
  EncodeFailed,
  OutputNotWritable,
  StorageFull,
  OutputNameExhausted,
  SourceChanged,
  ValidationFailed,
  Cancelled,
  Io,
  InvalidOptions,
  InvalidTransition,
  QueueFull,
  Shutdown,
};

inline constexpr std::size_t kErrorKindCount = 18;

std::string_view error_kind_name(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::Io;
  std::string_view operation;  // a literal of the program, never owned
  std::filesystem::path path;
  std::string detail;
  std::optional<IoErrorKind> io_kind;

  bool operator==(const Error&) const = default;
};

// An error that did not come from a platform I/O error; io_kind is absent.
Error error_new(ErrorKind kind, std::string_view operation, std::filesystem::path path,
                std::string detail);

// The same constructor for a borrowed detail text.
Error error_with_detail(ErrorKind kind, std::string_view operation,
                        const std::filesystem::path& path, std::string_view detail);

// Turns a platform I/O error into an Error. `writing` is true for steps that
// create, write, rename or remove, which turns a permission failure or a
// read-only file system into OutputNotWritable; a full disk or quota is
// StorageFull. An IoError that carries an Error (error_into_io_error)
// gives that Error back unchanged.
Error error_from_io(std::string_view operation, const std::filesystem::path& path, IoError io,
                    bool writing);

// Wraps an Error as the payload of an I/O error of the given class, so that it
// can travel through byte-stream interfaces that only return I/O errors.
IoError error_into_io_error(IoErrorKind kind, Error error);

// The Error carried by an I/O error, when it carries one.
std::optional<Error> error_in_io_error(const IoError& io);

// Text form: operation 'path': Kind: detail
std::string error_text(const Error& error);

// Diagnostic form: Error { kind: ..., operation: "...", ... }
std::string error_diagnostic(const Error& error);

}  // namespace quorvanta::core
