/*
 * Converts codec and stream failures to Error values. Both converters look for an Error carried
 * inside the IoError before they build a new one, so the original kind survives.
 */
#include "core/imaging/codec_error.h"

namespace quorvanta::core {

Error error_from_codec(const CodecError& error, ErrorKind kind, std::string_view operation,
                       const std::filesystem::path& path) {
  switch (error.error_class) {
    case CodecErrorClass::Unsupported:
      return error_new(ErrorKind::UnsupportedInput, operation, path, error.text);
    case CodecErrorClass::Limits:
      return error_new(ErrorKind::LimitsExceeded, operation, path, error.text);
    case CodecErrorClass::Io:
      if (error.io) {
        if (auto carried = error_in_io_error(*error.io)) {
          return std::move(*carried);
        }
        if (kind == ErrorKind::EncodeFailed) {
          return encoded_write_error(*error.io, path);
        }
        return error_new(kind, operation, path, error.io->message());
      }
      // An Io failure without a stream error leaves the switch here and is reported like Other,
      // under the caller's kind with the codec's text.
      break;
    case CodecErrorClass::Other: break;
  }
  return error_new(kind, operation, path, error.text);
}

bool codec_message_names_limit(std::string_view text) {
  // Plain case-sensitive substring search: "memory limit exceeded" matches, "Too large" does not.
  return text.find("memory") != std::string_view::npos || text.find("too large") != std::string_view::npos ||
         text.find("limit") != std::string_view::npos;
}

Error encoded_write_error(const IoError& io, const std::filesystem::path& path) {
  // Repeated here because this function is also declared for direct callers, not just for
  // error_from_codec.
  if (auto carried = error_in_io_error(io)) {
    return std::move(*carried);
  }
  return error_from_io("write encoded image", path, io, true);
}

}  // namespace quorvanta::core
