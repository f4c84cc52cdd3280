/*
 * Reads typed values out of a parameter map, builds errors for the image tools, and checks or
 * rewrites text. Each getter looks its key up, asks the value for the wanted kind and falls back
 * to a fixed default on either miss, so a caller cannot tell an absent key from one of the wrong
 * kind. The functions share no state and need no order of calls.
 */
#include "engines/imagetools/params.h"

#include <fmt/format.h>

namespace quorvanta::engines::imagetools {

std::string imagetools_param_str(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return {};
  const std::string* text = value->as_any_text();
  return text != nullptr ? *text : std::string();
}

float imagetools_param_f32(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return 0.0F;
  // Whole numbers beyond 24 bits may be rounded here: 16777217 becomes 16777216.
  if (auto i = value->as_int()) return static_cast<float>(*i);
  if (auto f = value->as_float()) return static_cast<float>(*f);
  return 0.0F;
}

bool imagetools_param_bool(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return false;
  return value->as_bool().value_or(false);
}

std::uint32_t imagetools_param_color(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return 0xFFFFFFU;
  const auto color = value->as_color();
  if (!color) return 0xFFFFFFU;
  // Red 0x12, green 0x34 and blue 0x56 give 0x123456; the top byte stays zero.
  return (std::uint32_t{color->red} << 16) | (std::uint32_t{color->green} << 8) | color->blue;
}

core::Error imagetools_param_error(const std::filesystem::path& path, std::string_view key,
                                   std::string_view message) {
  return core::error_new(core::ErrorKind::InvalidOptions, kEditImage, path, fmt::format("{}: {}", key, message));
}

core::Error imagetools_error(core::ErrorKind kind, std::string_view operation, const std::filesystem::path& path,
                             std::string_view detail) {
  return core::error_new(kind, operation, path, std::string(detail));
}

core::Error imagetools_error_owned(core::ErrorKind kind, std::string_view operation,
                                   const std::filesystem::path& path, std::string detail) {
  return core::error_new(kind, operation, path, std::move(detail));
}

core::Error error_replace_path(core::Error error, const std::filesystem::path& path) {
  error.path = path;
  return error;
}

core::Error imagetools_xml_error(const std::filesystem::path& path, const core::xml::XmlFailure& failure) {
  // A Handler failure that carries no error falls through to the reader's text below.
  if (failure.kind == core::xml::XmlFailure::Kind::Handler && failure.handler_error) return *failure.handler_error;
  return core::error_new(core::ErrorKind::EncodeFailed, kProcessImageTool, path, core::xml::xml_failure_text(failure));
}

// Decodes one UTF-8 sequence per pass and stops at the first bad one; empty text passes.
bool is_xml_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t code = 0;
    std::size_t length = 0;
    if (lead < 0x80) {
      code = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1FU;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0FU;
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07U;
      length = 4;
    } else {
      return false;
    }
    // Must come before the loop below, which would otherwise read past the end when the text stops
    // inside a sequence.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3FU);
    }
    // Smallest code point for each sequence length, which refuses overlong forms: C0 80 decodes to
    // 0, below the 0x80 that two bytes require.
    constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMin[length] || code > 0x10FFFF) return false;
    // Surrogates are refused here, not by the length check: ED A0 80 decodes to 0xD800, which
    // falls between the two ranges.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
    if (!allowed) return false;
    i += length;
  }
  return true;
}

std::string annotate_replace_char(std::string_view text, char character, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  // Inserted text is not scanned again, so a replacement may contain the character itself. Across
  // several calls the order matters: replacing '&' after '<' would also change the '&' of an
  // inserted "&lt;".
  for (char c : text) {
    if (c == character) {
      out += replacement;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quorvanta::engines::imagetools
