/*
 * Turns error kinds into the sentences people read, through a table indexed by the kind's numeric
 * value. The line builders put a file name in front of that sentence, and the line for files that
 * could not be added first tries more specific wording. The error's own text is not used in any of
 * them.
 */
#include "core/texts/error_kind_text.h"

#include <array>

#include <fmt/format.h>

#include "core/texts/path_name.h"

namespace quorvanta::core {
namespace {

// Also the fallback for positions outside the table, so it has to make sense for any failure.
constexpr std::string_view kGeneral =
    "The operation couldn’t finish. Check the file and destination, then retry.";
constexpr std::string_view kUnsupported = "This file isn’t supported. Try another format.";

// By the kind's position in ErrorKind; Shutdown has no entry.
constexpr std::array<std::string_view, 17> kErrorKindTexts{{
    "The file is missing. Add it again from its current location.",      // NotFound
    kUnsupported,                                                         // NotRegularFile
    kUnsupported,                                                         // UnsupportedInput
    kUnsupported,                                                         // UnsupportedConversion
    "The file is too large to process. Try a smaller copy.",              // LimitsExceeded
    "The file is incomplete or damaged. Try exporting it again.",         // DecodeFailed
    kGeneral,                                                             // EncodeFailed
    "The destination isn’t writable. Choose another folder.",             // OutputNotWritable
    "There isn’t enough disk space. Free some space and retry.",          // StorageFull
    "No output name is free. Choose another folder.",                     // OutputNameExhausted
    "The original changed. Add the updated file again.",                  // SourceChanged
    kGeneral,                                                             // ValidationFailed
    kGeneral,                                                             // Cancelled
    kGeneral,                                                             // Io
    kGeneral,                                                             // InvalidOptions
    kGeneral,                                                             // InvalidTransition
    "The queue is full. Wait for a job to finish and retry.",             // QueueFull
}};

}  // namespace

std::string_view error_kind_text_at(std::size_t index) {
  // The bound check makes every index valid: 4 gives the "too large" sentence of LimitsExceeded,
  // 17 is one past the last row and gives the general one. The returned view points to a literal
  // and does not expire.
  return index < kErrorKindTexts.size() ? kErrorKindTexts[index] : kGeneral;
}

std::string_view error_kind_text(ErrorKind kind) {
  // The cast ties the table to the declaration order of ErrorKind. Inserting or moving a kind
  // there without moving its row here would silently pair kinds with the wrong sentences.
  return error_kind_text_at(static_cast<std::size_t>(kind));
}

std::string panel_failure_line(const std::filesystem::path& path, ErrorKind kind) {
  return fmt::format("Couldn’t process “{}”. {}", path_display_name_or_path(path),
                     error_kind_text(kind));
}

std::string job_failure_line(const std::filesystem::path& path, ErrorKind kind, std::string_view job_file) {
  return fmt::format("Couldn’t process “{}”. {}", user_file_name(path).value_or(std::string(job_file)),
                     error_kind_text(kind));
}

std::string intake_failure_line(const Error& error) {
  // Starts with the kind's usual sentence; the first matching case below replaces it. The order
  // matters: a missing file is reported as gone whatever its io_kind, and a denied permission wins
  // over the kinds tested after it.
  std::string_view sentence = error_kind_text(error.kind);
  if (error.kind == ErrorKind::NotFound) {
    sentence = "The file or its folder is gone.";
  } else if (error.io_kind == IoErrorKind::PermissionDenied) {
    sentence = "Quorvanta isn’t allowed to read it.";
  } else if (error.kind == ErrorKind::NotRegularFile) {
    sentence = "It isn’t a regular file.";
  } else if (error.kind == ErrorKind::SourceChanged) {
    sentence = "It changed while it was being added. Add it again.";
  }
  return fmt::format("Couldn’t add “{}”. {}", path_display_name_or_path(error.path), sentence);
}

}  // namespace quorvanta::core
