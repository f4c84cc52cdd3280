// The flavours of a text clipping: which of the representations under
// "UTI-Data" the documents engine uses (one plain-text flavour, one RTF
// flavour), whether anything else was there, and the single payload a
// conversion works on (UTF-8 text, or RTF bytes). Pure functions; every
// failure is an error of the operation "convert document" naming the
// clipping.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/result.h"
#include "core/plist/clipping_plist.h"

namespace quorvanta::engines::documents {

// A plain-text flavour as stored: a string (already UTF-8), or data to be
// read as UTF-8 or as UTF-16.
struct ClippingText {
  enum class Kind { Text, Utf8Bytes, Utf16Bytes };
  Kind kind = Kind::Text;
  std::string bytes;
  bool operator==(const ClippingText&) const = default;
};

struct ClippingFlavours {
  std::optional<ClippingText> text;
  std::optional<std::string> rtf;
  bool other_flavours = false;
};

struct ClippingPayload {
  std::string format;  // "txt" (valid UTF-8) or "rtf"
  std::string bytes;
  bool other_flavours = false;
};

// The first data or string value of `value`, searching arrays depth first.
const core::ClipPlistValue* clipping_first_payload(const core::ClipPlistValue& value);

// Reads the property list and walks its UTI-Data dictionary.
core::Result<ClippingFlavours> parse_clipping_plist(std::string_view bytes, const std::filesystem::path& path);

// The RTF when `prefer_rtf` and there is one, else the plain text decoded,
// else the RTF; "This clipping has no text." (UnsupportedInput) without
// either.
core::Result<ClippingPayload> clipping_text_or_error(ClippingFlavours flavours, bool prefer_rtf,
                                                     const std::filesystem::path& path);

}  // namespace quorvanta::engines::documents
