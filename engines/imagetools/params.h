// Tool parameters and image-tool errors: the typed getters every image tool
// reads its validated parameter map with, the parameter error that names the
// offending key, the general constructors of image-tool errors, and the small
// text helpers of the annotation writer.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "core/params/param_spec.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::engines::imagetools {

// Operation texts of image-tool errors.
inline constexpr std::string_view kEditImage = "edit image";                          // InvalidOptions
inline constexpr std::string_view kProcessImageTool = "process image tool";           // EncodeFailed
inline constexpr std::string_view kAllocateImageTool = "allocate image tool";         // LimitsExceeded
inline constexpr std::string_view kAllocateToolBuffers = "allocate image tool buffers";  // LimitsExceeded

// The text of a Text or Choice value (the catalog declares choices such as
// `format` and `aspect` as Choice); empty when absent or of another kind.
std::string imagetools_param_str(const core::ParamMap& params, std::string_view key);
// An Int converted to float, a Float narrowed to 32 bits; 0 otherwise.
float imagetools_param_f32(const core::ParamMap& params, std::string_view key);
// The Bool value; false when absent or of another kind.
bool imagetools_param_bool(const core::ParamMap& params, std::string_view key);
// The Colour value as 0xRRGGBB; white when absent or of another kind.
std::uint32_t imagetools_param_color(const core::ParamMap& params, std::string_view key);

// InvalidOptions "edit image", detail "{key}: {message}".
core::Error imagetools_param_error(const std::filesystem::path& path, std::string_view key,
                                   std::string_view message);
core::Error imagetools_error(core::ErrorKind kind, std::string_view operation, const std::filesystem::path& path,
                             std::string_view detail);
core::Error imagetools_error_owned(core::ErrorKind kind, std::string_view operation,
                                   const std::filesystem::path& path, std::string detail);
// The same error at another path; everything else kept.
core::Error error_replace_path(core::Error error, const std::filesystem::path& path);

// A failure of the XML reader as EncodeFailed "process image tool" with the
// reader's own text; an Error a handler returned passes unchanged.
core::Error imagetools_xml_error(const std::filesystem::path& path, const core::xml::XmlFailure& failure);

// Whether every character is allowed by XML 1.0's Char production; false
// also for text that is not valid UTF-8.
bool is_xml_text(std::string_view text);

// A copy of `text` with every `character` replaced by `replacement`.
std::string annotate_replace_char(std::string_view text, char character, std::string_view replacement);

}  // namespace quorvanta::engines::imagetools
