// I/O errors of the file layer and of byte streams.
//
// An IoError is what a system call or a byte reader fails with: a class
// (IoErrorKind, the usual errno classes), the platform's message, and
// optionally a structured payload. A payload lets a richer value travel
// through an interface that only knows I/O errors, for example an `Error`
// raised inside a bounded reader handed to a decoder, or the recovery record
// of a rolled-back removal. IoError is a plain value, safe to move between
// threads; payloads are immutable and shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvanta::core {

// The platform I/O error classes, in their fixed order.
enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  QuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  InProgress,
  TooManyOpenFiles,
  InputOutputError,
  Other,
  Uncategorized,
};

std::string_view io_error_kind_name(IoErrorKind kind);

// The class of an errno value.
IoErrorKind io_kind_from_errno(int errnum);

// A structured value carried inside an IoError. `describe` is the text the
// IoError shows as its message.
class IoPayload {
 public:
  virtual ~IoPayload() = default;
  virtual std::string describe() const = 0;
};

class IoError {
 public:
  // An error with a fixed message and no error number.
  IoError(IoErrorKind kind, std::string message);

  // The error of a failed system call: the system's message for the number
  // followed by " (os error N)".
  static IoError from_errno(int errnum);

  // An error whose message is the payload's description.
  static IoError with_payload(IoErrorKind kind, std::shared_ptr<const IoPayload> payload);

  IoErrorKind kind() const { return kind_; }
  // The errno value, or 0 when the error was not made from one.
  int raw_os_error() const { return errnum_; }
  const std::string& message() const { return message_; }

  // The payload as T, or null when there is none or it is of another type.
  template <class T>
  const T* payload() const {
    return dynamic_cast<const T*>(payload_.get());
  }

 private:
  IoError() = default;

  IoErrorKind kind_ = IoErrorKind::Other;
  int errnum_ = 0;
  std::string message_;
  std::shared_ptr<const IoPayload> payload_;
};

}  // namespace quorvanta::core
