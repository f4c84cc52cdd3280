// Mapping of codec failures to Error values.
//
// A codec fails with one of a few classes; an I/O failure keeps the IoError
// our bounded adapters handed to the codec, so that a deadline, a cancellation
// or a byte limit met inside a codec comes out as that same Error.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::core {

enum class CodecErrorClass : std::uint8_t {
  Unsupported,  // format or feature the codec does not support
  Limits,       // a dimension or allocation limit was reached
  Io,           // reading or writing the stream failed
  Other,        // decoding, encoding and parameter errors
};

struct CodecError {
  CodecErrorClass error_class = CodecErrorClass::Other;
  std::string text;               // the codec's message
  std::optional<IoError> io;      // the stream's error, for the Io class
};

// Unsupported → UnsupportedInput; Limits → LimitsExceeded; an I/O error that
// carries an Error → that Error; another I/O error while encoding →
// encoded_write_error; everything else → `kind`. Detail is the codec's text.
Error error_from_codec(const CodecError& error, ErrorKind kind, std::string_view operation,
                       const std::filesystem::path& path);

// Whether a codec's message (libpng, libjpeg) names a memory or size limit.
bool codec_message_names_limit(std::string_view text);

// A failed write or flush of an encoded image.
Error encoded_write_error(const IoError& io, const std::filesystem::path& path);

}  // namespace quorvanta::core
