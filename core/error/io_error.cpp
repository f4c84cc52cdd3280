/*
 * Sorts errno values into IoErrorKind classes and builds IoError values from a kind and message,
 * an errno value or a payload. The message is fixed when the error is built, so later readers need
 * neither errno nor the payload to show it.
 */
#include "core/error/io_error.h"

#include <cerrno>
#include <cstring>

#include <array>

#include <fmt/format.h>

namespace quorvanta::core {

namespace {

// Indexed by the number of the IoErrorKind, so a new kind needs its name at the same position and
// a larger array size.
constexpr std::array<std::string_view, 44> kIoKindNames = {
    "NotFound",          "PermissionDenied",
    "ConnectionRefused", "ConnectionReset",
    "HostUnreachable",   "NetworkUnreachable",
    "ConnectionAborted", "NotConnected",
    "AddrInUse",         "AddrNotAvailable",
    "NetworkDown",       "BrokenPipe",
    "AlreadyExists",     "WouldBlock",
    "NotADirectory",     "IsADirectory",
    "DirectoryNotEmpty", "ReadOnlyFilesystem",
    "FilesystemLoop",    "StaleNetworkFileHandle",
    "InvalidInput",      "InvalidData",
    "TimedOut",          "WriteZero",
    "StorageFull",       "NotSeekable",
    "QuotaExceeded",     "FileTooLarge",
    "ResourceBusy",      "ExecutableFileBusy",
    "Deadlock",          "CrossesDevices",
    "TooManyLinks",      "InvalidFilename",
    "ArgumentListTooLong", "Interrupted",
    "Unsupported",       "UnexpectedEof",
    "OutOfMemory",       "InProgress",
    "TooManyOpenFiles",  "InputOutputError",
    "Other",             "Uncategorized",
};

std::string errno_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  // Formatted into an owned string before the return, because the text may lie in the local
  // buffer. On Linux with English messages, ENOENT gives "No such file or directory (os error 2)".
  return fmt::format("{} (os error {})", text, errnum);
}

}  // namespace

std::string_view io_error_kind_name(IoErrorKind kind) {
  // Throws std::out_of_range for numbers from 44 up.
  return kIoKindNames.at(static_cast<std::size_t>(kind));
}

IoErrorKind io_kind_from_errno(int errnum) {
  switch (errnum) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case EHOSTUNREACH: return IoErrorKind::HostUnreachable;
    case ENETUNREACH: return IoErrorKind::NetworkUnreachable;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case ENETDOWN: return IoErrorKind::NetworkDown;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EEXIST: return IoErrorKind::AlreadyExists;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a case of its own would be a duplicate
    // label and not compile.
    case EAGAIN: return IoErrorKind::WouldBlock;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ELOOP: return IoErrorKind::FilesystemLoop;
    case ESTALE: return IoErrorKind::StaleNetworkFileHandle;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case ENOSPC: return IoErrorKind::StorageFull;
    case ESPIPE: return IoErrorKind::NotSeekable;
    case EDQUOT: return IoErrorKind::QuotaExceeded;
    case EFBIG: return IoErrorKind::FileTooLarge;
    case EBUSY: return IoErrorKind::ResourceBusy;
    case ETXTBSY: return IoErrorKind::ExecutableFileBusy;
    case EDEADLK: return IoErrorKind::Deadlock;
    case EXDEV: return IoErrorKind::CrossesDevices;
    case EMLINK: return IoErrorKind::TooManyLinks;
    case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
    case E2BIG: return IoErrorKind::ArgumentListTooLong;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case EINPROGRESS: return IoErrorKind::InProgress;
    // EMFILE is the limit of the process and ENFILE that of the system; callers see one kind for
    // both.
    case EMFILE:
    case ENFILE: return IoErrorKind::TooManyOpenFiles;
    case EIO: return IoErrorKind::InputOutputError;
    // Takes every other number, 0 included. InvalidData, WriteZero, UnexpectedEof and Other have
    // no errno case, so they arise only where code names them directly.
    default: return IoErrorKind::Uncategorized;
  }
}

IoError::IoError(IoErrorKind kind, std::string message)
    : kind_(kind), message_(std::move(message)) {}

// Takes the number as an argument, so the caller has to save errno before another call overwrites
// it. The number is kept beside the kind, which leaves an Uncategorized error still identifiable.
IoError IoError::from_errno(int errnum) {
  IoError error;
  error.kind_ = io_kind_from_errno(errnum);
  error.errnum_ = errnum;
  error.message_ = errno_text(errnum);
  return error;
}

IoError IoError::with_payload(IoErrorKind kind, std::shared_ptr<const IoPayload> payload) {
  IoError error;
  error.kind_ = kind;
  // The text has to be taken before the move on the next line, which leaves the pointer null. A
  // null payload gives an empty message.
  error.message_ = payload ? payload->describe() : std::string();
  error.payload_ = std::move(payload);
  return error;
}

}  // namespace quorvanta::core
