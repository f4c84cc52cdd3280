// The markup scan: one pass over an SVG's bytes before the XML reader sees
// them. It refuses document type declarations whose entities would bring in
// markup or that use parameter entities, unterminated comments, CDATA
// sections and processing instructions, odd or unbalanced tags, and nesting
// far beyond the depth limit. Pure function; safe on any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::vector::svg {

// At most this many elements may be open when a start tag is met.
inline constexpr std::size_t kScanOpenElementLimit = 65;

core::Result<void> scan_svg_markup(std::string_view text, const std::filesystem::path& path);

}  // namespace quorvanta::vector::svg
